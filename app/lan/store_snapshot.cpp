/*
 * Writes one store's rows out of the local database as a single JSON document, and reads such a
 * document back in place of that store's rows. Both directions use the same table list and
 * conditions, so what the import clears is what an export would select. The import goes over the
 * text twice: the first pass takes the header, the position of each table's rows and the row keys,
 * the second checks and inserts the rows inside one transaction. The host service at the end hands
 * the export to a read worker and returns a future.
 */
#include "lan/store_snapshot.h"

#include <sqlite3.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <climits>
#include <cstring>
#include "data/db/row_sql.h"

#include "data/app_exception.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/db/sync_triggers.h"
#include "data/json_sql_value.h"
#include "data/json_text_reader.h"
#include "data/row_keys.h"
#include "lan/change_log_counts.h"
#include "lan/sync/wire_row_check.h"

namespace pos {
namespace {

const QString kInvalid = QStringLiteral("Invalid store snapshot");

// Finalizes on scope exit, so a throw from check() or a cancelled export still releases the
// statement; sqlite3_finalize accepts null, which covers a failed prepare.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

// Lets three codes through because it serves prepare and bind (SQLITE_OK) as well as the end of a
// step loop (SQLITE_DONE). sqlite3_errmsg describes the latest call on the connection, so this has
// to run directly after the call it checks.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
    throw DatabaseException(DatabaseError::error, QString::fromUtf8(sqlite3_errmsg(db)));
}

// Writes the rows of one table as a JSON array of objects.
void appendRows(QByteArray& out, sqlite3* db, const SnapshotTable& t, const QByteArray& storeId,
                const std::function<bool()>& cancelled) {
  // SELECT * takes the columns from the table itself, so a new column travels without a change
  // here; the import drops those its own table lacks.
  const QByteArray sql = ("SELECT * FROM " + quotedIdentifier(t.table) + " WHERE " + t.condition).toUtf8();
  Statement st;
  check(sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st.stmt, nullptr), db);
  check(sqlite3_bind_text(st.stmt, 1, storeId.constData(), int(storeId.size()), SQLITE_TRANSIENT), db);
  const int columns = sqlite3_column_count(st.stmt);
  // Each column name is escaped once, colon included, instead of once per row: a column named id
  // becomes the bytes "id": ready to append.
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
    // Asks at every 1024th row, where the low ten bits of the count are zero, so a table with
    // fewer rows never asks. Cancelling throws, so no half-written document is returned.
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
  // The loop ends on any code but SQLITE_ROW; this tells a normal end from a read that failed
  // midway.
  check(rc, db);
  out += ']';
}

}  // namespace

// The order matters to the import, which inserts from first to last and clears from last to first.
// Customer and Transaction thus go in before CustomerAccount and OrderedProduct and are deleted
// after them; the subqueries of those two find their rows through parent rows that must still
// exist. Each condition holds exactly one placeholder, the store id.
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
  // Read before any table, so the number never runs ahead of the rows that follow it.
  const qint64 seq = syncMaxSeq(db);
  const auto user = db.selectOne(QStringLiteral("SELECT \"storeName\" FROM \"User\" WHERE id = ? LIMIT 1"), {storeId});
  QByteArray out;
  // Reserves 1 MiB (1 << 20 bytes) so that the many small appends do not regrow the buffer from
  // nothing.
  out.reserve(1 << 20);
  // sync and seq have to be written before "tables": the header-only reading in outlineOf() stops
  // at "tables" once it has seen both, and would otherwise have to skip over all the rows.
  out += "{\"format\":1,\"schema\":" + QByteArray::number(kSchemaVersion) + ",\"sync\":1,\"storeId\":";
  appendJsonString(out, storeId);
  out += ",\"storeName\":";
  // A missing user row and a NULL name both become JSON null; the export goes on either way.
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

// Takes an integer or a string holding one, so 2 and " 2 " both give 2; anything else, a missing
// member included, counts as 1. Integers beyond int are clamped to its limits, while a string
// beyond them fails toInt() and falls back to 1.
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

// The same rule for a value read from the text.
int syncVersionOf(const QVariant& v) {
  // Only LongLong counts as a number here; a value the reader returned as a double falls through
  // to 1.
  if (v.typeId() == QMetaType::LongLong) return int(std::clamp<qint64>(v.toLongLong(), INT_MIN, INT_MAX));
  if (v.typeId() == QMetaType::QString) {
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    if (ok) return n;
  }
  return 1;
}

// A row key as the wire shows it: a text as it stands, a number's digits.
QString keyTextOf(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return {};
  switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Integer keys (ids) are LongLong and take the default branch, digits whole.
    case QMetaType::Double: return jsonValueText(QJsonValue(v.toDouble()));
    default: return v.toString();
  }
}

// Compares the type as well as the text: a number whose digits equal the store id does not match.
bool isStoreText(const QVariant& v, const QString& storeId) {
  return v.typeId() == QMetaType::QString && v.toString() == storeId;
}

// One member name of a table's rows, and what the import does with it.
struct Slot {
  QString name;
  // The name as bytes, so that slotFor() can compare it with what the reader returns without
  // building a QString for each member.
  QByteArray utf8;
  bool known = false;     // a column of this device's table
  bool idColumn = false;  // WireRowCheck looks at it
};

// A row as read: (slot, value) in the order of the text.
using SnapshotRow = QVarLengthArray<std::pair<int, QVariant>, 32>;

// Returns null when the row lacks the member, which is not the same as a member present with a
// null value. The pointer leads into the row and goes stale once the row is changed.
const QVariant* valueIn(const SnapshotRow& row, const QList<Slot>& members, QLatin1String name) {
  for (const auto& [slot, value] : row)
    if (members.at(slot).name == name) return &value;
  return nullptr;
}

// Whether a row of the document is the store's own (the store query of its
// table, with the document's own sales and customers as parents).
bool ownRow(const SyncTableSpec& spec, const SnapshotRow& row, const QList<Slot>& members, const QString& storeId,
            const WireRowCheck& check) {
  const auto is = [&](const char* column) {
    const QVariant* v = valueIn(row, members, QLatin1String(column));
    return v && isStoreText(*v, storeId);
  };
  const QString& t = spec.table;
  if (t == QLatin1String("User")) return is("id");
  if (t == QLatin1String("LocalUser") || t == QLatin1String("DeviceLog")) return is("storeId");
  // A row that names createdById is judged by it alone. An OrderedProduct with another store's
  // createdById is refused even if its sale is the store's own; only rows without the member are
  // traced through a parent.
  if (valueIn(row, members, QLatin1String("createdById"))) return is("createdById");
  const auto parentIn = [&](const char* column, const char* table) {
    const QVariant* v = valueIn(row, members, QLatin1String(column));
    // Bools are turned away first, so that true and false are never read as ids.
    const auto id = !v || v->typeId() == QMetaType::Bool ? std::nullopt : sqlIdValue(*v);
    return id && check.isOwn(QLatin1String(table), *id);
  };
  if (t == QLatin1String("OrderedProduct")) return parentIn("transactionId", "Transaction");
  if (t == QLatin1String("CustomerAccount")) return parentIn("customerId", "Customer");
  // A row with none of these links cannot be shown to belong to the store, so it counts as
  // foreign.
  return false;
}

// What the first reading of a document finds: the header members, where
// each table's rows start, and the key of every row of a synced table.
struct SnapshotOutline {
  // Empty both when the member is missing and when it is no integer; the import accepts nothing
  // but 1.
  std::optional<qint64> format;
  std::optional<QString> storeId;
  bool tablesObject = false;
  bool syncSeen = false;
  bool seqSeen = false;
  int sync = 1;
  qint64 seq = 0;
  // Reader position of each table's array, for seek() in the second pass. A table whose value is
  // no array has no entry, so the import clears it and inserts nothing.
  QHash<QString, qsizetype> tableAt;
  QHash<QString, QSet<qint64>> ownIds;
  std::exception_ptr badKey;  // the first key that is no id, raised once the header is good
};

// Reads the document once; `headerOnly` stops at "tables" once the header
// members were seen (the host writes them first).
SnapshotOutline outlineOf(const QByteArray& document, bool headerOnly) {
  JsonTextReader in(document, kInvalid);
  SnapshotOutline outline;
  if (in.beginObject()) {
    do {
      // A repeated member overwrites the earlier one, so the last one counts, as it does for the
      // cells of a row in importTable().
      const QString member = in.readKey();
      if (member == QLatin1String("format")) {
        const QVariant v = in.readSqlValue();
        outline.format = v.typeId() == QMetaType::LongLong ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
      } else if (member == QLatin1String("storeId")) {
        const QVariant v = in.readSqlValue();
        outline.storeId = v.typeId() == QMetaType::QString ? std::optional<QString>(v.toString()) : std::nullopt;
      } else if (member == QLatin1String("sync")) {
        outline.sync = syncVersionOf(in.readSqlValue());
        outline.syncSeen = true;
      } else if (member == QLatin1String("seq")) {
        const QVariant v = in.readSqlValue();
        outline.seq = v.typeId() == QMetaType::LongLong ? v.toLongLong() : 0;
        outline.seqSeen = true;
      } else if (member == QLatin1String("tables")) {
        // Leaves without looking at the rest of the text. If sync or seq has not come yet, the
        // tables are skipped and the search goes on behind them.
        if (headerOnly && outline.syncSeen && outline.seqSeen) return outline;
        outline.tablesObject = in.peek() == '{';
        // A second "tables" member starts afresh; positions and ids of the first would otherwise
        // mix with it.
        outline.tableAt.clear();
        outline.ownIds.clear();
        if (!outline.tablesObject || headerOnly) {
          in.skipValue();
          // In a do-while loop, continue jumps to the condition, so moreMembers() still runs and
          // moves the reader on. Each continue below relies on this too.
          continue;
        }
        if (!in.beginObject()) continue;
        do {
          const QString table = in.readKey();
          if (in.peek() != '[') {
            // When a table is repeated and its later value is no array, the earlier position must
            // go as well, or the import would read rows that no longer count.
            outline.tableAt.remove(table);
            in.skipValue();
            continue;
          }
          outline.tableAt.insert(table, in.position());
          // Ids are gathered only for tables that are both in the snapshot list and known to the
          // sync layer; the others are skipped, though their position stays noted.
          const bool listed = std::any_of(snapshotTables().cbegin(), snapshotTables().cend(),
                                          [&](const SnapshotTable& t) { return t.table == table; });
          const auto spec = listed ? findSyncTableSpec(table) : std::nullopt;
          if (!spec) {
            in.skipValue();
            continue;
          }
          // The reference holds while the rows are read because nothing else is inserted into
          // ownIds until this table is done.
          QSet<qint64>& ids = outline.ownIds[table];
          ids.clear();
          const QByteArray keyColumn = spec->keyColumn.toUtf8();
          if (!in.beginArray()) continue;
          do {
            if (in.peek() != '{') {
              in.skipValue();
              continue;
            }
            QVariant key;
            if (in.beginObject()) {
              do {
                // Only the key column's value is decoded, and the others are skipped, which keeps
                // the first pass light. A row without the column leaves key invalid, and it is
                // then checked as an empty text.
                const bool isKey = in.readName() == keyColumn;
                in.expect(':');
                if (isKey)
                  key = in.readSqlValue();
                else
                  in.skipValue();
              } while (in.moreMembers());
            }
            // Held back instead of thrown, since header members may still follow the tables and a
            // bad header is to be reported first. Once one is kept, further keys are not checked.
            if (!outline.badKey) {
              try {
                WireRowCheck::checkKeyText(*spec, keyTextOf(key));
              } catch (const SyncDataException&) {
                outline.badKey = std::current_exception();
              }
            }
            // Uses the same notion of an id as the parent lookup in ownRow(), so that both sides
            // of that comparison agree.
            const auto id = key.typeId() == QMetaType::Bool ? std::nullopt : sqlIdValue(key);
            if (id) ids.insert(*id);
          } while (in.moreItems());
        } while (in.moreMembers());
      } else {
        in.skipValue();
      }
    } while (in.moreMembers());
  }
  // Anything left behind the document's value makes it invalid.
  if (!in.atEnd()) throw MessageException(kInvalid);
  return outline;
}

// Owns the insert statement across rows: prepareRowInsert() replaces it when the shape changes,
// and the destructor releases the last one, also when a row throws.
struct PreparedInsert {
  sqlite3_stmt* stmt = nullptr;
  ~PreparedInsert() { sqlite3_finalize(stmt); }
};

// The statement follows the row's columns (members, in the row's order); it
// is prepared again only when a row's shape differs from the row before.
void prepareRowInsert(AppDatabase& db, PreparedInsert& insert, QList<int>& lastColumns, const QString& table,
                      const QList<Slot>& members, const SnapshotRow& row, const QList<int>& columns) {
  // columns holds indexes into the row, lastColumns holds slots, hence the lookup through row.
  // Slots 0,1,2 after 0,1,2 reuse the statement; 0,2 after them needs a new one with two
  // placeholders. The order counts too, as values are bound by position.
  bool sameShape = insert.stmt && columns.size() == lastColumns.size();
  for (int i = 0; sameShape && i < columns.size(); ++i) sameShape = row.at(columns.at(i)).first == lastColumns.at(i);
  if (sameShape) return;
  QStringList quoted;
  lastColumns.clear();
  for (int i : columns) {
    quoted << quotedIdentifier(members.at(row.at(i).first).name);
    lastColumns.append(row.at(i).first);
  }
  const QByteArray sql = (QStringLiteral("INSERT OR REPLACE INTO ") + quotedIdentifier(table) + QStringLiteral(" (") +
                          quoted.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                          QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')'))
                             .toUtf8();
  sqlite3_finalize(insert.stmt);
  // Cleared before the prepare, so that the destructor cannot meet the statement just finalized.
  insert.stmt = nullptr;
  if (const int rc = sqlite3_prepare_v2(db.db(), sql.constData(), int(sql.size()), &insert.stmt, nullptr);
      rc != SQLITE_OK)
    db.raise(rc, QString::fromUtf8(sql));
}

void insertSnapshotRow(AppDatabase& db, sqlite3_stmt* insert, const SnapshotRow& row, const QList<int>& columns,
                       const QString& table) {
  for (int i = 0; i < columns.size(); ++i) {
    const QVariant& v = row.at(columns.at(i)).second;
    // Texts go in as UTF-16: SQLite stores the same UTF-8 without another copy here.
    const int rc = v.typeId() == QMetaType::QString
                       ? sqlite3_bind_text16(insert, i + 1, v.toString().utf16(),
                                             int(v.toString().size() * sizeof(char16_t)), SQLITE_TRANSIENT)
                       : bindSqlValue(insert, i + 1, v);
    if (rc != SQLITE_OK) db.raise(rc);
  }
  const int rc = sqlite3_step(insert);
  // Reset before the result is looked at, so the statement is ready for the next row. Bindings
  // survive a reset, but the next row binds every placeholder anew.
  sqlite3_reset(insert);
  if (rc != SQLITE_DONE) db.raise(rc, table);
}

// The rows of one table from its position in the document, each checked and
// stored with INSERT OR REPLACE (columns this device lacks left out).
void importTable(AppDatabase& db, JsonTextReader& in, const SnapshotTable& t, const QString& storeId,
                 WireRowCheck& check) {
  const auto spec = findSyncTableSpec(t.table);
  if (!in.beginArray()) return;
  QSet<QString> known;
  for (const RowMap& c : db.select(QStringLiteral("PRAGMA table_info(") + quotedIdentifier(t.table) + QLatin1Char(')')))
    known.insert(c.value(QStringLiteral("name")).toString());
  // What is left after the clearing belongs to other stores; a key of theirs
  // would replace their row.
  const bool othersLeft =
      db.selectOne(QStringLiteral("SELECT 1 FROM ") + quotedIdentifier(t.table) + QStringLiteral(" LIMIT 1"))
          .has_value();
  // Empty without a spec; the lookup further down runs under the same condition.
  const QString keyQuery = spec ? QStringLiteral("SELECT 1 FROM ") + quotedIdentifier(t.table) +
                                      QStringLiteral(" WHERE ") + quotedIdentifier(spec->keyColumn) +
                                      QStringLiteral(" = ? LIMIT 1")
                                : QString();
  // Rows of a table name their members alike and in the same order: each
  // name is first looked for where the row before had it.
  QList<Slot> members;
  QHash<QByteArray, int> slotOf;
  QList<int> lastOrder;
  // Returns the name's index in members, adding it on first sight. The position is only a guess
  // confirmed by comparing bytes, so another order costs a hash lookup and nothing more. members
  // only grows, which is why rows, lastOrder and lastColumns can hold these indexes.
  const auto slotFor = [&](QByteArrayView name, int position) {
    if (position < lastOrder.size() && members.at(lastOrder.at(position)).utf8 == name) return lastOrder.at(position);
    auto it = slotOf.constFind(name.toByteArray());
    if (it != slotOf.constEnd()) return *it;
    Slot slot;
    slot.name = QString::fromUtf8(name);
    slot.utf8 = name.toByteArray();
    slot.known = known.contains(slot.name);
    slot.idColumn = spec && WireRowCheck::isIdColumn(*spec, slot.name);
    members.append(slot);
    return *slotOf.insert(slot.utf8, int(members.size() - 1));
  };
  // Takes a slot for the key column before the first row, so keySlot is valid even if no row names
  // that column.
  const int keySlot = spec ? slotFor(spec->keyColumn.toUtf8(), 0) : -1;

  PreparedInsert insert;
  QList<int> columns, lastColumns;
  QList<int> order;
  SnapshotRow row;
  do {
    if (in.peek() != '{') {
      in.skipValue();
      continue;
    }
    row.clear();
    order.clear();
    if (in.beginObject()) {
      do {
        const int slot = slotFor(in.readName(), int(order.size()));
        in.expect(':');
        QVariant value = in.readSqlValue();
        // order gets each member as it comes, repeats included, while row holds one cell per slot;
        // slotFor() needs the true position in the text for its guess.
        order.append(slot);
        auto same = std::find_if(row.begin(), row.end(), [&](const auto& cell) { return cell.first == slot; });
        if (same != row.end())
          same->second = std::move(value);  // a repeated member: the last one counts
        else
          row.append({slot, std::move(value)});
      } while (in.moreMembers());
    }
    // Keeps this row's order for the next row's guesses and recycles the older list, which is
    // cleared at the top of the loop.
    lastOrder.swap(order);
    if (spec) {
      // Runs before the ownership test, so a malformed id is met here first, and also covers id
      // columns this device's table lacks.
      for (const auto& [slot, value] : row)
        if (members.at(slot).idColumn) check.checkCell(*spec, members.at(slot).name, value);
      // One foreign row ends the whole import: the throw leaves through the transaction's lambda.
      if (!ownRow(*spec, row, members, storeId, check)) {
        const QVariant* key = valueIn(row, members, QLatin1String(spec->keyColumn.toLatin1()));
        throw SyncDataException(SyncDataError::otherStoreRow,
                                t.table + QLatin1Char('|') + (key ? keyTextOf(*key) : QString()));
      }
    }
    columns.clear();
    for (int i = 0; i < row.size(); ++i)
      if (members.at(row.at(i).first).known) columns.append(i);  // columns this device does not have are left out
    // An INSERT without columns would not parse; the row has been checked by now all the same.
    if (columns.isEmpty()) continue;
    // The lookup costs a SELECT per row, so it is made only when rows of other stores were found
    // before the loop.
    if (othersLeft && spec) {
      QVariant key;
      for (const auto& [slot, value] : row)
        if (slot == keySlot) key = value;
      if (db.selectOne(keyQuery, {key}))
        throw SyncDataException(SyncDataError::otherStoreRow, t.table + QLatin1Char('|') + keyTextOf(key));
    }
    prepareRowInsert(db, insert, lastColumns, t.table, members, row, columns);
    insertSnapshotRow(db, insert.stmt, row, columns, t.table);
  } while (in.moreItems());
}

}  // namespace

// Needs no database. Missing members give sync 1 and seq 0; format and storeId are not judged
// here.
SnapshotHeader readSnapshotHeader(const QByteArray& document) {
  const SnapshotOutline outline = outlineOf(document, true);
  return SnapshotHeader{outline.sync, outline.seq};
}

// Turns the object back into text, so that both forms of input pass through the same two readings
// and checks.
QString importStoreSnapshot(AppDatabase& db, const QJsonObject& document) {
  return importStoreSnapshot(db, QJsonDocument(document).toJson(QJsonDocument::Compact));
}

QString importStoreSnapshot(AppDatabase& db, const QByteArray& document) {
  // Every id of the document first: rows point forwards too (a payment at
  // its sale), and a bad id refuses the document before anything is cleared.
  SnapshotOutline outline = outlineOf(document, false);
  // An empty optional is unequal to 1, so a missing format is refused here as well.
  if (outline.format != 1 || !outline.storeId || outline.storeId->isEmpty() || !outline.tablesObject)
    throw MessageException(kInvalid);
  if (outline.badKey) std::rethrow_exception(outline.badKey);
  const QString storeId = *outline.storeId;
  WireRowCheck check(db, storeId);
  // All ids are handed over before the first insert, because ownRow() may ask about any parent.
  // They are moved out, so ownIds is of no use afterwards.
  for (auto it = outline.ownIds.begin(); it != outline.ownIds.end(); ++it) check.addOwn(it.key(), std::move(*it));
  outline.ownIds.clear();

  const QList<SnapshotTable>& order = snapshotTables();
  JsonTextReader in(document, kInvalid);
  runInDatabaseTransaction(db, [&] {
    // Clears children before their parents. Tables the document lacks are cleared too, so no older
    // rows of the store remain beside the new ones.
    for (auto it = order.crbegin(); it != order.crend(); ++it)
      db.run(QStringLiteral("DELETE FROM ") + quotedIdentifier(it->table) + QStringLiteral(" WHERE ") + it->condition,
             {storeId});
    for (const SnapshotTable& t : order) {
      const auto at = outline.tableAt.constFind(t.table);
      if (at == outline.tableAt.constEnd()) continue;
      // The tables are taken in the order of snapshotTables() and not in that of the text, hence
      // the jump to each one.
      in.seek(*at);
      importTable(db, in, t, storeId, check);
    }
  });
  return storeId;
}

SnapshotHostService::SnapshotHostService(std::shared_ptr<ReadWorker> reads, std::shared_ptr<const Clock> clock,
                                         QObject* parent)
    : QObject(parent), reads_(std::move(reads)), clock_(std::move(clock)) {}

// The promise is held by the completion callback, which outlives this call. The future ends with
// the document, or with a runtime_error that carries the failure's text.
QFuture<QByteArray> SnapshotHostService::snapshot(const QString& storeId) {
  auto promise = std::make_shared<QPromise<QByteArray>>();
  promise->start();
  QFuture<QByteArray> future = promise->future();
  // Read here and captured by value, so exportedAt is the time of the request and not of the
  // moment the job gets to run.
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
