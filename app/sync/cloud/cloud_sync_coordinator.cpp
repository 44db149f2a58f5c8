/*
 * Decides when the cloud work of a session runs: replaying queued actions, pulling rows, uploading
 * local records and keeping the realtime mirror started. A repeating step, connectivity changes
 * and profile changes set it off, and the gate in state_ together with the session profile holds
 * it back. While the mirror is live, its listeners and an occasional catch-up take the place of
 * the regular pulls. Work handed to a worker is guarded by one busy flag per kind and answers
 * through callbacks. State changes are made on a copy of state_ and published, which emits
 * changed().
 */
#include "sync/cloud/cloud_sync_coordinator.h"

#include "cloud/cloud_sender.h"
#include "cloud/queued_action_repository_impl.h"
#include "sync/cloud/cloud_pull_worker.h"
#include "sync/cloud/cloud_pulls.h"
#include "sync/cloud/cloud_realtime_mirror.h"
#include "sync/cloud/cloud_uploads.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "shell/i18n/translate.h"

namespace pos {

CloudSyncCoordinator::CloudSyncCoordinator(CloudSyncDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  // Fills in a default so that later code can call cloudModeActive without testing it; a null
  // monitor then counts as not being in cloud mode.
  if (!deps_.cloudModeActive) {
    deps_.cloudModeActive = [monitor = deps_.monitor] { return monitor && monitor->cloudModeActive(); };
  }
  // The catch-up interval is counted from construction, so the first live step does not start a
  // catch-up at once.
  lastCatchUpAt_ = deps_.scheduler->nowMs();
  if (deps_.monitor) {
    connect(deps_.monitor, &NetworkMonitor::connectionChanged, this,
            [this](bool online) { onConnectivityChanged(online); });
  }
  // A profile that is already there counts as seen, so onSessionProfileChanged() acts only on a
  // different id.
  const auto profile = deps_.sessionProfile ? deps_.sessionProfile() : std::nullopt;
  watchedProfileId_ = profile ? std::optional<QString>(profile->id) : std::nullopt;
}

// Both timer callbacks hold a bare `this`, so they must be cancelled before the object goes.
CloudSyncCoordinator::~CloudSyncCoordinator() {
  if (stepTimer_) deps_.scheduler->cancel(stepTimer_);
  if (refreshTimer_) deps_.scheduler->cancel(refreshTimer_);
}

void CloudSyncCoordinator::publish(CloudSyncState next) {
  state_ = std::move(next);
  emit changed();
}

// Sets a flag inside the gate that canSendQueuedActions() passes on, which is why callers test
// that method before they turn the flag on.
void CloudSyncCoordinator::setSyncing(bool on) {
  CloudSyncState next = state_;
  next.gate.sendingQueue = on;
  publish(next);
}

void CloudSyncCoordinator::message(const QString& key, const QString& english, bool isError, const QString& suffix) {
  if (deps_.showMessage) deps_.showMessage(translateWithRootContext(key, english) + suffix, isError);
}

// Throws without a session, so callers check for a user first or catch the exception.
QString CloudSyncCoordinator::currentUserId() const {
  const auto profile = deps_.sessionProfile ? deps_.sessionProfile() : std::nullopt;
  if (!profile) throw std::runtime_error("Unauthenticated!");
  return profile->id;
}

bool CloudSyncCoordinator::canRunCloudSync() const {
  const bool hasUser = deps_.sessionProfile && deps_.sessionProfile().has_value();
  return state_.gate.started && deps_.cloudModeActive() && deps_.monitor->isConnected() && hasUser;
}

bool CloudSyncCoordinator::canSendQueuedActions() const {
  const bool hasUser = deps_.sessionProfile && deps_.sessionProfile().has_value();
  return pos::canSendQueuedActions(state_.gate, *deps_.monitor, hasUser);
}

// The order matters: `online` is probed and `started` published before the first sync, because the
// calls at the end test that gate and would otherwise return without doing anything.
void CloudSyncCoordinator::start() {
  CloudSyncState probed = state_;
  probed.gate.online = deps_.monitor->isConnected();
  publish(probed);
  // A second start replaces the step timer instead of adding another.
  if (stepTimer_) deps_.scheduler->cancel(stepTimer_);
  stepTimer_ = deps_.scheduler->every(kStepMs, [this] { runStep(); });
  CloudSyncState next = state_;
  const auto profile = deps_.sessionProfile ? deps_.sessionProfile() : std::nullopt;
  if (profile) next.storeProfile = profile;
  next.gate.started = true;
  publish(next);
  if (profile && state_.gate.online) {
    if (deps_.refreshClockOffset) deps_.refreshClockOffset(kClockAgeOnStartMs);
    syncAll();
    startRealtime();
    uploadPending();
  }
}

void CloudSyncCoordinator::runStep() {
  CloudRealtimeMirror& mirror = *deps_.mirror;
  // A store id in the mirror means it was started; once cloud mode is off it is stopped, and the
  // rest of the step is left out.
  if (!deps_.cloudModeActive() && mirror.storeAccountId()) {
    mirror.stop();
    return;
  }
  if (!canRunCloudSync()) return;
  // Makes up for a start that was refused or failed earlier, for example because there was no
  // connection.
  if (!mirror.storeAccountId()) startRealtime();
  if (deps_.refreshClockOffset) deps_.refreshClockOffset(kClockAgeDefaultMs);
  uploadPending();
  if (mirror.isLive()) {
    flushQueue();
    if (deps_.scheduler->nowMs() - lastCatchUpAt_ >= kCatchUpEveryMs) {
      // Stamped before the read, so a catch-up that is slow or fails waits a full interval instead
      // of being repeated on the next step.
      lastCatchUpAt_ = deps_.scheduler->nowMs();
      // A queue with a cloud sender means cloud calls run off the UI thread, so the catch-up does
      // too; without one it is read in place.
      if (CloudSender::of(deps_.queue))
        mirror.catchUpLater();
      else
        mirror.catchUp();
    }
  } else {
    sendQueuedAndPull();
  }
}

void CloudSyncCoordinator::onConnectivityChanged(bool online) {
  // Only a real change is published, but the work below also runs when "online" is reported again.
  if (state_.gate.online != online) {
    CloudSyncState next = state_;
    next.gate.online = online;
    publish(next);
  }
  if (!online) return;
  if (deps_.refreshClockOffset) deps_.refreshClockOffset(kClockAgeOnStartMs);
  uploadPending();
  if (deps_.mirror->isLive()) {
    flushQueue();
  } else {
    syncAll();
    startRealtime();
  }
}

// `after` may run before this returns (no sender, or nothing queued), later (a replay on the
// sender), or not at all when a replay is already running. In that last case the running replay's
// own callback clears the syncing flag.
void CloudSyncCoordinator::replayThen(const std::function<void(const QueueReplayReport&)>& after) {
  CloudSender* sender = CloudSender::of(deps_.queue);
  if (!sender) {
    after(replayQueue(*deps_.queue));
    return;
  }
  // Off the UI thread; one replay at a time, the next step tries again.
  if (replaying_) return;
  const auto all = deps_.queue->getAll();
  // A queue that cannot be read is treated like an empty one: `after` gets a report of zeros, so
  // the pulls that follow a replay still take place.
  if (all.isFailure() || all.data().isEmpty()) {
    after(QueueReplayReport{});
    return;
  }
  replaying_ = true;
  QPointer<CloudSyncCoordinator> self(this);
  sender->replay(all.data(), [self, after](const QueueReplayReport& report) {
    if (!self) return;
    // Cleared before `after` runs, so that `after` can itself start another replay.
    self->replaying_ = false;
    after(report);
  });
}

void CloudSyncCoordinator::syncAll() {
  if (!canSendQueuedActions()) return;
  setSyncing(true);
  replayThen([this](const QueueReplayReport& report) {
    try {
      // With a pull worker this returns before the pull is done, so the queue messages below can
      // appear ahead of any pull message. Without one the pull runs here, and what it throws
      // reaches the catch below.
      pullAll();
      if (report.sent > 0)
        message(QStringLiteral("queuedActionsSent"), QStringLiteral("Pending operations sent"), false,
                QStringLiteral(": ") + QString::number(report.sent));
      // `failed` includes the parked actions: 5 failed with 2 parked shows 3 to be retried here
      // and 2 set aside below.
      if (report.failed > report.parked)
        message(QStringLiteral("queuedActionsFailed"),
                QStringLiteral("Some pending operations could not be sent and will be retried"), true,
                QStringLiteral(": ") + QString::number(report.failed - report.parked));
      if (report.parked > 0)
        message(QStringLiteral("queuedActionsParked"), QStringLiteral("Changes that could not be sent, set aside"),
                true, QStringLiteral(": ") + QString::number(report.parked));
      refreshQueueState();
      setSyncing(false);
    } catch (const std::exception& e) {
      // Without this, an exception would leave the gate marked as sending.
      setSyncing(false);
      message(QStringLiteral("failedToSyncData"), QStringLiteral("Failed to sync data"), true,
              QStringLiteral("\n\n") + QString::fromUtf8(e.what()));
    }
  });
}

void CloudSyncCoordinator::pullThen(PullSet which, const std::function<void(const PullResults&)>& after) {
  // Read first, so that a missing session throws to the caller before the busy flag is set.
  const QString owner = currentUserId();
  if (deps_.pullWorker) {
    // Off the UI thread; one run at a time, the next step pulls again.
    if (pulling_) return;
    pulling_ = true;
    QPointer<CloudSyncCoordinator> self(this);
    deps_.pullWorker->run(
        this, owner, which, deps_.monitor && deps_.monitor->isConnected(), [self, after](const PullResults& r) {
          if (!self) return;
          self->pulling_ = false;
          // A failed pull may have written some rows before it failed.
          const bool productsWritten = r.products && (r.products->isFailure() || r.products->data() > 0);
          if (productsWritten && self->deps_.productsWrittenElsewhere) self->deps_.productsWrittenElsewhere();
          // The worker answers after the caller's own try block has been left, so exceptions from
          // `after` have to be caught here.
          try {
            after(r);
          } catch (const std::exception& e) {
            logError(QStringLiteral("Cloud pull: ") + QString::fromUtf8(e.what()));
          }
        });
    return;
  }
  // Parts that were not asked for stay empty, which pulled() does not count as failures.
  PullResults r;
  if (which.profile && deps_.getUserProfile) r.profile = deps_.getUserProfile(owner);
  if (which.products) r.products = deps_.pulls->pullProducts(owner);
  if (which.sales) r.sales = deps_.pulls->pullTransactions(owner);
  if (which.customers) r.customers = deps_.pulls->pullCustomers(owner);
  if (which.accounts) r.accounts = deps_.pulls->pullCustomerAccounts(owner);
  after(r);
}

void CloudSyncCoordinator::pullAll() {
  PullSet which;
  which.profile = static_cast<bool>(deps_.getUserProfile) || deps_.pullWorker;
  which.products = which.sales = which.customers = which.accounts = true;
  pullThen(which, [this](const PullResults& r) { pulled(r); });
}

void CloudSyncCoordinator::pulled(const PullResults& r) {
  // An empty result means the part was not pulled, so only a part that ran and failed gets a
  // message; the others are still used.
  auto failed = [](const std::optional<Result<int>>& x) { return x && x->isFailure(); };
  if (r.profile && r.profile->isSuccess()) setStoreProfile(r.profile->data());
  if (failed(r.products))
    message(QStringLiteral("failedToSyncProducts"), QStringLiteral("Failed to sync product data"), true);
  if (failed(r.sales))
    message(QStringLiteral("failedToSyncTransactions"), QStringLiteral("Failed to sync transaction data"), true);
  if (failed(r.customers))
    message(QStringLiteral("failedToSyncCustomers"), QStringLiteral("Failed to sync customer data"), true);
  if (failed(r.accounts))
    message(QStringLiteral("failedToSyncCustomerAccounts"), QStringLiteral("Failed to sync customer accounts"), true);
  // Changed rows refresh all data providers; otherwise only the products are reloaded.
  if (r.anyChange()) {
    if (deps_.refreshDataProviders) deps_.refreshDataProviders();
  } else if (deps_.reloadProducts) {
    deps_.reloadProducts();
  }
  refreshQueueState();
  CloudSyncState next = state_;
  next.gate.started = true;
  publish(next);
}

// The fallback for steps without a live mirror. Unlike syncAll(), it shows a message only for sent
// actions; failed sends and failed pulls bring up none.
void CloudSyncCoordinator::sendQueuedAndPull() {
  if (!canSendQueuedActions()) return;
  setSyncing(true);
  replayThen([this](const QueueReplayReport& report) {
    if (report.sent > 0)
      message(QStringLiteral("queuedActionsSent"), QStringLiteral("Pending operations sent"), false,
              QStringLiteral(": ") + QString::number(report.sent));
    refreshQueueState();
    setSyncing(false);
    try {
      PullSet which;
      // Products too: the product search reads only the local rows.
      which.products = which.sales = which.customers = which.accounts = true;
      // Copied because `report` is a reference that may be gone when a worker answers the pull.
      const bool sent = report.sent > 0;
      pullThen(which, [this, sent](const PullResults& r) {
        if ((sent || r.anyChange()) && deps_.refreshDataProviders) deps_.refreshDataProviders();
      });
    } catch (const std::exception& e) {
      logError(QStringLiteral("sendQueuedAndPull: ") + QString::fromUtf8(e.what()));
    }
  });
}

void CloudSyncCoordinator::flushQueue() {
  // Tested before the syncing flag is touched, so a step with an empty queue publishes no state.
  const auto all = deps_.queue->getAll();
  if (all.isFailure() || all.data().isEmpty()) return;
  if (!canSendQueuedActions()) return;
  setSyncing(true);
  replayThen([this](const QueueReplayReport& report) {
    if (report.sent > 0)
      message(QStringLiteral("queuedActionsSent"), QStringLiteral("Pending operations sent"), false,
              QStringLiteral(": ") + QString::number(report.sent));
    refreshQueueState();
    setSyncing(false);
    if (report.sent > 0 && deps_.refreshDataProviders) deps_.refreshDataProviders();
  });
}

void CloudSyncCoordinator::startRealtime() {
  if (!canRunCloudSync()) return;
  try {
    if (deps_.refreshClockOffset) deps_.refreshClockOffset(kClockAgeOnStartMs);
    QPointer<CloudSyncCoordinator> self(this);
    deps_.mirror->start(
        currentUserId(),
        [self] {
          // Applied batches go through the delayed refresh, so a burst of them does not reload the
          // data each time.
          if (self) self->scheduleRefresh();
        },
        [](const QString& key, const Error& error) {
          logError(QStringLiteral("Realtime sync [") + key + QStringLiteral("]: ") + error.toString() +
                   (error.isTyped() && !error.message.isEmpty() ? QStringLiteral(" ") + error.message : QString()));
        });
  } catch (const std::exception& e) {
    logError(QStringLiteral("Realtime sync start failed: ") + QString::fromUtf8(e.what()));
  }
}

void CloudSyncCoordinator::uploadPending() {
  // The step, a start and a reconnect can all ask for an upload; the flag keeps a second run from
  // sending the same pending records alongside the first.
  if (uploading_ || !canRunCloudSync()) return;
  uploading_ = true;
  if (deps_.pullWorker) {
    // On a worker with its own connection; one run at a time.
    QPointer<CloudSyncCoordinator> self(this);
    PullSet which;
    which.uploads = true;
    try {
      deps_.pullWorker->run(this, currentUserId(), which, deps_.monitor->isConnected(), [self](const PullResults&) {
        if (self) self->uploading_ = false;
      });
    } catch (const std::exception& e) {
      // No callback is expected after a throw, so the flag is released here; otherwise uploads
      // would stay blocked.
      uploading_ = false;
      logError(QStringLiteral("Stock movements upload: ") + QString::fromUtf8(e.what()));
    }
    return;
  }
  // The three uploads share one try block: if the first throws, the other two wait for the next
  // call. Returned failures are ignored, and a later call tries again.
  try {
    const QString owner = currentUserId();
    (void)deps_.uploads->uploadStockMovements(owner);
    (void)deps_.uploads->uploadInventoryCounts(owner);
    (void)deps_.uploads->uploadCashCounts(owner);
  } catch (const std::exception& e) {
    logError(QStringLiteral("Stock movements upload: ") + QString::fromUtf8(e.what()));
  }
  uploading_ = false;
}

void CloudSyncCoordinator::refreshQueueState() {
  const auto all = deps_.queue->getAll();
  // A queue that cannot be read is shown as empty, the same reading replayThen() uses.
  const bool empty = all.isFailure() || all.data().isEmpty();
  if (state_.queueEmpty == empty) return;
  CloudSyncState next = state_;
  next.queueEmpty = empty;
  publish(next);
}

void CloudSyncCoordinator::scheduleRefresh() {
  // Each call restarts the wait, so the refresh comes kRefreshMs after the last batch, and batches
  // closer together than that share one refresh.
  if (refreshTimer_) deps_.scheduler->cancel(refreshTimer_);
  refreshTimer_ = deps_.scheduler->after(kRefreshMs, [this] {
    // Forgets the fired timer, so that neither the next call nor the destructor cancels a handle
    // that is no longer pending.
    refreshTimer_ = 0;
    if (deps_.refreshDataProviders) deps_.refreshDataProviders();
  });
}

void CloudSyncCoordinator::setStoreProfile(const std::optional<User>& profile) {
  if (!profile) return;
  CloudSyncState next = state_;
  next.storeProfile = profile;
  publish(next);
}

void CloudSyncCoordinator::onSessionProfileChanged() {
  const auto profile = deps_.sessionProfile ? deps_.sessionProfile() : std::nullopt;
  const std::optional<QString> id = profile ? std::optional<QString>(profile->id) : std::nullopt;
  // Only the id is compared: an edited profile of the same user leaves the mirror as it is.
  if (id == watchedProfileId_) return;
  watchedProfileId_ = id;
  if (!id) {
    deps_.mirror->stop();
  } else {
    startRealtime();
  }
}

}  // namespace pos
