#pragma once
// The store file's side of LAN sync that must know every table: the host's
// merge of a pushed batch (the facts read, the plan made and written) and the
// device's row writes of a pulled page. SyncChangeLog holds the transaction
// and calls in; the merge is made above the subsystems and handed down (the
// LAN sync wiring takes it from the composition, a test passes its own).
//
// Everything runs inside the caller's transaction on the connection's thread.
// Failures throw (DatabaseException).

#include <QDateTime>
#include <QSet>
#include <QString>
#include <memory>

#include "data/row_map.h"
#include "lan/sync/push_request.h"

namespace pos {

class AppDatabase;
class DatabaseException;

// Row writes by key for one pulled page. The columns are the row's own names
// that the table has.
class PulledRowWriter {
 public:
  virtual ~PulledRowWriter() = default;
  // The table's columns as the store file has them.
  virtual const QSet<QString>& columnsOf(const QString& table) = 0;
  virtual void replaceRow(const QString& table, const RowMap& row) = 0;
  // The rows deleted (0 or 1).
  virtual qint64 deleteRow(const QString& table, const QString& key) = 0;
};

class LanRowMerge {
 public:
  virtual ~LanRowMerge() = default;
  // One pushed batch, its log entries signed by the sender at `at`. With
  // `rowByRow` each row is written on its own and one the store file's rules
  // refuse is refused alone; without it such a row throws and the caller
  // runs the batch again row by row.
  virtual PushApplyResult mergePush(AppDatabase& db, const PushSender& sender, const PushRequest& request,
                                    const QDateTime& at, bool rowByRow) const = 0;
  // What a merge keeps on one connection from one push to the next (its
  // prepared statements, the tables' columns as read). Its holder keeps it
  // with the connection, on the connection's thread, and drops it first.
  class KeptState {
   public:
    virtual ~KeptState() = default;
  };
  // None: the merge keeps nothing.
  virtual std::unique_ptr<KeptState> keptState(AppDatabase& db) const {
    (void)db;
    return nullptr;
  }
  // mergePush with what `kept` holds (made by keptState for this database);
  // without it, as mergePush.
  virtual PushApplyResult mergePushKept(KeptState* kept, AppDatabase& db, const PushSender& sender,
                                        const PushRequest& request, const QDateTime& at, bool rowByRow) const {
    (void)kept;
    return mergePush(db, sender, request, at, rowByRow);
  }
  // The failure is the row's (a rule of the store file), not the host's.
  virtual bool isRowFault(const DatabaseException& e) const = 0;
  virtual std::unique_ptr<PulledRowWriter> pulledRows(AppDatabase& db) const = 0;
};

}  // namespace pos
