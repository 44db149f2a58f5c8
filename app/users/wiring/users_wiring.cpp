/*
 * Builds the users' objects of a scope on first use, feeds the signed-in state from the session
 * controller to the shell's session holder, and registers the users' pages. installUsersWiring has
 * to run first, because the later calls read their options from the composition. The function from
 * usersSessionStarter then fits out one scope: the start screen's actions first, the session after
 * them. Pages, start screen and session all reach the controller and repositories through
 * usersServices, so within a scope they share the same objects.
 */
#include "users/wiring/users_wiring.h"

#include "data/db/app_database.h"
#include "data/platform/secrets_store.h"
#include "shell/app_flags.h"
#include "shell/router/app_router.h"
#include "shell/router/router_back.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/start_screen.h"
#include "shell/startup/startup_gate.h"
#include "users/local_user_repository.h"
#include "users/owner_permit.h"
#include "users/screens/account_widgets.h"
#include "users/screens/forgot_password_screen.h"
#include "users/screens/no_permission_screen.h"
#include "users/screens/owner_setup_screen.h"
#include "users/screens/recovery_code_screen.h"
#include "users/screens/sellers_screen.h"
#include "users/screens/sign_in_screen.h"
#include "users/seller_list_controller.h"
#include "users/session_controller.h"
#include "users/session_store.h"
#include "users/store_profile_repository.h"

namespace pos {

namespace {

UsersWiringOptions& wiringOptions(AppScope& scope) { return scope.composition().options<UsersWiringOptions>(); }

// The order matters: the holder is connected and brought up to date before initAuth, so the
// changes that initAuth makes reach the router's guard.
void startUsersSession(AppScope& scope) {
  SessionController& controller = sessionController(scope);
  SessionHolder& holder = scope.session();
  // The holder follows the controller; the router's guard watches the holder.
  QObject::connect(&controller, &SessionController::changed, &holder,
                   [&holder](const SessionState& state) { holder.setState(state); });
  // A page may have made the controller earlier, and a change signalled before the connection
  // above is not repeated. A settled state is therefore copied over by hand; one that is still
  // loading is left to the signal.
  if (!controller.state().loading) holder.setState(controller.state());
  SessionController* c = &controller;
  scope.setRefreshCurrentUser([c] { c->refreshCurrentUser(); });
  controller.initAuth();
}

}  // namespace

// Defined here because the header only declares SessionController, and unique_ptr needs the
// complete type to delete it.
UsersServices::~UsersServices() = default;

UsersServices& usersServices(AppScope& scope) {
  // The factory runs on the scope's first request only. Inside it each object is made after those
  // it takes, which puts the controller last.
  auto services = scope.provide<UsersServices>([](AppScope& s) {
    auto made = std::make_shared<UsersServices>();
    made->sessionStore = std::make_shared<SessionStore>(s.preferencesPtr());
    made->users = std::make_shared<LocalUserRepository>(s.database(), made->sessionStore);
    const UsersWiringOptions& options = wiringOptions(s);
    // Without a cloud this is a null remote and an empty online test, so UserRepository::online()
    // answers false and only the local row is used.
    auto remote = options.profileRemote ? options.profileRemote(s)
                                        : std::pair<std::shared_ptr<UserRemoteRepository>, std::function<bool()>>{};
    made->profiles = std::make_shared<UserRepository>(s.database(), remote.first, remote.second);
    // With a write path the row and its queued action share one transaction. Without one the save
    // gets the clock and no enqueue function, so nothing can be queued.
    made->updateProfile = options.profileWritePath
                              ? std::make_shared<UpdateUserProfile>(made->profiles, options.profileWritePath(s))
                              : std::make_shared<UpdateUserProfile>(made->profiles, s.clockPtr());
    std::shared_ptr<SecretsStore> secrets =
        options.secrets ? options.secrets() : std::make_shared<FileSecrets>(defaultSecretsPath());
    made->permits = std::make_shared<OwnerPermitStore>(std::move(secrets));
    // A copy, so that scopePorts fills the ports of this scope alone and the shared options stay
    // unchanged for the next scope.
    SessionPorts ports = options.ports;
    if (options.scopePorts) options.scopePorts(s, ports);
    // Comes after scopePorts, so a port set in the options or for the scope wins over this
    // default.
    if (!ports.setHostStoreDeleted)
      ports.setHostStoreDeleted = [sp = &s](bool deleted) { sp->flags().hostStoreDeleted.set(deleted); };
    made->controller = std::make_unique<SessionController>(s.database(), s.clockPtr(), made->sessionStore, made->users,
                                                           made->profiles, made->permits, std::move(ports));
    return made;
  });
  // The reference outlives the local pointer because the scope keeps the services.
  return *services;
}

SessionController& sessionController(AppScope& scope) { return *usersServices(scope).controller; }

SellerListController* makeSellerListController(AppScope& scope, QObject* parent) {
  UsersServices& services = usersServices(scope);
  auto* list = new SellerListController(services.users, services.sessionStore, parent);
  // The list is the connection's context object, so deleting it, or its parent, also ends the
  // reloads.
  QObject::connect(&scope, &AppScope::dataRevisionChanged, list, [list] { list->load(false); });
  list->load();
  return list;
}

void publishSyncStoreProfile(AppScope& scope, const User& profile) {
  const auto& sync = wiringOptions(scope).syncStoreProfile;
  if (!sync) return;
  // A cloud may be wired and still give this scope no publisher; an empty function is then skipped
  // like a missing option.
  if (const auto publish = sync(scope)) publish(profile);
}

// The builders look up the controller when a page is opened, since no scope exists yet at
// registration. The two sign-in routes share one screen and differ only in its last argument.
void registerUserScreens(AppComposition& composition) {
  ScreenRegistry& registry = composition.screens();
  registry.registerScreen(QStringLiteral("/local/sign-in"), [](const RouteContext& ctx) -> QWidget* {
    return new SignInScreen(sessionController(*ctx.scope), ctx.router, false);
  });
  registry.registerScreen(QStringLiteral("/switch-user"), [](const RouteContext& ctx) -> QWidget* {
    return new SignInScreen(sessionController(*ctx.scope), ctx.router, true);
  });
  registry.registerScreen(QStringLiteral("/local/setup"), [](const RouteContext& ctx) -> QWidget* {
    return new OwnerSetupScreen(sessionController(*ctx.scope));
  });
  registry.registerScreen(QStringLiteral("/local/recovery-code"), [](const RouteContext& ctx) -> QWidget* {
    return new RecoveryCodeScreen(sessionController(*ctx.scope));
  });
  registry.registerScreen(QStringLiteral("/local/forgot"), [](const RouteContext& ctx) -> QWidget* {
    return new ForgotPasswordScreen(sessionController(*ctx.scope), ctx.router);
  });
  registry.registerScreen(QStringLiteral("/no-permission"),
                          [](const RouteContext& ctx) -> QWidget* { return new NoPermissionScreen(ctx.router); });
  registry.registerScreen(QStringLiteral("/account/store-settings/sellers"), [](const RouteContext& ctx) -> QWidget* {
    return new SellersScreen(sessionController(*ctx.scope), nullptr,
                             routerBackAction(ctx.router, QStringLiteral("/account/store-settings")));
  });
}

namespace {

// The start screen's store list and its open-store and new-store actions, for
// this scope alone.
void installStartScreenServices(AppScope& scope) {
  // The actions below hold the scope by reference, so they must not be called after it is gone.
  StartScreenServices services;
  services.listLocalStores = [&scope]() -> Result<QList<StartStoreEntry>> {
    auto listed = usersServices(scope).users->listLocalStores();
    // The error is handed on instead of an empty list, so a failed read can be told from a device
    // without stores.
    if (listed.isFailure()) return Failure(listed.error());
    QList<StartStoreEntry> entries;
    for (const LocalStoreEntry& e : listed.data()) entries << StartStoreEntry{e.storeId, e.storeName};
    return Success(entries);
  };
  // A store is linked when this device holds a host link for it.
  services.isLinked = [&scope](const QString& storeId) {
    const auto& lan = wiringOptions(scope).ports.lan;
    // Without a LAN port no store counts as linked.
    return lan && lan->hasPairedHost(storeId);
  };
  services.openStore = [&scope](const QString& storeId) { (void)sessionController(scope).openLocalStore(storeId); };
  services.startStandalone = [&scope] { (void)sessionController(scope).startStandaloneStore(); };
  setStartScreenServices(scope, std::move(services));
}

}  // namespace

std::function<void(AppScope&)> usersSessionStarter() {
  return [](AppScope& scope) {
    installStartScreenServices(scope);
    startUsersSession(scope);
  };
}

void installUsersWiring(AppComposition& composition, UsersWiringOptions options) {
  composition.options<UsersWiringOptions>() = std::move(options);
  registerUserScreens(composition);
}

}  // namespace pos
