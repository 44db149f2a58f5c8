/*
 * Sends queued actions to the cloud and keeps the local queue in step with the outcome. The
 * constructor fills one operation table from the remote sources; dispatch finds the action's call
 * there, replayOne adds the deletion of the row, and replay and sendHeld run replayOne over a
 * list. A failure is classed as passing or permanent, and those two park the permanent ones. A row
 * goes only after its remote call succeeded, so an action may be sent twice but is not lost in
 * between.
 */
#include "cloud/queued_action_repository_impl.h"

#include <QJsonDocument>
#include <algorithm>
#include <utility>

#include "data/entities/record_reader.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {

// The readers of a param look for keys such as `id` at the top level of this object.
QString queuedJsonParam(const RowMap& map) {
  return QString::fromUtf8(QJsonDocument(map.toJson()).toJson(QJsonDocument::Compact));
}

// A bare decimal number, which the readers of a param try before JSON.
QString queuedIdParam(qint64 id) { return QString::number(id); }

// Id and time are fixed here, when the action is made and not when it is stored; together they
// decide its place in the replay.
QueuedAction makeQueuedAction(const QString& repository, const QString& method, const QString& param, bool isCritical) {
  return QueuedAction{generateRowId(), repository, method, param, isCritical, deviceNowText()};
}

bool queuedActionBefore(const QueuedAction& a, const QueuedAction& b) {
  // Actions made at the same recorded time fall back to the id, so the order comes out the same at
  // each reading.
  if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
  return a.id < b.id;
}

// Whatever is not listed counts as transient, the milder mistake: such an action is merely tried
// again, while a permanent one stops going out. A purchase naming a missing product fails with a
// QueuedActionError and so is permanent.
ReplayFailureKind classifyReplayFailure(const Error& e) {
  if (e.kindOf<QueuedParamError>() || e.kindOf<RecordError>() || e.kindOf<QueuedActionError>())
    return ReplayFailureKind::permanent;
  if (isCloudError(e, cloud_code::kNotFound) || isCloudError(e, cloud_code::kInvalidArgument))
    return ReplayFailureKind::permanent;
  return ReplayFailureKind::transient;
}

QueuedActionRepositoryImpl::QueuedActionRepositoryImpl(QueuedActionLocalDataSource& local, CloudDocumentStore& store,
                                                       OnlineTest isOnline, std::shared_ptr<const SyncedClock> clock)
    : local_(local),
      isOnline_(std::move(isOnline)),
      clock_(std::move(clock)),
      user_(store),
      transaction_(store),
      product_(store),
      purchase_(store),
      expense_(store),
      customer_(store),
      customerAccount_(store),
      accountMovement_(store),
      supplier_(store),
      category_(store) {
  // The handlers refer to these members, so the sources must exist before this and outlive the
  // table. The header declares operations_ last, which has it built after them and destroyed
  // before them. A source left out here would have its actions fail as unsupported.
  registerQueuedOperations(operations_, user_);
  registerQueuedOperations(operations_, transaction_);
  registerQueuedOperations(operations_, product_);
  registerQueuedOperations(operations_, purchase_);
  registerQueuedOperations(operations_, expense_);
  registerQueuedOperations(operations_, customer_);
  registerQueuedOperations(operations_, customerAccount_);
  registerQueuedOperations(operations_, accountMovement_);
  registerQueuedOperations(operations_, supplier_);
  registerQueuedOperations(operations_, category_);
}

Result<QList<QueuedAction>> QueuedActionRepositoryImpl::getAll() {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  const auto rows = local_.getAll();
  if (rows.isFailure()) return Failure(rows.error());
  QList<QueuedAction> out;
  for (const auto& m : rows.data()) out.append(QueuedAction::fromModel(m));
  // Rows arrive in table order; sorting by time lets the creation of a record go out before a
  // later change to it.
  std::stable_sort(out.begin(), out.end(), queuedActionBefore);
  return Success(out);
}

// Carries no thread assertion, unlike its neighbours, because it may run on the cloud pool. Keep
// database access and held_ out of it.
Result<Unit> QueuedActionRepositoryImpl::dispatch(const QueuedAction& a) { return operations_.dispatch(a); }

Result<bool> QueuedActionRepositoryImpl::replayOne(const QueuedAction& action) {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  // The open transaction may still be rolled back, and the cloud would then hold a change the
  // local database never kept.
  if (local_.database().inTransaction())
    return Failure(QStringLiteral("Queued action %1 not sent: a local transaction is open").arg(action.id));
  const auto sent = dispatch(action);
  if (sent.isFailure()) {
    Error e = sent.error();
    // Gives the log and the owner some text when the error brings none.
    if (e.toString().isEmpty()) e = Error::fromMessage(QStringLiteral("Unknown error"));
    logError(QStringLiteral("Queued action %1.%2 (%3) failed: %4 %5")
                 .arg(action.repository, action.method, QString::number(action.id), e.toString(),
                      e.isTyped() ? e.message : QString()));
    return Failure(e);
  }
  // If this deletion fails, the cloud already has the change but the row remains, so the next
  // replay sends it again. Remote operations must therefore bear being repeated.
  const auto removed = local_.remove(action.id);
  if (removed.isFailure()) return Failure(removed.error());
  return Success(true);
}

void QueuedActionRepositoryImpl::holdUntilCommit(const QueuedAction& action) {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  // Held in memory only. The caller stores the row itself, so losing this list just leaves the
  // action to the replay.
  held_.append(action);
}

int QueuedActionRepositoryImpl::sendHeld(const SendFailure& onFailure) {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  // Returns before the list is taken, so actions held during an open transaction are still there
  // for the call after the commit.
  if (held_.isEmpty() || local_.database().inTransaction()) return 0;
  // Emptied before anything is sent, so an action held meanwhile, for instance from onFailure,
  // joins a fresh list and does not disturb this loop. Offline, the taken list is let go, as the
  // rows remain queued.
  const QList<QueuedAction> held = std::exchange(held_, {});
  if (!isOnline()) return 0;
  int sent = 0;
  for (const auto& a : held) {
    const auto stored = local_.contains(a.id);
    // A missing row was rolled back, dropped or already sent. A failed lookup is treated alike,
    // since the replay can still pick the action up.
    if (stored.isFailure() || !stored.data()) continue;
    const auto r = replayOne(a);
    if (r.isSuccess()) {
      ++sent;
      continue;
    }
    if (onFailure) onFailure(a, r.error());
    // With three held actions where the second times out, the third is not tried and the result is
    // 1. Had the second failed for good, it would be parked and the third sent.
    if (classifyReplayFailure(r.error()) == ReplayFailureKind::transient) break;
    (void)park(a, r.error());
  }
  return sent;
}

// Each action adds to exactly one of sent, failed, skipped and passedBy, while parked counts a
// part of failed. Five actions, of which one was parked before, two go out, one times out and one
// is refused as invalid, give sent 2, failed 2, parked 1 and passedBy 1.
QueueReplayReport QueuedActionRepositoryImpl::replay(const QList<QueuedAction>& actions) {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  QueueReplayReport report;
  QSet<qint64> sentIds;
  // Unreadable parkings: every action goes, as before parking existed.
  const QHash<qint64, ParkedQueuedAction> parked = local_.parked().valueOr({});
  for (const auto& a : actions) {
    if (parked.contains(a.id)) {
      ++report.passedBy;
      continue;
    }
    // Asked anew for each action, so a connection lost midway skips the rest without failed calls.
    if (!isOnline()) {
      ++report.skipped;
      continue;
    }
    const auto r = replayOne(a);
    if (r.isSuccess()) {
      ++report.sent;
      if (!held_.isEmpty()) sentIds.insert(a.id);
    } else {
      ++report.failed;
      const ReplayFailureKind kind = classifyReplayFailure(r.error());
      report.failures.append({a, r.error(), kind});
      // If the parking cannot be stored, the action is not counted as parked and goes out again
      // with the next replay.
      if (kind == ReplayFailureKind::permanent && park(a, r.error()).isSuccess()) ++report.parked;
    }
  }
  // Sent actions leave the held list too, so heldCount does not go on counting them.
  if (!sentIds.isEmpty()) held_.removeIf([&](const QueuedAction& a) { return sentIds.contains(a.id); });
  return report;
}

Result<Unit> QueuedActionRepositoryImpl::drop(qint64 actionId) {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  const auto r = local_.remove(actionId);
  if (r.isFailure()) return Failure(r.error());
  // Done only after the row is gone, so a failed deletion leaves the action both queued and held.
  held_.removeIf([actionId](const QueuedAction& a) { return a.id == actionId; });
  return Success();
}

Result<Unit> QueuedActionRepositoryImpl::park(const QueuedAction& action, const Error& error) {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  ParkedQueuedAction p;
  p.actionId = action.id;
  // Class and kind are what parkedQueuedError later reads back; the message is kept for the
  // details.
  p.errorClass = error.className;
  p.errorKind = error.kind;
  p.message = error.isTyped() ? error.message : error.toString();
  p.parkedAt = deviceNowText();
  const auto r = local_.park(p);
  if (r.isSuccess())
    logError(QStringLiteral("Queued action %1.%2 (%3) parked")
                 .arg(action.repository, action.method, QString::number(action.id)));
  return r;
}

Result<QList<QueuedActionEntry>> QueuedActionRepositoryImpl::entries() {
  POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
  const auto all = getAll();
  if (all.isFailure()) return Failure(all.error());
  const auto parked = local_.parked();
  // Fails here, where replay would go on without the parkings: the list would otherwise show
  // parked actions as still waiting to go.
  if (parked.isFailure()) return Failure(parked.error());
  QList<QueuedActionEntry> out;
  out.reserve(all.data().size());
  for (const QueuedAction& a : all.data()) {
    QueuedActionEntry e{a, std::nullopt};
    if (const auto it = parked.data().constFind(a.id); it != parked.data().cend()) e.parked = *it;
    out.append(e);
  }
  return Success(out);
}

Result<QList<bool>> SendQueuedActions::call(const QList<QueuedAction>& actions) {
  return guarded([&] {
    QList<bool> flags;
    for (const auto& a : actions) {
      // A skipped action leaves no gap, so flags do not line up with actions by index: three
      // actions with the second skipped give two flags. Unlike replay, this neither parks failures
      // nor passes parked actions by.
      if (!repo_.isOnline()) continue;
      flags.append(repo_.replayOne(a).isSuccess());
    }
    return flags;
  });
}

QueueReplayReport replayQueue(QueuedActionRepositoryImpl& repo) {
  const auto actions = GetQueuedActions(repo).call();
  if (actions.isFailure() || actions.data().isEmpty()) return {};
  // replay keeps the order it is given, so it relies on getAll having sorted the list.
  return repo.replay(actions.data());
}

}  // namespace pos
