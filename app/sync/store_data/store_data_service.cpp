/*
 * Moves a store's rows between the local SQLite database and a store file, and counts, plans and
 * deletes them by part. Exports read each table with its part condition, into a map or straight
 * into a file writer. Imports pass every row through ImportPlanner, which decides whether and in
 * what form it is written, and RowInserter writes it. New ids are learned as rows are planned, so
 * parent tables have to go before the tables that refer to them. In the row loops a false answer
 * from the progress callback throws, and the surrounding transaction undoes what was written.
 */
#include "sync/store_data/store_data_service.h"
#include "sync/store_data/store_errors.h"

#include <memory>

#include <sqlite3.h>

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "data/app_exception.h"
#include "data/checked_amount.h"
#include "data/db/app_database.h"
#include "data/db/connection_lock.h"
#include "data/db/table_relations.h"
#include "data/json_sql_value.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"

namespace pos {
namespace {

[[noreturn]] void cancelled() { throw AppException(StoreDataError::cancelled); }

// The four tables the cloud uploader sends while `uploaded` is 0.
bool isUploadTable(const QString& table) {
  // ImportPlanner sets uploaded to 0 on the rows of these tables, so imported rows count as not
  // yet sent whatever the file says.
  static const QSet<QString> tables = {QStringLiteral("StockMovement"), QStringLiteral("InventoryCount"),
                                       QStringLiteral("InventoryLine"), QStringLiteral("CashCount")};
  return tables.contains(table);
}

QVariant columnValue(sqlite3_stmt* stmt, int i) {
  // Goes by the type of the stored cell, not the declared type of the column, as SQLite allows
  // them to differ. Text and blobs are taken by byte count, so a zero byte inside does not cut
  // them short. NULL becomes an invalid QVariant.
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
      return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                        sqlite3_column_bytes(stmt, i)));
    case SQLITE_BLOB:
      return QVariant(
          QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i)));
    default: return {};
  }
}

// Reads a whole table selection into the compact form of the export map.
using ExportStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// A statement straight on the connection with the store's text arguments bound.
ExportStatement prepareExportRead(AppDatabase& db, const QString& sql, const QVariantList& args) {
  sqlite3_stmt* stmt = nullptr;
  const QByteArray text = sql.toUtf8();
  if (int rc = sqlite3_prepare_v2(db.db(), text.constData(), static_cast<int>(text.size()), &stmt, nullptr);
      rc != SQLITE_OK)
    db.raise(rc, sql);
  // From here the statement is finalized on every way out, also when a row callback throws.
  ExportStatement owned(stmt, sqlite3_finalize);
  for (int i = 0; i < args.size(); ++i) {
    const QByteArray a = args[i].toString().toUtf8();
    // SQLite numbers its parameters from 1. SQLITE_TRANSIENT makes it copy the bytes, which is
    // needed because the array is gone at the end of this pass.
    sqlite3_bind_text(stmt, i + 1, a.constData(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
  }
  return owned;
}

// Straight on the connection: a big store's rows are read once, without a
// map per row.
ExportTable readTable(AppDatabase& db, const QString& table, const QString& sql, const QVariantList& args,
                      const std::function<bool()>& onRow) {
  ExportTable out;
  out.name = table;
  const ExportStatement owned = prepareExportRead(db, sql, args);
  sqlite3_stmt* stmt = owned.get();
  const int n = sqlite3_column_count(stmt);
  // The names come from the statement and not from a row, so a table without rows still exports
  // its columns.
  for (int i = 0; i < n; ++i) out.columns.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) db.raise(rc, sql);
    QVariantList row;
    row.reserve(n);
    for (int i = 0; i < n; ++i) row.append(columnValue(stmt, i));
    out.rows.append(std::move(row));
    // The callback is asked after the row is stored; false gives up the whole read, and the
    // partial table is lost with the exception.
    if (onRow && !onRow()) cancelled();
  }
  return out;
}

// The binding rules of AppDatabase for the values a store file holds.
void bindValue(AppDatabase& db, sqlite3_stmt* stmt, int index, const QVariant& v) {
  if (const int rc = bindSqlValue(stmt, index, v); rc != SQLITE_OK) db.raise(rc);
}

QVariantList argsOf(const StorePartTable& t, const QString& storeId) {
  QVariantList args;
  for (const QVariant& v : storePartArgs(t, storeId)) args.append(v);
  return args;
}

// A row's key as text, for the sets of keys already in the store.
QString keyText(const QVariant& v) {
  // Whole numbers take one decimal form, so a key read from the database and the same key from a
  // file meet as equal text.
  if (const auto n = readStrictInt(v)) return QString::number(*n);
  return v.toString();
}

// Old ids of one table to the new ones. An id that reads as a whole number
// (a number, or text of one) is one key whatever its form; other text is a
// key of its own; none is no key. Numbers are kept as numbers: a big import
// looks ids up a few times per row.
class IdMap {
 public:
  // A null id stores nothing. A second row with the same old id replaces the entry, so later
  // lookups get the newer id.
  void insert(const QVariant& old, qint64 fresh) {
    const Key k = keyOf(old);
    if (k.number)
      numbers_.insert(*k.number, fresh);
    else if (k.text)
      texts_.insert(*k.text, fresh);
  }
  // Goes through the same keyOf as insert, which is what makes both forms of an id meet. A null id
  // and an unknown one both give none.
  std::optional<qint64> find(const QVariant& old) const {
    const Key k = keyOf(old);
    if (k.number) {
      const auto it = numbers_.constFind(*k.number);
      if (it != numbers_.constEnd()) return *it;
    } else if (k.text) {
      const auto it = texts_.constFind(*k.text);
      if (it != texts_.constEnd()) return *it;
    }
    return std::nullopt;
  }

 private:
  struct Key {
    std::optional<qint64> number;
    std::optional<QString> text;
  };
  // The number 42 and the text "42" both become the number 42, and "007" becomes 7; "A-7" cannot
  // be read as a number and stays text. At most one of the two members is set.
  static Key keyOf(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    if (const auto n = readStrictInt(v)) return {*n, std::nullopt};
    const QString s = v.toString();
    bool ok = false;
    const qint64 n = s.toLongLong(&ok);
    if (ok) return {n, std::nullopt};
    return {std::nullopt, s};
  }
  QHash<qint64, qint64> numbers_;
  QHash<QString, qint64> texts_;
};

// A table without a map and an id without an entry both give none. A parent that has not been
// planned yet therefore looks like one the file never had, which is why the order of the tables
// matters.
std::optional<qint64> newIdOf(const QHash<QString, IdMap>& maps, const QString& table, const QVariant& old) {
  const auto map = maps.constFind(table);
  if (map == maps.constEnd()) return std::nullopt;
  return map->find(old);
}

// An id list (a count's scope): the ids the file brought, each in its new form.
QVariant remapIdList(const QHash<QString, IdMap>& maps, const QVariant& value, const QString& target) {
  // A value that is not text, or text that is not a JSON array, goes back unchanged.
  if (value.typeId() != QMetaType::QString) return value;
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isArray()) return value;
  QJsonArray out;
  for (const QJsonValue& e : doc.array()) {
    // Unknown ids are left out of the list: with 3 mapped to 101 and 5 unknown, [3,5] becomes
    // [101].
    if (const auto id = newIdOf(maps, target, e.toVariant())) out.append(QJsonValue(static_cast<qint64>(*id)));
  }
  return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

// Items that name a product (a purchase's lines): the product's new id when
// the file brought it.
QVariant remapItemsJson(const QHash<QString, IdMap>& maps, const QString& target, const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return value;
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isArray()) return value;
  const QString member = QStringLiteral("productId");
  QJsonArray out;
  for (const QJsonValue& e : doc.array()) {
    if (e.isObject() && e.toObject().contains(member)) {
      QJsonObject o = e.toObject();
      // Unlike in an id list, nothing is left out here: an item whose product is unknown keeps its
      // place and its value, since it also carries the rest of the purchase line.
      if (const auto id = newIdOf(maps, target, o.value(member).toVariant()))
        o.insert(member, QJsonValue(static_cast<qint64>(*id)));
      out.append(o);
    } else {
      out.append(e);
    }
  }
  return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

// Rewrites one row of another store's file to new ids: its key, unless the
// key is itself a link, and every link of its table to the parent's new id;
// false drops it.
bool remapRow(QHash<QString, IdMap>& maps, const QString& table, RowMap& row) {
  using Form = ParentLink::Form;
  using Missing = ParentLink::Missing;
  const TableRelation* relation = findTableRelation(table);
  const QString key = relation ? relation->keyColumn : QStringLiteral("id");
  // A key that is also a link to a parent gets its new value in the loop below. A fresh id here
  // would cut the row off from that parent.
  if (!relation || !relation->link(key)) {
    const QVariant old = row.value(key);
    const qint64 fresh = generateRowId();
    row.insert(key, static_cast<qlonglong>(fresh));
    // Recorded before the links are handled, so that rows planned after this one can find the new
    // id under this table's name.
    maps[table].insert(old, fresh);
  }
  if (!relation) return true;
  for (const ParentLink& link : relation->parents) {
    const bool present = row.contains(link.column);
    switch (link.form) {
      case Form::id:
        // A known parent gives its new id. For an unknown one the link's own rule decides: the row
        // is dropped, the column is set to null if the row has it, or the old value stays.
        if (const auto fresh = newIdOf(maps, link.table, row.value(link.column)))
          row.insert(link.column, static_cast<qlonglong>(*fresh));
        else if (link.missing == Missing::dropRow)
          return false;
        else if (link.missing == Missing::clear && present)
          row.insert(link.column, QVariant());
        break;
      case Form::anyTable:
        // Its table is named by another column; the file's ids mean nothing here.
        if (present) row.insert(link.column, QVariant());
        break;
      case Form::idList:
        // One list column can hold ids of two tables. The selector column of the same row tells
        // which: its matching value picks otherTable, anything else picks table.
        if (present)
          row.insert(link.column,
                     remapIdList(maps, row.value(link.column),
                                 row.value(link.selector).toString() == link.selectorValue ? link.otherTable
                                                                                           : link.table));
        break;
      case Form::itemIds:
        if (present) row.insert(link.column, remapItemsJson(maps, link.table, row.value(link.column)));
        break;
    }
  }
  return true;
}

QSet<QString> keySet(AppDatabase& db, const QString& sql, const QVariantList& args) {
  QSet<QString> keys;
  // The query has to name its key column k.
  for (const RowMap& r : db.select(sql, args)) keys.insert(keyText(r.value(QStringLiteral("k"))));
  return keys;
}

QStringList localColumns(AppDatabase& db, const QString& table) {
  QStringList cols;
  for (const RowMap& r : db.select(QStringLiteral("PRAGMA table_info(") + quotedName(table) + QLatin1Char(')')))
    cols.append(r.value(QStringLiteral("name")).toString());
  return cols;
}

void deletePartRows(AppDatabase& db, const StoreDataParts& parts, const QString& storeId) {
  auto ordered = orderedParts(parts);
  // Both loops run backwards. The order lines are found through their sales, so if the sales went
  // first the condition would no longer find the lines and they would stay behind.
  for (auto p = ordered.crbegin(); p != ordered.crend(); ++p) {
    const auto tables = storePartTables(*p);
    for (auto t = tables.crbegin(); t != tables.crend(); ++t)
      db.run(QStringLiteral("DELETE FROM ") + quotedName(t->table) + QStringLiteral(" WHERE ") + t->condition,
             argsOf(*t, storeId));
  }
}

}  // namespace

// Only main tables have a count, so a sale with three lines adds 1 here but 4 to rowsWritten.
qint64 StoreImportOutcome::countSum() const {
  qint64 n = 0;
  for (qint64 c : counts) n += c;
  return n;
}

// Counts the rows of every planned table, not only the main ones, and so can serve as the progress
// total in writePlan.
qint64 StoreImportPlan::rowCount() const {
  qint64 n = 0;
  for (const auto& t : rows) n += t.second.size();
  return n;
}

// Like the outcome's sum, this covers main tables only and is lower than rowCount() as soon as
// child rows are planned.
qint64 StoreImportPlan::countSum() const {
  qint64 n = 0;
  for (qint64 c : counts) n += c;
  return n;
}

StoreDataService::StoreDataService(std::function<AppDatabase&()> db) : db_(std::move(db)) {}

QMap<StoreDataPart, qint64> StoreDataService::countParts(AppDatabase& db, const QString& storeId,
                                                         const std::optional<TransactionDayRange>& dayRange) {
  QMap<StoreDataPart, qint64> counts;
  for (StoreDataPart p : allStoreDataParts()) {
    // Only the main table is counted, so products gives the number of products without their stock
    // movements. Every part gets an entry, with 0 when it has no rows.
    const StorePartTable t = storePartTables(p, p == StoreDataPart::transactions ? dayRange : std::nullopt).first();
    const auto row = db.selectOne(
        QStringLiteral("SELECT COUNT(*) AS c FROM ") + quotedName(t.table) + QStringLiteral(" WHERE ") + t.condition,
        argsOf(t, storeId));
    counts.insert(p, row ? readInt(row->value(QStringLiteral("c"))) : 0);
  }
  return counts;
}

namespace {

// The tables an export reads, in the file's order.
QList<StorePartTable> exportTables(const StoreDataParts& parts, const std::optional<TransactionDayRange>& dayRange) {
  QList<StorePartTable> tables;
  // The range is handed on for sales only; the other parts are exported whole.
  for (StoreDataPart p : orderedParts(parts))
    tables += storePartTables(p, p == StoreDataPart::transactions ? dayRange : std::nullopt);
  return tables;
}

qint64 exportRowCount(AppDatabase& db, const QList<StorePartTable>& tables, const QString& storeId) {
  qint64 total = 0;
  for (const StorePartTable& t : tables) {
    const auto row = db.selectOne(
        QStringLiteral("SELECT COUNT(*) AS c FROM ") + quotedName(t.table) + QStringLiteral(" WHERE ") + t.condition,
        argsOf(t, storeId));
    total += row ? readInt(row->value(QStringLiteral("c"))) : 0;
  }
  return total;
}

}  // namespace

StoreExportMap StoreDataService::exportStore(AppDatabase& db, const StoreDataParts& parts, const QString& storeId,
                                             const std::optional<QString>& storeName,
                                             const std::optional<TransactionDayRange>& dayRange,
                                             const StoreWorkProgress& progress, const std::optional<QDateTime>& now) {
  const QList<StorePartTable> tables = exportTables(parts, dayRange);
  qint64 total = 0, done = 0;
  // Counting costs one more query per table, so it is done only when somebody listens. The
  // callback gets a first report at 0 and can stop the export before any row is read.
  if (progress) {
    total = exportRowCount(db, tables, storeId);
    if (!progress(0, total)) cancelled();
  }
  StoreExportMap map;
  map.schema = kSchemaVersion;
  map.storeId = storeId;
  map.storeName = storeName;
  for (const StorePartTable& t : tables) {
    QString sql = QStringLiteral("SELECT * FROM ") + quotedName(t.table) + QStringLiteral(" WHERE ") + t.condition;
    // Sales are the only table with a fixed row order; the others come as SQLite returns them.
    if (t.table == QLatin1String("Transaction")) sql += QStringLiteral(" ORDER BY createdAt");
    map.tables.append(readTable(db, t.table, sql, argsOf(t, storeId), [&] {
      ++done;
      // Without a callback the read just goes on. Otherwise it is asked at every 2048th row, so
      // 5000 rows give reports at 0, 2048, 4096 and, after the loop, 5000.
      return !progress || (done % 2048) || progress(done, total);
    }));
  }
  if (progress && !progress(done, total)) cancelled();
  // Taken after the rows are read, unlike in writeStoreFile, where the header has to come first.
  map.exportedAt = timestampText(now ? *now : QDateTime::currentDateTime());
  return map;
}

QStringList StoreDataService::importTableOrder(const StoreDataParts& parts) {
  QStringList order;
  for (StoreDataPart p : orderedParts(parts))
    for (const StorePartTable& t : storePartTables(p))
      if (t.table != QLatin1String("AccountMovement")) order.append(t.table);
  // Account movements go last, behind the sales they refer to, so the sales already have new ids.
  // For customers and transactions the order is Customer, CustomerAccount, Transaction,
  // OrderedProduct, AccountMovement.
  if (parts.contains(StoreDataPart::customers)) order.append(QStringLiteral("AccountMovement"));
  return order;
}

namespace {

// The rules that turn one row of a file into the row an import writes: the
// local columns only, the store's own id, new ids with their references for
// another store's file, and the rows a same-store import must leave alone.
// Tables are prepared once, when their first row comes.
class ImportPlanner {
 public:
  ImportPlanner(AppDatabase& db, bool sameStore, const StoreDataParts& parts, bool replace, QString storeId,
                std::optional<QString> stamp)
      : db_(db),
        sameStore_(sameStore),
        replace_(replace),
        storeId_(std::move(storeId)),
        stamp_(std::move(stamp)),
        order_(StoreDataService::importTableOrder(parts)) {}

  const QStringList& order() const { return order_; }
  bool inPlan(const QString& table) const { return order_.contains(table); }

  // false: the local store has no such table (its rows are dropped).
  bool begin(const QString& table) {
    Rules& r = rules_[table];
    if (r.ready) return r.present;
    // Set before the table is looked up, so a missing table is remembered as well and not queried
    // again.
    r.ready = true;
    const QStringList columnList = localColumns(db_, table);
    r.present = !columnList.isEmpty();
    if (!r.present) return false;
    // File columns that are unknown here are filtered out by plan(). Local columns the file lacks
    // are not part of the insert, so SQLite fills in their defaults.
    r.columns = QSet<QString>(columnList.cbegin(), columnList.cend());
    r.key = keyColumnOf(table);
    r.upload = isUploadTable(table);
    r.hasCreatedBy = r.columns.contains(createdById_);
    r.hasUpdatedAt = r.columns.contains(updatedAt_);
    if (sameStore_) {
      // Finds the table's condition for the whole store, without a day range, by searching the
      // parts; it is needed to tell this store's rows from the others.
      StorePartTable own;
      for (StoreDataPart p : allStoreDataParts())
        for (const StorePartTable& t : storePartTables(p))
          if (t.table == table) own = t;
      const QString select =
          QStringLiteral("SELECT ") + quotedName(r.key) + QStringLiteral(" AS k FROM ") + quotedName(table);
      // Keys held by rows outside this store. The rows are written with INSERT OR REPLACE, so
      // writing one of these keys would wipe out another store's row.
      r.outside = keySet(db_, select + QStringLiteral(" WHERE NOT (") + own.condition + QLatin1Char(')'),
                         argsOf(own, storeId_));
      // Needed only when adding to the store: a key already in the table means the local row is
      // kept and the file's row is skipped.
      if (!replace_) r.existing = keySet(db_, select, {});
    }
    return true;
  }

  // The row to write (in place of `row`), or false when the plan drops it.
  // begin() came first.
  bool plan(const QString& table, const RowMap& source, RowMap& row) {
    const Rules& r = rules_[table];
    if (!r.present) return false;
    row = source.filtered([&r](const QString& name) { return r.columns.contains(name); });
    // The owner in the file is always overwritten, so the rows belong to the importing store even
    // when the file names another.
    if (r.hasCreatedBy) row.insert(createdById_, storeId_);
    if (r.upload) row.insert(uploaded_, 0LL);
    // Another store's rows get new ids, so they need no check against local keys; those sets are
    // loaded only for a same-store import.
    if (!sameStore_ && !remapRow(idMaps_, table, row)) return false;
    if (sameStore_) {
      // A same-store row keeps its key, which makes the comparison with the local keys meaningful.
      // In replace mode only keys outside the store stop a row.
      const QString k = keyText(row.value(r.key));
      if (!replace_ && r.existing.contains(k)) return false;
      if (r.outside.contains(k)) return false;
    }
    // Without a stamp the row keeps the time from the file.
    if (stamp_ && r.hasUpdatedAt) row.insert(updatedAt_, *stamp_);
    return true;
  }

 private:
  // What begin() learned about one table. A default entry has present false, so plan() drops rows
  // of a table that was never begun. The two key sets stay empty for another store's file.
  struct Rules {
    bool ready = false, present = false, upload = false, hasCreatedBy = false, hasUpdatedAt = false;
    QSet<QString> columns;
    QString key;
    QSet<QString> outside, existing;
  };
  AppDatabase& db_;
  bool sameStore_;
  bool replace_;
  QString storeId_;
  std::optional<QString> stamp_;
  QStringList order_;
  QHash<QString, Rules> rules_;
  // Filled by plan() row by row and kept for the planner's whole life, so one import has to use
  // one planner for all its tables.
  QHash<QString, IdMap> idMaps_;
  const QString createdById_ = QStringLiteral("createdById");
  const QString uploaded_ = QStringLiteral("uploaded");
  const QString updatedAt_ = QStringLiteral("updatedAt");
};

// INSERT OR REPLACE of planned rows, one prepared statement per table and
// column set, bound row by row: a big import spends its time in SQLite.
class RowInserter {
 public:
  explicit RowInserter(AppDatabase& db) : db_(db) {}
  ~RowInserter() { sqlite3_finalize(stmt_); }
  RowInserter(const RowInserter&) = delete;
  RowInserter& operator=(const RowInserter&) = delete;

  void insert(const QString& table, const RowMap& row) {
    // Rows of one table may carry different columns, because a row holds only what the file gave
    // it. The statement is built again whenever the set changes and reused for runs of equal rows.
    if (!stmt_ || table != table_ || !sameColumns(row)) prepare(table, row);
    int i = 0;
    // Values are bound in the iteration order of the row, the order in which columns_ was
    // compared. Every parameter is bound anew, so nothing of the previous row remains.
    for (const auto& entry : row) bindValue(db_, stmt_, ++i, entry.second);
    if (int rc = sqlite3_step(stmt_); rc != SQLITE_DONE) {
      // The reset ends the failed run before the error is raised, so the statement is not left
      // active while the transaction is undone.
      sqlite3_reset(stmt_);
      db_.raise(rc, table);
    }
    sqlite3_reset(stmt_);
  }

 private:
  bool sameColumns(const RowMap& row) const {
    // Names are compared by position, since the placeholders are filled by position too.
    if (row.size() != columns_.size()) return false;
    qsizetype i = 0;
    for (const auto& entry : row)
      if (entry.first != columns_[i++]) return false;
    return true;
  }
  void prepare(const QString& table, const RowMap& row) {
    sqlite3_finalize(stmt_);
    // Cleared at once, so that a failed prepare does not leave the destructor a statement that was
    // already finalized.
    stmt_ = nullptr;
    columns_ = row.keys();
    table_ = table;
    QStringList quoted, marks;
    for (const QString& c : columns_) {
      quoted.append(quotedName(c));
      marks.append(QStringLiteral("?"));
    }
    const QByteArray sql =
        (QStringLiteral("INSERT OR REPLACE INTO ") + quotedName(table) + QStringLiteral(" (") +
         quoted.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'))
            .toUtf8();
    if (int rc = sqlite3_prepare_v2(db_.db(), sql.constData(), static_cast<int>(sql.size()), &stmt_, nullptr);
        rc != SQLITE_OK)
      db_.raise(rc, QString::fromUtf8(sql));
  }

  AppDatabase& db_;
  sqlite3_stmt* stmt_ = nullptr;
  QString table_;
  QStringList columns_;
};

// The streaming import: each row of the file is planned and written as it is
// parsed. A table that comes before a table it refers to (the account
// movements come before the sales in a store file) is held until the end.
class StreamingImport : public StoreFileRowSink {
 public:
  StreamingImport(AppDatabase& db, const StoreImportRequest& request, const StoreWorkProgress& progress)
      : planner_(db, request.fileStoreId == request.storeId, request.parts, request.replace, request.storeId,
                 request.stampUpdatedAt),
        inserter_(db),
        progress_(progress),
        total_(request.totalRows) {}

  // Only the tables of the chosen parts are asked for.
  bool wantsRows(const QString& table) override { return planner_.inPlan(table); }
  void tableBegins(const QString& table) override {
    if (!planner_.inPlan(table)) return;
    // Describes the table being read now, so the reader has to finish one table before it begins
    // the next.
    held_ = false;
    // A table is written only after the tables whose new ids its rows refer
    // to, whatever order the file lists them in.
    for (const QString& dep : parentTablesOf(table))
      if (planner_.inPlan(dep) && !written_.contains(dep)) held_ = true;
    // A held table is begun only in finish(), when its rows are really planned.
    if (!held_) planner_.begin(table);
  }
  void row(const QString& table, RowMap&& row) override {
    if (held_) {
      // Held rows stay in memory until the end, so only tables that come too early cost memory;
      // the others are written as they are read.
      heldRows_[table].append(std::move(row));
    } else {
      write(table, row);
    }
    tick();
  }
  void tableEnds(const QString& table) override {
    // A held table does not count as written, so a table that refers to it is held in turn and
    // cannot miss its new ids.
    if (planner_.inPlan(table) && !held_) written_.insert(table);
  }

  // The held tables, in plan order.
  void finish() {
    // Plan order puts the sales before the account movements again. A table held for a parent that
    // never appeared in the file is written here as well; its links then follow their rule for an
    // unknown parent.
    for (const QString& table : planner_.order()) {
      const auto held = heldRows_.constFind(table);
      if (held == heldRows_.constEnd()) continue;
      planner_.begin(table);
      for (const RowMap& row : *held) write(table, row);
      written_.insert(table);
    }
    heldRows_.clear();
  }

  StoreImportOutcome outcome() const { return outcome_; }

 private:
  void write(const QString& table, const RowMap& source) {
    RowMap row;
    // A dropped row is neither written nor counted, so the outcome shows what reached the database
    // and not what the file held.
    if (!planner_.plan(table, source, row)) return;
    inserter_.insert(table, row);
    ++outcome_.rowsWritten;
    if (const auto part = partOf(table)) ++outcome_.counts[*part];
  }
  // The part whose main table `table` is, looked up once per table: the
  // lookup builds every part's table list, and a big import asks at every row.
  std::optional<StoreDataPart> partOf(const QString& table) {
    // The name is remembered even when the table is no part's main table, so that answer is not
    // looked up again either.
    if (!partTable_ || *partTable_ != table) {
      partTable_ = table;
      part_ = partOfMainTable(table);
    }
    return part_;
  }
  void tick() {
    // Counts rows as they are read, held and dropped ones included, to match a total that stands
    // for the whole file. finish() does not count the held rows a second time.
    ++done_;
    if (progress_ && (done_ % 2048) == 0 && !progress_(done_, total_)) cancelled();
  }

  ImportPlanner planner_;
  RowInserter inserter_;
  StoreWorkProgress progress_;
  qint64 total_;
  qint64 done_ = 0;
  bool held_ = false;
  QSet<QString> written_;
  QHash<QString, QList<RowMap>> heldRows_;
  StoreImportOutcome outcome_;
  std::optional<QString> partTable_;
  std::optional<StoreDataPart> part_;
};

// One cell of the current row, straight from SQLite into the file's text.
void writeCell(StoreFileWriter& out, sqlite3_stmt* stmt, int i) {
  // Makes the same choice by stored type as columnValue, without building a QVariant per cell.
  // SQLite's text and blob pointers hold only until the next step, so the writer has to take the
  // bytes before it returns.
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: out.integerCell(sqlite3_column_int64(stmt, i)); return;
    case SQLITE_FLOAT: out.realCell(sqlite3_column_double(stmt, i)); return;
    case SQLITE_TEXT:
      out.textCell(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)), sqlite3_column_bytes(stmt, i));
      return;
    case SQLITE_BLOB:
      out.blobCell(static_cast<const char*>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i));
      return;
    default: out.nullCell(); return;
  }
}

// The rows go straight into the caller's transaction when one is open (the
// import's LongWrite, a move's): a savepoint around a whole import makes
// SQLite copy every page it changes into the statement journal and walk that
// journal again at every row, so replacing a year's rows of a store took
// hours. A failure leaves through the caller's transaction, which undoes it.
template <typename Fn>
auto inOneTransaction(AppDatabase& db, Fn&& write) -> decltype(write()) {
  // Without an open transaction one is started here, so the work is a single unit either way.
  if (db.inTransaction()) return write();
  return db.transaction(std::forward<Fn>(write));
}

}  // namespace

StoreImportPlan StoreDataService::planImport(AppDatabase& db, const StoreExportFile& file, const StoreDataParts& parts,
                                             bool replace, const QString& storeId,
                                             const std::optional<QString>& stampUpdatedAt) {
  StoreImportPlan plan;
  ImportPlanner planner(db, file.storeId == storeId, parts, replace, storeId, stampUpdatedAt);
  // Goes by plan order and not by the order in the file, so parents have their new ids before
  // their children are planned. All tables are in memory, so nothing has to be held back.
  for (const QString& table : planner.order()) {
    const auto found = file.tables.constFind(table);
    if (found == file.tables.constEnd() || found->isEmpty()) continue;
    if (!planner.begin(table)) continue;
    QList<RowMap> kept;
    kept.reserve(found->size());
    for (const RowMap& source : *found) {
      RowMap row;
      if (planner.plan(table, source, row)) kept.append(std::move(row));
    }
    // A table that lost all its rows gets neither a plan entry nor a count.
    if (kept.isEmpty()) continue;
    // The size is read here because the next statement moves the rows away.
    if (const auto part = partOfMainTable(table)) plan.counts.insert(*part, kept.size());
    plan.rows.append({table, std::move(kept)});
  }
  return plan;
}

void StoreDataService::writePlan(AppDatabase& db, const StoreImportPlan& plan, const StoreWorkProgress& progress) {
  const qint64 total = plan.rowCount();
  qint64 done = 0;
  inOneTransaction(db, [&] {
    // Created inside the transaction's function, so its last statement is finalized before the
    // transaction ends.
    RowInserter inserter(db);
    for (const auto& [table, rows] : plan.rows) {
      for (const RowMap& row : rows) {
        inserter.insert(table, row);
        // The row counter moves only when there is a callback. Asking every 2048 rows keeps the
        // cost per row low.
        if (progress && (++done % 2048) == 0 && !progress(done, total)) cancelled();
      }
    }
  });
  // Every row is written by now, so the answer to this last report is ignored and cannot cancel
  // anything.
  if (progress) progress(total, total);
}

StoreImportOutcome StoreDataService::importStoreFile(AppDatabase& db, const StoreFileSource& source,
                                                     const StoreImportRequest& request,
                                                     const StoreWorkProgress& progress) {
  return inOneTransaction(db, [&] {
    StreamingImport import(db, request, progress);
    // The reader drives the import: rows are already written while the file is being parsed, and
    // the store id it returns can be checked only afterwards. Throwing is what takes those rows
    // back.
    const StoreFileSummary read = readStoreFile(source, &import);
    // The owner chose parts and mode for the file as it was scanned; a file
    // replaced on disk since then is refused and nothing stays written.
    if (read.storeId != request.fileStoreId) throw AppException(StoreFileFormatError::notAStoreFile, kNotAStoreFile);
    import.finish();
    // Still inside the transaction, so a false answer here undoes the complete import.
    if (progress && !progress(request.totalRows, request.totalRows)) cancelled();
    return import.outcome();
  });
}

qint64 StoreDataService::writeStoreFile(AppDatabase& db, const StoreDataParts& parts, const QString& storeId,
                                        const std::optional<QString>& storeName,
                                        const std::optional<TransactionDayRange>& dayRange, StoreFileWriter& out,
                                        const StoreWorkProgress& progress, const std::optional<QDateTime>& now) {
  const QList<StorePartTable> tables = exportTables(parts, dayRange);
  qint64 total = 0, done = 0;
  if (progress) {
    total = exportRowCount(db, tables, storeId);
    if (!progress(0, total)) cancelled();
  }
  // The header comes first in the stream, so the export time is taken before
  // the rows are read (within the caller's read transaction it names the
  // moment the rows show).
  out.header(kSchemaVersion, storeId, storeName, timestampText(now ? *now : QDateTime::currentDateTime()));
  for (const StorePartTable& t : tables) {
    QString sql = QStringLiteral("SELECT * FROM ") + quotedName(t.table) + QStringLiteral(" WHERE ") + t.condition;
    if (t.table == QLatin1String("Transaction")) sql += QStringLiteral(" ORDER BY createdAt");
    // Prepared for each table and read row by row into the writer, so the size of the store does
    // not decide how much memory this loop needs.
    const ExportStatement owned = prepareExportRead(db, sql, argsOf(t, storeId));
    sqlite3_stmt* stmt = owned.get();
    const int n = sqlite3_column_count(stmt);
    QStringList columns;
    for (int i = 0; i < n; ++i) columns.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
    out.beginTable(t.table, columns);
    // Lives for the rows of one table. Being declared after the statement, it is gone before the
    // statement is finalized.
    const HeldConnectionLock held(db.db());
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      // An error in the middle of a table leaves by exception, so what the writer has already sent
      // out is an incomplete file.
      if (rc != SQLITE_ROW) db.raise(rc, sql);
      out.beginRow();
      for (int i = 0; i < n; ++i) writeCell(out, stmt, i);
      out.endRow();
      // Counted apart from the progress check, because the number of rows is returned even when
      // there is no callback.
      ++done;
      if (progress && (done % 2048) == 0 && !progress(done, total)) cancelled();
    }
    out.endTable();
  }
  out.finish();
  // The file is complete at this point, yet a false answer still throws, so the caller must treat
  // the output as cancelled.
  if (progress && !progress(done, total)) cancelled();
  return done;
}

QByteArray StoreDataService::exportStoreFile(AppDatabase& db, const StoreDataParts& parts, const QString& storeId,
                                             const std::optional<QString>& storeName,
                                             const std::optional<TransactionDayRange>& dayRange,
                                             const StoreWorkProgress& progress, const std::optional<QDateTime>& now) {
  QByteArray bytes;
  // The writer appends to the local array, which is declared first and so outlives it. The whole
  // file is built in memory here; writeStoreFile with a writer of the caller's own avoids that.
  StoreFileWriter out([&bytes](const char* data, qsizetype size) { bytes.append(data, size); });
  writeStoreFile(db, parts, storeId, storeName, dayRange, out, progress, now);
  return bytes;
}

QList<QPair<QString, QStringList>> StoreDataService::cloudKeysOf(AppDatabase& db, const StoreDataParts& parts,
                                                                 const QString& storeId) {
  QList<QPair<QString, QStringList>> out;
  for (StoreDataPart p : orderedParts(parts)) {
    // Covers every table of a part, child tables included, each with its own key column. The keys
    // are read from the local rows, so after deleteParts there would be none left to find.
    for (const StorePartTable& t : storePartTables(p)) {
      QStringList keys;
      for (const RowMap& r :
           db.select(QStringLiteral("SELECT ") + quotedName(keyColumnOf(t.table)) + QStringLiteral(" AS k FROM ") +
                         quotedName(t.table) + QStringLiteral(" WHERE ") + t.condition,
                     argsOf(t, storeId)))
        keys.append(keyText(r.value(QStringLiteral("k"))));
      // Tables without rows are left out, so each entry has at least one key.
      if (!keys.isEmpty()) out.append({t.table, keys});
    }
  }
  return out;
}

DeletedSalesStats StoreDataService::deleteParts(AppDatabase& db, const StoreDataParts& parts, const QString& storeId) {
  return db.transaction([&] {
    DeletedSalesStats stats;
    // The sums have to be read before the rows are deleted, and in the same transaction, so they
    // describe exactly the sales that go.
    if (parts.contains(StoreDataPart::transactions)) {
      // Asked for without a day range, so all sales of the store count. The code below relies on
      // the order: first the sales, then their lines.
      const auto tables = storePartTables(StoreDataPart::transactions);
      const auto sums =
          db.selectOne(QStringLiteral("SELECT COUNT(*) AS c, COALESCE(SUM(totalAmount), 0) AS t, "
                                      "COALESCE(SUM(totalOrderedProduct), 0) AS q FROM \"Transaction\" WHERE ") +
                           tables[0].condition,
                       argsOf(tables[0], storeId));
      // Profit comes from the lines: sold at 500, bought at 300, quantity 4 gives 800. A missing
      // price or quantity counts as 0, and no lines at all give 0 and not NULL.
      const auto profit =
          db.selectOne(QStringLiteral("SELECT COALESCE(SUM((COALESCE(price, 0) - COALESCE(purchasePrice, 0)) * "
                                      "COALESCE(quantity, 0)), 0) AS p FROM \"OrderedProduct\" WHERE ") +
                           tables[1].condition,
                       argsOf(tables[1], storeId));
      if (sums) {
        stats.count = readInt(sums->value(QStringLiteral("c")));
        stats.total = readInt(sums->value(QStringLiteral("t")));
        stats.productsSold = readInt(sums->value(QStringLiteral("q")));
      }
      if (profit) stats.profit = readInt(profit->value(QStringLiteral("p")));
    }
    deletePartRows(db, parts, storeId);
    return stats;
  });
}

void StoreDataService::deleteStore(AppDatabase& db, const QString& storeId) {
  db.transaction([&] {
    // Runs inside the same transaction as the deletes below, so a failure does not leave a store
    // without data but with its user.
    deletePartRows(db, everyStoreDataPart(), storeId);
    // These tables belong to no part and name the store in storeId, not in createdById, so the
    // part conditions do not reach them.
    for (const char* table : {"DeviceLog", "LocalStoreRecovery", "LocalUser"})
      db.run(QStringLiteral("DELETE FROM ") + quotedName(QString::fromLatin1(table)) +
                 QStringLiteral(" WHERE storeId = ?"),
             {storeId});
    // The user's own id is the store id, so this removes the owner row itself, after everything
    // that hangs on it.
    db.run(QStringLiteral("DELETE FROM \"User\" WHERE id = ?"), {storeId});
  });
}

Result<Unit> saveDeletedSalesStats(PreferencesStore& prefs, const DeletedSalesStats& stats, bool fullReset,
                                   const QString& now) {
  // A full reset forgets the sums and the date, and the stats passed in are not looked at.
  if (fullReset) {
    return prefs.removeAll({kDeletedSalesCountKey, kDeletedSalesTotalKey, kDeletedProductsSoldKey, kDeletedProfitKey,
                            kLastSalesDeletionKey});
  }
  // Without deleted sales nothing is written, so the date of the last deletion stays as it was.
  if (stats.count == 0) return Success();
  const QList<QPair<QString, qint64>> sums = {{kDeletedSalesCountKey, stats.count},
                                              {kDeletedSalesTotalKey, stats.total},
                                              {kDeletedProductsSoldKey, stats.productsSold},
                                              {kDeletedProfitKey, stats.profit}};
  for (const auto& [key, add] : sums) {
    const qint64 before = prefs.getInt(key).value_or(0);
    // The sums grow with every deletion: 120 saved and 30 more give 150. If the addition would
    // overflow, the value stops at the largest qint64, or at the smallest when the added amount is
    // negative, as a loss can be.
    const qint64 after =
        checkedSum(before, add)
            .value_or(add > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min());
    if (auto r = prefs.setInt(key, after); r.isFailure()) return r;
  }
  // The date is written only after all four sums were saved; the first failure is returned before
  // it.
  return prefs.setString(kLastSalesDeletionKey, now);
}

QMap<StoreDataPart, qint64> fileCounts(const StoreExportFile& file) {
  QMap<StoreDataPart, qint64> counts;
  for (StoreDataPart p : allStoreDataParts()) {
    // A table the file does not have reads as an empty list. Parts without rows get no entry here,
    // while countParts lists them with 0.
    const qint64 n = file.tables.value(storePartMainTable(p)).size();
    if (n > 0) counts.insert(p, n);
  }
  return counts;
}

}  // namespace pos
