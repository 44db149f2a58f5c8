#include "lan/wiring/lan_wiring.h"

#include <QCoreApplication>

#include "data/db/device_log.h"
#include "data/platform/log.h"
#include "data/platform/secrets_store.h"
#include "lan/lan_host.h"
#include "lan/lan_session_port.h"
#include "shell/app_flags.h"
#include "shell/scope/app_scope.h"
#include "shell/startup/startup_gate.h"
#include "users/log_contexts.h"
#include "users/session_store.h"
#include "users/wiring/users_wiring.h"

namespace pos {

std::shared_ptr<LanSessionPort> installLanWiring() {
  auto port = std::make_shared<LanSessionPortImpl>();
  registerAppWideHolder(QStringLiteral("lanHost"), [port](AppScope& scope) -> QObject* {
    UsersServices& users = usersServices(scope);
    auto secrets = std::make_shared<FileSecrets>(defaultSecretsPath());
    auto records = std::make_shared<LanClient>(scope.preferencesPtr(), secrets, users.permits,
                                               std::make_shared<SystemClock>());
    auto migrated = records->migrateSecretsFromPreferences();
    if (migrated.isFailure())
      writeLog(LogLevel::warning, QStringLiteral("LAN records not moved: ") + migrated.error().toString());

    LanHostDeps deps;
    deps.records = records;
    deps.database = &scope.database();
    deps.clock = std::make_shared<SystemClock>();
    deps.hostLogContext = [] { return hostLogContext(); };
    deps.hostName = [] { return localDeviceName(); };
    AppScope* s = &scope;
    deps.refreshDataProviders = [s] { s->refreshDataProviders(); };
    deps.sessionStoreId = [store = users.sessionStore] { return store->storeId(); };
    LanHostConfig config;
    config.appVersion = appVersionText();
    // The services behind pairing, sync, images, numbers, the log and owner
    // permits join here as they are built; their endpoints answer 404 until then.
    auto* host = new LanHost(std::move(deps), LanHostServices{}, config);
    QObject::connect(&scope.session(), &SessionHolder::changed, host,
                     [host](const SessionState& state) { host->onSessionChanged(state); });
    host->onSessionChanged(scope.session().state());
    port->attach(records, host);
    return host;
  });
  return port;
}

}  // namespace pos
