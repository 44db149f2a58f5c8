/*
 * Drives an update from the accepted status to the started installer. installNow() and
 * installOnClose() both pass mayStart() and ensureDownloaded(); the first goes straight on to
 * install(), the second only records the choice until installBeforeClose() picks it up. install()
 * sends the backup and the second verification to the work pool and launches from the watcher's
 * handler. kept_ holds the checked file between these steps, and the phase in state_ blocks a
 * second run meanwhile.
 */
#include "store/update_installer.h"

#include <QFile>
#include <QTimer>

#include "data/platform/clock.h"
#include "data/platform/threads.h"

namespace pos {

UpdateInstaller::UpdateInstaller(UpdateInstallerDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  if (!deps_.outsideTests) deps_.outsideTests = &isOutsideTests;
  if (!deps_.now) deps_.now = [] { return appClock().nowLocal(); };
  if (!deps_.launch) deps_.launch = &startInstallerDetached;
}

// A backup still running goes on with its own copies of what it needs.
UpdateInstaller::~UpdateInstaller() = default;

void UpdateInstaller::setState(UpdateInstallState next) {
  if (next == state_) return;
  state_ = std::move(next);
  emit stateChanged();
}

// The phases idle, waitingForClose and failed all allow a start, so a person can retry after a
// failure, or install at once after having chosen to wait.
bool UpdateInstaller::mayStart(const UpdateStatus& status) const {
  if (!deps_.outsideTests()) return false;
  if (state_.phase == UpdateInstallPhase::downloading || state_.phase == UpdateInstallPhase::installing) return false;
  return status.manifest && status.level != UpdateLevel::none;
}

void UpdateInstaller::installNow() {
  const UpdateStatus status = deps_.status ? deps_.status() : UpdateStatus{};
  if (!mayStart(status)) return;
  const UpdateManifest manifest = *status.manifest;
  const AppVersion installed = status.current.value_or(AppVersion{});
  ensureDownloaded(manifest,
                   [this, manifest, installed](const QString& file) { install(file, manifest, installed, true); });
}

void UpdateInstaller::installOnClose() {
  const UpdateStatus status = deps_.status ? deps_.status() : UpdateStatus{};
  if (!mayStart(status)) return;
  ensureDownloaded(*status.manifest, [this, status](const QString&) {
    closeInstall_ = true;
    // The status accepted at the choice is kept, so a newer manifest found before closing does not
    // change what the file is checked against.
    closeStatus_ = status;
    setState(UpdateInstallPhase::waitingForClose, 1.0);
  });
}

void UpdateInstaller::installBeforeClose(std::function<void()> done) {
  if (!closeInstall_ || !kept_ || !closeStatus_ || !closeStatus_->manifest) {
    if (done) done();
    return;
  }
  closeInstall_ = false;
  install(*kept_, *closeStatus_->manifest, closeStatus_->current.value_or(AppVersion{}), false, std::move(done));
}

void UpdateInstaller::ensureDownloaded(const UpdateManifest& manifest, FileAnswer then) {
  if (kept_) return then(*kept_);
  setState(UpdateInstallPhase::downloading, 0.0);
  download_ =
      std::make_unique<UpdateDownload>(DownloadRequest{manifest, deps_.updatesDir, deps_.tls, deps_.timings.stallMs});
  connect(download_.get(), &UpdateDownload::progress, this, [this](double value) {
    if (state_.phase == UpdateInstallPhase::downloading) setState(UpdateInstallPhase::downloading, value);
  });
  connect(download_.get(), &UpdateDownload::finished, this, [this, then](const DownloadOutcome& outcome) {
    // The thread of the download ends after this answer has left it.
    QTimer::singleShot(0, this, [this] { download_.reset(); });
    if (!outcome.file) return fail(outcome.failure, outcome.error);
    kept_ = outcome.file;
    setState(UpdateInstallPhase::downloading, 1.0);
    then(*kept_);
  });
  download_->start();
}

void UpdateInstaller::install(const QString& file, const UpdateManifest& manifest, const AppVersion& installed,
                              bool exitAfterStart, std::function<void()> done) {
  closeInstall_ = false;  // one install per choice
  setState(UpdateInstallPhase::installing, 1.0);
  const std::optional<BackupSources> sources =
      deps_.backupSources ? std::optional(deps_.backupSources()) : std::nullopt;
  const QString label = installed.text() + QStringLiteral("-to-") + manifest.latest.text();
  const QDateTime now = deps_.now();
  // A child of the installer: if this object goes first, the watcher goes with it and nothing is
  // launched, while a running pool job carries on with its copies.
  auto* watcher = new QFutureWatcher<bool>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, file, exitAfterStart, done] {
    watcher->deleteLater();
    const bool verified = watcher->result();
    auto finish = [&done] {
      if (done) done();
    };
    if (!verified) {
      // Changed since it was checked: never run it.
      QFile::remove(file);
      // Forgetting the file makes the next try download again. A launch failure below keeps it, so
      // that retry goes straight to install().
      kept_.reset();
      fail(UpdateFailure::verify, QStringLiteral("verify"));
      return finish();
    }
    if (const auto error = deps_.launch(file, installerArguments(file))) {
      fail(UpdateFailure::launch, *error);
      return finish();
    }
    // On the close path exitAfterStart is false: the caller goes on closing through done(), so no
    // exit is scheduled. The phase stays installing after a launch, which keeps mayStart()
    // refusing.
    if (exitAfterStart && deps_.exitApp) QTimer::singleShot(deps_.timings.exitDelayMs, this, deps_.exitApp);
    finish();
  });
  // The order matters: a backup can take long, so verifying after it keeps the gap between the
  // check and the launch short.
  watcher->setFuture(runOnWorkPool([sources, label, now, file, manifest] {
    if (sources) backupFolders(*sources, label, now);  // best effort: the update goes on without it
    return verifyInstaller(file, manifest);
  }));
}

}  // namespace pos
