// The expected cash, the counts and the typed amounts.

#include "cash_fixture.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>

#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "cash/cash_amounts.h"
#include "cash/cash_running_totals.h"
#include "data/checked_amount.h"
#include "shell/i18n/translate.h"

namespace pos::test {
namespace {

const QString kT1 = QStringLiteral("2026-12-17T09:00:00.000");
const QString kT2 = QStringLiteral("2026-12-17T10:00:00.000");
const QString kT3 = QStringLiteral("2026-12-17T11:00:00.000");
constexpr qint64 kLargestCash = std::numeric_limits<qint64>::max();

class ExpectedCashTest : public CashFixture {
 protected:
  ExpectedCashBreakdown expected(std::optional<QString> upTo = std::nullopt) {
    const auto r = GetExpectedCash(*counts).call(kStore, upTo);
    EXPECT_TRUE(r.isSuccess()) << (r.isSuccess() ? "" : r.error().toString().toStdString());
    return r.valueOr({});
  }
};

// Each row alone against an empty store: what it adds to which term.
TEST_F(ExpectedCashTest, EachKindOfRowCountsAsTheBooksSay) {
  struct Case {
    const char* name;
    std::function<void(ExpectedCashTest&)> add;
    qint64 cashSales, saleRefunds, customerPayments, supplierPayments;
  };
  const QList<Case> cases = {
      {"cash sale, no customer, change given", [](auto& f) { f.sale(900, 1000, kT1); }, 900, 0, 0, 0},
      {"cash sale with a customer keeps the excess", [](auto& f) { f.sale(900, 1000, kT1, 77); }, 1000, 0, 0, 0},
      {"debt sale counts what was received", [](auto& f) { f.sale(1000, 300, kT1, 77, "debt"); }, 300, 0, 0, 0},
      {"bank sale adds nothing", [](auto& f) { f.sale(900, 900, kT1, std::nullopt, "bank"); }, 0, 0, 0, 0},
      {"cash return is a refund", [](auto& f) { f.sale(-400, -400, kT1, std::nullopt, "cash", "return"); }, 0, 400, 0,
       0},
      {"manual give counts", [](auto& f) { f.customerPayment(500, kT1); }, 0, 0, 500, 0},
      {"give by bank does not", [](auto& f) { f.customerPayment(500, kT1, "bank"); }, 0, 0, 0, 0},
      {"purchase counts what was paid", [](auto& f) { f.purchase("purchase", 10000, 4000, kT1); }, 0, 0, 0, 4000},
      {"purchase without paid amount is paid in full", [](auto& f) { f.purchase("purchase", 700, std::nullopt, kT1); },
       0, 0, 0, 700},
      {"a received supplier payment lowers it",
       [](auto& f) {
         f.purchase("purchase", 10000, 4000, kT1);
         f.purchase("payment", -1000, std::nullopt, kT2);
       },
       0, 0, 0, 3000},
      {"return to a supplier adds nothing", [](auto& f) { f.purchase("return", 2000, 2000, kT1); }, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    db.exec(QStringLiteral("DELETE FROM \"Transaction\"; DELETE FROM \"AccountMovement\"; DELETE FROM \"Purchase\";"));
    c.add(*this);
    const ExpectedCashBreakdown b = expected();
    EXPECT_EQ(b.cashSales, c.cashSales) << c.name;
    EXPECT_EQ(b.saleRefunds, c.saleRefunds) << c.name;
    EXPECT_EQ(b.customerPayments, c.customerPayments) << c.name;
    EXPECT_EQ(b.supplierPayments, c.supplierPayments) << c.name;
  }
}

TEST_F(ExpectedCashTest, ADayOfTheDrawerGivesTheExpectedAmountAndTheCardLine) {
  countAt(1000, kT1);
  sale(900, 1000, kT2);
  customerPayment(500, kT2);
  movement(QStringLiteral("deposit"), 200, kT2);
  purchase(QStringLiteral("purchase"), 300, 300, kT2);
  movement(QStringLiteral("withdraw"), 150, kT2);
  movement(QStringLiteral("ownerDraw"), 100, kT2);
  sale(-400, -400, kT2, std::nullopt, QStringLiteral("cash"), QStringLiteral("return"));
  const ExpectedCashBreakdown b = expected();
  ASSERT_TRUE(b.lastCount);
  EXPECT_EQ(b.lastCount->counted, 1000);
  EXPECT_EQ(b.deposits, 200);
  EXPECT_EQ(b.withdrawals, 250);
  EXPECT_EQ(expectedCashAmount(b), 1650);
  EXPECT_EQ(expectedCashIn(b), 1600);
  EXPECT_EQ(expectedCashOut(b), 950);
}

TEST_F(ExpectedCashTest, TheLastCountsOwnInstantBelongsToTheCountNotAfterIt) {
  sale(100, 100, kT1);
  countAt(500, kT2);
  sale(40, 40, kT2);  // stamped exactly with the count: before it
  sale(7, 7, kT3);
  EXPECT_EQ(expected().cashSales, 7);
  EXPECT_EQ(expectedCashAmount(expected()), 507);
  // The breakdown at the count: the count itself is excluded, rows of its instant are in.
  const ExpectedCashBreakdown at = expected(kT2);
  EXPECT_FALSE(at.lastCount);
  EXPECT_EQ(at.cashSales, 140);
}

TEST_F(ExpectedCashTest, CountsStoreExpectedAndAutoAndLeaveNothingOnFailure) {
  sale(900, 1000, kT1);
  const auto automatic = CreateCashCount(*counts).call(std::nullopt, QStringLiteral("login"), std::nullopt, kStore);
  ASSERT_TRUE(automatic.isSuccess());
  EXPECT_EQ(automatic.data().counted, 900);
  EXPECT_EQ(automatic.data().expected, 900);
  EXPECT_TRUE(automatic.data().isAuto);
  EXPECT_EQ(scalar(QStringLiteral("SELECT auto FROM CashCount WHERE id = ?"), {automatic.data().id}), 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT uploaded FROM CashCount WHERE id = ?"), {automatic.data().id}), 0);
  ASSERT_TRUE(automatic.data().actor);
  EXPECT_EQ(automatic.data().actor->userName, QStringLiteral("Amine"));

  const auto counted = CreateCashCount(*counts).call(850, QStringLiteral("manual"), QStringLiteral("x"), kStore);
  ASSERT_TRUE(counted.isSuccess());
  EXPECT_EQ(counted.data().counted, 850);
  EXPECT_FALSE(counted.data().isAuto);
  EXPECT_FALSE(counted.data().notes);

  // A broken table: the count fails and nothing is left behind.
  db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON CashCount BEGIN SELECT RAISE(ABORT, 'no'); END;"));
  const qint64 before = scalar(QStringLiteral("SELECT COUNT(*) FROM CashCount"));
  EXPECT_TRUE(CreateCashCount(*counts).call(1, QStringLiteral("manual"), std::nullopt, kStore).isFailure());
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CashCount")), before);
}

// A count whose expected cash was read off the UI thread takes that read only
// while nothing was committed since it was asked for, by this connection or
// another one; otherwise it reads again in its own transaction. The read is
// planted with a figure the store does not hold, so the count shows which one
// it took.
TEST_F(ExpectedCashTest, AReadMadeElsewhereIsTakenOnlyWhileNothingWasCommittedSince) {
  struct Case {
    const char* name;
    std::function<void(ExpectedCashTest&)> meanwhile;
    bool readTaken;
  };
  const QList<Case> cases = {
      {"nothing committed", [](auto&) {}, true},
      {"a sale on this connection", [](auto& f) { f.sale(500, 500, kT2); }, false},
      {"a sale by another connection",
       [](auto& f) {
         AppDatabase other;
         ASSERT_TRUE(other.openAt(f.db.filePath()).isSuccess());
         other.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount, receivedAmount, "
                                  "paymentMethod, kind, createdAt) VALUES (?, ?, 500, 500, 'cash', 'sale', ?)"),
                   {generateRowId(), kStore, kT2});
       },
       false},
      {"a count by another device's push", [](auto& f) { f.countAt(40, kT2); }, false},
  };
  for (const Case& c : cases) {
    db.exec(QStringLiteral("DELETE FROM \"Transaction\"; DELETE FROM \"CashCount\";"));
    sale(900, 1000, kT1);
    const CashCountChangeMark mark = countLocal->changeMark();
    AppDatabase reader;
    ASSERT_TRUE(reader.openReadOnly(db.filePath()).isSuccess());
    ExpectedCashSnapshot read{CashCountLocalDataSource(reader).expectedOrThrow(kStore, std::nullopt), mark};
    reader.close();
    ASSERT_EQ(read.breakdown.cashSales, 900) << c.name;
    read.breakdown.cashSales = 12345;
    c.meanwhile(*this);
    const auto made = CreateCashCount(*counts).call(std::nullopt, QStringLiteral("login"), kStore, read);
    ASSERT_TRUE(made.isSuccess()) << c.name;
    const qint64 inPlace = expectedCashAmount(expected(made.data().createdAt)).value();
    EXPECT_EQ(made.data().expected, c.readTaken ? 12345 : inPlace) << c.name;
    EXPECT_NE(inPlace, 12345) << c.name;
  }
}

TEST_F(ExpectedCashTest, CountListFiltersAndCloudCountsAreNeverUpdated) {
  countAt(10, kT1, testActor("u1", "Amine"));
  countAt(20, kT2, testActor("u2", "Sara"));
  countAt(30, kT3, testActor("u1", "Amine"));
  auto all = GetCashCounts(*counts).call(std::nullopt, 200, std::nullopt, kStore, std::nullopt);
  ASSERT_TRUE(all.isSuccess());
  ASSERT_EQ(all.data().size(), 3);
  EXPECT_EQ(all.data().first().counted, 30);
  EXPECT_EQ(GetCashCounts(*counts).call(kT2, 200, std::nullopt, kStore, std::nullopt).data().size(), 2);
  EXPECT_EQ(GetCashCounts(*counts).call(std::nullopt, 200, std::nullopt, kStore, QStringLiteral("u1")).data().size(),
            2);
  EXPECT_EQ(GetCashCounts(*counts).call(std::nullopt, 1, std::nullopt, kStore, std::nullopt).data().size(), 1);

  CashCountModel known = CashCountModel::fromEntity(all.data().first());
  known.counted = 999;
  const auto applied = countLocal->applyCloudCounts({all.data().last().id}, {known});
  ASSERT_TRUE(applied.isSuccess());
  EXPECT_EQ(applied.data(), 1);  // only the deletion
  EXPECT_EQ(scalar(QStringLiteral("SELECT counted FROM CashCount WHERE id = ?"), {known.id}), 30);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CashCount")), 2);
}

// The drawer's expected cash at the edge of 64 bits: just below and at the
// limit a count records it; past it the count is refused and nothing is written.
TEST_F(ExpectedCashTest, ExpectedCashJustBelowAtAndPastTheLimit) {
  struct Case {
    const char* name;
    std::function<void(ExpectedCashTest&)> add;
    std::optional<qint64> expected;  // none: refused
  };
  const QList<Case> cases = {
      {"just below",
       [](auto& f) {
         f.countAt(kLargestCash - 1000, kT1);
         f.sale(999, 999, kT2);
       },
       kLargestCash - 1},
      {"at the limit",
       [](auto& f) {
         f.countAt(kLargestCash - 1000, kT1);
         f.sale(1000, 1000, kT2);
       },
       kLargestCash},
      {"past the limit",
       [](auto& f) {
         f.countAt(kLargestCash - 1000, kT1);
         f.sale(1001, 1001, kT2);
       },
       std::nullopt},
      {"money out past the limit",
       [](auto& f) {
         f.purchase(QStringLiteral("purchase"), kLargestCash, kLargestCash, kT2);
         f.movement(QStringLiteral("withdraw"), 1, kT2);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.exec(
        QStringLiteral("DELETE FROM \"Transaction\"; DELETE FROM \"Purchase\"; DELETE FROM \"Expense\"; "
                       "DELETE FROM \"CashCount\";"));
    c.add(*this);
    EXPECT_EQ(expectedCashAmount(expected()), c.expected);
    const qint64 countsBefore = scalar(QStringLiteral("SELECT COUNT(*) FROM CashCount"));
    const auto made = CreateCashCount(*counts).call(500, QStringLiteral("manual"), std::nullopt, kStore);
    if (c.expected) {
      ASSERT_TRUE(made.isSuccess()) << made.error().toString().toStdString();
      EXPECT_EQ(made.data().expected, *c.expected);
      EXPECT_EQ(cashCountVerdictText(made.data()), cashDifferenceText(500 - *c.expected));
      continue;
    }
    ASSERT_TRUE(made.isFailure());
    EXPECT_TRUE(made.error().is(AmountError::valueTooLarge)) << made.error().toString().toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CashCount")), countsBefore);
  }
  // A stored count whose difference leaves 64 bits reads "too large", never a wrapped figure.
  CashCount odd;
  odd.counted = kLargestCash;
  odd.expected = -1;
  EXPECT_EQ(cashCountDifference(odd), std::nullopt);
  EXPECT_EQ(cashCountTone(odd), CashDifferenceTone::over);
  EXPECT_EQ(cashCountVerdictText(odd),
            translate(QStringLiteral("cashOver")) + QLatin1Char(' ') + translate(QStringLiteral("valueTooLarge")));
}

// The sums kept beside the rows answer what the whole history's statements
// answer, after every kind of write: rows already there when they are made,
// sales, returns, payments, purchases, cash movements, edits that move a row
// in or out of a sum, deletes, another store's rows, and a save that failed.
TEST_F(ExpectedCashTest, KeptSumsAreTheWholeHistorysSumsAfterEveryWrite) {
  const QString farFuture = QStringLiteral("9999-12-31T23:59:59.999");
  // The statements over the whole history (a bound past every row takes that
  // way), beside the kept sums the never-counted read takes.
  const auto same = [&](const char* step) {
    SCOPED_TRACE(step);
    const ExpectedCashBreakdown whole = expected(farFuture);
    const std::optional<CashSums> kept = keptCashSums(db, kStore);
    ASSERT_TRUE(kept.has_value());
    const ExpectedCashBreakdown read = expected();
    for (const auto& [name, ours, theirs] : QList<std::tuple<const char*, qint64, qint64>>{
             {"cash sales", read.cashSales, whole.cashSales},
             {"refunds", read.saleRefunds, whole.saleRefunds},
             {"customer payments", read.customerPayments, whole.customerPayments},
             {"supplier payments", read.supplierPayments, whole.supplierPayments},
             {"deposits", read.deposits, whole.deposits},
             {"withdrawals", read.withdrawals, whole.withdrawals}})
      EXPECT_EQ(ours, theirs) << name;
    EXPECT_EQ((*kept)[size_t(CashSum::cashSales)], whole.cashSales);
  };
  // Rows before the sums are made: the first fill takes them.
  sale(900, 1000, kT1);
  purchase(QStringLiteral("purchase"), 10000, 4000, kT1);
  EXPECT_FALSE(keptCashSums(db, kStore).has_value());
  ASSERT_TRUE(ensureCashRunningTotals(db));
  ASSERT_TRUE(ensureCashRunningTotals(db));  // once only
  same("first fill");
  EXPECT_EQ(expected().cashSales, 900);
  EXPECT_EQ(expected().supplierPayments, 4000);
  // A trigger lost (a table rebuilt by a later schema): the sums left are not
  // read, and all is made and filled again.
  db.exec(QStringLiteral("DROP TRIGGER \"cash_running_Expense_ins\""));
  movement(QStringLiteral("deposit"), 10, kT1);
  EXPECT_FALSE(keptCashSums(db, kStore).has_value());
  EXPECT_EQ(expected().deposits, 10);
  ASSERT_TRUE(ensureCashRunningTotals(db));
  same("made again");
  EXPECT_EQ(expected().deposits, 10);

  const QList<std::pair<const char*, std::function<void()>>> writes = {
      {"sale with a customer", [&] { sale(900, 1000, kT2, 77); }},
      {"debt sale", [&] { sale(1000, 300, kT2, 77, QStringLiteral("debt")); }},
      {"bank sale", [&] { sale(900, 900, kT2, std::nullopt, QStringLiteral("bank")); }},
      {"return", [&] { sale(-400, -400, kT2, std::nullopt, QStringLiteral("cash"), QStringLiteral("return")); }},
      {"sale without a kind or a method",
       [&] {
         db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount, receivedAmount, createdAt) "
                               "VALUES (?, ?, 250, NULL, ?)"),
                {generateRowId(), kStore, kT2});
         db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount, receivedAmount, kind, "
                               "paymentMethod, createdAt) VALUES (?, ?, 250, 300, NULL, NULL, ?)"),
                {generateRowId(), kStore, kT2});
       }},
      {"customer payments", [&] {
         customerPayment(500, kT2);
         customerPayment(500, kT2, QStringLiteral("bank"));
       }},
      {"purchases and a supplier payment",
       [&] {
         purchase(QStringLiteral("purchase"), 700, std::nullopt, kT2);
         purchase(QStringLiteral("payment"), -1000, std::nullopt, kT2);
         purchase(QStringLiteral("return"), 2000, 2000, kT2);
       }},
      {"deposit and withdrawal",
       [&] {
         movement(QStringLiteral("deposit"), 3000, kT2);
         movement(QStringLiteral("withdraw"), 120, kT2);
         movement(QStringLiteral("ownerDraw"), 80, kT2);
       }},
      {"another store's rows",
       [&] {
         db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES ('store-2', 'Other')"));
         db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount, receivedAmount, kind, "
                               "paymentMethod, createdAt) VALUES (?, 'store-2', 5000, 5000, 'sale', 'cash', ?)"),
                {generateRowId(), kT2});
       }},
      {"a sale paid by bank after all",
       [&] { db.run(QStringLiteral("UPDATE \"Transaction\" SET paymentMethod = 'bank' WHERE customerId = 77 AND "
                                   "paymentMethod = 'cash'")); }},
      {"a sale made a return and an amount changed",
       [&] {
         db.run(QStringLiteral("UPDATE \"Transaction\" SET kind = 'return', receivedAmount = -250 WHERE "
                               "receivedAmount IS NULL"));
         db.run(QStringLiteral("UPDATE \"Purchase\" SET paidAmount = 6000 WHERE paidAmount = 4000"));
       }},
      {"a row moved to the other store",
       [&] { db.run(QStringLiteral("UPDATE \"Expense\" SET createdById = 'store-2' WHERE kind = 'ownerDraw'")); }},
      {"deletes",
       [&] {
         db.run(QStringLiteral("DELETE FROM \"Transaction\" WHERE kind = 'return'"));
         db.run(QStringLiteral("DELETE FROM \"AccountMovement\""));
         db.run(QStringLiteral("DELETE FROM \"Expense\" WHERE kind = 'deposit'"));
       }},
  };
  for (const auto& [name, write] : writes) {
    write();
    same(name);
  }
  EXPECT_EQ(keptCashSums(db, QStringLiteral("store-2")).value()[size_t(CashSum::cashSales)], 5000);
  EXPECT_TRUE(keptCashSums(db, QStringLiteral("no-such-store")) == std::make_optional(CashSums{}));

  // A save that fails leaves the sums as they were, with its rows.
  const std::optional<CashSums> before = keptCashSums(db, kStore);
  EXPECT_THROW(db.transaction([&] {
    sale(700, 700, kT3);
    movement(QStringLiteral("deposit"), 50, kT3);
    throw std::runtime_error("the save fails");
  }),
               std::runtime_error);
  EXPECT_TRUE(keptCashSums(db, kStore) == before);
  same("after the failed save");

  // Past the 64-bit range nothing is kept: the read sums the history and
  // refuses, as without the kept sums.
  purchase(QStringLiteral("purchase"), kLargestCash, kLargestCash, kT3);
  purchase(QStringLiteral("purchase"), kLargestCash, kLargestCash, kT3);
  EXPECT_FALSE(keptCashSums(db, kStore).has_value());
  EXPECT_TRUE(GetExpectedCash(*counts).call(kStore).isFailure());
}

// The first start's fill: in place for a small history, else the older rows
// summed on a read connection, their answer through the event loop. Until
// it is in the expected cash sums the history and the till's writes go on;
// after it the kept sums are the history's, rows written before, during
// and after it included.
TEST_F(ExpectedCashTest, FirstFillOfTheSumsIsInPlaceOnlyForASmallHistory) {
  const QString farFuture = QStringLiteral("9999-12-31T23:59:59.999");
  sale(900, 1000, kT1);
  sale(-400, -400, kT1, std::nullopt, QStringLiteral("cash"), QStringLiteral("return"));
  customerPayment(500, kT1);
  purchase(QStringLiteral("purchase"), 10000, 4000, kT1);
  movement(QStringLiteral("deposit"), 3000, kT1);
  struct Case {
    const char* name;
    int inPlaceRows;
    bool answeredAtOnce;
  };
  for (const Case& c : {Case{"small history", 1000, true}, Case{"five rows over a limit of four", 4, false},
                        Case{"any row over a limit of none", 0, false}}) {
    SCOPED_TRACE(c.name);
    db.exec(QStringLiteral("DROP TABLE IF EXISTS \"CashRunningTotal\""));
    ASSERT_FALSE(cashRunningTotalsKept(db));
    const ExpectedCashBreakdown whole = expected(farFuture);
    const ExpectedCashBreakdown before = expected();
    EXPECT_EQ(before.cashSales, whole.cashSales);
    EXPECT_EQ(before.supplierPayments, whole.supplierPayments);
    std::optional<bool> kept;
    QObject owner;
    startCashRunningTotals(db, &owner, [&](bool k) { kept = k; }, c.inPlaceRows);
    EXPECT_EQ(kept.has_value(), c.answeredAtOnce);
    if (!c.answeredAtOnce) {
      EXPECT_FALSE(keptCashSums(db, kStore).has_value());
      // Rows written while the older ones are summed, before or after its snapshot.
      sale(50, 50, kT2);
      movement(QStringLiteral("withdraw"), 20, kT2);
      EXPECT_EQ(expected().cashSales, whole.cashSales + 50);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept.has_value(); }, 10000));
    EXPECT_TRUE(*kept);
    const ExpectedCashBreakdown now = expected(farFuture);
    const std::optional<CashSums> sums = keptCashSums(db, kStore);
    ASSERT_TRUE(sums.has_value());
    for (const auto& [name, sum, theirs] : QList<std::tuple<const char*, CashSum, qint64>>{
             {"cash sales", CashSum::cashSales, now.cashSales},
             {"refunds", CashSum::saleRefunds, -now.saleRefunds},
             {"customer payments", CashSum::customerPayments, now.customerPayments},
             {"supplier payments", CashSum::supplierPayments, now.supplierPayments},
             {"deposits", CashSum::deposits, now.deposits},
             {"withdrawals", CashSum::withdrawals, now.withdrawals}})
      EXPECT_EQ((*sums)[size_t(sum)], theirs) << name;
    EXPECT_EQ(expected().cashSales, now.cashSales);
    // Made once: a second start finds them and answers at once.
    std::optional<bool> again;
    startCashRunningTotals(db, &owner, [&](bool k) { again = k; }, 0);
    EXPECT_EQ(again, std::make_optional(true));
    // And they follow the rows written after the fill.
    sale(100, 100, kT2);
    EXPECT_EQ(keptCashSums(db, kStore).value()[size_t(CashSum::cashSales)], now.cashSales + 100);
  }
  // The program closed before the older rows were added: the sums are not
  // read, writes go on, and the next start fills them.
  {
    QObject closing;
    std::optional<bool> never;
    db.exec(QStringLiteral("DROP TABLE \"CashRunningTotal\""));
    startCashRunningTotals(db, &closing, [&](bool k) { never = k; }, 0);
    EXPECT_FALSE(never.has_value());
  }
  EXPECT_FALSE(keptCashSums(db, kStore).has_value());
  sale(100, 100, kT3);
  const qint64 cashSales = expected(farFuture).cashSales;
  EXPECT_EQ(expected().cashSales, cashSales);
  QObject owner;
  std::optional<bool> kept;
  startCashRunningTotals(db, &owner, [&](bool k) { kept = k; }, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return kept.has_value(); }, 10000));
  EXPECT_EQ(keptCashSums(db, kStore).value()[size_t(CashSum::cashSales)], cashSales);
}

TEST(CashAmounts, TypedAmountsNeverWrap) {
  struct Case {
    QString text;
    std::optional<qint64> value;
  };
  for (const Case& c : QList<Case>{{" 250 ", 250},
                                   {"0", 0},
                                   {"", std::nullopt},
                                   {"12a", std::nullopt},
                                   {"-5", std::nullopt},
                                   {"9223372036854775807", std::numeric_limits<qint64>::max()},
                                   {"9223372036854775808", std::nullopt},
                                   {"12345678901234567890", std::nullopt}}) {
    EXPECT_EQ(parseCashAmount(c.text), c.value) << c.text.toStdString();
  }
  const QStringList blank(9, QString());
  EXPECT_EQ(denominationTotal(blank), 0);
  QStringList notes = blank;
  notes[0] = QStringLiteral("3");
  notes[8] = QStringLiteral(" 4 ");
  EXPECT_EQ(denominationTotal(notes), 6020);
  notes[4] = QStringLiteral("x");  // not a number: counts 0
  EXPECT_EQ(denominationTotal(notes), 6020);
  notes[4] = QStringLiteral("12345678901234567890");
  EXPECT_EQ(denominationTotal(notes), std::nullopt);
  QStringList product = blank;
  product[0] = QStringLiteral("9223372036854775807");  // fits alone, not times 2000
  EXPECT_EQ(denominationTotal(product), std::nullopt);
  QStringList sum = blank;
  sum[8] = QStringLiteral("1844674407370955161");  // 5 x this fits; the 10s push it over
  sum[7] = QStringLiteral("1");
  EXPECT_EQ(denominationTotal(sum), std::nullopt);
}

}  // namespace
}  // namespace pos::test
