#include "lan/wiring/lan_screens_wiring.h"

#include "lan/screens/lan_host_screen.h"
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

void registerLanScreens() {
  ScreenRegistry& r = ScreenRegistry::instance();
  r.registerScreen(QStringLiteral("/account/store-settings/lan-host"),
                   [](const RouteContext& ctx) -> QWidget* { return new LanHostScreen(lanHostScreenEnv(*ctx.scope)); });
}

}  // namespace pos
