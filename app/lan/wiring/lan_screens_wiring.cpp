/*
 * Connects the LAN pages, the sync badge, the home page banners and the account header to an
 * application scope. Each builder fills a struct of callbacks that hold a plain pointer to the
 * scope, so the scope must outlive the widgets using them. One badge source per scope serves the
 * home shells, the account header and the store settings' card. The scheduler is looked up when a
 * callback runs, and its absence gives a default state or no action. The status options have to be
 * installed before the badge is first asked for, since the source takes its cloud part only then.
 */
#include "lan/wiring/lan_screens_wiring.h"

#include "lan/lan_client_api.h"
#include "lan/lan_discovery.h"
#include "lan/lan_link_service.h"
#include "lan/screens/connect_computer_screen.h"
#include "lan/screens/lan_host_screen.h"
#include "lan/screens/sync_status_widgets.h"
#include "lan/sync/lan_sync_scheduler.h"
#include "lan/sync/wiring/lan_sync_wiring.h"
#include "lan/wiring/lan_device_pages_wiring.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_shell.h"
#include "users/session_store.h"
#include "users/wiring/users_wiring.h"

namespace pos {

LanHostScreenEnv lanHostScreenEnv(AppScope& scope) {
  LanHostScreenEnv env;
  // With no host in the scope, host and records keep their defaults and the rest of the struct is
  // still filled.
  if (auto access = scope.find<LanHostAccess>()) {
    env.host = access->host;
    env.records = access->records;
  }
  env.pairing = scope.find<PairingWindow>();
  env.clock = std::make_shared<SystemClock>();
  AppScope* s = &scope;
  // A function instead of a value, so the page sees the session of the moment and not the one at
  // opening.
  env.session = [s] { return s->session().state(); };
  env.storeId = [store = usersServices(scope).sessionStore] { return store->storeId(); };
  env.findPublicNetworks = [] { return findPublicNetworksWithPowershell(); };
  env.back = [s] {
    // Does nothing on the first page of the stack, unlike the link page's back, which then goes to
    // the start page.
    if (s->hasRouter() && s->router().canPop()) s->router().pop();
  };
  return env;
}

ConnectComputerEnv connectComputerEnv(AppScope& scope, bool relink) {
  ConnectComputerEnv env;
  // The same flag sets the page's variant here and chooses between relink and linkNew below.
  env.relink = relink;
  AppScope* s = &scope;
  std::shared_ptr<LanClientApi> api = scope.find<LanClientApi>();
  std::shared_ptr<LanLinkService> link = scope.find<LanLinkService>();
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
    // The sync is started first and the message follows; without a scheduler only the message
    // appears.
    if (LanSyncScheduler* sync = lanSyncScheduler(*s)) sync->syncNow();
    showInfoSnackBar(translate(QStringLiteral("lanRelinkDone")));
  };
  env.back = [s] {
    if (!s->hasRouter()) return;
    // The page can be the first one on the stack, for instance when no page was pushed before it;
    // going to the start page then still gives a way out.
    if (s->router().canPop())
      s->router().pop();
    else
      s->router().go(QStringLiteral("/start"));
  };
  // Without a camera the scanner stays empty. With one, each call makes a new source that the
  // caller owns.
  if (hasCamera()) env.scanner = [] { return std::make_unique<CameraBarcodeSource>(); };
  if (!api || !link) env.link = nullptr;
  return env;
}

namespace {

// Reads the same slot of the composition that installLanStatusWiring fills, by reference, so
// nothing is copied here.
const LanStatusWiringOptions& statusOptions(AppScope& scope) {
  return scope.composition().options<LanStatusWiringOptions>();
}

// Null when the scope has no host; callers also test the host and the records inside, as either
// may be unset.
std::shared_ptr<LanHostAccess> hostAccess(AppScope& scope) { return scope.find<LanHostAccess>(); }

// Gives the scope one object that owns the badge source, so the plain pointer from
// lanSyncBadgeSource must not be deleted by its users.
struct BadgeSlot {
  std::unique_ptr<SyncBadgeSource> source;
};

// The route is read as Latin-1, which suits the plain ASCII constants passed here.
void pushRoute(AppScope* s, const char* route) {
  if (s->hasRouter()) s->router().push(QString::fromLatin1(route));
}

}  // namespace

LanSyncView lanSyncView(AppScope& scope) {
  AppScope* s = &scope;
  LanSyncView view;
  view.mode = [s] { return s->session().state().mode; };
  view.info = [s] {
    LanSyncScheduler* sync = lanSyncScheduler(*s);
    // A scope without a scheduler reports a default LanSyncInfo, so readers need no null case.
    return sync ? sync->state() : LanSyncInfo{};
  };
  view.watch = [s](QObject* receiver, std::function<void()> onChange) {
    QObject::connect(&s->session(), &SessionHolder::changed, receiver, [onChange] { onChange(); });
    // The scheduler is followed only if it exists when watch is called; the session is followed in
    // either case.
    if (LanSyncScheduler* sync = lanSyncScheduler(*s))
      QObject::connect(sync, &LanSyncScheduler::changed, receiver, [onChange] { onChange(); });
  };
  view.clock = std::make_shared<SystemClock>();
  view.syncNow = [s] {
    if (LanSyncScheduler* sync = lanSyncScheduler(*s)) sync->syncNow();
  };
  view.relink = [s] { pushRoute(s, "/account/store-settings/relink"); };
  view.openUpdate = [s] { pushRoute(s, "/account/about"); };
  view.notify = [](const QString& text) { showInfoSnackBar(text); };
  return view;
}

SyncBadgeSource* lanSyncBadgeSource(AppScope& scope) {
  // The builder runs on the first call only; later calls find the same slot and return the same
  // source.
  auto slot = scope.provide<BadgeSlot>([](AppScope& sc) {
    AppScope* s = &sc;
    auto made = std::make_shared<BadgeSlot>();
    SyncBadgeEnv env;
    env.mode = [s] { return s->session().state().mode; };
    env.hosting = [s] {
      const auto access = hostAccess(*s);
      // A host that runs only for a deleted store does not count as hosting, so the badge needs
      // isHosting true and isDeletedStoreOnly false.
      return access && access->host && access->host->isHosting() && !access->host->isDeletedStoreOnly();
    };
    env.pairedDevices = [s] {
      const auto access = hostAccess(*s);
      return access && access->records ? access->records->loadPairedDevices() : QList<PairedDevice>{};
    };
    env.seenAt = [s] {
      const auto access = hostAccess(*s);
      return access && access->host ? access->host->seenAt() : QHash<QString, QDateTime>{};
    };
    env.linkedInfo = [s] {
      LanSyncScheduler* sync = lanSyncScheduler(*s);
      return sync ? sync->state() : LanSyncInfo{};
    };
    // Only the badge function is kept from the cloud header. This runs once per scope, so a
    // cloudHeader set later would not reach the badge.
    if (const auto& cloudHeader = statusOptions(sc).cloudHeader) env.cloudBadge = cloudHeader(sc).badge;
    // The badge mixes the session, the host, the scheduler and the home shell's inputs, so a
    // change in each of them has to trigger onChange. The connections end with the receiver.
    env.watch = [s](QObject* receiver, std::function<void()> onChange) {
      QObject::connect(&s->session(), &SessionHolder::changed, receiver, [onChange] { onChange(); });
      if (const auto access = hostAccess(*s); access && access->host)
        QObject::connect(access->host, &LanHost::changed, receiver, [onChange] { onChange(); });
      if (LanSyncScheduler* sync = lanSyncScheduler(*s))
        QObject::connect(sync, &LanSyncScheduler::changed, receiver, [onChange] { onChange(); });
      QObject::connect(&homeShellInputs(*s), &HomeShellInputs::changed, receiver, [onChange] { onChange(); });
    };
    env.clock = std::make_shared<SystemClock>();
    made->source = std::make_unique<SyncBadgeSource>(std::move(env));
    return made;
  });
  return slot->source.get();
}

AccountHeaderInputs lanAccountHeaderInputs(AppScope& scope) {
  const auto& cloudHeader = statusOptions(scope).cloudHeader;
  AccountHeaderInputs inputs = cloudHeader ? cloudHeader(scope) : AccountHeaderInputs{};
  AppScope* s = &scope;
  // A guarded pointer, because the header's callbacks can be kept longer than the source; they
  // then give an empty badge and watch nothing.
  QPointer<SyncBadgeSource> source = lanSyncBadgeSource(scope);
  inputs.badge = [source] { return source ? source->badge() : StatusBadge{}; };
  // The cloud side's changes are still followed, the badge's as well.
  inputs.watch = [source, cloudWatch = inputs.watch](QObject* receiver, std::function<void()> onChange) {
    // cloudWatch is the function that inputs.watch held before this assignment; without that
    // capture the new function would replace it and the cloud's changes would go unseen.
    if (cloudWatch) cloudWatch(receiver, onChange);
    if (source) QObject::connect(source, &SyncBadgeSource::changed, receiver, [onChange] { onChange(); });
  };
  // A tap syncs a linked or cloud store, and opens the store settings otherwise.
  inputs.statusAction = [s, cloudTap = inputs.statusAction] {
    // The mode is read at the tap, so one header stays right when the session moves, say, from
    // standalone to linked.
    switch (s->session().state().mode) {
      case AppMode::linked:
        if (LanSyncScheduler* sync = lanSyncScheduler(*s)) sync->syncNow();
        return;
      case AppMode::cloud:
        if (cloudTap) cloudTap();
        return;
      case AppMode::standalone:
      case AppMode::none: pushRoute(s, "/account/store-settings"); return;
    }
  };
  return inputs;
}

QWidget* lanStoreSyncCard(AppScope& scope, QWidget* parent) {
  // The mode is read once, when the card is built; a card already made does not turn into the
  // other kind.
  if (scope.session().state().mode == AppMode::linked) return new LanSyncStatusCard(lanSyncView(scope), parent);
  return new SyncBadgeCard(lanSyncBadgeSource(scope), parent);
}

void installLanStatusWiring(AppComposition& composition, LanStatusWiringOptions options) {
  // Stored before the holder is added, so the options are in place when its builder runs for a
  // scope.
  composition.options<LanStatusWiringOptions>() = std::move(options);
  // Used for its timing only: the builder changes the scope's shell services while the app-wide
  // holders are made, and has no object of its own to hand over.
  composition.addAppWideHolder(QStringLiteral("lanSyncStatus"), [](AppScope& scope) -> QObject* {
    AppScope* s = &scope;
    // The services are read, two entries are replaced and the whole is written back, which keeps
    // the entries set elsewhere.
    HomeShellServices shell = homeShellServices(scope);
    shell.syncStatusBadge = [s](QWidget* parent) -> QWidget* {
      return new SyncBadgeIndicator(lanSyncBadgeSource(*s), parent);
    };
    shell.pageBanner = [s](QWidget* parent) -> QWidget* { return new LanBannerArea(lanSyncView(*s), parent); };
    setHomeShellServices(scope, std::move(shell));
    return nullptr;
  });
}

void registerLanScreens(AppComposition& composition) {
  ScreenRegistry& r = composition.screens();
  r.registerScreen(QStringLiteral("/account/store-settings/lan-host"),
                   [](const RouteContext& ctx) -> QWidget* { return new LanHostScreen(lanHostScreenEnv(*ctx.scope)); });
  // The same screen serves two routes: false links a new device, while true on the route below
  // renews an existing link.
  r.registerScreen(QStringLiteral("/start/connect-pc"), [](const RouteContext& ctx) -> QWidget* {
    return new ConnectComputerScreen(connectComputerEnv(*ctx.scope, false));
  });
  r.registerScreen(QStringLiteral("/account/store-settings/relink"), [](const RouteContext& ctx) -> QWidget* {
    return new ConnectComputerScreen(connectComputerEnv(*ctx.scope, true));
  });
  registerDeviceLogScreen(composition);
  registerLinkedStoreDeletedScreen(composition);  // the entry gives it the store export
}

}  // namespace pos
