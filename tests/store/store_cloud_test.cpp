// The cloud side of the transfers: batches of 400 with progress, syncedAt and
// owner fields that let other devices take the rows, tombstones for deleted
// documents, the queue test, and failures that leave the local store as it was.

#include "store_fixture.h"

#include "cloud/cloud_layout.h"
#include "cloud/in_process_cloud_store.h"
#include "data/platform/preferences_store.h"
#include "sync/store_data/cloud_store_data_sync.h"
#include "sync/store_data/store_export_file.h"
#include "sync/store_data/store_transfer.h"
#include "users/service_errors.h"

namespace pos::test {
namespace {

// Pushes plans, deletes documents and resets a store in cloud mode against an in-process server,
// then compares what the server holds with what the local database holds. Calls travel from sync
// through store to server, so a test can plant documents, faults or access rules on server and
// read the outcome there. The context's queue callback answers with queued and counts its calls in
// queueLooks, while record() collects progress pairs in reports, which together show how far a
// transfer got.
class StoreCloudTest : public StoreFixture {
 protected:
  // The context points at the fixture's db and sync and its callback captures this, so it must not
  // outlive the test. preferences stays unset here; the full reset test fills it in.
  StoreTransferContext context() {
    StoreTransferContext c;
    c.db = &db;
    c.storeId = kStoreA;
    c.cloudMode = true;
    c.cloud = &sync;
    c.hasPendingActions = [this] {
      ++queueLooks;
      return queued;
    };
    return c;
  }
  // Row i gets id 2^60 + i, so a test can name one product by its index. Ids this large lie past
  // 2^53, where a double no longer holds every integer, so a key that went through one could
  // change.
  static StoreImportPlan productsPlan(int n) {
    StoreImportPlan plan;
    QList<RowMap> rows;
    for (int i = 0; i < n; ++i)
      rows.append({{"id", (1LL << 60) + i}, {"createdById", kStoreA}, {"name", QStringLiteral("p%1").arg(i)}});
    plan.rows.append({QStringLiteral("Product"), rows});
    plan.counts.insert(StoreDataPart::products, n);
    return plan;
  }
  QList<QPair<qint64, qint64>> reports;
  TransferProgress record() {
    return [this](qint64 d, qint64 t) { reports.append({d, t}); };
  }

  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store{server};
  CloudStoreDataSync sync{[this]() -> CloudDocumentStore& { return store; }};
  bool queued = false;
  int queueLooks = 0;
};

// 401 products make a batch of 400 and a batch of one. The first needs 400 products plus 400
// tombstone writes, 800 in all, hence two commits; the last product needs two writes, hence the
// third commit.
TEST_F(StoreCloudTest, PushGoesInBatchesOf400WithProgressAndFieldsOtherDevicesNeed) {
  ASSERT_TRUE(settled(pushAndWritePlan(context(), productsPlan(401), record())).isSuccess());
  EXPECT_EQ(reports, (QList<QPair<qint64, qint64>>{{0, 401}, {400, 401}, {401, 401}}));
  // Each product also clears its tombstone: a chunk of 400 takes two commits within the 500-write limit.
  EXPECT_EQ(server->commitCount(), 3);
  EXPECT_EQ(server->documents(cloud_collection::kProduct).size(), 401);
  const RowMap doc = *server->document({cloud_collection::kProduct, QString::number((1LL << 60) + 400)});
  EXPECT_TRUE(doc.value(kSyncedAtField).isValid());
  EXPECT_EQ(owned(QStringLiteral("Product"), kStoreA), 401);

  // Sale lines carry their owner; customer accounts get no server time.
  StoreImportPlan lines;
  // Neither row names an owner, so the createdById found on the sale line's document was added by
  // the push.
  lines.rows.append({QStringLiteral("OrderedProduct"), {{{"id", 7LL}, {"transactionId", 1LL}}}});
  lines.rows.append({QStringLiteral("CustomerAccount"), {{{"customerId", 8LL}, {"currentBalance", 1LL}}}});
  ASSERT_TRUE(settled(pushAndWritePlan(context(), lines)).isSuccess());
  EXPECT_EQ(server->document({cloud_collection::kOrderedProduct, "7"})->value(kCreatedByIdField).toString(), kStoreA);
  EXPECT_FALSE(server->document({cloud_collection::kOrderedProduct, "7"})->contains(kSyncedAtField));
  EXPECT_FALSE(server->document({cloud_collection::kCustomerAccount, "8"})->contains(kSyncedAtField));
}

// With queued set, asking the queue would end in a failure, so success and a count of zero show
// that emptiness is tested first. Not even a {0, 0} report is made.
TEST_F(StoreCloudTest, EmptyPlanPushesNothingAndSkipsTheQueueTest) {
  queued = true;
  ASSERT_TRUE(settled(pushAndWritePlan(context(), StoreImportPlan{}, record())).isSuccess());
  EXPECT_EQ(queueLooks, 0);
  EXPECT_TRUE(reports.isEmpty());
  EXPECT_EQ(server->commitCount(), 0);
}

TEST_F(StoreCloudTest, QueuedActionsOrACloudFailureWriteNothingLocally) {
  // The arrange functions run inside the loop, after the flag and the faults are reset, so no case
  // inherits the state of the one before it.
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::optional<CloudTransferError> expectKind;
    int docsAfter;
  } cases[] = {
      {"queued action", [this] { queued = true; }, kPendingCloudActions, 0},
      {"the chunk times out",
       [this] {
         server->injectFault({CloudOp::commit, cloud_code::kDeadlineExceeded, {}, 1});
       },
       std::nullopt, 0},
      {"refused", [this] { server->failNext(CloudOp::commit, cloud_code::kPermissionDenied); }, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    queued = false;
    server->clearFaults();
    c.arrange();
    const auto r = settled(pushAndWritePlan(context(), productsPlan(10)));
    ASSERT_TRUE(r.isFailure()) << c.name;
    if (c.expectKind) {
      EXPECT_EQ(r.error(), cloudTransferError(*c.expectKind)) << c.name;
    }
    // The cloud push comes before the local write, so a failed push must leave no product here.
    EXPECT_EQ(owned(QStringLiteral("Product"), kStoreA), 0) << c.name;
    EXPECT_EQ(server->documents(cloud_collection::kProduct).size(), c.docsAfter) << c.name;
  }
}

// 900 products split into 400, 400 and 100. Index 450 falls in the second batch, so the first
// stays committed, nothing of the second is kept and the third is not reached; progress therefore
// stops at {400, 900}.
TEST_F(StoreCloudTest, ChunksCommittedBeforeAFailureStayInTheCloud) {
  const QString refused = QString::number((1LL << 60) + 450);
  server->setAccessRule([refused](const AccessRequest& r) { return !(r.write && r.ref.id == refused); });
  const auto r = settled(pushAndWritePlan(context(), productsPlan(900), record()));
  ASSERT_TRUE(r.isFailure());
  EXPECT_EQ(reports, (QList<QPair<qint64, qint64>>{{0, 900}, {400, 900}}));
  EXPECT_EQ(server->documents(cloud_collection::kProduct).size(), 400);
  EXPECT_EQ(owned(QStringLiteral("Product"), kStoreA), 0);
}

TEST_F(StoreCloudTest, CloudDeletionReportsEach400AndWritesTombstones) {
  QStringList keys;
  for (int i = 0; i < 899; ++i) {
    keys.append(QString::number(i + 1));
    server->putDocument({cloud_collection::kProduct, keys.last()},
                        {{"id", qlonglong(i + 1)}, {"createdById", kStoreA}});
  }
  server->putDocument({cloud_collection::kCustomerAccount, "5"}, {{"customerId", 5LL}});
  const int before = server->commitCount();
  const auto r = sync.deleteDocuments(
      kStoreA, {{QStringLiteral("Product"), keys}, {QStringLiteral("CustomerAccount"), {"5"}}}, record());
  ASSERT_TRUE(r.isSuccess());
  // Progress counts documents across tables: after 800 products, the last step covers the
  // remaining 99 and the one customer account.
  EXPECT_EQ(reports, (QList<QPair<qint64, qint64>>{{0, 900}, {400, 900}, {800, 900}, {900, 900}}));
  EXPECT_TRUE(server->documents(cloud_collection::kProduct).isEmpty());
  EXPECT_FALSE(server->document({cloud_collection::kCustomerAccount, "5"}).has_value());
  const auto tomb = server->document({cloud_collection::kDeleted, tombstoneId(cloud_collection::kProduct, "17")});
  ASSERT_TRUE(tomb.has_value());
  EXPECT_EQ(tomb->value(kCreatedByIdField).toString(), kStoreA);
  EXPECT_TRUE(tomb->value(kSyncedAtField).isValid());
  EXPECT_EQ(server->documents(cloud_collection::kDeleted).size(), 899);  // none for the account
  // Two full batches of 400 deletions and 400 tombstones take two commits each, and the last 199
  // writes fit in one, which makes five.
  EXPECT_LE(server->commitCount() - before, 6);                          // each commit within the 500-write limit
}

TEST_F(StoreCloudTest, FullResetInCloudModeDeletesDocumentsFirst) {
  fillStore(kStoreA, 1000);
  InMemoryPreferences prefs;
  StoreTransferContext c = context();
  c.preferences = &prefs;
  // The server is seeded with the same keys the reset will ask it to delete; the content of the
  // documents does not matter.
  for (const auto& [table, keys] : StoreDataService::cloudKeysOf(db, everyStoreDataPart(), kStoreA))
    for (const QString& k : keys) server->putDocument({table, k}, {{"x", 1LL}});
  server->failNext(CloudOp::commit, cloud_code::kUnavailable);
  // The cloud step fails first, so the local product is still there. The fault is used up by this
  // attempt, which is why the next one succeeds without clearing it.
  EXPECT_TRUE(settled(deleteStoreParts(c, everyStoreDataPart())).isFailure());
  EXPECT_EQ(owned(QStringLiteral("Product"), kStoreA), 1);
  ASSERT_TRUE(settled(deleteStoreParts(c, everyStoreDataPart(), record())).isSuccess());
  EXPECT_EQ(reports.last(), (QPair<qint64, qint64>{15, 15}));
  EXPECT_TRUE(server->documents(cloud_collection::kProduct).isEmpty());
  EXPECT_EQ(owned(QStringLiteral("Product"), kStoreA), 0);
  // The reset has already removed the suppliers, yet waiting actions still refuse the call.
  queued = true;
  EXPECT_EQ(settled(deleteStoreParts(c, {StoreDataPart::suppliers})).error(), cloudTransferError(kPendingCloudActions));
}

TEST_F(StoreCloudTest, MovesCanTestTheAccountWriteItsProfileAndUsers) {
  EXPECT_FALSE(sync.hasStoreData(QStringLiteral("acc")).data());
  server->putDocument({cloud_collection::kUser, "acc"}, {{"id", "acc"}, {"email", "a@b.c"}});
  // The account's own profile does not count as store data; a category it owns does.
  EXPECT_FALSE(sync.hasStoreData(QStringLiteral("acc")).data());
  server->putDocument({cloud_collection::kCategory, "1"}, {{"createdById", "acc"}});
  EXPECT_TRUE(sync.hasStoreData(QStringLiteral("acc")).data());
  ASSERT_TRUE(sync.writeStoreProfile({{"id", "acc"}, {"storeName", "Shop"}}).isSuccess());
  EXPECT_EQ(server->document({cloud_collection::kUser, "acc"})->value("email").toString(), QStringLiteral("a@b.c"));
  EXPECT_EQ(server->document({cloud_collection::kUser, "acc"})->value("storeName").toString(), QStringLiteral("Shop"));
  const int before = server->commitCount();
  ASSERT_TRUE(sync.pushUsers(QStringLiteral("acc"), {}).isSuccess());
  EXPECT_EQ(server->commitCount(), before);
  ASSERT_TRUE(sync.pushUsers(QStringLiteral("acc"), {{{"id", "luser-1"}, {"username", "a"}}}).isSuccess());
  EXPECT_EQ(server->document({cloud_collection::kLocalUser, "luser-1"})->value(kCreatedByIdField).toString(),
            QStringLiteral("acc"));
  // A failed query must come back as a failure, not as "no data", which would look like an empty
  // account.
  server->failNext(CloudOp::query, cloud_code::kUnavailable);
  EXPECT_TRUE(sync.hasStoreData(QStringLiteral("acc")).isFailure());
}

}  // namespace
}  // namespace pos::test
