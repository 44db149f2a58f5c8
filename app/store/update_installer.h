#pragma once
// Brings an accepted update onto the computer: downloads and verifies the
// installer (UpdateDownload), saves a backup of the data and the settings,
// verifies the installer once more right before it starts it, and leaves the
// program; or keeps the verified file and does all this when the program is
// asked to close. The screens watch its UpdateInstallState.
//
// Threads (data/platform/threads.h): UI thread. Download, hashing and backup
// run off it and answer here; nothing waits on the UI thread.

#include <QDateTime>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "store/update_backup.h"
#include "store/update_checker.h"
#include "store/update_downloader.h"

namespace pos {

enum class UpdateInstallPhase { idle, downloading, waitingForClose, installing, failed };

struct UpdateInstallState {
  UpdateInstallPhase phase = UpdateInstallPhase::idle;
  double progress = 0.0;
  std::optional<QString> message;               // in failed: "download", "verify" or an error's text, for the log
  UpdateFailure failure = UpdateFailure::none;  // in failed: what the person is told
  bool operator==(const UpdateInstallState&) const = default;
};

struct UpdateInstallerDeps {
  std::function<UpdateStatus()> status;  // the checker's current status
  std::function<bool()> outsideTests;    // empty: isOutsideTests
  QString updatesDir;                    // the private folder of the installers
  // Where the backup reads from (called when it starts); empty: no backup.
  std::function<BackupSources()> backupSources;
  std::function<QDateTime()> now;  // empty: the app clock's local time
  std::optional<QSslConfiguration> tls;
  UpdateTimings timings;
  // Starts the installer detached; the error text when it could not.
  // Empty: startInstallerDetached.
  std::function<std::optional<QString>(const QString& program, const QStringList& arguments)> launch;
  // Closes the database, flushes the preferences and leaves the event loop
  // with code 0.
  std::function<void()> exitApp;
};

class UpdateInstaller : public QObject {
  Q_OBJECT
 public:
  explicit UpdateInstaller(UpdateInstallerDeps deps, QObject* parent = nullptr);
  ~UpdateInstaller() override;

  const UpdateInstallState& state() const { return state_; }
  // The verified installer of this run, once downloaded.
  std::optional<QString> keptFile() const { return kept_; }

  // Download when needed, install, leave the program.
  void installNow();
  // Download when needed; install when the program is asked to close.
  void installOnClose();
  // True once installOnClose has a verified file: the close must wait for
  // installBeforeClose.
  bool wantsInstallOnClose() const { return closeInstall_; }
  // Backup and installer start before the program closes; done() runs in
  // every case, also when the installer did not start.
  void installBeforeClose(std::function<void()> done);
  // Shows a state as a run would reach it (tests of the pages).
  void restoreState(const UpdateInstallState& state) { setState(state); }

 signals:
  void stateChanged();

 private:
  using FileAnswer = std::function<void(const QString& file)>;
  bool mayStart(const UpdateStatus& status) const;
  void ensureDownloaded(const UpdateManifest& manifest, FileAnswer then);
  void install(const QString& file, const UpdateManifest& manifest, const AppVersion& installed, bool exitAfterStart,
               std::function<void()> done = {});
  void setState(UpdateInstallPhase phase, double progress) {
    setState(UpdateInstallState{phase, progress, std::nullopt, UpdateFailure::none});
  }
  void setState(UpdateInstallState next);
  void fail(UpdateFailure failure, const QString& detail) {
    setState(UpdateInstallState{UpdateInstallPhase::failed, 0.0, detail, failure});
  }

  UpdateInstallerDeps deps_;
  UpdateInstallState state_;
  std::optional<QString> kept_;
  bool closeInstall_ = false;
  std::optional<UpdateStatus> closeStatus_;
  std::unique_ptr<UpdateDownload> download_;
};

}  // namespace pos
