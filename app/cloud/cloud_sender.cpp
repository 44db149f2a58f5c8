#include "cloud/cloud_sender.h"

#include <QHash>
#include <QTimer>

#include "cloud/cloud_call.h"
#include "data/platform/log.h"

namespace pos {
namespace {
QHash<const QueuedActionRepositoryImpl*, CloudSender*>& senders() {
  static QHash<const QueuedActionRepositoryImpl*, CloudSender*> map;
  return map;
}
}  // namespace

CloudSender::CloudSender(QueuedActionRepositoryImpl& queue, QObject* parent) : QObject(parent), queue_(queue) {
  senders().insert(&queue_, this);
}

CloudSender::~CloudSender() {
  senders().remove(&queue_);
  stop_->stop();
  current_.waitForFinished();
}

CloudSender* CloudSender::of(const QueuedActionRepositoryImpl* queue) {
  return queue ? senders().value(queue) : nullptr;
}

int CloudSender::sendHeld(const QueuedActionRepositoryImpl::SendFailure& onFailure) {
  if (queue_.heldCount() == 0 || queue_.local().database().inTransaction()) return 0;
  const QList<QueuedAction> held = queue_.held();
  queue_.forgetHeld();
  if (!queue_.isOnline()) return 0;
  QList<QueuedAction> committed;
  for (const auto& a : held) {
    const auto stored = queue_.local().contains(a.id);
    if (stored.isSuccess() && stored.data()) committed.append(a);
  }
  if (committed.isEmpty()) return 0;
  waiting_.push_back(Batch{committed, onFailure, {}});
  next();
  return static_cast<int>(committed.size());
}

void CloudSender::replay(const QList<QueuedAction>& actions, ReplayDone done) {
  if (!queue_.isOnline()) {
    QueueReplayReport report;
    report.skipped = static_cast<int>(actions.size());
    QMetaObject::invokeMethod(
        this, [done, report] { done(report); }, Qt::QueuedConnection);
    return;
  }
  // A parked action waits for the owner: the replay passes it by.
  const auto parked = queue_.local().parked().valueOr({});
  QList<QueuedAction> toSend;
  int passedBy = 0;
  for (const auto& a : actions) {
    if (parked.contains(a.id))
      ++passedBy;
    else
      toSend.append(a);
  }
  waiting_.push_back(Batch{toSend, {}, std::move(done), passedBy});
  next();
}

void CloudSender::next() {
  if (inFlight_ || waiting_.empty()) return;
  inFlight_ = true;
  Batch batch = std::move(waiting_.front());
  waiting_.pop_front();
  QueuedActionRepositoryImpl* queue = &queue_;
  auto stop = stop_;
  auto outcome = std::make_shared<Outcome>();
  const bool everyOne = static_cast<bool>(batch.replayDone);
  current_ = runCloudCall(
      this,
      [queue, stop, outcome, everyOne, actions = batch.actions] {
        CloudStopScope scope(stop);
        for (const auto& a : actions) {
          if (stop->stopped()) return;
          const auto r = queue->dispatch(a);
          if (r.isSuccess()) {
            outcome->sent.append(a.id);
            continue;
          }
          outcome->failed.append({a, r.error()});
          // After a fault that may pass the rest wait for the replay, in order.
          if (!everyOne && classifyReplayFailure(r.error()) == ReplayFailureKind::transient) return;
        }
      },
      [this, batch, outcome] { finished(batch, *outcome); });
}

void CloudSender::finished(const Batch& batch, const Outcome& outcome) {
  if (queue_.local().database().inTransaction()) {
    // Rows are deleted by the one writer only: after its commit.
    QTimer::singleShot(20, this, [this, batch, outcome] { finished(batch, outcome); });
    return;
  }
  for (qint64 id : outcome.sent) {
    const auto removed = queue_.local().remove(id);
    if (removed.isFailure()) logError(QStringLiteral("CloudSender: ") + removed.error().toString());
    ++sent_;
  }
  int parked = 0;
  for (const auto& [action, error] : outcome.failed) {
    logError(QStringLiteral("Queued action %1.%2 (%3) failed: %4 %5")
                 .arg(action.repository, action.method, QString::number(action.id), error.toString(),
                      error.isTyped() ? error.message : QString()));
    if (batch.onFailure) batch.onFailure(action, error);
    // One that can never succeed is set aside so it no longer blocks the rest.
    if (classifyReplayFailure(error) == ReplayFailureKind::permanent && queue_.park(action, error).isSuccess())
      ++parked;
  }
  inFlight_ = false;
  if (batch.replayDone) {
    QueueReplayReport report;
    report.sent = static_cast<int>(outcome.sent.size());
    report.failed = static_cast<int>(outcome.failed.size());
    report.parked = parked;
    report.passedBy = batch.passedBy;
    report.skipped = static_cast<int>(batch.actions.size()) - report.sent - report.failed;
    for (const auto& [action, error] : outcome.failed)
      report.failures.append({action, error, classifyReplayFailure(error)});
    batch.replayDone(report);
  }
  next();
}

}  // namespace pos
