#include "sync/lan/store_snapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <climits>

#include "data/app_exception.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/db/sync_triggers.h"
#include "data/db/table_relations.h"
#include "data/json_sql_value.h"
#include "data/json_text_reader.h"
#include "data/row_keys.h"
#include "lan/sync/lan_local_data_source.h"
#include "lan/sync/wire_row_check.h"

namespace pos {
namespace {

const QString kInvalid = QStringLiteral("Invalid store snapshot");

// The document is in memory already (the download had its own limit): the
// reader needs no limits of its own.
JsonReadErrors invalidSnapshot() { return JsonReadErrors::message(kInvalid); }

}  // namespace

QList<QByteArray> exportStoreSnapshotPieces(AppDatabase& db, const QString& storeId, const QDateTime& now,
                                            const std::function<bool()>& cancelled, qsizetype pieceBytes) {
  LanLocalDataSource rows(db);
  const qint64 seq = rows.maxChangeSeq();
  QList<QByteArray> pieces;
  QByteArray out;
  // A row is at most a few kilobytes over the piece: one allocation each.
  const qsizetype reserve = std::min<qsizetype>(pieceBytes, 1 << 20) + (64 << 10);
  out.reserve(reserve);
  const auto rowWritten = [&] {
    if (out.size() < pieceBytes) return;
    pieces.append(std::move(out));
    out = QByteArray();
    out.reserve(reserve);
  };
  out += "{\"format\":1,\"schema\":" + QByteArray::number(kSchemaVersion) + ",\"sync\":1,\"storeId\":";
  appendJsonString(out, storeId);
  out += ",\"storeName\":";
  const QVariant name = rows.storeName(storeId);
  if (name.isNull() || !name.isValid())
    out += "null";
  else
    appendJsonString(out, name.toString());
  out += ",\"seq\":" + QByteArray::number(seq) + ",\"exportedAt\":";
  appendJsonString(out, timestampText(now));
  out += ",\"tables\":{";
  bool first = true;
  for (const SnapshotTable& t : snapshotTables()) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, t.table);
    out += ':';
    rows.appendTableJson(out, t, storeId, cancelled, rowWritten);
  }
  out += "}}";
  pieces.append(std::move(out));
  return pieces;
}

QByteArray exportStoreSnapshot(AppDatabase& db, const QString& storeId, const QDateTime& now,
                               const std::function<bool()>& cancelled) {
  QList<QByteArray> pieces = exportStoreSnapshotPieces(db, storeId, now, cancelled, kWholeDocument);
  return pieces.size() == 1 ? pieces.takeFirst() : pieces.join();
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

// The same rule for a value read from the text.
int syncVersionOf(const QVariant& v) {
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

bool isStoreText(const QVariant& v, const QString& storeId) {
  return v.typeId() == QMetaType::QString && v.toString() == storeId;
}

// One member name of a table's rows, and what the import does with it.
struct Slot {
  QString name;
  QByteArray utf8;
  bool known = false;     // a column of this device's table
  bool idColumn = false;  // WireRowCheck looks at it
};

// A row as read: (slot, value) in the order of the text.
using SnapshotRow = QVarLengthArray<std::pair<int, QVariant>, 32>;

const QVariant* valueIn(const SnapshotRow& row, const QList<Slot>& members, QStringView name) {
  for (const auto& [slot, value] : row)
    if (members.at(slot).name == name) return &value;
  return nullptr;
}

// Whether a row of the document is the store's own (the store query of its
// table, with the document's own sales and customers as parents).
bool ownRow(const SyncTableSpec& spec, const SnapshotRow& row, const QList<Slot>& members, const QString& storeId,
            const WireRowCheck& check) {
  const TableRelation* relation = findTableRelation(spec.table);
  if (!relation) return false;
  const QVariant* named = valueIn(row, members, relation->storeColumn);
  const ParentLink* via = relation->owner();
  if (!via || named) return named && isStoreText(*named, storeId);
  const QVariant* v = valueIn(row, members, via->column);
  const auto id = !v || v->typeId() == QMetaType::Bool ? std::nullopt : sqlIdValue(*v);
  return id && check.isOwn(via->table, *id);
}

// What the first reading of a document finds: the header members, where
// each table's rows start, and the key of every row of a synced table.
struct SnapshotOutline {
  std::optional<qint64> format;
  std::optional<QString> storeId;
  bool tablesObject = false;
  bool syncSeen = false;
  bool seqSeen = false;
  int sync = 1;
  qint64 seq = 0;
  QHash<QString, qint64> tableAt;
  QHash<QString, QSet<qint64>> ownIds;
  std::exception_ptr badKey;  // the first key that is no id, raised once the header is good
};

// Reads the document once; `headerOnly` stops at "tables" once the header
// members were seen (the host writes them first).
SnapshotOutline outlineOf(const QByteArray& document, bool headerOnly) {
  JsonTextReader in(document, invalidSnapshot());
  SnapshotOutline outline;
  if (in.beginObject()) {
    do {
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
        if (headerOnly && outline.syncSeen && outline.seqSeen) return outline;
        outline.tablesObject = in.peek() == '{';
        outline.tableAt.clear();
        outline.ownIds.clear();
        if (!outline.tablesObject || headerOnly) {
          in.skipValue();
          continue;
        }
        if (!in.beginObject()) continue;
        do {
          const QString table = in.readKey();
          if (in.peek() != '[') {
            outline.tableAt.remove(table);
            in.skipValue();
            continue;
          }
          outline.tableAt.insert(table, in.position());
          const bool listed = std::any_of(snapshotTables().cbegin(), snapshotTables().cend(),
                                          [&](const SnapshotTable& t) { return t.table == table; });
          const auto spec = listed ? findSyncTableSpec(table) : std::nullopt;
          if (!spec) {
            in.skipValue();
            continue;
          }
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
                const bool isKey = in.readName() == keyColumn;
                in.expect(':');
                if (isKey)
                  key = in.readSqlValue();
                else
                  in.skipValue();
              } while (in.moreMembers());
            }
            if (!outline.badKey) {
              try {
                WireRowCheck::checkKeyText(*spec, keyTextOf(key));
              } catch (const SyncDataException&) {
                outline.badKey = std::current_exception();
              }
            }
            const auto id = key.typeId() == QMetaType::Bool ? std::nullopt : sqlIdValue(key);
            if (id) ids.insert(*id);
          } while (in.moreItems());
        } while (in.moreMembers());
      } else {
        in.skipValue();
      }
    } while (in.moreMembers());
  }
  if (!in.atEnd()) throw MessageException(kInvalid);
  return outline;
}

// The writer follows the row's columns (members, in the row's order); its
// statement is prepared again only when a row's shape differs from the row before.
void prepareRowInsert(TableRowWriter& insert, QList<int>& lastColumns, const QList<Slot>& members,
                      const SnapshotRow& row, const QList<int>& columns) {
  bool sameShape = insert.isPrepared() && columns.size() == lastColumns.size();
  for (int i = 0; sameShape && i < columns.size(); ++i) sameShape = row.at(columns.at(i)).first == lastColumns.at(i);
  if (sameShape) return;
  QStringList names;
  lastColumns.clear();
  for (int i : columns) {
    names << members.at(row.at(i).first).name;
    lastColumns.append(row.at(i).first);
  }
  insert.prepare(names);
}

// The rows of one table from its position in the document, each checked and
// stored with INSERT OR REPLACE (columns this device lacks left out).
void importTable(AppDatabase& db, JsonTextReader& in, const SnapshotTable& t, const QString& storeId,
                 WireRowCheck& check) {
  const auto spec = findSyncTableSpec(t.table);
  if (!in.beginArray()) return;
  LanLocalDataSource rows(db);
  const QSet<QString> known = rows.columnNames(t.table);
  // What is left after the clearing belongs to other stores; a key of theirs
  // would replace their row.
  const bool othersLeft = rows.hasRows(t.table);
  // Rows of a table name their members alike and in the same order: each
  // name is first looked for where the row before had it.
  QList<Slot> members;
  QHash<QByteArray, int> slotOf;
  QList<int> lastOrder;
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
  const int keySlot = spec ? slotFor(spec->keyColumn.toUtf8(), 0) : -1;

  TableRowWriter insert(db, t.table);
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
        order.append(slot);
        auto same = std::find_if(row.begin(), row.end(), [&](const auto& cell) { return cell.first == slot; });
        if (same != row.end())
          same->second = std::move(value);  // a repeated member: the last one counts
        else
          row.append({slot, std::move(value)});
      } while (in.moreMembers());
    }
    lastOrder.swap(order);
    if (spec) {
      for (const auto& [slot, value] : row)
        if (members.at(slot).idColumn) check.checkCell(*spec, members.at(slot).name, value);
      if (!ownRow(*spec, row, members, storeId, check)) {
        const QVariant* key = valueIn(row, members, spec->keyColumn);
        throw SyncDataException(SyncDataError::otherStoreRow,
                                t.table + QLatin1Char('|') + (key ? keyTextOf(*key) : QString()));
      }
    }
    columns.clear();
    for (int i = 0; i < row.size(); ++i)
      if (members.at(row.at(i).first).known) columns.append(i);  // columns this device does not have are left out
    if (columns.isEmpty()) continue;
    if (othersLeft && spec) {
      QVariant key;
      for (const auto& [slot, value] : row)
        if (slot == keySlot) key = value;
      if (rows.hasRowWithKey(t.table, spec->keyColumn, key))
        throw SyncDataException(SyncDataError::otherStoreRow, t.table + QLatin1Char('|') + keyTextOf(key));
    }
    prepareRowInsert(insert, lastColumns, members, row, columns);
    for (int i = 0; i < columns.size(); ++i) insert.bind(i, row.at(columns.at(i)).second);
    insert.insert();
  } while (in.moreItems());
}

}  // namespace

SnapshotHeader readSnapshotHeader(const QByteArray& document) {
  const SnapshotOutline outline = outlineOf(document, true);
  return SnapshotHeader{outline.sync, outline.seq};
}

QString importStoreSnapshot(AppDatabase& db, const QJsonObject& document) {
  return importStoreSnapshot(db, QJsonDocument(document).toJson(QJsonDocument::Compact));
}

QString importStoreSnapshot(AppDatabase& db, const QByteArray& document) {
  // Every id of the document first: rows point forwards too (a payment at
  // its sale), and a bad id refuses the document before anything is cleared.
  SnapshotOutline outline = outlineOf(document, false);
  if (outline.format != 1 || !outline.storeId || outline.storeId->isEmpty() || !outline.tablesObject)
    throw MessageException(kInvalid);
  if (outline.badKey) std::rethrow_exception(outline.badKey);
  const QString storeId = *outline.storeId;
  WireRowCheck check(db, storeId);
  for (auto it = outline.ownIds.begin(); it != outline.ownIds.end(); ++it) check.addOwn(it.key(), std::move(*it));
  outline.ownIds.clear();

  const QList<SnapshotTable>& order = snapshotTables();
  runInDatabaseTransaction(db, [&] {
    LanLocalDataSource(db).deleteStoreRows(storeId);
    for (const SnapshotTable& t : order) {
      const auto at = outline.tableAt.constFind(t.table);
      if (at == outline.tableAt.constEnd()) continue;
      // The outline read the whole text: each table is read again from where it starts.
      JsonTextReader in(QByteArrayView(document).sliced(*at), invalidSnapshot());
      importTable(db, in, t, storeId, check);
    }
  });
  return storeId;
}

QString importStoreSnapshotOnWorker(const QString& databasePath, const QByteArray& document) {
  QString storeId;
  {
    LongWrite write(databasePath);
    write.begin();
    storeId = importStoreSnapshot(write.db(), document);
    write.commit();
    // A year's rows go into the file here, not in the till's next commit.
    try {
      write.db().exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    } catch (...) {
    }
  }
  return storeId;
}

SnapshotHostService::SnapshotHostService(std::shared_ptr<ReadWorker> reads, std::shared_ptr<const Clock> clock,
                                         QObject* parent)
    : QObject(parent), reads_(std::move(reads)), clock_(std::move(clock)) {}

QFuture<QByteArray> SnapshotHostService::snapshot(const QString& storeId) {
  return snapshotPieces(storeId).then(QtFuture::Launch::Sync, [](std::shared_ptr<ReplyPieces> body) {
    QList<QByteArray> pieces = std::move(body->pieces);
    return pieces.size() == 1 ? pieces.takeFirst() : pieces.join();
  });
}

QFuture<std::shared_ptr<ReplyPieces>> SnapshotHostService::snapshotPieces(const QString& storeId) {
  auto promise = std::make_shared<QPromise<std::shared_ptr<ReplyPieces>>>();
  promise->start();
  QFuture<std::shared_ptr<ReplyPieces>> future = promise->future();
  const QDateTime now = clock_->nowLocal();
  reads_->run(
      this, QStringLiteral("snapshot-%1").arg(++jobs_),
      [storeId, now](ReadContext& context) {
        auto body = std::make_shared<ReplyPieces>();
        body->pieces = exportStoreSnapshotPieces(context.db(), storeId, now,
                                                 [&context] { return context.isCancelled(); });
        return body;
      },
      [promise](Result<std::shared_ptr<ReplyPieces>> done) {
        if (done.isSuccess()) {
          promise->addResult(std::move(done.data()));
        } else {
          promise->setException(std::make_exception_ptr(std::runtime_error(done.error().toString().toStdString())));
        }
        promise->finish();
      });
  return future;
}

}  // namespace pos
