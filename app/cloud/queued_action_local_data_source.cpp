#include "cloud/queued_action_local_data_source.h"

#include <QJsonObject>

#include "data/entities/record_reader.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {
namespace {
const QString kInsert = QStringLiteral(
    "INSERT OR REPLACE INTO \"QueuedAction\" (id, repository, method, param, isCritical, createdAt) "
    "VALUES (?, ?, ?, ?, ?, ?)");

QVariantList insertArgs(const QueuedActionModel& a) {
  return {a.id, a.repository, a.method, a.param, qint64(a.isCritical ? 1 : 0), a.createdAt};
}

template <typename T>
Result<T> logged(const char* what, Result<T> r) {
  if (r.isFailure())
    logError(QStringLiteral("QueuedActionLocalDataSource.") + QLatin1String(what) + QStringLiteral(": ") +
             r.error().toString());
  return r;
}
}  // namespace

Result<QList<QueuedActionModel>> QueuedActionLocalDataSource::getAll() {
  return logged("getAll", guarded([&] {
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

void QueuedActionLocalDataSource::insertInTransaction(const QueuedActionModel& action) {
  db_.run(kInsert, insertArgs(action));
}

Result<qint64> QueuedActionLocalDataSource::remove(qint64 id) {
  return logged("delete",
                guarded([&] { return db_.run(QStringLiteral("DELETE FROM \"QueuedAction\" WHERE id = ?"), {id}); }));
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

Result<QSet<qint64>> QueuedActionLocalDataSource::entityIdsFor(const QString& repository) {
  return logged("entityIdsFor", guarded([&] {
                  QSet<qint64> ids;
                  const auto rows = db_.select(
                      QStringLiteral("SELECT param FROM \"QueuedAction\" WHERE repository = ?"), {repository});
                  for (const RowMap& row : rows) {
                    const QString param = row.value(QStringLiteral("param")).toString();
                    bool isNumber = false;
                    const qint64 n = param.trimmed().toLongLong(&isNumber);
                    if (isNumber) {
                      ids.insert(n);
                      continue;
                    }
                    const auto json = decodeJsonValue(param);
                    if (!json || !json->isObject()) continue;
                    const QJsonObject o = json->toObject();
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
  if (!clock.cloudModeActive()) return Success(action.id);
  const auto r = source.insert(QueuedActionModel::fromEntity(action));
  if (r.isFailure()) return Failure(r.error());
  return Success(action.id);
}

}  // namespace pos
