// A generated year of trade: the report read through the speed-up indexes is
// the report the plain statements give without them, for every period, and
// the planner does use the indexes for the period filters.

#include <gtest/gtest.h>

#include "cash/cash_count_repository.h"
#include "cash/report_indexes.h"
#include "cash/statistics_repository.h"
#include "statistics_fixture.h"

namespace pos {
namespace {

class StatisticsYearTest : public test::StatisticsFixture {
 protected:
  void SetUp() override {
    StatisticsFixture::SetUp();
    fillYear();
  }

  static QString stamp(const QDate& day, int hour, int minute = 0) {
    return QDateTime(day, QTime(hour, minute)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  }

  // Prices, stock values, quantities and balances are chosen so that no two
  // rows tie in an order the report shows.
  void fillYear() {
    db.transaction([&] {
      for (qint64 p = 1; p <= 40; ++p)
        product(p, p % 10 == 0 ? QVariant(p % 20 == 0 ? -2 : 0) : QVariant(p), 60 + 5 * p, 55 + 5 * p, 100 + 7 * p,
                p % 3 == 0 ? QVariant(90 + 6 * p) : QVariant(), 6);
      for (qint64 c = 1; c <= 8; ++c)
        db.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name) VALUES (?, ?, ?)"),
               {c, kStore, QStringLiteral("Customer %1").arg(c)});
      const QDate first(2025, 1, 1);
      for (int d = 0; d < 365; ++d) {
        const QDate day = first.addDays(d);
        for (int k = 0; k < 3; ++k) {
          const qint64 a = 1 + (d * 3 + k * 7) % 40, b = 1 + (d * 5 + k * 11 + 3) % 40;
          const qint64 qa = 1 + (d + k) % 4, qb = 1 + (d + 2 * k) % 3;
          const qint64 pa = 100 + 7 * a, pb = 100 + 7 * b;
          const bool isReturn = (d + k) % 23 == 0;
          const qint64 sign = isReturn ? -1 : 1;
          const qint64 total = sign * (pa * qa + pb * qb);
          const qint64 received = isReturn ? (k == 1 ? 0 : total) : (k == 2 ? total / 2 : total);
          sale(total, received, (d + k) % 4 == 0 ? QStringLiteral("bank") : QStringLiteral("cash"),
               isReturn ? QStringLiteral("return") : QStringLiteral("sale"),
               d % 5 == 0 ? QStringLiteral("wholesale") : QStringLiteral("retail"),
               {{a, sign * qa, pa, pa * 3 / 4}, {b, sign * qb, pb, pb * 3 / 4}}, stamp(day, 9 + 3 * k, d % 60));
        }
        if (d % 7 == 0) {
          expense(300 + d, QStringLiteral("withdraw"), d % 14 ? QVariant(QStringLiteral("Rent")) : QVariant(),
                  stamp(day, 18));
          expense(200, d % 21 ? QStringLiteral("deposit") : QStringLiteral("ownerDraw"), QVariant(), stamp(day, 19));
        }
        if (d % 3 == 0) {
          const qint64 p = 1 + (d / 3) % 40;
          const QString kind = d % 33 == 0 ? QStringLiteral("return") : QStringLiteral("purchase");
          purchase(kind, QStringLiteral("Supplier %1").arg(d % 6), (d + 1) * 40,
                   d % 2 ? QVariant((d + 1) * 10) : QVariant(),
                   QStringLiteral("[%1]").arg(line(p, 1 + d % 5, 40 + 9 * p)), stamp(day, 8));
        }
        if (d % 9 == 0)
          purchase(QStringLiteral("payment"), QStringLiteral("Supplier %1").arg(d % 6), 100 + d, QVariant(),
                   QStringLiteral("[]"), stamp(day, 17));
        if (d % 2 == 0) {
          const qint64 c = 1 + (d / 2) % 8;
          db.run(QStringLiteral("INSERT INTO \"AccountMovement\" (id, customerId, amount, type, createdById, "
                                "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                 {nextId(), c, 50 * c + d, d % 4 == 0 ? QStringLiteral("debit") : QStringLiteral("credit"), kStore,
                  stamp(day, 16), stamp(day, 16)});
        }
        if (d % 10 == 0)
          db.run(QStringLiteral("INSERT INTO \"CashCount\" (id, createdById, kind, counted, expected, userId, "
                                "createdAt, updatedAt) VALUES (?, ?, 'login', ?, ?, ?, ?, ?)"),
                 {nextId(), kStore, 1000 + d, 1000, d % 20 ? QStringLiteral("u1") : QStringLiteral("u2"),
                  stamp(day, 8, 30), stamp(day, 8, 30)});
      }
      return 0;
    });
  }

  Result<StatisticsReport> report(StatisticsPeriod period, const QDateTime& now) {
    StatisticsLocalDataSource local(db, [now] { return now; });
    StatisticsRepositoryImpl repo(local);
    return loadStatisticsReport(repo, period, now, QDate(2025, 2, 10), QDate(2025, 5, 20), kStore);
  }

  QString plan(const QString& sql, const QVariantList& args) {
    QStringList steps;
    for (const RowMap& r : db.select(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, args))
      steps << r.value(QStringLiteral("detail")).toString();
    return steps.join(QLatin1Char('\n'));
  }
};

TEST_F(StatisticsYearTest, TheIndexedReportIsThePlainStatementsReportForEveryPeriod) {
  const QList<QDateTime> nows = {QDateTime(QDate(2025, 6, 15), QTime(14, 0)),
                                 QDateTime(QDate(2025, 12, 31), QTime(23, 0)),
                                 QDateTime(QDate(2026, 1, 1), QTime(0, 0))};
  const QList<StatisticsPeriod> periods = {StatisticsPeriod::today, StatisticsPeriod::yesterday, StatisticsPeriod::week,
                                           StatisticsPeriod::month, StatisticsPeriod::year,      StatisticsPeriod::all,
                                           StatisticsPeriod::custom};
  QList<StatisticsReport> plain;
  for (const QDateTime& now : nows)
    for (StatisticsPeriod period : periods) {
      auto r = report(period, now);
      ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
      plain << r.data();
    }
  // Something to compare: the year has sales, returns, debts and suppliers.
  EXPECT_GT(plain.at(5).summary.receipts, 1000);
  EXPECT_GT(plain.at(5).summary.returnsCount, 0);
  EXPECT_FALSE(plain.at(5).charts.topPurchased.isEmpty());
  EXPECT_FALSE(plain.at(5).snapshot.topDebtors.isEmpty());
  EXPECT_FALSE(plain.at(5).snapshot.topSuppliersOwed.isEmpty());

  ASSERT_TRUE(ensureReportIndexes(db));
  db.exec(QStringLiteral("ANALYZE"));
  int i = 0;
  for (const QDateTime& now : nows)
    for (StatisticsPeriod period : periods) {
      auto r = report(period, now);
      ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
      EXPECT_EQ(r.data(), plain.at(i)) << "period " << int(period) << " at " << now.toString().toStdString();
      ++i;
    }
}

TEST_F(StatisticsYearTest, TheExpectedCashIsTheSameThroughTheIndexesAtEveryCount) {
  CashCountLocalDataSource counts(db);
  const QList<std::optional<QString>> upTo = {std::nullopt, stamp(QDate(2025, 3, 11), 8, 30),
                                              stamp(QDate(2025, 7, 1), 12), stamp(QDate(2025, 1, 1), 0)};
  QList<ExpectedCashBreakdown> plain;
  for (const auto& u : upTo) {
    auto b = counts.getExpected(kStore, u);
    ASSERT_TRUE(b.isSuccess());
    plain << b.data();
  }
  EXPECT_TRUE(plain.first().lastCount.has_value());
  EXPECT_NE(plain.first().cashSales, 0);
  ASSERT_TRUE(ensureReportIndexes(db));
  for (int i = 0; i < upTo.size(); ++i) EXPECT_EQ(counts.getExpected(kStore, upTo.at(i)).data(), plain.at(i)) << i;
}

TEST_F(StatisticsYearTest, PeriodFiltersReadTheIndexesWhichAreMadeOnceAndNeverInsideATransaction) {
  // Inside a transaction nothing is made: a rollback would drop it unseen.
  EXPECT_FALSE(db.transaction([&] { return ensureReportIndexes(db); }));
  EXPECT_FALSE(db.selectOne(QStringLiteral("SELECT name FROM sqlite_master WHERE name = ?"),
                            {QStringLiteral("idx_expense_owner_created")})
                   .has_value());
  ASSERT_TRUE(ensureReportIndexes(db));
  ASSERT_TRUE(ensureReportIndexes(db));  // again at the next start: nothing changes
  db.exec(QStringLiteral("ANALYZE"));
  const QVariantList range{kStore, QStringLiteral("2025-03-01T00:00:00.000"),
                           QStringLiteral("2025-04-01T00:00:00.000")};
  struct Case {
    const char* table;
    const char* index;
  };
  for (const Case& c : {Case{"Transaction", "idx_transaction_owner_created"},
                        Case{"AccountMovement", "idx_account_movement_owner_created"},
                        Case{"Expense", "idx_expense_owner_created"}, Case{"Purchase", "idx_purchase_owner_created"}})
    EXPECT_TRUE(plan(QStringLiteral("SELECT SUM(rowid) FROM \"%1\" WHERE createdById = ? AND createdAt >= ? AND "
                                    "createdAt < ?")
                         .arg(QLatin1String(c.table)),
                     range)
                    .contains(QLatin1String(c.index)))
        << c.table;
  EXPECT_TRUE(plan(QStringLiteral("SELECT * FROM \"CashCount\" WHERE createdById = ? AND userId = ? ORDER BY createdAt "
                                  "DESC, id DESC LIMIT 1"),
                   {kStore, QStringLiteral("u2")})
                  .contains(QLatin1String("idx_cash_count_owner_user")));
  // The line sums read the covering index alone.
  EXPECT_TRUE(plan(QStringLiteral("SELECT SUM(op.quantity) FROM \"OrderedProduct\" op JOIN \"Transaction\" t ON t.id = "
                                  "op.transactionId WHERE t.createdById = ? AND t.createdAt >= ? AND t.createdAt < ?"),
                   range)
                  .contains(QLatin1String("COVERING INDEX idx_ordered_product_sale_lines")));
}

}  // namespace
}  // namespace pos
