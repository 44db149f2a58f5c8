#include "lan/sync/sync_change_log.h"

#include <sqlite3.h>

#include <QJsonValue>
#include <algorithm>
#include <stdexcept>
#include "data/db/row_sql.h"

#include "catalog/product_price_log.h"
#include "data/db/app_database.h"
#include "data/db/device_log.h"
#include "data/db/row_delete.h"
#include "data/json_sql_value.h"
#include "lan/change_log_counts.h"
#include "lan/sync/wire_row_check.h"

namespace pos {
namespace {

bool isText(const QVariant& v) { return v.isValid() && !v.isNull() && v.typeId() == QMetaType::QString; }

QString textOf(const QVariant& v) { return v.isValid() && !v.isNull() ? v.toString() : QString(); }

qint64 integerOf(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return 0;
  bool ok = false;
  const qint64 n = v.toLongLong(&ok);
  return ok ? n : 0;
}

qint64 addChecked(qint64 a, qint64 b) {
  qint64 out = 0;
  if (__builtin_add_overflow(a, b, &out)) throw std::overflow_error("counter out of range");
  return out;
}

bool isOwnerProtected(const QString& table) {
  return table == QLatin1String("User") || table == QLatin1String("LocalUser");
}

bool isRestricted(const QString& table, bool permit) {
  if (table == QLatin1String("DeviceLog")) return true;
  return isOwnerProtected(table) && !permit;
}

bool isNeverDeleted(const QString& table) {
  return table == QLatin1String("User") || table == QLatin1String("Transaction") ||
         table == QLatin1String("OrderedProduct");
}

void insertRow(AppDatabase& db, const QString& table, const RowMap& row) {
  QStringList names;
  QStringList marks;
  QVariantList values;
  for (const auto& [name, value] : row) {
    names << quotedIdentifier(name);
    marks << QStringLiteral("?");
    values << value;
  }
  db.run(QStringLiteral("INSERT OR REPLACE INTO ") + quotedIdentifier(table) + QStringLiteral(" (") +
             names.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) +
             QLatin1Char(')'),
         values);
}

// Keeps the entries whose names the table has. A row names a few of the
// table's columns or all of them: its own members are walked, not the table's.
RowMap filterColumns(const QJsonObject& source, const QSet<QString>& columns) {
  RowMap out;
  for (auto it = source.begin(); it != source.end(); ++it) {
    const QString name = it.key();
    if (columns.contains(name)) out.insert(name, sqlValueFromJson(it.value()));
  }
  return out;
}

// The current rows of a batch's tables by key, each table's statement
// prepared once per batch; the values as AppDatabase::selectOne gives them.
class CurrentRows {
 public:
  explicit CurrentRows(AppDatabase& db) : db_(db) {}
  ~CurrentRows() {
    for (const Read& r : std::as_const(reads_)) sqlite3_finalize(r.stmt);
  }
  CurrentRows(const CurrentRows&) = delete;
  CurrentRows& operator=(const CurrentRows&) = delete;

  std::optional<RowMap> of(const SyncTableSpec& spec, const QString& key) {
    auto it = reads_.find(spec.table);
    if (it == reads_.end()) {
      Read read;
      const QByteArray sql =
          (QStringLiteral("SELECT * FROM ") + quotedIdentifier(spec.table) + QStringLiteral(" WHERE ") +
           quotedIdentifier(spec.keyColumn) + QStringLiteral(" = ? LIMIT 1"))
              .toUtf8();
      if (const int rc = sqlite3_prepare_v2(db_.db(), sql.constData(), int(sql.size()), &read.stmt, nullptr);
          rc != SQLITE_OK)
        db_.raise(rc, QString::fromUtf8(sql));
      for (int i = 0; i < sqlite3_column_count(read.stmt); ++i)
        read.names << QString::fromUtf8(sqlite3_column_name(read.stmt, i));
      it = reads_.insert(spec.table, read);
    }
    sqlite3_stmt* stmt = it->stmt;
    const QByteArray text = key.toUtf8();
    sqlite3_bind_text(stmt, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    std::optional<RowMap> row;
    if (rc == SQLITE_ROW) {
      row.emplace();
      for (int i = 0; i < it->names.size(); ++i) {
        QVariant v;
        switch (sqlite3_column_type(stmt, i)) {
          case SQLITE_INTEGER: v = qlonglong(sqlite3_column_int64(stmt, i)); break;
          case SQLITE_FLOAT: v = sqlite3_column_double(stmt, i); break;
          case SQLITE_TEXT:
            v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                  sqlite3_column_bytes(stmt, i));
            break;
          case SQLITE_BLOB:
            v = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i));
            break;
          default: break;
        }
        row->insert(it->names.at(i), v);
      }
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) db_.raise(rc);
    return row;
  }

 private:
  struct Read {
    sqlite3_stmt* stmt = nullptr;
    QStringList names;
  };
  AppDatabase& db_;
  QHash<QString, Read> reads_;
};

QVariantMap ownerEditDetails(const QString& table, const RowMap& row, bool deleted) {
  QVariant name;
  if (table == QLatin1String("User")) {
    name = row.value(QStringLiteral("storeName"));
  } else {
    const QString display = textOf(row.value(QStringLiteral("displayName")));
    name = display.isEmpty() ? row.value(QStringLiteral("username")) : QVariant(display);
  }
  QVariantMap details{{QStringLiteral("name"), name}};
  if (deleted) details.insert(QStringLiteral("deleted"), true);
  return details;
}

struct RowChangeGroup {
  SyncTableSpec spec;
  int position = 0;
  QString key;
  QString op = QStringLiteral("upsert");
  qint64 delta[2] = {0, 0};
  bool refuse = false;  // sent back: the host's version goes to the device
};

// A count corrects stock once. A device that approved a count the host has
// already closed (approved on another device, or cancelled) keeps none of
// that approval here: each of its count movements is refused and taken out of
// the product's pushed stock delta, and its count row is refused, so the
// device pulls back the host's stock, the count as closed and the removal of
// its own movements. A movement is also dropped when the host already holds
// one of the same count for the same product.
void dropLateCountApprovals(AppDatabase& db, QList<RowChangeGroup>& groups, const QJsonObject& rows) {
  QHash<QString, int> productGroup;
  for (int i = 0; i < groups.size(); ++i)
    if (groups.at(i).spec.table == QLatin1String("Product")) productGroup.insert(groups.at(i).key, i);
  QHash<QString, bool> closed;
  auto isClosed = [&](const QString& countId) {
    auto it = closed.constFind(countId);
    if (it != closed.constEnd()) return *it;
    const auto row =
        db.selectOne(QStringLiteral("SELECT \"status\" FROM \"InventoryCount\" WHERE \"id\" = ? LIMIT 1"), {countId});
    const bool shut = row && textOf(row->value(QStringLiteral("status"))) != QLatin1String("open");
    closed.insert(countId, shut);
    return shut;
  };
  QSet<QString> lateCounts;
  for (RowChangeGroup& g : groups) {
    if (g.spec.table != QLatin1String("StockMovement") || g.op == QLatin1String("delete")) continue;
    const QJsonValue pushed = rows.value(rowKeyText(g.spec.table, g.key));
    if (!pushed.isObject()) continue;
    const QJsonObject movement = pushed.toObject();
    if (jsonValueText(movement.value(QStringLiteral("refType"))) != QLatin1String("inventory")) continue;
    const QString countId = jsonValueText(movement.value(QStringLiteral("refId")));
    const QString productId = jsonValueText(movement.value(QStringLiteral("productId")));
    if (countId.isEmpty()) continue;
    // Movements never change: one the host has is simply not new.
    if (db.selectOne(QStringLiteral("SELECT 1 FROM \"StockMovement\" WHERE \"id\" = ? LIMIT 1"), {g.key})) continue;
    const bool twice = db.selectOne(QStringLiteral("SELECT 1 FROM \"StockMovement\" WHERE \"refType\" = 'inventory' "
                                                   "AND \"refId\" = ? AND \"productId\" = ? LIMIT 1"),
                                    {countId, productId})
                           .has_value();
    if (!twice && !isClosed(countId)) continue;
    g.refuse = true;
    lateCounts.insert(countId);
    const auto quantity = jsonInteger(movement.value(QStringLiteral("quantity")));
    auto product = productGroup.constFind(productId);
    if (quantity && product != productGroup.constEnd()) {
      qint64& stock = groups[*product].delta[0];
      if (__builtin_sub_overflow(stock, *quantity, &stock)) throw std::overflow_error("counter out of range");
    }
  }
  for (RowChangeGroup& g : groups)
    if (g.spec.table == QLatin1String("InventoryCount") && g.op != QLatin1String("delete") &&
        (lateCounts.contains(g.key) || isClosed(g.key)))
      g.refuse = true;
}

}  // namespace

SyncChangeLog::SyncChangeLog(AppDatabase& db, std::shared_ptr<const Clock> clock)
    : db_(db), clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

qint64 SyncChangeLog::maxSeq() { return syncMaxSeq(db_); }

qint64 SyncChangeLog::sequenceCounter() {
  const auto row = db_.selectOne(
      QStringLiteral("SELECT MAX(COALESCE((SELECT MAX(\"seq\") FROM \"SyncChange\"), 0), "
                     "COALESCE((SELECT \"seq\" FROM sqlite_sequence WHERE name = 'SyncChange'), 0)) AS s"));
  return row ? integerOf(row->value(QStringLiteral("s"))) : 0;
}

QStringList SyncChangeLog::columnsOf(const QString& table) {
  QStringList names;
  for (const RowMap& r : db_.select(QStringLiteral("PRAGMA table_info(") + quotedIdentifier(table) + QLatin1Char(')')))
    names << r.value(QStringLiteral("name")).toString();
  return names;
}

std::optional<RowMap> SyncChangeLog::currentRow(const SyncTableSpec& spec, const QString& key) {
  return db_.selectOne(QStringLiteral("SELECT * FROM ") + quotedIdentifier(spec.table) + QStringLiteral(" WHERE ") +
                           quotedIdentifier(spec.keyColumn) + QStringLiteral(" = ? LIMIT 1"),
                       {key});
}

PushBatch SyncChangeLog::readPushBatch(qint64 after, int limit) {
  return db_.transaction([&] {
    PushBatch batch;
    batch.toSeq = after;
    const auto changes = db_.select(
        QStringLiteral("SELECT * FROM \"SyncChange\" WHERE \"seq\" > ? ORDER BY \"seq\" LIMIT ?"), {after, limit});
    for (const RowMap& change : changes) {
      batch.changes.append(change.toJson());
      batch.toSeq = integerOf(change.value(QStringLiteral("seq")));
      const auto spec = findSyncTableSpec(textOf(change.value(QStringLiteral("tableName"))));
      if (!spec) continue;
      const QString key = textOf(change.value(QStringLiteral("rowKey")));
      const QString text = rowKeyText(spec->table, key);
      if (batch.rows.contains(text)) continue;
      if (auto row = currentRow(*spec, key)) batch.rows.insert(text, row->toJson());
    }
    return batch;
  });
}

QJsonObject SyncChangeLog::readPullPage(qint64 since, const QString& storeId, int limit) {
  return db_.transaction([&] {
    const auto lines = db_.select(
        QStringLiteral("SELECT \"tableName\", \"rowKey\", MAX(\"seq\") AS s FROM \"SyncChange\" WHERE \"seq\" > ? "
                       "GROUP BY \"tableName\", \"rowKey\" ORDER BY s LIMIT ?"),
        {since, limit});
    QJsonArray changes;
    for (const RowMap& line : lines) {
      const auto spec = findSyncTableSpec(textOf(line.value(QStringLiteral("tableName"))));
      if (!spec) continue;
      const QString key = textOf(line.value(QStringLiteral("rowKey")));
      const auto row = currentRow(*spec, key);
      if (!row) {
        changes.append(QJsonObject{{QStringLiteral("tableName"), spec->table},
                                   {QStringLiteral("rowKey"), key},
                                   {QStringLiteral("op"), QStringLiteral("delete")}});
      } else if (rowBelongsToStore(*spec, *row, storeId)) {
        changes.append(QJsonObject{{QStringLiteral("tableName"), spec->table},
                                   {QStringLiteral("rowKey"), key},
                                   {QStringLiteral("op"), QStringLiteral("upsert")},
                                   {QStringLiteral("row"), row->toJson()}});
      }
    }
    const qint64 seq = lines.isEmpty() ? maxSeq() : integerOf(lines.last().value(QStringLiteral("s")));
    return QJsonObject{{QStringLiteral("changes"), changes},
                       {QStringLiteral("seq"), seq},
                       {QStringLiteral("hasMore"), lines.size() >= limit}};
  });
}

PendingCounts SyncChangeLog::pendingCounts(qint64 after) {
  const SyncPendingCounts counts = syncPendingCounts(db_, after);
  return PendingCounts{counts.changes, counts.sales};
}

void SyncChangeLog::trimUpTo(qint64 seq) {
  db_.run(QStringLiteral("DELETE FROM \"SyncChange\" WHERE \"seq\" <= ?"), {seq});
}

bool SyncChangeLog::rowBelongsToStore(const SyncTableSpec& spec, const RowMap& row, const QString& storeId) {
  auto matches = [&](const QString& column) {
    const QVariant v = row.value(column);
    return v.isValid() && !v.isNull() && !storeId.isEmpty() && v.toString() == storeId;
  };
  if (spec.table == QLatin1String("User")) return matches(QStringLiteral("id"));
  if (spec.table == QLatin1String("LocalUser") || spec.table == QLatin1String("DeviceLog"))
    return matches(QStringLiteral("storeId"));
  if (row.contains(QStringLiteral("createdById"))) return matches(QStringLiteral("createdById"));
  if (spec.table == QLatin1String("OrderedProduct"))
    return db_
        .selectOne(QStringLiteral("SELECT 1 FROM \"Transaction\" WHERE id = ? AND createdById = ? LIMIT 1"),
                   {row.value(QStringLiteral("transactionId")), storeId})
        .has_value();
  if (spec.table == QLatin1String("CustomerAccount"))
    return db_
        .selectOne(QStringLiteral("SELECT 1 FROM \"Customer\" WHERE id = ? AND createdById = ? LIMIT 1"),
                   {row.value(QStringLiteral("customerId")), storeId})
        .has_value();
  return false;
}

PushApplyResult SyncChangeLog::applyPushed(const PushApplyInput& input) {
  try {
    return applyPushedBatch(input);
  } catch (const SyncDataException& e) {
    // Nothing of the batch stayed; the owner sees why the device's changes
    // do not arrive.
    try {
      insertDeviceLog(db_, QStringLiteral("syncRefused"), {{QStringLiteral("reason"), e.detail()}}, input.deviceId,
                      input.deviceName, QStringLiteral("push"), input.storeId, QStringLiteral("SyncChange"), now());
    } catch (const std::exception&) {
    }
    throw;
  }
}

PushApplyResult SyncChangeLog::applyPushedBatch(const PushApplyInput& input) {
  const QList<SyncTableSpec> specs = syncTableSpecs();
  return db_.transaction([&] {
    PushApplyResult result;
    const auto stored = db_.selectOne(
        QStringLiteral("SELECT \"lastPushSeq\" FROM \"SyncDevice\" WHERE \"deviceId\" = ?"), {input.deviceId});
    const qint64 lastPushSeq = stored ? integerOf(stored->value(QStringLiteral("lastPushSeq"))) : 0;
    result.pushedSeq = lastPushSeq;

    QList<RowChangeGroup> groups;
    QHash<QString, int> groupOf;
    for (const QJsonValue& value : input.changes) {
      if (!value.isObject()) continue;
      const QJsonObject change = value.toObject();
      const auto seq = jsonInteger(change.value(QStringLiteral("seq")));
      if (!seq || *seq <= lastPushSeq) continue;
      const QString table = jsonValueText(change.value(QStringLiteral("tableName")));
      int position = -1;
      for (int i = 0; i < specs.size(); ++i)
        if (specs.at(i).table == table) position = i;
      if (position < 0) continue;
      const QString key = jsonValueText(change.value(QStringLiteral("rowKey")));
      const QString text = rowKeyText(table, key);
      auto it = groupOf.constFind(text);
      if (it == groupOf.constEnd()) {
        RowChangeGroup g;
        g.spec = specs.at(position);
        g.position = position;
        g.key = key;
        groups << g;
        it = groupOf.insert(text, int(groups.size() - 1));
      }
      RowChangeGroup& g = groups[*it];
      g.op = jsonValueText(change.value(QStringLiteral("op")));
      g.delta[0] = addChecked(g.delta[0], jsonInteger(change.value(QStringLiteral("delta1"))).value_or(0));
      g.delta[1] = addChecked(g.delta[1], jsonInteger(change.value(QStringLiteral("delta2"))).value_or(0));
      result.pushedSeq = std::max(result.pushedSeq, *seq);
    }
    dropLateCountApprovals(db_, groups, input.rows);

    WireRowCheck check(db_, input.storeId);
    for (const RowChangeGroup& g : groups) check.checkKey(g.spec, g.key);

    QList<RowChangeGroup> deletes;
    QList<RowChangeGroup> upserts;
    for (const RowChangeGroup& g : groups) {
      const bool hasRow = input.rows.value(rowKeyText(g.spec.table, g.key)).isObject();
      (g.op == QLatin1String("delete") || !hasRow ? deletes : upserts) << g;
    }
    std::stable_sort(deletes.begin(), deletes.end(),
                     [](const RowChangeGroup& a, const RowChangeGroup& b) { return a.position > b.position; });
    std::stable_sort(upserts.begin(), upserts.end(),
                     [](const RowChangeGroup& a, const RowChangeGroup& b) { return a.position < b.position; });

    const QDateTime at = now();
    auto writeLog = [&](const QString& action, const QString& table, const QString& key, const QVariantMap& details) {
      insertDeviceLog(db_, action, details, input.deviceId, input.deviceName, key, input.storeId, table, at);
    };
    QList<RowChangeGroup> refused;
    QHash<QString, QSet<QString>> columns;
    auto columnsFor = [&](const QString& table) -> const QSet<QString>& {
      auto it = columns.find(table);
      if (it == columns.end()) {
        const QStringList names = columnsOf(table);
        it = columns.insert(table, QSet<QString>(names.cbegin(), names.cend()));
      }
      return *it;
    };
    CurrentRows currentRows(db_);
    const bool permit = input.ownerPermitValid;

    for (const RowChangeGroup& g : deletes) {
      const QString& table = g.spec.table;
      if (isRestricted(table, permit) || isNeverDeleted(table)) {
        refused << g;
        continue;
      }
      const auto current = currentRows.of(g.spec, g.key);
      if (current && table == QLatin1String("LocalUser") &&
          textOf(current->value(QStringLiteral("role"))) == QLatin1String("owner")) {
        refused << g;
        continue;
      }
      if (!current || !rowBelongsToStore(g.spec, *current, input.storeId)) continue;
      if (table == QLatin1String("LocalUser"))
        writeLog(QStringLiteral("ownerEdit"), table, g.key, ownerEditDetails(table, *current, true));
      if (syncedEntityTables().contains(table))
        writeLog(QStringLiteral("delete"), table, g.key, activityRowSummary(db_, table, *current));
      db_.run(QStringLiteral("DELETE FROM ") + quotedIdentifier(table) + QStringLiteral(" WHERE ") +
                  quotedIdentifier(g.spec.keyColumn) + QStringLiteral(" = ?"),
              {g.key});
      ++result.applied;
    }

    for (const RowChangeGroup& g : upserts) {
      const QString& table = g.spec.table;
      if (g.refuse || isRestricted(table, permit)) {
        refused << g;
        continue;
      }
      const QJsonObject pushed = input.rows.value(rowKeyText(table, g.key)).toObject();
      const RowMap incoming = filterColumns(pushed, columnsFor(table));
      const auto current = currentRows.of(g.spec, g.key);
      if (!incoming.contains(g.spec.keyColumn) || textOf(incoming.value(g.spec.keyColumn)) != g.key) continue;
      if (!rowBelongsToStore(g.spec, incoming, input.storeId)) continue;
      if (current && !rowBelongsToStore(g.spec, *current, input.storeId)) continue;
      check.checkRow(g.spec, pushed);
      if (table == QLatin1String("LocalUser")) {
        const bool currentOwner = current && textOf(current->value(QStringLiteral("role"))) == QLatin1String("owner");
        const bool incomingOwner = textOf(incoming.value(QStringLiteral("role"))) == QLatin1String("owner");
        const QVariant activeValue = incoming.value(QStringLiteral("isActive"), qlonglong(1));
        const bool incomingActive = (activeValue.isNull() ? QString() : activeValue.toString()) == QLatin1String("1");
        bool accepted = false;
        if (currentOwner && (!incomingOwner || !incomingActive)) {
          accepted = false;
        } else if (!currentOwner && incomingOwner) {
          accepted = false;
        } else {
          accepted = !db_.selectOne(QStringLiteral("SELECT 1 FROM \"LocalUser\" WHERE storeId = ? AND username = ? "
                                                   "AND id <> ? LIMIT 1"),
                                    {incoming.value(QStringLiteral("storeId")),
                                     incoming.value(QStringLiteral("username")), incoming.value(QStringLiteral("id"))})
                          .has_value();
        }
        if (!accepted) {
          refused << g;
          continue;
        }
      }
      ++result.applied;
      if (!current) {
        insertRow(db_, table, incoming);
        if (isOwnerProtected(table))
          writeLog(QStringLiteral("ownerEdit"), table, g.key, ownerEditDetails(table, incoming, false));
        continue;
      }
      RowMap set;
      const QVariant incomingAt = incoming.value(QStringLiteral("updatedAt"));
      const QVariant currentAt = current->value(QStringLiteral("updatedAt"));
      const bool older = isText(incomingAt) && isText(currentAt) && incomingAt.toString() < currentAt.toString();
      if (!older) {
        for (const auto& [name, value] : incoming)
          if (name != g.spec.keyColumn && !g.spec.counterColumns.contains(name)) set.insert(name, value);
      }
      if (table == QLatin1String("Product") && !set.isEmpty()) {
        RowMap merged = *current;
        for (const auto& [name, value] : set) merged.insert(name, value);
        logProductPriceChanges(*current, merged, [&](const QVariantMap& details) {
          writeLog(QStringLiteral("price"), table, g.key, details);
        });
      }
      if (isOwnerProtected(table) && !set.isEmpty()) {
        RowMap merged = *current;
        for (const auto& [name, value] : set) merged.insert(name, value);
        writeLog(QStringLiteral("ownerEdit"), table, g.key, ownerEditDetails(table, merged, false));
      }
      for (int i = 0; i < g.spec.counterColumns.size() && i < 2; ++i) {
        const QString& counter = g.spec.counterColumns.at(i);
        set.insert(counter, addChecked(integerOf(current->value(counter)), g.delta[i]));
      }
      if (set.isEmpty()) set.insert(g.spec.keyColumn, current->value(g.spec.keyColumn));
      QStringList assignments;
      QVariantList values;
      for (const auto& [name, value] : set) {
        assignments << quotedIdentifier(name) + QStringLiteral(" = ?");
        values << value;
      }
      values << g.key;
      db_.run(QStringLiteral("UPDATE ") + quotedIdentifier(table) + QStringLiteral(" SET ") +
                  assignments.join(QLatin1Char(',')) + QStringLiteral(" WHERE ") + quotedIdentifier(g.spec.keyColumn) +
                  QStringLiteral(" = ?"),
              values);
    }

    // The host's own version goes back to every device, the pusher included.
    for (const RowChangeGroup& g : refused)
      db_.run(QStringLiteral("INSERT INTO \"SyncChange\" (\"tableName\", \"rowKey\", \"op\", \"delta1\", \"delta2\") "
                             "VALUES (?, ?, 'upsert', 0, 0)"),
              {g.spec.table, g.key});
    db_.run(QStringLiteral("INSERT OR REPLACE INTO \"SyncDevice\" (\"deviceId\", \"lastPushSeq\", \"updatedAt\") "
                           "VALUES (?, ?, ?)"),
            {input.deviceId, result.pushedSeq, at.toString(Qt::ISODateWithMs)});
    return result;
  });
}

int SyncChangeLog::applyPulled(const QJsonArray& changes, qint64 pushed, const QString& storeId) {
  WireRowCheck check(db_, storeId);
  return runInDatabaseTransaction(db_, [&] {
    QSet<QString> pending;
    for (const RowMap& r :
         db_.select(QStringLiteral("SELECT DISTINCT \"tableName\", \"rowKey\" FROM \"SyncChange\" WHERE \"seq\" > ?"),
                    {pushed}))
      pending.insert(
          rowKeyText(textOf(r.value(QStringLiteral("tableName"))), textOf(r.value(QStringLiteral("rowKey")))));
    QHash<QString, QSet<QString>> columns;
    int applied = 0;
    for (const QJsonValue& value : changes) {
      if (!value.isObject()) continue;
      const QJsonObject entry = value.toObject();
      const auto spec = findSyncTableSpec(jsonValueText(entry.value(QStringLiteral("tableName"))));
      if (!spec) continue;
      const QString key = jsonValueText(entry.value(QStringLiteral("rowKey")));
      check.checkKey(*spec, key);
      if (pending.contains(rowKeyText(spec->table, key))) continue;
      if (jsonValueText(entry.value(QStringLiteral("op"))) == QLatin1String("delete")) {
        applied +=
            int(db_.run(QStringLiteral("DELETE FROM ") + quotedIdentifier(spec->table) + QStringLiteral(" WHERE ") +
                            quotedIdentifier(spec->keyColumn) + QStringLiteral(" = ?"),
                        {key}));
        continue;
      }
      const QJsonValue row = entry.value(QStringLiteral("row"));
      if (!row.isObject()) continue;
      auto it = columns.find(spec->table);
      if (it == columns.end()) {
        const QStringList names = columnsOf(spec->table);
        it = columns.insert(spec->table, QSet<QString>(names.cbegin(), names.cend()));
      }
      const RowMap filtered = filterColumns(row.toObject(), *it);
      if (filtered.isEmpty()) continue;
      if (!storeId.isEmpty()) {
        check.checkRow(*spec, row.toObject());
        check.checkStoreColumn(*spec, row.toObject());
      }
      insertRow(db_, spec->table, filtered);
      ++applied;
    }
    return applied;
  });
}

void SyncChangeLog::renumberAbove(qint64 base, qint64 pushed, bool allUnacknowledged) {
  db_.transaction([&] {
    if (!allUnacknowledged) trimUpTo(pushed);
    const auto rows = db_.select(QStringLiteral("SELECT * FROM \"SyncChange\" ORDER BY \"seq\""));
    db_.run(QStringLiteral("DELETE FROM \"SyncChange\""));
    qint64 next = base;
    for (const RowMap& r : rows) {
      RowMap moved = r;
      moved.insert(QStringLiteral("seq"), ++next);
      insertRow(db_, QStringLiteral("SyncChange"), moved);
    }
    const auto counter = db_.selectOne(QStringLiteral("SELECT \"seq\" FROM sqlite_sequence WHERE name = 'SyncChange'"));
    if (!counter)
      db_.run(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('SyncChange', ?)"), {next});
    else if (integerOf(counter->value(QStringLiteral("seq"))) < next)
      db_.run(QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = 'SyncChange'"), {next});
  });
}

}  // namespace pos
