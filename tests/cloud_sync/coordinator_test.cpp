// The sync coordinator and the list pulls.

#include "cloud_sync/sync_fixture.h"

#include <QTest>

#include "cash/expense_repository.h"
#include "cloud/cloud_realtime_sync.h"
#include "cloud/queued_action_vocabulary.h"
#include "sync/cloud/cloud_pull_worker.h"
#include "sync/cloud/cloud_pulls.h"
#include "sync/cloud/cloud_realtime_mirror.h"
#include "sync/cloud/cloud_sync_coordinator.h"
#include "sync/cloud/cloud_uploads.h"
#include "cloud_sync/recording_store.h"
#include "data/entities/account_movement.h"
#include "data/entities/category.h"
#include "data/entities/customer.h"
#include "data/entities/supplier.h"
#include "data/entities/transaction.h"
#include "sales/transaction_local_data_source.h"
#include "suppliers/supplier_repository.h"

namespace pos::test {
namespace {

// Runs CloudSyncCoordinator with a real queue, mirror, pulls and uploads between the fixture's
// local database and its cloud server. Reachability, the signed-in profile and the scheduler's
// clock are set by the tests; the results are seen in the two reload counters, the messages, the
// recorded cloud queries and the rows on both sides. CoordinatorTest pulls in place,
// CoordinatorOffUiTest gives the pulls to a worker, and PullsTest calls CloudPulls without
// starting the coordinator. The objects hold on to each other, so the coordinator is built last
// and destroyed first.
const QString kCoordT1 = QStringLiteral("2024-06-01T10:00:00.000");

class CoordinatorTest : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    // Tests begin online; the offline one turns this off again before it calls start().
    monitor.setReachability(true);
    CloudSyncDeps deps;
    deps.mirror = &mirror;
    deps.pulls = &pulls;
    // Null unless a derived fixture has created the worker before calling this SetUp.
    deps.pullWorker = worker.get();
    deps.uploads = &uploads;
    deps.queue = &liveQueue;
    deps.monitor = &monitor;
    deps.scheduler = &scheduler;
    // Read through a function, so a test changes the session by assigning profile and then calling
    // onSessionProfileChanged().
    deps.sessionProfile = [this] { return profile; };
    deps.refreshDataProviders = [this] { ++refreshes; };
    deps.reloadProducts = [this] { ++productReloads; };
    // The prefix keeps errors and notices apart in one list, and the tests filter on it.
    deps.showMessage = [this](const QString& text, bool isError) { messages << (isError ? "E " : "I ") + text; };
    coordinator = std::make_unique<CloudSyncCoordinator>(deps);
  }
  void TearDown() override {
    // The coordinator holds plain pointers to the members above it, so it goes first, then the
    // mirror is stopped while the fixture's store and database are still up.
    coordinator.reset();
    mirror.stop();
    SyncFixture::TearDown();
  }
  void enqueue(const QString& repo, const QString& method, const QString& param) {
    ASSERT_TRUE(queueTable.insert(QueuedActionModel::fromEntity(makeQueuedAction(repo, method, param))).isSuccess());
  }
  static QString json(const RowMap& map) { return queuedJsonParam(map); }
  RowMap customer(qint64 id) {
    CustomerModel c;
    c.id = id;
    c.createdById = kOwner;
    c.name = QStringLiteral("Customer %1").arg(id);
    c.createdAt = c.updatedAt = kCoordT1;
    return c.toMap();
  }
  RowMap movement(qint64 id, qint64 amount, const QString& type, qint64 customerId = 7) {
    AccountMovementModel m;
    m.id = id;
    m.customerId = customerId;
    m.amount = amount;
    m.type = type;
    m.createdById = kOwner;
    m.createdAt = m.updatedAt = kCoordT1;
    return m.toMap();
  }
  // Counts the recorded reads of the Deleted collection; the catch-up test takes each increase as
  // one catch-up.
  int deletedReads() const {
    int n = 0;
    for (const auto& q : recording.queries) n += q.collection == QStringLiteral("Deleted") ? 1 : 0;
    return n;
  }
  QVariant value(const QString& sql) {
    const auto row = db.selectOne(sql);
    return row ? row->value(QStringLiteral("v")) : QVariant();
  }

  NetworkMonitor monitor{syncedClock};
  // Wraps the store and is handed to the queue, rules, mirror, pulls and uploads below, so their
  // queries are recorded and can be intercepted with beforeQuery.
  RecordingStore recording{store};
  QueuedActionRepositoryImpl liveQueue{queueTable, recording, [this] { return monitor.isConnected(); }, syncedClock};
  // The gate asks the mirror, the mirror needs the rules and the rules need the gate. The function
  // breaks this circle: it reaches mirror, declared further down, only when called, so nothing may
  // call it while the members are still being built.
  CloudGate gate{[this] { return monitor.isConnected(); }, [this] { return mirror.flags()->live.load(); }, &liveQueue,
                 syncedClock};
  CloudApplyRules rules{db, queueTable, gate, recording};
  // Time passes only when a test calls advance(), in milliseconds, so a wait of five minutes takes
  // no real time.
  ManualSyncScheduler scheduler;
  CloudRealtimeMirror mirror{recording, prefs, rules, scheduler};
  CloudPulls pulls{db, queueTable, gate, recording};
  CloudUploads uploads{db, recording, [this] { return monitor.isConnected(); }};
  // Signed in as store-A from the start; an empty value stands for being signed out.
  std::optional<User> profile = [] {
    User u;
    u.id = QStringLiteral("store-A");
    return u;
  }();
  std::unique_ptr<CloudPullWorker> worker;  // set: the pulls run off the UI thread
  std::unique_ptr<CloudSyncCoordinator> coordinator;
  int refreshes = 0;
  int productReloads = 0;
  QStringList messages;
};

// Three category creations go through and the update of purchase 99, which nothing here creates,
// fails. Sent and failed actions are reported in separate messages, each ending in its own number.
TEST_F(CoordinatorTest, AReplayOfThreeSentAndOneFailedSaysSo) {
  for (qint64 id : {1, 2, 3}) {
    CategoryModel c;
    c.id = id;
    c.createdById = kOwner;
    c.name = QStringLiteral("C");
    c.createdAt = c.updatedAt = kCoordT1;
    enqueue(queued_repo::kCategory, QStringLiteral("createCategory"), json(c.toMap()));
  }
  enqueue(queued_repo::kPurchase, QStringLiteral("updatePurchase"),
          json(RowMap{{QStringLiteral("id"), 99}, {QStringLiteral("createdById"), kOwner}}));
  coordinator->start();
  ASSERT_GE(messages.size(), 2);
  EXPECT_TRUE(messages.filter(QStringLiteral("I ")).first().endsWith(QStringLiteral(": 3")));
  EXPECT_TRUE(messages.filter(QStringLiteral("E ")).first().endsWith(QStringLiteral(": 1")));
  // The failed action stays in the queue, so the queue is not empty although the sync has ended.
  EXPECT_FALSE(coordinator->state().queueEmpty);
  EXPECT_FALSE(coordinator->isSyncing());
  EXPECT_TRUE(coordinator->state().gate.started);
}

// A pull ends in one of two ways. The first finds nothing and reloads the products (1 and 0); the
// second brings customer 5 and refreshes the providers instead (1 and 1).
TEST_F(CoordinatorTest, APullThatChangedNothingReloadsOnlyTheProductList) {
  coordinator->start();
  EXPECT_EQ(productReloads, 1);
  EXPECT_EQ(refreshes, 0);
  put(cloud_collection::kCustomer, QStringLiteral("5"), customer(5));
  coordinator->pullAll();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(productReloads, 1);
  EXPECT_EQ(count(QStringLiteral("Customer")), 1);
}

// The program's coordinator: the pulls run on a worker with their own
// connection; the call returns at once, one run at a time, and the answer
// (rows, messages, refreshes) comes later on this thread.
class CoordinatorOffUiTest : public CoordinatorTest {
 protected:
  void SetUp() override {
    // Created before the base SetUp, which copies the pointer into the coordinator's dependencies.
    // The worker gets the path of the database file rather than db, and the plain store, so its
    // reads do not show up in recording.
    worker = std::make_unique<CloudPullWorker>(dir.filePath(QStringLiteral("app_database.db")), store, syncedClock);
    CoordinatorTest::SetUp();
  }
};

// A run, failed or not, ends in exactly one refresh or product reload, so the sum of the two
// counters tells how many runs have answered. The local customers go from 0 to 1 in the first case
// and stay at 1 in the second, which adds one error message.
TEST_F(CoordinatorOffUiTest, APullAnswersLaterOnceAndAFailedOneSaysSo) {
  struct Case {
    const char* what;
    qint64 customerId;
    bool failing;
  };
  for (const Case c : {Case{"the cloud answers", 5, false}, Case{"the customer read fails", 6, true}}) {
    SCOPED_TRACE(c.what);
    put(cloud_collection::kCustomer, QString::number(c.customerId), customer(c.customerId));
    // Fails one query, and only on the customer collection, so the other reads of the same pull
    // still answer.
    if (c.failing) server->failNext(CloudOp::query, cloud_code::kUnavailable, 1, cloud_collection::kCustomer);
    const qint64 customersBefore = count(QStringLiteral("Customer"));
    const int answersBefore = refreshes + productReloads;
    messages.clear();
    coordinator->pullAll();
    coordinator->pullAll();  // while one runs: nothing more
    EXPECT_EQ(count(QStringLiteral("Customer")), customersBefore) << "nothing was pulled in place";
    ASSERT_TRUE(waitUntil([&] { return refreshes + productReloads > answersBefore; }));
    // Leaves time for a second answer to arrive; without it, the check for exactly one could pass
    // too early.
    pumpEvents(20);
    EXPECT_EQ(refreshes + productReloads, answersBefore + 1);
    EXPECT_EQ(count(QStringLiteral("Customer")), customersBefore + (c.failing ? 0 : 1));
    EXPECT_EQ(messages.filter(QStringLiteral("E ")).size(), c.failing ? 1 : 0) << messages.join(u'|').toStdString();
    server->clearFaults();
  }
}

// Walks up to the limit twice: nothing at 270 s, one read at 300 s, nothing more at 570 s, the
// next at 600 s. The second round shows that the interval counts from the last catch-up.
TEST_F(CoordinatorTest, ACatchUpAtTComesAgainOnlyFromTPlusFiveMinutes) {
  coordinator->start();
  pumpEvents();
  ASSERT_TRUE(mirror.isLive());
  // Taken after the start, so the reads that the start itself made are left out.
  const int before = deletedReads();
  scheduler.advance(270000);
  EXPECT_EQ(deletedReads(), before);
  scheduler.advance(30000);  // T = 300 s
  EXPECT_EQ(deletedReads(), before + 1);
  scheduler.advance(270000);
  EXPECT_EQ(deletedReads(), before + 1);
  scheduler.advance(30000);  // T + 300 s
  EXPECT_EQ(deletedReads(), before + 2);
}

// Starting offline must not even try a query. Nobody calls syncAll() here: the change of
// reachability alone brings the customer in and the mirror up.
TEST_F(CoordinatorTest, AStartOfflinePullsNothingAndTheFirstOnlineEventSyncsAll) {
  monitor.setReachability(false);
  put(cloud_collection::kCustomer, QStringLiteral("5"), customer(5));
  coordinator->start();
  EXPECT_FALSE(coordinator->state().gate.online);
  EXPECT_TRUE(recording.queries.isEmpty());
  EXPECT_EQ(count(QStringLiteral("Customer")), 0);
  monitor.setReachability(true);
  EXPECT_TRUE(coordinator->state().gate.online);
  EXPECT_EQ(count(QStringLiteral("Customer")), 1);
  pumpEvents();
  EXPECT_TRUE(mirror.isLive());
}

// Changing profile does nothing by itself; the coordinator looks at it when told that the session
// changed. Without a profile the mirror has neither an account nor its live flag, and with store-B
// it follows the new account.
TEST_F(CoordinatorTest, SignOutStopsTheMirrorAndAnotherStoreStartsIt) {
  coordinator->start();
  ASSERT_TRUE(mirror.isLive());
  profile.reset();
  coordinator->onSessionProfileChanged();
  EXPECT_FALSE(mirror.storeAccountId());
  EXPECT_FALSE(mirror.flags()->live.load());
  User other;
  other.id = QStringLiteral("store-B");
  profile = other;
  coordinator->onSessionProfileChanged();
  EXPECT_EQ(mirror.storeAccountId(), QStringLiteral("store-B"));
}

TEST_F(CoordinatorTest, ASyncWhileOneRunsDoesNothingAndAMissingProfileKeepsTheShownOne) {
  coordinator->start();
  // The start has to have found a profile, or the last check of this test would have nothing to
  // keep.
  ASSERT_TRUE(coordinator->state().storeProfile);
  const int queries = static_cast<int>(recording.queries.size());
  recording.beforeQuery = [&](const CloudQuery&) { coordinator->syncAll(); };  // a tap during the run
  coordinator->syncAll();
  // Removed before the next run, which serves as the measure and has to be a plain one.
  recording.beforeQuery = {};
  EXPECT_FALSE(coordinator->isSyncing());
  // The nested tap found `syncing` set: the outer run's reads only.
  const int perRun = static_cast<int>(recording.queries.size()) - queries;
  coordinator->syncAll();
  // Compares the run with taps against one without. If a run makes 10 queries, both differences
  // are 10; a nested run let through would have raised the first.
  EXPECT_EQ(static_cast<int>(recording.queries.size()) - queries - perRun, perRun);
  // An empty answer is taken as nothing new, so the profile already shown stays.
  coordinator->setStoreProfile(std::nullopt);
  EXPECT_TRUE(coordinator->state().storeProfile);
}

// Uses the same wiring but leaves the coordinator stopped, so no replay empties the queue and only
// the pull under test moves data.
class PullsTest : public CoordinatorTest {};

// Movement 1 is here and in the queue but not in the cloud, and the pull must not take its absence
// there for a deletion. Only movement 2 is new, hence the result 1, and the local balance is 400 -
// 100 = 300.
TEST_F(PullsTest, AQueuedOfflineMovementStaysAndNoBalanceIsPushed) {
  ASSERT_TRUE(rules.applyDocuments(kOwner, QStringLiteral("AccountMovement"),
                                   {movement(1, 400, QStringLiteral("debit"))}, {}) == 1);
  enqueue(queued_repo::kCustomerAccount, QStringLiteral("createAccountMovement"),
          json(movement(1, 400, QStringLiteral("debit"))));
  put(cloud_collection::kAccountMovement, QStringLiteral("2"), movement(2, 100, QStringLiteral("credit")));
  const auto r = pulls.pullCustomerAccounts(kOwner);
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(r.data(), 1);
  EXPECT_EQ(count(QStringLiteral("AccountMovement")), 2);
  EXPECT_EQ(value(QStringLiteral("SELECT amount AS v FROM \"AccountMovement\" WHERE id = 1")), 400);
  EXPECT_EQ(value(QStringLiteral("SELECT currentBalance AS v FROM \"CustomerAccount\" WHERE customerId = 7")), 300);
  // While a movement waits in the queue the cloud gets no balance. With nothing queued, the next
  // test finds it there.
  EXPECT_FALSE(cloud(cloud_collection::kCustomerAccount, QStringLiteral("7")));
}

// Both movements come from the cloud and none waits in the queue, so the balance of 500 - 200 is
// written locally and also sent to the cloud.
TEST_F(PullsTest, DebitFiveHundredAndCreditTwoHundredGiveThreeHundred) {
  put(cloud_collection::kAccountMovement, QStringLiteral("1"), movement(1, 500, QStringLiteral("debit")));
  put(cloud_collection::kAccountMovement, QStringLiteral("2"), movement(2, 200, QStringLiteral("credit")));
  ASSERT_EQ(pulls.pullCustomerAccounts(kOwner).data(), 2);
  EXPECT_EQ(value(QStringLiteral("SELECT currentBalance AS v FROM \"CustomerAccount\" WHERE customerId = 7")), 300);
  EXPECT_EQ(cloud(cloud_collection::kCustomerAccount, QStringLiteral("7"))->value(QStringLiteral("currentBalance")),
            300);
}

// A row that is here but not in the cloud could be one never uploaded or one deleted elsewhere,
// and the tombstone decides. Each half checks both sides: the local row goes, and no document
// appears in the cloud.
TEST_F(PullsTest, DeletedDataStaysDeleted) {
  // A local sale whose tombstone exists is deleted, not pushed back.
  TransactionModel sale;
  sale.id = 5;
  sale.createdById = kOwner;
  sale.paymentMethod = QStringLiteral("cash");
  sale.createdAt = sale.updatedAt = kCoordT1;
  sale.orderedProducts = QList<OrderedProductModel>{};
  ASSERT_TRUE(TransactionLocalDataSource(db).saveFromCloud(sale).isSuccess());
  // The marker names the collection and holds the id as text, the form in which tombstones are
  // matched to local rows.
  server->putDocument(cloudDeletionMarker(QStringLiteral("Transaction"), 5),
                      RowMap{{QStringLiteral("collection"), QStringLiteral("Transaction")},
                             {QStringLiteral("docId"), QStringLiteral("5")},
                             {QStringLiteral("createdById"), kOwner}});
  ASSERT_TRUE(pulls.pullTransactions(kOwner).isSuccess());
  EXPECT_EQ(count(QStringLiteral("Transaction")), 0);
  EXPECT_FALSE(cloud(cloud_collection::kTransaction, QStringLiteral("5")));

  // The same for a supplier that exists only here.
  SupplierModel s;
  s.id = 8;
  s.createdById = kOwner;
  s.name = QStringLiteral("Gone");
  s.createdAt = s.updatedAt = kCoordT1;
  auto suppliersLocal = std::make_shared<SupplierLocalDataSource>(db);
  suppliersLocal->insertInTransaction(s);
  server->putDocument(cloudDeletionMarker(QStringLiteral("Supplier"), 8),
                      RowMap{{QStringLiteral("collection"), QStringLiteral("Supplier")},
                             {QStringLiteral("docId"), QStringLiteral("8")},
                             {QStringLiteral("createdById"), kOwner}});
  // Makes the gate report that the mirror is not live, so that the repository itself asks the
  // cloud.
  mirror.flags()->live.store(false);
  SupplierRepositoryImpl suppliers(gate, suppliersLocal);
  // The page answers from the local rows; the cloud's half is merged later.
  ASSERT_TRUE(suppliers.getPage(kOwner, std::nullopt, 10).isSuccess());
  // The deletion arrives with the refresh in the background, so the second page is read only after
  // that has finished.
  ASSERT_TRUE(QTest::qWaitFor([&] { return suppliers.cloudRefresh().finished() > 0; }, 5000));
  const auto page = suppliers.getPage(kOwner, std::nullopt, 10);
  ASSERT_TRUE(page.isSuccess());
  EXPECT_TRUE(page.data().isEmpty());
  EXPECT_FALSE(cloud(cloud_collection::kSupplier, QStringLiteral("8")));
}

}  // namespace
}  // namespace pos::test
