/*
 * Turns a stored queue row into the remote call it names. The row's texts are resolved to an
 * operation, whose enum value indexes the handler array, and the handler runs on the row. The
 * param readers and handlers report trouble by throwing, which dispatch returns as a failed
 * Result. Handlers must be added before their rows are dispatched.
 */
#include "cloud/queued_operation_table.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "cloud/queued_action_local_data_source.h"
#include "data/platform/log.h"

namespace pos {

RowMap queuedMapParam(const QString& param) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(param.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) throw AppException(QueuedParamError::invalidJson, error.errorString());
  if (!doc.isObject()) throw AppException(QueuedParamError::notAMap, QStringLiteral("The param is not a map"));
  return RowMap::fromJson(doc.object());
}

qint64 queuedIdOf(const QString& param) {
  // An empty text or "12a" clears ok and throws, so neither passes for id 0.
  bool ok = false;
  const qint64 id = param.toLongLong(&ok);
  if (!ok) throw AppException(QueuedParamError::notAnInteger, QStringLiteral("Not a decimal integer: ") + param);
  return id;
}

void QueuedOperationTable::add(QueuedOperation op, Handler handler) {
  Handler& slot = handlers_[index(op)];
  if (slot) {
    logError(QStringLiteral("Queued operation %1.%2 registered twice").arg(queuedRepository(op), queuedMethod(op)));
    return;
  }
  slot = std::move(handler);
}

Result<Unit> QueuedOperationTable::dispatch(const QueuedAction& action) const {
  return guarded([&] {
    const std::optional<QueuedOperation> op = queuedOperationOf(action);
    // Tested before the call, because invoking an empty std::function would throw
    // std::bad_function_call instead of the unsupported error.
    if (!op || !handles(*op))
      throw AppException(QueuedActionError::unsupported,
                         QStringLiteral("Unsupported queued action: ") + action.repository + '.' + action.method);
    handlers_[index(*op)](action);
    return Unit{};
  });
}

}  // namespace pos
