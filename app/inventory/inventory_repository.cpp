/*
 * Runs the count operations of the local data source and returns each outcome as a Result:
 * guarded() turns a throw into a failure, logged() writes that failure to the log, and operations
 * that change data also log what they did. An approval runs in two steps that have to keep their
 * order. write() changes the stock and, when asked, queues one action per changed product in the
 * same transaction; sendStaged() then hands those actions to the queue once the commit is done.
 * call() does both in a row, while a worker can run write() itself and leave the sending to the UI
 * thread.
 */
#include "inventory/inventory_repository.h"

#include "cloud/cloud_write_path.h"
#include "cloud/queued_action_local_data_source.h"
#include "cloud/queued_action_vocabulary.h"
#include "data/db/app_database.h"
#include "data/entities/product.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "inventory/inventory_scope.h"

namespace pos {

namespace {

// Passes the result through unchanged, so it can wrap a call in a return statement. Only a failure
// leaves a log line, with the operation's name in front of the error.
template <typename T>
Result<T> logged(Result<T> result, const QString& what) {
  if (result.isFailure()) writeLog(LogLevel::warning, what + QStringLiteral(": ") + result.error().toString());
  return result;
}

// Ids 3 and 5 give "[3, 5]", and an empty list gives "[]".
QString idsText(const QList<qint64>& ids) {
  QStringList parts;
  for (qint64 id : ids) parts << QString::number(id);
  return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

// Takes the highest sequence found under the prefix and adds one: with 7 as the highest for device
// "B" in 2026, the answer is "B-I-2026-008". Nothing is reserved here, so the number counts as
// taken only once a count is stored with it.
std::optional<QString> InventoryRepositoryImpl::nextInventoryCountNumber(const QString& ownerId,
                                                                         const QString& deviceCode, int year) {
  try {
    const QString prefix = inventoryNumberPrefix(deviceCode, year);
    return formatInventoryNumber(prefix, local_->maxNumberSequence(ownerId, prefix) + 1);
  } catch (...) {
    // A failure is logged and answered with no number instead of an error, so a count can still be
    // created without one.
    writeLog(LogLevel::warning, QStringLiteral("inventory number: ") + Error::fromCurrentException().toString());
    return std::nullopt;
  }
}

Result<qint64> InventoryRepositoryImpl::createCount(const InventoryCount& count) {
  auto r = logged(guarded([&] { return local_->insertCount(count); }), QStringLiteral("createCount"));
  // A count without a number is logged with "-" in its place, followed by its scope and the
  // scope's ids.
  if (r.isSuccess())
    writeLog(LogLevel::warning, count.number.value_or(QStringLiteral("-")) + QLatin1Char(' ') + count.scope +
                                    QLatin1Char(' ') + idsText(count.scopeIds));
  return r;
}

Result<QList<InventoryCount>> InventoryRepositoryImpl::listCounts(const QString& ownerId, int limit, int offset) {
  return logged(guarded([&] { return local_->listCounts(ownerId, limit, offset); }), QStringLiteral("listCounts"));
}

Result<std::optional<InventoryCount>> InventoryRepositoryImpl::getCount(qint64 countId) {
  return logged(guarded([&] { return local_->getCount(countId); }), QStringLiteral("getCount"));
}

Result<QList<InventoryLine>> InventoryRepositoryImpl::listLinesForDevice(qint64 countId, const QString& deviceId) {
  return logged(guarded([&] { return local_->listLinesForDevice(countId, deviceId); }),
                QStringLiteral("listLinesForDevice"));
}

Result<InventoryLine> InventoryRepositoryImpl::saveCountLine(bool add, qint64 countId, qint64 productId,
                                                             qint64 quantity, const QString& ownerId) {
  auto r = logged(guarded([&] { return local_->saveCountLine(add, countId, productId, quantity, ownerId); }),
                  QStringLiteral("saveCountLine"));
  // The log line is built from the saved line, not from the arguments, so it shows the total the
  // count now holds: adding 3 to an earlier 5 reads "+3 → 8", while replacing it with 3 reads "=3
  // → 3".
  if (r.isSuccess()) {
    const InventoryLine& l = r.data();
    // Both the user and the device are optional and may be blank. Whichever is there gets logged,
    // and "-" stands for neither.
    QStringList who;
    if (l.actor && l.actor->userName && !l.actor->userName->isEmpty()) who << *l.actor->userName;
    if (l.actor && l.actor->deviceName && !l.actor->deviceName->isEmpty()) who << *l.actor->deviceName;
    writeLog(LogLevel::warning,
             QStringLiteral("\u00AB%1\u00BB %2%3 \u2192 %4 by %5")
                 .arg(l.productName.value_or(QString()), add ? QStringLiteral("+") : QStringLiteral("="))
                 .arg(quantity)
                 .arg(l.counted)
                 .arg(who.isEmpty() ? QStringLiteral("-") : who.join(QStringLiteral(" • "))));
  }
  return r;
}

Result<qint64> InventoryRepositoryImpl::requestRecount(qint64 countId, qint64 productId) {
  auto r =
      logged(guarded([&] { return local_->requestRecount(countId, productId); }), QStringLiteral("requestRecount"));
  // The value is the number of lines the recount touched, which the log line reports.
  if (r.isSuccess())
    writeLog(LogLevel::warning,
             QStringLiteral("count %1 product %2: %3 lines").arg(countId).arg(productId).arg(r.data()));
  return r;
}

Result<bool> InventoryRepositoryImpl::cancelCount(qint64 countId) {
  auto r = logged(guarded([&] { return local_->cancelCount(countId); }), QStringLiteral("cancelCount"));
  // Success only means that the call did not throw. Whether the count was cancelled is the bool
  // inside, so both outcomes are logged and callers have to read the value too.
  if (r.isSuccess()) writeLog(LogLevel::warning, QStringLiteral("%1 %2").arg(countId).arg(r.data() ? "true" : "false"));
  return r;
}

Result<QList<QPair<InventoryLine, std::optional<QString>>>> InventoryRepositoryImpl::listOpenLinesForProduct(
    qint64 productId) {
  return logged(guarded([&] { return local_->listOpenLinesForProduct(productId); }),
                QStringLiteral("listOpenLinesForProduct"));
}

namespace {

// Changes of -3 for product 5 and 4 for product 9 in count 12 read "12: 2 products changed {5: -3,
// 9: 4}".
void logApproval(qint64 countId, const StockChanges& changes) {
  QStringList parts;
  for (const auto& [id, change] : changes) parts << QStringLiteral("%1: %2").arg(id).arg(change);
  writeLog(LogLevel::warning, QStringLiteral("%1: %2 products changed {%3}")
                                  .arg(countId)
                                  .arg(changes.size())
                                  .arg(parts.join(QStringLiteral(", "))));
}

}  // namespace

// Approves without touching the queue: anything to be stored beside a stock change has to be done
// by the caller's onChanged hook. The use case below passes its own hook straight to the data
// source instead.
Result<StockChanges> InventoryRepositoryImpl::approveCount(qint64 countId, const StockChangedHook& onChanged,
                                                           const ApprovalProgress& progress) {
  auto r = logged(guarded([&] { return local_->approveCount(countId, onChanged, progress); }),
                  QStringLiteral("approveCount"));
  if (r.isSuccess()) logApproval(countId, r.data());
  return r;
}

ApproveInventoryCountUseCase::Outcome ApproveInventoryCountUseCase::write(InventoryLocalDataSource& local,
                                                                          qint64 countId, bool stageActions,
                                                                          const ApprovalProgress& progress,
                                                                          bool inOpenTransaction) {
  AppDatabase& db = local.database();
  Outcome out;
  // Left empty when no actions are wanted; the data source gets it either way.
  StockChangedHook stage;
  // Without a stored queue nothing is staged: the product read and its action
  // per changed line would only be thrown away.
  if (stageActions) {
    // One time for every action, as for the movements.
    const QString at = deviceNowText();
    // Runs once per stock change while the approval is still being written, so the action and the
    // change are committed or rolled back together. It holds references to db and out, which is
    // fine only because it is not used after this call returns.
    stage = [&db, &out, at, countId](qint64 productId, qint64 change) {
      // The product is read on the approval's own connection, which sees the writes of the
      // transaction still open there.
      const auto row = db.selectOne(QStringLiteral("SELECT * FROM \"Product\" WHERE \"id\" = ? LIMIT 1"), {productId});
      // A product whose row is gone has nothing to send, so no action is staged for it and the
      // approval goes on.
      if (!row) return;
      auto product = ProductModel::fromMap(*row);
      // Thrown rather than skipped: an unreadable product stops the whole approval, so no stock
      // change is kept without its action.
      if (product.isFailure()) throw MessageException(product.error().toString());
      RowMap param = product.data().toMap();
      // The change travels beside the product's fields as a signed difference, not as a new stock
      // figure: 10 in stock and 7 counted is sent as -3.
      param.insert(kStockDeltaKey, change);
      // Keyed by the count: a count approved on two devices before they sync corrects the cloud's stock once.
      param.insert(kStockOperationKey, QStringLiteral("inventory-%1").arg(countId));
      // Each action gets its own row id, because one approval can stage many. The repository and
      // method names come from the same operation, so they have to be changed together.
      const QueuedAction action{generateRowId(),
                                queuedRepository(QueuedOperation::updateProduct),
                                queuedMethod(QueuedOperation::updateProduct),
                                queuedJsonParam(param),
                                true,
                                at};
      QueuedActionLocalDataSource(db).insertInTransaction(QueuedActionModel::fromEntity(action));
      // Kept in memory as well as in the table, since sendStaged() needs the same actions after
      // the commit.
      out.staged << action;
    };
  }
  // Both paths take the same hook and progress callback. They differ in who owns the transaction:
  // in an open one, the caller commits or rolls back, and the log line below is written before
  // that happens.
  const StockChanges changes = inOpenTransaction ? local.approveCountInOpenTransaction(countId, stage, progress)
                                                 : local.approveCount(countId, stage, progress);
  out.changed = int(changes.size());
  logApproval(countId, changes);
  return out;
}

void ApproveInventoryCountUseCase::sendStaged(AppDatabase& db, QueuedActionRepositoryImpl* queue,
                                              const QList<QueuedAction>& staged) {
  // Without a queue the approval stays local and there is nothing to send.
  if (!queue) return;
  // Every action is handed over before the single send below, so that one send covers them all.
  for (const QueuedAction& a : staged) queue->holdUntilCommit(a);
  // Sent once committed; a failed send stays queued for the replay.
  CloudWritePath(db, *queue).sendAfterCommit();
}

Result<int> ApproveInventoryCountUseCase::call(qint64 countId) {
  // Emptied first, so that after a failed approval lastStaged() does not return the actions of an
  // earlier one.
  staged_.clear();
  const bool stage = queue_ && queue_->storesActions();
  auto approved = logged(guarded([&] { return write(repository_.local(), countId, stage); }),
                         QStringLiteral("approveCount"));
  // Returns before anything is sent: actions staged by a failed approval were rolled back with it.
  if (approved.isFailure()) return Failure(approved.error());
  staged_ = approved.data().staged;
  sendStaged(repository_.local().database(), queue_, staged_);
  return Success(approved.data().changed);
}

}  // namespace pos
