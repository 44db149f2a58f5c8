#pragma once
// The two change-log reads that pairing and the sync status share: the
// highest change number, and what is still unsent after a cursor. They run on
// whatever connection is given (inside its transaction when one is open) and
// throw DatabaseException on a failed query.

#include <QtGlobal>

namespace pos {

class AppDatabase;

// SELECT COALESCE(MAX("seq"), 0) of "SyncChange"; 0 for an empty log.
qint64 syncMaxSeq(AppDatabase& db);

struct SyncPendingCounts {
  qint64 changes = 0;  // change rows after the cursor
  qint64 sales = 0;    // distinct Transaction rows they touch
  bool operator==(const SyncPendingCounts&) const = default;
};
SyncPendingCounts syncPendingCounts(AppDatabase& db, qint64 after);

}  // namespace pos
