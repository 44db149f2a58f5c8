#pragma once
// Keeps a linked device in step with its host: every 3 seconds (never two at
// once) one exchange, then, when due, the picture exchange, a device code and
// the upload of queued sign-in events. Publishes the sync state for the
// banners, finds the host again after 30 s offline (same store and pinned
// certificate only), and handles the host's answers: a deleted store (kept as
// storeDeleted while sales are unsent, else left), an update required, a
// revoked owner permit. App-wide holder; UI thread only.

#include <QDateTime>
#include <QFuture>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "data/platform/clock.h"
#include "data/result.h"
#include "lan/lan_records.h"
#include "lan/sync/lan_sync_runner.h"
#include "lan/sync/sync_change_log.h"
#include "users/session_state.h"

class QTimer;

namespace pos {

enum class LanSyncStatus { inactive, connected, offline, unauthorized, error, storeDeleted, updateRequired };
QString lanSyncStatusText(LanSyncStatus status);

struct LanSyncInfo {
  LanSyncStatus status = LanSyncStatus::inactive;
  std::optional<QDateTime> lastSyncAt;
  std::optional<QString> hostName;
  std::optional<QString> error;
  std::optional<QDateTime> offlineSince;
  qint64 pendingSales = 0;
  qint64 pendingChanges = 0;
  bool updateThisDevice = false;
  // The computer answered but was too busy to take the run (a long write
  // such as an import): not out of reach, the sales follow later.
  bool hostBusy = false;
  std::optional<QString> hostAppVersion;
  bool operator==(const LanSyncInfo&) const = default;
};

struct ImageSyncResult {
  int downloaded = 0;
  int failed = 0;
  bool operator==(const ImageSyncResult&) const = default;
};

// The application's update check, filled by the store administration.
class UpdateCheck {
 public:
  virtual ~UpdateCheck() = default;
  // Starts one check; at most one runs at a time.
  virtual void check() = 0;
};

struct LanSyncSchedulerDeps {
  std::shared_ptr<SyncChangeLog> log;
  std::shared_ptr<LanClient> records;
  std::shared_ptr<LanSyncRunner> runner;
  std::shared_ptr<const Clock> clock;
  // The session's store id ("session.storeId").
  std::function<std::optional<QString>()> storeId;
  std::function<void()> refreshDataProviders;
  std::function<void()> dropOwnerEditRight;
  std::function<void(bool)> setHostStoreDeleted;
  // Leaving a store without password (the host deleted it); the scheduler
  // has already removed the link. Throws on failure.
  std::function<void(const QString& storeId)> leaveStore;
  // The picture exchange with the host.
  std::function<QFuture<Result<ImageSyncResult>>(const HostLink&)> syncImages;
  // Another address of the link's store with the same certificate, or none.
  std::function<QFuture<std::optional<DiscoveredHost>>(const HostLink&)> rediscover;
  // Device code ("receipt_device_code"); empty text when none.
  std::function<QString()> receiptDeviceCode;
  std::function<void(const QString&)> setReceiptDeviceCode;
  std::function<QFuture<Result<std::optional<QString>>>(const HostLink&)> requestDeviceCode;
  std::function<QFuture<Result<Unit>>(const HostLink&, const QJsonArray&)> postLog;
  std::shared_ptr<UpdateCheck> updateCheck;
  int intervalMs = 3000;
};

class LanSyncScheduler : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kRetryMs = 60000;
  static constexpr qint64 kRediscoverAfterMs = 30000;

  explicit LanSyncScheduler(LanSyncSchedulerDeps deps, QObject* parent = nullptr);
  ~LanSyncScheduler() override;

  const LanSyncInfo& state() const { return state_; }
  bool isRunning() const { return running_; }
  bool timerActive() const;

  // Follows the session's mode: the timer runs only in linked mode.
  void onSessionChanged(const SessionState& session);
  // Starts a run unless one is going; `done` (when given) is told how the
  // run that is going or starts now ended (true on success).
  void syncNow(std::function<void(bool ok)> done = {});
  // Unsent changes and sales after the store's pushed cursor; zeros on error.
  PendingCounts pendingCounts(const QString& storeId);
  void onHostStoreDeleted(const QString& storeId);

 signals:
  void changed(const pos::LanSyncInfo& info);
  // A run ended (also when it failed).
  void runFinished(bool ok);

 private:
  void publish(LanSyncInfo info);
  void finishRun(bool ok);
  void onRunFailed(const QString& storeId, const HostLink& link, const Error& error);
  void publishFailure(LanSyncStatus status, const HostLink& link, const Error& error);
  void startImages(const HostLink& link);
  void startDeviceCode(const HostLink& link);
  void startLogUpload(const HostLink& link);
  void startRediscovery(const HostLink& link);
  QDateTime now() const { return deps_.clock->nowLocal(); }

  LanSyncSchedulerDeps deps_;
  LanSyncInfo state_;
  QTimer* timer_ = nullptr;
  bool running_ = false;
  QList<std::function<void(bool)>> waiters_;
  std::optional<QDateTime> offlineSince_;
  bool imagesRunning_ = false;
  bool imagesRetry_ = true;
  bool imagesEverRun_ = false;
  std::optional<QDateTime> lastImagesAt_;
  std::optional<QDateTime> lastRediscoveryAt_;
  bool rediscovering_ = false;
  bool logUploading_ = false;
  bool deviceCodeFetching_ = false;
  std::optional<QDateTime> lastDeviceCodeAttempt_;
  bool updateCheckStarted_ = false;
  int generation_ = 0;
};

}  // namespace pos
