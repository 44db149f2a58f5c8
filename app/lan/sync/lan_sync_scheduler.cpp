/*
 * Drives the sync runs from a timer and turns each outcome into one published LanSyncInfo.
 * syncNow() checks the store and its link, starts the runner, and its callback either publishes
 * the connected state and starts the side jobs (pictures, device code, log upload) or hands the
 * error to onRunFailed(). Runs that get past the early checks and those that don't both close
 * through finishRun(), which answers the waiting callers. The side jobs have their own running
 * flags and do not delay or change the result of the run. offlineSince_ links the runs: the first
 * failure sets it, a success clears it, and the search for a moved host measures from it.
 */
#include "lan/sync/lan_sync_scheduler.h"
#include "data/platform/app_context.h"

#include <QTimer>

#include "data/platform/log.h"
#include "lan/lan_error.h"

namespace pos {

// The names are looked up by the enum's numeric value, so they must stay in the order of
// LanSyncStatus: offline is 2 and gives "LanSyncStatus.offline". A new status needs its name at
// the same position.
QString lanSyncStatusText(LanSyncStatus status) {
  static const char* names[] = {"inactive", "connected",    "offline",       "unauthorized",
                                "error",    "storeDeleted", "updateRequired"};
  return QStringLiteral("LanSyncStatus.") + QLatin1String(names[int(status)]);
}

LanSyncScheduler::LanSyncScheduler(LanSyncSchedulerDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  if (!deps_.clock) deps_.clock = std::make_shared<SystemClock>();
}

LanSyncScheduler::~LanSyncScheduler() {
  ++generation_;
  if (timer_) timer_->stop();
}

bool LanSyncScheduler::timerActive() const { return timer_ && timer_->isActive(); }

void LanSyncScheduler::publish(LanSyncInfo info) {
  // An unchanged state emits nothing, so repeated identical outcomes do not disturb listeners. The
  // state is stored before the signal, so a slot that reads state() sees the new one.
  if (info == state_) return;
  state_ = std::move(info);
  emit changed(state_);
}

void LanSyncScheduler::onSessionChanged(const SessionState& session) {
  // A session still loading says nothing final about its mode, so the timer is left as it is.
  if (session.loading) return;
  if (session.mode != AppMode::linked) {
    if (timerActive()) {
      timer_->stop();
      offlineSince_.reset();
      publish(LanSyncInfo{});
    }
    return;
  }
  // Further session changes in linked mode neither restart the interval nor start an extra run.
  if (timerActive()) return;
  if (!timer_) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { syncNow(); });
  }
  timer_->start(deps_.intervalMs);
  // The timer first fires after a full interval, so the first run is started by hand.
  syncNow();
}

PendingCounts LanSyncScheduler::pendingCounts(const QString& storeId) {
  try {
    return deps_.log->pendingCounts(deps_.records->readCursor(storeId).pushed);
  } catch (...) {
    return {};
  }
}

void LanSyncScheduler::syncNow(std::function<void(bool)> done) {
  // Queued before the running check, so a caller who arrives during a run is told how that run
  // ends.
  if (done) waiters_ << std::move(done);
  if (running_) return;
  const auto storeId = deps_.storeId ? deps_.storeId() : std::nullopt;
  if (!storeId || storeId->isEmpty()) return finishRun(false);
  // A store already marked as deleted is not asked for again: the host is not contacted, and just
  // the status and the pending counts change in the last state.
  if (deps_.records->isStoreDeleted(*storeId)) {
    const PendingCounts p = pendingCounts(*storeId);
    LanSyncInfo info = state_;
    info.status = LanSyncStatus::storeDeleted;
    info.pendingSales = p.sales;
    info.pendingChanges = p.changes;
    publish(info);
    return finishRun(false);
  }
  const auto link = deps_.records->pairedHostOf(*storeId);
  // Without a link there is nobody to ask, which is shown as unauthorized. The info starts empty,
  // so the last sync time and host name disappear from the state.
  if (!link) {
    if (!offlineSince_) offlineSince_ = now();
    const PendingCounts p = pendingCounts(*storeId);
    LanSyncInfo info;
    info.status = LanSyncStatus::unauthorized;
    info.offlineSince = offlineSince_;
    info.pendingSales = p.sales;
    info.pendingChanges = p.changes;
    publish(info);
    return finishRun(false);
  }
  running_ = true;
  // Read before the run, since the callback overwrites the state before it decides about the
  // pictures.
  const bool wasConnected = state_.status == LanSyncStatus::connected;
  const int gen = generation_;
  const QString store = *storeId;
  const HostLink target = *link;
  thenWhileAlive(deps_.runner->run(target), this, [this, gen, store, target, wasConnected](Result<SyncRunResult> r) {
    if (gen != generation_) return;
    try {
      if (r.isFailure()) {
        onRunFailed(store, target, r.error());
        return finishRun(false);
      }
      const SyncRunResult& run = r.data();
      if (run.permitRevoked && deps_.dropOwnerEditRight) deps_.dropOwnerEditRight();
      offlineSince_.reset();
      LanSyncInfo info;
      info.status = LanSyncStatus::connected;
      info.lastSyncAt = now();
      info.hostName = target.hostName;
      publish(info);
      if (run.pulledApplied > 0 && deps_.refreshDataProviders) deps_.refreshDataProviders();
      // Pictures are due on the first success, after a reconnect, or when the run moved data.
      // Otherwise an exchange that left failures is repeated after kRetryMs: one that ended at
      // 12:00:00 is due again from 12:01:00.
      const bool imagesDue =
          !imagesRunning_ && (!imagesEverRun_ || !wasConnected || run.pushedCount > 0 || run.pulledApplied > 0 ||
                              (imagesRetry_ && lastImagesAt_ && lastImagesAt_->msecsTo(now()) >= kRetryMs));
      if (imagesDue) startImages(target);
      if (deps_.receiptDeviceCode && deps_.receiptDeviceCode().isEmpty()) startDeviceCode(target);
      startLogUpload(target);
      finishRun(true);
    } catch (...) {
      publishFailure(LanSyncStatus::error, target, Error::fromCurrentException());
      finishRun(false);
    }
  });
}

void LanSyncScheduler::finishRun(bool ok) {
  // The flag is cleared and the list emptied before the calls, so a waiter may call syncNow()
  // itself: that starts a new run, and its callback joins the new list instead of the one being
  // walked.
  running_ = false;
  const auto waiters = std::exchange(waiters_, {});
  for (const auto& w : waiters) w(ok);
  emit runFinished(ok);
}

void LanSyncScheduler::publishFailure(LanSyncStatus status, const HostLink& link, const Error& error) {
  // Kept from the first failure of a row: failures at 10:00:00 and 10:00:03 both report 10:00:00.
  if (!offlineSince_) offlineSince_ = now();
  const PendingCounts p = pendingCounts(link.storeId);
  LanSyncInfo info;
  info.status = status;
  info.lastSyncAt = state_.lastSyncAt;
  info.hostName = link.hostName;
  info.error = error.toString();
  info.offlineSince = offlineSince_;
  info.pendingSales = p.sales;
  info.pendingChanges = p.changes;
  publish(info);
}

void LanSyncScheduler::onRunFailed(const QString& storeId, const HostLink& link, const Error& error) {
  const auto kind = lanErrorOf(error);
  // An error that is no LAN error, such as one from the database, says nothing about the host's
  // reach and is shown as a plain error.
  if (!kind) return publishFailure(LanSyncStatus::error, link, error);
  switch (*kind) {
    case LanError::storeDeleted: return onHostStoreDeleted(storeId);
    case LanError::updateThisDevice:
    case LanError::updateComputer: {
      const PendingCounts p = pendingCounts(storeId);
      LanSyncInfo info;
      info.status = LanSyncStatus::updateRequired;
      info.lastSyncAt = state_.lastSyncAt;
      info.hostName = link.hostName;
      info.error = error.toString();
      info.pendingSales = p.sales;
      info.pendingChanges = p.changes;
      info.updateThisDevice = *kind == LanError::updateThisDevice;
      // For the two update errors the message text is taken as the host's app version.
      info.hostAppVersion = error.message;
      publish(info);
      // The flag is not reset afterwards, so the failures that follow every few seconds do not
      // start the check again.
      if (info.updateThisDevice && !updateCheckStarted_ && deps_.updateCheck) {
        updateCheckStarted_ = true;
        deps_.updateCheck->check();
      }
      return;
    }
    case LanError::busy: {
      // The computer is there; an offline period only starts when it stops answering.
      const PendingCounts p = pendingCounts(storeId);
      LanSyncInfo info;
      info.status = LanSyncStatus::offline;
      info.hostBusy = true;
      info.lastSyncAt = state_.lastSyncAt;
      info.hostName = link.hostName;
      info.error = error.toString();
      info.offlineSince = offlineSince_;
      info.pendingSales = p.sales;
      info.pendingChanges = p.changes;
      publish(info);
      return;
    }
    // The search needs an offline period that is already running, so the first unreachable run
    // just sets its start and a later one triggers the search.
    case LanError::unreachable: startRediscovery(link); return publishFailure(LanSyncStatus::offline, link, error);
    case LanError::unauthorized:
    case LanError::untrustedHost: return publishFailure(LanSyncStatus::unauthorized, link, error);
    default: return publishFailure(LanSyncStatus::offline, link, error);
  }
}

void LanSyncScheduler::onHostStoreDeleted(const QString& storeId) {
  const PendingCounts p = pendingCounts(storeId);
  // Unsent data keeps the store on the device: it is marked, and from then on syncNow() stops
  // before contacting the host. With nothing pending the store is left at once.
  if (p.sales > 0 || p.changes > 0) {
    auto marked = deps_.records->markStoreDeleted(storeId);
    // A mark that could not be written is logged, and the user still sees the deleted state.
    if (marked.isFailure()) writeLog(LogLevel::warning, QStringLiteral("LAN sync: ") + marked.error().toString());
    if (deps_.setHostStoreDeleted) deps_.setHostStoreDeleted(true);
    LanSyncInfo info = state_;
    info.status = LanSyncStatus::storeDeleted;
    info.pendingSales = p.sales;
    info.pendingChanges = p.changes;
    publish(info);
    return;
  }
  try {
    // Leaving comes first because it may throw; then the timer is not stopped and the error is
    // published. The link may be gone by that time, hence the empty one as fallback.
    if (deps_.leaveStore) deps_.leaveStore(storeId);
    if (timer_) timer_->stop();
    offlineSince_.reset();
    publish(LanSyncInfo{});
  } catch (...) {
    publishFailure(LanSyncStatus::error, deps_.records->pairedHostOf(storeId).value_or(HostLink{}),
                   Error::fromCurrentException());
  }
}

void LanSyncScheduler::startImages(const HostLink& link) {
  if (!deps_.syncImages || imagesRunning_) return;
  imagesRunning_ = true;
  imagesEverRun_ = true;
  const int gen = generation_;
  thenWhileAlive(deps_.syncImages(link), this, [this, gen](Result<ImageSyncResult> r) {
    if (gen != generation_) return;
    // A failed exchange or a single failed picture asks for a repeat. The time below is taken at
    // the end, so the wait does not include a long transfer.
    imagesRetry_ = r.isFailure() || r.data().failed > 0;
    if (r.isSuccess() && r.data().downloaded > 0 && deps_.refreshDataProviders) deps_.refreshDataProviders();
    lastImagesAt_ = now();
    imagesRunning_ = false;
  });
}

void LanSyncScheduler::startDeviceCode(const HostLink& link) {
  if (!deps_.requestDeviceCode || deviceCodeFetching_) return;
  if (lastDeviceCodeAttempt_ && lastDeviceCodeAttempt_->msecsTo(now()) < kRetryMs) return;
  deviceCodeFetching_ = true;
  // Noted at the start, so a failed request also counts: after an attempt, runs within the next 60
  // seconds do not ask again.
  lastDeviceCodeAttempt_ = now();
  const int gen = generation_;
  thenWhileAlive(deps_.requestDeviceCode(link), this, [this, gen](Result<std::optional<QString>> r) {
    if (gen != generation_) return;
    deviceCodeFetching_ = false;
    // The host may answer without a code; the stored one then stays empty and a later run asks
    // again.
    if (r.isSuccess() && r.data() && deps_.setReceiptDeviceCode) deps_.setReceiptDeviceCode(*r.data());
  });
}

void LanSyncScheduler::startLogUpload(const HostLink& link) {
  if (!deps_.postLog || logUploading_) return;
  const QJsonArray queue = deps_.records->readLogQueue(link.storeId);
  if (queue.isEmpty()) return;
  logUploading_ = true;
  const int gen = generation_;
  const int count = int(queue.size());
  thenWhileAlive(deps_.postLog(link, queue), this, [this, gen, count, store = link.storeId](Result<Unit> r) {
    if (gen != generation_) return;
    logUploading_ = false;
    // The count is that of the queue as sent, so events added during the upload are not counted as
    // uploaded. After a failure the queue stays for the next run.
    if (r.isSuccess()) (void)deps_.records->dropUploadedLogEvents(store, count);
  });
}

void LanSyncScheduler::startRediscovery(const HostLink& link) {
  if (!deps_.rediscover || rediscovering_ || !offlineSince_) return;
  const QDateTime at = now();
  // Offline since 10:00:00, the first search can start at 10:00:30. If it finds nothing, the next
  // waits until 60 seconds after that start.
  if (offlineSince_->msecsTo(at) < kRediscoverAfterMs) return;
  if (lastRediscoveryAt_ && lastRediscoveryAt_->msecsTo(at) < kRetryMs) return;
  rediscovering_ = true;
  lastRediscoveryAt_ = at;
  const int gen = generation_;
  thenWhileAlive(deps_.rediscover(link), this, [this, gen, link](std::optional<DiscoveredHost> found) {
    if (gen != generation_) return;
    rediscovering_ = false;
    if (!found || found->storeId != link.storeId) return;
    // Address and port are replaced and the rest of the link is kept, including its pin, so the
    // host at the new address must still match it. Once saved, a run starts without waiting for
    // the timer.
    HostLink moved = link;
    moved.address = found->address;
    moved.port = found->port;
    if (deps_.records->saveLink(moved).isSuccess()) syncNow();
  });
}

}  // namespace pos
