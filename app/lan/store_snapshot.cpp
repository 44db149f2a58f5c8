#include "lan/store_snapshot.h"

#include <sqlite3.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QSet>
#include <cmath>
#include <cstring>
#include "data/db/row_sql.h"

#include "data/app_exception.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/db/sync_triggers.h"
#include "data/row_keys.h"
#include "lan/change_log_counts.h"

namespace pos {
namespace {

const QString kInvalid = QStringLiteral("Invalid store snapshot");

void appendJsonText(QByteArray& out, const char* s, int n) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  int run = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(s + run, n - run);
  out += '"';
}

void appendJsonText(QByteArray& out, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  appendJsonText(out, utf8.constData(), int(utf8.size()));
}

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
    appendJsonText(key, name, int(std::strlen(name)));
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
      switch (sqlite3_column_type(st.stmt, c)) {
        case SQLITE_INTEGER: out += QByteArray::number(sqlite3_column_int64(st.stmt, c)); break;
        case SQLITE_FLOAT: {
          const double d = sqlite3_column_double(st.stmt, c);
          out += std::isfinite(d) ? QByteArray::number(d, 'g', 17) : QByteArray("null");
          break;
        }
        case SQLITE_TEXT:
          appendJsonText(out, reinterpret_cast<const char*>(sqlite3_column_text(st.stmt, c)),
                         sqlite3_column_bytes(st.stmt, c));
          break;
        case SQLITE_BLOB: {
          const QByteArray blob(static_cast<const char*>(sqlite3_column_blob(st.stmt, c)),
                                sqlite3_column_bytes(st.stmt, c));
          const QByteArray b64 = blob.toBase64();
          appendJsonText(out, b64.constData(), int(b64.size()));
          break;
        }
        default: out += "null";
      }
    }
    out += '}';
  }
  check(rc, db);
  out += ']';
}

QVariant bindable(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return qint64(v.toBool() ? 1 : 0);
    case QJsonValue::Double: {
      const double d = v.toDouble();
      if (std::floor(d) == d && std::fabs(d) < 9.2e18) return qint64(d);
      return d;
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default: return QVariant();
  }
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
  appendJsonText(out, storeId);
  out += ",\"storeName\":";
  const QVariant name = user ? user->value(QStringLiteral("storeName")) : QVariant();
  if (name.isNull() || !name.isValid())
    out += "null";
  else
    appendJsonText(out, name.toString());
  out += ",\"seq\":" + QByteArray::number(seq) + ",\"exportedAt\":";
  appendJsonText(out, timestampText(now));
  out += ",\"tables\":{";
  const QByteArray id = storeId.toUtf8();
  bool first = true;
  for (const SnapshotTable& t : snapshotTables()) {
    if (!first) out += ',';
    first = false;
    appendJsonText(out, t.table);
    out += ':';
    appendRows(out, db.db(), t, id, cancelled);
  }
  out += "}}";
  return out;
}

int snapshotSyncVersion(const QJsonObject& document) {
  const QJsonValue v = document.value(QStringLiteral("sync"));
  if (v.isDouble()) return int(v.toDouble());
  if (v.isString()) {
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    if (ok) return n;
  }
  return 1;
}

QString importStoreSnapshot(AppDatabase& db, const QJsonObject& document) {
  const QJsonValue format = document.value(QStringLiteral("format"));
  const QJsonValue store = document.value(QStringLiteral("storeId"));
  const QJsonValue tables = document.value(QStringLiteral("tables"));
  if (!format.isDouble() || format.toDouble() != 1.0 || !store.isString() || store.toString().isEmpty() ||
      !tables.isObject())
    throw MessageException(kInvalid);
  const QString storeId = store.toString();
  const QJsonObject rowsByTable = tables.toObject();
  runInDatabaseTransaction(db, [&] {
    const QList<SnapshotTable>& order = snapshotTables();
    for (auto it = order.crbegin(); it != order.crend(); ++it)
      db.run(QStringLiteral("DELETE FROM ") + quotedIdentifier(it->table) + QStringLiteral(" WHERE ") + it->condition,
             {storeId});
    for (const SnapshotTable& t : order) {
      const QJsonValue list = rowsByTable.value(t.table);
      if (!list.isArray() || list.toArray().isEmpty()) continue;
      QSet<QString> known;
      for (const RowMap& c :
           db.select(QStringLiteral("PRAGMA table_info(") + quotedIdentifier(t.table) + QLatin1Char(')')))
        known.insert(c.value(QStringLiteral("name")).toString());
      for (const QJsonValue& item : list.toArray()) {
        if (!item.isObject()) continue;
        const QJsonObject row = item.toObject();
        QStringList names;
        QVariantList values;
        for (auto c = row.begin(); c != row.end(); ++c) {
          if (!known.contains(c.key())) continue;  // a column this device does not have
          names << quotedIdentifier(c.key());
          values << bindable(c.value());
        }
        if (names.isEmpty()) continue;
        db.run(QStringLiteral("INSERT OR REPLACE INTO ") + quotedIdentifier(t.table) + QStringLiteral(" (") +
                   names.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                   QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')'),
               values);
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
