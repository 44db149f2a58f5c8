/*
 * Keeps the offline queue and its parkings as rows of two tables in the local database. Nearly all
 * the work runs inside guarded and passes through logged, so a database error is both written to
 * the log and handed back as a failed Result; insertInTransaction instead lets the error out to
 * its caller. A parking refers to its queue row by action id, and counts only while that row is
 * still there. The parking table is made by the first park or unpark, so the other methods must
 * cope with its absence.
 */
#include "cloud/queued_action_local_data_source.h"

#include <QJsonObject>

#include "cloud/cloud_error.h"
#include "data/db/schema_migrations.h"
#include "data/entities/record_reader.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {
namespace {
// The placeholders are filled by position from insertArgs, so a change to the column order here
// has to be made there as well.
const QString kInsert = QStringLiteral(
    "INSERT OR REPLACE INTO \"QueuedAction\" (id, repository, method, param, isCritical, createdAt) "
    "VALUES (?, ?, ?, ?, ?, ?)");

// Used for the existence test; the SQL texts below spell the name out again, so a new name must be
// put in both.
const QString kParkTable = QStringLiteral("QueuedActionParked");

QVariantList insertArgs(const QueuedActionModel& a) {
  return {a.id, a.repository, a.method, a.param, qint64(a.isCritical ? 1 : 0), a.createdAt};
}

// Hands the result on unchanged, success or failure, so it can wrap a whole return expression.
// `what` is the name the log shows, which for remove is "delete".
template <typename T>
Result<T> logged(const char* what, Result<T> r) {
  if (r.isFailure())
    logError(QStringLiteral("QueuedActionLocalDataSource.") + QLatin1String(what) + QStringLiteral(": ") +
             r.error().toString());
  return r;
}
// All four kinds share one text key, yet they stay distinct kinds, so a stored parking still tells
// which of them it was.
constexpr ErrorKindText kParamTexts[] = {{"invalidJson", "queuedError_unreadable"},
                                         {"notAMap", "queuedError_unreadable"},
                                         {"notAnInteger", "queuedError_unreadable"},
                                         {"notANumber", "queuedError_unreadable"}};
constexpr ErrorKindTable kParamErrors{"QueuedActionParam", kParamTexts};
constexpr ErrorKindText kActionTexts[] = {{"unsupported", "queuedError_unknown"},
                                          {"productNotFound", "queuedError_notFound"}};
constexpr ErrorKindTable kActionErrors{"QueuedActionException", kActionTexts};
}  // namespace

// The parameter has no name because its value is not used: its type alone picks the table.
const ErrorKindTable& errorKindTable(QueuedParamError) { return kParamErrors; }
const ErrorKindTable& errorKindTable(QueuedActionError) { return kActionErrors; }

// The stored class and kind are looked up in these four tables: params, actions, records and cloud
// codes. A further class of error that gets parked needs its table added here to be read back into
// its kind.
Error parkedQueuedError(const ParkedQueuedAction& parked) {
  return errorFromNames(parked.errorClass, parked.errorKind, parked.message,
                        {&kParamErrors, &kActionErrors, &errorKindTable(RecordError{}), &errorKindTable(CloudCode{})});
}

Result<QList<QueuedActionModel>> QueuedActionLocalDataSource::getAll() {
  return logged("getAll", guarded([&] {
                  // The query has no ORDER BY, so a caller that needs replay order sorts the rows
                  // itself, as the repository's getAll does.
                  return unwrapRecord(readRows<QueuedActionModel>(
                      db_.select(QStringLiteral(
                          "SELECT id, repository, method, param, isCritical, createdAt FROM \"QueuedAction\"")),
                      &QueuedActionModel::fromMap));
                }));
}

Result<Unit> QueuedActionLocalDataSource::insert(const QueuedActionModel& action) {
  return logged("insert", guarded([&] {
                  db_.run(kInsert, insertArgs(action));
                  return Unit{};
                }));
}

// Uses neither guarded nor logged: a returned failure could be overlooked, and the caller would
// then commit its rows without the action that should send them.
void QueuedActionLocalDataSource::insertInTransaction(const QueuedActionModel& action) {
  db_.run(kInsert, insertArgs(action));
}

Result<qint64> QueuedActionLocalDataSource::remove(qint64 id) {
  return logged("delete", guarded([&] {
                  // The count is taken from this statement, before the parking is cleaned, so it
                  // tells of queue rows only. An unknown id gives 0 and is still a success.
                  const qint64 n = db_.run(QStringLiteral("DELETE FROM \"QueuedAction\" WHERE id = ?"), {id});
                  // A parking left behind is harmless (it is read joined to the
                  // queue), so only a table already made is cleaned.
                  if (parkTableReady_ || tableExists(db_, kParkTable))
                    db_.run(QStringLiteral("DELETE FROM \"QueuedActionParked\" WHERE actionId = ?"), {id});
                  return n;
                }));
}

// IF NOT EXISTS covers a table made in an earlier run, and the flag saves repeating the statement.
// The flag is set last, so a throw from exec leaves it false and the next call tries again. The
// primary key on actionId allows one parking per action, which the replace in park relies on.
void QueuedActionLocalDataSource::ensureParkTable() {
  if (parkTableReady_) return;
  db_.exec(
      QStringLiteral("CREATE TABLE IF NOT EXISTS \"QueuedActionParked\" (\"actionId\" INTEGER NOT NULL PRIMARY KEY, "
                     "\"errorClass\" TEXT, \"errorKind\" TEXT, \"message\" TEXT, \"parkedAt\" TEXT)"));
  parkTableReady_ = true;
}

// Parking an action a second time overwrites its error and time. The queue row itself is not
// touched.
Result<Unit> QueuedActionLocalDataSource::park(const ParkedQueuedAction& p) {
  return logged("park", guarded([&] {
                  ensureParkTable();
                  db_.run(QStringLiteral("INSERT OR REPLACE INTO \"QueuedActionParked\" (actionId, errorClass, "
                                         "errorKind, message, parkedAt) VALUES (?, ?, ?, ?, ?)"),
                          {p.actionId, p.errorClass, p.errorKind, p.message, p.parkedAt});
                  return Unit{};
                }));
}

Result<Unit> QueuedActionLocalDataSource::unpark(qint64 actionId) {
  return logged("unpark", guarded([&] {
                  // Without the table the delete would fail, so it is made even when nothing was
                  // ever parked. An id that is not parked deletes nothing and succeeds.
                  ensureParkTable();
                  db_.run(QStringLiteral("DELETE FROM \"QueuedActionParked\" WHERE actionId = ?"), {actionId});
                  return Unit{};
                }));
}

Result<QHash<qint64, ParkedQueuedAction>> QueuedActionLocalDataSource::parked() {
  return logged("parked", guarded([&] {
                  QHash<qint64, ParkedQueuedAction> out;
                  // No table means nothing was parked yet, so a plain read answers empty and
                  // leaves the schema as it is.
                  if (!parkTableReady_ && !tableExists(db_, kParkTable)) return out;
                  // The IN filter hides parkings whose action has left the queue, which is why
                  // remove may leave one behind.
                  const auto rows = db_.select(
                      QStringLiteral("SELECT p.actionId, p.errorClass, p.errorKind, p.message, p.parkedAt FROM "
                                     "\"QueuedActionParked\" p WHERE p.actionId IN (SELECT id FROM \"QueuedAction\")"));
                  for (const RowMap& r : rows) {
                    ParkedQueuedAction p;
                    p.actionId = r.value(QStringLiteral("actionId")).toLongLong();
                    p.errorClass = r.value(QStringLiteral("errorClass")).toString();
                    p.errorKind = r.value(QStringLiteral("errorKind")).toString();
                    p.message = r.value(QStringLiteral("message")).toString();
                    p.parkedAt = r.value(QStringLiteral("parkedAt")).toString();
                    out.insert(p.actionId, p);
                  }
                  return out;
                }));
}

Result<QPair<qint64, qint64>> QueuedActionLocalDataSource::counts() {
  return logged("counts", guarded([&] {
                  const auto all = db_.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"QueuedAction\""));
                  const qint64 queued = all ? all->value(QStringLiteral("n")).toLongLong() : 0;
                  qint64 parkedCount = 0;
                  // An empty queue cannot have parked actions, so the second query is spared. With
                  // 5 queued rows and 3 parkings, one of them for an action already gone, the
                  // result is (5, 2).
                  if (queued > 0 && (parkTableReady_ || tableExists(db_, kParkTable))) {
                    const auto p = db_.selectOne(
                        QStringLiteral("SELECT COUNT(*) AS n FROM \"QueuedActionParked\" WHERE actionId IN "
                                       "(SELECT id FROM \"QueuedAction\")"));
                    parkedCount = p ? p->value(QStringLiteral("n")).toLongLong() : 0;
                  }
                  return qMakePair(queued, parkedCount);
                }));
}

Result<qint64> QueuedActionLocalDataSource::count() {
  return logged("count", guarded([&] {
                  const auto row = db_.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"QueuedAction\""));
                  return row ? row->value(QStringLiteral("n")).toLongLong() : qint64(0);
                }));
}

Result<bool> QueuedActionLocalDataSource::contains(qint64 id) {
  return logged(
      "contains", guarded([&] {
        return db_.selectOne(QStringLiteral("SELECT 1 AS one FROM \"QueuedAction\" WHERE id = ?"), {id}).has_value();
      }));
}

// Collects into a set, so several actions on one row give its id once. Params `7`, `{"id":9}` and
// `{"customerId":4}` give 7, 9 and 4.
Result<QSet<qint64>> QueuedActionLocalDataSource::entityIdsFor(const QString& repository) {
  return logged("entityIdsFor", guarded([&] {
                  QSet<qint64> ids;
                  const auto rows = db_.select(
                      QStringLiteral("SELECT param FROM \"QueuedAction\" WHERE repository = ?"), {repository});
                  for (const RowMap& row : rows) {
                    const QString param = row.value(QStringLiteral("param")).toString();
                    bool isNumber = false;
                    // The plain number is tried first, as the delete methods store it. One too
                    // large for qint64 fails here, is no JSON object either, and is skipped.
                    const qint64 n = param.trimmed().toLongLong(&isNumber);
                    if (isNumber) {
                      ids.insert(n);
                      continue;
                    }
                    const auto json = decodeJsonValue(param);
                    if (!json || !json->isObject()) continue;
                    const QJsonObject o = json->toObject();
                    // The order matters: the first key holding a whole number wins, so a map with
                    // `id` 3 and `customerId` 4 gives 3 alone.
                    for (const char* key : {"id", "customerId"}) {
                      const QVariant v = o.value(QLatin1String(key)).toVariant();
                      if (isStrictInt(v)) {
                        ids.insert(v.toLongLong());
                        break;
                      }
                    }
                  }
                  return ids;
                }));
}

Result<qint64> enqueueQueuedAction(QueuedActionLocalDataSource& source, const SyncedClock& clock,
                                   const QueuedAction& action) {
  // Success here does not prove that a row was written; a caller that must know can ask contains.
  if (!clock.cloudModeActive()) return Success(action.id);
  const auto r = source.insert(QueuedActionModel::fromEntity(action));
  if (r.isFailure()) return Failure(r.error());
  return Success(action.id);
}

}  // namespace pos
