// The statistics periods, statements and folding over a real store file, and
// the small display rules of the page.

#include "statistics_fixture.h"

#include <gtest/gtest.h>

#include "cash/statistics_figures.h"
#include "cash/statistics_periods.h"
#include "cash/statistics_repository.h"
#include "suppliers/supplier_balance.h"
#include "suppliers/supplier_names.h"

namespace pos {
namespace {

using test::StatisticsFixture;

QDateTime at(int y, int m, int d, int h = 0, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min)); }

// Expected values for one period at one moment. Both ranges include their start and exclude their
// end.
struct RangeCase {
  const char* name;
  StatisticsPeriod period;
  QDateTime now;
  QDateTime start, end;                         // the period's range
  std::optional<QDateTime> prevStart, prevEnd;  // its comparison
};

// The comparison starts one period earlier and lasts as long as the current period has run. On 15
// March at 14:00, 14 days and 14 hours have passed, so February is taken up to the 15th at 14:00.
// It is cut at the start of the current period: on 31 March at 10:00 the same sum gives 3 March,
// which becomes 1 March. At exactly midnight nothing has elapsed, and the whole previous day is
// used. Weeks start on Sunday.
TEST(StatisticsPeriods, RangesAndComparisons) {
  const RangeCase cases[] = {
      {"month mid-way", StatisticsPeriod::month, at(2025, 3, 15, 14), at(2025, 3, 1), at(2025, 4, 1), at(2025, 2, 1),
       at(2025, 2, 15, 14)},
      {"month on the 31st", StatisticsPeriod::month, at(2025, 3, 31, 10), at(2025, 3, 1), at(2025, 4, 1),
       at(2025, 2, 1), at(2025, 3, 1)},
      {"today at 14:00", StatisticsPeriod::today, at(2025, 3, 15, 14), at(2025, 3, 15), at(2025, 3, 16),
       at(2025, 3, 14), at(2025, 3, 14, 14)},
      {"today at midnight", StatisticsPeriod::today, at(2025, 3, 15), at(2025, 3, 15), at(2025, 3, 16), at(2025, 3, 14),
       at(2025, 3, 15)},
      {"yesterday", StatisticsPeriod::yesterday, at(2025, 3, 15, 9), at(2025, 3, 14), at(2025, 3, 15), at(2025, 3, 13),
       at(2025, 3, 14)},
      {"week on a Sunday", StatisticsPeriod::week, at(2025, 3, 16, 9), at(2025, 3, 16), at(2025, 3, 23), at(2025, 3, 9),
       at(2025, 3, 9, 9)},
      {"week on a Saturday", StatisticsPeriod::week, at(2025, 3, 22, 9), at(2025, 3, 16), at(2025, 3, 23),
       at(2025, 3, 9), at(2025, 3, 15, 9)},
      {"month in December", StatisticsPeriod::month, at(2024, 12, 5), at(2024, 12, 1), at(2025, 1, 1), at(2024, 11, 1),
       at(2024, 11, 5)},
      {"month in January", StatisticsPeriod::month, at(2025, 1, 10), at(2025, 1, 1), at(2025, 2, 1), at(2024, 12, 1),
       at(2024, 12, 10)},
      // The elapsed part is a duration: 59 days after 1 January 2024 is 29 February.
      {"year", StatisticsPeriod::year, at(2025, 3, 1), at(2025, 1, 1), at(2026, 1, 1), at(2024, 1, 1), at(2024, 2, 29)},
  };
  for (const RangeCase& c : cases) {
    // Names the failing row, as the expectations below are shared by all cases.
    SCOPED_TRACE(c.name);
    const StatsDateRange r = statisticsDateRange(c.period, c.now);
    EXPECT_EQ(r, (StatsDateRange{c.start, c.end}));
    // The comparison is derived from the range just computed, not from the period alone.
    const auto p = statisticsPreviousRange(c.period, r, c.now);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (StatsDateRange{c.prevStart, c.prevEnd}));
  }
  // The all period has neither start nor end, so there is nothing of equal length to compare it
  // with.
  const StatsDateRange all = statisticsDateRange(StatisticsPeriod::all, at(2025, 3, 15));
  EXPECT_EQ(all, StatsDateRange{});
  EXPECT_FALSE(statisticsPreviousRange(StatisticsPeriod::all, all, at(2025, 3, 15)));
  // Custom ranges cover whole days; one chosen day, or today without any.
  EXPECT_EQ(statisticsDateRange(StatisticsPeriod::custom, at(2025, 3, 15, 9), QDate(2025, 2, 3), std::nullopt),
            (StatsDateRange{at(2025, 2, 3), at(2025, 2, 4)}));
  // With no day chosen, the time of day in now is dropped and the whole of 15 March is covered.
  EXPECT_EQ(statisticsDateRange(StatisticsPeriod::custom, at(2025, 3, 15, 9)),
            (StatsDateRange{at(2025, 3, 15), at(2025, 3, 16)}));
  // A past custom range compares with the same length just before it.
  const StatsDateRange past =
      statisticsDateRange(StatisticsPeriod::custom, at(2025, 3, 15), QDate(2025, 2, 10), QDate(2025, 2, 12));
  // 10 to 12 February is three whole days ending at 13 February 00:00, so the comparison runs from
  // the 7th up to the 10th, where the chosen range begins.
  EXPECT_EQ(*statisticsPreviousRange(StatisticsPeriod::custom, past, at(2025, 3, 15)),
            (StatsDateRange{at(2025, 2, 7), at(2025, 2, 10)}));
}

TEST(StatisticsPeriods, ChartedByDayUpTo62DaysAndFilterTexts) {
  const QDateTime now = at(2025, 6, 1);
  // Both chosen days count: 1 January to 3 March 2025 is 31 + 28 + 3 = 62 days, the last length
  // charted by day. One day more makes the range wide.
  EXPECT_FALSE(
      isWideDateRange(statisticsDateRange(StatisticsPeriod::custom, now, QDate(2025, 1, 1), QDate(2025, 3, 3))));
  EXPECT_TRUE(
      isWideDateRange(statisticsDateRange(StatisticsPeriod::custom, now, QDate(2025, 1, 1), QDate(2025, 3, 4))));
  EXPECT_FALSE(isWideDateRange(statisticsDateRange(StatisticsPeriod::month, now)));
  EXPECT_TRUE(isWideDateRange(statisticsDateRange(StatisticsPeriod::year, now)));
  // A range without ends has no length to measure and counts as wide.
  EXPECT_TRUE(isWideDateRange({}));

  // The prefix goes on every column, and the end is compared with < to keep it exclusive. The
  // bounds are text with milliseconds, the same form as the stored createdAt; in this fixed-width
  // form text order is time order.
  const SqlFilter f = ownerDateRangeFilter("acc", {at(2025, 3, 1), at(2025, 4, 1)}, "t.");
  EXPECT_EQ(f.where, "t.createdById = ? AND t.createdAt >= ? AND t.createdAt < ?");
  EXPECT_EQ(f.args, (QVariantList{"acc", "2025-03-01T00:00:00.000", "2025-04-01T00:00:00.000"}));
  // Without bounds the date conditions disappear, but the owner condition stays, so an open range
  // still can't reach another store's rows.
  const SqlFilter none = ownerDateRangeFilter("acc", {});
  EXPECT_EQ(none.where, "createdById = ?");
  EXPECT_EQ(none.args, QVariantList{"acc"});

  EXPECT_EQ(statsDateText(QDate(2025, 3, 7)), "07/03/2025");
  EXPECT_EQ(trendLabelText(QDate(2025, 3, 7), false), "07/03");
  EXPECT_EQ(trendLabelText(QDate(2025, 3, 7), true), "03/25");
  // The year is its remainder after 100 without padding, so 2005 gives 5, not 05.
  EXPECT_EQ(trendLabelText(QDate(2005, 1, 20), true), "01/5");
  // Keys put the year first and pad the month and day, so they sort by date, unlike the labels
  // above.
  EXPECT_EQ(trendBucketKey(QDate(2025, 3, 7), false), "2025-03-07");
  EXPECT_EQ(trendBucketKey(QDate(2025, 3, 7), true), "2025-03");
  EXPECT_EQ(statsRangeText(statisticsDateRange(StatisticsPeriod::today, at(2025, 3, 7, 9))), "07/03/2025");
  // 19 March 2025 is a Wednesday, in the week from the 16th up to the 23rd, exclusive. The text
  // shows the last day covered, the 22nd, not the stored end.
  EXPECT_TRUE(statsRangeText(statisticsDateRange(StatisticsPeriod::week, at(2025, 3, 19))).contains("16/03/2025"));
  EXPECT_TRUE(statsRangeText(statisticsDateRange(StatisticsPeriod::week, at(2025, 3, 19))).contains("22/03/2025"));
}

// Pins how each kind of row reaches the totals. Sales count by what was received, and the unpaid
// rest becomes debt; returns carry negative amounts and run through the same sums.
TEST_F(StatisticsFixture, SummaryFoldsPaymentsReturnsAndExpenseCategories) {
  sale(1000, 1000, "cash", "sale", "retail", {{{1, 2, 500, 300}}});
  sale(500, 500, "bank", "sale", "retail", {{{2, 1, 500, 200}}});
  sale(800, 300, "cash", "sale", "retail", {{{3, 4, 200, 100}}});
  sale(-200, -200, "cash", "return", "retail", {{{1, -1, 200, 300}}});
  sale(-100, 0, "cash", "return", "retail", {{{3, -1, 100, 100}}});
  // Stamped exactly at the end of march(), so it checks that the end is exclusive.
  sale(999, 999, "cash", "sale", "retail", {}, "2025-04-01T00:00:00.000");  // outside
  sale(777, 777, "cash", "sale", "retail", {}, kAt, "store-2");             // another store
  expense(100, "withdraw", "Rent");
  // The leading blank must be trimmed away, or this would form a second category beside Rent.
  expense(50, "withdraw", " Rent");
  expense(30, "withdraw", QVariant());
  expense(70, "ownerDraw", QVariant());
  expense(500, "deposit", QVariant());
  auto src = source();
  const auto r = src.getSummary(kStore, march());
  // The streamed message is evaluated only when the assertion fails, so error() isn't asked of a
  // successful result.
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  const StatsSummary& s = r.data();
  EXPECT_EQ(s.receipts, 3);
  EXPECT_EQ(s.grossSales, 2300);
  EXPECT_EQ(s.returnsTotal, 300);
  EXPECT_EQ(s.returnsCount, 2);
  // 1000 + 300 - 200. The second return paid nothing back, so it leaves cash alone and lowers debt
  // instead.
  EXPECT_EQ(s.cash, 1100);
  EXPECT_EQ(s.bank, 500);
  // The third sale leaves 800 - 300 = 500 unpaid, and the unpaid return takes off 100.
  EXPECT_EQ(s.debt, 400);
  EXPECT_EQ(s.netSales(), 2000);
  // Returns lower retail sales, units and cost, not gross sales.
  EXPECT_EQ(s.retailSales, 2000);
  EXPECT_EQ(s.wholesaleSales, 0);
  EXPECT_EQ(s.unitsSold, 2 + 1 + 4 - 1 - 1);
  EXPECT_EQ(s.costOfSales, 600 + 200 + 400 - 300 - 100);
  // 100 + 50 + 30: withdrawals only. The owner's draw is reported apart and the deposit is no
  // expense.
  EXPECT_EQ(s.storeExpenses, 180);
  // An expense with a null category is kept under the empty key, so the categories still add up to
  // storeExpenses.
  EXPECT_EQ(s.expensesByCategory, (QMap<QString, qint64>{{"Rent", 150}, {"", 30}}));
  EXPECT_EQ(s.ownerDraws, 70);
  EXPECT_EQ(s.averageReceipt(), 767);  // 2300 / 3 rounded
  EXPECT_EQ(s.retained(), 2000 - 800 - 180 - 70);
}

// Covers the figures that describe the store as it stands, without a date range: stock value,
// customer balances and supplier balances.
TEST_F(StatisticsFixture, SnapshotValuesStockAndFoldsSupplierNamesLikeTheSupplierPages) {
  product(1, 10, 0, 50, 100, QVariant());
  product(2, -3, 20, 20, 40, 30);
  product(3, 5, 10, 10, 20, 15, 5);
  purchase("purchase", "ÉPICERIE Nord", 1000, 0);
  purchase("purchase", " épicerie nord", 500, 0);
  purchase("purchase", "Other", 300, QVariant());  // paid in full
  purchase("return", "Back", 200, QVariant());
  purchase("purchase", "   ", 900, 0);  // no supplier
  db.run("INSERT INTO \"Customer\" (id, createdById, name) VALUES (5, ?, 'Ali'), (6, ?, 'Badr')", {kStore, kStore});
  db.run(
      "INSERT INTO \"AccountMovement\" (id, customerId, amount, type, createdById) VALUES (1, 5, 700, 'debit', ?), "
      "(2, 5, 200, 'credit', ?), (3, 6, 50, 'credit', ?)",
      {kStore, kStore, kStore});
  auto src = source();
  const auto r = src.getSnapshot(kStore);
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  const StatsSnapshot& n = r.data();
  EXPECT_EQ(n.productCount, 3);
  // 10 + 5. The product at -3 adds neither units nor value; otherwise it would hide part of the
  // real stock.
  EXPECT_EQ(n.stockUnits, 15);
  // Product 1 has an average cost of 0, so its purchase price is used: 10 x 50 = 500. Product 3
  // gives 5 x 10 = 50.
  EXPECT_EQ(n.stockCost, 500 + 50);
  EXPECT_EQ(n.stockRetail, 1000 + 100);
  // Product 1 has no wholesale price and falls back to its retail price, 10 x 100; product 3 adds
  // 5 x 15.
  EXPECT_EQ(n.stockWholesale, 1000 + 75);
  EXPECT_EQ(n.outOfStockCount, 1);
  // Product 3 has 5 left with a threshold of 5, so reaching the threshold already counts as low.
  EXPECT_EQ(n.lowStockCount, 1);
  ASSERT_EQ(n.outOfStock.size(), 1);
  EXPECT_EQ(n.outOfStock[0].stock, -3);
  ASSERT_EQ(n.lowStock.size(), 1);
  EXPECT_EQ(n.lowStock[0].id, 3);
  // Ali owes 700 - 200 = 500. Badr's 50 in credit is reported separately and isn't netted against
  // it.
  EXPECT_EQ(n.customersDebt, 500);
  EXPECT_EQ(n.debtorsCount, 1);
  EXPECT_EQ(n.customersCredit, 50);
  ASSERT_EQ(n.topDebtors.size(), 1);
  EXPECT_EQ(n.topDebtors[0], (ChartDataRow{5, "Ali", 500, 0}));
  // The two spellings of one supplier owe 1000 + 500. The fully paid purchase adds nothing, and
  // the 900 with a blank supplier belongs to nobody.
  EXPECT_EQ(n.suppliersDebt, 1500);
  // A return with no paid amount counts in full as credit with that supplier.
  EXPECT_EQ(n.suppliersCredit, 200);
  ASSERT_EQ(n.topSuppliersOwed.size(), 1);
  EXPECT_EQ(n.topSuppliersOwed[0].amount, 1500);
  // Lower-case é sorts after É, so the second spelling wins once its leading blank is trimmed.
  EXPECT_EQ(n.topSuppliersOwed[0].label, "épicerie nord");  // the greatest trimmed name

  // The supplier pages fold the same two names into the same one supplier.
  Purchase a, b;
  a.supplierName = "ÉPICERIE Nord";
  a.totalAmount = 1000;
  a.paidAmount = 0;
  b.supplierName = " épicerie nord";
  b.totalAmount = 500;
  b.paidAmount = 0;
  // The result is keyed by normalized name, so the lookup below must normalize too.
  const auto balances = supplierBalancesByName({a, b});
  EXPECT_EQ(balances.size(), 1);
  EXPECT_EQ(balances.value(normalizedSupplierName(QStringLiteral("ÉPICERIE Nord"))), 1500);
}

// The balance comes from the account movements, while the name comes from the customer's sales.
// Sale 82 is later than 81 and wins; 83 is later still but its name is blank, and 84 belongs to
// another owner.
TEST_F(StatisticsFixture, ADeletedCustomersDebtKeepsTheNameItsSalesKept) {
  // Customer 8 was deleted after two credit sales; 9 after a manual debit only.
  db.run(
      "INSERT INTO \"Transaction\" (id, createdById, customerId, customerName, totalAmount, createdAt) VALUES "
      "(81, ?, 8, 'Old name', 100, '2025-01-01T10:00:00.000'), (82, ?, 8, 'Karim B.', 300, "
      "'2025-02-01T10:00:00.000'), (83, ?, 8, '  ', 50, '2025-02-02T10:00:00.000'), (84, 'other', 8, 'Elsewhere', "
      "50, '2025-03-01T10:00:00.000')",
      {kStore, kStore, kStore});
  db.run(
      "INSERT INTO \"AccountMovement\" (id, customerId, amount, type, createdById) VALUES (1, 8, 400, 'debit', ?), "
      "(2, 9, 90, 'debit', ?)",
      {kStore, kStore});
  auto src = source();
  const auto r = src.getSnapshot(kStore);
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  ASSERT_EQ(r.data().topDebtors.size(), 2);
  EXPECT_EQ(r.data().topDebtors[0], (ChartDataRow{8, "Karim B.", 400, 0}));
  // Customer 9 has no sale to take a name from, yet the debt must stay in the list, so the label
  // is left empty.
  EXPECT_EQ(r.data().topDebtors[1], (ChartDataRow{9, "", 90, 0}));  // the screen names it a deleted customer
}

// Checks that the purchase lists are netted by product, cut at ten with the rest summed, and that
// the trend has a point for each day, with or without sales.
TEST_F(StatisticsFixture, ChartsTopListsSharesAndTrend) {
  // 5 bought at 100 and returned: not purchased at all.
  purchase("purchase", "S", 500, QVariant(), "[" + line(1, 5, 100) + "]");
  purchase("return", "S", 500, QVariant(), "[" + line(1, 5, 100) + "]");
  QStringList lines;
  // Products 100 to 111 cost 10, 20 and so on up to 120, which adds up to the 780 of the purchase
  // below.
  for (int i = 0; i < 12; ++i) lines << line(100 + i, 1, 10 * (i + 1));
  purchase("purchase", "S", 780, QVariant(), "[" + lines.join(",") + "]");
  purchase("payment", "S", 999, QVariant(), "[" + line(1, 99, 99) + "]");  // payments carry no goods
  sale(300, 300, "cash", "sale", "retail", {{{7, 3, 100, 60}}}, "2025-03-02T09:00:00.000");
  auto src = source();
  const auto r = src.getCharts(kStore, march());
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  const StatsCharts& c = r.data();
  // March is short enough to be charted by day.
  EXPECT_FALSE(c.monthly);
  ASSERT_EQ(c.topPurchased.size(), 10);
  EXPECT_EQ(c.topPurchased[0].id, 111);
  EXPECT_EQ(c.topPurchased[0].amount, 120);
  for (const ProductSalesRow& p : c.topPurchased) EXPECT_NE(p.id, 1);
  // The ten dearest are 111 down to 102; products 100 and 101, at 10 and 20, fall into the rest.
  EXPECT_EQ(c.othersPurchased, 10 + 20);
  // The trend runs from the 1st to "now" (15 March 14:00): 15 points.
  ASSERT_EQ(c.trend.size(), 15);
  // Index 1 is 2 March. Profit is 3 x (100 - 60) = 120, using the purchase price kept on the sale
  // line.
  EXPECT_EQ(c.trend[1], (TrendPoint{at(2025, 3, 2), 300, 120}));
  ASSERT_EQ(c.topSold.size(), 1);
  EXPECT_EQ(c.topSold[0], (ProductSalesRow{7, "P7", 3, 300, 0}));
  ASSERT_EQ(c.bySeller.size(), 1);
  // A seller is the user name and device name joined, with no id of its own.
  EXPECT_EQ(c.bySeller[0], (ChartDataRow{std::nullopt, QString("Sara • PC-1"), 300, 1}));

  // 1 of 300 is 0.33 per cent and keeps one decimal; an even half is shown without any.
  EXPECT_EQ(shareText(1, 300), "0.3 %");
  EXPECT_EQ(shareText(150, 300), "50 %");
}

// With no rows at all, each query must still succeed and give zeros or empty lists instead of an
// error.
TEST_F(StatisticsFixture, EmptyStoreAndFutureRangeTrends) {
  auto src = source();
  const auto month = src.getCharts(kStore, march());
  ASSERT_TRUE(month.isSuccess());
  // Days without sales still get a point, so the chart line has no gaps.
  ASSERT_EQ(month.data().trend.size(), 15);
  for (const TrendPoint& p : month.data().trend) EXPECT_EQ(p.sales + p.profit, 0);
  const StatsDateRange future{at(2025, 5, 1), at(2025, 5, 8)};
  const auto ahead = src.getCharts(kStore, future);
  ASSERT_TRUE(ahead.isSuccess());
  // The range starts after the fixed now of 15 March, so there are no elapsed days to fill; a
  // single point at its start remains.
  ASSERT_EQ(ahead.data().trend.size(), 1);
  EXPECT_EQ(ahead.data().trend[0].date, at(2025, 5, 1));
  const auto all = src.getCharts(kStore, {});
  ASSERT_TRUE(all.isSuccess());
  // An open range has no first day to fill from, so without sales the trend has no points.
  EXPECT_TRUE(all.data().trend.isEmpty());
  EXPECT_TRUE(all.data().monthly);
  const auto summary = src.getSummary(kStore, {});
  ASSERT_TRUE(summary.isSuccess());
  // Sums over no rows must come out as the defaults, not as a failure on null.
  EXPECT_EQ(summary.data(), StatsSummary{});
}

// One unreadable purchase or one overflowing sum must fail the report as a whole, as a partial
// total would look like a correct one. The rows are deleted between steps so that each failure has
// a single cause.
TEST_F(StatisticsFixture, BadLinesAndOverflowFailTheWholeReport) {
  StatisticsLocalDataSource local = source();
  StatisticsRepositoryImpl repo(local);
  // This is well-formed JSON, but an object where a list of lines is expected.
  purchase("purchase", "S", 10, QVariant(), "{\"not\":\"a list\"}");
  const auto bad = loadStatisticsReport(repo, StatisticsPeriod::month, at(2025, 3, 15, 14), {}, {}, kStore);
  ASSERT_TRUE(bad.isFailure());
  db.run("DELETE FROM \"Purchase\"");
  // A quantity of 1.5 must be refused, not rounded or cut to a whole number.
  purchase("purchase", "S", 10, QVariant(), "[{\"productId\":1,\"quantity\":1.5,\"purchaseCost\":10}]");
  EXPECT_TRUE(loadStatisticsReport(repo, StatisticsPeriod::month, at(2025, 3, 15, 14), {}, {}, kStore).isFailure());
  db.run("DELETE FROM \"Purchase\"");
  // Two lines whose quantity x cost sum past 2^63: an error, never a wrapped figure.
  const qint64 big = 3037000500;  // big * big > 2^63 - 1
  // This line is enough by itself: its product is 9223372037000250000, above the limit of
  // 9223372036854775807. The multiplication has to be checked as well as the adding up.
  purchase("purchase", "S", 10, QVariant(), "[" + line(1, big, big) + "]");
  const auto over = loadStatisticsReport(repo, StatisticsPeriod::month, at(2025, 3, 15, 14), {}, {}, kStore);
  ASSERT_TRUE(over.isFailure());
  EXPECT_EQ(over.error().message, "statsOverflow");
  db.run("DELETE FROM \"Purchase\"");
  expense(std::numeric_limits<qint64>::max(), "withdraw", "A");
  // Each category fits in 64 bits by itself; only the total of both goes one past the limit.
  expense(1, "withdraw", "B");
  const auto sum = loadStatisticsReport(repo, StatisticsPeriod::month, at(2025, 3, 15, 14), {}, {}, kStore);
  ASSERT_TRUE(sum.isFailure());
  EXPECT_EQ(sum.error().message, "statsOverflow");
  db.run("DELETE FROM \"Expense\"");
  // With the bad rows gone the same repository succeeds again. The all period has no comparison,
  // so both previous values stay unset.
  const auto ok = loadStatisticsReport(repo, StatisticsPeriod::all, at(2025, 3, 15, 14), {}, {}, kStore);
  ASSERT_TRUE(ok.isSuccess());
  EXPECT_FALSE(ok.data().previousRange);
  EXPECT_FALSE(ok.data().previousSummary);
}

// The purchased products read from the stored bytes are what the text
// reader gives: every plain row is taken on the bytes, anything else is left
// to the text reader, and a row that fails fails the same way.
TEST(StatisticsPurchased, PlainBytesReadAsTheTextReaderReadsThem) {
  struct Case {
    const char* what;
    QByteArray items;
    // Tells which reader must take the row, so a byte reader that grows stricter or looser is
    // noticed even if the figures still agree.
    bool plain;  // read on the bytes
  };
  // Written as escapes, then turned into the UTF-8 bytes that the byte reader works on.
  const QByteArray arabic = QStringLiteral("\u0633\u0643\u0631 \u0661\u0643\u063a").toUtf8();
  // The id 9007199254740993 is 2^53 + 1, which a double can't hold; it would come back as
  // 9007199254740992 if ids passed through floating point. The id 9223372036854775808 is 2^63, one
  // past the largest qint64.
  const Case cases[] = {
      {"as written", R"([{"productId":1884980089979774090,"name":"Cola 1L","quantity":3,"purchaseCost":120,"stockBefore":0,"stockAfter":3}])", true},
      {"Arabic name", "[{\"productId\":7,\"name\":\"" + arabic + "\",\"quantity\":2,\"purchaseCost\":55}]", true},
      {"keys in another order, blanks, edited cost",
       "[ {\"purchaseCost\" : 40 ,\n\"quantity\":\t-2,\"originalCost\":35,\"productId\":9007199254740993} ,\r\n"
       "{\"productId\":7,\"name\":\"\",\"quantity\":1,\"purchaseCost\":9} ]",
       true},
      {"no name, no quantity", R"([{"productId":7,"purchaseCost":9}])", true},
      {"an empty list", "[]", true},
      {"an escape in the name", R"([{"productId":7,"name":"Cola \"1L\"","quantity":1,"purchaseCost":9}])", false},
      {"a fraction", R"([{"productId":7,"quantity":1.0,"purchaseCost":9}])", false},
      {"an exponent", R"([{"productId":7,"quantity":1,"purchaseCost":9e2}])", false},
      {"a leading zero", R"([{"productId":07,"quantity":1,"purchaseCost":9}])", false},
      {"minus zero", R"([{"productId":7,"quantity":-0,"purchaseCost":9}])", false},
      {"a key twice", R"([{"productId":7,"productId":8,"quantity":1}])", false},
      {"another key", R"([{"productId":7,"note":"x","quantity":1}])", false},
      {"a number past 64 bits", R"([{"productId":9223372036854775808,"quantity":1,"purchaseCost":9}])", false},
      {"text after the list", R"([{"productId":7,"quantity":1,"purchaseCost":9}] x)", false},
      // Read from the bytes as the whole text decodes it: the broken byte becomes U+FFFD.
      {"a name that is not UTF-8", "[{\"productId\":7,\"name\":\"A\xC3\",\"quantity\":1,\"purchaseCost\":9}]", true},
      {"a tab inside the name", "[{\"productId\":7,\"name\":\"A\tB\",\"quantity\":1,\"purchaseCost\":9}]", false},
      {"blanks only", " \n ", false},
      {"not a list", R"({"productId":7})", false},
      {"a line without its product", R"([{"quantity":1,"purchaseCost":9}])", false},
  };
  // Turns an exception into an empty result, so that a row that fails can be compared like one
  // that is read.
  const auto outcome = [](auto&& fold) -> std::optional<TopPurchased> {
    try {
      return fold();
    } catch (...) {
      return std::nullopt;
    }
  };
  // Two readings agree when both failed, or when both gave the same products and the same rest.
  const auto same = [](const std::optional<TopPurchased>& a, const std::optional<TopPurchased>& b) {
    return a.has_value() == b.has_value() && (!a || (a->top == b->top && a->others == b->others));
  };
  QList<QPair<QString, QVariant>> all;
  for (const Case& c : cases) {
    // Returns subtract, so each row is read with both signs; the reference gets the same choice
    // through its kind.
    for (qint64 sign : {1, -1}) {
      const QString kind = sign < 0 ? QStringLiteral("return") : QStringLiteral("purchase");
      const QString text = QString::fromUtf8(c.items);
      // Kept outside the lambda so that it can still be checked when the fold throws.
      bool plain = false;
      const auto bytes = outcome([&] {
        PurchasedFold fold;
        plain = fold.addPlain(sign, c.items);
        // A refused row goes whole to the text reader, so addPlain must leave nothing of it in the
        // fold, or its lines would be counted twice.
        if (!plain) fold.addText(sign, text);
        return fold.top();
      });
      const auto reference = outcome([&] { return foldTopPurchased({{kind, text}}); });
      EXPECT_EQ(plain, c.plain) << c.what;
      EXPECT_TRUE(same(bytes, reference)) << c.what << ' ' << sign;
      // Only purchases are kept, as adding the matching returns would cancel them out. Rows the
      // reference couldn't read are left out because one of them would fail the whole combined
      // fold.
      if (sign > 0 && reference) all << qMakePair(kind, QVariant(text));
    }
  }
  // All rows in one fold, the two readers taking turns: the same products in
  // the order they first appear.
  PurchasedFold mixed;
  for (const auto& [kind, items] : all) {
    const QByteArray utf8 = items.toString().toUtf8();
    if (!mixed.addPlain(1, utf8)) mixed.addText(1, items.toString());
  }
  EXPECT_TRUE(same(mixed.top(), foldTopPurchased(all)));
  // These are product 7 and the one named Cola 1L. Product 9007199254740993 ends at a quantity of
  // -2 and isn't listed as purchased.
  ASSERT_EQ(mixed.top().top.size(), 2);
  // Each product shown under the name of its first line, whichever reader
  // read it.
  for (const ProductSalesRow& r : mixed.top().top)
    EXPECT_EQ(r.name, r.id == 7 ? QString::fromUtf8(arabic) : QStringLiteral("Cola 1L")) << r.id;
}

// Checks display rules that need no store: when a change is worth a badge, how many columns fit a
// width, and which rows are shaded.
TEST(StatisticsDisplay, BadgesColumnsAndStripes) {
  struct Badge {
    qint64 current;
    std::optional<qint64> previous;
    bool upIsGood;
    const char* text;  // "" = none
    bool good;
  };
  // The change is divided by the size of the previous value, without its sign: from -100 to -50 is
  // +50 of 100, so it points up. There is no badge without a previous value, with a previous 0, or
  // when the change rounds to nothing, as 4 in 10000 does at 0.04 per cent. For figures where less
  // is better, upIsGood is false and only the judgement flips, not the arrow.
  const Badge badges[] = {
      {300, 100, true, "▲ 200 %", true},    {150, 200, true, "▼ 25.0 %", false},
      {-50, -100, true, "▲ 50.0 %", true},  {100, 0, true, "", false},
      {10004, 10000, true, "", false},      {5, std::nullopt, true, "", false},
      {120, 100, false, "▲ 20.0 %", false}, {80, 100, false, "▼ 20.0 %", true},
  };
  for (const Badge& b : badges) {
    SCOPED_TRACE(b.current);
    const auto got = changeBadge(b.current, b.previous, b.upIsGood);
    if (QString::fromUtf8(b.text).isEmpty()) {
      EXPECT_FALSE(got);
      continue;
    }
    // Stops here if no badge came back, as the lines below dereference it.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, QString::fromUtf8(b.text));
    EXPECT_EQ(got->good, b.good);
  }
  // 620 is the first width with four columns.
  EXPECT_EQ(kpiColumns(619), 2);
  EXPECT_EQ(kpiColumns(620), 4);
  // Below a width of 360 the tiles are held to two columns even when three are asked for; from 360
  // on the requested number is used.
  EXPECT_EQ(tileColumns(359, 3), 2);
  EXPECT_EQ(tileColumns(359, 2), 2);
  EXPECT_EQ(tileColumns(360, 4), 4);
  using K = StatsRowKind;
  // Every second value row is striped, and a subheading starts the count again, so the first value
  // under it is plain.
  EXPECT_EQ(rowStripes({K::subheading, K::value, K::value, K::value, K::subheading, K::value}),
            (QList<bool>{false, false, true, false, false, false}));
  // A hint is not striped itself and doesn't restart the count, so the value after it is still the
  // second one.
  EXPECT_EQ(rowStripes({K::value, K::hint, K::value}), (QList<bool>{false, false, true}));
}

}  // namespace
}  // namespace pos
