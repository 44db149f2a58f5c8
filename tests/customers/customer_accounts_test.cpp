// Balances, movements and the after-sale update.

#include "customers_fixture.h"

#include <sqlite3.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "data/db/read_worker.h"
#include "support/screen_support.h"
#include "support/statement_count.h"

namespace pos::test {
namespace {

// Checks how a customer's balance follows from its movements, where a debit raises it and a credit
// lowers it. Manual movements go through `account`, which also holds what the screen shows; sales
// go through `afterSale`, which writes without touching that state, so a test reloads before
// looking there. Results are compared in the AccountMovement rows, in the shown state and in the
// balance cached with the customer's account. Once a ReadWorker is set, the read after a write is
// answered later, and the tests wait until busy and loading have dropped before they check.
class AccountsTest : public CustomersFixture {};

// What counts is total - paid: above zero it becomes a debit, below zero a credit of the same
// size, and at zero no movement is written. The amount is therefore positive for both types.
struct SaleCase {
  const char* label;
  qint64 total;
  qint64 paid;
  const char* method;
  const char* type;  // "" = no movement
  qint64 amount;
  // A debit is stored as "debt" whatever the sale was paid with, since it records the part that
  // was not paid. A credit keeps the method it was given.
  const char* storedMethod;
};

TEST_F(AccountsTest, SaleBalanceRules) {
  // Traced: 1000 - 300 = 700 owed; 1000 - 1500 = -500, a credit of 500; -500 - 0 = -500, again a
  // credit of 500; 1000 - 1000 and -400 - (-400) are both 0 and leave no row.
  const SaleCase cases[] = {
      {"credit sale", 1000, 300, "cash", "debit", 700, "debt"},
      {"overpaid in cash", 1000, 1500, "cash", "credit", 500, "cash"},
      {"return to the account", -500, 0, "debt", "credit", 500, "debt"},
      {"paid in full", 1000, 1000, "bank", "", 0, ""},
      {"cash refund", -400, -400, "cash", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new customer for each case starts the balance at 0 and keeps the rows of the earlier cases
    // out of the query below.
    const qint64 customer = addCustomer(QString::fromLatin1(c.label));
    // Sales call it inside their own transaction.
    const auto r = db.transaction([&] {
      return afterSale.updateCustomerBalanceAfterSale(kOwner, customer, QStringLiteral("sale note"), c.paid,
                                                      QString::fromLatin1(c.method), c.total, 77);
    });
    ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
    const auto rows = db.select(QStringLiteral("SELECT * FROM AccountMovement WHERE customerId = ?"), {customer});
    const auto account = accounts.getCustomerAccount(customer).data();
    ASSERT_TRUE(account.has_value()) << "the account is written even without a movement";
    if (QByteArray(c.type).isEmpty()) {
      EXPECT_TRUE(rows.isEmpty());
      EXPECT_EQ(account->currentBalance, 0);
      continue;
    }
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["type"].toString(), QLatin1String(c.type));
    EXPECT_EQ(rows[0]["amount"].toLongLong(), c.amount);
    EXPECT_EQ(rows[0]["paymentMethod"].toString(), QLatin1String(c.storedMethod));
    // 77 is the sale's id passed in above; this link is what later tells a sale's movement from a
    // manual one.
    EXPECT_EQ(rows[0]["transactionId"].toLongLong(), 77);
    EXPECT_EQ(rows[0]["userName"].toString(), QStringLiteral("Amine"));
    // Wrapping the type in QByteArray compares the text; two plain char pointers would compare
    // addresses.
    EXPECT_EQ(account->currentBalance, QByteArray(c.type) == "debit" ? c.amount : -c.amount);
  }
}

TEST_F(AccountsTest, RunningBalancesNewestFirst) {
  const qint64 customer = addCustomer(QStringLiteral("Karim"));
  account.load(customer);
  ASSERT_TRUE(account.addMovement(1000, customer, std::nullopt, kDebitMovement));
  ASSERT_TRUE(account.addMovement(300, customer, QStringLiteral("  paid  "), kCreditMovement));
  ASSERT_TRUE(account.addMovement(200, customer, std::nullopt, kDebitMovement));
  const auto& s = account.state();
  EXPECT_EQ(s.balance, 900);
  // Each figure is the balance right after its movement, newest first: 1000, then 1000 - 300 =
  // 700, then 700 + 200 = 900.
  EXPECT_EQ(s.runningBalances, (QList<qint64>{900, 700, 1000}));
  ASSERT_EQ(s.movements.size(), 3);
  EXPECT_EQ(s.movements[0].amount, 200);
  // The note was given as "  paid  ", so blanks around it are cut before it is stored.
  EXPECT_EQ(s.movements[1].notes, QStringLiteral("paid"));
  // No method was passed with the movement, and "account" is what gets stored then.
  EXPECT_EQ(s.movements[1].paymentMethod, QStringLiteral("account"));
  EXPECT_EQ(accounts.getCustomerAccount(customer).data()->currentBalance, 900);
}

TEST_F(AccountsTest, SaleLinkedMovementIsLocked) {
  const qint64 customer = addCustomer(QStringLiteral("Nadia"));
  ASSERT_TRUE(
      afterSale.updateCustomerBalanceAfterSale(kOwner, customer, std::nullopt, 0, QStringLiteral("cash"), 1000, 5)
          .isSuccess());
  // The sale was written behind the back of `account`, so its rows have to be loaded before one
  // can be picked.
  account.load(customer);
  // Taken by value: the edit below changes the rows in the state, and the comparisons need the
  // values from before it.
  const AccountMovement stored = account.state().movements.at(0);

  // The new amount of 1 and the date in 2001 are dropped without an error because the row belongs
  // to a sale. The call still succeeds, as the note may be changed.
  ASSERT_TRUE(account.editMovement(stored, 1, QStringLiteral("2001-01-01T00:00:00.000"), QStringLiteral(" new ")));
  const AccountMovement after = account.state().movements.at(0);
  EXPECT_EQ(after.amount, 1000);
  EXPECT_EQ(after.createdAt, stored.createdAt);
  EXPECT_EQ(after.notes, QStringLiteral("new"));
  EXPECT_EQ(after.actor, stored.actor) << "an edit keeps who wrote the movement";

  // Deleting is refused outright, unlike the edit, and the row count below confirms that the
  // sale's debt is still on record.
  EXPECT_FALSE(account.deleteMovement(after));
  EXPECT_EQ(account.state().error, QStringLiteral("saleMovementLocked"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM AccountMovement")), 1);
}

TEST_F(AccountsTest, MovementPagesBreakTiesById) {
  const qint64 customer = addCustomer(QStringLiteral("Same time"));
  QList<qint64> ids;
  for (int i = 0; i < 250; ++i) {
    AccountMovementModel m;
    // 7919 shares no factor with 250, so i * 7919 % 250 takes each value from 0 to 249 once. The
    // ids begin 1000, 1169, 1088, which gives unique ids in a scattered order.
    m.id = 1000 + ((i * 7919) % 250);  // inserted out of id order
    m.customerId = customer;
    m.amount = 1;
    m.type = kDebitMovement;
    m.createdById = kOwner;
    // With one createdAt for all rows the id alone decides the order. Without that tie-break SQL
    // may order equal rows differently from one query to the next, and pages could repeat or skip
    // rows.
    m.createdAt = m.updatedAt = QStringLiteral("2024-06-01T10:00:00.000");
    ASSERT_TRUE(accounts.local().insertMovement(m).isSuccess());
    ids.append(m.id);
  }
  QList<qint64> paged;
  // Offsets 0, 100 and 200 read pages of 100, 100 and 50 rows.
  for (int offset = 0; offset < 300; offset += 100) {
    const auto page = accounts.local().getMovements(customer, 100, offset);
    for (const auto& m : page.data()) paged.append(m.id);
  }
  std::sort(ids.begin(), ids.end(), std::greater<>());
  EXPECT_EQ(paged, ids) << "every row once, larger ids first";
}

TEST_F(AccountsTest, ManualMovementsNeedManageCustomers) {
  const qint64 customer = addCustomer(QStringLiteral("Guarded"));
  account.load(customer);
  // Turned off after the load, so what is refused below is the write and not the reading of the
  // account.
  manager = false;
  EXPECT_FALSE(account.addMovement(500, customer, std::nullopt, kDebitMovement));
  EXPECT_EQ(account.state().error, QStringLiteral("noPermission"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM AccountMovement")), 0);
  // The sale path is not a manual movement: a seller's credit sale still records the debt.
  EXPECT_TRUE(
      afterSale.updateCustomerBalanceAfterSale(kOwner, customer, std::nullopt, 0, QStringLiteral("cash"), 300, 9)
          .isSuccess());
  account.load(customer);
  // The amount of 300 is the one already stored, so the edit would change no more than the note,
  // and it is refused all the same.
  EXPECT_FALSE(account.editMovement(account.state().movements.at(0), 300, {}, QStringLiteral("x")));
  EXPECT_EQ(account.state().error, QStringLiteral("noPermission"));
}

TEST_F(AccountsTest, ImpossibleAmountsAreRefused) {
  const qint64 customer = addCustomer(QStringLiteral("Big"));
  const qint64 max = std::numeric_limits<qint64>::max();
  account.load(customer);
  EXPECT_FALSE(account.addMovement(0, customer, std::nullopt, kDebitMovement));
  EXPECT_EQ(account.state().error, QStringLiteral("invalidAmount"));
  EXPECT_FALSE(account.addMovement(5, customer, std::nullopt, QStringLiteral("other")));
  EXPECT_EQ(account.state().error, QStringLiteral("invalidMovementType"));

  // The largest 64-bit value is still accepted; the limit is crossed by the next unit and not by
  // this one.
  ASSERT_TRUE(account.addMovement(max, customer, std::nullopt, kDebitMovement));
  EXPECT_FALSE(account.addMovement(1, customer, std::nullopt, kDebitMovement)) << "the balance would pass 2^63-1";
  EXPECT_EQ(account.state().error, QStringLiteral("invalidAmount"));
  // The refused movement must not wrap the shown balance round to a negative number.
  EXPECT_EQ(account.state().balance, max);

  // total - paid out of range, and a debt on top of the full balance.
  EXPECT_EQ(afterSale.updateCustomerBalanceAfterSale(kOwner, customer, {}, -2, QStringLiteral("cash"), max, 1)
                .error()
                .message,
            QStringLiteral("invalidAmount"));
  // Here 10 - 0 fits by itself, but added to a balance that is already at the limit it does not.
  EXPECT_TRUE(
      afterSale.updateCustomerBalanceAfterSale(kOwner, customer, {}, 0, QStringLiteral("cash"), 10, 2).isFailure());
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM AccountMovement")), 1) << "nothing half-written";
  EXPECT_EQ(accounts.getCustomerAccount(customer).data()->currentBalance, max);
}

// A customer whose movements cannot be summed, read in place or on the read
// worker: the error shows, and none of the rows or the balance of the
// customer shown before.
TEST_F(AccountsTest, AFailedReadShowsNothingOfTheCustomerBefore) {
  const qint64 max = std::numeric_limits<qint64>::max();
  const qint64 karim = addCustomer(QStringLiteral("Karim"));
  account.load(karim);
  ASSERT_TRUE(account.addMovement(500, karim, std::nullopt, kDebitMovement));
  const qint64 big = addCustomer(QStringLiteral("Big"));
  // Two rows are needed: one amount of 2^63-1 still fits the sum, and the second makes it
  // overflow.
  for (int i = 0; i < 2; ++i) {
    AccountMovementModel m;  // past the checks of the repository, as an old file or a sync may hold them
    m.id = 9000 + i;
    m.customerId = big;
    m.amount = max;
    m.type = kDebitMovement;
    m.createdById = kOwner;
    m.createdAt = m.updatedAt = QStringLiteral("2024-06-01T10:00:00.000");
    ASSERT_TRUE(accounts.local().insertMovement(m).isSuccess());
  }
  // The in-place round has to come first, because setReads is not undone and would put both rounds
  // on the worker.
  for (const bool onWorker : {false, true}) {
    SCOPED_TRACE(onWorker ? "on the read worker" : "in place");
    // Karim's single row and his 500 are put back on the state first, so anything left over from
    // him would show in the checks below.
    account.load(karim);
    ASSERT_TRUE(waitUntil([&] { return account.state().movements.size() == 1 && !account.state().loading; }));
    if (onWorker) account.setReads(ReadWorker::makeFor(db));
    account.load(big);
    ASSERT_TRUE(waitUntil([&] { return !account.state().loading; }));
    const CustomerAccountState& s = account.state();
    // The state moves on to the new customer although the read failed, so the error stands beside
    // the customer it belongs to.
    EXPECT_EQ(s.customerId, big);
    EXPECT_EQ(s.error, QStringLiteral("invalidAmount"));
    EXPECT_TRUE(s.movements.isEmpty());
    EXPECT_TRUE(s.runningBalances.isEmpty());
    EXPECT_EQ(s.balance, 0);
  }
}

// With the read worker a take or give is read back there, not on the UI
// connection: the account stays busy until the answer, which shows and caches
// the balance after the write. A write before the answer is read again (the
// balance cached is the store's), and a newer load of another customer shows
// that customer while the write's balance is still cached.
TEST_F(AccountsTest, TheReadAfterAMovementIsTheWorkers) {
  const qint64 karim = addCustomer(QStringLiteral("Karim"));
  const qint64 sara = addCustomer(QStringLiteral("Sara"));
  account.setReads(ReadWorker::makeFor(db));
  account.load(karim);
  ASSERT_TRUE(waitUntil([&] { return account.state().customerId == karim && !account.state().loading; }));
  // Reads the balance through the repository and not from the shown state. A failed read or an
  // absent account gives the smallest qint64, which none of the expected balances equals.
  const auto cached = [&](qint64 id) {
    const auto a = accounts.getCustomerAccount(id);
    return a.isSuccess() && a.data() ? a.data()->currentBalance : std::numeric_limits<qint64>::min();
  };
  // Both flags have to drop, since a write sets busy and the load of another customer may still be
  // running.
  const auto settled = [&] { return waitUntil([&] { return !account.state().busy && !account.state().loading; }); };

  // The account's pages of rows and the offline queue (the write's own
  // check of the sum reads the rows in one, with no offset).
  test::StatementCount uiReads(db.db(), [](const char* sql) {
    // Statements are told apart by their text, so these fragments have to follow the wording of
    // the queries. If that wording changes, the count stays at 0 and the check proves nothing.
    return ((std::strstr(sql, "FROM \"AccountMovement\" WHERE \"customerId\"") && std::strstr(sql, "OFFSET")) ||
            std::strstr(sql, "createdAt FROM \"QueuedAction\""));
  });
  ASSERT_TRUE(account.addMovement(500, karim, std::nullopt, kDebitMovement));
  EXPECT_TRUE(account.state().busy) << "busy until the read answers";
  ASSERT_TRUE(settled());
  // Stopped before the checks below, whose own reads are not part of what is counted.
  uiReads.stop();
  EXPECT_EQ(uiReads.count(), 0) << "the account was read back on the UI thread";
  EXPECT_EQ(account.state().balance, 500);
  EXPECT_EQ(account.state().movements.size(), 1);
  EXPECT_FALSE(account.state().error.has_value());
  EXPECT_EQ(cached(karim), 500);

  // No wait between this movement and the sale: 500 - 200 = 300 may already have been read when
  // the sale adds 100, and 400 is the figure that has to be cached.
  ASSERT_TRUE(account.addMovement(200, karim, std::nullopt, kCreditMovement));
  ASSERT_TRUE(
      afterSale.updateCustomerBalanceAfterSale(kOwner, karim, {}, 0, QStringLiteral("cash"), 100, 42).isSuccess());
  ASSERT_TRUE(settled());
  EXPECT_EQ(account.state().balance, 400);
  EXPECT_EQ(account.state().movements.size(), 3);
  EXPECT_EQ(cached(karim), 400) << "a balance read before the sale was cached over it";

  ASSERT_TRUE(account.addMovement(50, karim, std::nullopt, kDebitMovement));
  // Karim's read is still open when Sara is loaded. Its answer may update Karim's cached balance,
  // 400 + 50 = 450, but must not bring his rows back to the screen.
  account.load(sara);
  ASSERT_TRUE(settled());
  EXPECT_EQ(account.state().customerId, sara);
  EXPECT_TRUE(account.state().movements.isEmpty());
  EXPECT_EQ(account.state().balance, 0);
  EXPECT_EQ(cached(karim), 450);
}

// A sale written by another connection (the sale writer's, a device's push)
// after the worker read the account but before its answer: the older read's
// balance must not be cached over the sale's.
TEST_F(AccountsTest, ASaleFromAnotherConnectionBeforeTheAnswerIsNotCachedOver) {
  const qint64 karim = addCustomer(QStringLiteral("Karim"));
  // Kept in a local as well, so that the test can put a job of its own on the worker that
  // `account` uses.
  const auto reads = ReadWorker::makeFor(db);
  account.setReads(reads);
  account.load(karim);
  ASSERT_TRUE(waitUntil([&] { return account.state().customerId == karim && !account.state().loading; }));
  AppDatabase writer;
  ASSERT_TRUE(writer.openAt(db.filePath()).isSuccess());
  // A second repository on its own connection to the same database file. Its actor function
  // returns nothing, so this connection names no user for the sale.
  CustomerAccountRepositoryImpl writerAccounts{writer, gate(), [] { return std::optional<ActorStamp>(); }};
  UpdateCustomerBalanceAfterSale writerSale{writerAccounts};

  // A job behind the account's read holds the worker until the sale is in, so
  // the read is done and its answer not yet taken.
  std::atomic<bool> held{false};
  // Set on this thread and polled on the worker, hence atomic.
  std::atomic<bool> release{false};
  // Has to come before the holding job: the worker reaches that job after the account's read, so
  // `held` turning true means the read is done.
  ASSERT_TRUE(account.addMovement(500, karim, std::nullopt, kDebitMovement));
  reads->run(
      nullptr, QStringLiteral("hold"),
      [&](ReadContext&) {
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
      },
      [](Result<int>) {});
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The wait above sleeps and runs no events, so an answer posted to this thread is still untaken
  // while the sale is written.
  ASSERT_TRUE(
      writerSale.updateCustomerBalanceAfterSale(kOwner, karim, {}, 0, QStringLiteral("cash"), 100, 42).isSuccess());
  release = true;
  ASSERT_TRUE(waitUntil([&] { return !account.state().busy && !account.state().loading; }));
  // 500 from the movement plus 100 from the sale; the worker's first read saw 500 alone.
  EXPECT_EQ(account.state().balance, 600);
  const auto cached = accounts.getCustomerAccount(karim);
  ASSERT_TRUE(cached.isSuccess() && cached.data());
  EXPECT_EQ(cached.data()->currentBalance, 600) << "the read before the sale was cached over it";
}

TEST_F(AccountsTest, OfflineCloudMovementQueuesBothWrites) {
  // Switched on before the customer is added, so the creation is the first action in the queue.
  syncedClock->setCloudModeActive(true);
  const qint64 customer = addCustomer(QStringLiteral("Offline"));
  account.load(customer);
  ASSERT_TRUE(account.addMovement(250, customer, std::nullopt, kCreditMovement));
  // Ordering by rowid gives the order of insertion. The customer comes first, then the movement
  // that refers to it, then the account with the new balance.
  const auto methods = db.select(QStringLiteral("SELECT method, isCritical FROM QueuedAction ORDER BY rowid"));
  QStringList names;
  for (const auto& r : methods) {
    names << r["method"].toString();
    EXPECT_EQ(r["isCritical"].toLongLong(), 1);
  }
  EXPECT_EQ(names, (QStringList{"createCustomer", "createAccountMovement", "updateCustomerAccount"}));
  // The waiting movement is also marked as pending in the shown state, so the screen can tell it
  // from one that was sent.
  EXPECT_EQ(account.state().pendingMovementIds.size(), 1);
  EXPECT_TRUE(account.state().pendingMovementIds.contains(account.state().movements.at(0).id));
}

}  // namespace
}  // namespace pos::test
