/*
 * Sends queued actions to the cloud on a worker and settles the results in the local queue, one
 * slice at a time. sendHeld and replay append a batch to waiting_, next starts the front batch
 * when nothing is in flight, and finished deletes sent rows, handles failures and calls next
 * again. A batch with replayDone goes in slices, continues past failures within a slice and ends
 * with a report; one without it is sent as a single slice and stops at the first transient
 * failure.
 */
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

// The worker dispatches through a plain pointer to the queue, so the queue must outlive this
// object. Stopping first lets the wait end without sending the rest of the slice.
CloudSender::~CloudSender() {
  senders().remove(&queue_);
  stop_->stop();
  current_.waitForFinished();
}

CloudSender* CloudSender::of(const QueuedActionRepositoryImpl* queue) {
  return queue ? senders().value(queue) : nullptr;
}

// Returns how many actions were handed over, not how many were sent. Inside an open transaction it
// leaves the held list untouched, since those rows may still be rolled back.
int CloudSender::sendHeld(const QueuedActionRepositoryImpl::SendFailure& onFailure) {
  if (queue_.heldCount() == 0 || queue_.local().database().inTransaction()) return 0;
  const QList<QueuedAction> held = queue_.held();
  // Forgetting them here loses nothing when offline: the stored rows stay in the queue for a
  // replay.
  queue_.forgetHeld();
  if (!queue_.isOnline()) return 0;
  QList<QueuedAction> committed;
  for (const auto& a : held) {
    // An action whose row is not stored, as after a rollback, must not reach the cloud.
    const auto stored = queue_.local().contains(a.id);
    if (stored.isSuccess() && stored.data()) committed.append(a);
  }
  if (committed.isEmpty()) return 0;
  Batch batch;
  batch.actions = committed;
  batch.onFailure = onFailure;
  waiting_.push_back(std::move(batch));
  next();
  return static_cast<int>(committed.size());
}

void CloudSender::replay(const QList<QueuedAction>& actions, ReplayDone done) {
  if (!queue_.isOnline()) {
    QueueReplayReport report;
    report.skipped = static_cast<int>(actions.size());
    // Posted rather than called directly, so the caller gets this report only after replay has
    // returned.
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
  Batch batch;
  batch.actions = toSend;
  batch.replayDone = std::move(done);
  batch.passedBy = passedBy;
  waiting_.push_back(std::move(batch));
  next();
}

void CloudSender::next() {
  if (inFlight_ || waiting_.empty()) return;
  Batch batch = std::move(waiting_.front());
  waiting_.pop_front();
  const bool everyOne = static_cast<bool>(batch.replayDone);
  QList<QueuedAction> slice;
  if (everyOne) {
    while (batch.nextAction < batch.actions.size() && slice.size() < kReplaySlice) {
      const QueuedAction& a = batch.actions.at(batch.nextAction++);
      // The list may be older than the queue: a row gone by now was settled in the meantime and is
      // counted, not sent again. If the lookup fails, the action is sent anyway.
      const auto stored = queue_.local().contains(a.id);
      if (stored.isSuccess() && !stored.data())
        ++batch.sentMeanwhile;
      else
        slice.append(a);
    }
  } else {
    slice = batch.actions;
  }
  // An empty slice still goes through finished, so a replay whose actions are all parked or
  // already gone gets its report.
  if (slice.isEmpty()) {
    finished(std::move(batch), slice, {});
    return;
  }
  inFlight_ = true;
  QueuedActionRepositoryImpl* queue = &queue_;
  auto stop = stop_;
  // Shared between the worker, which fills it, and the completion handler, which reads it once the
  // work has ended.
  auto outcome = std::make_shared<Outcome>();
  auto running = std::make_shared<Batch>(std::move(batch));
  current_ = runCloudCall(
      this,
      [queue, stop, outcome, everyOne, slice] {
        CloudStopScope scope(stop);
        for (const auto& a : slice) {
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
      [this, running, slice, outcome] {
        inFlight_ = false;
        finished(std::move(*running), slice, *outcome);
      });
}

void CloudSender::deleteSentRows(const QList<qint64>& ids) {
  if (ids.isEmpty()) return;
  // One short write for the slice, not one commit per row.
  try {
    queue_.local().database().transaction([&] {
      for (qint64 id : ids) {
        const auto removed = queue_.local().remove(id);
        // A failed removal is only logged, so the other rows of the slice can still be deleted.
        if (removed.isFailure()) logError(QStringLiteral("CloudSender: ") + removed.error().toString());
      }
    });
  } catch (...) {
    // Left queued: the next replay finds them sent (every action is safe twice).
    logError(QStringLiteral("CloudSender: ") + Error::fromCurrentException().toString());
  }
}

void CloudSender::finished(Batch batch, const QList<QueuedAction>& slice, const Outcome& outcome) {
  if (queue_.local().database().inTransaction()) {
    // Rows are deleted by the one writer only: after its commit.
    inFlight_ = true;  // nothing else starts before this slice is settled
    QTimer::singleShot(20, this, [this, batch = std::move(batch), slice, outcome]() mutable {
      inFlight_ = false;
      finished(std::move(batch), slice, outcome);
    });
    return;
  }
  deleteSentRows(outcome.sent);
  sent_ += static_cast<int>(outcome.sent.size());
  int parked = 0;
  int transient = 0;
  for (const auto& [action, error] : outcome.failed) {
    logError(QStringLiteral("Queued action %1.%2 (%3) failed: %4 %5")
                 .arg(action.repository, action.method, QString::number(action.id), error.toString(),
                      error.isTyped() ? error.message : QString()));
    if (batch.onFailure) batch.onFailure(action, error);
    const ReplayFailureKind kind = classifyReplayFailure(error);
    // A transient failure leaves the row queued for a later replay; only a permanent one is
    // parked.
    if (kind == ReplayFailureKind::transient) ++transient;
    // One that can never succeed is set aside so it no longer blocks the rest.
    if (kind == ReplayFailureKind::permanent && queue_.park(action, error).isSuccess()) ++parked;
    if (batch.replayDone) batch.report.failures.append({action, error, kind});
  }
  if (batch.replayDone) {
    QueueReplayReport& report = batch.report;
    report.sent += static_cast<int>(outcome.sent.size());
    report.failed += static_cast<int>(outcome.failed.size());
    report.parked += parked;
    // Five transient failures in a slice of five mean the cloud is unreachable, and the replay
    // ends early; one success or one other failure among them lets it go on.
    const bool cloudAway = !slice.isEmpty() && transient == slice.size();
    if (batch.nextAction < batch.actions.size() && (cloudAway || !queue_.isOnline()))
      batch.nextAction = batch.actions.size();  // the rest wait for the next replay
    if (batch.nextAction < batch.actions.size()) {
      // Its next slice before anything handed in meanwhile: the order holds.
      waiting_.push_front(std::move(batch));
    } else {
      report.passedBy = batch.passedBy;
      // Of 10 actions with 4 sent, 1 failed and 2 gone meanwhile, 3 are skipped. Parked ones were
      // never in the batch, so passedBy is reported separately.
      report.skipped =
          static_cast<int>(batch.actions.size()) - report.sent - report.failed - batch.sentMeanwhile;
      const ReplayDone done = batch.replayDone;
      const QueueReplayReport copy = report;
      done(copy);
    }
  }
  // If the callback above has already started another batch, this call returns at once because
  // inFlight_ is set.
  next();
}

}  // namespace pos
