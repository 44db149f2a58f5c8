/*
 * Keeps the options of each started cloud app in one process-wide registry and lets the
 * composition build its clients from them. withCloudStartup installs the client factory and the
 * connectivity holder at once, but the options file is read later, by the plan's cloud task. Both
 * look up the default app when they are called, so until one is registered they give empty
 * services and no holder. The registry is what links the task to the scopes.
 */
#include "cloud/rest/wiring/cloud_startup.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

#include "cloud/rest/connectivity_probe.h"
#include "cloud/rest/rest_cloud_auth.h"
#include "cloud/rest/rest_document_store.h"
#include "cloud/rest/rest_file_storage.h"
#include "cloud/wiring/cloud_wiring.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "shell/network/network_monitor.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"

namespace pos {
namespace {

// One per process, as the cloud platform's own client keeps its apps: a
// second start-up with other options is the "duplicate-app" failure.
QHash<QString, CloudOptions>& apps() {
  static QHash<QString, CloudOptions> registry;
  return registry;
}

// The probe of cloud mode for the life of the scope: once the session is
// known, and again whenever it changes while cloud mode is on.
class CloudConnectivityHolder : public QObject {
 public:
  CloudConnectivityHolder(AppScope& scope, const CloudOptions& options)
      : checker_(options.checkerEndpoints, this),
        probe_(
            scope.networkMonitor(), checker_, options.pingTarget,
            [clock = scope.clockPtr()] { return clock->cloudModeActive(); }, this) {
    // The first probe waits for the next event-loop turn, so it runs after this constructor has
    // returned and not while the holder is still being built.
    QPointer<CloudConnectivityHolder> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->probe_.probeConnectivity();
    });
    connect(&scope.session(), &SessionHolder::changed, this, [this] { probe_.probeConnectivity(); });
  }

 private:
  // Declared before probe_, which is constructed with it; members are destroyed in reverse order,
  // so the checker outlives the probe.
  ConnectionChecker checker_;
  ConnectivityProbe probe_;
};

}  // namespace

std::optional<CloudOptions> registeredCloudApp(const QString& name) {
  const auto it = apps().constFind(name);
  if (it == apps().cend()) return std::nullopt;
  return *it;
}

// Overwrites an entry of the same name without comparing; the duplicate check is made in
// initializeCloudApp.
void registerCloudApp(const QString& name, const CloudOptions& options) { apps().insert(name, options); }

void forgetCloudAppsForTests() { apps().clear(); }

Result<CloudOptions> initializeCloudApp(const CloudOptions& options) {
  const auto existing = registeredCloudApp(kDefaultCloudAppName);
  if (!existing) {
    registerCloudApp(kDefaultCloudAppName, options);
    return Success(options);
  }
  // Just the key and the bucket are compared. A second start with another ping target but the same
  // two values succeeds and gets the options registered first.
  if (existing->apiKey != options.apiKey || existing->storageBucket != options.storageBucket)
    return Failure(cloudError(
        kDuplicateAppCode, QStringLiteral("A cloud app named \"[DEFAULT]\" already exists with different options.")));
  return Success(*existing);
}

CloudServices makeRestCloudServices(const CloudOptions& options, std::shared_ptr<SecretsStore> secrets) {
  auto auth = std::make_shared<RestCloudAuth>(options, std::move(secrets));
  // Both clients get the same auth object, so one signed-in session serves documents and files.
  auto store = std::make_shared<RestDocumentStore>(options, auth);
  auto files = std::make_shared<RestFileStorage>(options, auth);
  return CloudServices{store, auth, files};
}

Result<CloudOptions> startCloudApp(const QString& optionsPath) {
  const auto loaded = loadCloudOptions(optionsPath);
  if (loaded.isFailure()) return Failure(loaded.error());
  // Checked before registration, so options that fail validation leave the registry as it was and
  // a later start can still succeed.
  if (const auto valid = loaded.data().validate(); valid.isFailure()) return Failure(valid.error());
  return initializeCloudApp(loaded.data());
}

void useRestCloudClients(AppComposition& composition, std::function<std::shared_ptr<SecretsStore>()> secrets) {
  setCloudClients(composition, [secrets = std::move(secrets)](AppScope&) {
    const auto options = registeredCloudApp();
    if (!options) return CloudServices{};
    // An empty secrets function gives the auth client a null store.
    return makeRestCloudServices(*options, secrets ? secrets() : nullptr);
  });
}

Result<Unit> initializeCloud(AppComposition& composition, const QString& optionsPath,
                             std::function<std::shared_ptr<SecretsStore>()> secrets) {
  const auto app = startCloudApp(optionsPath);
  if (app.isFailure()) return Failure(app.error());
  useRestCloudClients(composition, std::move(secrets));
  return Success();
}

StartupPlan withCloudStartup(AppComposition& composition, StartupPlan plan) {
  useRestCloudClients(composition, [] { return std::make_shared<FileSecrets>(defaultSecretsPath()); });
  plan.initializeCloud = deferredTask([]() -> Result<Unit> {
    const auto app = startCloudApp(defaultCloudOptionsPath());
    if (app.isFailure()) return Failure(app.error());
    return Success();
  });
  composition.addAppWideHolder(QStringLiteral("cloudConnectivity"), [](AppScope& scope) -> QObject* {
    const auto options = registeredCloudApp();
    if (!options) return nullptr;
    return new CloudConnectivityHolder(scope, *options);
  });
  return plan;
}

}  // namespace pos
