#include "sync/lan/push_row_store.h"

#include <sqlite3.h>

#include <QVarLengthArray>
#include <algorithm>

#include "data/db/app_database.h"
#include "data/db/device_log.h"
#include "data/db/row_delete.h"
#include "data/db/row_sql.h"
#include "data/db/sync_triggers.h"
#include "data/db/table_relations.h"
#include "data/json_sql_value.h"
#include "lan/sync/wire_row_check.h"

namespace pos {
namespace {

QString storedText(const QVariant& v) { return v.isValid() && !v.isNull() ? v.toString() : QString(); }

// v.isNull(), an integer's or a text's own null flag read without the call:
// every bound cell passes here.
bool isNullCell(const QVariant& v) {
  const QVariant::Private& d = v.data_ptr();
  const QtPrivate::QMetaTypeInterface* type = d.typeInterface();
  if (type && (type == QMetaType::fromType<qlonglong>().iface() || type == QMetaType::fromType<QString>().iface()))
    return d.is_null;
  return v.isNull();
}

// A column's default as PRAGMA table_info gives it (SQL text: 0, 'unit',
// CURRENT_TIMESTAMP), as the value a row left without it will hold: an
// integer, a text, none; an expression stands as its own text, which is all
// a reader asks of it (a time).
QVariant defaultValueOf(const QVariant& sql) {
  if (!sql.isValid() || sql.isNull()) return {};
  const QString text = sql.toString().trimmed();
  if (text.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) return {};
  if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
    return text.mid(1, text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
  bool whole = false;
  const qlonglong n = text.toLongLong(&whole);
  if (whole) return n;
  return text;
}

// A statement kept for the whole push.
sqlite3_stmt* prepareStatement(AppDatabase& db, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  sqlite3_stmt* stmt = nullptr;
  if (const int rc =
          sqlite3_prepare_v3(db.db(), utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
      rc != SQLITE_OK)
    db.raise(rc, text);
  return stmt;
}

// ["k1","k2",...]: JSON strings, escaped as JSON asks.
QByteArray jsonTextList(const QStringList& texts) {
  QString out;
  out.reserve(16 * texts.size() + 2);
  out += QLatin1Char('[');
  for (const QString& text : texts) {
    if (out.size() > 1) out += QLatin1Char(',');
    out += QLatin1Char('"');
    // Keys are nearly always digits: a text with nothing to escape goes whole.
    if (std::none_of(text.cbegin(), text.cend(),
                     [](QChar c) { return c == u'"' || c == u'\\' || c.unicode() < 0x20; })) {
      out += text;
      out += QLatin1Char('"');
      continue;
    }
    for (const QChar c : text) {
      if (c == u'"' || c == u'\\') {
        out += QLatin1Char('\\');
        out += c;
      } else if (c.unicode() < 0x20) {
        out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
      } else {
        out += c;
      }
    }
    out += QLatin1Char('"');
  }
  out += QLatin1Char(']');
  return out.toUtf8();
}

}  // namespace

PushRowStore::ChangedRows PushRowStore::changedRows(const PushRequest& request, qint64 lastPushSeq) {
  ChangedRows out;
  out.reserve(request.changes.size());
  QSet<QString>& seen = changedTexts_;
  seen.clear();
  seen.reserve(request.changes.size());
  // A table's changes mostly come together: its name is looked up once per run.
  const QString* lastTable = nullptr;
  auto spec = specs_.constEnd();
  for (const PushedChange& change : request.changes) {
    if (change.seq <= lastPushSeq) continue;
    if (!lastTable || change.table != *lastTable) {
      spec = specs_.constFind(change.table);
      lastTable = &change.table;
    }
    if (spec == specs_.constEnd()) continue;
    QString text = rowKeyText(spec->table, change.key);
    const qsizetype before = seen.size();
    seen.insert(text);
    if (seen.size() == before) continue;  // named already
    out << ChangedRow{&*spec, change.key, std::move(text)};
  }
  return out;
}

PushRowStore::PushRowStore(AppDatabase& db) : db_(db) {
  for (const SyncTableSpec& spec : syncTableSpecs()) specs_.insert(spec.table, spec);
}

template <typename F>
void PushRowStore::forEachStatement(F&& f) const {
  for (const Read& r : reads_) f(r.stmt);
  for (const auto* writes : {&inserts_, &updates_})
    for (const QList<Write>& shapes : *writes)
      for (const Write& w : shapes) f(w.stmt);
  for (sqlite3_stmt* stmt : deletes_) f(stmt);
  for (sqlite3_stmt* stmt : ownerReads_) f(stmt);
}

PushRowStore::~PushRowStore() { forEachStatement(sqlite3_finalize); }

void PushRowStore::beginPush() {
  ownersAsked_.clear();
  changedTexts_.clear();
  resetStatements();
}

void PushRowStore::resetStatements() { forEachStatement(sqlite3_reset); }

const SyncTableSpec& PushRowStore::specOf(const QString& table) {
  auto it = specs_.constFind(table);
  if (it == specs_.constEnd())
    throw DatabaseException(DatabaseError::error, QStringLiteral("Not a synced table: ") + table);
  return *it;
}

const QSet<QString>& PushRowStore::columnsOf(const QString& table) {
  auto it = columns_.find(table);
  if (it == columns_.end()) {
    QSet<QString> names;
    QSet<QString> integers;
    RowMap defaults;
    for (const RowMap& r :
         db_.select(QStringLiteral("PRAGMA table_info(") + quotedIdentifier(specOf(table).table) + QLatin1Char(')'))) {
      const QString name = r.value(QStringLiteral("name")).toString();
      names.insert(name);
      if (r.value(QStringLiteral("type")).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
        integers.insert(name);
      defaults.insert(name, defaultValueOf(r.value(QStringLiteral("dflt_value"))));
    }
    integerColumns_.insert(table, integers);
    defaults_.insert(table, defaults);
    it = columns_.insert(table, names);
  }
  return *it;
}

const QSet<QString>& PushRowStore::integerColumnsOf(const QString& table) {
  columnsOf(table);
  return integerColumns_[table];
}

const RowMap& PushRowStore::defaultsOf(const QString& table) {
  columnsOf(table);
  return defaults_[table];
}

QString PushRowStore::columnName(const QString& table, const QString& name) {
  const QSet<QString>& columns = columnsOf(table);
  auto it = columns.constFind(name);
  if (it == columns.constEnd())
    throw DatabaseException(DatabaseError::error, QStringLiteral("No column ") + name + QStringLiteral(" in ") + table);
  return quotedIdentifier(*it);
}

// Every stored row of one table that the push names, in one statement
// prepared once per batch: the keys as the device sent them (texts, compared
// with the key column as a bound text would be), each matched row under the
// key that found it (by its place in the list); the values as
// AppDatabase::selectOne gives them.
void PushRowStore::readStoredRows(const SyncTableSpec& spec, const QStringList& keys, const QStringList& texts,
                                  PushFacts& facts) {
  auto it = reads_.find(spec.table);
  if (it == reads_.end()) {
    Read read;
    const QByteArray sql =
        (QStringLiteral("SELECT k.key, t.* FROM json_each(?) AS k JOIN ") + quotedIdentifier(spec.table) +
         QStringLiteral(" AS t ON t.") + quotedIdentifier(spec.keyColumn) + QStringLiteral(" = k.value"))
            .toUtf8();
    if (const int rc = sqlite3_prepare_v2(db_.db(), sql.constData(), int(sql.size()), &read.stmt, nullptr);
        rc != SQLITE_OK)
      db_.raise(rc, QString::fromUtf8(sql));
    for (int i = 1; i < sqlite3_column_count(read.stmt); ++i)
      read.names << QString::fromUtf8(sqlite3_column_name(read.stmt, i));
    it = reads_.insert(spec.table, read);
  }
  sqlite3_stmt* stmt = it->stmt;
  const QByteArray list = jsonTextList(keys);
  sqlite3_bind_text(stmt, 1, list.constData(), int(list.size()), SQLITE_STATIC);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const qint64 index = sqlite3_column_int64(stmt, 0);
    if (index < 0 || index >= keys.size()) continue;
    const QString& text = texts.at(index);
    if (facts.stored.contains(text)) continue;  // the key column holds each key once; the first row stands
    RowMap row;
    row.reserve(int(it->names.size()));
    for (int i = 0; i < it->names.size(); ++i) {
      const QString& name = it->names.at(i);  // a result's columns, each once
      // One call into the statement per cell: each sqlite3_column_* call takes
      // the connection's lock, the value's own accessors do not.
      sqlite3_value* cell = sqlite3_column_value(stmt, i + 1);
      switch (sqlite3_value_type(cell)) {
        case SQLITE_INTEGER: row.append(name, QVariant(qlonglong(sqlite3_value_int64(cell)))); break;
        case SQLITE_FLOAT: row.append(name, QVariant(sqlite3_value_double(cell))); break;
        case SQLITE_TEXT: {
          const char* text = reinterpret_cast<const char*>(sqlite3_value_text(cell));
          row.append(name, QVariant(QString::fromUtf8(text, sqlite3_value_bytes(cell))));
          break;
        }
        case SQLITE_BLOB: {
          const char* bytes = static_cast<const char*>(sqlite3_value_blob(cell));
          row.append(name, QVariant(QByteArray(bytes, sqlite3_value_bytes(cell))));
          break;
        }
        default: row.append(name, QVariant()); break;
      }
    }
    facts.stored.insert(text, std::move(row));
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (rc != SQLITE_DONE) db_.raise(rc);
}

PushFacts PushRowStore::readFacts(const PushRequest& request, const PushSender& sender) {
  PushFacts facts;
  const auto pushed = db_.selectOne(QStringLiteral("SELECT \"lastPushSeq\" FROM \"SyncDevice\" WHERE \"deviceId\" = ?"),
                                    {sender.deviceId});
  if (pushed) facts.lastPushSeq = sqlIdValue(pushed->value(QStringLiteral("lastPushSeq"))).value_or(0);
  const ChangedRows changed = changedRows(request, facts.lastPushSeq);
  struct TableKeys {
    const SyncTableSpec* spec;
    QStringList keys;
    QStringList texts;
  };
  QList<TableKeys> keysByTable;
  for (const auto& [spec, key, text] : changed) {
    if (!facts.columns.contains(spec->table)) {
      facts.columns.insert(spec->table, columnsOf(spec->table));
      facts.integerColumns.insert(spec->table, integerColumnsOf(spec->table));
      facts.defaults.insert(spec->table, defaultsOf(spec->table));
      keysByTable.append(TableKeys{spec, {}, {}});
    }
    auto keys = std::find_if(keysByTable.begin(), keysByTable.end(), [&s = spec](const auto& t) { return t.spec == s; });
    keys->keys << key;
    keys->texts << text;
  }
  facts.stored.reserve(changed.size());
  for (const TableKeys& t : std::as_const(keysByTable)) readStoredRows(*t.spec, t.keys, t.texts, facts);
  readCountFacts(request, facts);
  readOwnerFacts(request, changed, sender, facts);
  return facts;
}

// Count approvals: the status of each count named, and which of the pushed
// count movements the store already holds.
void PushRowStore::readCountFacts(const PushRequest& request, PushFacts& facts) {
  auto readStatus = [&](const QString& countId) {
    if (countId.isEmpty() || facts.countStatus.contains(countId)) return;
    const auto row =
        db_.selectOne(QStringLiteral("SELECT \"status\" FROM \"InventoryCount\" WHERE \"id\" = ? LIMIT 1"), {countId});
    if (row) facts.countStatus.insert(countId, storedText(row->value(QStringLiteral("status"))));
  };
  for (const PushedChange& change : request.changes) {
    if (change.seq <= facts.lastPushSeq) continue;
    if (change.table == QLatin1String("InventoryCount")) readStatus(change.key);
    if (change.table != QLatin1String("StockMovement")) continue;
    const auto pushed = pushedCountMovement(request, change.key);
    if (!pushed) continue;
    const QString& countId = pushed->countId;
    const QString& productId = pushed->productId;
    readStatus(countId);
    if (db_.selectOne(QStringLiteral("SELECT 1 FROM \"StockMovement\" WHERE \"id\" = ? LIMIT 1"), {change.key}))
      facts.heldMovements.insert(change.key);
    if (db_.selectOne(QStringLiteral("SELECT 1 FROM \"StockMovement\" WHERE \"refType\" = 'inventory' "
                                     "AND \"refId\" = ? AND \"productId\" = ? LIMIT 1"),
                      {countId, productId}))
      facts.heldCountMovements.insert(countMovementKey(countId, productId));
  }
}

bool PushRowStore::readOwner(const QString& table, qint64 id, PushFacts& facts) {
  QHash<qint64, QString>& owners = facts.owners[table];
  if (auto held = owners.constFind(id); held != owners.constEnd()) return true;
  // A row the push names (by its id) is read already, in this same transaction.
  const SyncTableSpec& spec = specOf(table);
  const bool byId = spec.keyColumn == QLatin1String("id");
  QString text;
  auto stored = facts.stored.constEnd();
  if (byId) {
    text = rowKeyText(spec.table, id);
    stored = facts.stored.constFind(text);
    if (stored != facts.stored.constEnd()) {
      if (const QVariant* owner = stored->find(QStringLiteral("createdById"))) {
        owners.insert(id, storedText(*owner));
        return true;
      }
    }
  }
  QSet<qint64>& asked = ownersAsked_[table];
  if (asked.contains(id)) return false;
  asked.insert(id);
  // A row the push names and the read of them did not find is not held (a
  // new sale that its lines point at): no second look.
  if (byId && stored == facts.stored.constEnd() && changedTexts_.contains(text)) return false;
  sqlite3_stmt*& stmt = ownerReads_[table];
  if (!stmt)
    stmt = prepareStatement(db_, QStringLiteral("SELECT \"createdById\" FROM ") + quotedIdentifier(spec.table) +
                                     QStringLiteral(" WHERE id = ? LIMIT 1"));
  sqlite3_bind_int64(stmt, 1, id);
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW)
    owners.insert(id, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                        sqlite3_column_bytes(stmt, 0)));
  sqlite3_reset(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) db_.raise(rc);
  return rc == SQLITE_ROW;
}

// Who owns the rows the pushed rows point at: the sale of a sale line, the
// customer of an account, and every referenced row, so that a reference to a
// row of another store is seen (its table then counts as holding rows of
// other stores); and who holds each pushed username. Each a point read: no
// table is scanned, whatever its size.
void PushRowStore::readOwnerFacts(const PushRequest& request, const ChangedRows& changed, const PushSender& sender,
                                  PushFacts& facts) {
  auto readParent = [&](const QString& table, const RowMap& row) {
    const TableRelation* relation = findTableRelation(table);
    const ParentLink* via = relation ? relation->owner() : nullptr;
    if (!via) return;
    if (const auto id = sqlIdValue(row.value(via->column))) readOwner(via->table, *id, facts);
  };
  for (auto it = facts.stored.constBegin(); it != facts.stored.constEnd(); ++it)
    readParent(QStringView(it.key()).left(it.key().indexOf(QLatin1Char('|'))).toString(), *it);
  for (const auto& [spec, key, text] : changed) {
    auto pushed = request.rows.constFind(text);
    if (pushed == request.rows.constEnd()) continue;
    readParent(spec->table, pushed->values);
    for (const PushedId& cell : pushed->ids) {
      if (!cell.id) continue;
      const QString target = WireRowCheck::referencedTable(cell.column);
      if (target.isEmpty() || !readOwner(target, *cell.id, facts)) continue;
      if (facts.owners.value(target).value(*cell.id) != sender.storeId) facts.otherStoreTables.insert(target);
    }
    if (spec->table != QLatin1String("LocalUser")) continue;
    const QVariant storeId = pushed->values.value(QStringLiteral("storeId"));
    const QVariant username = pushed->values.value(QStringLiteral("username"));
    if (storeId.isNull() || username.isNull() || !storeId.isValid() || !username.isValid()) continue;
    const QString name = usernameKey(storeId.toString(), username.toString());
    if (facts.usernameHolders.contains(name)) continue;
    QStringList ids;
    for (const RowMap& r :
         db_.select(QStringLiteral("SELECT \"id\" FROM \"LocalUser\" WHERE \"storeId\" = ? AND \"username\" = ?"),
                    {storeId, username}))
      ids << storedText(r.value(QStringLiteral("id")));
    facts.usernameHolders.insert(name, ids);
  }
}

namespace {

bool sameColumns(const QStringList& columns, const RowMap& row) {
  if (columns.size() != row.size()) return false;
  int i = 0;
  for (const auto& entry : row) {
    const QString& name = columns.at(i++);
    if (!(entry.first.constData() == name.constData() && entry.first.size() == name.size()) && entry.first != name)
      return false;
  }
  return true;
}

}  // namespace

// Rows of one table nearly always come in one shape, so the match is a
// comparison of names, not a text built per row.
sqlite3_stmt* PushRowStore::writeStatement(QHash<QString, QList<Write>>& writes, const QString& table,
                                           const RowMap& row, const std::function<QString()>& sql) {
  QList<Write>& shapes = writes[table];
  for (const Write& w : std::as_const(shapes))
    if (sameColumns(w.columns, row)) return w.stmt;
  const QSet<QString>& columns = columnsOf(table);
  for (const auto& entry : row)
    if (!columns.contains(entry.first))
      throw DatabaseException(DatabaseError::error,
                              QStringLiteral("No column ") + entry.first + QStringLiteral(" in ") + table);
  sqlite3_stmt* stmt = prepareStatement(db_, sql());
  shapes << Write{row.keys(), stmt};
  return stmt;
}

qint64 PushRowStore::runWrite(sqlite3_stmt* stmt, const RowMap& values, const QString* key) {
  // The texts bound, kept until the statement is reset (bound without a
  // copy): plain ASCII (nearly every text) into one buffer kept across rows,
  // anything else converted on its own.
  qsizetype room = key ? key->size() : 0;
  for (const auto& entry : values)
    if (entry.second.typeId() == QMetaType::QString)
      room += static_cast<const QString*>(entry.second.constData())->size();
  if (qsizetype(asciiTexts_.size()) < room) asciiTexts_.resize(size_t(room));
  char* next = asciiTexts_.data();
  QVarLengthArray<QByteArray, 4> texts;
  struct Reset {
    sqlite3_stmt* stmt;
    ~Reset() {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
  } reset{stmt};
  int index = 0;
  auto bind = [&](const QVariant& v) {
    ++index;
    int rc;
    // The common cells without a detour through a converted copy.
    const int type = isNullCell(v) ? QMetaType::UnknownType : v.typeId();
    if (type == QMetaType::LongLong) {
      rc = sqlite3_bind_int64(stmt, index, *static_cast<const qlonglong*>(v.constData()));
    } else if (type == QMetaType::QString) {
      const QString& text = *static_cast<const QString*>(v.constData());
      const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
      const qsizetype n = text.size();
      // Narrowed in one pass, then kept when no unit was past ASCII.
      char16_t high = 0;
      for (qsizetype i = 0; i < n; ++i) {
        high |= units[i];
        next[i] = char(units[i]);
      }
      if (high < 0x80) {
        static const char empty = 0;  // a non-null pointer binds a text, never NULL
        const char* at = n ? next : &empty;
        next += n;
        rc = sqlite3_bind_text64(stmt, index, at, sqlite3_uint64(n), SQLITE_STATIC, SQLITE_UTF8);
      } else {
        const QByteArray& t = texts.emplace_back(text.toUtf8());
        rc = sqlite3_bind_text64(stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_STATIC, SQLITE_UTF8);
      }
    } else {
      rc = bindSqlValue(stmt, index, v);
    }
    if (rc == SQLITE_MISMATCH)
      throw DatabaseException(DatabaseError::error,
                              QStringLiteral("Cannot store a value of type %1").arg(QString::fromLatin1(v.typeName())));
    if (rc != SQLITE_OK) db_.raise(rc);
  };
  for (const auto& entry : values) bind(entry.second);
  if (key) bind(*key);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) db_.raise(rc);
  return sqlite3_changes64(db_.db());
}

void PushRowStore::replaceRow(const QString& table, const RowMap& row) {
  sqlite3_stmt* stmt = writeStatement(inserts_, table, row, [&] {
    QStringList names;
    for (const auto& entry : row) names << columnName(table, entry.first);
    return QStringLiteral("INSERT OR REPLACE INTO ") + quotedIdentifier(specOf(table).table) + QStringLiteral(" (") +
           names.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
           QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
  });
  runWrite(stmt, row, nullptr);
}

void PushRowStore::updateRow(const QString& table, const QString& key, const RowMap& set) {
  sqlite3_stmt* stmt = writeStatement(updates_, table, set, [&] {
    const SyncTableSpec& spec = specOf(table);
    QStringList assignments;
    for (const auto& entry : set) assignments << columnName(table, entry.first) + QStringLiteral(" = ?");
    return QStringLiteral("UPDATE ") + quotedIdentifier(spec.table) + QStringLiteral(" SET ") +
           assignments.join(QLatin1Char(',')) + QStringLiteral(" WHERE ") + quotedIdentifier(spec.keyColumn) +
           QStringLiteral(" = ?");
  });
  runWrite(stmt, set, &key);
}

qint64 PushRowStore::deleteRow(const QString& table, const QString& key) {
  sqlite3_stmt*& stmt = deletes_[table];
  if (!stmt) {
    const SyncTableSpec& spec = specOf(table);
    stmt = prepareStatement(db_, QStringLiteral("DELETE FROM ") + quotedIdentifier(spec.table) +
                                     QStringLiteral(" WHERE ") + quotedIdentifier(spec.keyColumn) +
                                     QStringLiteral(" = ?"));
  }
  return runWrite(stmt, RowMap(), &key);
}

void PushRowStore::writeStep(const PushStep& step, const PushSender& sender, const QDateTime& at) {
  auto writeLogs = [&] {
    for (const PushLogEntry& entry : step.logs)
      insertDeviceLog(db_, entry.action, entry.details, sender.deviceId, sender.deviceName, step.key, sender.storeId,
                      step.table, at);
  };
  switch (step.kind) {
    case PushStep::Kind::remove:
      writeLogs();
      if (step.logDeleted)
        insertDeviceLog(db_, QStringLiteral("delete"), activityRowSummary(db_, step.table, step.values),
                        sender.deviceId, sender.deviceName, step.key, sender.storeId, step.table, at);
      deleteRow(step.table, step.key);
      break;
    case PushStep::Kind::insert:
      replaceRow(step.table, step.values);
      writeLogs();
      break;
    case PushStep::Kind::update:
      writeLogs();
      updateRow(step.table, step.key, step.values);
      break;
  }
}

// A row the store file turns away by one of its rules (a NOT NULL column
// left empty, a name already taken): the row's fault, not the host's. Busy,
// a full disk or a failing file are the host's: the push is answered with
// an error and sent again.
bool PushRowStore::isRowFault(const DatabaseException& e) {
  return e.kind() == DatabaseError::constraint || e.kind() == DatabaseError::unique;
}

void PushRowStore::write(PushPlan& plan, const PushSender& sender, const QDateTime& at, bool rowByRow) {
  for (const PushStep& step : plan.steps) {
    if (!rowByRow) {
      writeStep(step, sender, at);
      continue;
    }
    try {
      db_.transaction([&] { writeStep(step, sender, at); });
    } catch (const DatabaseException& e) {
      if (!isRowFault(e)) throw;
      plan.refused << PushRefusal{step.table, step.key, SyncDataError::notStorable, e.detail(),
                                  storedText(step.values.value(QStringLiteral("name")))};
      // The host holds an updated or deleted row: its version goes back.
      if (step.kind != PushStep::Kind::insert) plan.sendBack << std::make_pair(step.table, step.key);
      --plan.applied;
    }
  }
  for (const PushRefusal& r : plan.refused)
    insertDeviceLog(db_, QStringLiteral("syncRefused"),
                    {{QStringLiteral("reason"), r.detail},
                     {QStringLiteral("kind"), SyncDataException::kindName(r.kind)},
                     {QStringLiteral("row"), rowKeyText(r.table, r.key)},
                     {QStringLiteral("name"), r.name}},
                    sender.deviceId, sender.deviceName, r.key, sender.storeId, r.table, at);
  // The host's own version goes back to every device, the pusher included.
  for (const auto& [table, key] : plan.sendBack)
    db_.run(QStringLiteral("INSERT INTO \"SyncChange\" (\"tableName\", \"rowKey\", \"op\", \"delta1\", \"delta2\") "
                           "VALUES (?, ?, 'upsert', 0, 0)"),
            {specOf(table).table, key});
  db_.run(QStringLiteral("INSERT OR REPLACE INTO \"SyncDevice\" (\"deviceId\", \"lastPushSeq\", \"updatedAt\") "
                         "VALUES (?, ?, ?)"),
          {sender.deviceId, plan.pushedSeq, at.toString(Qt::ISODateWithMs)});
}

}  // namespace pos
