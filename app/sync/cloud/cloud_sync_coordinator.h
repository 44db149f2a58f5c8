#pragma once
// The one long-lived driver of cloud sync for a run: decides when the device
// counts as online, sends the offline queue, pulls the main lists, uploads
// the rows that travel by their uploaded flag, keeps the server clock offset
// fresh and starts, catches up and stops the realtime mirror. A 30 s step
// repeats the work; a reconnect runs it at once. Every operation returns
// normally: failures become messages or log lines. With the queue's
// CloudSender (the program's) the queue replay runs off the UI thread and the
// rest of the step follows its answer; with a pull worker the pulls run off
// the UI thread too and are applied when they answer. UI thread only.

#include <QObject>
#include <functional>
#include <optional>

#include "sync/cloud/sync_scheduler.h"
#include "data/entities/user.h"
#include "data/result.h"
#include "shell/network/network_monitor.h"

namespace pos {

class CloudPulls;
class CloudPullWorker;
class CloudRealtimeMirror;
struct PullResults;
struct PullSet;
class CloudUploads;
class QueuedActionRepositoryImpl;
struct QueueReplayReport;

// What screens watch. The gates' status holds `started`, `online` and
// `sendingQueue` (the coordinator's `syncing`: a queue replay runs).
struct CloudSyncState {
  CloudSyncStatus gate;
  bool queueEmpty = false;
  std::optional<User> storeProfile;
  bool syncing() const { return gate.sendingQueue; }
};

struct CloudSyncDeps {
  CloudRealtimeMirror* mirror = nullptr;
  CloudPulls* pulls = nullptr;
  // When set, the pulls (and the profile read) run on it, off the UI thread,
  // and their answer is applied later; else they run in place (tests).
  CloudPullWorker* pullWorker = nullptr;
  CloudUploads* uploads = nullptr;
  QueuedActionRepositoryImpl* queue = nullptr;
  NetworkMonitor* monitor = nullptr;
  SyncScheduler* scheduler = nullptr;
  // The store profile of the session (its id is the store account id).
  std::function<std::optional<User>()> sessionProfile;
  std::function<Result<std::optional<User>>(const QString& storeId)> getUserProfile;
  std::function<void()> refreshDataProviders;
  std::function<void()> reloadProducts;
  // The pull worker wrote products on its own connection, which the product
  // search index's triggers never see: the index has to check itself again.
  std::function<void()> productsWrittenElsewhere;
  std::function<void(const QString& text, bool isError)> showMessage;
  // refreshServerClockOffset with a maximum age in ms.
  std::function<void(qint64 maxAgeMs)> refreshClockOffset;
  // Default: the monitor's (its scope's clock).
  std::function<bool()> cloudModeActive;
};

class CloudSyncCoordinator : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kStepMs = 30000;
  static constexpr qint64 kRefreshMs = 400;
  static constexpr qint64 kCatchUpEveryMs = 300000;
  static constexpr qint64 kClockAgeOnStartMs = 60000;
  static constexpr qint64 kClockAgeDefaultMs = 3600000;

  explicit CloudSyncCoordinator(CloudSyncDeps deps, QObject* parent = nullptr);
  ~CloudSyncCoordinator() override;

  const CloudSyncState& state() const { return state_; }
  bool isSyncing() const { return state_.syncing(); }

  void start();
  void syncAll();
  void runStep();
  void onConnectivityChanged(bool online);
  void pullAll();
  void sendQueuedAndPull();
  void flushQueue();
  void startRealtime();
  void uploadPending();
  void refreshQueueState();
  void scheduleRefresh();
  void setStoreProfile(const std::optional<User>& profile);
  // The session's store profile changed: none stops the mirror, another id starts it.
  void onSessionProfileChanged();
  // Throws "Unauthenticated!" without a store profile.
  QString currentUserId() const;

  bool canRunCloudSync() const;
  bool canSendQueuedActions() const;

 signals:
  void changed();

 private:
  void publish(CloudSyncState next);
  void setSyncing(bool on);
  void message(const QString& key, const QString& english, bool isError, const QString& suffix = {});
  // Replays the queue, then `after` with the report: off the UI thread when
  // the queue has a CloudSender (answered later), else in place.
  void replayThen(const std::function<void(const QueueReplayReport&)>& after);
  // Runs the asked pulls, then `after` with their results (later, when
  // they run on the pull worker; at most one run at a time).
  void pullThen(PullSet which, const std::function<void(const PullResults&)>& after);
  void pulled(const PullResults& results);

  CloudSyncDeps deps_;
  CloudSyncState state_;
  SyncScheduler::Handle stepTimer_ = 0;
  SyncScheduler::Handle refreshTimer_ = 0;
  qint64 lastCatchUpAt_ = 0;
  bool uploading_ = false;
  bool replaying_ = false;
  bool pulling_ = false;
  std::optional<QString> watchedProfileId_;
};

}  // namespace pos
