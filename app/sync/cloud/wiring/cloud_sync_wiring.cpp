/*
 * Builds the cloud sync objects for an app scope and connects them to the session, the home shell
 * and the account header. makeServices() creates the parts in dependency order and hands the
 * coordinator its view of the app as callbacks. The holder passes session changes to the
 * coordinator and seller watcher, and coordinator changes to the shell. The remaining functions
 * supply the profile remote, the profile queueing and the header's inputs. Without a cloud store
 * or a queue replayer there are no services, and callers have to cope with null.
 */
#include "sync/cloud/wiring/cloud_sync_wiring.h"

#include <QPointer>

#include "catalog/product_repository.h"
#include "catalog/product_search_index.h"
#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_list_notifier.h"
#include "cloud/cloud_services.h"
#include "cloud/rest/server_clock_offset.h"
#include "sync/cloud/cloud_apply_rules.h"
#include "sync/cloud/cloud_pull_worker.h"
#include "sync/cloud/cloud_pulls.h"
#include "sync/cloud/cloud_realtime_mirror.h"
#include "sync/cloud/cloud_seller_sync.h"
#include "sync/cloud/cloud_sync_coordinator.h"
#include "sync/cloud/cloud_uploads.h"
#include "sync/cloud/cloud_user_profile_remote.h"
#include "sync/cloud/sync_scheduler.h"
#include "cloud/wiring/cloud_wiring.h"
#include "data/row_keys.h"
#include "shell/feedback/user_feedback.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_shell.h"
#include "users/screens/account_widgets.h"
#include "users/session_controller.h"
#include "users/session_store.h"
#include "users/wiring/users_wiring.h"

namespace pos {

CloudSyncServices::CloudSyncServices() = default;
CloudSyncServices::~CloudSyncServices() {
  // The coordinator and watcher use the mirror and scheduler: they go first.
  sellerWatcher.reset();
  coordinator.reset();
  // The mirror was given references to the rules and the scheduler, so it is destroyed while both
  // still exist.
  mirror.reset();
}

namespace {

// Wrapping the pointer lets the scope hold a slot even when makeServices() gave null.
struct CloudSyncSlot {
  std::shared_ptr<CloudSyncServices> services;
};

std::optional<User> sessionProfile(AppScope& scope) { return scope.session().state().user; }

// Gives an id only for a signed-in user in cloud mode; nullopt tells the seller watcher that there
// is no store to follow.
std::optional<QString> sellerStoreId(AppScope& scope) {
  const SessionState& s = scope.session().state();
  if (s.mode != AppMode::cloud || !s.user) return std::nullopt;
  return s.user->id;
}

std::shared_ptr<CloudSyncServices> makeServices(AppScope& scope) {
  const auto store = cloudServices(scope).store;
  OfflineQueue& queue = offlineQueue(scope);
  if (!store || !queue.replayer()) return nullptr;
  // The callbacks below keep this raw pointer, so the scope has to outlive the services made here.
  AppScope* sp = &scope;
  auto made = std::make_shared<CloudSyncServices>();
  made->scheduler = std::make_unique<QtSyncScheduler>();
  CloudGate gate = queue.gate();
  // The rules come before the mirror, which takes them by reference.
  made->rules = std::make_unique<CloudApplyRules>(scope.database(), queue.table(), gate, *store);
  made->mirror = std::make_unique<CloudRealtimeMirror>(*store, scope.preferences(), *made->rules, *made->scheduler,
                                                       queue.realtimeFlags());
  made->mirror->runBackfillsOffUiThread(true);
  made->pulls = std::make_unique<CloudPulls>(scope.database(), queue.table(), gate, *store);
  made->uploads =
      std::make_unique<CloudUploads>(scope.database(), *store, [sp] { return sp->networkMonitor().isConnected(); });
  made->clock = std::make_unique<ServerClockOffset>(scope.clockPtr());

  CloudSyncDeps deps;
  deps.mirror = made->mirror.get();
  deps.pulls = made->pulls.get();
  std::shared_ptr<UserRemoteRepository> profileRemote = usersServices(scope).profiles->sharedRemote();
  // The worker gets the database's file path, not the scope's connection, and reads the profile
  // through a repository on the database handed to it. That repository's connection check simply
  // answers true, so the network monitor is not asked from the worker's thread.
  made->pullWorker = std::make_unique<CloudPullWorker>(
      scope.database().filePath(), *store, scope.clockPtr(), [profileRemote](AppDatabase& db, const QString& id) {
        return UserRepository(db, profileRemote, [] { return true; }).getProfile(id);
      });
  // The worker received the store as a plain reference; this also hands it a share in the
  // ownership.
  made->pullWorker->keepStoreAlive(store);
  deps.pullWorker = made->pullWorker.get();
  deps.uploads = made->uploads.get();
  deps.queue = queue.replayer();
  deps.monitor = &scope.networkMonitor();
  deps.scheduler = made->scheduler.get();
  deps.sessionProfile = [sp] { return sessionProfile(*sp); };
  std::shared_ptr<UserRepository> profiles = usersServices(scope).profiles;
  deps.getUserProfile = [profiles](const QString& id) { return profiles->getProfile(id); };
  deps.refreshDataProviders = [sp] { sp->refreshDataProviders(); };
  // Does nothing while the scope has no catalog services or these have no product list.
  deps.reloadProducts = [sp] {
    if (sp->exists<CatalogServices>() && catalogServices(*sp).productList) catalogServices(*sp).productList->reload();
  };
  deps.productsWrittenElsewhere = [sp] {
    if (!sp->exists<CatalogServices>() || !catalogServices(*sp).products) return;
    if (ProductSearchIndex* index = catalogServices(*sp).products->local().searchIndex()) index->recheck();
  };
  deps.showMessage = [](const QString& text, bool isError) { showAppSnackBar(text, isError); };
  // The clock belongs to the same services object as the coordinator whose callback uses it; the
  // callback itself keeps nothing alive but the session store.
  ServerClockOffset* clock = made->clock.get();
  CloudDocumentStore* db = store.get();
  std::shared_ptr<SessionStore> sessionStore = usersServices(scope).sessionStore;
  deps.refreshClockOffset = [sp, clock, db, sessionStore](qint64 maxAgeMs) {
    const auto profile = sessionProfile(*sp);
    if (!profile) return;
    ServerClockOffset::Target target{db, &sp->preferences(), profile->id, sessionStore->deviceId()};
    // The first argument is true only in cloud mode with a connection. Both are read at the moment
    // of the call, since either can change during a run.
    clock->refreshServerClockOffset(sp->clock().cloudModeActive() && sp->networkMonitor().isConnected(), target,
                                    maxAgeMs);
  };
  // Comes after the last callback is set, because deps is moved away here.
  made->coordinator = std::make_unique<CloudSyncCoordinator>(std::move(deps));

  made->sellers = std::make_shared<CloudSellerSync>(scope.database(), *store);
  made->sellerWatcher =
      std::make_unique<CloudSellerWatcher>(made->sellers, scope.preferences(), *made->scheduler,
                                           [sp] { sessionController(*sp).refreshOnCloudSellerChange(); });
  return made;
}

// Lives with the scope: follows the session and reports to the shell.
class CloudSyncHolder : public QObject {
 public:
  // Both connections are made before the first follow(), so a state change caused by the session
  // already present reaches the shell too. The holder keeps only references and must not outlive
  // the scope or the services.
  CloudSyncHolder(AppScope& scope, CloudSyncServices& services) : scope_(scope), services_(services) {
    CloudSyncCoordinator* coordinator = services_.coordinator.get();
    HomeShellInputs* inputs = &homeShellInputs(scope);
    connect(coordinator, &CloudSyncCoordinator::changed, this, [coordinator, inputs] {
      const CloudSyncState& s = coordinator->state();
      inputs->setCloudSync({s.gate.started, s.gate.online, s.storeProfile.has_value()});
    });
    connect(&scope.session(), &SessionHolder::changed, this, [this] { follow(); });
    follow();
  }

 private:
  // Runs on each session change, whatever changed; the coordinator and the watcher get the current
  // session, not the difference.
  void follow() {
    services_.coordinator->onSessionProfileChanged();
    services_.sellerWatcher->follow(sellerStoreId(scope_));
  }
  AppScope& scope_;
  CloudSyncServices& services_;
};

}  // namespace

// The slot owns the services, so the returned pointer is for use, not for keeping beyond the
// scope. Null means that cloud sync could not be built.
CloudSyncServices* cloudSyncServices(AppScope& scope) {
  auto slot = scope.provide<CloudSyncSlot>([](AppScope& s) {
    auto made = std::make_shared<CloudSyncSlot>();
    made->services = makeServices(s);
    return made;
  });
  return slot->services.get();
}

void installCloudSyncWiring(AppComposition& composition) {
  composition.addAppWideHolder(QStringLiteral("cloudSync"), [](AppScope& scope) -> QObject* {
    CloudSyncServices* services = cloudSyncServices(scope);
    if (!services) return nullptr;
    // A copy of the shell's services is changed and set back, so that entries other than
    // startCloudSync stay as they were.
    HomeShellServices shell = homeShellServices(scope);
    CloudSyncCoordinator* coordinator = services->coordinator.get();
    QPointer<CloudSyncCoordinator> guard(coordinator);
    // The shell may call this after the coordinator is gone, hence the guard. Cloud mode is
    // checked at the call and not at installation, so a store that enters the mode later can still
    // start syncing.
    shell.startCloudSync = [guard, clock = scope.clockPtr()] {
      if (guard && clock->cloudModeActive()) guard->start();
    };
    setHomeShellServices(scope, std::move(shell));
    return new CloudSyncHolder(scope, *services);
  });
}

std::pair<std::shared_ptr<UserRemoteRepository>, std::function<bool()>> cloudProfileRemote(AppScope& scope) {
  AppScope* sp = &scope;
  // The store is looked up at each use, so the remote can be created before there is one.
  return {std::make_shared<CloudUserProfileRemote>([sp] { return cloudServices(*sp).store.get(); }),
          [sp] { return sp->networkMonitor().isConnected(); }};
}

EnqueueQueuedAction cloudProfileEnqueue(AppScope& scope) {
  std::shared_ptr<OfflineQueue> queue = offlineQueuePtr(scope);
  return [queue, clock = scope.clockPtr()](const QueuedAction& a) -> Result<qint64> {
    // Outside cloud mode nothing is stored, yet the caller gets the action's id as if it had been
    // queued.
    if (!clock->cloudModeActive()) return Success(a.id);
    const auto stored = queue->table().insert(QueuedActionModel::fromEntity(a));
    if (stored.isFailure()) return Failure(stored.error());
    // Gives the action's own id, not the value returned by the insert.
    return Success(a.id);
  };
}

AccountHeaderInputs cloudAccountHeaderInputs(AppScope& scope) {
  AccountHeaderInputs inputs;
  CloudSyncServices* services = cloudSyncServices(scope);
  // Without services the header gets its default inputs.
  if (!services) return inputs;
  // The header's callbacks can outlast the coordinator. Each checks this pointer first and falls
  // back to an empty, false or default answer.
  QPointer<CloudSyncCoordinator> c(services->coordinator.get());
  std::shared_ptr<const SyncedClock> clock = scope.clockPtr();
  inputs.cloudProfile = [c]() -> std::optional<User> { return c ? c->state().storeProfile : std::nullopt; };
  // Only a cloud store is "online" or has a cloud sync state; a standalone or
  // linked store keeps the header's own defaults.
  inputs.online = [c, clock] { return c && clock->cloudModeActive() && c->state().gate.online; };
  // The sync badge: syncing, then no internet, then pending actions, else synced.
  inputs.badge = [c, clock] {
    StatusBadge b;
    if (!c || !clock->cloudModeActive()) return b;
    const CloudSyncState& s = c->state();
    // The order decides: offline with three queued actions shows syncNoInternet, not pending. As
    // queueEmpty starts out false, an online store shows pending until the coordinator has found
    // the queue empty.
    if (s.syncing()) {
      b.kind = StatusBadgeKind::syncing;
      b.textKey = QStringLiteral("synchronizing");
    } else if (!s.gate.online) {
      b.kind = StatusBadgeKind::problem;
      b.textKey = QStringLiteral("syncNoInternet");
    } else if (!s.queueEmpty) {
      b.kind = StatusBadgeKind::idle;
      b.textKey = QStringLiteral("pending");
    } else {
      b.kind = StatusBadgeKind::ok;
      b.textKey = QStringLiteral("synced");
    }
    return b;
  };
  inputs.statusAction = [c, clock] {
    if (c && clock->cloudModeActive()) c->syncAll();
  };
  // The header follows the profile it shows (a name saved on the account
  // page), the sync and the connection as they change.
  inputs.watch = [c](QObject* receiver, std::function<void()> onChange) {
    // The receiver is the connection's context, so the callback stops when the receiver is
    // destroyed.
    if (c) QObject::connect(c, &CloudSyncCoordinator::changed, receiver, [onChange] { onChange(); });
  };
  return inputs;
}

bool cloudSyncing(AppScope& scope) {
  CloudSyncServices* services = cloudSyncServices(scope);
  return services && services->coordinator->isSyncing();
}

}  // namespace pos
