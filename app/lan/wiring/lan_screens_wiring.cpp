#include "lan/wiring/lan_screens_wiring.h"

#include "lan/lan_client_api.h"
#include "lan/lan_discovery.h"
#include "lan/lan_link_service.h"
#include "lan/screens/connect_computer_screen.h"
#include "lan/screens/lan_host_screen.h"
#include "lan/sync/lan_sync_scheduler.h"
#include "lan/sync/wiring/lan_sync_wiring.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "users/session_store.h"
#include "users/wiring/users_wiring.h"

namespace pos {

LanHostScreenEnv lanHostScreenEnv(AppScope& scope) {
  LanHostScreenEnv env;
  if (scope.exists<LanHostAccess>()) {
    auto access = scope.provide<LanHostAccess>([](AppScope&) { return std::make_shared<LanHostAccess>(); });
    env.host = access->host;
    env.records = access->records;
  }
  if (scope.exists<PairingWindow>())
    env.pairing = scope.provide<PairingWindow>([](AppScope&) { return std::shared_ptr<PairingWindow>(); });
  env.clock = std::make_shared<SystemClock>();
  AppScope* s = &scope;
  env.session = [s] { return s->session().state(); };
  env.storeId = [store = usersServices(scope).sessionStore] { return store->storeId(); };
  env.findPublicNetworks = [] { return findPublicNetworksWithPowershell(); };
  env.back = [s] {
    if (s->hasRouter() && s->router().canPop()) s->router().pop();
  };
  return env;
}

ConnectComputerEnv connectComputerEnv(AppScope& scope, bool relink) {
  ConnectComputerEnv env;
  env.relink = relink;
  AppScope* s = &scope;
  std::shared_ptr<LanClientApi> api;
  if (scope.exists<LanClientApi>())
    api = scope.provide<LanClientApi>([](AppScope&) { return std::shared_ptr<LanClientApi>(); });
  std::shared_ptr<LanLinkService> link;
  if (scope.exists<LanLinkService>())
    link = scope.provide<LanLinkService>([](AppScope&) { return std::shared_ptr<LanLinkService>(); });
  env.search = [] { return broadcastLanDiscovery(); };
  env.fetchInfo = [api](const QString& address, int port) { return api->fetchInfo(address, port, std::nullopt); };
  env.probeQrAddresses = [api](const QStringList& addresses, int port, const std::optional<QString>& fingerprint) {
    return api->probeQrAddresses(addresses, port, fingerprint);
  };
  env.link = [link, relink](const QString& address, const QString& code, const QString& fingerprint, int port,
                            const QString& secret) {
    return relink ? link->relink(address, code, fingerprint, port, secret)
                  : link->linkNew(address, code, fingerprint, port, secret);
  };
  env.afterRelink = [s] {
    if (LanSyncScheduler* sync = lanSyncScheduler(*s)) sync->syncNow();
    showInfoSnackBar(translate(QStringLiteral("lanRelinkDone")));
  };
  env.back = [s] {
    if (!s->hasRouter()) return;
    if (s->router().canPop()) s->router().pop();
    else s->router().go(QStringLiteral("/start"));
  };
  if (!api || !link) env.link = nullptr;
  return env;
}

void registerLanScreens() {
  ScreenRegistry& r = ScreenRegistry::instance();
  r.registerScreen(QStringLiteral("/account/store-settings/lan-host"),
                   [](const RouteContext& ctx) -> QWidget* { return new LanHostScreen(lanHostScreenEnv(*ctx.scope)); });
  r.registerScreen(QStringLiteral("/start/connect-pc"), [](const RouteContext& ctx) -> QWidget* {
    return new ConnectComputerScreen(connectComputerEnv(*ctx.scope, false));
  });
  r.registerScreen(QStringLiteral("/account/store-settings/relink"), [](const RouteContext& ctx) -> QWidget* {
    return new ConnectComputerScreen(connectComputerEnv(*ctx.scope, true));
  });
}

}  // namespace pos
