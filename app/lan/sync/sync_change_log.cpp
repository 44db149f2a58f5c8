/*
 * Keeps the SyncChange log and moves rows between devices through it. On the sending side, log
 * entries above a given number are read in order and paired with the rows as they stand now, not
 * as they were when logged. On the receiving side, pushed batches go to the row merge, while
 * pulled changes are checked and written here, except where a local change is still waiting to be
 * pushed. The log's sequence numbers tie both sides together: they mark how far a peer has read,
 * what may be trimmed and what is pending.
 */
#include "lan/sync/sync_change_log.h"

#include <QJsonValue>
#include <algorithm>
#include <stdexcept>

#include "data/db/row_sql.h"
#include "data/db/table_relations.h"

#include "data/db/app_database.h"
#include "data/json_sql_value.h"
#include "lan/sync/lan_local_data_source.h"
#include "lan/sync/wire_row_check.h"

namespace pos {
namespace {

QString textOf(const QVariant& v) { return v.isValid() && !v.isNull() ? v.toString() : QString(); }

// Missing, null and non-numeric values all read as 0, so a caller cannot tell them from a real 0.
qint64 integerOf(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return 0;
  bool ok = false;
  const qint64 n = v.toLongLong(&ok);
  return ok ? n : 0;
}

// A change-log row moved to a new number; its names are the log's own.
void insertLogRow(AppDatabase& db, const RowMap& row) {
  QStringList names;
  QStringList marks;
  QVariantList values;
  for (const auto& [name, value] : row) {
    names << quotedIdentifier(name);
    marks << QStringLiteral("?");
    values << value;
  }
  db.run(QStringLiteral("INSERT OR REPLACE INTO \"SyncChange\" (") + names.join(QLatin1Char(',')) +
             QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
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

}  // namespace

// A null clock falls back to the system clock. A null row merge is accepted too, so that an object
// used just for reading the log can do without one; rows() throws when a merge is then needed.
SyncChangeLog::SyncChangeLog(AppDatabase& db, std::shared_ptr<const Clock> clock,
                             std::shared_ptr<const LanRowMerge> rows)
    : db_(db), clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()), rows_(std::move(rows)) {}

const LanRowMerge& SyncChangeLog::rows() const {
  if (!rows_) throw std::logic_error("SyncChangeLog made without a row merge");
  return *rows_;
}

qint64 SyncChangeLog::maxSeq() { return LanLocalDataSource(db_).maxChangeSeq(); }

// SQLite keeps the highest number handed out in sqlite_sequence even after the log rows are
// deleted. With an empty log and a stored counter of 40 this gives 40, where the log alone would
// give 0.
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

// One transaction covers the log and the rows, so both come from the same state of the database.
// Three changes of one row give three entries in changes but a single entry in rows; a row deleted
// since has its changes and no row.
PushBatch SyncChangeLog::readPushBatch(qint64 after, int limit) {
  return db_.transaction([&] {
    PushBatch batch;
    batch.toSeq = after;
    const auto changes = db_.select(
        QStringLiteral("SELECT * FROM \"SyncChange\" WHERE \"seq\" > ? ORDER BY \"seq\" LIMIT ?"), {after, limit});
    for (const RowMap& change : changes) {
      batch.changes.append(change.toJson());
      // Advanced before the table is looked up, so a change naming an unknown table still counts
      // as read and cannot hold the next batch at the same place.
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
  return db_.transaction([&] { return readPullPageInSnapshot(since, storeId, limit); });
}

QJsonObject SyncChangeLog::readPullPageInSnapshot(qint64 since, const QString& storeId, int limit) {
  // Each row once, at its latest change: the changes after since in order,
  // skipping those a later change of the same row supersedes. The log keeps
  // the whole day (and every row of an import), so a page reads from since
  // on and stops when full; grouping the whole log per row cost a scan of it
  // for every page of every device.
  const auto lines = db_.select(
      QStringLiteral("SELECT c.\"tableName\", c.\"rowKey\", c.\"seq\" AS s FROM \"SyncChange\" c WHERE c.\"seq\" > ? "
                     "AND NOT EXISTS (SELECT 1 FROM \"SyncChange\" d WHERE d.\"tableName\" = c.\"tableName\" "
                     "AND d.\"rowKey\" = c.\"rowKey\" AND d.\"seq\" > c.\"seq\") ORDER BY c.\"seq\" LIMIT ?"),
      {since, limit});
  QJsonArray changes;
  for (const RowMap& line : lines) {
    // The logged op is not consulted: whether the row exists now decides between delete and
    // upsert.
    const auto spec = findSyncTableSpec(textOf(line.value(QStringLiteral("tableName"))));
    if (!spec) continue;
    const QString key = textOf(line.value(QStringLiteral("rowKey")));
    const auto row = currentRow(*spec, key);
    if (!row) {
      // With the row gone there is nothing left to tell its store by, so the deletion is reported
      // whatever storeId is.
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
  // The last line read sets seq even if that line was left out of changes, so the reader moves
  // past other stores' rows. Say since is 10, limit 2, and the log holds A at 11, B at 12, A at
  // 13: the page has B and A, seq 13 and hasMore true. The next page finds no lines, takes maxSeq
  // and ends with hasMore false.
  const qint64 seq = lines.isEmpty() ? maxSeq() : integerOf(lines.last().value(QStringLiteral("s")));
  return QJsonObject{{QStringLiteral("changes"), changes},
                     {QStringLiteral("seq"), seq},
                     {QStringLiteral("hasMore"), lines.size() >= limit}};
}

PendingCounts SyncChangeLog::pendingCounts(qint64 after) {
  const SyncPendingCounts counts = LanLocalDataSource(db_).pendingCounts(after);
  return PendingCounts{counts.changes, counts.sales};
}

// The bound is inclusive: trimming up to 20 removes 20 and keeps 21.
void SyncChangeLog::trimUpTo(qint64 seq) {
  db_.run(QStringLiteral("DELETE FROM \"SyncChange\" WHERE \"seq\" <= ?"), {seq});
}

// A row carrying the store column, or whose table has no owner link, is judged by that column, and
// an empty storeId or a null column matches nothing. Otherwise the parent row named by the owner
// link is looked up and its store compared, one level up and no further.
bool SyncChangeLog::rowBelongsToStore(const SyncTableSpec& spec, const RowMap& row, const QString& storeId) {
  auto matches = [&](const QString& column) {
    const QVariant v = row.value(column);
    return v.isValid() && !v.isNull() && !storeId.isEmpty() && v.toString() == storeId;
  };
  const TableRelation* relation = findTableRelation(spec.table);
  if (!relation) return false;
  const ParentLink* via = relation->owner();
  if (!via || row.contains(relation->storeColumn)) return matches(relation->storeColumn);
  const TableRelation* parent = findTableRelation(via->table);
  if (!parent) return false;
  return db_
      .selectOne(QStringLiteral("SELECT 1 FROM ") + quotedIdentifier(parent->table) + QStringLiteral(" WHERE ") +
                     parent->keyColumn + QStringLiteral(" = ? AND ") + parent->storeColumn +
                     QStringLiteral(" = ? LIMIT 1"),
                 {row.value(via->column), storeId})
      .has_value();
}

PushApplyResult SyncChangeLog::applyPushed(const PushApplyInput& input) {
  return applyPushed(input, decodePush(input.changes, input.rows));
}

PushApplyResult SyncChangeLog::applyPushed(const PushSender& sender, const PushRequest& request) {
  // The device forgets what it pushed once answered: on the disk first.
  const AppDatabase::DurableCommits durable(db_);
  try {
    // First attempt, the whole batch together. A database error that the merge does not class as a
    // row fault is passed on to the caller without a second attempt.
    return applyPushedBatch(sender, request, false);
  } catch (const DatabaseException& e) {
    // A row the store file refused: nothing of the batch stayed. Again, each
    // row on its own, so that one is refused and the others are kept.
    if (!rows().isRowFault(e)) throw;
  }
  return applyPushedBatch(sender, request, true);
}

PushApplyResult SyncChangeLog::applyPushedBatch(const PushSender& sender, const PushRequest& request, bool rowByRow) {
  const LanRowMerge& merge = rows();
  // Made by the first batch that finds none and handed to the merge again on later batches,
  // including the row-by-row attempt.
  if (!kept_) kept_ = merge.keptState(db_);
  return db_.transaction([&] { return merge.mergePushKept(kept_.get(), db_, sender, request, now(), rowByRow); });
}

// Returns how many changes took effect: a deletion adds what deleteRow reports, a written row adds
// one. Entries that are malformed, name an unknown table or have a pending local change are passed
// over without being counted.
int SyncChangeLog::applyPulled(const QJsonArray& changes, qint64 pushed, const QString& storeId) {
  const LanRowMerge& merge = rows();
  WireRowCheck check(db_, storeId);
  return runInDatabaseTransaction(db_, [&] {
    // Rows changed here after the last acknowledged push. With pushed at 20 and a local change of
    // a row at 23, the pulled version of that row is skipped; otherwise it would overwrite an edit
    // the host has not seen yet.
    QSet<QString> pending;
    for (const RowMap& r :
         db_.select(QStringLiteral("SELECT DISTINCT \"tableName\", \"rowKey\" FROM \"SyncChange\" WHERE \"seq\" > ?"),
                    {pushed}))
      pending.insert(
          rowKeyText(textOf(r.value(QStringLiteral("tableName"))), textOf(r.value(QStringLiteral("rowKey")))));
    const std::unique_ptr<PulledRowWriter> store = merge.pulledRows(db_);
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
        applied += int(store->deleteRow(spec->table, key));
        continue;
      }
      const QJsonValue row = entry.value(QStringLiteral("row"));
      if (!row.isObject()) continue;
      // Columns this database does not have are dropped, as the write would fail on them. A row
      // with no known column left is skipped.
      const RowMap filtered = filterColumns(row.toObject(), store->columnsOf(spec->table));
      if (filtered.isEmpty()) continue;
      if (!storeId.isEmpty()) {
        // The checks get the row as received, not the filtered one, and run before the write. An
        // empty storeId skips both of them, though the key was already checked above.
        check.checkRow(*spec, row.toObject());
        check.checkStoreColumn(*spec, row.toObject());
      }
      store->replaceRow(spec->table, filtered);
      ++applied;
    }
    return applied;
  });
}

// Moves the remaining log entries to consecutive numbers above base, keeping their order. With
// base 100, pushed 20 and entries 19, 21 and 25, entry 19 is trimmed and the others become 101 and
// 102. With allUnacknowledged nothing is trimmed and the three become 101 to 103.
void SyncChangeLog::renumberAbove(qint64 base, qint64 pushed, bool allUnacknowledged) {
  db_.transaction([&] {
    if (!allUnacknowledged) trimUpTo(pushed);
    const auto rows = db_.select(QStringLiteral("SELECT * FROM \"SyncChange\" ORDER BY \"seq\""));
    // The log is emptied before anything is written back: old and new numbers may overlap, and
    // INSERT OR REPLACE would then overwrite entries not yet moved.
    db_.run(QStringLiteral("DELETE FROM \"SyncChange\""));
    qint64 next = base;
    for (const RowMap& r : rows) {
      RowMap moved = r;
      moved.insert(QStringLiteral("seq"), ++next);
      insertLogRow(db_, moved);
    }
    // The counter must not stay below the last number given, or later changes could be logged at
    // or under base. This matters even with no entries to move, when next is still base. It is
    // raised but not lowered, and its row is inserted if the table has none yet.
    const auto counter = db_.selectOne(QStringLiteral("SELECT \"seq\" FROM sqlite_sequence WHERE name = 'SyncChange'"));
    if (!counter)
      db_.run(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('SyncChange', ?)"), {next});
    else if (integerOf(counter->value(QStringLiteral("seq"))) < next)
      db_.run(QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = 'SyncChange'"), {next});
  });
}

}  // namespace pos
