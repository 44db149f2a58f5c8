#pragma once
// What the statistics page shows: the summary of a period, the snapshot of
// the store now, the chart data of a period, and the report that holds them.
// Plain values compared field by field; money and quantities are qint64.

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "cash/statistics_periods.h"

namespace pos {

struct TrendPoint {
  QDateTime date;  // the bucket's day, or the 1st of its month
  qint64 sales = 0;
  qint64 profit = 0;
  bool operator==(const TrendPoint&) const = default;
};

struct ProductSalesRow {
  qint64 id = 0;
  QString name;
  qint64 quantity = 0;
  qint64 amount = 0;
  qint64 stock = 0;
  bool operator==(const ProductSalesRow&) const = default;
};

struct ChartDataRow {
  std::optional<qint64> id;
  QString label;
  qint64 amount = 0;
  qint64 count = 0;
  bool operator==(const ChartDataRow&) const = default;
};

struct StatsSummary {
  qint64 grossSales = 0;
  qint64 receipts = 0;
  qint64 returnsTotal = 0;
  qint64 returnsCount = 0;
  qint64 unitsSold = 0;
  qint64 cash = 0;
  qint64 bank = 0;
  qint64 debt = 0;
  qint64 retailSales = 0;
  qint64 wholesaleSales = 0;
  qint64 costOfSales = 0;
  qint64 storeExpenses = 0;
  QMap<QString, qint64> expensesByCategory;  // trimmed category, "" for none
  qint64 ownerDraws = 0;
  qint64 purchasesBought = 0;
  qint64 purchasesReturned = 0;
  qint64 purchasesCount = 0;
  qint64 paidToSuppliers = 0;
  bool operator==(const StatsSummary&) const = default;

  // Derived figures; they throw MessageException("statsOverflow") rather than wrap.
  qint64 netSales() const;
  qint64 grossProfit() const;
  qint64 netProfit() const;
  qint64 retained() const;
  qint64 netPurchases() const;
  // grossSales / receipts rounded half away from zero; 0 without receipts.
  qint64 averageReceipt() const;
  // (net sales - cost) * 100 / net sales; none when net sales are 0.
  std::optional<double> grossMarginPercent() const;
};

struct StatsSnapshot {
  qint64 productCount = 0;
  qint64 stockUnits = 0;
  qint64 stockCost = 0;
  qint64 stockRetail = 0;
  qint64 stockWholesale = 0;
  qint64 outOfStockCount = 0;
  qint64 lowStockCount = 0;
  qint64 customersDebt = 0;
  qint64 debtorsCount = 0;
  qint64 customersCredit = 0;
  qint64 suppliersDebt = 0;
  qint64 suppliersCredit = 0;
  QList<ProductSalesRow> lowStock;
  QList<ProductSalesRow> outOfStock;
  QList<ChartDataRow> topDebtors;
  QList<ChartDataRow> topSuppliersOwed;
  bool operator==(const StatsSnapshot&) const = default;
};

struct StatsCharts {
  bool monthly = false;
  QList<TrendPoint> trend;
  QList<ProductSalesRow> topSold;
  QList<ProductSalesRow> leastSold;
  QList<ChartDataRow> bySeller;
  QList<ProductSalesRow> topPurchased;
  qint64 othersPurchased = 0;
  bool operator==(const StatsCharts&) const = default;
};

struct StatisticsReport {
  StatsDateRange range;
  StatsSummary summary;
  std::optional<StatsDateRange> previousRange;
  std::optional<StatsSummary> previousSummary;
  StatsSnapshot snapshot;
  StatsCharts charts;
  bool operator==(const StatisticsReport&) const = default;
};

// Checked 64-bit arithmetic: an overflow throws MessageException("statsOverflow").
qint64 statsAdd(qint64 a, qint64 b);
qint64 statsSub(qint64 a, qint64 b);
qint64 statsMul(qint64 a, qint64 b);

}  // namespace pos
