// The realtime mirror: cursors, retries, the live flag, single-flight starts
// and the backfills.

#include "cloud_sync/sync_fixture.h"

#include "cloud/cloud_realtime_sync.h"
#include "cloud/queued_action_vocabulary.h"
#include "sync/cloud/cloud_realtime_mirror.h"
#include "cloud_sync/recording_store.h"
#include "data/entities/product.h"
#include "data/entities/supplier.h"

namespace pos::test {
namespace {

// Wires the mirror to the in-process cloud through a recording store, so tests can check its
// queries and commits as well as its effects. Member order matters: rules take the gate and the
// recording store by the time they are built, and the mirror takes the rules and the scheduler, so
// each stands above what uses it.
class MirrorTest : public SyncFixture {
 protected:
  void TearDown() override {
    // The mirror is a member and outlives this call, so its listeners are ended before the base
    // class tears down.
    mirror.stop();
    SyncFixture::TearDown();
  }
  RowMap product(qint64 id, const QString& name = QStringLiteral("Milk")) {
    ProductModel p;
    p.id = id;
    p.createdById = kOwner;
    p.name = name;
    p.stock = 10;
    p.createdAt = p.updatedAt = QStringLiteral("2024-06-01T10:00:00.000");
    return p.toMap();
  }
  bool hasProduct(qint64 id) {
    return db.selectOne(QStringLiteral("SELECT id FROM \"Product\" WHERE id = ?"), {id}).has_value();
  }
  // Counts the applied callbacks and keeps the keys of the errors, then turns the event loop so
  // the first snapshots are in before the test goes on.
  void startLive() {
    mirror.start(
        kOwner, [this] { ++applied; }, [this](const QString& key, const Error&) { errors << key; });
    pumpEvents();
  }

  RecordingStore recording{store};
  CloudGate gate{[this] { return online; }, [] { return true; }, &queue, nullptr};
  CloudApplyRules rules{db, queueTable, gate, recording};
  // Time moves only when a test calls advance, so minutes of back-off pass without waiting.
  ManualSyncScheduler scheduler;
  CloudRealtimeMirror mirror{recording, prefs, rules, scheduler};
  int applied = 0;
  QStringList errors;
};

TEST_F(MirrorTest, CursorIsMicrosOfTheLargestSyncedAtAndDocumentsAtItComeAgainHarmlessly) {
  // 5 s and 123456789 ns become 5 * 1000000 + 123456 = 5123456 microseconds. The last 789 ns are
  // cut off, so the cursor reads back as 123456000 ns, slightly before the real stamp and never
  // after it.
  mirror.advanceCursor(QStringLiteral("A"), QStringLiteral("Product"), CloudTimestamp{5, 123456789});
  EXPECT_EQ(prefs.getInt(QStringLiteral("realtime_cursor_v1_A_Product")), 5123456);
  EXPECT_EQ(mirror.readCursor(QStringLiteral("A"), QStringLiteral("Product")), (CloudTimestamp{5, 123456000}));
  mirror.advanceCursor(QStringLiteral("A"), QStringLiteral("Product"), CloudTimestamp{4, 0});
  EXPECT_EQ(prefs.getInt(QStringLiteral("realtime_cursor_v1_A_Product")), 5123456);  // only forward

  put(cloud_collection::kProduct, QStringLiteral("1"), product(1));
  const CloudTimestamp stamped = server->lastCommitTime();
  startLive();
  ASSERT_TRUE(waitUntil([&] { return hasProduct(1); }));
  EXPECT_EQ(prefs.getInt(CloudRealtimeMirror::cursorKey(kOwner, QStringLiteral("Product"))), stamped.toMicros());
  EXPECT_EQ(applied, 1);

  mirror.stop();
  startLive();  // the document at the cursor is delivered again
  pumpEvents(20);
  EXPECT_TRUE(mirror.isLive());
  // The count runs over both starts. It stays at 1 because a document delivered again with nothing
  // new in it is not reported as applied.
  EXPECT_EQ(applied, 1);
}

TEST_F(MirrorTest, AFailedBatchKeepsItsCursor) {
  // Makes the batch fail while its sales are being applied. If the cursor moved all the same,
  // later reads would begin past this sale and it would never reach the device.
  rules.attachLines = [](QList<TransactionModel>&) { throw CloudException(cloud_code::kUnavailable); };
  RowMap sale{{QStringLiteral("id"), 4},
              {QStringLiteral("createdById"), kOwner},
              {QStringLiteral("paymentMethod"), QStringLiteral("cash")},
              {QStringLiteral("receivedAmount"), 0},
              {QStringLiteral("returnAmount"), 0},
              {QStringLiteral("totalAmount"), 0},
              {QStringLiteral("totalOrderedProduct"), 0}};
  LogLines log;
  startLive();
  put(cloud_collection::kTransaction, QStringLiteral("4"), sale);
  pumpEvents(20);
  EXPECT_TRUE(log.contains(QStringLiteral("CloudRealtimeSync: ")));
  EXPECT_FALSE(prefs.contains(CloudRealtimeMirror::cursorKey(kOwner, QStringLiteral("Transaction"))));
  EXPECT_EQ(count(QStringLiteral("Transaction")), 0);
}

TEST_F(MirrorTest, RetriesBackOffToFiveMinutesAndAGoodSnapshotResetsTheLiveFlag) {
  startLive();
  ASSERT_TRUE(mirror.isLive());
  ASSERT_TRUE(mirror.flags()->live.load());
  // Drops what the start itself asked for, so the list below holds only the retries of the broken
  // listener.
  scheduler.clearRequestedDelays();
  server->breakListeners(QStringLiteral("Product"), cloud_code::kPermissionDenied);
  pumpEvents();
  EXPECT_FALSE(mirror.isLive());
  EXPECT_FALSE(mirror.flags()->live.load());
  EXPECT_TRUE(errors.contains(QStringLiteral("Product")));
  // Five more listens fail before any snapshot.
  server->failNext(CloudOp::listen, cloud_code::kPermissionDenied, 5, QStringLiteral("Product"));
  // Each turn advances by exactly the delay last asked for, so the waiting retry fires, fails, and
  // asks for the next one.
  for (int i = 0; i < 5; ++i) {
    scheduler.advance(scheduler.requestedDelays().last());
    pumpEvents();
  }
  // The break asks for the first delay and the five failed listens for the other five. The wait
  // doubles from 30 s to 240 s; the next doubling would be 480 s and is held at 300 s.
  EXPECT_EQ(scheduler.requestedDelays(), (QList<qint64>{30000, 60000, 120000, 240000, 300000, 300000}));
  EXPECT_FALSE(mirror.flags()->live.load());
  // The five faults are used up, so this retry gets its snapshot and the mirror is live again.
  scheduler.advance(300000);
  pumpEvents();
  EXPECT_TRUE(mirror.isLive());
  EXPECT_TRUE(mirror.flags()->live.load());
  scheduler.clearRequestedDelays();
  server->breakListeners(QStringLiteral("Product"), cloud_code::kPermissionDenied);
  pumpEvents();
  // The good snapshot also reset the back-off: a new break waits 30 s, not 300 s.
  EXPECT_EQ(scheduler.requestedDelays(), QList<qint64>{30000});
}

// A cloud out of reach for a while leaves the mirror live: its listeners keep
// trying and read on from their cursor when it answers again.
TEST_F(MirrorTest, AnUnreachableCloudDoesNotStopTheMirror) {
  startLive();
  scheduler.clearRequestedDelays();
  // Unlike a refused permission, this code neither clears the live flag, nor reports an error, nor
  // books a retry with the mirror's scheduler.
  server->breakListeners(QStringLiteral("Product"), cloud_code::kUnavailable);
  pumpEvents();
  EXPECT_TRUE(mirror.isLive());
  EXPECT_TRUE(mirror.flags()->live.load());
  EXPECT_FALSE(errors.contains(QStringLiteral("Product")));
  EXPECT_TRUE(scheduler.requestedDelays().isEmpty());
}

TEST_F(MirrorTest, AStartForTheLiveAccountReturnsAtOnceAndOverlappingStartsShareOneRun) {
  int nested = 0;
  // The hook runs inside the first start's own query, so the second start truly overlaps it. The
  // counter lets only the first query make the nested call.
  recording.beforeQuery = [&](const CloudQuery&) {
    if (nested++ == 0) mirror.start(QStringLiteral("store-B"));
  };
  mirror.start(kOwner);
  // The hook refers to a local of this test while the recording store is a fixture member, so it
  // is cleared before it can outlive the local or disturb the next start.
  recording.beforeQuery = {};
  EXPECT_EQ(mirror.startRuns(), 1);
  // The overlapping start named another account, yet the running one keeps its own.
  EXPECT_EQ(mirror.storeAccountId(), kOwner);
  EXPECT_TRUE(mirror.flags()->live.load());
  const int queries = static_cast<int>(recording.queries.size());
  mirror.start(kOwner);
  EXPECT_EQ(mirror.startRuns(), 1);
  // No new query shows that the repeated start returned before reading anything.
  EXPECT_EQ(recording.queries.size(), queries);
  mirror.stop();
  EXPECT_FALSE(mirror.flags()->live.load());
}

TEST_F(MirrorTest, CatchUpAppliesWhatIsNewOnceAndReportsNothingWhenNothingIs) {
  startLive();
  store.setReachable(false);  // the listeners stay quiet
  put(cloud_collection::kProduct, QStringLiteral("2"), product(2));
  store.setReachable(true);
  applied = 0;
  const int n = mirror.catchUp();
  EXPECT_GE(n, 1);
  EXPECT_TRUE(hasProduct(2));
  // Lets the listeners deliver what they missed, so the reset below leaves only the second
  // catch-up to be counted.
  pumpEvents();
  applied = 0;
  EXPECT_EQ(mirror.catchUp(), 0);
  EXPECT_EQ(applied, 0);
}

// In place, or with its reads on a cloud worker as the program's periodic catch-up does.
TEST_F(MirrorTest, StockHeldBackWhileTheQueueWasBusyTakesTheCloudValueAtTheNextCatchUp) {
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "catch-up off the UI thread" : "catch-up in place");
    // Both passes share one database, so each uses its own product.
    const qint64 id = later ? 4 : 3;
    ASSERT_EQ(rules.applyDocuments(kOwner, QStringLiteral("Product"), {product(id)}, {}), 1);
    // The queued action has nothing to do with the product: any waiting action is enough to hold
    // stock back.
    ASSERT_TRUE(queueTable
                    .insert(QueuedActionModel::fromEntity(makeQueuedAction(QStringLiteral("CustomerRepositoryImpl"),
                                                                           QStringLiteral("deleteCustomer"),
                                                                           QStringLiteral("5"))))
                    .isSuccess());
    RowMap sold = product(id);
    sold.insert(QStringLiteral("stock"), 7);
    put(cloud_collection::kProduct, QString::number(id), sold);
    rules.applyDocuments(kOwner, QStringLiteral("Product"), {sold}, {});
    auto stock = [&] {
      return db.selectOne(QStringLiteral("SELECT stock FROM \"Product\" WHERE id = ?"), {id})
          ->value(QStringLiteral("stock"))
          .toLongLong();
    };
    EXPECT_EQ(stock(), 10);  // kept while the queue holds an action
    EXPECT_EQ(rules.heldStockCount(), 1);
    // The first pass leaves the mirror running, so the second needs no start.
    if (!later) startLive();
    // Emptied only after the start, so the listeners' first delivery still meets a busy queue and
    // the catch-up is left to bring in the 7.
    db.run(QStringLiteral("DELETE FROM \"QueuedAction\""));
    if (later) {
      mirror.catchUpLater();
      // The reads run on a worker, so the result is waited for instead of checked at once.
      ASSERT_TRUE(waitUntil([&] { return rules.heldStockCount() == 0; }));
    } else {
      mirror.catchUp();
    }
    EXPECT_EQ(stock(), 7);
    EXPECT_EQ(rules.heldStockCount(), 0);
  }
}

class BackfillTest : public MirrorTest {};

TEST_F(BackfillTest, EightHundredAndOneUnstampedDocumentsGoInBatchesOf400And400And1) {
  for (int i = 1; i <= 801; ++i)
    put(cloud_collection::kSupplier, QString::number(i),
        RowMap{{QStringLiteral("id"), i},
               {QStringLiteral("createdById"), kOwner},
               {QStringLiteral("name"), QStringLiteral("S")}},
        false);
  put(cloud_collection::kProduct, QStringLiteral("1"), product(1));  // stamped: seeds the cursor
  const CloudTimestamp stamped = server->lastCommitTime();
  mirror.backfillSyncedAt(kOwner);
  // The test's own writes do not appear here; these are the stamping commits alone, 400 + 400 + 1
  // = 801.
  EXPECT_EQ(recording.commits, (QList<int>{400, 400, 1}));
  EXPECT_TRUE(cloud(cloud_collection::kSupplier, QStringLiteral("801"))->value(kSyncedAtField).isValid());
  EXPECT_EQ(mirror.readCursor(kOwner, QStringLiteral("Product")), stamped);
  // None of the suppliers had a stamp beforehand, and the stamps the backfill writes do not seed a
  // cursor.
  EXPECT_FALSE(mirror.readCursor(kOwner, QStringLiteral("Supplier")));
  EXPECT_TRUE(prefs.getBool(CloudRealtimeMirror::backfillKey(kOwner)).value_or(false));
}

TEST_F(BackfillTest, WithOnlyTheOverallFlagTheFirstFourCollectionsAreSkipped) {
  (void)prefs.setBool(CloudRealtimeMirror::backfillKey(kOwner), true);
  mirror.backfillSyncedAt(kOwner);
  QStringList read;
  for (const auto& q : recording.queries) read << q.collection;
  // The overall flag alone vouches for the first four collections. Those from the fifth on have no
  // mark of their own, so each is read once, in order.
  EXPECT_EQ(read, mirroredCollections().mid(4, 8));
}

TEST_F(BackfillTest, SixtyOneSaleIdsAreReadThirtyAtATimeAndOwnerlessLinesFilled) {
  for (int i = 1; i <= 61; ++i)
    put(cloud_collection::kTransaction, QString::number(i),
        RowMap{{QStringLiteral("id"), i}, {QStringLiteral("createdById"), kOwner}});
  // This sale has no id field, so it adds nothing to the ids looked up: they stay 61, read as 30,
  // 30 and 1.
  put(cloud_collection::kTransaction, QStringLiteral("x1"), RowMap{{QStringLiteral("createdById"), kOwner}});
  put(cloud_collection::kOrderedProduct, QStringLiteral("900"),
      RowMap{{QStringLiteral("id"), 900}, {QStringLiteral("transactionId"), 61}}, false);
  // Set by hand so that its clearing at the end can be seen.
  mirror.flags()->linesMayLackOwner.store(true);
  mirror.backfillOrderedProductOwners(kOwner);
  QList<int> ins;
  // The sales are read through the same store, so only the queries for lines are counted.
  for (const auto& q : recording.queries)
    if (q.collection == cloud_collection::kOrderedProduct) ins << q.inValues;
  EXPECT_EQ(ins, (QList<int>{30, 30, 1}));
  EXPECT_EQ(cloud(cloud_collection::kOrderedProduct, QStringLiteral("900"))->value(kCreatedByIdField).toString(),
            kOwner);
  EXPECT_FALSE(mirror.flags()->linesMayLackOwner.load());
}

TEST_F(BackfillTest, PermissionDeniedStillSetsTheFlagAndClearsTheLineOwnerFallback) {
  mirror.flags()->linesMayLackOwner.store(true);
  server->failNext(CloudOp::query, cloud_code::kPermissionDenied);
  mirror.backfillOrderedProductOwners(kOwner);
  // A refusal counts as finished: the flag is set and the repair is not left open for another try.
  EXPECT_TRUE(prefs.getBool(CloudRealtimeMirror::ownerBackfillKey(kOwner)).value_or(false));
  EXPECT_FALSE(mirror.flags()->linesMayLackOwner.load());

  // The flag is kept per account and the first one is already set, so the second half needs
  // another store.
  const QString other = QStringLiteral("store-B");
  mirror.flags()->linesMayLackOwner.store(true);
  server->failNext(CloudOp::query, cloud_code::kUnavailable);
  // An outage is passed on to the caller and leaves both the flag and the fallback as they were,
  // so the repair stays due.
  EXPECT_ANY_THROW(mirror.backfillOrderedProductOwners(other));
  EXPECT_FALSE(prefs.contains(CloudRealtimeMirror::ownerBackfillKey(other)));
  EXPECT_TRUE(mirror.flags()->linesMayLackOwner.load());
}

// The program's mirror: the repairs read and stamp on a cloud worker, and the
// listeners start when they answer, whether the repairs worked or not.
TEST_F(BackfillTest, OffTheUiThreadTheListenersStartWhenTheRepairsAnswer) {
  struct Case {
    const char* what;
    bool failing;
  };
  for (const Case c : {Case{"the cloud answers", false}, Case{"the cloud refuses the reads", true}}) {
    SCOPED_TRACE(c.what);
    mirror.stop();
    errors.clear();
    // The first pass marks its account as repaired, so the failing pass takes a fresh one whose
    // repairs still have to run.
    const QString owner = c.failing ? QStringLiteral("store-B") : kOwner;
    const qint64 id = c.failing ? 2 : 1;
    put(cloud_collection::kSupplier, QString::number(id),
        RowMap{{QStringLiteral("id"), id}, {QStringLiteral("createdById"), owner}, {QStringLiteral("name"), "S"}},
        false);
    // The first repair read fails; the rest of that repair waits for the next start.
    if (c.failing) server->failNext(CloudOp::query, cloud_code::kUnavailable, 1, mirroredCollections().first());
    // Has to come before the start, which then hands the repairs to a worker and returns without
    // listeners.
    mirror.runBackfillsOffUiThread(true);
    mirror.start(
        owner, [this] { ++applied; }, [this](const QString& key, const Error&) { errors << key; });
    EXPECT_EQ(mirror.listenerCount(), 0) << "the start did not wait for the repairs";
    ASSERT_TRUE(waitUntil([&] { return mirror.listenerCount() > 0; }));
    EXPECT_EQ(errors.contains(QStringLiteral("backfill")), c.failing);
    // After a failure the flag stays unset and the supplier unstamped, though the listeners did
    // start.
    EXPECT_EQ(prefs.getBool(CloudRealtimeMirror::backfillKey(owner)).value_or(false), !c.failing);
    EXPECT_EQ(cloud(cloud_collection::kSupplier, QString::number(id))->value(kSyncedAtField).isValid(), !c.failing);
    server->clearFaults();
  }
}

}  // namespace
}  // namespace pos::test
