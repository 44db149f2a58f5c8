/*
 * Turns the table relations into SQLite triggers that log row changes for syncing. Each relation
 * is cut down to a spec of table, key and counters; the SQL text is built from that spec alone,
 * then executed. The triggers write to SyncChange and look at SyncControl each time they fire, so
 * capture is switched by updating one row, with no trigger dropped.
 */
#include "data/db/sync_triggers.h"

#include "data/db/schema_migrations.h"
#include "data/db/table_relations.h"

namespace pos {

QList<SyncTableSpec> syncTableSpecs() {
  QList<SyncTableSpec> specs;
  for (const TableRelation& r : tableRelations()) specs << SyncTableSpec{r.table, r.keyColumn, r.counterColumns};
  return specs;
}

std::optional<SyncTableSpec> findSyncTableSpec(const QString& table) {
  for (const SyncTableSpec& spec : syncTableSpecs()) {
    if (spec.table == table) return spec;
  }
  return std::nullopt;
}

namespace {
// Without a control row the subquery gives null, and COALESCE turns that into 0, so capture counts
// as on.
const QString kGuard =
    QStringLiteral("WHEN COALESCE((SELECT \"applying\" FROM \"SyncControl\" WHERE \"id\" = 1), 0) = 0");

// suffixAndEvent closes the quote of the trigger name and the next piece opens the quote of the
// table, as in "sync_Product_ins" AFTER INSERT ON "Product". The key is cast to text because
// rowKey holds integer and text keys alike. IF NOT EXISTS leaves an older trigger of the same name
// as it is, so a changed body takes effect only after a drop.
QString trigger(const SyncTableSpec& spec, const char* suffixAndEvent, const QString& keyRow, const char* op,
                const QString& delta1, const QString& delta2) {
  const QString& t = spec.table;
  return QStringLiteral("CREATE TRIGGER IF NOT EXISTS \"sync_") + t + QLatin1String(suffixAndEvent) + QLatin1Char('"') +
         t + QStringLiteral("\" ") + kGuard +
         QStringLiteral(
             "\nBEGIN\n  INSERT INTO \"SyncChange\" (\"tableName\", \"rowKey\", \"op\", \"delta1\", "
             "\"delta2\")\n  VALUES ('") +
         t + QStringLiteral("', CAST(") + keyRow + QStringLiteral(".\"") + spec.keyColumn +
         QStringLiteral("\" AS TEXT), '") + QLatin1String(op) + QStringLiteral("', ") + delta1 + QStringLiteral(", ") +
         delta2 + QStringLiteral(");\nEND");
}

QString counter(const SyncTableSpec& spec, int i) {
  return i < spec.counterColumns.size() ? spec.counterColumns.at(i) : QString();
}
}  // namespace

QStringList syncTriggerStatements(const SyncTableSpec& spec) {
  QString ins[2], upd[2], del[2];
  for (int i = 0; i < 2; ++i) {
    const QString c = counter(spec, i);
    if (c.isEmpty()) {
      // The delta columns are NOT NULL, so an unused counter logs a literal 0.
      ins[i] = upd[i] = del[i] = QStringLiteral("0");
      continue;
    }
    ins[i] = QStringLiteral("COALESCE(NEW.\"") + c + QStringLiteral("\", 0)");
    // The difference is logged, not the new value: stock going from 10 to 7 gives -3, and null
    // going to 5 gives 5.
    upd[i] = QStringLiteral("COALESCE(NEW.\"") + c + QStringLiteral("\", 0) - COALESCE(OLD.\"") + c +
             QStringLiteral("\", 0)");
    del[i] = QStringLiteral("-COALESCE(OLD.\"") + c + QStringLiteral("\", 0)");
  }
  // A delete trigger has no NEW row, so its key and deltas come from OLD.
  return {trigger(spec, "_ins\" AFTER INSERT ON ", QStringLiteral("NEW"), "upsert", ins[0], ins[1]),
          trigger(spec, "_upd\" AFTER UPDATE ON ", QStringLiteral("NEW"), "upsert", upd[0], upd[1]),
          trigger(spec, "_del\" AFTER DELETE ON ", QStringLiteral("OLD"), "delete", del[0], del[1])};
}

void createSyncTriggers(AppDatabase& db, const SyncTableSpec& spec) {
  for (const QString& statement : syncTriggerStatements(spec)) db.exec(statement);
}

void createSyncTriggersForTable(AppDatabase& db, const QString& table) {
  if (const auto spec = findSyncTableSpec(table)) createSyncTriggers(db, *spec);
}

void createSyncTables(AppDatabase& db) {
  db.exec(
      QStringLiteral("CREATE TABLE IF NOT EXISTS \"SyncChange\" (\"seq\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "\"tableName\" TEXT NOT NULL, \"rowKey\" TEXT NOT NULL, \"op\" TEXT NOT NULL, "
                     "\"delta1\" INTEGER NOT NULL DEFAULT 0, \"delta2\" INTEGER NOT NULL DEFAULT 0, "
                     "\"createdAt\" DATETIME DEFAULT CURRENT_TIMESTAMP)"));
  db.exec(QStringLiteral(
      "CREATE INDEX IF NOT EXISTS \"idx_sync_change_row\" ON \"SyncChange\" (\"tableName\", \"rowKey\")"));
  db.exec(
      QStringLiteral("CREATE TABLE IF NOT EXISTS \"SyncControl\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 1), "
                     "\"applying\" INTEGER NOT NULL DEFAULT 0)"));
  // A repeated call keeps the switch as it stands, since the seed row is ignored when id 1 exists.
  db.exec(QStringLiteral("INSERT OR IGNORE INTO \"SyncControl\" (\"id\", \"applying\") VALUES (1, 0)"));
  db.exec(
      QStringLiteral("CREATE TABLE IF NOT EXISTS \"SyncDevice\" (\"deviceId\" TEXT PRIMARY KEY, "
                     "\"lastPushSeq\" INTEGER NOT NULL DEFAULT 0, \"updatedAt\" DATETIME DEFAULT CURRENT_TIMESTAMP)"));
  for (const SyncTableSpec& spec : syncTableSpecs()) {
    // SQLite refuses a trigger on a table that does not exist; a table created later gets its
    // triggers through createSyncTriggersForTable.
    if (tableExists(db, spec.table)) createSyncTriggers(db, spec);
  }
}

}  // namespace pos
