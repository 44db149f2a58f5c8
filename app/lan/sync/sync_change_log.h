#pragma once
// The database side of LAN sync, on both ends of a link. A linked device reads
// its own changes to push, trims what the host acknowledged, counts what is
// unsent and applies the host's pages with capture off, never over a row it
// still has to push. The host serves pages of its changes and merges pushed
// batches with capture on, so they reach the other devices: counters add up,
// the newer edit wins, and what a device may not change is sent back.
//
// Table and column names in SQL come only from syncTableSpecs and PRAGMA
// table_info; every value is bound. Each operation is one transaction on the
// connection's thread (the UI thread). Failures throw (DatabaseException).

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "data/db/sync_triggers.h"
#include "data/platform/clock.h"
#include "data/row_map.h"
#include "lan/sync/lan_row_merge.h"
#include "lan/sync/push_request.h"

namespace pos {

class AppDatabase;

struct PushBatch {
  QJsonArray changes;  // SyncChange rows, every column, in seq order
  QJsonObject rows;    // "Table|key" -> the row as it is now
  qint64 toSeq = 0;    // seq of the last change, or the start when empty
};

struct PendingCounts {
  qint64 changes = 0;  // unsent change rows
  qint64 sales = 0;    // distinct sales those rows touch
  bool operator==(const PendingCounts&) const = default;
};

// A push as its JSON came (rows with the device's own times).
struct PushApplyInput : PushSender {
  QJsonArray changes;
  QJsonObject rows;
};

class SyncChangeLog {
 public:
  static constexpr int kPushBatchSize = 2000;
  static constexpr int kPullPageSize = 500;

  // `rows` merges pushed batches and writes pulled pages; without it only the
  // reads, the trims and the renumbering work (applyPushed and applyPulled
  // throw std::logic_error).
  explicit SyncChangeLog(AppDatabase& db, std::shared_ptr<const Clock> clock = {},
                         std::shared_ptr<const LanRowMerge> rows = {});

  AppDatabase& database() const { return db_; }

  // Highest change number; 0 for an empty log.
  qint64 maxSeq();
  // The AUTOINCREMENT counter of the log (the next change gets more), which
  // survives trimming.
  qint64 sequenceCounter();
  PushBatch readPushBatch(qint64 after, int limit = kPushBatchSize);
  // {"changes", "seq", "hasMore"}: one entry per changed row in the order of
  // its newest change; rows of other stores are left out, deletes never.
  QJsonObject readPullPage(qint64 since, const QString& storeId, int limit = kPullPageSize);
  // The same within the read transaction the caller holds (a read worker's
  // job, on its read-only connection).
  QJsonObject readPullPageInSnapshot(qint64 since, const QString& storeId, int limit = kPullPageSize);
  PendingCounts pendingCounts(qint64 after);
  void trimUpTo(qint64 seq);
  bool rowBelongsToStore(const SyncTableSpec& spec, const RowMap& row, const QString& storeId);

  // Host: one pushed batch in one transaction, capture on: the facts of its
  // rows are read, the plan made and written (LanRowMerge). A row it cannot
  // take (a bad id, a reference to another store's row, a counter past the
  // 64-bit range, a wrong type, a table not shared, a row the store file's
  // rules refuse) is refused alone and named in the device log; the batch is
  // acknowledged, so the device moves past it. Throws (DatabaseException)
  // only for the host's own faults (busy, disk): then nothing is stored and
  // the device sends the batch again.
  PushApplyResult applyPushed(const PushSender& sender, const PushRequest& request);
  PushApplyResult applyPushed(const PushApplyInput& input);
  // Device: one pulled page with capture off; rows with changes after
  // `pushed` are left alone. The number of rows written or deleted.
  // With the store's id, a page with a row of another store, or pointing at
  // one, is refused whole (SyncDataException); ids are checked always.
  int applyPulled(const QJsonArray& changes, qint64 pushed, const QString& storeId = {});

  // Device, after its numbering started again below what the host has seen:
  // in one transaction drops acknowledged rows, moves every unacknowledged
  // change above `base` (in order) and lifts the counter to at least `base`.
  // With `allUnacknowledged` every row counts as unsent (a recreated log).
  void renumberAbove(qint64 base, qint64 pushed, bool allUnacknowledged);

  // The row with this key text, or none.
  std::optional<RowMap> currentRow(const SyncTableSpec& spec, const QString& key);
  // The table's column names as this database has them.
  QStringList columnsOf(const QString& table);

 private:
  QDateTime now() const { return clock_->nowLocal(); }
  PushApplyResult applyPushedBatch(const PushSender& sender, const PushRequest& request, bool rowByRow);

  const LanRowMerge& rows() const;

  AppDatabase& db_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<const LanRowMerge> rows_;
  // What the merge keeps from one push to the next on db_; made at the first.
  std::unique_ptr<LanRowMerge::KeptState> kept_;
};

}  // namespace pos
