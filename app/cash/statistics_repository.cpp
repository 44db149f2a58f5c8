#include "cash/statistics_repository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPair>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "cash/statistics_id_table.h"
#include "data/app_exception.h"
#include "data/checked_amount.h"
#include "data/db/app_database.h"
#include "data/entities/purchase.h"
#include "data/json_sql_value.h"
#include "data/platform/log.h"
#include "suppliers/supplier_names.h"

namespace pos {

namespace {

const QString kOverflow = QStringLiteral("statsOverflow");
constexpr int kListLimit = kStatsListLimit;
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
    logDatabaseFailure(QStringLiteral("Statistics %1 failed").arg(QString::fromLatin1(what)), e);
    return Failure(e);
  }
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

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// A statement straight on the connection: a million lines are stepped without
// a map per row.
Statement prepareRead(AppDatabase& db, const QString& sql, const QVariantList& args) {
  sqlite3_stmt* stmt = nullptr;
  const QByteArray text = sql.toUtf8();
  if (int rc = sqlite3_prepare_v2(db.db(), text.constData(), static_cast<int>(text.size()), &stmt, nullptr);
      rc != SQLITE_OK)
    db.raise(rc, sql);
  Statement owned(stmt, sqlite3_finalize);
  for (int i = 0; i < args.size(); ++i)
    if (int rc = bindSqlValue(stmt, i + 1, args[i]); rc != SQLITE_OK) db.raise(rc, sql);
  return owned;
}

// SUM over integers as SQLite gives it: none until a value is added.
struct LineSum {
  qint64 value = 0;
  bool any = false;
  bool add(qint64 v) {
    any = true;
    return addInto(value, v);
  }
};

// A cell of the line pass: an integer or NULL; anything else is not plain.
struct Cell {
  qint64 value = 0;
  bool null = true;
};

bool readCell(sqlite3_value* v, Cell& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: out = Cell{}; return true;
    case SQLITE_INTEGER: out = Cell{sqlite3_value_int64(v), false}; return true;
    default: return false;
  }
}

bool readCell(sqlite3_stmt* st, int column, Cell& out) {
  // One call into the statement per cell: each takes the connection's lock.
  return readCell(sqlite3_column_value(st, column), out);
}

// A text cell's bytes, valid while the row is; NULL is none.
struct TextCell {
  QByteArrayView bytes;
  bool null = true;
  bool is(QByteArrayView text) const { return !null && bytes == text; }
};

bool readText(sqlite3_value* v, TextCell& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: out = TextCell{}; return true;
    case SQLITE_TEXT:
      out =
          TextCell{QByteArrayView(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v)), false};
      return true;
    default: return false;
  }
}

// A pass over many rows handed to C++ inside the statement: stepping it and
// reading each cell take the connection's lock once per call, which over a
// million rows costs as much as reading them. The statement selects
// stats_fold(?1, cells...), an aggregate that gives each row's cells to the
// fold bound as ?1; one sqlite3_step runs the whole pass.
class RowFold {
 public:
  virtual ~RowFold() = default;
  // False stops the pass: a cell is not what the fold can answer for.
  virtual bool row(sqlite3_value** cells) = 0;

  bool stopped = false;
  std::exception_ptr failure;
};

constexpr const char* kFoldPointer = "pos::RowFold";

void foldStep(sqlite3_context* context, int, sqlite3_value** argv);

// False when the fold stopped; a failed statement throws.
bool runFold(AppDatabase& db, const QString& sql, const QVariantList& args, RowFold& fold) {
  sqlite3* handle = db.db();
  // Made once per connection; asking first never redefines it (which would
  // expire the connection's prepared statements).
  sqlite3_stmt* probe = nullptr;
  const bool known = sqlite3_prepare_v2(handle, "SELECT stats_fold(NULL)", -1, &probe, nullptr) == SQLITE_OK;
  sqlite3_finalize(probe);
  if (!known) {
    if (int rc = sqlite3_create_function_v2(
            handle, "stats_fold", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr, foldStep,
            [](sqlite3_context* c) { sqlite3_result_null(c); }, nullptr);
        rc != SQLITE_OK)
      db.raise(rc, sql);
  }
  const Statement owned = prepareRead(db, sql, {});
  sqlite3_stmt* st = owned.get();
  sqlite3_bind_pointer(st, 1, &fold, kFoldPointer, nullptr);
  for (int i = 0; i < args.size(); ++i)
    if (int rc = bindSqlValue(st, i + 2, args[i]); rc != SQLITE_OK) db.raise(rc, sql);
  const int rc = sqlite3_step(st);
  if (fold.failure) std::rethrow_exception(fold.failure);
  if (fold.stopped) return false;
  if (rc != SQLITE_ROW) db.raise(rc, sql);
  return true;
}

void foldStep(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto* fold = argc > 0 ? static_cast<RowFold*>(sqlite3_value_pointer(argv[0], kFoldPointer)) : nullptr;
  if (!fold) {
    sqlite3_result_error(context, "stats_fold without its fold", -1);
    return;
  }
  try {
    if (fold->row(argv + 1)) return;
    fold->stopped = true;
  } catch (...) {
    // Nothing may leave through SQLite's frames.
    fold->failure = std::current_exception();
  }
  sqlite3_result_error(context, "stats_fold stopped", -1);
}

// Two LineSums of one product, packed in 24 bytes: a smaller table misses
// the cache less.
struct ProductSums {
  qint64 quantity = 0;
  qint64 amount = 0;
  bool hasQuantity = false;
  bool hasAmount = false;
  bool used = false;  // the table's own mark
  LineSum quantitySum() const { return LineSum{quantity, hasQuantity}; }
  LineSum amountSum() const { return LineSum{amount, hasAmount}; }
  bool addQuantity(qint64 v) {
    hasQuantity = true;
    return addInto(quantity, v);
  }
  bool addAmount(qint64 v) {
    hasAmount = true;
    return addInto(amount, v);
  }
};

struct BucketSums {
  LineSum sales;
  LineSum profit;
};

// Everything the period's sale lines give, from one pass over them.
struct LineFold {
  QHash<QByteArray, BucketSums> buckets;
  IdTable<ProductSums> products;
  LineSum units;
  LineSum cost;
};

// The charts that come from the sale lines: the trend's buckets and the
// best and least sold products.
struct LineCharts {
  QMap<QString, TrendPoint> buckets;
  QList<ProductSalesRow> topSold;
  QList<ProductSalesRow> leastSold;
};

TrendPoint bucketPoint(const QString& bucket, bool monthly, qint64 sales, qint64 profit) {
  QDate day = QDate::fromString(monthly ? bucket + QStringLiteral("-01") : bucket, Qt::ISODate);
  if (!day.isValid()) day = QDate(1970, 1, 1);
  return TrendPoint{QDateTime(day, QTime(0, 0)), sales, profit};
}

// The reference: one statement per chart.
LineCharts statementLineCharts(AppDatabase& db, const SqlFilter& ft, const QString& accountId, bool monthly,
                               bool bounded) {
  const QString joined = table("OrderedProduct") + QStringLiteral(" op JOIN ") + table("Transaction") +
                         QStringLiteral(" t ON t.id = op.transactionId WHERE ") + ft.where;
  // Lines are summed per sale first: the sale's index gives that order, so
  // only the sales, not every line, are sorted into the buckets.
  const QList<RowMap> trend = db.select(
      QStringLiteral("SELECT bucket, SUM(sales) AS sales, SUM(profit) AS profit FROM (SELECT substr(t.createdAt, 1, "
                     "%1) AS bucket, SUM(op.price * op.quantity) AS sales, SUM((op.price - COALESCE("
                     "op.purchasePrice, 0)) * op.quantity) AS profit FROM ")
              .arg(monthly ? 7 : 10) +
          joined + QStringLiteral(" GROUP BY t.createdAt, t.id) GROUP BY bucket ORDER BY bucket"),
      ft.args);
  // The best and the least sold share one sum per product. Over all time
  // the lines are read in product order (their own index), so nothing is
  // sorted; a period reads its sales first.
  const QString perProductLines = bounded ? joined
                                          : table("OrderedProduct") + QStringLiteral(" op CROSS JOIN ") +
                                                table("Transaction") +
                                                QStringLiteral(" t ON t.id = op.transactionId WHERE ") + ft.where;
  const QList<RowMap> ranked = db.select(
      QStringLiteral("WITH s AS MATERIALIZED (SELECT op.productId AS productId, MAX(op.name) AS name, "
                     "SUM(op.quantity) AS quantity, SUM(op.price * op.quantity) AS amount FROM ") +
          perProductLines +
          QStringLiteral(" GROUP BY op.productId) SELECT * FROM (SELECT 0 AS list, productId AS id, name, 0 AS stock, "
                         "quantity, amount FROM s ORDER BY quantity DESC, amount DESC LIMIT ?) UNION ALL SELECT * "
                         "FROM (SELECT 1 AS list, p.id, p.name, p.stock, COALESCE(s.quantity, 0) AS quantity, "
                         "COALESCE(s.amount, 0) AS amount FROM ") +
          table("Product") +
          QStringLiteral(" p LEFT JOIN s ON s.productId = p.id WHERE p.createdById = ? AND COALESCE(p.stock, 0) > 0 "
                         "ORDER BY COALESCE(s.quantity, 0), p.stock * COALESCE(p.price, 0) DESC LIMIT ?)"),
      ft.args + QVariantList{kListLimit, accountId, kListLimit});
  LineCharts out;
  for (const RowMap& r : trend) {
    const QString bucket = asText(r.value(QStringLiteral("bucket")));
    out.buckets.insert(bucket, bucketPoint(bucket, monthly, cell(r, "sales"), cell(r, "profit")));
  }
  for (const RowMap& r : ranked) {
    if (cell(r, "list") == 0)
      out.topSold << productRow(r, false);
    else
      out.leastSold << productRow(r, true);
  }
  return out;
}

QString placeholders(qsizetype n) {
  QString marks;
  for (qsizetype i = 0; i < n; ++i) marks += i ? QStringLiteral(", ?") : QStringLiteral("?");
  return marks;
}

// The same charts from the one pass over the lines. The lists are ordered as
// the statements order them, ties in the order the statements meet the rows
// (products by id; the least sold as the product scan gives them). Names are
// read for the listed products only. None when a product cell is not plain.
std::optional<LineCharts> foldedLineCharts(AppDatabase& db, const LineFold& fold, const SqlFilter& ft,
                                           const QString& accountId, bool monthly) {
  LineCharts out;
  for (auto it = fold.buckets.constBegin(); it != fold.buckets.constEnd(); ++it) {
    const QString bucket = QString::fromLatin1(it.key());
    out.buckets.insert(bucket, bucketPoint(bucket, monthly, it->sales.value, it->profit.value));
  }

  // Best sold: quantity, then amount, both largest first with a missing sum last.
  std::vector<std::pair<qint64, const ProductSums*>> sold;
  sold.reserve(fold.products.size());
  fold.products.forEach([&](qint64 id, const ProductSums& sums) { sold.emplace_back(id, &sums); });
  const auto before = [](const LineSum& a, const LineSum& b) {
    if (a.any != b.any) return a.any;
    return a.any && a.value > b.value;
  };
  const auto bestFirst = [&](const auto& a, const auto& b) {
    const LineSum qa = a.second->quantitySum(), qb = b.second->quantitySum();
    if (before(qa, qb)) return true;
    if (before(qb, qa)) return false;
    const LineSum aa = a.second->amountSum(), ab = b.second->amountSum();
    if (before(aa, ab)) return true;
    if (before(ab, aa)) return false;
    return a.first < b.first;
  };
  const auto topEnd = sold.begin() + std::min<qsizetype>(kListLimit, qsizetype(sold.size()));
  std::partial_sort(sold.begin(), topEnd, sold.end(), bestFirst);
  if (sold.begin() != topEnd) {
    QVariantList args;
    for (auto it = sold.begin(); it != topEnd; ++it) args << it->first;
    QHash<qint64, QString> names;
    for (const RowMap& r : db.select(QStringLiteral("SELECT op.productId AS id, MAX(op.name) AS name FROM ") +
                                         table("OrderedProduct") + QStringLiteral(" op JOIN ") + table("Transaction") +
                                         QStringLiteral(" t ON t.id = op.transactionId WHERE op.productId IN (") +
                                         placeholders(args.size()) + QStringLiteral(") AND ") + ft.where +
                                         QStringLiteral(" GROUP BY op.productId"),
                                     args + ft.args))
      names.insert(cell(r, "id"), asText(r.value(QStringLiteral("name"))));
    for (auto it = sold.begin(); it != topEnd; ++it)
      out.topSold << ProductSalesRow{it->first, names.value(it->first), it->second->quantity, it->second->amount, 0};
  }

  // Least sold: the store's products in stock, fewest sold first, then the
  // largest stock value.
  struct Candidate {
    qint64 id;
    qint64 quantity;
    qint64 value;
    qint64 scan;
  };
  std::vector<Candidate> candidates;
  {
    const QString sql = QStringLiteral("SELECT p.id, p.stock, p.price FROM ") + table("Product") +
                        QStringLiteral(" p WHERE p.createdById = ? AND COALESCE(p.stock, 0) > 0");
    const Statement owned = prepareRead(db, sql, {accountId});
    sqlite3_stmt* st = owned.get();
    int rc;
    qint64 scan = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      Cell stock, price;
      if (sqlite3_column_type(st, 0) != SQLITE_INTEGER || !readCell(st, 1, stock) || stock.null ||
          !readCell(st, 2, price))
        return std::nullopt;
      Candidate c{sqlite3_column_int64(st, 0), 0, 0, scan++};
      const std::optional<qint64> worth = checkedProduct(stock.value, price.null ? 0 : price.value);
      if (!worth) return std::nullopt;
      c.value = *worth;
      if (const ProductSums* sums = fold.products.find(c.id)) c.quantity = sums->quantity;
      candidates.push_back(c);
    }
    if (rc != SQLITE_DONE) db.raise(rc, sql);
  }
  const auto leastEnd = candidates.begin() + std::min<qsizetype>(kListLimit, qsizetype(candidates.size()));
  std::partial_sort(candidates.begin(), leastEnd, candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.quantity != b.quantity) return a.quantity < b.quantity;
    if (a.value != b.value) return a.value > b.value;
    return a.scan < b.scan;
  });
  if (candidates.begin() != leastEnd) {
    QVariantList args;
    for (auto it = candidates.begin(); it != leastEnd; ++it) args << it->id;
    QHash<qint64, RowMap> rows;
    for (const RowMap& r :
         db.select(QStringLiteral("SELECT id, name, stock FROM ") + table("Product") +
                       QStringLiteral(" WHERE id IN (") + placeholders(args.size()) + QLatin1Char(')'),
                   args))
      rows.insert(cell(r, "id"), r);
    for (auto it = candidates.begin(); it != leastEnd; ++it) {
      const RowMap& r = rows[it->id];
      const ProductSums* sums = fold.products.find(it->id);
      out.leastSold << ProductSalesRow{it->id, asText(r.value(QStringLiteral("name"))), it->quantity,
                                       sums ? sums->amount : 0, cell(r, "stock")};
    }
  }
  return out;
}

// The summary's sums over the period's sales; `s` marks a sale, `r` a return
// and `w` a wholesale sale. The returns' amounts are shown negated.
struct SalesSum {
  const char* name;
  const char* sum;
  bool negated;
};
constexpr SalesSum kSalesSums[] = {
    {"receipts", "SUM(CASE WHEN s THEN 1 ELSE 0 END)", false},
    {"gross", "SUM(CASE WHEN s THEN totalAmount END)", false},
    {"bank",
     "SUM(CASE WHEN s THEN CASE WHEN paymentMethod = 'bank' THEN MIN(MAX(receivedAmount, 0), totalAmount) ELSE 0 "
     "END END)",
     false},
    {"cash",
     "SUM(CASE WHEN s THEN CASE WHEN COALESCE(paymentMethod, 'cash') != 'bank' THEN MIN(MAX(receivedAmount, 0), "
     "totalAmount) ELSE 0 END END)",
     false},
    {"debt", "SUM(CASE WHEN s THEN MAX(totalAmount - MAX(receivedAmount, 0), 0) END)", false},
    {"returns", "SUM(CASE WHEN r THEN 1 ELSE 0 END)", false},
    {"returned", "SUM(CASE WHEN r THEN totalAmount END)", true},
    {"refunded", "SUM(CASE WHEN r THEN receivedAmount END)", true},
    {"returnedBank", "SUM(CASE WHEN r THEN CASE WHEN paymentMethod = 'bank' THEN receivedAmount ELSE 0 END END)", true},
    {"wholesale", "SUM(CASE WHEN w THEN totalAmount END)", false},
    {"retail", "SUM(CASE WHEN w THEN NULL ELSE totalAmount END)", false},
};

// The period's sales with the marks the sums read; ?1 is "return".
QString markedSales(const SqlFilter& f, const char* columns) {
  return QStringLiteral("(SELECT ") + QLatin1String(columns) +
         QStringLiteral(
             ", COALESCE(kind, 'sale') != ?1 AS s, kind = ?1 AS r, COALESCE(saleType, 'retail') = "
             "'wholesale' AS w FROM ") +
         table("Transaction") + QStringLiteral(" WHERE ") + f.where + QLatin1Char(')');
}

// The sales statement: one row of every sum.
RowMap statementSalesSums(AppDatabase& db, const SqlFilter& f) {
  QString sums;
  for (const SalesSum& c : kSalesSums) {
    if (!sums.isEmpty()) sums += QStringLiteral(", ");
    sums += QLatin1String(c.negated ? "-" : "") + QLatin1String(c.sum) + QStringLiteral(" AS ") + QLatin1String(c.name);
  }
  return firstRow(db.select(QStringLiteral("SELECT ") + sums + QStringLiteral(" FROM ") +
                                markedSales(f, "totalAmount, receivedAmount, paymentMethod"),
                            QVariantList{QStringLiteral("return")} + f.args));
}

const char* const kSellerColumns =
    "COALESCE(userName, '') AS user, COALESCE(deviceName, '') AS device, SUM(CASE WHEN COALESCE(kind, 'sale') != ?1 "
    "THEN 1 ELSE 0 END) AS receipts, SUM(totalAmount) AS total";

// The sellers statement: receipts and total per user and device, largest first.
QList<RowMap> statementSellers(AppDatabase& db, const SqlFilter& f) {
  return db.select(QStringLiteral("SELECT ") + QLatin1String(kSellerColumns) + QStringLiteral(" FROM ") +
                       table("Transaction") + QStringLiteral(" WHERE ") + f.where +
                       QStringLiteral(" GROUP BY user, device ORDER BY total DESC"),
                   QVariantList{QStringLiteral("return")} + f.args);
}

// The sellers and the summary's sums from one pass over the period's sales:
// the sellers statement with every sum per seller beside it. The sellers are
// its rows as they stand; the sums add the sellers' parts, which is exact for
// whole numbers, so they come only when every part is one and nothing leaves
// 64 bits (else the sales statement, the reference, runs).
struct SalesBySeller {
  QList<RowMap> sellers;
  std::optional<RowMap> sums;
};

// The sales statement's row from the sellers' parts; none when a part is not
// an integer or a sum leaves 64 bits.
std::optional<RowMap> sumsOfParts(const QList<RowMap>& sellers) {
  RowMap total;
  for (const SalesSum& c : kSalesSums) {
    const QString part = QLatin1String(c.name) + QStringLiteral("Part");
    LineSum sum;
    for (const RowMap& seller : sellers) {
      const QVariant v = seller.value(part);
      if (v.isNull()) continue;
      if (v.typeId() != QMetaType::LongLong || !sum.add(v.toLongLong())) return std::nullopt;
    }
    if (!sum.any) {
      total.insert(QString::fromLatin1(c.name), QVariant());
      continue;
    }
    const std::optional<qint64> signedSum = c.negated ? checkedNegation(sum.value) : sum.value;
    if (!signedSum) return std::nullopt;
    total.insert(QString::fromLatin1(c.name), *signedSum);
  }
  return total;
}

SalesBySeller readSalesBySeller(AppDatabase& db, const SqlFilter& f) {
  QString sums;
  for (const SalesSum& c : kSalesSums)
    sums += QStringLiteral(", ") + QLatin1String(c.sum) + QStringLiteral(" AS ") + QLatin1String(c.name) +
            QStringLiteral("Part");
  SalesBySeller out;
  // The sellers statement with the parts added: the same groups in the same
  // order. A part may overflow where the whole period's sum would not; the
  // two statements then answer as they would have.
  try {
    out.sellers =
        db.select(QStringLiteral("SELECT ") +
                      QString::fromLatin1(kSellerColumns)
                          .replace(QStringLiteral("COALESCE(kind, 'sale') != ?1"), QStringLiteral("s")) +
                      sums + QStringLiteral(" FROM ") +
                      markedSales(f, "userName, deviceName, kind, totalAmount, receivedAmount, paymentMethod") +
                      QStringLiteral(" GROUP BY user, device ORDER BY total DESC"),
                  QVariantList{QStringLiteral("return")} + f.args);
  } catch (const DatabaseException& e) {
    if (e.kind() != DatabaseError::error) throw;
    out.sellers = statementSellers(db, f);
    return out;
  }
  out.sums = sumsOfParts(out.sellers);
  return out;
}

// The period's sales by id, each with its trend bucket (-1 when its time is
// not plain text). A table scan reads them in id order and the lines of the
// all-time pass come in sale id order too, so the sales need no hash: most
// look-ups are the sale after the last one.
class SaleIndex {
 public:
  struct Sale {
    qint64 id;
    int bucket;
  };
  void add(qint64 id, int bucket) {
    sorted_ = sorted_ && (sales_.empty() || sales_.back().id < id);
    sales_.push_back(Sale{id, bucket});
  }
  // After the last add.
  void seal() {
    if (!sorted_) std::sort(sales_.begin(), sales_.end(), [](const Sale& a, const Sale& b) { return a.id < b.id; });
    sorted_ = true;
  }
  const Sale* find(qint64 id) const {
    for (size_t i = at_; i < std::min(at_ + 2, sales_.size()); ++i)
      if (sales_[i].id == id) return &sales_[at_ = i];
    const auto it =
        std::lower_bound(sales_.begin(), sales_.end(), id, [](const Sale& s, qint64 v) { return s.id < v; });
    if (it == sales_.end() || it->id != id) return nullptr;
    at_ = size_t(it - sales_.begin());
    return &*it;
  }

 private:
  std::vector<Sale> sales_;
  bool sorted_ = true;
  mutable size_t at_ = 0;
};

// Everything the period's sales give from one pass over them: each sale's
// trend bucket for the line pass, and the sellers with the summary's sums as
// readSalesBySeller answers them, when it could tell them.
struct SaleFold {
  SaleIndex sales;
  std::vector<QByteArray> bucketKeys;
  std::optional<SalesBySeller> bySeller;
};

// kSalesSums by position.
enum SalePart {
  receipts,
  gross,
  bank,
  cash,
  debt,
  returns,
  returned,
  refunded,
  returnedBank,
  wholesale,
  retail,
  kParts
};
static_assert(kParts == std::size(kSalesSums));

// One seller: the sellers statement's total and every part, each as SQL's
// SUM gives it.
struct SellerSums {
  QByteArray user;
  QByteArray device;
  LineSum total;
  LineSum parts[kParts];
};

// One sale's term in every sum, as the SQL of kSalesSums gives it over text,
// integers and NULLs: a NULL term adds nothing, and MIN, MAX and minus are
// NULL when an operand is. False when a sum, or the debt's difference (SQL
// would make it a real), leaves 64 bits.
bool addSale(SellerSums& s, const TextCell& kind, const TextCell& saleType, const TextCell& method, const Cell& total,
             const Cell& received) {
  const bool sale = !kind.is("return");  // COALESCE(kind, 'sale') != 'return'
  const bool isReturn = kind.is("return");
  const bool whole = saleType.is("wholesale");  // COALESCE(saleType, 'retail') = 'wholesale'
  const bool byBank = method.is("bank");        // COALESCE(paymentMethod, 'cash') != 'bank' is the rest
  const auto add = [&](SalePart p, qint64 v) { return s.parts[p].add(v); };
  const auto addCell = [&](SalePart p, const Cell& c) { return c.null || s.parts[p].add(c.value); };
  if (!total.null && !s.total.add(total.value)) return false;
  if (!add(receipts, sale ? 1 : 0) || !add(returns, isReturn ? 1 : 0)) return false;
  if (sale) {
    if (!addCell(gross, total)) return false;
    // MIN(MAX(receivedAmount, 0), totalAmount) to the method's sum, 0 to the other one.
    Cell paid;
    if (!total.null && !received.null) paid = Cell{std::min(std::max(received.value, qint64(0)), total.value), false};
    if (!addCell(byBank ? bank : cash, paid) || !add(byBank ? cash : bank, 0)) return false;
    if (!total.null && !received.null) {
      const std::optional<qint64> owed = checkedDifference(total.value, std::max(received.value, qint64(0)));
      if (!owed || !add(debt, std::max(*owed, qint64(0)))) return false;
    }
  }
  if (isReturn) {
    if (!addCell(returned, total) || !addCell(refunded, received)) return false;
    if (!(byBank ? addCell(returnedBank, received) : add(returnedBank, 0))) return false;
  }
  return addCell(whole ? wholesale : retail, total);
}

QVariant sumValue(const LineSum& s) { return s.any ? QVariant(s.value) : QVariant(); }

// The sellers' rows as the sellers statement with its parts gives them: total
// largest first, a missing total last. None when two totals tie, since the
// order of ties is the statement's own.
std::optional<QList<RowMap>> sellerRows(std::vector<SellerSums>& sellers) {
  const auto before = [](const SellerSums& a, const SellerSums& b) {
    if (a.total.any != b.total.any) return a.total.any;
    return a.total.any && a.total.value > b.total.value;
  };
  std::sort(sellers.begin(), sellers.end(), before);
  QList<RowMap> rows;
  for (size_t i = 0; i < sellers.size(); ++i) {
    const SellerSums& s = sellers[i];
    if (i > 0 && !before(sellers[i - 1], s)) return std::nullopt;
    RowMap row{{QStringLiteral("user"), QString::fromUtf8(s.user)},
               {QStringLiteral("device"), QString::fromUtf8(s.device)},
               {QStringLiteral("receipts"), sumValue(s.parts[receipts])},
               {QStringLiteral("total"), sumValue(s.total)}};
    for (int p = 0; p < kParts; ++p)
      row.insert(QLatin1String(kSalesSums[p].name) + QStringLiteral("Part"), sumValue(s.parts[p]));
    rows << std::move(row);
  }
  return rows;
}

// The period's sales in one pass. The sellers and sums come only when every
// name, kind, type and method is text or NULL, every amount an integer or
// NULL, no sum leaves 64 bits and no two sellers' totals tie; else
// readSalesBySeller, the reference, answers them.
class SaleFolder final : public RowFold {
 public:
  explicit SaleFolder(bool monthly) : keyLength_(monthly ? 7 : 10) {}

  bool row(sqlite3_value** c) override {
    int bucket = -1;
    TextCell at;
    if (readText(c[1], at) && !at.null) {
      const QByteArrayView key = at.bytes.first(std::min<qsizetype>(keyLength_, at.bytes.size()));
      // substr() counts characters; plain ASCII keeps them bytes.
      if (std::all_of(key.begin(), key.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
        // Sales come about in time order, so most share the last one's bucket.
        if (lastBucket_ < 0 || key != fold.bucketKeys[size_t(lastBucket_)]) {
          auto it = bucketOf_.constFind(QByteArray::fromRawData(key.data(), key.size()));
          if (it == bucketOf_.constEnd()) {
            it = bucketOf_.insert(key.toByteArray(), int(fold.bucketKeys.size()));
            fold.bucketKeys.push_back(key.toByteArray());
          }
          lastBucket_ = *it;
        }
        bucket = lastBucket_;
      }
    }
    fold.sales.add(sqlite3_value_int64(c[0]), bucket);
    if (!plain_) return true;
    TextCell user, device, kind, saleType, method;
    Cell total, received;
    if (!readText(c[2], user) || !readText(c[3], device) || !readText(c[4], kind) || !readText(c[5], saleType) ||
        !readCell(c[6], total) || !readCell(c[7], received) || !readText(c[8], method) ||
        !addSale(seller(user.bytes, device.bytes), kind, saleType, method, total, received))
      plain_ = false;
    return true;
  }

  // The sellers' rows and sums, when the pass could tell them.
  void finish() {
    fold.sales.seal();
    if (!plain_) return;
    if (auto rows = sellerRows(sellers_)) {
      std::optional<RowMap> sums = sumsOfParts(*rows);
      fold.bySeller = SalesBySeller{std::move(*rows), std::move(sums)};
    }
  }

  SaleFold fold;

 private:
  // GROUP BY COALESCE(userName, ''), COALESCE(deviceName, ''): equal bytes.
  SellerSums& seller(QByteArrayView user, QByteArrayView device) {
    constexpr size_t kFew = 16;  // looked through; more go in a hash
    if (sellers_.size() <= kFew) {
      for (SellerSums& s : sellers_)
        if (s.user == user && s.device == device) return s;
    } else if (auto it = sellerOf_.constFind(qMakePair(user.toByteArray(), device.toByteArray()));
               it != sellerOf_.constEnd()) {
      return sellers_[*it];
    }
    sellers_.push_back(SellerSums{user.toByteArray(), device.toByteArray(), {}, {}});
    if (sellers_.size() > kFew)
      for (size_t i = sellerOf_.size(); i < sellers_.size(); ++i)
        sellerOf_.insert(qMakePair(sellers_[i].user, sellers_[i].device), i);
    return sellers_.back();
  }

  const int keyLength_;
  QHash<QByteArray, int> bucketOf_;
  int lastBucket_ = -1;
  std::vector<SellerSums> sellers_;
  QHash<QPair<QByteArray, QByteArray>, size_t> sellerOf_;
  bool plain_ = true;
};

SaleFold foldSales(AppDatabase& db, const SqlFilter& f, bool monthly) {
  SaleFolder folder(monthly);
  runFold(db,
          QStringLiteral("SELECT stats_fold(?1, id, createdAt, userName, deviceName, kind, saleType, totalAmount, "
                         "receivedAmount, paymentMethod) FROM ") +
              table("Transaction") + QStringLiteral(" WHERE ") + f.where,
          f.args, folder);
  folder.finish();
  return std::move(folder.fold);
}

// The trend's buckets and the sums per product in one pass over the period's
// lines, as the statements of statementLineCharts() answer them. Integer sums
// are exact in any order, so the pass only answers when every cell it reads is
// an integer or NULL (or a plain text time) and nothing leaves 64 bits; for
// anything else it answers nothing and the statements, which are the
// reference, run instead. Over all time every line is read in the order of
// its covering index and kept when its sale is one of `sales` (the join would
// look up a quarter of a million sales one by one); a period joins its sales.
class LineFolder final : public RowFold {
 public:
  explicit LineFolder(const SaleFold& sales)
      : sales_(sales), buckets_(sales.bucketKeys.size()), seen_(sales.bucketKeys.size()) {}

  bool row(sqlite3_value** c) override {
    Line& line = batch_[batched_];
    if (!readCell(c[0], line.sale)) return false;
    if (line.sale.null) return true;  // joins no sale
    if (!readCell(c[1], line.product) || line.product.null || !readCell(c[2], line.quantity) ||
        !readCell(c[3], line.price) || !readCell(c[4], line.cost))
      return false;
    return ++batched_ < kBatch || flush();
  }

  // The lines still held; false when one could not be added.
  bool finish() {
    if (!flush()) return false;
    for (size_t b = 0; b < buckets_.size(); ++b)
      if (seen_[b]) fold.buckets.insert(sales_.bucketKeys[b], buckets_[b]);
    return true;
  }

  LineFold fold;

 private:
  struct Line {
    Cell sale, product, quantity, price, cost;
  };

  // The sums per product are far bigger than the cache and each line lands
  // on them at random: a batch has its slots fetched together, then is added
  // in order.
  bool flush() {
    for (size_t i = 0; i < batched_; ++i) fold.products.prefetch(batch_[i].product.value);
    for (size_t i = 0; i < batched_; ++i)
      if (!add(batch_[i])) return false;
    batched_ = 0;
    return true;
  }

  bool add(const Line& line) {
    // Lines come grouped by sale: one look-up each.
    if (line.sale.value != lastSale_) {
      lastSale_ = line.sale.value;
      // None: another account's sale, one outside the period, or one saved
      // after the sales were read.
      sale_ = sales_.sales.find(line.sale.value);
      if (sale_ && sale_->bucket < 0) return false;
      if (sale_) seen_[size_t(sale_->bucket)] = true;
    }
    if (!sale_) return true;
    BucketSums& bucket = buckets_[size_t(sale_->bucket)];
    const Cell &quantity = line.quantity, &price = line.price, &cost = line.cost;
    ProductSums& sums = fold.products[line.product.value];
    if (quantity.null) return true;  // no term in any sum, though the sale's bucket exists
    const std::optional<qint64> lineCost = checkedProduct(cost.null ? 0 : cost.value, quantity.value);
    if (!sums.addQuantity(quantity.value) || !fold.units.add(quantity.value) || !lineCost || !fold.cost.add(*lineCost))
      return false;
    if (price.null) return true;
    const std::optional<qint64> amount = checkedProduct(price.value, quantity.value);
    const std::optional<qint64> profit =
        checkedProduct(checkedDifference(price.value, cost.null ? 0 : cost.value), quantity.value);
    if (!amount || !profit) return false;
    return sums.addAmount(*amount) && bucket.sales.add(*amount) && bucket.profit.add(*profit);
  }

  static constexpr size_t kBatch = 64;
  const SaleFold& sales_;
  std::vector<BucketSums> buckets_;
  std::vector<bool> seen_;
  Line batch_[kBatch];
  size_t batched_ = 0;
  std::optional<qint64> lastSale_;
  const SaleIndex::Sale* sale_ = nullptr;
};

std::optional<LineFold> foldSaleLines(AppDatabase& db, const SqlFilter& ft, const SaleFold& sales, bool bounded) {
  LineFolder folder(sales);
  const bool whole = bounded
                         ? runFold(db,
                                   QStringLiteral("SELECT stats_fold(?1, t.id, op.productId, op.quantity, op.price, "
                                                  "op.purchasePrice) FROM ") +
                                       table("Transaction") + QStringLiteral(" t JOIN ") + table("OrderedProduct") +
                                       QStringLiteral(" op ON op.transactionId = t.id WHERE ") + ft.where,
                                   ft.args, folder)
                         : runFold(db,
                                   QStringLiteral("SELECT stats_fold(?1, transactionId, productId, quantity, price, "
                                                  "purchasePrice) FROM ") +
                                       table("OrderedProduct"),
                                   {}, folder);
  if (!whole || !folder.finish()) return std::nullopt;
  return std::move(folder.fold);
}

// The summary of a period; `lines`, when given, is the period's line pass,
// `salesSums` those of readSalesBySeller.
StatsSummary readSummary(AppDatabase& db, const QString& accountId, const StatsDateRange& range, const LineFold* lines,
                         const RowMap* salesSums) {
  const SqlFilter f = ownerDateRangeFilter(accountId, range);
  const SqlFilter ft = ownerDateRangeFilter(accountId, range, QStringLiteral("t."));
  StatsSummary s;
  // Sales, returns and the wholesale share in one pass over the period's
  // sales; each sum takes only the rows its own filter would.
  const RowMap sales = salesSums ? *salesSums : statementSalesSums(db, f);
  // The units and their cost come with the period's line pass when it ran.
  const RowMap units =
      lines ? RowMap{{QStringLiteral("units"), lines->units.value}, {QStringLiteral("cost"), lines->cost.value}}
            : firstRow(db.select(QStringLiteral("SELECT SUM(op.quantity) AS units, SUM(COALESCE("
                                                "op.purchasePrice, 0) * op.quantity) AS cost FROM ") +
                                     table("OrderedProduct") + QStringLiteral(" op JOIN ") + table("Transaction") +
                                     QStringLiteral(" t ON t.id = op.transactionId WHERE ") + ft.where,
                                 ft.args));
  const QList<RowMap> movements =
      db.select(QStringLiteral("SELECT kind, COALESCE(TRIM(category), '') AS category, SUM(amount) AS total FROM ") +
                    table("Expense") + QStringLiteral(" WHERE ") + f.where + QStringLiteral(" GROUP BY kind, category"),
                f.args);
  const RowMap purchases = firstRow(db.select(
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
}

// The products bought in the period. The lines of each purchase are read
// straight from the stored bytes when they are in the plain form, else as
// foldTopPurchased reads the row; a kind or lines that are not text leave
// the whole fold to it.
TopPurchased readTopPurchased(AppDatabase& db, const SqlFilter& f) {
  const QString sql = QStringLiteral("SELECT kind, itemsJson FROM ") + table("Purchase") + QStringLiteral(" WHERE ") +
                      f.where + QStringLiteral(" AND COALESCE(kind, 'purchase') IN (?, ?)");
  const QVariantList args = f.args + QVariantList{QStringLiteral("purchase"), QStringLiteral("return")};
  {
    const Statement owned = prepareRead(db, sql, args);
    sqlite3_stmt* st = owned.get();
    PurchasedFold fold;
    bool plain = true;
    int rc = SQLITE_DONE;
    while (plain && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      TextCell kind, items;
      if (!readText(sqlite3_column_value(st, 0), kind) || !readText(sqlite3_column_value(st, 1), items)) {
        plain = false;
        break;
      }
      if (items.null) continue;
      const qint64 sign = kind.is("return") ? -1 : 1;
      if (!fold.addPlain(sign, items.bytes)) fold.addText(sign, QString::fromUtf8(items.bytes));
    }
    if (plain) {
      if (rc != SQLITE_DONE) db.raise(rc, sql);
      return fold.top();
    }
  }
  QList<QPair<QString, QVariant>> rows;
  for (const RowMap& r : db.select(sql, args))
    rows << qMakePair(asText(r.value(QStringLiteral("kind"))), r.value(QStringLiteral("itemsJson")));
  return foldTopPurchased(rows);
}

// The charts of a period; `lines`, when given, is the period's line pass.
StatsCharts readCharts(AppDatabase& db, const QString& accountId, const StatsDateRange& range, const LineFold* lines,
                       const QList<RowMap>* sellerRows, const QDateTime& now) {
  StatsCharts c;
  c.monthly = isWideDateRange(range);
  const SqlFilter f = ownerDateRangeFilter(accountId, range);
  const SqlFilter ft = ownerDateRangeFilter(accountId, range, QStringLiteral("t."));
  std::optional<LineCharts> folded;
  if (lines) folded = foldedLineCharts(db, *lines, ft, accountId, c.monthly);
  LineCharts sold =
      folded ? std::move(*folded) : statementLineCharts(db, ft, accountId, c.monthly, range.start.has_value());
  c.topSold = std::move(sold.topSold);
  c.leastSold = std::move(sold.leastSold);
  const QList<RowMap> sellers = sellerRows ? *sellerRows : statementSellers(db, f);
  for (const RowMap& r : sellers) {
    QStringList parts;
    for (const char* column : {"user", "device"}) {
      const QString text = asText(r.value(QString::fromLatin1(column))).trimmed();
      if (!text.isEmpty()) parts << text;
    }
    c.bySeller << ChartDataRow{std::nullopt, parts.join(QStringLiteral(" • ")), cell(r, "total"), cell(r, "receipts")};
  }
  const TopPurchased purchased = readTopPurchased(db, f);
  c.topPurchased = purchased.top;
  c.othersPurchased = purchased.others;
  c.trend = fillTrendSeries(sold.buckets, range, c.monthly, now);
  return c;
}

// The snapshot's figures over the store's products: the stock sums and the
// low and out-of-stock lists.
struct ProductFigures {
  RowMap sums;
  QList<RowMap> low;
  QList<RowMap> out;
};

// The reference: one statement each.
ProductFigures statementProductFigures(AppDatabase& db, const QString& accountId) {
  ProductFigures f;
  f.sums = firstRow(db.select(
      QStringLiteral(
          "SELECT COUNT(*) AS n, SUM(MAX(COALESCE(stock, 0), 0)) AS units, SUM(MAX(COALESCE(stock, 0), 0) * CASE "
          "WHEN COALESCE(averageCost, 0) > 0 THEN averageCost ELSE COALESCE(purchasePrice, 0) END) AS cost, "
          "SUM(MAX(COALESCE(stock, 0), 0) * COALESCE(price, 0)) AS retail, SUM(MAX(COALESCE(stock, 0), 0) * CASE "
          "WHEN COALESCE(wholesalePrice, 0) > 0 THEN wholesalePrice ELSE COALESCE(price, 0) END) AS wholesale, "
          "SUM(CASE WHEN COALESCE(stock, 0) <= 0 THEN 1 ELSE 0 END) AS empty, SUM(CASE WHEN COALESCE(stock, 0) > 0 "
          "AND stock <= COALESCE(lowStockThreshold, 0) THEN 1 ELSE 0 END) AS low FROM ") +
          table("Product") + QStringLiteral(" WHERE createdById = ?"),
      {accountId}));
  f.low = db.select(QStringLiteral("SELECT id, name, stock FROM ") + table("Product") +
                        QStringLiteral(" WHERE createdById = ? AND COALESCE(stock, 0) > 0 AND stock <= "
                                       "COALESCE(lowStockThreshold, 0) ORDER BY stock, name LIMIT ?"),
                    {accountId, kListLimit});
  f.out = db.select(
      QStringLiteral("SELECT id, name, stock FROM ") + table("Product") +
          QStringLiteral(" WHERE createdById = ? AND COALESCE(stock, 0) <= 0 ORDER BY COALESCE(sold, 0) DESC, name "
                         "LIMIT ?"),
      {accountId, kListLimit});
  return f;
}

// The first rows of a list ordered by a number, then the name (NULL first,
// then the bytes, as BINARY orders them); one more is kept to see a tie at
// the last place.
class ProductList {
 public:
  // desc: the number largest first.
  explicit ProductList(bool desc) : desc_(desc) {}
  void offer(qint64 id, qint64 number, const TextCell& name, const Cell& stock) {
    if (kept_.size() == kKept && compare(number, name, kept_.back()) >= 0) return;
    auto at = kept_.begin();
    while (at != kept_.end() && compare(number, name, *at) >= 0) ++at;
    kept_.insert(at, Listed{id, number, name.null, name.bytes.toByteArray(), stock});
    if (kept_.size() > kKept) kept_.pop_back();
  }
  // The statement's rows; none when two rows that decide them tie, since
  // the statement's order of ties is its own.
  std::optional<QList<RowMap>> rows() const {
    QList<RowMap> out;
    for (size_t i = 0; i < kept_.size(); ++i) {
      if (i > 0 && compare(kept_[i].number, TextCell{kept_[i].name, kept_[i].nullName}, kept_[i - 1]) == 0)
        return std::nullopt;
      if (i < size_t(kListLimit))
        out << RowMap{{QStringLiteral("id"), kept_[i].id},
                      {QStringLiteral("name"), kept_[i].nullName ? QVariant() : QString::fromUtf8(kept_[i].name)},
                      {QStringLiteral("stock"), kept_[i].stock.null ? QVariant() : QVariant(kept_[i].stock.value)}};
    }
    return out;
  }

 private:
  struct Listed {
    qint64 id;
    qint64 number;
    bool nullName;
    QByteArray name;
    Cell stock;
  };
  static constexpr size_t kKept = size_t(kListLimit) + 1;
  int compare(qint64 number, const TextCell& name, const Listed& b) const {
    if (number != b.number) return (number < b.number) != desc_ ? -1 : 1;
    if (name.null != b.nullName) return name.null ? -1 : 1;
    if (name.null) return 0;
    const int c =
        std::memcmp(name.bytes.data(), b.name.constData(), size_t(std::min(name.bytes.size(), b.name.size())));
    if (c != 0) return c;
    return name.bytes.size() < b.name.size() ? -1 : name.bytes.size() > b.name.size() ? 1 : 0;
  }
  bool desc_;
  std::vector<Listed> kept_;
};

// The same figures from one pass over the products, when every number is an
// integer or NULL, every name text or NULL, no product or sum leaves 64 bits
// (SQL would turn a product into a real) and no two rows that decide a list
// tie; else the statements answer.
class ProductFolder final : public RowFold {
 public:
  bool row(sqlite3_value** c) override {
    TextCell name;
    Cell stock, sold, price, purchasePrice, averageCost, wholesalePrice, threshold;
    if (!readText(c[1], name) || !readCell(c[2], stock) || !readCell(c[3], sold) || !readCell(c[4], price) ||
        !readCell(c[5], purchasePrice) || !readCell(c[6], averageCost) || !readCell(c[7], wholesalePrice) ||
        !readCell(c[8], threshold))
      return false;
    const auto value = [](const Cell& cell) { return cell.null ? qint64(0) : cell.value; };
    const qint64 id = sqlite3_value_int64(c[0]);
    const qint64 units = std::max(value(stock), qint64(0));
    const qint64 unitCost = value(averageCost) > 0 ? averageCost.value : value(purchasePrice);
    const qint64 unitWholesale = value(wholesalePrice) > 0 ? wholesalePrice.value : value(price);
    const std::optional<qint64> checkedCost = checkedProduct(units, unitCost);
    const std::optional<qint64> checkedRetail = checkedProduct(units, value(price));
    const std::optional<qint64> checkedWholesale = checkedProduct(units, unitWholesale);
    if (!checkedCost || !checkedRetail || !checkedWholesale) return false;
    const qint64 cost = *checkedCost, retail = *checkedRetail, wholesale = *checkedWholesale;
    const bool empty = value(stock) <= 0;
    const bool low = !empty && stock.value <= value(threshold);
    ++count_;
    if (!units_.add(units) || !cost_.add(cost) || !retail_.add(retail) || !wholesale_.add(wholesale)) return false;
    empty_ += empty;
    low_ += low;
    if (low) low_list_.offer(id, stock.value, name, stock);
    if (empty) out_list_.offer(id, value(sold), name, stock);
    return true;
  }

  std::optional<ProductFigures> figures() const {
    auto low = low_list_.rows();
    auto out = out_list_.rows();
    if (!low || !out) return std::nullopt;
    // SUM over no rows is NULL, as the statement answers.
    const auto sum = [&](qint64 v) { return count_ ? QVariant(v) : QVariant(); };
    return ProductFigures{RowMap{{QStringLiteral("n"), count_},
                                 {QStringLiteral("units"), sum(units_.value)},
                                 {QStringLiteral("cost"), sum(cost_.value)},
                                 {QStringLiteral("retail"), sum(retail_.value)},
                                 {QStringLiteral("wholesale"), sum(wholesale_.value)},
                                 {QStringLiteral("empty"), sum(empty_)},
                                 {QStringLiteral("low"), sum(low_)}},
                          std::move(*low), std::move(*out)};
  }

 private:
  qint64 count_ = 0, empty_ = 0, low_ = 0;
  LineSum units_, cost_, retail_, wholesale_;
  ProductList low_list_{false};
  ProductList out_list_{true};
};

ProductFigures readProductFigures(AppDatabase& db, const QString& accountId) {
  ProductFolder folder;
  if (runFold(db,
              QStringLiteral("SELECT stats_fold(?1, id, name, stock, sold, price, purchasePrice, averageCost, "
                             "wholesalePrice, lowStockThreshold) FROM ") +
                  table("Product") + QStringLiteral(" WHERE createdById = ?"),
              {accountId}, folder))
    if (auto figures = folder.figures()) return std::move(*figures);
  return statementProductFigures(db, accountId);
}

}  // namespace

// The statistics keep their own refusal: their page reads "statsOverflow".
qint64 statsAdd(qint64 a, qint64 b) {
  if (const auto r = checkedSum(a, b)) return *r;
  throw MessageException(kOverflow);
}
qint64 statsSub(qint64 a, qint64 b) {
  if (const auto r = checkedDifference(a, b)) return *r;
  throw MessageException(kOverflow);
}
qint64 statsMul(qint64 a, qint64 b) {
  if (const auto r = checkedProduct(a, b)) return *r;
  throw MessageException(kOverflow);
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
  return caught<StatsSummary>("summary", [&] { return readSummary(db_, accountId, range, nullptr, nullptr); });
}

Result<StatsSnapshot> StatisticsLocalDataSource::getSnapshot(const QString& accountId) {
  return caught<StatsSnapshot>("snapshot", [&] {
    StatsSnapshot n;
    const ProductFigures figures = readProductFigures(db_, accountId);
    const RowMap& products = figures.sums;
    const QList<RowMap>& low = figures.low;
    const QList<RowMap>& out = figures.out;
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
    // The sellers come from their statement here.
    const SaleFold sales = foldSales(db_, ownerDateRangeFilter(accountId, range), isWideDateRange(range));
    const auto lines = foldSaleLines(db_, ownerDateRangeFilter(accountId, range, QStringLiteral("t.")), sales,
                                     range.start || range.end);
    return readCharts(db_, accountId, range, lines ? &*lines : nullptr, nullptr, now_());
  });
}

Result<StatsPeriod> StatisticsLocalDataSource::getPeriod(const QString& accountId, const StatsDateRange& range) {
  return caught<StatsPeriod>("period", [&] {
    const SqlFilter f = ownerDateRangeFilter(accountId, range);
    SaleFold sales = foldSales(db_, f, isWideDateRange(range));
    const auto lines = foldSaleLines(db_, ownerDateRangeFilter(accountId, range, QStringLiteral("t.")), sales,
                                     range.start || range.end);
    const LineFold* fold = lines ? &*lines : nullptr;
    const SalesBySeller bySeller = sales.bySeller ? std::move(*sales.bySeller) : readSalesBySeller(db_, f);
    return StatsPeriod{readSummary(db_, accountId, range, fold, bySeller.sums ? &*bySeller.sums : nullptr),
                       readCharts(db_, accountId, range, fold, &bySeller.sellers, now_())};
  });
}

Result<StatisticsReport> loadStatisticsReport(StatisticsRepository& repository, StatisticsPeriod period,
                                              const QDateTime& now, const std::optional<QDate>& customStart,
                                              const std::optional<QDate>& customEnd, const QString& accountId) {
  StatisticsReport report;
  report.range = statisticsDateRange(period, now, customStart, customEnd);
  report.previousRange = statisticsPreviousRange(period, report.range, now);
  auto read = repository.getPeriod(accountId, report.range);
  if (read.isFailure()) return Failure(read.error());
  report.summary = std::move(read.data().summary);
  report.charts = std::move(read.data().charts);
  if (report.previousRange) {
    auto previous = repository.getSummary(accountId, *report.previousRange);
    if (previous.isFailure()) return Failure(previous.error());
    report.previousSummary = std::move(previous.data());
  }
  auto snapshot = repository.getSnapshot(accountId);
  if (snapshot.isFailure()) return Failure(snapshot.error());
  report.snapshot = std::move(snapshot.data());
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
