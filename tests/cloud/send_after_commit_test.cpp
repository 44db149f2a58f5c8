// The write path inside a caller's transaction: actions are stored with the
// rows, nothing reaches the cloud before the outermost commit, and an action
// whose transaction rolled back is never sent.

#include "cloud_fixture.h"

#include <gtest/gtest.h>

#include "cloud/cloud_write_path.h"
#include "cloud/offline_queue.h"
#include "data/entities/category.h"

using namespace pos;
using pos::test::CloudFixture;

namespace {

// The fixture installs an access rule on the in-process server that counts category writes and
// notes requests arriving while the local database has a transaction open. The tests then push
// category actions through the write path or the queue and compare the queue table, the server's
// documents and those two counters. A send that starts too early shows up in the counters even
// when the final documents look right.
class SendAfterCommitTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    // Every request the cloud sees records whether a local transaction was open.
    server->setAccessRule([this](const AccessRequest& r) {
      if (r.write && r.ref.collection == cloud_collection::kCategory) ++writes;
      if (db.inTransaction()) ++duringTransaction;
      return true;
    });
  }
  QueuedAction create(qint64 id) {
    CategoryModel c;
    c.id = id;
    c.createdById = kOwner;
    c.name = QStringLiteral("C%1").arg(id);
    c.createdAt = c.updatedAt = QStringLiteral("2024-06-01T10:00:00.000");
    // The payload carries the same id that insertCategory gives the local row, so inCloud(id) can
    // look up the document the action should create.
    return makeQueuedAction(queued_repo::kCategory, QStringLiteral("createCategory"), queuedJsonParam(c.toMap()));
  }
  void insertCategory(qint64 id) {
    db.run(QStringLiteral("INSERT INTO \"Category\" (id, createdById, name, color) VALUES (?, ?, 'C', 0)"),
           {id, kOwner});
  }
  bool inCloud(qint64 id) { return server->document(documentRef(cloud_collection::kCategory, id)).has_value(); }
  qint64 queued() { return queueTable.count().data(); }

  int writes = 0;  // of category documents
  int duringTransaction = 0;
};

TEST_F(SendAfterCommitTest, NestedWritesWaitForTheOutermostCommit) {
  CloudWritePath path(db, queue);
  db.transaction([&] {
    // A failing ASSERT inside this lambda only returns from the lambda, so the checks after the
    // transaction would still run.
    ASSERT_TRUE(path.write([&] { insertCategory(1); }, create(1)).isSuccess());
    ASSERT_TRUE(path.write([&] { insertCategory(2); }, create(2)).isSuccess());
    EXPECT_EQ(queued(), 2) << "stored with the rows";
    EXPECT_EQ(path.sendAfterCommit(), 0) << "still inside the transaction";
    EXPECT_FALSE(inCloud(1));
  });
  // The commit alone sends nothing. The two held actions go when sendAfterCommit is called, and it
  // returns how many it sent.
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(path.sendAfterCommit(), 2);
  EXPECT_TRUE(inCloud(1));
  EXPECT_TRUE(inCloud(2));
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(duringTransaction, 0);
}

TEST_F(SendAfterCommitTest, RolledBackActionsAreNeverSent) {
  CloudWritePath path(db, queue);
  EXPECT_ANY_THROW(db.transaction([&] {
    ASSERT_TRUE(path.write([&] { insertCategory(1); }, create(1)).isSuccess());
    throw std::runtime_error("the outer write fails");
  }));
  // Even without forgetStaged, the held action's row is gone, so nothing goes.
  EXPECT_EQ(path.sendAfterCommit(), 0);
  // A later top-level write sends only its own.
  ASSERT_TRUE(path.write([&] { insertCategory(2); }, create(2)).isSuccess());
  // Category 1 lost both its row and its action to the rollback, so the single counted write
  // belongs to category 2. That top-level write sent itself without a sendAfterCommit call.
  EXPECT_FALSE(inCloud(1));
  EXPECT_TRUE(inCloud(2));
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(queue.heldCount(), 0);
}

TEST_F(SendAfterCommitTest, ReplayInsideATransactionIsRefusedAndKeepsTheAction) {
  const QueuedAction a = create(1);
  // The action goes straight into the queue table, past the write path, so only a replay can send
  // it.
  ASSERT_TRUE(enqueueQueuedAction(queueTable, *syncedClock, a).isSuccess());
  db.transaction([&] {
    EXPECT_TRUE(queue.replayOne(a).isFailure());
    EXPECT_EQ(replayQueue(queue).sent, 0);
  });
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(queued(), 1);
  EXPECT_EQ(replayQueue(queue).sent, 1);
  EXPECT_EQ(duringTransaction, 0);
}

TEST_F(SendAfterCommitTest, OfflineOrFailingSendsLeaveTheActionsQueued) {
  CloudWritePath path(db, queue);
  online = false;
  ASSERT_TRUE(path.write([&] { insertCategory(1); }, create(1)).isSuccess());
  EXPECT_EQ(queued(), 1);
  online = true;
  // Faults on both commit and set keep the test independent of which operation a send uses.
  server->failNext(CloudOp::commit, cloud_code::kUnavailable, 10);
  server->failNext(CloudOp::set, cloud_code::kUnavailable, 10);
  ASSERT_TRUE(path.write([&] { insertCategory(2); }, create(2)).isSuccess()) << "a failed send is no failure";
  // One action is left from the offline write and one from the failed send.
  EXPECT_EQ(queued(), 2);
  server->clearFaults();
  EXPECT_EQ(replayQueue(queue).sent, 2);
  EXPECT_TRUE(inCloud(1) && inCloud(2));
}

TEST_F(SendAfterCommitTest, OneQueueGivesEveryRepositoryTheSameGate) {
  OfflineQueue withCloud(
      db, std::make_shared<InProcessCloudStore>(server), [this] { return online; }, syncedClock);
  const CloudGate a = withCloud.gate();
  const CloudGate b = withCloud.gate();
  ASSERT_NE(a.queue, nullptr);
  EXPECT_EQ(a.queue, b.queue);
  EXPECT_EQ(a.clock, syncedClock);  // the rows of every repository carry the queue's clock
  EXPECT_TRUE(a.online());
  // The flag changes after both gates were made, so b must ask the callback again at each call.
  online = false;
  EXPECT_FALSE(b.online());

  // With a null cloud store the gate has no queue and reports offline, although the callback given
  // here says true.
  OfflineQueue localOnly(
      db, nullptr, [] { return true; }, syncedClock);
  EXPECT_EQ(localOnly.gate().queue, nullptr);
  EXPECT_FALSE(localOnly.gate().online());
  CloudWritePath path(db, localOnly.gate());
  ASSERT_TRUE(path.write([&] { insertCategory(5); }, create(5)).isSuccess());
  EXPECT_EQ(queued(), 0) << "a store without a cloud writes locally only";
}

}  // namespace
