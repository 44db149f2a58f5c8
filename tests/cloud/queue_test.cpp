// The offline queue: storing, write path, replay order, reports.

#include "cloud_fixture.h"

#include <gtest/gtest.h>

#include "cloud/cloud_write_path.h"
#include "data/entities/category.h"

using namespace pos;
using pos::test::CloudFixture;

namespace {

// Checks the path of a queued action from storing to sending. Tests put actions into the table
// with enqueueQueuedAction or through CloudWritePath, run replayQueue, and then compare three
// things: the counters of the report, the documents on the fixture's server, and the rows still in
// the table. The table, the clock's cloud mode, the online flag and the faults set on the server
// are shared by the helpers and the test body, so the order of steps within a test matters.
class QueueTest : public CloudFixture {
 protected:
  // The times are fixed, so two payloads for one id differ in name alone and the name shows which
  // action was applied last.
  CategoryModel category(qint64 id, const QString& name) {
    CategoryModel c;
    c.id = id;
    c.createdById = kOwner;
    c.name = name;
    c.createdAt = c.updatedAt = QStringLiteral("2024-06-01T10:00:00.000");
    return c;
  }
  // Takes id and createdAt from the test, as these two decide the replay order. Where a test needs
  // just an order, short texts such as "a" and "b" do for createdAt.
  QueuedAction action(qint64 id, const QString& createdAt, const QString& method, const QString& param,
                      const QString& repo = queued_repo::kCategory) {
    return QueuedAction{id, repo, method, param, true, createdAt};
  }
  // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper but not the
  // calling test.
  void enqueue(const QueuedAction& a) { ASSERT_TRUE(enqueueQueuedAction(queueTable, *syncedClock, a).isSuccess()); }
  qint64 queued() { return queueTable.count().data(); }
  // The id is given by the caller, so a second insert of the same id breaks the key; the write
  // path test uses that to make a local write fail.
  void insertLocalCategory(qint64 id) {
    db.run(QStringLiteral("INSERT INTO \"Category\" (id, createdById, name, color) VALUES (?, ?, ?, ?)"),
           {id, kOwner, QStringLiteral("Drinks"), kDefaultCategoryColor});
  }
  qint64 localCategories() {
    return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"Category\""))->value("n").toLongLong();
  }
};

TEST_F(QueueTest, ReplaysInCreatedAtThenIdOrder) {
  // Stored out of order; the last by (createdAt, id) must win.
  enqueue(action(30, "2024-06-01T10:00:00.000", "updateCategory", queuedJsonParam(category(1, "third").toMap())));
  enqueue(action(10, "2024-06-01T10:00:00.000", "createCategory", queuedJsonParam(category(1, "first").toMap())));
  enqueue(action(20, "2024-06-01T10:00:00.000", "updateCategory", queuedJsonParam(category(1, "second").toMap())));
  enqueue(action(5, "2024-06-01T10:00:01.000", "updateCategory", queuedJsonParam(category(1, "last").toMap())));
  auto all = queue.getAll();
  ASSERT_TRUE(all.isSuccess());
  QList<qint64> ids;
  for (const auto& a : all.data()) ids << a.id;
  // 10, 20 and 30 share one createdAt, so the id orders them; 5 has the smallest id but was made a
  // second later and comes last.
  EXPECT_EQ(ids, (QList<qint64>{10, 20, 30, 5}));

  const QueueReplayReport report = replayQueue(queue);
  EXPECT_EQ(report.sent, 4);
  EXPECT_EQ(report.failed, 0);
  // All four actions write category 1, so the surviving name proves the order of sending; replay
  // in order of storing would not have begun with the create.
  EXPECT_EQ(doc(cloud_collection::kCategory, 1).value("name").toString(), "last");
  EXPECT_EQ(queued(), 0);
}

// Follows one failing action through its whole life: parked, passed by, unparked, parked again,
// dropped, and its id used anew.
TEST_F(QueueTest, FailureThenSuccessReportsOneSentOneFailed) {
  PurchaseModel p;
  p.id = 77;
  p.createdById = kOwner;
  PurchaseLineModel line;
  line.productId = 404;  // not in the cloud
  line.quantity = 1;
  p.lines = {line};
  enqueue(
      action(1, "2024-06-01T10:00:00.000", "createPurchase", queuedJsonParam(p.toDocument()), queued_repo::kPurchase));
  enqueue(action(2, "2024-06-01T10:00:01.000", "createCategory", queuedJsonParam(category(3, "Tea").toMap())));

  // The purchase comes first by createdAt and fails, yet the category behind it is still sent in
  // the same replay.
  const QueueReplayReport report = replayQueue(queue);
  EXPECT_EQ(report.sent, 1);
  EXPECT_EQ(report.failed, 1);
  ASSERT_EQ(report.failures.size(), 1);
  EXPECT_EQ(report.failures[0].action.id, 1);
  EXPECT_EQ(report.failures[0].error.message, "Product not found: 404");
  EXPECT_EQ(report.failures[0].kind, ReplayFailureKind::permanent);
  EXPECT_TRUE(server->document(documentRef(cloud_collection::kCategory, 3)));
  EXPECT_EQ(queued(), 1);  // the failed one stays, parked with its error...
  EXPECT_EQ(report.parked, 1);
  auto entries = queue.entries();
  ASSERT_TRUE(entries.isSuccess());
  ASSERT_EQ(entries.data().size(), 1);
  ASSERT_TRUE(entries.data()[0].parked);
  EXPECT_EQ(entries.data()[0].parked->message, "Product not found: 404");
  // The pair holds the queued rows first and the parked ones among them second: one row, and it is
  // parked.
  EXPECT_EQ(queueTable.counts().data(), qMakePair(qint64(1), qint64(1)));

  // ...and later replays pass it by, so it holds up nothing behind it.
  enqueue(action(3, "2024-06-01T10:00:02.000", "deleteCategory", queuedIdParam(3)));
  // The parked purchase is older than the new delete, but it counts as passedBy and not as failed,
  // since it was not tried.
  const QueueReplayReport again = replayQueue(queue);
  EXPECT_EQ(again.sent, 1);
  EXPECT_EQ(again.failed, 0);
  EXPECT_EQ(again.passedBy, 1);

  // The owner's retry sends it with the next replay; still failing, it is parked again.
  ASSERT_TRUE(queue.unpark(1).isSuccess());
  // Unparking leaves the row in the queue and clears its parking, hence one queued and none
  // parked.
  EXPECT_EQ(queueTable.counts().data(), qMakePair(qint64(1), qint64(0)));
  const QueueReplayReport retried = replayQueue(queue);
  EXPECT_EQ(retried.failed, 1);
  EXPECT_EQ(retried.parked, 1);

  // Dropped, it is gone with its parking: an action of the same id later is a new one.
  ASSERT_TRUE(queue.drop(1).isSuccess());
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(replayQueue(queue).sent, 0);
  // Id 1 is reused on purpose: had the old parking outlived its row, this new action would be
  // passed by and the last replay would send nothing.
  enqueue(action(1, "2024-06-01T10:00:03.000", "createCategory", queuedJsonParam(category(4, "Coffee").toMap())));
  EXPECT_EQ(queueTable.counts().data(), qMakePair(qint64(1), qint64(0)));
  EXPECT_EQ(replayQueue(queue).sent, 1);
}

TEST_F(QueueTest, AParkedActionWaitsForTheOwnerAcrossARestart) {
  // "abc" is no integer id, so this delete fails on its param without reaching a commit. The fault
  // set on the server is therefore still there for the second action.
  enqueue(action(1, "a", "deleteCustomer", "abc", queued_repo::kCustomer));
  enqueue(action(2, "b", "createCategory", queuedJsonParam(category(9, "x").toMap())));
  server->failNext(CloudOp::commit, cloud_code::kUnavailable);
  const QueueReplayReport first = replayQueue(queue);
  EXPECT_EQ(first.failed, 2);
  EXPECT_EQ(first.parked, 1);  // the network fault may pass: not parked
  // Another replayer over the same table, as after a restart: the parking holds.
  QueuedActionLocalDataSource reopened(db);
  // Shares nothing with the first replayer's own objects but the database, the store and the
  // clock, so parking held in memory would be lost here and the delete tried again.
  QueuedActionRepositoryImpl restarted(
      reopened, store, [this] { return online; }, syncedClock);
  const QueueReplayReport second = replayQueue(restarted);
  // The category goes out now because its fault was used up by the first replay.
  EXPECT_EQ(second.sent, 1);
  EXPECT_EQ(second.failed, 0);
  EXPECT_EQ(second.passedBy, 1);
  EXPECT_EQ(queued(), 1);
}

// Gives each action its own cause of failure: an id that is no number, a param that is no JSON, an
// unknown method, and a good action that meets a network fault. The first three would fail again
// however often they are sent; the last may pass.
TEST_F(QueueTest, FailureKinds) {
  enqueue(action(1, "a", "deleteCustomer", "abc", queued_repo::kCustomer));
  enqueue(action(2, "b", "updateCategory", "{not json"));
  enqueue(action(3, "c", "renameCategory", "{}"));
  enqueue(action(4, "d", "createCategory", queuedJsonParam(category(9, "x").toMap())));
  // One fault is enough: the three bad actions fail before any commit, so the fourth meets it.
  server->failNext(CloudOp::commit, cloud_code::kUnavailable);
  const QueueReplayReport report = replayQueue(queue);
  ASSERT_EQ(report.failed, 4);
  EXPECT_EQ(report.failures[0].kind, ReplayFailureKind::permanent);
  EXPECT_EQ(report.failures[1].kind, ReplayFailureKind::permanent);
  EXPECT_EQ(report.failures[2].error.message, "Unsupported queued action: CategoryRepositoryImpl.renameCategory");
  EXPECT_EQ(report.failures[2].kind, ReplayFailureKind::permanent);
  EXPECT_EQ(report.failures[3].kind, ReplayFailureKind::transient);
  // Permanent or transient, a failed action keeps its row.
  EXPECT_EQ(queued(), 4);
}

TEST_F(QueueTest, GoingOfflineSkipsTheRest) {
  enqueue(action(1, "a", "createCategory", queuedJsonParam(category(1, "A").toMap())));
  enqueue(action(2, "b", "createCategory", queuedJsonParam(category(2, "B").toMap())));
  enqueue(action(3, "c", "createCategory", queuedJsonParam(category(3, "C").toMap())));
  int calls = 0;
  // The online check answers true on its first call and false from then on. The first action is
  // sent, and the check before the second one ends the replay.
  QueuedActionRepositoryImpl flaky(
      queueTable, store, [&] { return ++calls <= 1; }, syncedClock);
  const QueueReplayReport report = replayQueue(flaky);
  EXPECT_EQ(report.sent, 1);
  EXPECT_EQ(report.failed, 0);
  // The two left over count as skipped, not failed, as they were not tried.
  EXPECT_EQ(report.skipped, 2);
  EXPECT_EQ(queued(), 2);
  // Sent through the fixture's own queue, which is online, the remaining two yield one true each.
  EXPECT_EQ(SendQueuedActions(queue).call(queue.getAll().data()).data(), (QList<bool>{true, true}));
}

// Starts from stock 10 and sold 4 and queues a delta of 3, so 13 is right after one application
// and 16 would mean two.
TEST_F(QueueTest, StockDeltaIsAnIncrementAppliedOnceOnReplay) {
  ProductModel p = product(1, 10);
  p.sold = 4;
  putProduct(p);
  RowMap payload = product(1, 500).toMap();  // stale stock in the payload must not travel
  payload.insert(QStringLiteral("name"), QStringLiteral("Counted"));
  payload.insert(kStockDeltaKey, 3);
  const QueuedAction a = action(42, "a", "updateProduct", queuedJsonParam(payload), queued_repo::kProduct);
  enqueue(a);

  // The first replay commits but its answer is lost; the second must not add 3 again.
  server->timeOutNext(CloudOp::transaction, /*applied=*/true);
  // The server has committed, but the sender sees a timeout and must keep the action. It is sent
  // again under the same id, 42.
  EXPECT_EQ(replayQueue(queue).failed, 1);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 13);
  EXPECT_EQ(replayQueue(queue).sent, 1);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 13);
  // The sold count is left as it was, like the stale stock of 500 in the payload.
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "sold"), 4);
  EXPECT_EQ(doc(cloud_collection::kProduct, 1).value("name").toString(), "Counted");

  // Without a delta no stock change travels.
  payload.remove(kStockDeltaKey);
  enqueue(action(43, "b", "updateProduct", queuedJsonParam(payload), queued_repo::kProduct));
  // The payload still says stock 500 but has no delta now, so the stock stays 13.
  EXPECT_EQ(replayQueue(queue).sent, 1);
  EXPECT_EQ(field(cloud_collection::kProduct, 1, "stock"), 13);
}

TEST_F(QueueTest, ParamsKeep64BitIdsThroughJson) {
  // Beyond 2^53 a double cannot hold every integer; near 2^60 its steps are 256 wide. Passed
  // through a double, big - 7, big, big + 1 and big + 2 would all become 2^60 + 12288, so any such
  // step on the way shows up in the checks below.
  const qint64 big = (qint64(1) << 60) + 12345;
  TransactionModel s;
  s.id = big;
  s.paymentMethod = QStringLiteral("cash");
  s.createdById = kOwner;
  OrderedProductModel l;
  l.id = big + 1;
  l.productId = big + 2;
  l.quantity = 1;
  s.orderedProducts = QList<OrderedProductModel>{l};
  enqueue(action(1, "a", "createTransaction", queuedJsonParam(s.toMap()), queued_repo::kTransaction));
  enqueue(action(2, "b", "deleteTransaction", queuedIdParam(big - 7), queued_repo::kTransaction));
  // The ids are read from both shapes of param, the JSON map of the create and the decimal text of
  // the delete.
  EXPECT_EQ(queueTable.entityIdsFor(queued_repo::kTransaction).data(), (QSet<qint64>{big, big - 7}));
  queue.drop(2);
  EXPECT_EQ(replayQueue(queue).sent, 1);
  EXPECT_TRUE(server->document(documentRef(cloud_collection::kTransaction, big)));
  const RowMap line = doc(cloud_collection::kOrderedProduct, big + 1);
  EXPECT_EQ(line.value("productId").toLongLong(), big + 2);
  // The line was given no transactionId above; it is filled in from the sale when the sale is
  // written.
  EXPECT_EQ(line.value("transactionId").toLongLong(), big);
}

TEST_F(QueueTest, StandaloneModeQueuesNothing) {
  syncedClock->setCloudModeActive(false);
  const QueuedAction a =
      makeQueuedAction(queued_repo::kCategory, "createCategory", queuedJsonParam(category(1, "A").toMap()));
  // Outside cloud mode storing still succeeds and returns the action's id, so a caller need not
  // treat the mode as a special case, but no row is written.
  auto r = enqueueQueuedAction(queueTable, *syncedClock, a);
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(r.data(), a.id);
  EXPECT_EQ(queued(), 0);

  online = false;  // the network monitor is never online outside cloud mode
  CloudWritePath path(db, queue);
  ASSERT_TRUE(path.write([&] { insertLocalCategory(1); }, a).isSuccess());
  EXPECT_EQ(localCategories(), 1);
  EXPECT_EQ(queued(), 0);
  EXPECT_TRUE(server->documents(cloud_collection::kCategory).isEmpty());
}

TEST_F(QueueTest, RestoredCloudSessionQueues) {
  // A session restored at start-up sets cloud mode without a sign-in in this run.
  syncedClock->setCloudModeActive(true);
  enqueue(makeQueuedAction(queued_repo::kCategory, "createCategory", queuedJsonParam(category(1, "A").toMap())));
  EXPECT_EQ(queued(), 1);
  EXPECT_EQ(queueTable.entityIdsFor(queued_repo::kCategory).data(), QSet<qint64>{1});
}

TEST_F(QueueTest, WritePathKeepsRowAndActionTogether) {
  CloudWritePath path(db, queue);
  // The id must match the one given to insertLocalCategory, so that row and action speak of the
  // same category.
  const auto create = [&](qint64 id) {
    return makeQueuedAction(queued_repo::kCategory, "createCategory", queuedJsonParam(category(id, "C").toMap()));
  };

  // Online: the row is written, the cloud has it, the action is gone.
  ASSERT_TRUE(path.write([&] { insertLocalCategory(1); }, create(1)).isSuccess());
  EXPECT_EQ(localCategories(), 1);
  EXPECT_TRUE(server->document(documentRef(cloud_collection::kCategory, 1)));
  EXPECT_EQ(queued(), 0);

  // Offline: the row and its action are both kept; the replay sends it later.
  online = false;
  // Being offline is no failure for the caller: the row is saved and the action waits.
  ASSERT_TRUE(path.write([&] { insertLocalCategory(2); }, create(2)).isSuccess());
  EXPECT_EQ(localCategories(), 2);
  EXPECT_EQ(queued(), 1);
  online = true;
  EXPECT_EQ(replayQueue(queue).sent, 1);
  EXPECT_TRUE(server->document(documentRef(cloud_collection::kCategory, 2)));

  // A failing local write queues nothing.
  auto failed = path.write([&] { insertLocalCategory(1); }, create(1));  // duplicate key
  EXPECT_TRUE(failed.isFailure());
  EXPECT_EQ(queued(), 0);

  // A queue that cannot be written undoes the local row too.
  db.exec(QStringLiteral("DROP TABLE \"QueuedAction\""));
  auto noQueue = path.write([&] { insertLocalCategory(3); }, create(3));
  EXPECT_TRUE(noQueue.isFailure());
  EXPECT_EQ(localCategories(), 2);
}

}  // namespace
