// Cloud sellers: pull, listen and push of LocalUser rows.

#include "cloud_sync/sync_fixture.h"

#include <QTest>

#include "sync/cloud/cloud_seller_sync.h"

namespace pos::test {
namespace {

// Drives the seller sync both ways between the local LocalUser table and an in-process cloud.
// Tests write local rows with addLocal, then either advance the manual scheduler or call push, and
// settle waits for the worker's answer before anything is checked. The watcher keeps a per-store
// cursor in prefs that marks how far local changes have gone up. In the other direction, rows put
// in the cloud come down through sync's pull or the watcher's listener.
class SellerSyncTest : public SyncFixture {
 protected:
  // The row carries storeId but no createdById; tests that place a row straight in the cloud add
  // that field themselves.
  RowMap seller(const QString& id, const QString& storeId, const QString& name) {
    RowMap r;
    r.insert(QStringLiteral("id"), id);
    r.insert(QStringLiteral("storeId"), storeId);
    r.insert(QStringLiteral("username"), name);
    r.insert(QStringLiteral("role"), QStringLiteral("cashier"));
    r.insert(QStringLiteral("passwordHash"), QStringLiteral("h"));
    r.insert(QStringLiteral("salt"), QStringLiteral("s"));
    r.insert(QStringLiteral("iterations"), 1000);
    return r;
  }
  void addLocal(const RowMap& r) { sync->upsertRows({r}); }
  // A push's cloud calls run on a worker; its answer comes through the loop.
  void settle() {
    // Returns at once when no push is under way. After 10 seconds it records a failure, but the
    // test goes on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watcher.isPushing(); }, 10000)) << "the push never answered";
  }
  // Starts a push directly, so a test need not advance the scheduler's clock.
  void push() {
    watcher.pushTick();
    settle();
  }
  bool hasLocal(const QString& id) {
    return db.selectOne(QStringLiteral("SELECT id FROM \"LocalUser\" WHERE id = ?"), {id}).has_value();
  }

  std::shared_ptr<CloudSellerSync> sync = std::make_shared<CloudSellerSync>(db, store);
  ManualSyncScheduler scheduler;
  int changes = 0;
  // Declared last because it is built from sync and scheduler and its callback writes changes; it
  // is also destroyed before them.
  CloudSellerWatcher watcher{sync, prefs, scheduler, [this] { ++changes; }};
};

TEST_F(SellerSyncTest, FirstStartPushesNothingOlderThenPushesNewChangesEveryThreeSeconds) {
  addLocal(seller(QStringLiteral("u-old"), kOwner, QStringLiteral("old")));
  watcher.start(kOwner);
  ASSERT_TRUE(watcher.status().active);
  addLocal(seller(QStringLiteral("u-new"), kOwner, QStringLiteral("new")));
  scheduler.advance(2999);
  // Lets a push started too early finish, so the absence checked next is not just a matter of
  // timing.
  settle();
  EXPECT_FALSE(cloud(kLocalUserCollection, QStringLiteral("u-new")));
  // 2999 + 1 completes the 3000 ms interval.
  scheduler.advance(1);
  settle();
  const auto doc = cloud(kLocalUserCollection, QStringLiteral("u-new"));
  ASSERT_TRUE(doc);
  // The local row had no createdById, so the push supplied it.
  EXPECT_EQ(doc->value(QStringLiteral("createdById")).toString(), kOwner);
  EXPECT_EQ(doc->value(QStringLiteral("passwordHash")).toString(), QStringLiteral("h"));
  EXPECT_FALSE(cloud(kLocalUserCollection, QStringLiteral("u-old")));
}

TEST_F(SellerSyncTest, AnotherStoresRowIsSkippedButAdvancesTheCursor) {
  watcher.start(kOwner);
  addLocal(seller(QStringLiteral("u-b"), QStringLiteral("store-B"), QStringLiteral("b")));
  addLocal(seller(QStringLiteral("u-a"), kOwner, QStringLiteral("a")));
  // The push's answer comes through the loop, where the listener may already
  // write the cloud's copy back: the cursor is checked against the rows made here.
  const qint64 last = sync->highestChangeSeq().data();
  push();
  EXPECT_FALSE(cloud(kLocalUserCollection, QStringLiteral("u-b")));
  EXPECT_TRUE(cloud(kLocalUserCollection, QStringLiteral("u-a")));
  // u-b got its change number before u-a, so a cursor at last has passed the skipped row too.
  EXPECT_EQ(prefs.getInt(CloudSellerWatcher::cursorKey(kOwner)), last);
}

TEST_F(SellerSyncTest, ANotFoundDeleteBlocksNothingAndOtherErrorsKeepTheCursor) {
  watcher.start(kOwner);
  addLocal(seller(QStringLiteral("u-1"), kOwner, QStringLiteral("one")));
  push();
  db.run(QStringLiteral("DELETE FROM \"LocalUser\" WHERE id = 'u-1'"));
  addLocal(seller(QStringLiteral("u-2"), kOwner, QStringLiteral("two")));
  // The document counts as already gone, so the same push still carries u-2 and reports no error.
  server->failNext(CloudOp::remove, cloud_code::kNotFound);
  push();
  EXPECT_TRUE(cloud(kLocalUserCollection, QStringLiteral("u-2")));
  EXPECT_FALSE(watcher.status().error);

  const qint64 before = *prefs.getInt(CloudSellerWatcher::cursorKey(kOwner));
  addLocal(seller(QStringLiteral("u-3"), kOwner, QStringLiteral("three")));
  server->failNext(CloudOp::set, cloud_code::kUnavailable);
  push();
  // An unmoved cursor is what lets the next push pick u-3 up again.
  EXPECT_EQ(*prefs.getInt(CloudSellerWatcher::cursorKey(kOwner)), before);
  EXPECT_TRUE(watcher.status().error);
  push();
  EXPECT_TRUE(cloud(kLocalUserCollection, QStringLiteral("u-3")));
  EXPECT_FALSE(watcher.status().error);
}

TEST_F(SellerSyncTest, OnlyDocumentsOfTheStoreAccountWriteLocalUsers) {
  RowMap ours = seller(QStringLiteral("u-a"), kOwner, QStringLiteral("a"));
  ours.insert(QStringLiteral("createdById"), kOwner);
  RowMap foreign = seller(QStringLiteral("u-x"), QStringLiteral("store-B"), QStringLiteral("x"));
  foreign.insert(QStringLiteral("createdById"), kOwner);  // claims our account, names another store
  put(kLocalUserCollection, QStringLiteral("u-a"), ours, false);
  put(kLocalUserCollection, QStringLiteral("u-x"), foreign, false);
  const auto pulled = sync->pull(kOwner);
  ASSERT_TRUE(pulled.isSuccess());
  // Counts the documents read, not the rows written: u-x is included though it is refused.
  EXPECT_EQ(pulled.data(), 2);
  EXPECT_TRUE(hasLocal(QStringLiteral("u-a")));
  EXPECT_FALSE(hasLocal(QStringLiteral("u-x")));

  // Through the listener: a foreign arrival changes nothing, a removal of ours deletes.
  watcher.start(kOwner);
  ASSERT_TRUE(waitUntil([&] { return changes == 0 && store.listenerCount() == 1; }));
  // Delivers what the listener's start still has waiting, so it is not counted as a change caused
  // by u-y.
  pumpEvents();
  const int before = changes;
  RowMap foreign2 = seller(QStringLiteral("u-y"), QStringLiteral("store-B"), QStringLiteral("y"));
  foreign2.insert(QStringLiteral("createdById"), kOwner);
  put(kLocalUserCollection, QStringLiteral("u-y"), foreign2, false);
  pumpEvents();
  EXPECT_FALSE(hasLocal(QStringLiteral("u-y")));
  EXPECT_EQ(changes, before);
  (void)store.remove(documentRef(kLocalUserCollection, QStringLiteral("u-a")));
  ASSERT_TRUE(waitUntil([&] { return !hasLocal(QStringLiteral("u-a")); }));
  EXPECT_GT(changes, before);
}

}  // namespace
}  // namespace pos::test
