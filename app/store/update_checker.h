#pragma once
// Finds out whether a newer version is published: fetches the manifest
// ("version.json") over HTTPS, compares it with the installed version and
// keeps the result as the UpdateStatus the update card, the update-required
// page and the settings badge show. A required update raises the
// update-required flag; a later check that gives less lowers it again.
//
// Threads (data/platform/threads.h): UI thread. The request runs asynchronously on the event loop;
// nothing waits for it.

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "store/update_manifest.h"

class QNetworkAccessManager;
class QTimer;

namespace pos {

class BoolFlag;
class Clock;

// Every delay of the update service, so that tests can shorten them.
struct UpdateTimings {
  int firstCheckMs = 8000;
  qint64 periodMs = 24LL * 60 * 60 * 1000;
  int requestTimeoutMs = 10000;
  int stallMs = 60000;
  int exitDelayMs = 600;
};

// False while the program runs under the test harness (its test mode of the
// standard folders is on), true otherwise.
bool isOutsideTests();

// The preference naming the manifest address, and its default.
inline const QString kUpdateManifestUrlKey = QStringLiteral("update_manifest_url");
inline const QString kDefaultUpdateManifestUrl = QStringLiteral("https://update.vykpos.com/pos/version.json");

struct UpdateCheckerDeps {
  std::shared_ptr<const Clock> clock;         // null: the app clock
  std::function<bool()> outsideTests;         // empty: isOutsideTests
  std::function<QString()> installedVersion;  // empty: appVersionText
  std::function<QUrl()> manifestUrl;          // empty: the default address
  // TLS settings of the requests (tests trust a certificate of their own).
  std::optional<QSslConfiguration> tls;
  UpdateTimings timings;
  BoolFlag* requiredFlag = nullptr;  // the scope's updateRequired; null: none
};

class UpdateChecker : public QObject {
  Q_OBJECT
 public:
  using Answer = std::function<void(const std::optional<UpdateStatus>&)>;

  explicit UpdateChecker(UpdateCheckerDeps deps, QObject* parent = nullptr);
  ~UpdateChecker() override;

  const UpdateStatus& status() const { return status_; }
  bool isChecking() const { return checking_; }
  // Outside tests: one check after firstCheckMs and one every periodMs.
  void start();
  bool timersActive() const;

  // Answers the new status, or none (under the test harness, while another
  // check runs, or when the manifest could not be fetched or read: the
  // status then stays as it was). Never throws.
  void check(Answer answer = {});
  // Makes a status current as a check would (tests of the pages).
  void setStatus(const UpdateStatus& status);

 signals:
  void statusChanged();

 private:
  void finish(const std::optional<UpdateManifest>& manifest, const Answer& answer);
  UpdateCheckerDeps deps_;
  QNetworkAccessManager* network_;
  QTimer* first_;
  QTimer* periodic_;
  UpdateStatus status_;
  bool checking_ = false;
};

}  // namespace pos
