/*
 * Gives LAN sync its access to the local SQLite data: change counters, ownership lookups, whole
 * tables as JSON, and the deletion and insertion of rows. snapshotTables pairs each table with the
 * condition that selects one store's rows, and both export and deletion rely on that condition
 * taking the store id as its parameter. Lookups go through AppDatabase, while appendTableJson and
 * TableRowWriter step SQLite statements directly. A TableRowWriter must be prepared first, then
 * takes its bound values and an insert for each row.
 */
#include "lan/sync/lan_local_data_source.h"

#include <sqlite3.h>
#include <cstring>

#include "data/app_exception.h"
#include "data/db/app_database.h"
#include "data/db/row_sql.h"
#include "data/db/table_relations.h"
#include "data/json_sql_value.h"

namespace pos {
namespace {

// Finalizes the statement on every way out, including the exceptions thrown while rows are read;
// finalizing null does nothing.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

// SQLITE_ROW and SQLITE_DONE are normal results of a step. The message belongs to the connection's
// latest call, so check must directly follow the call it tests.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
    throw DatabaseException(DatabaseError::error, QString::fromUtf8(sqlite3_errmsg(db)));
}

}  // namespace

const QList<SnapshotTable>& snapshotTables() {
  // Built on first use and kept, so the references handed out stay valid.
  static const QList<SnapshotTable> tables = [] {
    QList<SnapshotTable> out;
    for (const TableRelation& r : tableRelations()) out << SnapshotTable{r.table, storeRowsCondition(r)};
    return out;
  }();
  return tables;
}

qint64 LanLocalDataSource::maxChangeSeq() {
  // MAX over an empty table is NULL; COALESCE turns that into 0.
  const auto row = db_.selectOne(QStringLiteral("SELECT COALESCE(MAX(\"seq\"), 0) AS s FROM \"SyncChange\""));
  return row ? row->value(QStringLiteral("s")).toLongLong() : 0;
}

// Counts changes with a sequence number strictly above after. The CASE yields NULL for other
// tables, which COUNT DISTINCT ignores: two changes to one Transaction row and one to a Product
// give 3 changes and 1 sale.
SyncPendingCounts LanLocalDataSource::pendingCounts(qint64 after) {
  const auto row =
      db_.selectOne(QStringLiteral("SELECT COUNT(DISTINCT CASE WHEN \"tableName\" = ? THEN \"rowKey\" END) AS sales, "
                                   "COUNT(*) AS changes FROM \"SyncChange\" WHERE \"seq\" > ?"),
                    {QStringLiteral("Transaction"), after});
  if (!row) return {};
  return SyncPendingCounts{row->value(QStringLiteral("changes")).toLongLong(),
                           row->value(QStringLiteral("sales")).toLongLong()};
}

QStringList LanLocalDataSource::productImageRefs(const QString& storeId) {
  QStringList out;
  const auto rows =
      db_.select(QStringLiteral("SELECT DISTINCT imageUrl FROM \"Product\" WHERE createdById = ? AND imageUrl LIKE ?"),
                 {storeId, QStringLiteral("img:%")});
  for (const RowMap& r : rows) {
    const QVariant v = r.value(QStringLiteral("imageUrl"));
    if (v.isValid() && !v.isNull()) out << v.toString();
  }
  return out;
}

// IS NOT also matches rows whose creator is NULL, so they count as another store's; a plain <>
// would pass over them.
bool LanLocalDataSource::holdsOtherStores(const QString& table, const QString& storeId) {
  return db_
      .selectOne(QStringLiteral("SELECT 1 FROM ") + quotedIdentifier(table) +
                     QStringLiteral(" WHERE \"createdById\" IS NOT ? LIMIT 1"),
                 {storeId})
      .has_value();
}

// No value means there is no such row; a null QVariant inside means the row exists without a
// creator.
std::optional<QVariant> LanLocalDataSource::creatorOf(const QString& table, qint64 id) {
  const auto row = db_.selectOne(
      QStringLiteral("SELECT \"createdById\" FROM ") + quotedIdentifier(table) + QStringLiteral(" WHERE id = ?"), {id});
  if (!row) return std::nullopt;
  return row->value(QStringLiteral("createdById"));
}

QVariant LanLocalDataSource::storeName(const QString& storeId) {
  const auto user = db_.selectOne(QStringLiteral("SELECT \"storeName\" FROM \"User\" WHERE id = ? LIMIT 1"), {storeId});
  return user ? user->value(QStringLiteral("storeName")) : QVariant();
}

// Appends one JSON array to out. An exception partway leaves the unfinished array there, so the
// caller must not use out after a throw.
void LanLocalDataSource::appendTableJson(QByteArray& out, const SnapshotTable& t, const QString& storeId,
                                         const std::function<bool()>& cancelled,
                                         const std::function<void()>& rowWritten) {
  sqlite3* db = db_.db();
  const QByteArray id = storeId.toUtf8();
  const QByteArray sql = ("SELECT * FROM " + quotedIdentifier(t.table) + " WHERE " + t.condition).toUtf8();
  Statement st;
  check(sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st.stmt, nullptr), db);
  check(sqlite3_bind_text(st.stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT), db);
  const int columns = sqlite3_column_count(st.stmt);
  // The keys are the same for every row, so they are encoded once, colon included.
  QList<QByteArray> keys;
  for (int c = 0; c < columns; ++c) {
    QByteArray key;
    const char* name = sqlite3_column_name(st.stmt, c);
    appendJsonString(key, name, qsizetype(std::strlen(name)));
    keys << key + ':';
  }
  out += '[';
  bool first = true;
  int rc;
  qint64 rows = 0;
  while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
    // Asks about cancellation once per 1024 rows, first on reaching row 1024, before that row is
    // written.
    if (cancelled && (++rows & 1023) == 0 && cancelled()) throw MessageException(QStringLiteral("cancelled"));
    if (!first) out += ',';
    first = false;
    out += '{';
    for (int c = 0; c < columns; ++c) {
      if (c) out += ',';
      out += keys.at(c);
      appendJsonColumn(out, st.stmt, c);
    }
    out += '}';
    if (rowWritten) rowWritten();
  }
  // The loop also ends on an error, so this keeps a partly read table from being closed as if it
  // were complete.
  check(rc, db);
  out += ']';
}

// Goes through the tables in reverse snapshot order. It opens no transaction itself, so a caller
// that needs all or nothing must hold one.
void LanLocalDataSource::deleteStoreRows(const QString& storeId) {
  const QList<SnapshotTable>& order = snapshotTables();
  for (auto it = order.crbegin(); it != order.crend(); ++it)
    db_.run(QStringLiteral("DELETE FROM ") + quotedIdentifier(it->table) + QStringLiteral(" WHERE ") + it->condition,
            {storeId});
}

QSet<QString> LanLocalDataSource::columnNames(const QString& table) {
  QSet<QString> names;
  for (const RowMap& c : db_.select(QStringLiteral("PRAGMA table_info(") + quotedIdentifier(table) + QLatin1Char(')')))
    names.insert(c.value(QStringLiteral("name")).toString());
  return names;
}

bool LanLocalDataSource::hasRows(const QString& table) {
  return db_.selectOne(QStringLiteral("SELECT 1 FROM ") + quotedIdentifier(table) + QStringLiteral(" LIMIT 1"))
      .has_value();
}

bool LanLocalDataSource::hasRowWithKey(const QString& table, const QString& keyColumn, const QVariant& key) {
  return db_
      .selectOne(QStringLiteral("SELECT 1 FROM ") + quotedIdentifier(table) + QStringLiteral(" WHERE ") +
                     quotedIdentifier(keyColumn) + QStringLiteral(" = ? LIMIT 1"),
                 {key})
      .has_value();
}

TableRowWriter::~TableRowWriter() { sqlite3_finalize(stmt_); }

// Columns id and name give VALUES (?,?), and values are bound in that order. REPLACE deletes a row
// that clashes on a unique key before inserting, so columns left out of the list do not keep their
// old values. Calling it again discards the former statement.
void TableRowWriter::prepare(const QStringList& columns) {
  QStringList quoted;
  for (const QString& c : columns) quoted << quotedIdentifier(c);
  const QByteArray sql = (QStringLiteral("INSERT OR REPLACE INTO ") + quotedIdentifier(table_) + QStringLiteral(" (") +
                          quoted.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                          QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')'))
                             .toUtf8();
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  if (const int rc = sqlite3_prepare_v2(db_.db(), sql.constData(), int(sql.size()), &stmt_, nullptr); rc != SQLITE_OK)
    db_.raise(rc, QString::fromUtf8(sql));
}

// index counts from 0, SQLite's parameters from 1. The text length is in bytes: 5 UTF-16 units are
// passed as 10.
void TableRowWriter::bind(int index, const QVariant& v) {
  // Texts go in as UTF-16: SQLite stores the same UTF-8 without another copy here.
  const int rc = v.typeId() == QMetaType::QString
                     ? sqlite3_bind_text16(stmt_, index + 1, v.toString().utf16(),
                                           int(v.toString().size() * sizeof(char16_t)), SQLITE_TRANSIENT)
                     : bindSqlValue(stmt_, index + 1, v);
  if (rc != SQLITE_OK) db_.raise(rc);
}

void TableRowWriter::insert() {
  const int rc = sqlite3_step(stmt_);
  // Reset comes before the error check, so the statement is ready for another row either way. It
  // keeps the bound values: a column not bound again repeats the previous row's value.
  sqlite3_reset(stmt_);
  if (rc != SQLITE_DONE) db_.raise(rc, table_);
}

}  // namespace pos
