#pragma once
// Start-up of the cloud platform's clients: the options are read, the
// default app ("[DEFAULT]") is created with them or, when one exists, must
// carry the same API key and storage bucket (else the start-up fails with
// "duplicate-app"), and the composition's scopes are set to make REST
// clients of the default app (setCloudClients) before any scope is made. The
// connectivity probe of cloud mode is registered as an app-wide holder.
// UI thread only.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/cloud_services.h"
#include "cloud/rest/cloud_options.h"
#include "data/platform/secrets_store.h"
#include "shell/startup/startup.h"

namespace pos {

class AppComposition;

inline const QString kDefaultCloudAppName = QStringLiteral("[DEFAULT]");
inline const QString kDuplicateAppCode = QStringLiteral("duplicate-app");

// The apps the platform's client holds, by name.
std::optional<CloudOptions> registeredCloudApp(const QString& name = kDefaultCloudAppName);
void registerCloudApp(const QString& name, const CloudOptions& options);
void forgetCloudAppsForTests();

// Steps of the cloud app start-up; the result is the default app's options.
Result<CloudOptions> initializeCloudApp(const CloudOptions& options);
// The REST clients of one app; the auth client keeps its user in `secrets`.
CloudServices makeRestCloudServices(const CloudOptions& options, std::shared_ptr<SecretsStore> secrets);
// Reads the options file and starts the default app with them.
Result<CloudOptions> startCloudApp(const QString& optionsPath);
// The composition's scopes each make the REST clients of the default app once
// it is started (none before), each auth client keeping its user in a secrets
// store from `secrets`.
void useRestCloudClients(AppComposition& composition, std::function<std::shared_ptr<SecretsStore>()> secrets);
// Both: starts the app, then sets the composition's scopes to use its clients.
Result<Unit> initializeCloud(AppComposition& composition, const QString& optionsPath,
                             std::function<std::shared_ptr<SecretsStore>()> secrets);

// The plan with its cloud task set to initializeCloud on the default files
// (options beside the preferences, secrets in the secrets file), and the
// connectivity probe registered in composition for the application's scope.
StartupPlan withCloudStartup(AppComposition& composition, StartupPlan plan);

}  // namespace pos
