#include "cash/statistics_repository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPair>
#include <algorithm>
#include <cmath>

#include "data/app_exception.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "suppliers/supplier_names.h"

namespace pos {

namespace {

const QString kOverflow = QStringLiteral("statsOverflow");
constexpr int kListLimit = 10;
constexpr int kMaxTrendPoints = 400;

// Every numeric cell: a fraction is dropped, NULL is 0; anything else fails.
qint64 asInt(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return 0;
  switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool: return v.toLongLong();
    case QMetaType::Double: {
      const double d = std::trunc(v.toDouble());
      if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18)
        throw MessageException(kOverflow);
      return static_cast<qint64>(d);
    }
    default: {
      bool ok = false;
      const qint64 n = v.toString().trimmed().toLongLong(&ok);
      if (!ok) throw MessageException(QStringLiteral("Not a number: ") + v.toString().left(40));
      return n;
    }
  }
}

QString asText(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

qint64 cell(const RowMap& row, const char* column) { return asInt(row.value(QString::fromLatin1(column))); }

RowMap firstRow(const QList<RowMap>& rows) { return rows.isEmpty() ? RowMap() : rows.first(); }

QString table(const char* name) { return QLatin1Char('"') + QString::fromLatin1(name) + QLatin1Char('"'); }

template <typename T, typename Fn>
Result<T> caught(const char* what, Fn&& fn) {
  try {
    return Success(fn());
  } catch (...) {
    const Error e = Error::fromCurrentException();
    logError(QStringLiteral("Statistics %1 failed: %2").arg(QString::fromLatin1(what), e.toString()));
    return Failure(e);
  }
}

// A whole number of a purchase line; a missing optional one is 0, anything
// that is not an integer fails.
qint64 lineInteger(const QJsonObject& o, const QString& key, bool required) {
  const QJsonValue v = o.value(key);
  if (v.isUndefined() || v.isNull()) {
    if (required) throw MessageException(QStringLiteral("Purchase line without ") + key);
    return 0;
  }
  if (!v.isDouble())
    throw MessageException(QStringLiteral("Purchase line ") + key + QStringLiteral(" is not a number"));
  const QVariant n = v.toVariant();
  if (n.typeId() == QMetaType::LongLong || n.typeId() == QMetaType::Int) return n.toLongLong();
  const double d = v.toDouble();
  if (d != std::trunc(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18)
    throw MessageException(QStringLiteral("Purchase line ") + key + QStringLiteral(" is not an integer"));
  return static_cast<qint64>(d);
}

ProductSalesRow productRow(const RowMap& r, bool withStock) {
  ProductSalesRow p;
  p.id = cell(r, "id");
  p.name = asText(r.value(QStringLiteral("name")));
  p.quantity = cell(r, "quantity");
  p.amount = cell(r, "amount");
  p.stock = withStock ? cell(r, "stock") : 0;
  return p;
}

}  // namespace

qint64 statsAdd(qint64 a, qint64 b) {
  qint64 r;
  if (__builtin_add_overflow(a, b, &r)) throw MessageException(kOverflow);
  return r;
}
qint64 statsSub(qint64 a, qint64 b) {
  qint64 r;
  if (__builtin_sub_overflow(a, b, &r)) throw MessageException(kOverflow);
  return r;
}
qint64 statsMul(qint64 a, qint64 b) {
  qint64 r;
  if (__builtin_mul_overflow(a, b, &r)) throw MessageException(kOverflow);
  return r;
}

qint64 StatsSummary::netSales() const { return statsSub(grossSales, returnsTotal); }
qint64 StatsSummary::grossProfit() const { return statsSub(netSales(), costOfSales); }
qint64 StatsSummary::netProfit() const { return statsSub(grossProfit(), storeExpenses); }
qint64 StatsSummary::retained() const { return statsSub(netProfit(), ownerDraws); }
qint64 StatsSummary::netPurchases() const { return statsSub(purchasesBought, purchasesReturned); }

qint64 StatsSummary::averageReceipt() const {
  if (receipts <= 0) return 0;
  const qint64 q = grossSales / receipts;
  const qint64 r = grossSales % receipts;
  const qint64 ar = r < 0 ? -r : r;
  // Half away from zero, without doubling the remainder.
  if (ar >= receipts - ar) return q + (grossSales < 0 ? -1 : 1);
  return q;
}

std::optional<double> StatsSummary::grossMarginPercent() const {
  const qint64 net = netSales();
  if (net == 0) return std::nullopt;
  return static_cast<double>(statsSub(net, costOfSales)) * 100.0 / static_cast<double>(net);
}

StatisticsLocalDataSource::StatisticsLocalDataSource(AppDatabase& db, std::function<QDateTime()> now)
    : db_(db), now_(now ? std::move(now) : [] { return QDateTime::currentDateTime(); }) {}

Result<StatsSummary> StatisticsLocalDataSource::getSummary(const QString& accountId, const StatsDateRange& range) {
  return caught<StatsSummary>("summary", [&] {
    const SqlFilter f = ownerDateRangeFilter(accountId, range);
    const SqlFilter ft = ownerDateRangeFilter(accountId, range, QStringLiteral("t."));
    const QString ret = QStringLiteral("return");
    StatsSummary s;
    // Sales, returns and the wholesale share in one pass over the period's
    // sales; each sum takes only the rows its own filter would.
    const RowMap sales = firstRow(db_.select(
        QStringLiteral(
            "SELECT SUM(CASE WHEN s THEN 1 ELSE 0 END) AS receipts, SUM(CASE WHEN s THEN totalAmount END) AS gross, "
            "SUM(CASE WHEN s THEN CASE WHEN paymentMethod = 'bank' THEN MIN(MAX(receivedAmount, 0), totalAmount) "
            "ELSE 0 END END) AS bank, SUM(CASE WHEN s THEN CASE WHEN COALESCE(paymentMethod, 'cash') != 'bank' THEN "
            "MIN(MAX(receivedAmount, 0), totalAmount) ELSE 0 END END) AS cash, SUM(CASE WHEN s THEN "
            "MAX(totalAmount - MAX(receivedAmount, 0), 0) END) AS debt, SUM(CASE WHEN r THEN 1 ELSE 0 END) AS "
            "returns, -SUM(CASE WHEN r THEN totalAmount END) AS returned, -SUM(CASE WHEN r THEN receivedAmount END) "
            "AS refunded, -SUM(CASE WHEN r THEN CASE WHEN paymentMethod = 'bank' THEN receivedAmount ELSE 0 END END) "
            "AS returnedBank, SUM(CASE WHEN w THEN totalAmount END) AS wholesale, SUM(CASE WHEN w THEN NULL ELSE "
            "totalAmount END) AS retail FROM (SELECT totalAmount, receivedAmount, paymentMethod, COALESCE(kind, "
            "'sale') != ?1 AS s, kind = ?1 AS r, COALESCE(saleType, 'retail') = 'wholesale' AS w FROM ") +
            table("Transaction") + QStringLiteral(" WHERE ") + f.where + QLatin1Char(')'),
        QVariantList{ret} + f.args));
    const RowMap units = firstRow(db_.select(
        QStringLiteral("SELECT SUM(op.quantity) AS units, SUM(COALESCE(op.purchasePrice, 0) * op.quantity) AS cost "
                       "FROM ") +
            table("OrderedProduct") + QStringLiteral(" op JOIN ") + table("Transaction") +
            QStringLiteral(" t ON t.id = op.transactionId WHERE ") + ft.where,
        ft.args));
    const QList<RowMap> movements = db_.select(
        QStringLiteral("SELECT kind, COALESCE(TRIM(category), '') AS category, SUM(amount) AS total FROM ") +
            table("Expense") + QStringLiteral(" WHERE ") + f.where + QStringLiteral(" GROUP BY kind, category"),
        f.args);
    const RowMap purchases = firstRow(db_.select(
        QStringLiteral("SELECT SUM(CASE WHEN k = 'purchase' THEN totalAmount ELSE 0 END) AS bought, SUM(CASE WHEN "
                       "k = 'purchase' THEN 1 ELSE 0 END) AS n, SUM(CASE WHEN k = 'return' THEN totalAmount ELSE 0 "
                       "END) AS returned, SUM(CASE WHEN k = 'payment' THEN totalAmount WHEN k = 'purchase' THEN "
                       "COALESCE(paidAmount, totalAmount) ELSE 0 END) AS paid FROM (SELECT *, COALESCE(kind, "
                       "'purchase') AS k FROM ") +
            table("Purchase") + QStringLiteral(" WHERE ") + f.where + QLatin1Char(')'),
        f.args));

    s.grossSales = cell(sales, "gross");
    s.receipts = cell(sales, "receipts");
    s.returnsTotal = cell(sales, "returned");
    s.returnsCount = cell(sales, "returns");
    s.unitsSold = cell(units, "units");
    s.costOfSales = cell(units, "cost");
    const qint64 refunded = cell(sales, "refunded");
    s.cash = statsSub(statsAdd(cell(sales, "cash"), cell(sales, "returnedBank")), refunded);
    s.bank = statsSub(cell(sales, "bank"), cell(sales, "returnedBank"));
    s.debt = statsSub(statsAdd(cell(sales, "debt"), refunded), s.returnsTotal);
    s.wholesaleSales = cell(sales, "wholesale");
    s.retailSales = cell(sales, "retail");
    for (const RowMap& r : movements) {
      const QString kind = asText(r.value(QStringLiteral("kind")));
      const qint64 total = cell(r, "total");
      if (kind == QLatin1String("deposit")) continue;
      if (kind == QLatin1String("ownerDraw")) {
        s.ownerDraws = statsAdd(s.ownerDraws, total);
        continue;
      }
      s.storeExpenses = statsAdd(s.storeExpenses, total);
      // TRIM in SQL only takes blanks; tabs and line breaks go here.
      const QString category = asText(r.value(QStringLiteral("category"))).trimmed();
      s.expensesByCategory[category] = statsAdd(s.expensesByCategory.value(category), total);
    }
    s.purchasesBought = cell(purchases, "bought");
    s.purchasesCount = cell(purchases, "n");
    s.purchasesReturned = cell(purchases, "returned");
    s.paidToSuppliers = cell(purchases, "paid");
    return s;
  });
}

Result<StatsSnapshot> StatisticsLocalDataSource::getSnapshot(const QString& accountId) {
  return caught<StatsSnapshot>("snapshot", [&] {
    StatsSnapshot n;
    const RowMap products = firstRow(db_.select(
        QStringLiteral(
            "SELECT COUNT(*) AS n, SUM(MAX(COALESCE(stock, 0), 0)) AS units, SUM(MAX(COALESCE(stock, 0), 0) * CASE "
            "WHEN COALESCE(averageCost, 0) > 0 THEN averageCost ELSE COALESCE(purchasePrice, 0) END) AS cost, "
            "SUM(MAX(COALESCE(stock, 0), 0) * COALESCE(price, 0)) AS retail, SUM(MAX(COALESCE(stock, 0), 0) * CASE "
            "WHEN COALESCE(wholesalePrice, 0) > 0 THEN wholesalePrice ELSE COALESCE(price, 0) END) AS wholesale, "
            "SUM(CASE WHEN COALESCE(stock, 0) <= 0 THEN 1 ELSE 0 END) AS empty, SUM(CASE WHEN COALESCE(stock, 0) > 0 "
            "AND stock <= COALESCE(lowStockThreshold, 0) THEN 1 ELSE 0 END) AS low FROM ") +
            table("Product") + QStringLiteral(" WHERE createdById = ?"),
        {accountId}));
    const QList<RowMap> low =
        db_.select(QStringLiteral("SELECT id, name, stock FROM ") + table("Product") +
                       QStringLiteral(" WHERE createdById = ? AND COALESCE(stock, 0) > 0 AND stock <= "
                                      "COALESCE(lowStockThreshold, 0) ORDER BY stock, name LIMIT ?"),
                   {accountId, kListLimit});
    const QList<RowMap> out = db_.select(
        QStringLiteral("SELECT id, name, stock FROM ") + table("Product") +
            QStringLiteral(" WHERE createdById = ? AND COALESCE(stock, 0) <= 0 ORDER BY COALESCE(sold, 0) DESC, name "
                           "LIMIT ?"),
        {accountId, kListLimit});
    const QList<RowMap> debtors = db_.select(
        // A deleted customer's debt stays; its name is the one its latest sale kept.
        QStringLiteral("SELECT m.customerId AS id, COALESCE(NULLIF(TRIM(MAX(c.name)), ''), (SELECT t.customerName "
                       "FROM ") +
            table("Transaction") +
            QStringLiteral(" t WHERE t.createdById = ? AND t.customerId = m.customerId AND TRIM(COALESCE("
                           "t.customerName, '')) != '' ORDER BY t.createdAt DESC, t.id DESC LIMIT 1), '') AS name, "
                           "SUM(CASE WHEN m.type = 'debit' THEN m.amount WHEN m.type = 'credit' THEN -m.amount ELSE 0 "
                           "END) AS balance FROM ") +
            table("AccountMovement") + QStringLiteral(" m LEFT JOIN ") + table("Customer") +
            QStringLiteral(" c ON c.id = m.customerId WHERE m.createdById = ? GROUP BY m.customerId HAVING balance > "
                           "0 ORDER BY balance DESC LIMIT ?"),
        {accountId, accountId, kListLimit});
    const QList<RowMap> balances = db_.select(
        QStringLiteral("SELECT customerId, SUM(CASE WHEN type = 'debit' THEN amount WHEN type = 'credit' THEN -amount "
                       "ELSE 0 END) AS balance FROM ") +
            table("AccountMovement") + QStringLiteral(" WHERE createdById = ? GROUP BY customerId"),
        {accountId});
    // Grouped by the stored name here and folded below with the suppliers'
    // own rule (full Unicode case, all white space), so the page and the
    // supplier screens agree on who is one supplier.
    const QList<RowMap> suppliers = db_.select(
        QStringLiteral("SELECT supplierName AS name, SUM(CASE WHEN COALESCE(kind, 'purchase') IN ('payment', "
                       "'return') THEN -totalAmount ELSE totalAmount - COALESCE(paidAmount, totalAmount) END) AS "
                       "balance FROM ") +
            table("Purchase") +
            QStringLiteral(" WHERE createdById = ? AND TRIM(COALESCE(supplierName, '')) != '' GROUP BY supplierName"),
        {accountId});

    n.productCount = cell(products, "n");
    n.stockUnits = cell(products, "units");
    n.stockCost = cell(products, "cost");
    n.stockRetail = cell(products, "retail");
    n.stockWholesale = cell(products, "wholesale");
    n.outOfStockCount = cell(products, "empty");
    n.lowStockCount = cell(products, "low");
    for (const RowMap& r : low) n.lowStock << productRow(r, true);
    for (const RowMap& r : out) n.outOfStock << productRow(r, true);
    for (const RowMap& r : debtors)
      n.topDebtors << ChartDataRow{cell(r, "id"), asText(r.value(QStringLiteral("name"))), cell(r, "balance"), 0};
    for (const RowMap& r : balances) {
      const qint64 b = cell(r, "balance");
      if (b > 0) {
        n.customersDebt = statsAdd(n.customersDebt, b);
        ++n.debtorsCount;
      } else {
        n.customersCredit = statsSub(n.customersCredit, b);
      }
    }
    struct Folded {
      QString name;
      qint64 balance = 0;
    };
    QMap<QString, Folded> folded;
    for (const RowMap& r : suppliers) {
      const QString stored = asText(r.value(QStringLiteral("name")));
      const QString key = normalizedSupplierName(stored);
      if (key.isEmpty()) continue;
      Folded& f = folded[key];
      const QString shown = stored.trimmed();
      if (shown > f.name) f.name = shown;
      f.balance = statsAdd(f.balance, cell(r, "balance"));
    }
    QList<ChartDataRow> owed;
    for (const Folded& f : folded) {
      if (f.balance > 0) {
        n.suppliersDebt = statsAdd(n.suppliersDebt, f.balance);
        owed << ChartDataRow{std::nullopt, f.name, f.balance, 0};
      } else {
        n.suppliersCredit = statsSub(n.suppliersCredit, f.balance);
      }
    }
    std::stable_sort(owed.begin(), owed.end(),
                     [](const ChartDataRow& a, const ChartDataRow& b) { return a.amount > b.amount; });
    n.topSuppliersOwed = owed.mid(0, kListLimit);
    return n;
  });
}

TopPurchased foldTopPurchased(const QList<QPair<QString, QVariant>>& kindAndItemsJson) {
  QHash<qint64, ProductSalesRow> byProduct;
  QList<qint64> order;
  for (const auto& [kind, items] : kindAndItemsJson) {
    const qint64 sign = kind == QLatin1String("return") ? -1 : 1;
    if (items.isNull() || items.toString().trimmed().isEmpty()) continue;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(items.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
      throw MessageException(QStringLiteral("Purchase lines are not a list"));
    for (const QJsonValue& v : doc.array()) {
      if (!v.isObject()) throw MessageException(QStringLiteral("Purchase line is not an object"));
      const QJsonObject o = v.toObject();
      const qint64 productId = lineInteger(o, QStringLiteral("productId"), true);
      const qint64 quantity = lineInteger(o, QStringLiteral("quantity"), false);
      const qint64 cost = lineInteger(o, QStringLiteral("purchaseCost"), false);
      auto it = byProduct.find(productId);
      if (it == byProduct.end()) {
        const QJsonValue name = o.value(QStringLiteral("name"));
        if (!name.isUndefined() && !name.isNull() && !name.isString())
          throw MessageException(QStringLiteral("Purchase line name is not a text"));
        it = byProduct.insert(productId, ProductSalesRow{productId, name.toString(), 0, 0, 0});
        order << productId;
      }
      const qint64 q = statsMul(sign, quantity);
      it->quantity = statsAdd(it->quantity, q);
      it->amount = statsAdd(it->amount, statsMul(q, cost));
    }
  }
  QList<ProductSalesRow> kept;
  for (qint64 id : order) {
    const ProductSalesRow& r = byProduct[id];
    if (r.amount > 0) kept << r;
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const ProductSalesRow& a, const ProductSalesRow& b) { return a.amount > b.amount; });
  TopPurchased out;
  out.top = kept.mid(0, kListLimit);
  for (int i = kListLimit; i < kept.size(); ++i) out.others = statsAdd(out.others, kept[i].amount);
  return out;
}

QList<TrendPoint> fillTrendSeries(const QMap<QString, TrendPoint>& buckets, const StatsDateRange& range, bool monthly,
                                  const QDateTime& now) {
  QDateTime q;
  if (range.start) {
    q = *range.start;
  } else {
    if (buckets.isEmpty()) return {};
    q = buckets.first().date;
    for (const TrendPoint& p : buckets)
      if (p.date < q) q = p.date;
  }
  const QDateTime limit = (!range.end || *range.end > now) ? now : *range.end;
  QDate d = monthly ? QDate(q.date().year(), q.date().month(), 1) : q.date();
  auto pointAt = [&](const QDate& day) {
    const auto it = buckets.constFind(trendBucketKey(day, monthly));
    if (it != buckets.constEnd()) return *it;
    return TrendPoint{QDateTime(day, QTime(0, 0)), 0, 0};
  };
  QList<TrendPoint> out;
  while (QDateTime(d, QTime(0, 0)) < limit && out.size() < kMaxTrendPoints) {
    out << pointAt(d);
    d = monthly ? d.addMonths(1) : d.addDays(1);
  }
  if (out.isEmpty()) out << pointAt(monthly ? QDate(q.date().year(), q.date().month(), 1) : q.date());
  return out;
}

Result<StatsCharts> StatisticsLocalDataSource::getCharts(const QString& accountId, const StatsDateRange& range) {
  return caught<StatsCharts>("charts", [&] {
    StatsCharts c;
    c.monthly = isWideDateRange(range);
    const SqlFilter f = ownerDateRangeFilter(accountId, range);
    const SqlFilter ft = ownerDateRangeFilter(accountId, range, QStringLiteral("t."));
    const QString joined = table("OrderedProduct") + QStringLiteral(" op JOIN ") + table("Transaction") +
                           QStringLiteral(" t ON t.id = op.transactionId WHERE ") + ft.where;
    // Lines are summed per sale first: the sale's index gives that order, so
    // only the sales, not every line, are sorted into the buckets.
    const QList<RowMap> trend = db_.select(
        QStringLiteral("SELECT bucket, SUM(sales) AS sales, SUM(profit) AS profit FROM (SELECT substr(t.createdAt, 1, "
                       "%1) AS bucket, SUM(op.price * op.quantity) AS sales, SUM((op.price - COALESCE("
                       "op.purchasePrice, 0)) * op.quantity) AS profit FROM ")
                .arg(c.monthly ? 7 : 10) +
            joined + QStringLiteral(" GROUP BY t.createdAt, t.id) GROUP BY bucket ORDER BY bucket"),
        ft.args);
    // The best and the least sold share one sum per product. Over all time
    // the lines are read in product order (their own index), so nothing is
    // sorted; a period reads its sales first.
    const QString perProductLines = range.start ? joined
                                                : table("OrderedProduct") + QStringLiteral(" op CROSS JOIN ") +
                                                      table("Transaction") +
                                                      QStringLiteral(" t ON t.id = op.transactionId WHERE ") + ft.where;
    const QList<RowMap> ranked = db_.select(
        QStringLiteral("WITH s AS MATERIALIZED (SELECT op.productId AS productId, MAX(op.name) AS name, "
                       "SUM(op.quantity) AS quantity, SUM(op.price * op.quantity) AS amount FROM ") +
            perProductLines +
            QStringLiteral(
                " GROUP BY op.productId) SELECT * FROM (SELECT 0 AS list, productId AS id, name, 0 AS stock, "
                "quantity, amount FROM s ORDER BY quantity DESC, amount DESC LIMIT ?) UNION ALL SELECT * "
                "FROM (SELECT 1 AS list, p.id, p.name, p.stock, COALESCE(s.quantity, 0) AS quantity, "
                "COALESCE(s.amount, 0) AS amount FROM ") +
            table("Product") +
            QStringLiteral(" p LEFT JOIN s ON s.productId = p.id WHERE p.createdById = ? AND COALESCE(p.stock, 0) > 0 "
                           "ORDER BY COALESCE(s.quantity, 0), p.stock * COALESCE(p.price, 0) DESC LIMIT ?)"),
        ft.args + QVariantList{kListLimit, accountId, kListLimit});
    const QList<RowMap> sellers = db_.select(
        QStringLiteral("SELECT COALESCE(userName, '') AS user, COALESCE(deviceName, '') AS device, SUM(CASE WHEN "
                       "COALESCE(kind, 'sale') != ? THEN 1 ELSE 0 END) AS receipts, SUM(totalAmount) AS total FROM ") +
            table("Transaction") + QStringLiteral(" WHERE ") + f.where +
            QStringLiteral(" GROUP BY user, device ORDER BY total DESC"),
        QVariantList{QStringLiteral("return")} + f.args);
    const QList<RowMap> purchaseRows =
        // Only what the fold reads: the other columns would be converted for nothing.
        db_.select(QStringLiteral("SELECT kind, itemsJson FROM ") + table("Purchase") + QStringLiteral(" WHERE ") +
                       f.where + QStringLiteral(" AND COALESCE(kind, 'purchase') IN (?, ?)"),
                   f.args + QVariantList{QStringLiteral("purchase"), QStringLiteral("return")});

    QMap<QString, TrendPoint> buckets;
    for (const RowMap& r : trend) {
      const QString bucket = asText(r.value(QStringLiteral("bucket")));
      QDate day = QDate::fromString(c.monthly ? bucket + QStringLiteral("-01") : bucket, Qt::ISODate);
      if (!day.isValid()) day = QDate(1970, 1, 1);
      buckets.insert(bucket, TrendPoint{QDateTime(day, QTime(0, 0)), cell(r, "sales"), cell(r, "profit")});
    }
    for (const RowMap& r : ranked) {
      if (cell(r, "list") == 0)
        c.topSold << productRow(r, false);
      else
        c.leastSold << productRow(r, true);
    }
    for (const RowMap& r : sellers) {
      QStringList parts;
      for (const char* column : {"user", "device"}) {
        const QString text = asText(r.value(QString::fromLatin1(column))).trimmed();
        if (!text.isEmpty()) parts << text;
      }
      c.bySeller << ChartDataRow{std::nullopt, parts.join(QStringLiteral(" • ")), cell(r, "total"),
                                 cell(r, "receipts")};
    }
    QList<QPair<QString, QVariant>> lines;
    lines.reserve(purchaseRows.size());
    for (const RowMap& r : purchaseRows)
      lines << qMakePair(asText(r.value(QStringLiteral("kind"))), r.value(QStringLiteral("itemsJson")));
    const TopPurchased purchased = foldTopPurchased(lines);
    c.topPurchased = purchased.top;
    c.othersPurchased = purchased.others;
    c.trend = fillTrendSeries(buckets, range, c.monthly, now_());
    return c;
  });
}

Result<StatisticsReport> loadStatisticsReport(StatisticsRepository& repository, StatisticsPeriod period,
                                              const QDateTime& now, const std::optional<QDate>& customStart,
                                              const std::optional<QDate>& customEnd, const QString& accountId) {
  StatisticsReport report;
  report.range = statisticsDateRange(period, now, customStart, customEnd);
  report.previousRange = statisticsPreviousRange(period, report.range, now);
  auto summary = repository.getSummary(accountId, report.range);
  if (summary.isFailure()) return Failure(summary.error());
  report.summary = std::move(summary.data());
  if (report.previousRange) {
    auto previous = repository.getSummary(accountId, *report.previousRange);
    if (previous.isFailure()) return Failure(previous.error());
    report.previousSummary = std::move(previous.data());
  }
  auto snapshot = repository.getSnapshot(accountId);
  if (snapshot.isFailure()) return Failure(snapshot.error());
  report.snapshot = std::move(snapshot.data());
  auto charts = repository.getCharts(accountId, report.range);
  if (charts.isFailure()) return Failure(charts.error());
  report.charts = std::move(charts.data());
  // The derived figures and totals the page shows must exist; an overflow
  // fails the report here rather than on the screen.
  try {
    for (const StatsSummary* s : {&report.summary, report.previousSummary ? &*report.previousSummary : nullptr}) {
      if (!s) continue;
      (void)s->retained();
      (void)s->netPurchases();
      (void)s->grossMarginPercent();
    }
    qint64 sales = 0, profit = 0;
    for (const TrendPoint& p : report.charts.trend) {
      sales = statsAdd(sales, p.sales);
      profit = statsAdd(profit, p.profit);
    }
    qint64 purchased = report.charts.othersPurchased;
    for (const ProductSalesRow& r : report.charts.topPurchased) purchased = statsAdd(purchased, r.amount);
    (void)statsSub(report.snapshot.stockRetail, report.snapshot.stockWholesale);
    (void)statsSub(report.snapshot.stockWholesale, report.snapshot.stockCost);
  } catch (...) {
    const Error e = Error::fromCurrentException();
    logError(QStringLiteral("Statistics report failed: ") + e.toString());
    return Failure(e);
  }
  return Success(std::move(report));
}

}  // namespace pos
