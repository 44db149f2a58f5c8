// The in-process cloud engine against the document store contract.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "cloud/cloud_document_store.h"
#include "cloud/in_process_cloud_store.h"

using namespace pos;

namespace {

// Runs the event loop until `done` or a second has passed.
template <typename Pred>
bool spinUntil(Pred done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}
void spin() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class EngineTest : public ::testing::Test {
 protected:
  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store{server, QStringLiteral("till-1")};

  void put(const QString& id, const RowMap& data) { ASSERT_TRUE(store.set(documentRef(QStringLiteral("Product"), id), data).isSuccess()); }
  QStringList ids(const CloudQuery& q) {
    auto r = store.query(q);
    EXPECT_TRUE(r.isSuccess()) << (r.isFailure() ? r.error().toString().toStdString() : "");
    QStringList out;
    if (r.isSuccess())
      for (const auto& d : r.data().documents) out << d.id();
    return out;
  }
};

TEST_F(EngineTest, QueriesFilterOrderAndPage) {
  const qint64 big = (qint64(1) << 60) + 3;  // an id that a double would round
  put("1", {{"createdById", "u1"}, {"name", "Tea"}, {"stock", 5}, {"rowId", big}});
  put("2", {{"createdById", "u1"}, {"name", "Bread"}, {"stock", 12}});
  put("3", {{"createdById", "u2"}, {"name", "Milk"}, {"stock", 8}});
  put("4", {{"createdById", "u1"}, {"name", "Rice"}, {"stock", 8.0}});
  put("5", {{"createdById", "u1"}, {"name", "Sugar"}});  // no stock field
  const CloudQuery products(QStringLiteral("Product"));

  struct Case {
    const char* what;
    CloudQuery query;
    QStringList expected;
  };
  const Case cases[] = {
      {"equal", products.whereEqual("createdById", "u1"), {"1", "2", "4", "5"}},
      {"equal across int and double", products.whereEqual("stock", 8), {"3", "4"}},
      {"equal keeps 64-bit ids exact", products.whereEqual("rowId", big), {"1"}},
      {"equal misses a neighbour id", products.whereEqual("rowId", big - 1), {}},
      {"greater-or-equal skips missing fields", products.whereGreaterOrEqual("stock", 8), {"3", "4", "2"}},
      {"greater-or-equal matches one kind only", products.whereGreaterOrEqual("name", 0), {}},
      {"in", products.whereIn("name", {"Milk", "Tea", "Coffee"}), {"1", "3"}},
      {"order descending, ties by id", products.whereEqual("createdById", "u1").orderBy("stock", SortDirection::descending),
       {"2", "4", "1"}},
      {"limit", products.orderBy("name").limit(2), {"2", "3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.query), c.expected) << c.what;

  // Paging: start after the last document of the first page.
  const CloudQuery page = products.whereEqual("createdById", "u1").orderBy("name").limit(2);
  auto first = store.query(page);
  ASSERT_TRUE(first.isSuccess());
  ASSERT_EQ(first.data().documents.size(), 2);
  EXPECT_EQ(ids(page.startAfter(first.data().documents.last())), (QStringList{"5", "1"}));
}

TEST_F(EngineTest, RefusesQueriesThePlatformRefuses) {
  QVariantList many;
  for (int i = 0; i < 31; ++i) many << i;
  const CloudQuery products(QStringLiteral("Product"));
  for (const CloudQuery& q : {products.whereIn("stock", many), products.whereIn("stock", {}),
                              products.whereGreaterOrEqual("stock", 1).whereGreaterOrEqual("sold", 1),
                              products.whereGreaterOrEqual("stock", 1).orderBy("name")}) {
    auto r = store.query(q);
    ASSERT_TRUE(r.isFailure());
    EXPECT_TRUE(isCloudError(r.error(), cloud_code::kInvalidArgument)) << r.error().message.toStdString();
  }
  many.removeLast();
  EXPECT_TRUE(store.query(products.whereIn("stock", many)).isSuccess());
}

TEST_F(EngineTest, WritesMergeUpdateAndSentinels) {
  const DocumentRef user = documentRef(QStringLiteral("User"), QStringLiteral("u1"));
  ASSERT_TRUE(store.set(user, {{"name", "Shop"}, {"deviceCodes", QVariantMap{{"d1", "A"}}}}).isSuccess());
  // Merge keeps the other devices' codes.
  ASSERT_TRUE(store.set(user, {{"deviceCodes", QVariantMap{{"d2", "B"}}}}, SetMode::merge).isSuccess());
  EXPECT_EQ(server->document(user)->value("deviceCodes").toMap(), (QVariantMap{{"d1", "A"}, {"d2", "B"}}));
  EXPECT_EQ(server->document(user)->value("name").toString(), "Shop");

  server->clock().setMicros(1'800'000'000'000'000);
  ASSERT_TRUE(store.update(user, {{"visits", incrementValue(2)}, {"syncedAt", serverTimestampValue()}}).isSuccess());
  ASSERT_TRUE(store.update(user, {{"visits", incrementValue(3)}}).isSuccess());
  const RowMap doc = *server->document(user);
  EXPECT_EQ(doc.value("visits").toLongLong(), 5);
  EXPECT_EQ(doc.value("syncedAt").value<CloudTimestamp>().seconds, 1'800'000'000);

  auto missing = store.update(documentRef(QStringLiteral("User"), QStringLiteral("nobody")), {{"name", "x"}});
  ASSERT_TRUE(missing.isFailure());
  EXPECT_TRUE(isCloudError(missing.error(), cloud_code::kNotFound));
  EXPECT_TRUE(store.remove(documentRef(QStringLiteral("User"), QStringLiteral("nobody"))).isSuccess());

  // Replace drops fields that are not given.
  ASSERT_TRUE(store.set(user, {{"name", "Other"}}).isSuccess());
  EXPECT_EQ(server->document(user)->keys(), QStringList{"name"});
}

TEST_F(EngineTest, CommitTimesIncreaseEvenWhenTheServerClockStands) {
  const DocumentRef a = documentRef(QStringLiteral("Category"), 1), b = documentRef(QStringLiteral("Category"), 2);
  ASSERT_TRUE(store.set(a, {{"syncedAt", serverTimestampValue()}}).isSuccess());
  ASSERT_TRUE(store.set(b, {{"syncedAt", serverTimestampValue()}}).isSuccess());
  EXPECT_LT(server->document(a)->value("syncedAt").value<CloudTimestamp>(),
            server->document(b)->value("syncedAt").value<CloudTimestamp>());
}

TEST_F(EngineTest, IncrementsFromTwoWritersAddUp) {
  InProcessCloudStore other(server, QStringLiteral("till-2"));
  const DocumentRef p = documentRef(QStringLiteral("Product"), 7);
  ASSERT_TRUE(store.set(p, {{"stock", 10}}).isSuccess());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(store.update(p, {{"stock", incrementValue(-2)}}).isSuccess());
    ASSERT_TRUE(other.set(p, {{"stock", incrementValue(5)}}, SetMode::merge).isSuccess());
  }
  EXPECT_EQ(server->document(p)->value("stock").toLongLong(), 10 - 6 + 15);
  // A missing field counts as 0.
  ASSERT_TRUE(other.set(p, {{"sold", incrementValue(4)}}, SetMode::merge).isSuccess());
  EXPECT_EQ(server->document(p)->value("sold").toLongLong(), 4);
}

TEST_F(EngineTest, ConflictingTransactionRunsAgainAndCommitsOnce) {
  InProcessCloudStore other(server, QStringLiteral("till-2"));
  const DocumentRef p = documentRef(QStringLiteral("Product"), 1);
  ASSERT_TRUE(store.set(p, {{"stock", 10}}).isSuccess());
  // Another device sells 3 between our read and our commit.
  server->beforeNextTransactionCommit([&] { ASSERT_TRUE(other.update(p, {{"stock", 7}}).isSuccess()); });
  const int commitsBefore = server->commitCount();
  int runs = 0;
  auto r = runCloudTransaction(store, [&](CloudTransaction& tx) {
    ++runs;
    const qint64 stock = tx.get(p).value("stock").toLongLong();
    tx.update(p, {{"stock", stock - 2}});
    return stock - 2;
  });
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(r.data(), 5);
  EXPECT_EQ(server->document(p)->value("stock").toLongLong(), 5);
  EXPECT_EQ(server->commitCount() - commitsBefore, 2);  // the other device's write and ours, once

  // Conflicting every time: aborted after the attempt limit, nothing written.
  server->conflictNextTransactions(CloudTransaction::kMaxAttempts);
  runs = 0;
  auto aborted = store.runTransaction([&](CloudTransaction& tx) {
    ++runs;
    tx.update(p, {{"stock", tx.get(p).value("stock").toLongLong() - 1}});
  });
  ASSERT_TRUE(aborted.isFailure());
  EXPECT_TRUE(isCloudError(aborted.error(), cloud_code::kAborted));
  EXPECT_EQ(runs, CloudTransaction::kMaxAttempts);
  EXPECT_EQ(server->document(p)->value("stock").toLongLong(), 5);
}

TEST_F(EngineTest, TransactionHandlerErrorsAndReadOrder) {
  const DocumentRef p = documentRef(QStringLiteral("Product"), 1);
  ASSERT_TRUE(store.set(p, {{"stock", 1}}).isSuccess());
  auto raised = store.runTransaction([&](CloudTransaction& tx) {
    tx.set(documentRef(QStringLiteral("Product"), 2), {{"stock", 0}});
    throw MessageException(QStringLiteral("Product not found: 9"));
  });
  ASSERT_TRUE(raised.isFailure());
  EXPECT_EQ(raised.error().message, "Product not found: 9");
  EXPECT_FALSE(server->document(documentRef(QStringLiteral("Product"), 2)));

  auto lateRead = store.runTransaction([&](CloudTransaction& tx) {
    tx.set(p, {{"stock", 2}});
    tx.get(p);
  });
  ASSERT_TRUE(lateRead.isFailure());
  EXPECT_TRUE(isCloudError(lateRead.error(), cloud_code::kInvalidArgument));
  EXPECT_EQ(server->document(p)->value("stock").toLongLong(), 1);
}

TEST_F(EngineTest, BatchIsAllOrNothing) {
  const DocumentRef a = documentRef(QStringLiteral("Customer"), 1), b = documentRef(QStringLiteral("Customer"), 2);
  ASSERT_TRUE(store.set(a, {{"name", "Ali"}}).isSuccess());
  CloudWriteBatch batch;
  batch.set(b, {{"name", "Sara"}}).update(a, {{"name", "Ali B."}}).update(documentRef(QStringLiteral("Customer"), 3), {{"name", "x"}});
  auto r = store.commit(batch);
  ASSERT_TRUE(r.isFailure());
  EXPECT_TRUE(isCloudError(r.error(), cloud_code::kNotFound));
  EXPECT_FALSE(server->document(b));
  EXPECT_EQ(server->document(a)->value("name").toString(), "Ali");

  // A refused write refuses the whole batch too.
  server->setAccessRule([](const AccessRequest& r) { return !(r.write && r.ref.collection == "Deleted"); });
  CloudWriteBatch refused;
  refused.remove(a).set(documentRef(QStringLiteral("Deleted"), QStringLiteral("Customer_1")), {{"docId", "1"}});
  auto denied = store.commit(refused);
  ASSERT_TRUE(denied.isFailure());
  EXPECT_TRUE(isCloudError(denied.error(), cloud_code::kPermissionDenied));
  EXPECT_TRUE(server->document(a));

  CloudWriteBatch tooBig;
  for (int i = 0; i <= CloudWriteBatch::kMaxWrites; ++i) tooBig.set(documentRef(QStringLiteral("Customer"), 100 + i), {{"n", i}});
  EXPECT_TRUE(isCloudError(store.commit(tooBig).error(), cloud_code::kInvalidArgument));
}

TEST_F(EngineTest, InjectedFaults) {
  const DocumentRef p = documentRef(QStringLiteral("Product"), 1);
  server->failNext(CloudOp::set, cloud_code::kUnavailable);
  EXPECT_TRUE(isCloudError(store.set(p, {{"stock", 1}}).error(), cloud_code::kUnavailable));
  EXPECT_FALSE(server->document(p));

  // A time-out after the commit: the caller sees a failure, the server has the write.
  server->timeOutNext(CloudOp::set, /*applied=*/true);
  EXPECT_TRUE(isCloudError(store.set(p, {{"stock", 2}}).error(), cloud_code::kDeadlineExceeded));
  EXPECT_EQ(server->document(p)->value("stock").toLongLong(), 2);

  server->timeOutNext(CloudOp::transaction);
  int runs = 0;
  EXPECT_TRUE(isCloudError(store.runTransaction([&](CloudTransaction&) { ++runs; }).error(), cloud_code::kDeadlineExceeded));
  EXPECT_EQ(runs, 0);

  server->failNext(CloudOp::get, cloud_code::kPermissionDenied, 1, QStringLiteral("Other"));
  EXPECT_TRUE(store.get(p).isSuccess());  // another collection's fault is not met
  EXPECT_TRUE(isCloudError(store.get(documentRef(QStringLiteral("Other"), 1)).error(), cloud_code::kPermissionDenied));
}

TEST_F(EngineTest, UnreachableServerFallsBackToCacheForDefaultReads) {
  const DocumentRef p = documentRef(QStringLiteral("Product"), 1);
  put("1", {{"createdById", "u1"}, {"stock", 3}});
  ASSERT_TRUE(store.get(p).isSuccess());
  store.setReachable(false);
  auto cached = store.get(p);
  ASSERT_TRUE(cached.isSuccess());
  EXPECT_TRUE(cached.data().fromCache);
  EXPECT_EQ(cached.data().value("stock").toLongLong(), 3);
  EXPECT_TRUE(isCloudError(store.get(p, ReadSource::server).error(), cloud_code::kUnavailable));
  EXPECT_TRUE(isCloudError(store.get(documentRef(QStringLiteral("Product"), 2)).error(), cloud_code::kUnavailable));
  EXPECT_TRUE(isCloudError(store.set(p, {{"stock", 1}}).error(), cloud_code::kUnavailable));
  auto q = store.query(CloudQuery(QStringLiteral("Product")).whereEqual("createdById", "u1"));
  ASSERT_TRUE(q.isSuccess());
  EXPECT_TRUE(q.data().fromCache);
  EXPECT_EQ(q.data().documents.size(), 1);
}

TEST_F(EngineTest, ListenerSeesAddedModifiedRemovedInOrderWithPendingMarks) {
  InProcessCloudStore other(server, QStringLiteral("till-2"));
  struct Seen {
    DocumentChangeType type;
    QString id;
    bool pending;
    QVariant syncedAt;
  };
  QList<Seen> seen;
  int deliveries = 0;
  auto reg = store.listen(
      CloudQuery(QStringLiteral("Product")).whereEqual("createdById", "u1"),
      [&](const QuerySnapshot& s) {
        ++deliveries;
        for (const auto& c : s.changes) seen.append({c.type, c.document.id(), c.document.hasPendingWrites, c.document.value("syncedAt")});
      },
      [](const Error& e) { FAIL() << e.toString().toStdString(); });
  EXPECT_EQ(deliveries, 0);  // never inside the call
  ASSERT_TRUE(spinUntil([&] { return deliveries == 1; }));
  EXPECT_TRUE(seen.isEmpty());

  // Another device's write arrives confirmed.
  ASSERT_TRUE(other.set(documentRef(QStringLiteral("Product"), 1), {{"createdById", "u1"}, {"syncedAt", serverTimestampValue()}}).isSuccess());
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen[0].type, DocumentChangeType::added);
  EXPECT_FALSE(seen[0].pending);

  // Our own write shows first as pending (server time not known yet), then confirmed.
  ASSERT_TRUE(store.set(documentRef(QStringLiteral("Product"), 1), {{"createdById", "u1"}, {"name", "Tea"}, {"syncedAt", serverTimestampValue()}}).isSuccess());
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen[1].type, DocumentChangeType::modified);
  EXPECT_TRUE(seen[1].pending);
  EXPECT_FALSE(seen[1].syncedAt.isValid());
  EXPECT_EQ(seen[2].type, DocumentChangeType::modified);
  EXPECT_FALSE(seen[2].pending);
  EXPECT_TRUE(seen[2].syncedAt.canConvert<CloudTimestamp>());

  // Leaving the query is a removal; deleting another document that never matched is nothing.
  ASSERT_TRUE(other.set(documentRef(QStringLiteral("Product"), 1), {{"createdById", "u2"}}).isSuccess());
  ASSERT_TRUE(other.remove(documentRef(QStringLiteral("Product"), 99)).isSuccess());
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 4; }));
  spin();
  ASSERT_EQ(seen.size(), 4);
  EXPECT_EQ(seen[3].type, DocumentChangeType::removed);
  EXPECT_EQ(seen[3].id, "1");

  // After removal of the registration nothing more arrives.
  reg.reset();
  ASSERT_TRUE(other.set(documentRef(QStringLiteral("Product"), 2), {{"createdById", "u1"}}).isSuccess());
  spin();
  EXPECT_EQ(seen.size(), 4);
}

TEST_F(EngineTest, ListenerFirstDeliveryAndErrors) {
  put("1", {{"createdById", "u1"}});
  put("2", {{"createdById", "u1"}});
  QList<DocumentChange> first;
  std::optional<Error> error;
  auto reg = store.listen(
      CloudQuery(QStringLiteral("Product")).whereEqual("createdById", "u1"),
      [&](const QuerySnapshot& s) { if (first.isEmpty()) first = s.changes; },
      [&](const Error& e) { error = e; });
  ASSERT_TRUE(spinUntil([&] { return !first.isEmpty(); }));
  ASSERT_EQ(first.size(), 2);
  EXPECT_TRUE(std::all_of(first.cbegin(), first.cend(), [](const DocumentChange& c) { return c.type == DocumentChangeType::added; }));

  server->breakListeners(QStringLiteral("Product"), cloud_code::kUnavailable);
  ASSERT_TRUE(spinUntil([&] { return error.has_value(); }));
  EXPECT_TRUE(isCloudError(*error, cloud_code::kUnavailable));
  EXPECT_EQ(store.listenerCount(), 0);

  error.reset();
  server->failNext(CloudOp::listen, cloud_code::kPermissionDenied);
  auto denied = store.listen(CloudQuery(QStringLiteral("Product")), [](const QuerySnapshot&) { FAIL(); },
                             [&](const Error& e) { error = e; });
  ASSERT_TRUE(spinUntil([&] { return error.has_value(); }));
  EXPECT_TRUE(isCloudError(*error, cloud_code::kPermissionDenied));
}

TEST_F(EngineTest, ListenerHeldPendingWritesAreConfirmedOnAcknowledge) {
  store.setAutoAcknowledge(false);
  QList<bool> pendingMarks;
  auto reg = store.listen(CloudQuery(QStringLiteral("Expense")), [&](const QuerySnapshot& s) {
    for (const auto& c : s.changes) pendingMarks.append(c.document.hasPendingWrites);
  }, nullptr);
  ASSERT_TRUE(store.set(documentRef(QStringLiteral("Expense"), 1), {{"amount", 100}, {"syncedAt", serverTimestampValue()}}).isSuccess());
  ASSERT_TRUE(spinUntil([&] { return pendingMarks.size() == 1; }));
  spin();
  EXPECT_EQ(pendingMarks, QList<bool>{true});
  EXPECT_TRUE(store.hasPendingWrites());
  store.acknowledgePendingWrites();
  ASSERT_TRUE(spinUntil([&] { return pendingMarks.size() == 2; }));
  EXPECT_EQ(pendingMarks, (QList<bool>{true, false}));

  // Unrelated writes deliver nothing: a stamped document compares equal to itself.
  ASSERT_TRUE(store.set(documentRef(QStringLiteral("Other"), 1), {{"x", 1}}).isSuccess());
  store.acknowledgePendingWrites();
  spin();
  EXPECT_EQ(pendingMarks.size(), 2);
}

}  // namespace
