/*
 * Runs one manifest request at a time and turns its outcome into a status: check() sends the
 * request, the finished handler parses the body, and finish() compares the versions and publishes
 * through setStatus(). Two timers call the same check() that callers use, and checking_ keeps runs
 * from overlapping. An attempt that brings no manifest ends in finish() too, and leaves the
 * status, the flag and the listeners untouched.
 */
#include "store/update_checker.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include "data/platform/clock.h"
#include "shell/app_flags.h"

namespace pos {

bool isOutsideTests() { return !QStandardPaths::isTestModeEnabled(); }

UpdateChecker::UpdateChecker(UpdateCheckerDeps deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      network_(new QNetworkAccessManager(this)),
      first_(new QTimer(this)),
      periodic_(new QTimer(this)) {
  if (!deps_.outsideTests) deps_.outsideTests = &isOutsideTests;
  if (!deps_.installedVersion) deps_.installedVersion = &appVersionText;
  // Called anew for each request, so an address that changes between checks takes effect without a
  // new checker.
  if (!deps_.manifestUrl) deps_.manifestUrl = [] { return QUrl(kDefaultUpdateManifestUrl); };
  first_->setSingleShot(true);
  first_->setInterval(deps_.timings.firstCheckMs);
  periodic_->setInterval(static_cast<int>(deps_.timings.periodMs));
  periodic_->setTimerType(Qt::VeryCoarseTimer);
  connect(first_, &QTimer::timeout, this, [this] { check(); });
  connect(periodic_, &QTimer::timeout, this, [this] { check(); });
}

UpdateChecker::~UpdateChecker() = default;

void UpdateChecker::start() {
  if (!deps_.outsideTests() || timersActive()) return;
  first_->start();
  periodic_->start();
}

// The first timer goes idle after its single shot while the periodic one keeps running, so a later
// start() still sees true and does not repeat the first check.
bool UpdateChecker::timersActive() const { return first_->isActive() || periodic_->isActive(); }

void UpdateChecker::setStatus(const UpdateStatus& status) {
  status_ = status;
  if (deps_.requiredFlag) deps_.requiredFlag->set(status_.level == UpdateLevel::required);
  emit statusChanged();
}

void UpdateChecker::check(Answer answer) {
  if (!deps_.outsideTests() || checking_) {
    if (answer) answer(std::nullopt);
    return;
  }
  checking_ = true;
  const qint64 nowMs = deps_.clock ? deps_.clock->nowMillis() : appClock().nowMillis();
  QNetworkRequest request(manifestRequestUrl(deps_.manifestUrl(), nowMs));
  if (deps_.tls) request.setSslConfiguration(*deps_.tls);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  QNetworkReply* reply = network_->get(request);
  // The request and the answer together get requestTimeoutMs.
  auto* timeout = new QTimer(reply);
  timeout->setSingleShot(true);
  // abort() makes the reply emit finished with an error, so a timeout reaches finish() like other
  // failures and checking_ does not stay set.
  connect(timeout, &QTimer::timeout, reply, [reply] { reply->abort(); });
  timeout->start(deps_.timings.requestTimeoutMs);
  connect(reply, &QNetworkReply::finished, this, [this, reply, answer] {
    reply->deleteLater();
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::optional<UpdateManifest> manifest;
    if (reply->error() == QNetworkReply::NoError && code == 200) manifest = parseUpdateDocument(reply->readAll());
    finish(manifest, answer);
  });
}

void UpdateChecker::finish(const std::optional<UpdateManifest>& manifest, const Answer& answer) {
  // Cleared before the signal and the answer go out, so code reacting to either may call check()
  // again.
  checking_ = false;
  if (!manifest) {
    if (answer) answer(std::nullopt);
    return;
  }
  const AppVersion installed = parseAppVersion(deps_.installedVersion());
  setStatus(UpdateStatus::evaluate(installed, *manifest));
  if (answer) answer(status_);
}

}  // namespace pos
