/*
 * Reads the sync change log with one aggregate query per question: its highest number, and the
 * totals past a cursor.
 */
#include "lan/change_log_counts.h"

#include "data/db/app_database.h"

namespace pos {

qint64 syncMaxSeq(AppDatabase& db) {
  const auto row = db.selectOne(QStringLiteral("SELECT COALESCE(MAX(\"seq\"), 0) AS s FROM \"SyncChange\""));
  return row ? row->value(QStringLiteral("s")).toLongLong() : 0;
}

SyncPendingCounts syncPendingCounts(AppDatabase& db, qint64 after) {
  // CASE yields null for other tables and COUNT skips nulls: three changes to one Transaction row
  // and two to a product give 5 changes and 1 sale.
  const auto row =
      db.selectOne(QStringLiteral("SELECT COUNT(DISTINCT CASE WHEN \"tableName\" = ? THEN \"rowKey\" END) AS sales, "
                                  "COUNT(*) AS changes FROM \"SyncChange\" WHERE \"seq\" > ?"),
                   {QStringLiteral("Transaction"), after});
  if (!row) return {};
  return SyncPendingCounts{row->value(QStringLiteral("changes")).toLongLong(),
                           row->value(QStringLiteral("sales")).toLongLong()};
}

}  // namespace pos
