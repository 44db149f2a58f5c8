// Cash movements: local writes, the queued cloud actions written with them,
// the merge with the cloud, the drawer's state and the history's rows.

#include "cash_fixture.h"

#include <gtest/gtest.h>
#include <QTest>

#include "cash/screens/cash_drawer_notifier.h"
#include "cash/wiring/cash_activity_link.h"
#include "cloud/cloud_layout.h"
#include "cloud/expense_remote_data_source.h"

namespace pos::test {
namespace {

const QString kAt = QStringLiteral("2026-12-17T09:00:00.000");

class CashMovementsTest : public CashFixture {
 protected:
  QList<QueuedActionModel> queued() { return queue->table().getAll().valueOr({}); }
  // The rows after the cloud's half of the load (read on a worker, merged later) has ended.
  QStringList localIds() {
    // Taken before the load starts, so the wait below compares against a number that cannot
    // already include this refresh.
    const int before = expenses->cloudRefresh().finished();
    (void)loadExpenses(*expenses, kStore);
    // Not busy means no refresh is left to wait for, as when an expense action is queued; waiting
    // then would run to the limit. While busy, qWaitFor runs the event loop so the merge can be
    // delivered.
    if (expenses->cloudRefresh().busy()) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return expenses->cloudRefresh().finished() > before; }, 5000));
    }
    QStringList ids;
    // Read again from the table because the list loadExpenses returned was made before the merge.
    for (const auto& e : expenses->local().getByUser(kStore).valueOr({})) ids << QString::number(e.id);
    return ids;
  }
  // Built as a model so a test can put it on either side directly, without the repository stamping
  // or queueing it. Only id and updatedAt vary, updatedAt being what the merge compares.
  ExpenseModel row(qint64 id, const QString& updatedAt) {
    ExpenseModel m;
    m.id = id;
    m.createdById = kStore;
    m.amount = 100;
    m.kind = QStringLiteral("deposit");
    m.createdAt = kAt;
    m.updatedAt = updatedAt;
    return m;
  }
};

TEST_F(CashMovementsTest, WritesStampNewRowsAndKeepEditsAsGiven) {
  const qint64 id = movement(QStringLiteral("withdraw"), 250, kAt);
  auto rows = loadExpenses(*expenses, kStore);
  ASSERT_TRUE(rows.isSuccess());
  ASSERT_EQ(rows.data().size(), 1);
  ASSERT_TRUE(rows.data().first().actor);
  EXPECT_EQ(rows.data().first().actor->userName, QStringLiteral("Amine"));
  Expense edited = rows.data().first();
  edited.amount = 300;
  ASSERT_TRUE(expenses->updateExpense(edited).isSuccess());
  rows = loadExpenses(*expenses, kStore);
  EXPECT_EQ(rows.data().first().amount, 300);
  EXPECT_EQ(rows.data().first().actor, edited.actor);
  // A row without a stamp keeps none when it is edited.
  ExpenseModel bare = ExpenseModel::fromEntity(edited);
  bare.id = generateRowId();
  bare.actor.reset();
  // Goes in through the data source because createExpense would stamp it with `actor`.
  ASSERT_TRUE(expenseLocal->insert(bare).isSuccess());
  Expense bareEdit = Expense::fromModel(bare);
  bareEdit.amount = 5;
  ASSERT_TRUE(expenses->updateExpense(bareEdit).isSuccess());
  // `actor` is set at this point, so a repository that stamped edits would fill userId and this
  // count would be 0 instead of 1.
  EXPECT_EQ(
      scalar(QStringLiteral("SELECT COUNT(*) FROM Expense WHERE id = ? AND userId IS NULL AND amount = 5"), {bare.id}),
      1);
  ASSERT_TRUE(expenses->deleteExpense(id).isSuccess());
  EXPECT_EQ(loadExpenses(*expenses, kStore).data().size(), 1);
  // Outside cloud mode nothing is queued.
  EXPECT_TRUE(queued().isEmpty());
}

// The expense row and its queued action succeed or fail together. Offline in cloud mode a create
// writes both, so taking the queue's table away must undo the row as well.
TEST_F(CashMovementsTest, AFailedQueueWriteLeavesNothingAndARetryStoresOnce) {
  syncedClock->setCloudModeActive(true);
  // Renamed rather than dropped, so the same table can come back for the retry.
  db.exec(QStringLiteral("ALTER TABLE QueuedAction RENAME TO QueuedActionAway"));
  Expense e;
  // The id is chosen here so that both attempts write the same movement.
  e.id = generateRowId();
  e.createdById = kStore;
  e.amount = 500;
  e.kind = QStringLiteral("deposit");
  EXPECT_TRUE(expenses->createExpense(e).isFailure());
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Expense")), 0);
  db.exec(QStringLiteral("ALTER TABLE QueuedActionAway RENAME TO QueuedAction"));
  ASSERT_TRUE(expenses->createExpense(e).isSuccess());
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Expense")), 1);
  ASSERT_EQ(queued().size(), 1);
  EXPECT_EQ(queued().first().method, QStringLiteral("createExpense"));
  EXPECT_TRUE(queued().first().isCritical);
}

TEST_F(CashMovementsTest, AnOfflineDeleteQueuesTheIdInDecimal) {
  syncedClock->setCloudModeActive(true);
  const qint64 id = movement(QStringLiteral("withdraw"), 90, kAt);
  ASSERT_TRUE(expenses->deleteExpense(id).isSuccess());
  const auto actions = queued();
  // The create made by movement() stays queued in front of the delete; the two are not cancelled
  // against each other.
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions.last().repository, QStringLiteral("ExpenseRepositoryImpl"));
  EXPECT_EQ(actions.last().method, QStringLiteral("deleteExpense"));
  EXPECT_EQ(actions.last().param, QString::number(id));
}

TEST_F(CashMovementsTest, OnlineWritesReachTheCloudAndLeaveNoAction) {
  syncedClock->setCloudModeActive(true);
  online = true;
  const qint64 id = movement(QStringLiteral("deposit"), 40, kAt);
  EXPECT_TRUE(queued().isEmpty());
  ExpenseRemoteDataSource remote(*store);
  const auto docs = remote.getByUser(kStore);
  ASSERT_TRUE(docs.isSuccess());
  ASSERT_EQ(docs.data().size(), 1);
  EXPECT_EQ(docs.data().first().id, id);
}

// Three rows cover the merge's cases by id: `gone` is local with a tombstone and is deleted here,
// `onlyHere` is local without one and is uploaded, `onlyThere` is in the cloud alone and is added
// here.
TEST_F(CashMovementsTest, TheMergeDeletesTombstonedRowsAndUploadsTheOthers) {
  syncedClock->setCloudModeActive(true);
  online = true;
  ExpenseRemoteDataSource remote(*store);
  // A movement deleted on another device: its document is gone, its tombstone stays.
  const ExpenseModel gone = row(generateRowId(), kAt);
  ASSERT_TRUE(remote.create(gone).isSuccess());
  ASSERT_TRUE(remote.remove(gone.id).isSuccess());
  // Inserted after the cloud removal, straight into the table, so this device still holds a
  // movement that another has deleted.
  ASSERT_TRUE(expenseLocal->insert(gone).isSuccess());
  // A local movement the cloud never saw, and a cloud one missing here.
  const ExpenseModel onlyHere = row(generateRowId(), kAt);
  ASSERT_TRUE(expenseLocal->insert(onlyHere).isSuccess());
  const ExpenseModel onlyThere = row(generateRowId(), kAt);
  ASSERT_TRUE(remote.create(onlyThere).isSuccess());

  const QStringList ids = localIds();
  EXPECT_FALSE(ids.contains(QString::number(gone.id)));
  EXPECT_TRUE(ids.contains(QString::number(onlyHere.id)));
  EXPECT_TRUE(ids.contains(QString::number(onlyThere.id)));
  QStringList cloudIds;
  const auto cloudRows = remote.getByUser(kStore);
  ASSERT_TRUE(cloudRows.isSuccess());
  for (const auto& m : cloudRows.data()) cloudIds << QString::number(m.id);
  EXPECT_FALSE(cloudIds.contains(QString::number(gone.id)));
  EXPECT_TRUE(cloudIds.contains(QString::number(onlyHere.id)));
}

TEST_F(CashMovementsTest, AnUnreadableTombstoneLeavesTheRowForTheNextMerge) {
  syncedClock->setCloudModeActive(true);
  online = true;
  ExpenseRemoteDataSource remote(*store);
  const ExpenseModel gone = row(generateRowId(), kAt);
  ASSERT_TRUE(remote.create(gone).isSuccess());
  ASSERT_TRUE(remote.remove(gone.id).isSuccess());
  ASSERT_TRUE(expenseLocal->insert(gone).isSuccess());
  // The tombstone cannot be read this time: the movement is neither sent back nor dropped.
  server->failNext(CloudOp::get, cloud_code::kUnavailable, 1, cloud_collection::kDeleted);
  // Called directly with the local row and an empty cloud list, so no worker is involved. The
  // failed tombstone read changes neither side, hence (0, 0); the injected failure is for one
  // read, so the next merge can find the tombstone and drop the row, giving (1, 0).
  EXPECT_EQ(expenses->mergeCloudExpenses({gone}, {}), qMakePair(0, 0));
  EXPECT_FALSE(server->document(documentRef(cloud_collection::kExpense, gone.id)));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Expense WHERE id = ?"), {gone.id}), 1);
  // Read the next time, the tombstone wins.
  EXPECT_EQ(expenses->mergeCloudExpenses({gone}, {}), qMakePair(1, 0));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Expense WHERE id = ?"), {gone.id}), 0);
}

// Local rows carry amount 1 and cloud rows amount 2, so the amounts left afterwards tell which
// side was copied. Cloud mode stays off: the merge is called directly and still writes to the
// store.
TEST_F(CashMovementsTest, NewerSideWinsAndUnreadableTimesAreLeftAlone) {
  ExpenseRemoteDataSource remote(*store);
  struct Case {
    const char* name;
    QString localAt, cloudAt;
    // Amount expected on each side after the merge: 2 and 2 means the cloud row was taken, 1 and 1
    // the local one, 1 and 2 that nothing was copied.
    qint64 expectLocal, expectCloud;
  };
  const QList<Case> cases = {{"cloud newer", "2026-12-17T09:00:00.000", "2026-12-17T10:00:00.000", 2, 2},
                             {"local newer", "2026-12-17T11:00:00.000", "2026-12-17T10:00:00.000", 1, 1},
                             {"equal", "2026-12-17T10:00:00.000", "2026-12-17T10:00:00.000", 1, 2},
                             {"unreadable", "yesterday", "2026-12-17T10:00:00.000", 1, 2}};
  for (const Case& c : cases) {
    ExpenseModel mine = row(generateRowId(), c.localAt);
    mine.amount = 1;
    ExpenseModel theirs = mine;
    theirs.updatedAt = c.cloudAt;
    theirs.amount = 2;
    ASSERT_TRUE(expenseLocal->insert(mine).isSuccess());
    ASSERT_TRUE(remote.create(theirs).isSuccess());
    (void)expenses->mergeCloudExpenses({mine}, {theirs});
    EXPECT_EQ(scalar(QStringLiteral("SELECT amount FROM Expense WHERE id = ?"), {mine.id}), c.expectLocal) << c.name;
    const auto doc = store->get(documentRef(QStringLiteral("Expense"), mine.id));
    EXPECT_EQ(readInt(doc.data().data.value(QStringLiteral("amount"))), c.expectCloud) << c.name;
  }
}

// A queued expense action holds back the cloud read even when the network is back: a merge at that
// point would compare rows whose local change has not been sent. Once the queue is empty the same
// load brings in the cloud row.
TEST_F(CashMovementsTest, WithAnExpenseActionQueuedTheCloudIsNotRead) {
  syncedClock->setCloudModeActive(true);
  ExpenseRemoteDataSource remote(*store);
  const ExpenseModel onlyThere = row(generateRowId(), kAt);
  ASSERT_TRUE(remote.create(onlyThere).isSuccess());
  movement(QStringLiteral("withdraw"), 10, kAt);  // offline: queued
  online = true;
  EXPECT_FALSE(localIds().contains(QString::number(onlyThere.id)));
  ASSERT_TRUE(db.execute(QStringLiteral("DELETE FROM QueuedAction")).isSuccess());
  EXPECT_TRUE(localIds().contains(QString::number(onlyThere.id)));
}

// Runs the real drawer notifier on the fixture's repositories, with the clock and the signed-in
// account supplied by the members below.
class DrawerTest : public CashFixture {
 protected:
  void SetUp() override {
    // Must come first: `counts` and `expenses` are null until the base SetUp has built them.
    CashFixture::SetUp();
    deps.counts = counts.get();
    deps.expenses = expenses.get();
    deps.accountId = [this] { return signedIn ? std::optional<QString>(kStore) : std::nullopt; };
    deps.now = [this] { return now; };
  }
  CashDrawerDeps deps;
  bool signedIn = true;
  // Wednesday 3 March 2027: its week began on Sunday 28 February.
  QDateTime now = QDateTime(QDate(2027, 3, 3), QTime(15, 0));
};

// Today, week and month each have their own start. At 3 March the week reaches back to 28 February
// and takes amount 20, while the month starts on 1 March and leaves it out; amount 30, one second
// before the week, appears under `all` alone.
TEST_F(DrawerTest, PeriodsUsersAndUnreadableTimesFilterTheLists) {
  const ActorStamp amine = testActor("u1", "amine");
  const ActorStamp sara = testActor("u2", "Sara");
  movement(QStringLiteral("withdraw"), 10, QStringLiteral("2027-03-03T09:00:00.000"), amine);
  movement(QStringLiteral("deposit"), 20, QStringLiteral("2027-02-28T00:00:00.000"), sara);
  movement(QStringLiteral("ownerDraw"), 30, QStringLiteral("2027-02-27T23:59:59.000"), amine);
  // Without a current actor the next row is stored without a stamp, so it adds nobody to the user
  // list.
  actor.reset();
  // An unreadable time fits no period, so this row shows only under `all`.
  movement(QStringLiteral("withdraw"), 40, QStringLiteral("not a time"), std::nullopt);
  countAt(100, QStringLiteral("2027-03-01T08:00:00.000"), sara);

  CashDrawerNotifier drawer(deps);
  EXPECT_TRUE(drawer.state().loading);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !drawer.state().loading; }, 2000));
  auto amounts = [&] {
    QList<qint64> a;
    for (const auto& m : drawer.state().movements) a << m.amount;
    return a;
  };
  EXPECT_EQ(amounts(), QList<qint64>({10}));
  drawer.setPeriod(ActivityPeriod::week);
  EXPECT_EQ(amounts(), QList<qint64>({10, 20}));
  EXPECT_EQ(drawer.state().counts.size(), 1);
  drawer.setPeriod(ActivityPeriod::month);
  EXPECT_EQ(amounts(), QList<qint64>({10}));
  drawer.setPeriod(ActivityPeriod::all);
  EXPECT_EQ(amounts().size(), 4);
  // Names sort in code-unit order: upper case first.
  ASSERT_EQ(drawer.state().users.size(), 2);
  // 'S' is code unit 83 and 'a' is 97, so Sara stands before amine.
  EXPECT_EQ(drawer.state().users.first().name, QStringLiteral("Sara"));
  drawer.setUserFilter(QStringLiteral("u1"));
  EXPECT_EQ(amounts(), QList<qint64>({10, 30}));
  EXPECT_TRUE(drawer.state().counts.isEmpty());
  // The choices do not shrink with the user filter, otherwise picking one person would remove the
  // others from the list.
  EXPECT_EQ(drawer.state().users.size(), 2);
  // The breakdown ignores both filters.
  ASSERT_TRUE(drawer.state().breakdown);
  EXPECT_EQ(drawer.state().breakdown->lastCount->counted, 100);
}

TEST_F(DrawerTest, WritesKeepCreationAndFailWithoutAccount) {
  CashDrawerNotifier drawer(deps);
  drawer.setPeriod(ActivityPeriod::all);
  ASSERT_TRUE(
      drawer.saveMovement(250, QStringLiteral("rent"), std::nullopt, QStringLiteral("withdraw"), QStringLiteral("May"))
          .isSuccess());
  ASSERT_EQ(drawer.state().movements.size(), 1);
  const Expense first = drawer.state().movements.first();
  // Passing an existing movement makes this an edit: amount and kind change while id, creation
  // time and stamp stay.
  ASSERT_TRUE(drawer.saveMovement(300, std::nullopt, first, QStringLiteral("ownerDraw"), std::nullopt).isSuccess());
  const Expense second = drawer.state().movements.first();
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.createdAt, first.createdAt);
  EXPECT_EQ(second.actor, first.actor);
  EXPECT_EQ(second.kind, QStringLiteral("ownerDraw"));
  const auto count = drawer.recordManualCount(0);
  ASSERT_TRUE(count.isSuccess());
  // The drawer holds one movement, an owner's draw of 300, so 0 - 300 = -300: expected cash may go
  // below zero and is not clamped.
  EXPECT_EQ(count.data().expected, -300);
  EXPECT_EQ(drawer.state().breakdown->lastCount->id, count.data().id);
  const auto at = drawer.expectedAtCount(count.data());
  ASSERT_TRUE(at.isSuccess());
  EXPECT_EQ(at.data().withdrawals, 300);
  ASSERT_TRUE(drawer.deleteMovement(*first.id).isSuccess());
  EXPECT_TRUE(drawer.state().movements.isEmpty());
  // The notifier asks accountId again at each write, so signing out takes effect without building
  // a new one.
  signedIn = false;
  EXPECT_TRUE(drawer.saveMovement(1, std::nullopt, std::nullopt, QStringLiteral("deposit"), std::nullopt)
                  .error()
                  .is(AccessError::unauthenticated));
  EXPECT_TRUE(drawer.recordManualCount(1).error().is(AccessError::unauthenticated));
}

// At equal times the order comes from the kind of entry: cash movements, then purchases, then
// sales. Transactions and purchases are canned lists; the movements come from the repository.
TEST_F(DrawerTest, HistoryShowsMovementsUnderTheirFiltersAndFirstAtEqualTimes) {
  const QString same = QStringLiteral("2027-03-03T10:00:00.000");
  movement(QStringLiteral("deposit"), 20, same);
  movement(QStringLiteral("withdraw"), 10, same);
  purchase(QStringLiteral("purchase"), 500, 500, same);
  ActivitySources sources;
  sources.ownerId = [] { return std::optional<QString>(kStore); };
  sources.now = [this] { return now; };
  sources.transactions = [](const ListQuery&) {
    Transaction t;
    t.id = 1;
    t.createdById = kStore;
    t.totalAmount = 900;
    t.createdAt = QStringLiteral("2027-03-03T10:00:00.000");
    return Result<QList<Transaction>>(Success(QList<Transaction>{t}));
  };
  sources.purchases = [](const QString&, const std::optional<QString>&) {
    ActivityPurchaseRow p;
    p.id = 5;
    p.createdAt = QStringLiteral("2027-03-03T10:00:00.000");
    return Result<QList<ActivityPurchaseRow>>(Success(QList<ActivityPurchaseRow>{p}));
  };
  sources.cashMovements = [this](const QString& owner) {
    return activityCashMovementsOf(loadExpenses(*expenses, owner));
  };
  ActivityListNotifier history(sources);
  // Flattens the day groups into short marks: first letter of the entry's key plus the movement's
  // kind, for example "edeposit" for a deposit and "p" for a purchase.
  auto kinds = [&] {
    QStringList k;
    for (const auto& g : history.state().groups.value_or(QList<ActivityDayGroup>{}))
      for (const auto& e : g.entries) k << e.key().left(1) + (e.cash ? e.cash->kind : QString());
    return k;
  };
  history.load();
  const QStringList all = kinds();
  ASSERT_EQ(all.size(), 4);
  EXPECT_TRUE(all[0].startsWith('e') && all[1].startsWith('e')) << all.join(',').toStdString();
  EXPECT_EQ(all[2], QStringLiteral("p"));
  EXPECT_EQ(all[3], QStringLiteral("t"));
  history.setFilter(ActivityFilter::deposits);
  EXPECT_EQ(kinds(), QStringList{QStringLiteral("edeposit")});
  history.setFilter(ActivityFilter::withdrawals);
  EXPECT_EQ(kinds(), QStringList{QStringLiteral("ewithdraw")});
}

}  // namespace
}  // namespace pos::test
