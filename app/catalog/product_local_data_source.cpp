#include "catalog/product_local_data_source.h"

#include <algorithm>

#include "catalog/catalog_input.h"
#include "catalog/product_price_log.h"
#include "catalog/product_search_index.h"
#include "data/db/app_database.h"
#include "data/db/row_delete.h"
#include "data/entities/record_reader.h"
#include "data/platform/log.h"

namespace pos {

namespace {
const QString kColumns = QStringLiteral(
    "\"id\", \"createdById\", \"name\", \"barcode\", \"barcode2\", \"imageUrl\", \"stock\", \"sold\", \"price\", "
    "\"purchasePrice\", \"averageCost\", \"semiWholesalePrice\", \"wholesalePrice\", \"retailUnit\", "
    "\"wholesaleUnit\", \"wholesaleQuantity\", \"categoryId\", \"quantityInCarton\", \"lowStockThreshold\", "
    "\"expiryDate\", \"description\", \"createdAt\", \"updatedAt\"");

QList<ProductModel> readRows(const QList<RowMap>& rows) {
  QList<ProductModel> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.append(unwrapRecord(ProductModel::fromMap(row)));
  return out;
}

// UPDATE of the given columns of a row, by id.
void updateColumns(AppDatabase& db, const RowMap& map, const QStringList& skip) {
  QStringList sets;
  QVariantList args;
  for (const auto& [key, value] : map) {
    if (key == QLatin1String("id") || skip.contains(key)) continue;
    sets << QLatin1Char('"') + key + QStringLiteral("\" = ?");
    args << value;
  }
  args << map["id"];
  db.run(QStringLiteral("UPDATE \"Product\" SET %1 WHERE \"id\" = ?").arg(sets.join(QStringLiteral(", "))), args);
}
}  // namespace

QStringList ProductLocalDataSource::indexStatements() {
  return {
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_product_owner_barcode\" ON \"Product\" (\"createdById\", "
                     "\"barcode\")"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_product_owner_barcode2\" ON \"Product\" (\"createdById\", "
                     "\"barcode2\")"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_product_owner_created\" ON \"Product\" (\"createdById\", "
                     "\"createdAt\")"),
  };
}

void ProductLocalDataSource::useSearchIndex(ProductSearchIndex* index) { searchIndex_ = index; }

ProductSearchIndex* ProductLocalDataSource::searchIndex() const { return searchIndex_.data(); }

ProductLocalDataSource::ProductLocalDataSource(AppDatabase& db) : db_(db) {
  try {
    for (const auto& sql : indexStatements()) db_.exec(sql);
  } catch (const std::exception& e) {
    // Lookups still work without them, only slower.
    writeLog(LogLevel::warning, QStringLiteral("Product indexes: ") + QString::fromUtf8(e.what()));
  }
}

std::optional<ProductModel> ProductLocalDataSource::getById(qint64 id) {
  const auto row = db_.selectOne(QStringLiteral("SELECT * FROM \"Product\" WHERE \"id\" = ? LIMIT 1"), {id});
  if (!row) return std::nullopt;
  return unwrapRecord(ProductModel::fromMap(*row));
}

qint64 ProductLocalDataSource::insert(const ProductModel& row) {
  const RowMap map = row.toMap();
  QVariantList args;
  for (const auto& entry : map) args << entry.second;
  db_.run(QStringLiteral("INSERT OR REPLACE INTO \"Product\" (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                         "?, ?, ?, ?, ?, ?, ?, ?, ?)")
              .arg(kColumns),
          args);
  return row.id;
}

void ProductLocalDataSource::update(const ProductModel& row) {
  db_.transaction([&] {
    if (const auto stored =
            db_.selectOne(QStringLiteral("SELECT * FROM \"Product\" WHERE \"id\" = ? LIMIT 1"), {row.id}))
      logProductPriceChanges(db_, *stored, row.toMap());
    updateColumns(db_, row.toMap(), {QStringLiteral("stock"), QStringLiteral("sold")});
  });
}

void ProductLocalDataSource::replace(const ProductModel& row) { updateColumns(db_, row.toMap(), {}); }

void ProductLocalDataSource::remove(qint64 id) { deleteRowById(db_, QStringLiteral("Product"), id); }

namespace {
// Products a common text's page looks through, newest first, before scanning.
constexpr int kNewestWalked = 2000;
// The id breaks ties so that pages never overlap.
QString tailFor(const QString& order) { return order + QStringLiteral(", \"id\" ") + order.section(u' ', -1); }
}  // namespace

QList<ProductModel> ProductLocalDataSource::search(const ProductSearch& q) {
  const auto order = orderClause(q.orderColumn, q.direction, productOrderColumns());
  if (order.isFailure()) throw MessageException(order.error().message);
  const QString text = q.text.value_or(QString()).trimmed();
  const QString contains = containsPattern(text);
  // The one product search: the trigram index, when ready, only narrows the
  // rows; this WHERE and ORDER BY decide, so both ways answer the same.
  auto run = [&](bool narrowed) {
    // With a text every row is tested anyway: a straight scan of the table is
    // several times cheaper than walking the owner index and fetching each row
    // ("+" keeps SQLite off that index). Without a text the index gives the order.
    QString sql = QStringLiteral(
                      "SELECT * FROM \"Product\" WHERE %1\"createdById\" = ? AND (\"name\" LIKE ? ESCAPE '\\' OR "
                      "\"barcode\" LIKE ? ESCAPE '\\' OR \"barcode2\" LIKE ? ESCAPE '\\')")
                      .arg(text.isEmpty() ? QString() : QStringLiteral("+"));
    QVariantList args{q.ownerId, contains, contains, contains};
    if (narrowed) {
      sql += QStringLiteral(" AND \"id\" IN (") + ProductSearchIndex::candidateSql() + QLatin1Char(')');
      args << ProductSearchIndex::matchExpression(text);
    }
    if (q.categoryId) {
      sql += QStringLiteral(" AND \"categoryId\" = ?");
      args << *q.categoryId;
    }
    const QString tail = tailFor(order.data());
    if (!text.isEmpty()) {
      sql += QStringLiteral(" ORDER BY CASE WHEN \"name\" LIKE ? ESCAPE '\\' THEN 0 ELSE 1 END, ") + tail;
      args << prefixPattern(text);
    } else {
      sql += QStringLiteral(" ORDER BY ") + tail;
    }
    sql += QStringLiteral(" LIMIT ? OFFSET ?");
    args << q.limit << q.offset.value_or(0);
    return readRows(db_.select(sql, args));
  };
  // A text found in many products, newest first (the default order): the page
  // is usually names starting with the text among the newest products. Those
  // come first in the ORDER BY above, so when the newest kNewestWalked
  // products fill the page with them, that page is the scan's page, found
  // without testing and sorting every product. Otherwise the scan answers.
  auto newestStarting = [&]() -> std::optional<QList<ProductModel>> {
    const int offset = std::max(0, q.offset.value_or(0));
    const int wanted = offset + q.limit;
    if (q.orderColumn != QLatin1String("createdAt") || !order.data().endsWith(QLatin1String("DESC")) || q.limit <= 0 ||
        wanted > kNewestWalked)
      return std::nullopt;
    QString sql = QStringLiteral("SELECT * FROM \"Product\" WHERE \"createdById\" = ? AND \"name\" LIKE ? ESCAPE '\\'");
    QVariantList args{q.ownerId, prefixPattern(text)};
    const auto bound =
        db_.selectOne(QStringLiteral("SELECT \"createdAt\", \"id\" FROM \"Product\" WHERE \"createdById\" = "
                                     "? ORDER BY \"createdAt\" DESC, \"id\" DESC LIMIT 1 OFFSET ?"),
                      {q.ownerId, kNewestWalked - 1});
    if (bound) {
      // Products without a date sort last; the walk then has no bound.
      if (bound->value(QStringLiteral("createdAt")).isNull()) return std::nullopt;
      sql += QStringLiteral(" AND (\"createdAt\", \"id\") >= (?, ?)");
      args << bound->value(QStringLiteral("createdAt")) << bound->value(QStringLiteral("id"));
    }
    if (q.categoryId) {
      sql += QStringLiteral(" AND \"categoryId\" = ?");
      args << *q.categoryId;
    }
    sql += QStringLiteral(" ORDER BY \"createdAt\" DESC, \"id\" DESC LIMIT ?");
    args << wanted;
    const auto rows = db_.select(sql, args);
    if (rows.size() < wanted) return std::nullopt;
    return readRows(rows.mid(offset));
  };
  const bool narrowed =
      searchIndex_ && &searchIndex_->database() == &db_ && searchIndex_->isReady() && ProductSearchIndex::narrows(text);
  if (!narrowed) return run(false);
  try {
    const int limit = searchIndex_->candidateLimit();
    const auto probe =
        db_.selectOne(ProductSearchIndex::probeSql(), {ProductSearchIndex::matchExpression(text), limit});
    const qint64 candidates = probe ? probe->value(QStringLiteral("n")).toLongLong() : limit;
    if (candidates < limit) return run(true);
    if (auto page = newestStarting()) return *page;
    return run(false);
  } catch (const DatabaseException& e) {
    // A broken index never fails a search: scan, and have it rebuilt.
    writeLog(LogLevel::warning, QStringLiteral("Indexed product search failed: ") + QString::fromUtf8(e.what()));
    searchIndex_->invalidate();
    return run(false);
  }
}

std::optional<ProductModel> ProductLocalDataSource::findByBarcode(const QString& ownerId, const QString& code) {
  if (code.trimmed().isEmpty()) return std::nullopt;
  const auto row = db_.selectOne(QStringLiteral("SELECT * FROM \"Product\" WHERE \"createdById\" = ? AND "
                                                "(\"barcode\" = ? OR \"barcode2\" = ?) LIMIT 1"),
                                 {ownerId, code, code});
  if (!row) return std::nullopt;
  return unwrapRecord(ProductModel::fromMap(*row));
}

QList<ProductModel> ProductLocalDataSource::listByOwner(const QString& ownerId) {
  return readRows(db_.select(QStringLiteral("SELECT * FROM \"Product\" WHERE \"createdById\" = ?"), {ownerId}));
}

}  // namespace pos
