// Listeners of the REST adapter: polls, their changes and what they ask for.

#include "cloud_rest/rest_fixture.h"

#include "cloud/cloud_layout.h"
#include "cloud/in_process_cloud_store.h"

namespace pos::test {
namespace {

class Polling : public RestFixture {
 protected:
  struct Seen {
    DocumentChangeType type;
    QString id;
  };
  QList<Seen> seen;
  int deliveries = 0;
  std::optional<Error> error;

  std::unique_ptr<ListenerRegistration> listen(const CloudQuery& q) {
    return store.listen(
        q,
        [this](const QuerySnapshot& s) {
          ++deliveries;
          for (const auto& c : s.changes) {
            seen.append({c.type, c.document.id()});
            EXPECT_FALSE(c.document.hasPendingWrites);
          }
        },
        [this](const Error& e) { error = e; });
  }
  void put(const QString& collection, const QString& id, const RowMap& data) {
    standIn.onServerThread([&] { standIn.server().putDocument(documentRef(collection, id), data); });
  }
  void drop(const QString& collection, const QString& id) {
    standIn.onServerThread([&] {
      InProcessCloudStore writer(standIn.serverPtr());
      ASSERT_TRUE(writer.remove(documentRef(collection, id)).isSuccess());
    });
  }
};

TEST_F(Polling, WholeResultQueriesReportAddedModifiedOnceAndRemovedSellers) {
  put(cloud_collection::kLocalUser, "1", {{"createdById", "owner"}, {"username", "sara"}});
  put(cloud_collection::kLocalUser, "2", {{"createdById", "owner"}, {"username", "omar"}});
  auto reg = listen(CloudQuery(cloud_collection::kLocalUser).whereEqual(kCreatedByIdField, "owner"));
  ASSERT_TRUE(waitFor([&] { return deliveries == 1; }));
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[0].type, DocumentChangeType::added);
  EXPECT_EQ(seen[1].type, DocumentChangeType::added);

  put(cloud_collection::kLocalUser, "1", {{"createdById", "owner"}, {"username", "sara2"}});
  ASSERT_TRUE(waitFor([&] { return seen.size() == 3; }));
  pump(200);  // several more polls: the change is reported once
  ASSERT_EQ(seen.size(), 3);
  EXPECT_EQ(seen[2].type, DocumentChangeType::modified);
  EXPECT_EQ(seen[2].id, "1");

  drop(cloud_collection::kLocalUser, "2");
  ASSERT_TRUE(waitFor([&] { return seen.size() == 4; }));
  EXPECT_EQ(seen[3].type, DocumentChangeType::removed);
  EXPECT_EQ(seen[3].id, "2");
  EXPECT_FALSE(error);
}

TEST_F(Polling, TimestampQueriesReadOnFromTheLastTimeSeenWithoutRemovals) {
  const CloudTimestamp t0{1'717'236'000, 0};
  auto stamped = [](qint64 seconds, const char* name) {
    return RowMap{
        {"createdById", "owner"}, {"name", name}, {"syncedAt", QVariant::fromValue(CloudTimestamp{seconds, 0})}};
  };
  put(cloud_collection::kProduct, "1", stamped(1'717'236'010, "Tea"));
  put(cloud_collection::kProduct, "2", stamped(1'717'236'020, "Milk"));
  auto reg = listen(CloudQuery(cloud_collection::kProduct)
                        .whereEqual(kCreatedByIdField, "owner")
                        .whereGreaterOrEqual(kSyncedAtField, QVariant::fromValue(t0))
                        .orderBy(kSyncedAtField));
  ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));

  put(cloud_collection::kProduct, "1", stamped(1'717'236'030, "Green tea"));
  ASSERT_TRUE(waitFor([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen[2].type, DocumentChangeType::modified);
  EXPECT_EQ(seen[2].id, "1");

  // Deletions travel as tombstones: the poll reports none.
  drop(cloud_collection::kProduct, "2");
  put(cloud_collection::kProduct, "3", stamped(1'717'236'040, "Rice"));
  ASSERT_TRUE(waitFor([&] { return seen.size() == 4; }));
  pump(200);
  ASSERT_EQ(seen.size(), 4);
  EXPECT_EQ(seen[3].type, DocumentChangeType::added);
  EXPECT_EQ(seen[3].id, "3");

  // Later polls ask from the last time seen, not from the start.
  const QByteArray lastBody = standIn.bodies().last();
  EXPECT_TRUE(lastBody.contains("2024-06-01T10:00:40.000000000Z")) << lastBody.toStdString();
  EXPECT_FALSE(error);
}

TEST_F(Polling, ARefusedPollIsTheListenersErrorAndNoDeliveryHappensInsideListen) {
  standIn.failNext(403, 1, QStringLiteral(":runQuery"));
  auto reg = listen(CloudQuery(cloud_collection::kCustomer));
  EXPECT_EQ(deliveries, 0);
  ASSERT_TRUE(waitFor([&] { return error.has_value(); }));
  EXPECT_TRUE(isCloudError(*error, cloud_code::kPermissionDenied));
  EXPECT_EQ(store.listenerCount(), 0);
}

// Unreachable, late, dropped or busy: the poll is tried again later and the
// listener lives on.
TEST_F(Polling, AFailedPollThatMayPassIsTriedAgainWithTheListenerAlive) {
  put(cloud_collection::kCustomer, "1", {{"createdById", "owner"}});
  const std::function<void()> faults[] = {
      [&] { standIn.failNext(503, 1, QStringLiteral(":runQuery")); },
      [&] { standIn.failNext(429, 1, QStringLiteral(":runQuery")); },
      [&] { standIn.failNext(500, 1, QStringLiteral(":runQuery")); },
      [&] { standIn.dropNext(1, true, QStringLiteral(":runQuery")); },
  };
  for (const auto& fault : faults) {
    seen.clear();
    deliveries = 0;
    fault();
    auto reg = listen(CloudQuery(cloud_collection::kCustomer));
    // The failed poll and the one after it: over 4 s on a loaded machine.
    ASSERT_TRUE(waitFor([&] { return deliveries == 1; }, 20000));
    EXPECT_EQ(seen.size(), 1);
    EXPECT_FALSE(error) << error->toString().toStdString();
    EXPECT_EQ(store.listenerCount(), 1);
  }
}

// Ordered on its timestamp without a lower bound (a collection without a
// cursor yet): one whole read, then only what changed since the last time seen.
TEST_F(Polling, AListenerWithoutACursorReadsWholeOnceThenOnFromTheLastTimeSeen) {
  auto stamped = [](qint64 seconds) {
    return RowMap{{"createdById", "owner"}, {"syncedAt", QVariant::fromValue(CloudTimestamp{seconds, 0})}};
  };
  put(cloud_collection::kExpense, "1", stamped(1'717'236'010));
  put(cloud_collection::kExpense, "2", stamped(1'717'236'020));
  auto reg =
      listen(CloudQuery(cloud_collection::kExpense).whereEqual(kCreatedByIdField, "owner").orderBy(kSyncedAtField));
  ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
  put(cloud_collection::kExpense, "3", stamped(1'717'236'030));
  ASSERT_TRUE(waitFor([&] { return seen.size() == 3; }));
  // The next poll asks from the last time seen (on a loaded machine it may
  // come seconds later) and brings nothing again.
  EXPECT_TRUE(waitFor([&] { return standIn.bodies().last().contains("2024-06-01T10:00:30.000000000Z"); }, 20000))
      << standIn.bodies().last().toStdString();
  // The poll after it was sent once that one's answer was taken in.
  const qsizetype asked = standIn.bodies().size();
  EXPECT_TRUE(waitFor([&] { return standIn.bodies().size() > asked; }, 20000));
  EXPECT_EQ(seen.size(), 3);
  EXPECT_EQ(seen[2].id, "3");
  EXPECT_FALSE(error);
}

}  // namespace
}  // namespace pos::test
