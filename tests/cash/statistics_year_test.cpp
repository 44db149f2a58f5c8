// A generated year of trade: the report read through the speed-up indexes is
// the report the plain statements give without them, for every period, and
// the planner does use the indexes for the period filters.

#include "statistics_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QObject>
#include <QTest>
#include <optional>

#include "cash/cash_count_repository.h"
#include "cash/report_indexes.h"
#include "cash/statistics_repository.h"
#include "data/db/later_indexes.h"
#include "suppliers/purchase_local_data_source.h"
#include "suppliers/supplier_ledger.h"

namespace pos {
namespace {

// Fills a store with a generated year of trade and reads its reports twice, first from the bare
// tables and then after ensureReportIndexes and ANALYZE, expecting equal answers. Several tests
// also rebuild figures with one plain statement each and trace the SQL that ran, to tell a single
// pass over the rows from the fallback statements. The tests share the inherited db, so order
// matters within each: plain readings come first, since the indexes stay once made, and edits to
// rows carry over to the checks after them. The last tests turn to which indexes exist, who builds
// them and whether the planner picks them.
class StatisticsYearTest : public test::StatisticsFixture {
 protected:
  // The base set-up has to come first, because fillYear writes through the db and the insert
  // helpers inherited from it.
  void SetUp() override {
    StatisticsFixture::SetUp();
    fillYear();
  }

  // Times are stored as fixed-width text without a zone, so comparing them as strings also
  // compares them in time. stamp(11 March 2025, 8, 30) gives 2025-03-11T08:30:00.000; its first 7
  // characters name the month and its first 10 the day, which the trend buckets rely on.
  static QString stamp(const QDate& day, int hour, int minute = 0) {
    return QDateTime(day, QTime(hour, minute)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  }

  // Prices, stock values, quantities and balances are chosen so that no two
  // rows tie in an order the report shows.
  void fillYear() {
    // The whole year goes in as one transaction, so SQLite commits once rather than after every
    // insert.
    db.transaction([&] {
      // Stock equals the product number, except for every tenth product: 10 and 30 get 0, 20 and
      // 40 get -2. That leaves four products for the out-of-stock list, two of them below zero,
      // where the sums must not count negative units.
      for (qint64 p = 1; p <= 40; ++p)
        product(p, p % 10 == 0 ? QVariant(p % 20 == 0 ? -2 : 0) : QVariant(p), 60 + 5 * p, 55 + 5 * p, 100 + 7 * p,
                p % 3 == 0 ? QVariant(90 + 6 * p) : QVariant(), 6);
      for (qint64 c = 1; c <= 8; ++c)
        db.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name) VALUES (?, ?, ?)"),
               {c, kStore, QStringLiteral("Customer %1").arg(c)});
      // 2025 has 365 days, so the loop runs from 1 January to 31 December and leaves nothing in
      // 2026.
      const QDate first(2025, 1, 1);
      for (int d = 0; d < 365; ++d) {
        const QDate day = first.addDays(d);
        for (int k = 0; k < 3; ++k) {
          // The two lines of a sale never name the same product: the offsets differ by 2d + 4k +
          // 3, which is odd and so never a multiple of 40. For d = 1, k = 0 this gives products 4
          // and 9, two of each at 128 and 163, and a total of 582.
          const qint64 a = 1 + (d * 3 + k * 7) % 40, b = 1 + (d * 5 + k * 11 + 3) % 40;
          const qint64 qa = 1 + (d + k) % 4, qb = 1 + (d + 2 * k) % 3;
          const qint64 pa = 100 + 7 * a, pb = 100 + 7 * b;
          // Days and sales whose sum is a multiple of 23 become returns: 46 of the year's 1095
          // records. The other 1049 are sales, just above the 1000 receipts the first test asks
          // for, so thinning the data here can break that check.
          const bool isReturn = (d + k) % 23 == 0;
          // A return carries its sign in both the total and the line quantities, so summing price
          // times quantity over the lines still gives the total.
          const qint64 sign = isReturn ? -1 : 1;
          const qint64 total = sign * (pa * qa + pb * qb);
          // The third sale of a day receives only half, rounded down, which leaves a debt: on the
          // first day 1179 is owed and 589 received. A return in the middle slot pays nothing
          // back, the other returns pay the full negative total.
          const qint64 received = isReturn ? (k == 1 ? 0 : total) : (k == 2 ? total / 2 : total);
          // The three sales of a day start at 9, 12 and 15 o'clock plus d % 60 minutes. Each
          // line's cost is three quarters of its price in whole numbers, so a price of 107 costs
          // 80 and no fraction enters the sums.
          sale(total, received, (d + k) % 4 == 0 ? QStringLiteral("bank") : QStringLiteral("cash"),
               isReturn ? QStringLiteral("return") : QStringLiteral("sale"),
               d % 5 == 0 ? QStringLiteral("wholesale") : QStringLiteral("retail"),
               {{a, sign * qa, pa, pa * 3 / 4}, {b, sign * qb, pb, pb * 3 / 4}}, stamp(day, 9 + 3 * k, d % 60));
        }
        // Each seventh day has two cash movements. Days divisible by 14 leave the reason null, the
        // others say Rent; days divisible by 21 turn the second movement from a deposit into an
        // owner's draw.
        if (d % 7 == 0) {
          expense(300 + d, QStringLiteral("withdraw"), d % 14 ? QVariant(QStringLiteral("Rent")) : QVariant(),
                  stamp(day, 18));
          expense(200, d % 21 ? QStringLiteral("deposit") : QStringLiteral("ownerDraw"), QVariant(), stamp(day, 19));
        }
        // Since d is a multiple of 3 here, d % 6 is 0 or 3 and the goods come from just two
        // suppliers, Supplier 0 and Supplier 3. The last test looks up Supplier 3 by name and
        // depends on this.
        if (d % 3 == 0) {
          // Dividing by 3 first moves on one product per purchase, so all 40 are bought in turn
          // before the first comes round again after 120 days.
          const qint64 p = 1 + (d / 3) % 40;
          const QString kind = d % 33 == 0 ? QStringLiteral("return") : QStringLiteral("purchase");
          // The amount grows with the day, so no two purchases share one. The optional amount is
          // null on even days, which puts null values in front of the sums too.
          purchase(kind, QStringLiteral("Supplier %1").arg(d % 6), (d + 1) * 40,
                   d % 2 ? QVariant((d + 1) * 10) : QVariant(),
                   QStringLiteral("[%1]").arg(line(p, 1 + d % 5, 40 + 9 * p)), stamp(day, 8));
        }
        // Payments fall on multiples of 9, so they go to the same two suppliers as the goods. They
        // carry an empty line list and must add nothing to the purchased products.
        if (d % 9 == 0)
          purchase(QStringLiteral("payment"), QStringLiteral("Supplier %1").arg(d % 6), 100 + d, QVariant(),
                   QStringLiteral("[]"), stamp(day, 17));
        // Customers take turns, and an even d / 2 always meets an odd customer number. Customers
        // 1, 3, 5 and 7 therefore have only debit movements and 2, 4, 6 and 8 only credit ones, so
        // balances pile up instead of cancelling out.
        if (d % 2 == 0) {
          const qint64 c = 1 + (d / 2) % 8;
          db.run(QStringLiteral("INSERT INTO \"AccountMovement\" (id, customerId, amount, type, createdById, "
                                "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                 {nextId(), c, 50 * c + d, d % 4 == 0 ? QStringLiteral("debit") : QStringLiteral("credit"), kStore,
                  stamp(day, 16), stamp(day, 16)});
        }
        // The count is stamped 08:30, before the day's first sale at 9 or later. Days divisible by
        // 20 belong to u2 and the other tenth days to u1, so a lookup by user has rows to pass
        // over.
        if (d % 10 == 0)
          db.run(QStringLiteral("INSERT INTO \"CashCount\" (id, createdById, kind, counted, expected, userId, "
                                "createdAt, updatedAt) VALUES (?, ?, 'login', ?, ?, ?, ?, ?)"),
                 {nextId(), kStore, 1000 + d, 1000, d % 20 ? QStringLiteral("u1") : QStringLiteral("u2"),
                  stamp(day, 8, 30), stamp(day, 8, 30)});
      }
      return 0;
    });
  }

  // A new data source and repository are made for each call, so nothing held in those objects
  // carries over from the plain reading to the indexed one. The same now goes to the data source's
  // clock and to the loader, which keeps both on one moment. The custom dates are passed for every
  // period, so one helper serves them all.
  Result<StatisticsReport> report(StatisticsPeriod period, const QDateTime& now) {
    StatisticsLocalDataSource local(db, [now] { return now; });
    StatisticsRepositoryImpl repo(local);
    return loadStatisticsReport(repo, period, now, QDate(2025, 2, 10), QDate(2025, 5, 20), kStore);
  }

  // The statements fn runs on the store's connection.
  QStringList statementsOf(const std::function<void()>& fn) {
    QStringList ran;
    // SQLite calls back as each statement starts to run on this connection. Work done on another
    // connection does not show up, which the test of the background index build depends on.
    sqlite3_trace_v2(
        db.db(), SQLITE_TRACE_STMT,
        [](unsigned, void* out, void* p, void*) -> int {
          // sqlite3_sql gives the text as prepared, with its question marks and not the bound
          // values, so searches must look for fixed parts of a statement. The text belongs to the
          // statement, hence the copy into a QString.
          static_cast<QStringList*>(out)->append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(p))));
          return 0;
        },
        &ran);
    fn();
    // The callback holds a pointer to the local list, so tracing has to stop before this function
    // returns.
    sqlite3_trace_v2(db.db(), 0, nullptr, nullptr);
    return ran;
  }
  // The match is case-sensitive and by substring, so the searched words must be spelled as in the
  // SQL of the data source. Rewording a statement there can make a check for its absence pass for
  // the wrong reason.
  static bool anyContains(const QStringList& statements, const char* text) {
    return std::any_of(statements.begin(), statements.end(),
                       [&](const QString& s) { return s.contains(QLatin1String(text)); });
  }

  // EXPLAIN QUERY PLAN describes the chosen plan without running the statement. Each row is one
  // step whose detail text names the table and any index it uses; joining the steps lets a test
  // search for an index name in one string.
  QString plan(const QString& sql, const QVariantList& args) {
    QStringList steps;
    for (const RowMap& r : db.select(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, args))
      steps << r.value(QStringLiteral("detail")).toString();
    return steps.join(QLatin1Char('\n'));
  }
};

TEST_F(StatisticsYearTest, TheIndexedReportIsThePlainStatementsReportForEveryPeriod) {
  // The moments are the middle of the data, its last evening, and the first instant after it, when
  // the newest rows already belong to the day before.
  const QList<QDateTime> nows = {QDateTime(QDate(2025, 6, 15), QTime(14, 0)),
                                 QDateTime(QDate(2025, 12, 31), QTime(23, 0)),
                                 QDateTime(QDate(2026, 1, 1), QTime(0, 0))};
  // The order of this list is part of the test: results are stored flat, seven per moment, so
  // plain.at(5) is the all-time report at the first moment. Adding or moving a period shifts that
  // position.
  const QList<StatisticsPeriod> periods = {StatisticsPeriod::today, StatisticsPeriod::yesterday, StatisticsPeriod::week,
                                           StatisticsPeriod::month, StatisticsPeriod::year,      StatisticsPeriod::all,
                                           StatisticsPeriod::custom};
  // All 21 plain reports are collected before any index is made, because the indexes cannot be
  // hidden from later reads.
  QList<StatisticsReport> plain;
  for (const QDateTime& now : nows)
    for (StatisticsPeriod period : periods) {
      auto r = report(period, now);
      ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
      plain << r.data();
    }
  // Something to compare: the year has sales, returns, debts and suppliers.
  EXPECT_GT(plain.at(5).summary.receipts, 1000);
  // These checks keep the comparison from passing on empty reports, where equal results would
  // prove nothing.
  EXPECT_GT(plain.at(5).summary.returnsCount, 0);
  EXPECT_FALSE(plain.at(5).charts.topPurchased.isEmpty());
  EXPECT_FALSE(plain.at(5).snapshot.topDebtors.isEmpty());
  EXPECT_FALSE(plain.at(5).snapshot.topSuppliersOwed.isEmpty());

  ASSERT_TRUE(ensureReportIndexes(db));
  // ANALYZE records row statistics, so the planner weighs the new indexes with real figures.
  // Without it some plans could stay as they were and the second round would test less.
  db.exec(QStringLiteral("ANALYZE"));
  // The loops run in the same order as the first round, so a running number is enough to find the
  // matching plain report.
  int i = 0;
  for (const QDateTime& now : nows)
    for (StatisticsPeriod period : periods) {
      auto r = report(period, now);
      ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
      EXPECT_EQ(r.data(), plain.at(i)) << "period " << int(period) << " at " << now.toString().toStdString();
      ++i;
    }
}

// The charts sum lines per sale before the buckets, and once per product for
// both product lists: they answer as one statement per list over every line
// does, including a sale without lines (no bucket of its own), a line without
// a price, another account's sale and products tied in sales.
TEST_F(StatisticsYearTest, TheChartsAnswerAsOneStatementPerListOverEveryLine) {
  db.transaction([&] {
    // This sale is the store's earliest record but has no lines, so it must not open a trend
    // bucket for November 2024.
    sale(0, 0, QStringLiteral("cash"), QStringLiteral("sale"), QStringLiteral("retail"), {},
         stamp(QDate(2024, 11, 3), 10));
    // After the next statement product 9 has no price on any line, this one included. SUM skips
    // such lines in the amounts, while their quantities still count as units sold.
    sale(500, 500, QStringLiteral("cash"), QStringLiteral("sale"), QStringLiteral("retail"),
         {{7, 2, 250, 100}, {9, 1, 0, 0}}, stamp(QDate(2024, 12, 5), 10));
    db.run(QStringLiteral("UPDATE \"OrderedProduct\" SET price = NULL WHERE productId = 9"));
    // Fifty units for another account: if the account filter were lost, product 3 and the sales
    // sums would change visibly.
    sale(900, 900, QStringLiteral("cash"), QStringLiteral("sale"), QStringLiteral("retail"), {{3, 50, 900, 1}},
         stamp(QDate(2025, 3, 4), 10), QStringLiteral("store-2"));
    // All three products sell 500 units for 1000, so quantity and amount both tie and the
    // statement's sort keys cannot separate them. The lists must still agree on their order.
    for (qint64 p : {41, 42, 43}) {
      product(p, 5, 0, 0, 100, QVariant(), 0);
      sale(1000, 1000, QStringLiteral("cash"), QStringLiteral("sale"), QStringLiteral("retail"), {{p, 500, 2, 1}},
           stamp(QDate(2025, 6, 1), 10));
    }
    // Lines the join never meets, which the all-time pass over every line
    // must leave out too: one of a sale that is gone, one without a sale.
    for (const QVariant& sale : {QVariant(qint64(1) << 53 | 1), QVariant()})
      db.run(QStringLiteral("INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, name, price, "
                            "purchasePrice) VALUES (?, ?, 5, 900, 'P5', 100, 1)"),
             {nextId(), sale});
    return 0;
  });
  const QDateTime now(QDate(2025, 12, 31), QTime(23, 0));
  // odd: a line of all time is not plain.
  const auto check = [&](const QString& when, bool odd) {
    for (StatisticsPeriod period :
         {StatisticsPeriod::month, StatisticsPeriod::year, StatisticsPeriod::all, StatisticsPeriod::custom}) {
      // Result needs a value before the traced lambda can assign the real one; a failure makes a
      // missed assignment show up in the success check.
      Result<StatisticsReport> r = Failure(Error{});
      const QStringList ran = statementsOf([&] { r = report(period, now); });
      // The per-product statement runs only when the one pass cannot answer.
      if (!odd || period == StatisticsPeriod::all) {
        // With ordinary lines the word must be absent and with the odd line it must be present.
        // For the odd case only the all-time period is held to this, since the changed line may
        // lie outside a shorter range.
        EXPECT_EQ(anyContains(ran, "MATERIALIZED"), odd) << int(period) << ' ' << when.toStdString();
      }
      ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
      const StatsCharts& charts = r.data().charts;
      const StatsDateRange range = r.data().range;
      // The same account and range are needed twice, here with the t. prefix for the join and
      // further down without it for statements on the sales table alone.
      const SqlFilter ft = ownerDateRangeFilter(kStore, range, QStringLiteral("t."));
      // The inner join leaves out lines whose sale is missing or null, which is what the report
      // has to match.
      const QString joined =
          QStringLiteral(" FROM \"OrderedProduct\" op JOIN \"Transaction\" t ON t.id = op.transactionId WHERE ") +
          ft.where;
      QMap<QString, TrendPoint> buckets;
      // Cutting the timestamp to 7 characters groups by month, as in 2025-03, and cutting it to 10
      // groups by day. A missing cost counts as 0, so the whole price becomes profit.
      for (const RowMap& b : db.select(QStringLiteral("SELECT substr(t.createdAt, 1, %1) AS bucket, SUM(op.price * "
                                                      "op.quantity) AS sales, SUM((op.price - COALESCE("
                                                      "op.purchasePrice, 0)) * op.quantity) AS profit")
                                               .arg(charts.monthly ? 7 : 10) +
                                           joined + QStringLiteral(" GROUP BY bucket ORDER BY bucket"),
                                       ft.args)) {
        const QString key = b.value(QStringLiteral("bucket")).toString();
        // A month key is no full date, so -01 is added before parsing: 2024-12 becomes 1 December
        // 2024.
        const QDate day = QDate::fromString(charts.monthly ? key + QStringLiteral("-01") : key, Qt::ISODate);
        buckets.insert(key, TrendPoint{QDateTime(day, QTime(0, 0)), b.value(QStringLiteral("sales")).toLongLong(),
                                       b.value(QStringLiteral("profit")).toLongLong()});
      }
      // The statement returns only buckets that have lines. The series is completed from the
      // report's own range and month setting, so both sides span the same dates.
      EXPECT_EQ(charts.trend, fillTrendSeries(buckets, range, charts.monthly, now)) << when.toStdString();
      // Grouping is by product number; if lines of one product carry different names, MAX settles
      // on one of them regardless of reading order.
      const QString sums = QStringLiteral(
                               "SELECT op.productId AS productId, MAX(op.name) AS name, SUM(op.quantity) AS "
                               "quantity, SUM(op.price * op.quantity) AS amount") +
                           joined + QStringLiteral(" GROUP BY op.productId");
      QList<ProductSalesRow> top, least;
      for (const RowMap& t : db.select(sums + QStringLiteral(" ORDER BY quantity DESC, amount DESC LIMIT 10"), ft.args))
        top << ProductSalesRow{
            t.value(QStringLiteral("productId")).toLongLong(), t.value(QStringLiteral("name")).toString(),
            t.value(QStringLiteral("quantity")).toLongLong(), t.value(QStringLiteral("amount")).toLongLong(), 0};
      // The left join keeps products that never sold, with quantity 0, and they come first in this
      // list. The arguments follow the text: those of the inner statement first, then the account
      // for the outer WHERE.
      for (const RowMap& l : db.select(
               QStringLiteral("SELECT p.id, p.name, p.stock, COALESCE(s.quantity, 0) AS quantity, COALESCE(s.amount, "
                              "0) AS amount FROM \"Product\" p LEFT JOIN (") +
                   sums +
                   QStringLiteral(") s ON s.productId = p.id WHERE p.createdById = ? AND COALESCE(p.stock, 0) > 0 "
                                  "ORDER BY COALESCE(s.quantity, 0), p.stock * COALESCE(p.price, 0) DESC LIMIT 10"),
               ft.args + QVariantList{kStore}))
        least << ProductSalesRow{l.value(QStringLiteral("id")).toLongLong(), l.value(QStringLiteral("name")).toString(),
                                 l.value(QStringLiteral("quantity")).toLongLong(),
                                 l.value(QStringLiteral("amount")).toLongLong(),
                                 l.value(QStringLiteral("stock")).toLongLong()};
      EXPECT_EQ(charts.topSold, top) << int(period) << ' ' << when.toStdString();
      // The summary's sales, returns and sale types, each its own statement.
      const SqlFilter f = ownerDateRangeFilter(kStore, range);
      const QString from = QStringLiteral(" FROM \"Transaction\" WHERE ") + f.where;
      // A sale without a kind counts as a sale. An aggregate without GROUP BY yields exactly one
      // row even when nothing matches, so taking the first row is valid, and a null sum then reads
      // as 0.
      const RowMap sold = db.select(QStringLiteral("SELECT COUNT(*) AS n, SUM(totalAmount) AS gross") + from +
                                        QStringLiteral(" AND COALESCE(kind, 'sale') != 'return'"),
                                    f.args)
                              .first();
      // Returns are stored with negative totals, so the sum is negated to be reported as a
      // positive figure: -235 counts as 235.
      const RowMap returned = db.select(QStringLiteral("SELECT COUNT(*) AS n, -SUM(totalAmount) AS total") + from +
                                            QStringLiteral(" AND kind = 'return'"),
                                        f.args)
                                  .first();
      const StatsSummary& summary = r.data().summary;
      EXPECT_EQ(summary.receipts, sold.value(QStringLiteral("n")).toLongLong());
      EXPECT_EQ(summary.grossSales, sold.value(QStringLiteral("gross")).toLongLong());
      EXPECT_EQ(summary.returnsCount, returned.value(QStringLiteral("n")).toLongLong());
      EXPECT_EQ(summary.returnsTotal, returned.value(QStringLiteral("total")).toLongLong());
      // Anything other than wholesale is added to retail, including a missing type. Returns are
      // not filtered out, so their negative totals reduce the figure of their own type.
      qint64 wholesale = 0, retail = 0;
      for (const RowMap& t : db.select(QStringLiteral("SELECT COALESCE(saleType, 'retail') AS type, SUM(totalAmount) "
                                                      "AS total") +
                                           from + QStringLiteral(" GROUP BY type"),
                                       f.args))
        (t.value(QStringLiteral("type")).toString() == QLatin1String("wholesale") ? wholesale : retail) +=
            t.value(QStringLiteral("total")).toLongLong();
      EXPECT_EQ(summary.wholesaleSales, wholesale);
      EXPECT_EQ(summary.retailSales, retail);
      const RowMap units = db.select(QStringLiteral("SELECT SUM(op.quantity) AS units, SUM(COALESCE(op.purchasePrice, "
                                                    "0) * op.quantity) AS cost") +
                                         joined,
                                     ft.args)
                               .first();
      EXPECT_EQ(summary.unitsSold, units.value(QStringLiteral("units")).toLongLong()) << when.toStdString();
      EXPECT_EQ(summary.costOfSales, units.value(QStringLiteral("cost")).toLongLong()) << when.toStdString();
      EXPECT_EQ(charts.leastSold, least) << int(period) << ' ' << when.toStdString();
      if (period == StatisticsPeriod::all) {
        // The trend opens in December, at the first sale with lines, and not at the empty November
        // sale.
        EXPECT_EQ(charts.trend.first().date.date(), QDate(2024, 12, 1));
        EXPECT_EQ(charts.topSold.first().id, 41);  // tied with 42 and 43
      }
    }
  };
  check(QStringLiteral("plain"), false);
  ASSERT_TRUE(ensureReportIndexes(db));
  db.exec(QStringLiteral("ANALYZE"));
  check(QStringLiteral("indexed"), false);
  // A line the one pass does not read (a quantity that is text) leaves the
  // lists and sums to the statements.
  for (const char* odd : {"quantity = 'two'"}) {
    db.transaction([&] {
      // OFFSET 2 picks the third line of product 3. In a SUM SQLite counts text without a leading
      // number as 0, so the statements still give an answer the report can be held to.
      db.run(QStringLiteral("UPDATE \"OrderedProduct\" SET %1 WHERE rowid = (SELECT rowid FROM \"OrderedProduct\" "
                            "WHERE productId = 3 ORDER BY rowid LIMIT 1 OFFSET 2)")
                 .arg(QLatin1String(odd)));
      return 0;
    });
    check(QString::fromLatin1(odd), true);
  }
}

// The summary's sales sums and the sellers come from one grouped pass; they
// are what the sales statement and the sellers statement give on their own,
// sellers tied in total included, and a value that is not a whole number
// leaves the sums to the sales statement.
TEST_F(StatisticsYearTest, TheSalesSumsAndSellersOfOnePassAreTheirOwnStatements) {
  db.transaction([&] {
    // Names follow the id modulo 4 and devices modulo 3, so the two do not move in step: sale 12
    // is Noor on PC-2, sale 13 has no name on PC-1. The padded and the plain Sara test how names
    // are grouped.
    db.run(QStringLiteral(
        "UPDATE \"Transaction\" SET userName = CASE id % 4 WHEN 0 THEN 'Noor' WHEN 1 THEN NULL WHEN 2 THEN ' Sara ' "
        "ELSE 'Sara' END, deviceName = CASE id % 3 WHEN 0 THEN 'PC-2' ELSE 'PC-1' END"));
    // Both sellers get one sale of 777 at the same moment and no device, so their totals tie and
    // only the order of the rows can differ.
    for (const char* seller : {"Tie A", "Tie B"}) {
      const qint64 id = sale(777, 777, QStringLiteral("cash"), QStringLiteral("sale"), QStringLiteral("retail"),
                             {{1, 1, 777, 1}}, stamp(QDate(2025, 3, 12), 11));
      db.run(QStringLiteral("UPDATE \"Transaction\" SET userName = ?, deviceName = NULL WHERE id = ?"),
             {QString::fromLatin1(seller), id});
    }
    return 0;
  });
  // The change is the part of an UPDATE after SET, with its own WHERE; null leaves the data alone.
  // Changes are not undone, so each case runs on top of the earlier ones.
  struct Case {
    const char* what;
    const char* change;
  };
  const QList<Case> cases = {
      {"whole numbers", nullptr},
      {"an amount received as text", "receivedAmount = '40' WHERE id = (SELECT MIN(id) FROM \"Transaction\")"},
      {"a total with a fraction",
       "totalAmount = totalAmount + 0.5 WHERE id = (SELECT MAX(id) FROM \"Transaction\" WHERE createdAt < "
       "'2025-03-01')"},
  };
  const QDateTime now(QDate(2025, 12, 31), QTime(23, 0));
  StatisticsLocalDataSource local(db, [now] { return now; });
  // The pass without indexes has to come first, as nothing here removes them again.
  for (bool indexed : {false, true}) {
    if (indexed) {
      ASSERT_TRUE(ensureReportIndexes(db));
      db.exec(QStringLiteral("ANALYZE"));
    }
    for (const Case& c : cases) {
      if (c.change) db.run(QStringLiteral("UPDATE \"Transaction\" SET ") + QLatin1String(c.change));
      for (StatisticsPeriod period :
           {StatisticsPeriod::month, StatisticsPeriod::year, StatisticsPeriod::all, StatisticsPeriod::custom}) {
        const auto r = report(period, now);
        ASSERT_TRUE(r.isSuccess()) << c.what << ' ' << r.error().toString().toStdString();
        // The separate calls take the range the report itself worked out, so a difference can only
        // come from how the sums are made and not from other bounds.
        const auto summary = local.getSummary(kStore, r.data().range);
        const auto charts = local.getCharts(kStore, r.data().range);
        ASSERT_TRUE(summary.isSuccess() && charts.isSuccess()) << c.what;
        EXPECT_EQ(r.data().summary, summary.data()) << c.what << ' ' << int(period) << ' ' << indexed;
        EXPECT_EQ(r.data().charts.bySeller, charts.data().bySeller) << c.what << ' ' << int(period) << ' ' << indexed;
        if (period == StatisticsPeriod::all) {
          // Something to compare: several sellers, two of them tied.
          const QList<ChartDataRow>& sellers = r.data().charts.bySeller;
          EXPECT_GE(sellers.size(), 6) << c.what;
          EXPECT_TRUE(std::any_of(sellers.begin(), sellers.end(),
                                  [](const ChartDataRow& s) { return s.label == QLatin1String("Tie B"); }));
        }
      }
    }
  }
}

// Sales that are plain but odd (no seller or device, padded and Arabic
// names, no kind, "Return" and "Bank" in capitals, no sale type or method, no
// total or amount received, more received than owed, less than nothing) are
// summed by the one pass over the sales, not left to the statements, and it
// answers as the sales and sellers statements do for every period.
TEST_F(StatisticsYearTest, OddButPlainSalesAreSummedByTheOnePassAsByTheStatements) {
  // SQLite evaluates all the new values from the old row, so the order of the assignments does not
  // matter. Sale 19 shows it: 19 % 17 is 2, so it receives its old total plus 500, although 19 %
  // 19 is 0 and its total becomes null in the same statement.
  db.run(QStringLiteral(
      "UPDATE \"Transaction\" SET userName = CASE id % 7 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN ' Sara ' "
      "WHEN 3 THEN '\u0633\u0627\u0631\u0629' WHEN 4 THEN 'Omar' WHEN 5 THEN 'Lina' ELSE 'Noor' END, deviceName = "
      "CASE id % 3 WHEN 0 THEN NULL WHEN 1 THEN 'PC-2' ELSE 'PC-1' END, kind = CASE WHEN id % 31 = 0 THEN NULL WHEN id % 37 = 0 THEN 'Return' ELSE kind END, "
      "saleType = CASE WHEN id % 11 = 0 THEN NULL ELSE saleType END, paymentMethod = CASE id % 13 WHEN 0 THEN NULL "
      "WHEN 1 THEN 'Bank' WHEN 2 THEN 'bank' ELSE paymentMethod END, receivedAmount = CASE id % 17 WHEN 0 THEN NULL "
      "WHEN 1 THEN -50 WHEN 2 THEN totalAmount + 500 ELSE receivedAmount END, totalAmount = CASE WHEN id % 19 = 0 "
      "THEN NULL ELSE totalAmount END"));
  const QDateTime now(QDate(2025, 12, 31), QTime(23, 0));
  StatisticsLocalDataSource local(db, [now] { return now; });
  for (bool indexed : {false, true}) {
    if (indexed) {
      ASSERT_TRUE(ensureReportIndexes(db));
      db.exec(QStringLiteral("ANALYZE"));
    }
    for (StatisticsPeriod period : {StatisticsPeriod::today, StatisticsPeriod::week, StatisticsPeriod::month,
                                    StatisticsPeriod::year, StatisticsPeriod::all, StatisticsPeriod::custom}) {
      Result<StatisticsReport> r = Failure(Error{});
      const QStringList ran = statementsOf([&] { r = report(period, now); });
      ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
      const auto summary = local.getSummary(kStore, r.data().range);
      const auto charts = local.getCharts(kStore, r.data().range);
      ASSERT_TRUE(summary.isSuccess() && charts.isSuccess());
      EXPECT_EQ(r.data().summary, summary.data()) << int(period) << ' ' << indexed;
      EXPECT_EQ(r.data().charts.bySeller, charts.data().bySeller) << int(period) << ' ' << indexed;
      if (period == StatisticsPeriod::year || period == StatisticsPeriod::all) {
        // This grouping is the mark of the separate sellers statement; finding it in the trace
        // would mean the one pass had given up.
        EXPECT_FALSE(anyContains(ran, "GROUP BY user, device")) << int(period) << ' ' << indexed;
        // More sellers than are looked through one by one.
        EXPECT_GE(r.data().charts.bySeller.size(), 17);
        // Debt and bank must be nonzero, or the equality above could hold between two sums that
        // never picked up the odd rows.
        EXPECT_NE(r.data().summary.debt, 0);
        EXPECT_NE(r.data().summary.bank, 0);
      }
    }
  }
}

// The snapshot's stock figures and lists come from one pass over the
// products and are what the plain statements give: products without stock,
// name, threshold or prices, names in Arabic, one name on several products,
// many sold; a tie in a list's order or a stock that is text leaves them
// to the statements.
TEST_F(StatisticsYearTest, TheStockFiguresOfOnePassAreThePlainStatements) {
  db.transaction([&] {
    // Product 101 has no stock value and counts as out of stock, as do 102 with -4 and 105 with 0.
    // Products 103, 104 and 106 share a name but have stocks 2, 3 and 1, so the order by stock and
    // then name stays unambiguous.
    product(101, QVariant(), 0, 40, 90, QVariant(), 3);
    product(102, -4, 0, 0, 0, 70, QVariant(), QStringLiteral("\u0633\u0643\u0631"));
    product(103, 2, 30, 10, 60, 0, 5, QStringLiteral("Same name"));
    product(104, 3, 0, 11, 61, QVariant(), 5, QStringLiteral("Same name"));
    product(105, 0, 0, 0, 0, 0, 0);
    product(106, 1, 0, 0, 0, 0, 9, QStringLiteral("Same name"));
    // SQLite sorts null before any text, so the one pass must place a nameless product ahead of
    // named ones with the same sold count.
    db.run(QStringLiteral("UPDATE \"Product\" SET name = NULL WHERE id = 101"));
    // Because 101 is prime, ids up to 100 get different sold counts. Products 10, 40 and 20 come
    // to 67, 66 and 33, which is their order in the out-of-stock list; every third product keeps
    // its old count.
    db.run(QStringLiteral("UPDATE \"Product\" SET sold = (id * 37) % 101 WHERE id % 3 != 0"));
    // Another account's product is not the store's.
    db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, price) VALUES (107, 'store-2', 'X', "
                          "1, 5)"));
    return 0;
  });
  const auto plain = [&] {
    StatsSnapshot n;
    // MAX with two arguments is a per-row maximum, so a stock of -4 adds 0 units and no negative
    // value. Cost and wholesale fall back when the preferred price is not above zero: a stock of 2
    // with wholesale price 0 and price 60 adds 120. A missing threshold counts as 0, so such a
    // product is never low.
    const RowMap sums = db.select(QStringLiteral(
                                      "SELECT COUNT(*) AS n, SUM(MAX(COALESCE(stock, 0), 0)) AS units, "
                                      "SUM(MAX(COALESCE(stock, 0), 0) * CASE WHEN COALESCE(averageCost, 0) > 0 THEN "
                                      "averageCost ELSE COALESCE(purchasePrice, 0) END) AS cost, SUM(MAX(COALESCE("
                                      "stock, 0), 0) * COALESCE(price, 0)) AS retail, SUM(MAX(COALESCE(stock, 0), 0) "
                                      "* CASE WHEN COALESCE(wholesalePrice, 0) > 0 THEN wholesalePrice ELSE COALESCE("
                                      "price, 0) END) AS wholesale, SUM(CASE WHEN COALESCE(stock, 0) <= 0 THEN 1 ELSE "
                                      "0 END) AS empty, SUM(CASE WHEN COALESCE(stock, 0) > 0 AND stock <= COALESCE("
                                      "lowStockThreshold, 0) THEN 1 ELSE 0 END) AS low FROM \"Product\" WHERE "
                                      "createdById = ?"),
                                  {kStore})
                            .first();
    n.productCount = sums.value(QStringLiteral("n")).toLongLong();
    n.stockUnits = sums.value(QStringLiteral("units")).toLongLong();
    n.stockCost = sums.value(QStringLiteral("cost")).toLongLong();
    n.stockRetail = sums.value(QStringLiteral("retail")).toLongLong();
    n.stockWholesale = sums.value(QStringLiteral("wholesale")).toLongLong();
    n.outOfStockCount = sums.value(QStringLiteral("empty")).toLongLong();
    n.lowStockCount = sums.value(QStringLiteral("low")).toLongLong();
    // The text passed in holds both the condition and the ORDER BY, because the limit has to
    // follow them. Quantity and amount stay 0, since stock lists have no sales figures.
    const auto list = [&](const char* where) {
      QList<ProductSalesRow> rows;
      for (const RowMap& r : db.select(QStringLiteral("SELECT id, name, stock FROM \"Product\" WHERE createdById = ? "
                                                      "AND ") +
                                           QLatin1String(where) + QStringLiteral(" LIMIT 10"),
                                       {kStore}))
        rows << ProductSalesRow{r.value(QStringLiteral("id")).toLongLong(), r.value(QStringLiteral("name")).toString(),
                                0, 0, r.value(QStringLiteral("stock")).toLongLong()};
      return rows;
    };
    n.lowStock = list("COALESCE(stock, 0) > 0 AND stock <= COALESCE(lowStockThreshold, 0) ORDER BY stock, name");
    n.outOfStock = list("COALESCE(stock, 0) <= 0 ORDER BY COALESCE(sold, 0) DESC, name");
    return n;
  };
  const auto check = [&](const char* what, bool onePass) {
    StatisticsLocalDataSource local(db);
    Result<StatsSnapshot> snapshot = Failure(Error{});
    // Only the snapshot call is traced. The reference statements run after the trace has ended, as
    // their own ORDER BY stock, name would otherwise be found and taken for the fallback.
    const QStringList ran = statementsOf([&] { snapshot = local.getSnapshot(kStore); });
    ASSERT_TRUE(snapshot.isSuccess()) << what;
    const StatsSnapshot expected = plain();
    const StatsSnapshot& got = snapshot.data();
    EXPECT_EQ(anyContains(ran, "ORDER BY stock, name"), !onePass) << what;
    // The fields are compared one by one because the reference fills only the stock part; the
    // debtors and suppliers in the snapshot have no counterpart in it.
    EXPECT_EQ(got.productCount, expected.productCount) << what;
    EXPECT_EQ(got.stockUnits, expected.stockUnits) << what;
    EXPECT_EQ(got.stockCost, expected.stockCost) << what;
    EXPECT_EQ(got.stockRetail, expected.stockRetail) << what;
    EXPECT_EQ(got.stockWholesale, expected.stockWholesale) << what;
    EXPECT_EQ(got.outOfStockCount, expected.outOfStockCount) << what;
    EXPECT_EQ(got.lowStockCount, expected.lowStockCount) << what;
    EXPECT_EQ(got.lowStock, expected.lowStock) << what;
    EXPECT_EQ(got.outOfStock, expected.outOfStock) << what;
    // At least three rows in each list are needed for their order to mean anything.
    EXPECT_GE(expected.lowStock.size(), 3) << what;
    EXPECT_GE(expected.outOfStock.size(), 3) << what;
  };
  check("odd but plain", true);
  ASSERT_TRUE(ensureReportIndexes(db));
  db.exec(QStringLiteral("ANALYZE"));
  check("indexed", true);
  // Two products of one name and stock, both in the low list: their order is
  // the statement's.
  db.run(QStringLiteral("UPDATE \"Product\" SET stock = 2 WHERE id = 104"));
  // Products 103 and 104 now agree in name and stock, so neither sort key separates them and the
  // pass has to leave the lists to the statement.
  check("a tie", false);
  db.run(QStringLiteral("UPDATE \"Product\" SET stock = 3 WHERE id = 104"));
  check("the tie gone", true);
  // SQLite ranks text above every number, so in the statements this stock counts as neither empty
  // nor low, and it adds 0 to the sums.
  db.run(QStringLiteral("UPDATE \"Product\" SET stock = 'some' WHERE id = 105"));
  check("a stock that is text", false);
}

TEST_F(StatisticsYearTest, TheExpectedCashIsTheSameThroughTheIndexesAtEveryCount) {
  CashCountLocalDataSource counts(db);
  // No limit covers the whole year, while midnight on 1 January lies before the first row, so the
  // case with no earlier count is included.
  const QList<std::optional<QString>> upTo = {std::nullopt, stamp(QDate(2025, 3, 11), 8, 30),
                                              stamp(QDate(2025, 7, 1), 12), stamp(QDate(2025, 1, 1), 0)};
  QList<ExpectedCashBreakdown> plain;
  for (const auto& u : upTo) {
    auto b = counts.getExpected(kStore, u);
    ASSERT_TRUE(b.isSuccess());
    plain << b.data();
  }
  // The last count written by fillYear is from 27 December and sales go on until the 31st, so an
  // open-ended reading has both an earlier count and cash taken since.
  EXPECT_TRUE(plain.first().lastCount.has_value());
  EXPECT_NE(plain.first().cashSales, 0);
  ASSERT_TRUE(ensureReportIndexes(db));
  for (int i = 0; i < upTo.size(); ++i) EXPECT_EQ(counts.getExpected(kStore, upTo.at(i)).data(), plain.at(i)) << i;
}

TEST_F(StatisticsYearTest, PeriodFiltersReadTheIndexesWhichAreMadeOnceAndNeverInsideATransaction) {
  // Inside a transaction nothing is made: a rollback would drop it unseen.
  EXPECT_FALSE(db.transaction([&] { return ensureReportIndexes(db); }));
  // One index name stands for the whole set here; its absence confirms that the refused call left
  // nothing behind.
  EXPECT_FALSE(db.selectOne(QStringLiteral("SELECT name FROM sqlite_master WHERE name = ?"),
                            {QStringLiteral("idx_expense_owner_created")})
                   .has_value());
  ASSERT_TRUE(ensureReportIndexes(db));
  ASSERT_TRUE(ensureReportIndexes(db));  // again at the next start: nothing changes
  db.exec(QStringLiteral("ANALYZE"));
  // The range is half-open: midnight on 1 March is inside, midnight on 1 April is not, so
  // neighbouring months never share a row.
  const QVariantList range{kStore, QStringLiteral("2025-03-01T00:00:00.000"),
                           QStringLiteral("2025-04-01T00:00:00.000")};
  struct Case {
    const char* table;
    const char* index;
    const char* orIndex;  // another index on the account and time, as good for the range
  };
  for (const Case& c : {Case{"Transaction", "idx_transaction_owner_created", nullptr},
                        Case{"AccountMovement", "idx_account_movement_owner_created", nullptr},
                        Case{"Expense", "idx_expense_owner_created", nullptr},
                        Case{"Purchase", "idx_purchase_owner_created", "idx_purchase_owner_time"}}) {
    // The plan names an index in the same words whether or not the table itself is read as well,
    // so the check holds in both cases.
    const QString read = plan(
        QStringLiteral("SELECT SUM(rowid) FROM \"%1\" WHERE createdById = ? AND createdAt >= ? AND createdAt < ?")
            .arg(QLatin1String(c.table)),
        range);
    // Only Purchase has a second index that will do; for the other tables the pointer is null and
    // the first must be used.
    EXPECT_TRUE(read.contains(QLatin1String(c.index)) || (c.orIndex && read.contains(QLatin1String(c.orIndex))))
        << c.table;
  }
  // This is the lookup of one user's newest count, with the id deciding between counts of the same
  // time.
  EXPECT_TRUE(plan(QStringLiteral("SELECT * FROM \"CashCount\" WHERE createdById = ? AND userId = ? ORDER BY createdAt "
                                  "DESC, id DESC LIMIT 1"),
                   {kStore, QStringLiteral("u2")})
                  .contains(QLatin1String("idx_cash_count_owner_user")));
  // Over all time the sums per product read the lines in product order.
  EXPECT_TRUE(plan(QStringLiteral("SELECT op.productId, MAX(op.name), SUM(op.quantity), SUM(op.price * op.quantity) "
                                  "FROM \"OrderedProduct\" op CROSS JOIN \"Transaction\" t ON t.id = op.transactionId "
                                  "WHERE t.createdById = ? GROUP BY op.productId"),
                   {kStore})
                  .contains(QLatin1String("COVERING INDEX idx_ordered_product_product_lines")));
  // The line sums read the covering index alone.
  EXPECT_TRUE(plan(QStringLiteral("SELECT SUM(op.quantity) FROM \"OrderedProduct\" op JOIN \"Transaction\" t ON t.id = "
                                  "op.transactionId WHERE t.createdById = ? AND t.createdAt >= ? AND t.createdAt < ?"),
                   range)
                  .contains(QLatin1String("COVERING INDEX idx_ordered_product_sale_lines")));
}

// The indexes the purchases list and the supplier pages read by are made with
// the others when the store opens: made on the first read instead, over a
// year of purchases, they held the UI for more than a second.
TEST_F(StatisticsYearTest, ThePurchasesIndexesAreMadeWithTheStore) {
  ASSERT_TRUE(ensureReportIndexes(db));
  // The names are sorted, so two readings can be compared as whole lists.
  const auto indexes = [&] {
    QStringList names;
    const QString sql = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name");
    for (const RowMap& r : db.select(sql)) names << r.value(QStringLiteral("name")).toString();
    return names;
  };
  const QStringList made = indexes();
  // Both calls are the ones the lists make for themselves. After the store's set-up they must find
  // everything in place and add nothing.
  PurchaseLocalDataSource(db, {}).ensureIndexes();
  SupplierLedgerSource::ensureIndexes(db);
  EXPECT_EQ(indexes(), made) << "an index was left to the list's first read";
}

// A store of an older copy lacks the purchases' indexes and holds more rows
// than are indexed in place: at start they are built on a writer of their
// own, never on the UI thread's connection (nor by the lists' first reads),
// and the lists answer the same before, meanwhile and after.
TEST_F(StatisticsYearTest, AnOlderStoresPurchasesIndexesAreBuiltOffTheUiThread) {
  ASSERT_TRUE(ensureReportIndexes(db));
  PurchaseLocalDataSource purchases(db, {});
  SupplierLedgerSource ledger(db);
  const QStringList supplier{QStringLiteral("Supplier 3")};
  // Joins the ids of the first 40 purchases and of up to 25 movements of Supplier 3 into one list
  // that can be compared whole. A failed read is reported and counts as empty.
  const auto lists = [&] {
    auto page = purchases.getListPage(kStore, 40, 0);
    auto movements = ledger.movements(kStore, supplier, 25);
    EXPECT_TRUE(page.isSuccess() && movements.isSuccess());
    QList<qint64> ids;
    for (const PurchaseModel& p : page.isSuccess() ? page.data() : QList<PurchaseModel>()) ids << p.id;
    // The -1 marks the border between the two lists, so a row moving from one to the other cannot
    // go unnoticed.
    ids << -1;
    for (const Purchase& p : movements.isSuccess() ? movements.data() : QList<Purchase>()) ids << p.id;
    return ids;
  };
  const QList<qint64> shown = lists();
  ASSERT_GT(shown.size(), 40);
  // Another account's purchases make the table one of those built later.
  db.exec(QStringLiteral(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) INSERT INTO \"Purchase\" (id, "
      "createdById, kind, supplierName, totalAmount, createdAt, updatedAt) SELECT 1000000 + i, 'store-2', "
      "'purchase', 'Supplier 3', 10, '2025-06-01T08:00:00.000', '2025-06-01T08:00:00.000' FROM n")
              .arg(kIndexInPlaceRows));
  // The added rows carry the same supplier name under another account, so this also shows that the
  // lists filter by account.
  ASSERT_EQ(lists(), shown);
  const QStringList older = {QStringLiteral("idx_purchase_owner_time"), QStringLiteral("idx_purchase_owner_number"),
                             QStringLiteral("idx_purchase_owner_supplier_time")};
  // Dropping the indexes after the rows went in recreates the older store: a large table without
  // them.
  for (const QString& name : older) db.exec(QStringLiteral("DROP INDEX \"%1\"").arg(name));
  const auto missing = [&] {
    QStringList left;
    for (const QString& name : older)
      if (!indexNames(db).contains(name)) left << name;
    return left;
  };

  QObject owner;
  // Empty means the build has not reported yet, which is different from a report of failure.
  std::optional<bool> built;
  QList<qint64> meanwhile;
  // The trace sees only this connection, so any CREATE INDEX found in it was run here and not by
  // the separate writer. The two ensureIndexes calls are inside it because they must not step in
  // while the build is pending.
  const QStringList ran = statementsOf([&] {
    startReportIndexes(db, &owner, [&](bool all) { built = all; });
    PurchaseLocalDataSource(db, {}).ensureIndexes();
    SupplierLedgerSource::ensureIndexes(db);
    meanwhile = lists();
  });
  EXPECT_FALSE(anyContains(ran, "CREATE INDEX")) << ran.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(meanwhile, shown);
  // qWaitFor keeps the event loop running while it waits, so a result handed back to this thread
  // through events can arrive; a plain sleep would block it. The limit is 30 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return built.has_value(); }, 30000));
  EXPECT_TRUE(*built);
  // Comparing with an empty list makes a failure print the names of the indexes that were not
  // built.
  EXPECT_EQ(missing(), QStringList());
  EXPECT_EQ(lists(), shown);
}

}  // namespace
}  // namespace pos
