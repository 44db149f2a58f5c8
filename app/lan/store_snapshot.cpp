#include "lan/store_snapshot.h"

#include <sqlite3.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cstring>
#include "data/db/row_sql.h"

#include "data/app_exception.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/db/sync_triggers.h"
#include "data/json_sql_value.h"
#include "data/row_keys.h"
#include "lan/change_log_counts.h"
#include "lan/sync/wire_row_check.h"

namespace pos {
namespace {

const QString kInvalid = QStringLiteral("Invalid store snapshot");

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
    throw DatabaseException(DatabaseError::error, QString::fromUtf8(sqlite3_errmsg(db)));
}

// Writes the rows of one table as a JSON array of objects.
void appendRows(QByteArray& out, sqlite3* db, const SnapshotTable& t, const QByteArray& storeId,
                const std::function<bool()>& cancelled) {
  const QByteArray sql = ("SELECT * FROM " + quotedIdentifier(t.table) + " WHERE " + t.condition).toUtf8();
  Statement st;
  check(sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st.stmt, nullptr), db);
  check(sqlite3_bind_text(st.stmt, 1, storeId.constData(), int(storeId.size()), SQLITE_TRANSIENT), db);
  const int columns = sqlite3_column_count(st.stmt);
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
  }
  check(rc, db);
  out += ']';
}

}  // namespace

const QList<SnapshotTable>& snapshotTables() {
  static const QList<SnapshotTable> tables{
      {QStringLiteral("User"), QStringLiteral("id = ?")},
      {QStringLiteral("LocalUser"), QStringLiteral("storeId = ?")},
      {QStringLiteral("Category"), QStringLiteral("createdById = ?")},
      {QStringLiteral("Product"), QStringLiteral("createdById = ?")},
      {QStringLiteral("Customer"), QStringLiteral("createdById = ?")},
      {QStringLiteral("CustomerAccount"),
       QStringLiteral("customerId IN (SELECT id FROM \"Customer\" WHERE createdById = ?)")},
      {QStringLiteral("AccountMovement"), QStringLiteral("createdById = ?")},
      {QStringLiteral("Supplier"), QStringLiteral("createdById = ?")},
      {QStringLiteral("Purchase"), QStringLiteral("createdById = ?")},
      {QStringLiteral("Expense"), QStringLiteral("createdById = ?")},
      {QStringLiteral("Transaction"), QStringLiteral("createdById = ?")},
      {QStringLiteral("OrderedProduct"),
       QStringLiteral("transactionId IN (SELECT id FROM \"Transaction\" WHERE createdById = ?)")},
      {QStringLiteral("DeviceLog"), QStringLiteral("storeId = ?")},
      {QStringLiteral("StockMovement"), QStringLiteral("createdById = ?")},
      {QStringLiteral("InventoryCount"), QStringLiteral("createdById = ?")},
      {QStringLiteral("InventoryLine"), QStringLiteral("createdById = ?")},
      {QStringLiteral("CashCount"), QStringLiteral("createdById = ?")},
  };
  return tables;
}

QByteArray exportStoreSnapshot(AppDatabase& db, const QString& storeId, const QDateTime& now,
                               const std::function<bool()>& cancelled) {
  const qint64 seq = syncMaxSeq(db);
  const auto user = db.selectOne(QStringLiteral("SELECT \"storeName\" FROM \"User\" WHERE id = ? LIMIT 1"), {storeId});
  QByteArray out;
  out.reserve(1 << 20);
  out += "{\"format\":1,\"schema\":" + QByteArray::number(kSchemaVersion) + ",\"sync\":1,\"storeId\":";
  appendJsonString(out, storeId);
  out += ",\"storeName\":";
  const QVariant name = user ? user->value(QStringLiteral("storeName")) : QVariant();
  if (name.isNull() || !name.isValid())
    out += "null";
  else
    appendJsonString(out, name.toString());
  out += ",\"seq\":" + QByteArray::number(seq) + ",\"exportedAt\":";
  appendJsonString(out, timestampText(now));
  out += ",\"tables\":{";
  const QByteArray id = storeId.toUtf8();
  bool first = true;
  for (const SnapshotTable& t : snapshotTables()) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, t.table);
    out += ':';
    appendRows(out, db.db(), t, id, cancelled);
  }
  out += "}}";
  return out;
}

int snapshotSyncVersion(const QJsonObject& document) {
  const QJsonValue v = document.value(QStringLiteral("sync"));
  if (const auto n = jsonInteger(v)) return int(std::clamp<qint64>(*n, INT_MIN, INT_MAX));
  if (v.isString()) {
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    if (ok) return n;
  }
  return 1;
}

namespace {

// Whether a row of the document is the store's own (the store query of its
// table, with the document's own sales and customers as parents).
bool ownRow(const SyncTableSpec& spec, const QJsonObject& row, const QString& storeId,
            const QHash<QString, QSet<qint64>>& ownIds) {
  const auto is = [&](const char* column) { return row.value(QLatin1String(column)) == QJsonValue(storeId); };
  const QString& t = spec.table;
  if (t == QLatin1String("User")) return is("id");
  if (t == QLatin1String("LocalUser") || t == QLatin1String("DeviceLog")) return is("storeId");
  if (row.contains(QStringLiteral("createdById"))) return is("createdById");
  const auto parentIn = [&](const char* column, const char* table) {
    const auto id = jsonIdValue(row.value(QLatin1String(column)));
    return id && ownIds.value(QLatin1String(table)).contains(*id);
  };
  if (t == QLatin1String("OrderedProduct")) return parentIn("transactionId", "Transaction");
  if (t == QLatin1String("CustomerAccount")) return parentIn("customerId", "Customer");
  return false;
}

QString keyTextOf(const QJsonValue& v) { return v.isString() ? v.toString() : jsonValueText(v); }

}  // namespace

QString importStoreSnapshot(AppDatabase& db, const QJsonObject& document) {
  const QJsonValue format = document.value(QStringLiteral("format"));
  const QJsonValue store = document.value(QStringLiteral("storeId"));
  const QJsonValue tables = document.value(QStringLiteral("tables"));
  if (jsonInteger(format) != 1 || !store.isString() || store.toString().isEmpty() || !tables.isObject())
    throw MessageException(kInvalid);
  const QString storeId = store.toString();
  const QJsonObject rowsByTable = tables.toObject();
  const QList<SnapshotTable>& order = snapshotTables();

  // Every id of the document first: rows point forwards too (a payment at
  // its sale), and a bad id refuses the document before anything is cleared.
  WireRowCheck check(db, storeId);
  QHash<QString, QSet<qint64>> ownIds;
  for (const SnapshotTable& t : order) {
    const auto spec = findSyncTableSpec(t.table);
    if (!spec) continue;
    const QJsonArray list = rowsByTable.value(t.table).toArray();
    QSet<qint64>& ids = ownIds[t.table];
    for (const QJsonValue& item : list) {
      if (!item.isObject()) continue;
      const QJsonValue key = item.toObject().value(spec->keyColumn);
      check.checkKey(*spec, keyTextOf(key));
      if (const auto id = jsonIdValue(key)) ids.insert(*id);
    }
  }
  for (auto it = ownIds.cbegin(); it != ownIds.cend(); ++it)
    for (qint64 id : *it) check.addOwn(it.key(), id);

  runInDatabaseTransaction(db, [&] {
    for (auto it = order.crbegin(); it != order.crend(); ++it)
      db.run(QStringLiteral("DELETE FROM ") + quotedIdentifier(it->table) + QStringLiteral(" WHERE ") + it->condition,
             {storeId});
    for (const SnapshotTable& t : order) {
      const QJsonValue list = rowsByTable.value(t.table);
      if (!list.isArray() || list.toArray().isEmpty()) continue;
      const auto spec = findSyncTableSpec(t.table);
      QSet<QString> known;
      for (const RowMap& c :
           db.select(QStringLiteral("PRAGMA table_info(") + quotedIdentifier(t.table) + QLatin1Char(')')))
        known.insert(c.value(QStringLiteral("name")).toString());
      // What is left after the clearing belongs to other stores; a key of
      // theirs would replace their row.
      const bool othersLeft =
          db.selectOne(QStringLiteral("SELECT 1 FROM ") + quotedIdentifier(t.table) + QStringLiteral(" LIMIT 1"))
              .has_value();
      const QString keyQuery = spec ? QStringLiteral("SELECT 1 FROM ") + quotedIdentifier(t.table) +
                                          QStringLiteral(" WHERE ") + quotedIdentifier(spec->keyColumn) +
                                          QStringLiteral(" = ? LIMIT 1")
                                    : QString();
      QStringList lastNames;
      QString sql;
      QVariantList values;
      for (const QJsonValue& item : list.toArray()) {
        if (!item.isObject()) continue;
        const QJsonObject row = item.toObject();
        if (spec) {
          check.checkRow(*spec, row);
          if (!ownRow(*spec, row, storeId, ownIds))
            throw SyncDataException(SyncDataError::otherStoreRow,
                                    t.table + QLatin1Char('|') + keyTextOf(row.value(spec->keyColumn)));
        }
        QStringList names;
        values.clear();
        for (auto c = row.begin(); c != row.end(); ++c) {
          if (!known.contains(c.key())) continue;  // a column this device does not have
          names << c.key();
          values << sqlValueFromJson(c.value());
        }
        if (names.isEmpty()) continue;
        if (othersLeft && spec) {
          const QVariant key = sqlValueFromJson(row.value(spec->keyColumn));
          if (db.selectOne(keyQuery, {key}))
            throw SyncDataException(SyncDataError::otherStoreRow, t.table + QLatin1Char('|') + key.toString());
        }
        if (names != lastNames) {
          QStringList quoted;
          for (const QString& n : names) quoted << quotedIdentifier(n);
          sql = QStringLiteral("INSERT OR REPLACE INTO ") + quotedIdentifier(t.table) + QStringLiteral(" (") +
                quoted.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
          lastNames = names;
        }
        db.run(sql, values);
      }
    }
  });
  return storeId;
}

SnapshotHostService::SnapshotHostService(std::shared_ptr<ReadWorker> reads, std::shared_ptr<const Clock> clock,
                                         QObject* parent)
    : QObject(parent), reads_(std::move(reads)), clock_(std::move(clock)) {}

QFuture<QByteArray> SnapshotHostService::snapshot(const QString& storeId) {
  auto promise = std::make_shared<QPromise<QByteArray>>();
  promise->start();
  QFuture<QByteArray> future = promise->future();
  const QDateTime now = clock_->nowLocal();
  reads_->run(
      this, QStringLiteral("snapshot-%1").arg(++jobs_),
      [storeId, now](ReadContext& context) {
        return exportStoreSnapshot(context.db(), storeId, now, [&context] { return context.isCancelled(); });
      },
      [promise](Result<QByteArray> done) {
        if (done.isSuccess()) {
          promise->addResult(done.data());
        } else {
          promise->setException(std::make_exception_ptr(std::runtime_error(done.error().toString().toStdString())));
        }
        promise->finish();
      });
  return future;
}

}  // namespace pos
