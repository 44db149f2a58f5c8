#include "catalog/product_local_data_source.h"

#include <QSet>
#include <algorithm>
#include <limits>

#include "catalog/catalog_input.h"
#include "catalog/product_price_log.h"
#include "catalog/product_search_index.h"
#include "data/db/app_database.h"
#include "data/db/later_indexes.h"
#include "data/db/row_delete.h"
#include "data/entities/record_reader.h"
#include "data/like_pattern.h"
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

const QString& ProductLocalDataSource::columnList() { return kColumns; }

QList<LaterIndex> ProductLocalDataSource::indexes() {
  return {
      laterIndex("idx_product_owner_barcode", "Product", "(\"createdById\", \"barcode\")"),
      laterIndex("idx_product_owner_barcode2", "Product", "(\"createdById\", \"barcode2\")"),
      laterIndex("idx_product_owner_created", "Product", "(\"createdById\", \"createdAt\")"),
      // Names starting with a text, as LIKE (ASCII case folded) finds them, in
      // one range; the date and category come along so the search orders them
      // without reading the rows.
      laterIndex("idx_product_owner_name_nocase", "Product",
                 "(\"createdById\", \"name\" COLLATE NOCASE, \"createdAt\", \"categoryId\")"),
  };
}

QStringList ProductLocalDataSource::indexStatements() { return indexStatementsOf(indexes()); }

void ProductLocalDataSource::useSearchIndex(ProductSearchIndex* index) { searchIndex_ = index; }

ProductSearchIndex* ProductLocalDataSource::searchIndex() const { return searchIndex_.data(); }

ProductLocalDataSource::ProductLocalDataSource(AppDatabase& db, int inPlaceRows) : db_(db) {
  // Lookups answer the same without them, only slower: a large catalogue of
  // an older copy gets them off the UI thread (buildIndexesLater).
  makeSmallIndexes(db_, indexes(), inPlaceRows);
}

std::optional<ProductModel> ProductLocalDataSource::getById(qint64 id) {
  const auto row = db_.selectOne(QStringLiteral("SELECT * FROM \"Product\" WHERE \"id\" = ? LIMIT 1"), {id});
  if (!row) return std::nullopt;
  return unwrapRecord(ProductModel::fromMap(*row));
}

qint64 ProductLocalDataSource::insert(const ProductModel& row) {
  const QVariantList args = row.columnValues();
  // Made once: imports insert thousands of rows.
  static const QString sql =
      QStringLiteral(
          "INSERT OR REPLACE INTO \"Product\" (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
          "?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
          .arg(kColumns);
  db_.run(sql, args);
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
// Products a text's page looks through in display order, newest first, before
// it tests every product.
constexpr int kNewestWalked = 2000;
// Names starting with the text that the page still sorts itself; more go the
// other ways.
constexpr int kPrefixRowsSorted = 4000;
// Candidates of the index fetched by id at once, whatever the order: up to
// here that costs less than a walk of the newest products that finds too few
// (a barcode being typed matches about a thousand).
constexpr int kFewCandidates = 1500;
// Up to `count` ids of the index's matches after `after`, appended in order;
// read straight off the statement, as a common text gives over a thousand.
void readCandidates(AppDatabase& db, const QString& match, qint64 after, qsizetype count, QList<qint64>& out) {
  static const QString sql = ProductSearchIndex::candidatesAfterSql();
  db.forEachRow(sql, {match, after, qint64(count)}, [&](sqlite3_stmt* stmt) { out << sqlite3_column_int64(stmt, 0); });
}

// A text found anywhere in the name or a barcode. The pattern is bound as an
// expression, not a bare value: SQLite re-prepares a statement at every new
// value of a bare LIKE pattern, for a prefix range that a pattern starting
// with "%" never has (a third of a barcode's search went to that).
const QString kContainsClause = QStringLiteral(
    "(\"name\" LIKE (? || '') ESCAPE '\\' OR \"barcode\" LIKE (? || '') ESCAPE '\\' OR \"barcode2\" LIKE (? || '') "
    "ESCAPE '\\')");

// The id breaks ties so that pages never overlap.
QString tailFor(const QString& order) { return order + QStringLiteral(", \"id\" ") + order.section(u' ', -1); }
}  // namespace

QList<Product> ProductLocalDataSource::searchProducts(const ProductSearch& query) {
  const QList<ProductModel> rows = search(query);
  QList<Product> out;
  out.reserve(rows.size());
  for (const ProductModel& row : rows) out.append(Product::fromModel(row));
  return out;
}

QList<ProductModel> ProductLocalDataSource::search(const ProductSearch& q) {
  const auto order = orderClause(q.orderColumn, q.direction, productOrderColumns());
  if (order.isFailure()) throw MessageException(order.error().message);
  const QString text = q.text.value_or(QString()).trimmed();
  const QString contains = containsPattern(text);
  const QString prefix = prefixPattern(text);
  const int offset = std::max(0, q.offset.value_or(0));
  const int wanted = offset + q.limit;
  // The one product search: the trigram index, when ready, only narrows the
  // rows; this WHERE and ORDER BY decide, so both ways answer the same.
  auto run = [&](const QList<qint64>* candidates) {
    // With a text every row is tested anyway: a straight scan of the table is
    // several times cheaper than walking the owner index and fetching each row
    // ("+" keeps SQLite off that index). Without a text the index gives the order.
    QString sql = QStringLiteral("SELECT * FROM \"Product\" WHERE %1\"createdById\" = ? AND ")
                      .arg(text.isEmpty() ? QString() : QStringLiteral("+")) +
                  kContainsClause;
    QVariantList args{q.ownerId, contains, contains, contains};
    if (candidates) {
      // The ids the index gave, as one bound list: the index is not asked again.
      QByteArray list = "[";
      for (qint64 id : *candidates) list += QByteArray::number(id) + ',';
      if (list.endsWith(',')) list.chop(1);
      list += ']';
      sql += QStringLiteral(" AND \"id\" IN (SELECT \"value\" FROM json_each(?))");
      args << QString::fromLatin1(list);
    }
    if (q.categoryId) {
      sql += QStringLiteral(" AND \"categoryId\" = ?");
      args << *q.categoryId;
    }
    const QString tail = tailFor(order.data());
    if (!text.isEmpty()) {
      sql += QStringLiteral(" ORDER BY CASE WHEN \"name\" LIKE ? ESCAPE '\\' THEN 0 ELSE 1 END, ") + tail;
      args << prefix;
    } else {
      sql += QStringLiteral(" ORDER BY ") + tail;
    }
    sql += QStringLiteral(" LIMIT ? OFFSET ?");
    args << q.limit << offset;
    return readRows(db_.select(sql, args));
  };
  const QString category = q.categoryId ? QStringLiteral(" AND \"categoryId\" = ?") : QString();
  auto withCategory = [&](QVariantList args) {
    if (q.categoryId) args << *q.categoryId;
    return args;
  };
  // The newest first (the default order) is the owner index's own order: the
  // page can be read off it instead of sorting every match.
  const bool newestFirst =
      q.orderColumn == QLatin1String("createdAt") && order.data().endsWith(QLatin1String("DESC")) && q.limit > 0;
  // Where the walk of the kNewestWalked newest products ends, as (createdAt,
  // id); none when the owner has no more products. Products without a date
  // sort last, so a walk that reaches one has no bound.
  std::optional<std::optional<RowMap>> walkEnd;
  auto newestBound = [&]() -> const std::optional<RowMap>& {
    if (!walkEnd)
      walkEnd = db_.selectOne(QStringLiteral("SELECT \"createdAt\", \"id\" FROM \"Product\" WHERE \"createdById\" = "
                                             "? ORDER BY \"createdAt\" DESC, \"id\" DESC LIMIT 1 OFFSET ?"),
                              {q.ownerId, kNewestWalked - 1});
    return *walkEnd;
  };
  auto boundClause = [&](QString& sql, QVariantList& args) {
    const auto& bound = newestBound();
    if (!bound) return true;
    if (bound->value(QStringLiteral("createdAt")).isNull()) return false;
    sql += QStringLiteral(" AND (\"createdAt\", \"id\") >= (?, ?)");
    args << bound->value(QStringLiteral("createdAt")) << bound->value(QStringLiteral("id"));
    return true;
  };
  // A text starting most names, newest first: when the newest kNewestWalked
  // products hold a page of names starting with it, that is the page.
  auto newestStarting = [&]() -> std::optional<QList<ProductModel>> {
    if (wanted > kNewestWalked) return std::nullopt;
    // "+" keeps SQLite on the date index: the name range holds too many to sort.
    QString sql =
        QStringLiteral("SELECT * FROM \"Product\" WHERE \"createdById\" = ? AND +\"name\" LIKE ? ESCAPE '\\'");
    QVariantList args{q.ownerId, prefix};
    if (!boundClause(sql, args)) return std::nullopt;
    sql += category + QStringLiteral(" ORDER BY \"createdAt\" DESC, \"id\" DESC LIMIT ?");
    args = withCategory(args) << wanted;
    const auto rows = db_.select(sql, args);
    if (rows.size() < wanted) return std::nullopt;
    return readRows(rows.mid(offset));
  };
  // Newest first, the page is the names starting with the text (in display
  // order), then the other matches (in display order). The first come from
  // the name index, a range however many products there are; the others from
  // a walk of the newest products, which ends as soon as the page is full.
  // When the names starting with the text are too many to sort, the newest
  // of them may fill the page; when the walk runs out before the page is
  // full, the other ways answer.
  auto startsThenNewest = [&]() -> std::optional<QList<ProductModel>> {
    const QString starting =
        QStringLiteral(" FROM \"Product\" WHERE \"createdById\" = ? AND \"name\" LIKE ? ESCAPE '\\'") + category;
    const auto counted = db_.selectOne(
        QStringLiteral("SELECT count(*) AS \"n\" FROM (SELECT 1") + starting + QStringLiteral(" LIMIT ?)"),
        withCategory({q.ownerId, prefix}) << kPrefixRowsSorted);
    const int startingRows = counted ? counted->value(QStringLiteral("n")).toInt() : kPrefixRowsSorted;
    if (startingRows >= kPrefixRowsSorted) return newestStarting();
    QList<ProductModel> page;
    if (offset < startingRows) {
      // "+" keeps SQLite on the name range: walking the date index for the
      // order instead reads every product when few names match.
      const auto ids = db_.select(QStringLiteral("SELECT \"id\"") + starting +
                                      QStringLiteral(" ORDER BY +\"createdAt\" DESC, +\"id\" DESC LIMIT ? OFFSET ?"),
                                  withCategory({q.ownerId, prefix}) << q.limit << offset);
      for (const RowMap& id : ids) {
        const auto row = db_.selectOne(QStringLiteral("SELECT * FROM \"Product\" WHERE \"id\" = ?"),
                                       {id.value(QStringLiteral("id"))});
        if (!row) return std::nullopt;
        page << unwrapRecord(ProductModel::fromMap(*row));
      }
    }
    const int others = wanted - std::max(startingRows, offset);
    if (others <= 0) return page;
    const int skipped = std::max(0, offset - startingRows);
    QString sql = QStringLiteral(
                      "SELECT * FROM \"Product\" WHERE \"createdById\" = ? AND (\"name\" LIKE ? ESCAPE '\\') IS NOT "
                      "1 AND ") +
                  kContainsClause;
    QVariantList args{q.ownerId, prefix, contains, contains, contains};
    if (!boundClause(sql, args)) return std::nullopt;
    sql += category + QStringLiteral(" ORDER BY \"createdAt\" DESC, \"id\" DESC LIMIT ?");
    args = withCategory(args) << skipped + others;
    const auto rows = db_.select(sql, args);
    if (rows.size() < skipped + others && newestBound()) return std::nullopt;
    page += readRows(rows.mid(skipped));
    return page;
  };
  if (text.isEmpty()) return run(nullptr);
  bool narrowed =
      searchIndex_ && &searchIndex_->database() == &db_ && searchIndex_->isReady() && ProductSearchIndex::narrows(text);
  // The index's few candidates (under `limit`) fetched and sorted; none when
  // there are more. The ids read stay for a larger limit, which reads on from
  // the last: a long text of common trigrams (a barcode being typed) costs
  // one walk of the index whatever the limits. A broken index never fails a
  // search: it is rebuilt, and the other ways answer meanwhile.
  QList<qint64> candidates;
  bool allCandidates = false;
  auto fewCandidates = [&](int limit) -> std::optional<QList<ProductModel>> {
    if (!narrowed) return std::nullopt;
    try {
      if (!allCandidates && candidates.size() < limit) {
        const qsizetype more = limit - candidates.size();
        const qsizetype before = candidates.size();
        readCandidates(db_, ProductSearchIndex::matchExpression(text),
                       candidates.isEmpty() ? std::numeric_limits<qint64>::min() : candidates.last(), more, candidates);
        allCandidates = candidates.size() - before < more;
      }
      if (candidates.size() >= limit) return std::nullopt;
      return run(&candidates);
    } catch (const DatabaseException& e) {
      writeLog(LogLevel::warning, QStringLiteral("Indexed product search failed: ") + QString::fromUtf8(e.what()));
      searchIndex_->invalidate();
      narrowed = false;
      return std::nullopt;
    }
  };
  // A rare text (a barcode, a brand): its few rows are fetched and sorted.
  if (auto page = fewCandidates(kFewCandidates)) return *page;
  if (newestFirst) {
    if (auto page = startsThenNewest()) return *page;
  }
  if (narrowed) {
    if (auto page = fewCandidates(searchIndex_->candidateLimit())) return *page;
  }
  return run(nullptr);
}

std::optional<ProductModel> ProductLocalDataSource::findByBarcode(const QString& ownerId, const QString& code) {
  if (code.trimmed().isEmpty()) return std::nullopt;
  // Each arm probes its own barcode index: with the two codes OR-ed SQLite
  // walks every product of the owner (80 ms a scan at 100 000 products). The
  // rows found are ordered as that walk of the name index met them. A code
  // names a product or none; said so (likelihood), the arm keeps its index
  // when the file's statistics have almost every second code empty, where
  // SQLite would else take the code for one shared by the whole catalogue
  // and walk it.
  const auto row = db_.selectOne(
      QStringLiteral(
          "WITH \"found\" AS MATERIALIZED (SELECT * FROM \"Product\" WHERE \"createdById\" = ? AND "
          "likelihood(\"barcode\" = ?, 0.001) UNION ALL SELECT * FROM \"Product\" WHERE \"createdById\" = ? AND "
          "likelihood(\"barcode2\" = ?, 0.001)) SELECT * FROM \"found\" ORDER BY \"name\" COLLATE NOCASE, "
          "\"createdAt\", \"categoryId\", \"id\" LIMIT 1"),
      {ownerId, code, ownerId, code});
  if (!row) return std::nullopt;
  return unwrapRecord(ProductModel::fromMap(*row));
}

QHash<QString, ProductModel> ProductLocalDataSource::findByBarcodes(const QString& ownerId, const QStringList& codes) {
  QHash<QString, ProductModel> out;
  QStringList wanted;
  wanted.reserve(codes.size());
  for (const QString& code : codes)
    if (!code.trimmed().isEmpty()) wanted << code;
  constexpr qsizetype kCodesPerRead = 256;
  for (qsizetype from = 0; from < wanted.size(); from += kCodesPerRead) {
    QStringList part = wanted.mid(from, kCodesPerRead);
    // A few list lengths only, so that few statements are kept prepared; a
    // repeated code changes nothing.
    const qsizetype width = part.size() <= 16 ? 16 : part.size() <= 64 ? 64 : kCodesPerRead;
    while (part.size() < width) part << part.last();
    QStringList marks(width, QStringLiteral("?"));
    const QString list = marks.join(u',');
    // Each arm probes its own barcode index (materialised: else SQLite walks
    // the name index for the order; likelihood as in findByBarcode); the few
    // rows found are then put in the single lookup's order.
    const QString sql =
        QStringLiteral(
            "WITH \"found\" AS MATERIALIZED (SELECT * FROM \"Product\" WHERE \"createdById\" = ? AND "
            "likelihood(\"barcode\" IN (%1), 0.001) UNION ALL SELECT * FROM \"Product\" WHERE \"createdById\" = ? AND "
            "likelihood(\"barcode2\" IN (%1), 0.001)) SELECT * FROM \"found\" ORDER BY \"name\" COLLATE NOCASE, "
            "\"createdAt\", \"categoryId\", \"id\"")
            .arg(list);
    QVariantList args;
    args.reserve(2 * (width + 1));
    for (int arm = 0; arm < 2; ++arm) {
      args << ownerId;
      for (const QString& code : part) args << code;
    }
    const QSet<QString> asked(part.cbegin(), part.cend());
    for (const RowMap& row : db_.select(sql, args)) {
      const ProductModel model = unwrapRecord(ProductModel::fromMap(row));
      for (const QString* code : {&model.barcode, &model.barcode2})
        if (asked.contains(*code) && !out.contains(*code)) out.insert(*code, model);
    }
  }
  return out;
}

QList<ProductModel> ProductLocalDataSource::listByOwner(const QString& ownerId) {
  return readRows(db_.select(QStringLiteral("SELECT * FROM \"Product\" WHERE \"createdById\" = ?"), {ownerId}));
}

}  // namespace pos
