#pragma once
// The offline queue's table ("QueuedAction") in the local database.

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>

#include "data/db/app_database.h"
#include "data/entities/queued_action.h"
#include "data/synced_clock.h"

namespace pos {

// An action the replay set aside because sending it again cannot succeed as
// it stands: it stays queued (its rows are still not in the cloud) but no
// longer goes out by itself; the owner retries or drops it.
// Why a queued action cannot be sent: its param does not read, or its
// repository and method are not ones this release sends, or a purchase names
// a product the cloud does not hold.
enum class QueuedParamError { invalidJson, notAMap, notAnInteger, notANumber };
const ErrorKindTable& errorKindTable(QueuedParamError);
enum class QueuedActionError { unsupported, productNotFound };
const ErrorKindTable& errorKindTable(QueuedActionError);

struct ParkedQueuedAction {
  qint64 actionId = 0;
  QString errorClass;  // the error's class and kind, for the sentence shown
  QString errorKind;
  QString message;  // the error's own text, for the details
  QString parkedAt;
  bool operator==(const ParkedQueuedAction&) const = default;
};

class QueuedActionLocalDataSource {
 public:
  explicit QueuedActionLocalDataSource(AppDatabase& db) : db_(db) {}

  AppDatabase& database() const { return db_; }

  // Every row, in table order.
  Result<QList<QueuedActionModel>> getAll();
  // Insert, replacing a row of the same id.
  Result<Unit> insert(const QueuedActionModel& action);
  // The same for a caller inside its own open database transaction: throws on
  // error, so the caller's transaction is undone with its other rows.
  void insertInTransaction(const QueuedActionModel& action);
  // Deletes the rows with this id; gives how many were deleted.
  Result<qint64> remove(qint64 id);
  Result<qint64> count();
  // Whether a row of this id is stored (committed, or written by the open
  // transaction of this connection).
  Result<bool> contains(qint64 id);
  // The ids of the rows a repository's queued actions name: the param's `id`
  // (or `customerId` for customer accounts) for maps, the number itself for
  // delete methods. Params that do not decode are skipped.
  Result<QSet<qint64>> entityIdsFor(const QString& repository);

  // Parking lives in a table of this device only ("QueuedActionParked"),
  // made on first use; it never travels in a store file.
  Result<Unit> park(const ParkedQueuedAction& parked);
  Result<Unit> unpark(qint64 actionId);
  // The parked actions that are still queued, by action id.
  Result<QHash<qint64, ParkedQueuedAction>> parked();
  // (queued, of which parked).
  Result<QPair<qint64, qint64>> counts();

 private:
  void ensureParkTable();
  AppDatabase& db_;
  bool parkTableReady_ = false;
};

// While the clock is in cloud mode (a signed-in cloud session, also one
// restored at start-up) the action is stored; otherwise nothing is written and
// the id is still given. A database error is logged and returned.
// The stored error of a parked action read into its kind (cloud codes,
// unreadable params and rows, unsupported actions); texts as stored.
Error parkedQueuedError(const ParkedQueuedAction& parked);

Result<qint64> enqueueQueuedAction(QueuedActionLocalDataSource& source, const SyncedClock& clock,
                                   const QueuedAction& action);

}  // namespace pos
