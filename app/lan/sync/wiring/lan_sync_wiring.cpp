/*
 * Puts together the device end of LAN sync for an application scope and gives the host end its
 * services. The change log, the LanClient and the LanClientApi come from scope.provide, so the
 * scheduler, the runner and the leaving of a store share them. installLanSyncWiring returns the
 * cash count's object at once; the holder it registers later builds the scheduler, feeds it
 * session and application states and attaches it to that object. The row merge and the options are
 * kept in the composition and read when the services are made, so they must be set before that.
 */
#include "lan/sync/wiring/lan_sync_wiring.h"

#include <QGuiApplication>
#include <QPointer>

#include "cash/cash_count_service.h"
#include "catalog/product_images.h"
#include "catalog/wiring/product_images_wiring.h"
#include "data/platform/secrets_store.h"
#include "lan/lan_client_api.h"
#include "lan/lan_discovery.h"
#include "lan/sync/host_rediscovery.h"
#include "lan/sync/lan_image_sync.h"
#include "lan/sync/lan_sync_host.h"
#include "printing/printer_service.h"
#include "printing/screens/printing_scope.h"
#include "sales/number_texts.h"
#include "shell/app_flags.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "users/local_user_repository.h"
#include "users/session_controller.h"
#include "users/session_store.h"
#include "users/store_profile_repository.h"
#include "users/wiring/users_wiring.h"

namespace pos {
namespace {

const LanSyncWiringOptions& wiringOptions(AppScope& scope) {
  return scope.composition().options<LanSyncWiringOptions>();
}

// A type of its own for the merge, because the composition finds its options by type.
struct LanRowMergeSetup {
  std::shared_ptr<const LanRowMerge> merge;
};

// The scope's scheduler, kept where the cash count and screens find it.
struct SchedulerSlot {
  // A QPointer turns null when the scheduler is destroyed, so a later lookup gets no stale
  // address.
  QPointer<LanSyncScheduler> scheduler;
};

// Exists before the scheduler and may outlive it. Until attach is called, and again after the
// scheduler is destroyed, syncNow reports false at once and both counts are zero.
class LanCashCountSync : public CashCountSync {
 public:
  void attach(LanSyncScheduler* scheduler, std::function<std::optional<QString>()> storeId) {
    scheduler_ = scheduler;
    storeId_ = std::move(storeId);
  }
  void syncNow(std::function<void(bool ok)> done) override {
    if (!scheduler_) return done(false);
    scheduler_->syncNow(std::move(done));
  }
  qint64 pendingSales() override { return counts().sales; }
  qint64 pendingChanges() override { return counts().changes; }

 private:
  // Zero also stands for "no scheduler" or "no store id", so it does not by itself prove that
  // everything was sent. The store id is asked for at each call, as the device may have moved to
  // another store.
  PendingCounts counts() {
    const auto store = storeId_ ? storeId_() : std::nullopt;
    return scheduler_ && store ? scheduler_->pendingCounts(*store) : PendingCounts{};
  }
  QPointer<LanSyncScheduler> scheduler_;
  std::function<std::optional<QString>()> storeId_;
};

std::shared_ptr<SyncChangeLog> changeLog(AppScope& scope) {
  return scope.provide<SyncChangeLog>([](AppScope& s) {
    // The merge is taken once, when the log is first asked for. If none was set by then, the log
    // can still read and trim, but applyPushed and applyPulled throw.
    return std::make_shared<SyncChangeLog>(s.database(), nullptr, s.composition().options<LanRowMergeSetup>().merge);
  });
}

}  // namespace

// Call this before the scope's first use of the change log or the host services; those already
// made keep the merge they were given.
void setLanRowMerge(AppComposition& composition, std::shared_ptr<const LanRowMerge> merge) {
  composition.options<LanRowMergeSetup>().merge = std::move(merge);
}

namespace {

std::shared_ptr<LanClient> lanRecords(AppScope& scope) {
  return scope.provide<LanClient>([](AppScope& s) {
    return std::make_shared<LanClient>(s.preferencesPtr(), std::make_shared<FileSecrets>(defaultSecretsPath()),
                                       usersServices(s).permits, std::make_shared<SystemClock>());
  });
}

}  // namespace

std::shared_ptr<LanClientApi> lanClientApi(AppScope& scope) {
  return scope.provide<LanClientApi>([](AppScope&) { return std::make_shared<LanClientApi>(appVersionText()); });
}

void addLanSyncHostServices(AppScope& scope, LanHostServices& services) {
  // Pushes are applied on a writer of their own, so a batch and its flush to
  // the disk never hold the UI thread that serves the devices.
  services.sync = std::make_shared<LanSyncHostService>(
      changeLog(scope), LanSyncHostService::pullReadersFor(scope.database()),
      std::make_shared<LanPushWriter>(scope.database().filePath(),
                                      scope.composition().options<LanRowMergeSetup>().merge));
  services.images = std::make_shared<LanImageHostService>(productImageStore(scope));
}

// Null both when the holder has not been built and when its scheduler is already destroyed, so
// callers must test the result.
LanSyncScheduler* lanSyncScheduler(AppScope& scope) {
  const auto slot = scope.find<SchedulerSlot>();
  return slot ? slot->scheduler.data() : nullptr;
}

// The functions keep the scope's address and read its state when they are called, so the scope
// must outlive the returned value.
LeaveLinkedStoreDeps leaveLinkedStoreDeps(AppScope& scope) {
  AppScope* s = &scope;
  LeaveLinkedStoreDeps deps;
  deps.records = lanRecords(scope);
  deps.linkedStoreId = [s]() -> std::optional<QString> {
    // The session store may hold an id in other modes too; only a linked session counts as a
    // linked store.
    if (s->session().state().mode != AppMode::linked) return std::nullopt;
    return usersServices(*s).sessionStore->storeId();
  };
  deps.verifyOwnerPassword = [s](const QString& password) {
    return usersServices(*s).users->verifyOwnerPassword(password);
  };
  deps.storeName = [s](const QString& storeId) -> std::optional<QString> {
    const SessionState& state = s->session().state();
    // The signed-in user's store name comes first; an empty one counts as missing and the local
    // profile is asked instead.
    if (state.user && state.user->storeName && !state.user->storeName->isEmpty()) return state.user->storeName;
    auto local = usersServices(*s).profiles->getLocal(storeId);
    // A failed read and an absent profile both end as no name, so the caller needs no error path
    // for it.
    if (local.isFailure() || !local.data()) return std::nullopt;
    return local.data()->storeName;
  };
  deps.deleteStoreData = [s, deleteStoreData = wiringOptions(scope).deleteStoreData](const QString& storeId) {
    // A missing deletion function is an error, not a silent skip: otherwise the caller would go on
    // as if the store's data were gone.
    if (!deleteStoreData) throw std::runtime_error("Store deletion is not available");
    deleteStoreData(*s, storeId);
  };
  deps.endSession = [s] {
    // The order matters: the saved session is cleared and the deleted-store flag lowered before
    // restore, so that the controller starts again without the linked store. The result of clear
    // is dropped on purpose, and the session is restored in either case.
    UsersServices& users = usersServices(*s);
    (void)users.sessionStore->clear();
    s->flags().hostStoreDeleted.set(false);
    users.controller->restore();
  };
  return deps;
}

std::shared_ptr<CashCountSync> installLanSyncWiring(AppComposition& composition, LanSyncWiringOptions options) {
  // Stored before the holder is registered, because the holder reads the options back through its
  // scope.
  composition.options<LanSyncWiringOptions>() = std::move(options);
  auto cash = std::make_shared<LanCashCountSync>();
  composition.addAppWideHolder(QStringLiteral("lanSync"), [cash](AppScope& scope) -> QObject* {
    AppScope* s = &scope;
    UsersServices& users = usersServices(scope);
    auto clock = std::make_shared<SystemClock>();
    auto records = lanRecords(scope);
    auto log = changeLog(scope);
    auto api = lanClientApi(scope);
    // The transport is built on a bare pointer to the client API, which the scope's shared
    // instance keeps alive.
    const LanSyncTransport send = clientTransport(api.get());

    LanSyncSchedulerDeps deps;
    deps.log = log;
    deps.records = records;
    // The runner works on the same log, records and clock as the scheduler, so both see the same
    // state of the link.
    deps.runner = std::make_shared<LanSyncRunner>(log, records, users.permits, send, clock);
    deps.clock = clock;
    deps.storeId = [store = users.sessionStore] { return store->storeId(); };
    deps.refreshDataProviders = [s] { s->refreshDataProviders(); };
    deps.dropOwnerEditRight = [s] { sessionController(*s).dropOwnerEditRight(); };
    deps.setHostStoreDeleted = [s](bool deleted) { s->flags().hostStoreDeleted.set(deleted); };
    // The id passed in is not used: the dependencies find the linked store from the session. No
    // password is given here, and a failed Result becomes an exception for the scheduler.
    deps.leaveStore = [s](const QString&) {
      auto left = leaveLinkedStore(leaveLinkedStoreDeps(*s), std::nullopt);
      const Result<Unit> r = left.result();  // ready at once without a password
      if (r.isFailure()) throw std::runtime_error(r.error().toString().toStdString());
    };
    // Unlike the exchange between cloud PCs, this one gets a real transport and download, both
    // going to the host.
    auto images =
        std::make_shared<LanImageSync>(scope.database(), productImageStore(scope), send, hostImageDownload(api.get()));
    deps.syncImages = [images](const HostLink& link) { return images->syncWithHost(link); };
    deps.rediscover = [api](const HostLink& link) {
      return rediscoverHost(api.get(), link, [] { return broadcastLanDiscovery(); });
    };
    deps.receiptDeviceCode = [s] { return s->preferences().getString(kReceiptDeviceCodeKey).value_or(QString()); };
    deps.setReceiptDeviceCode = [s](const QString& code) { printingServices(*s).printer->setReceiptDeviceCode(code); };
    deps.requestDeviceCode = [api](const HostLink& link) { return api->requestDeviceCode(link); };
    deps.postLog = [send](const HostLink& link, const QJsonArray& events) { return postLog(send, link, events); };
    deps.updateCheck = wiringOptions(scope).updateCheck;
    auto* scheduler = new LanSyncScheduler(std::move(deps));

    QObject::connect(&scope.session(), &SessionHolder::changed, scheduler,
                     [scheduler](const SessionState& state) { scheduler->onSessionChanged(state); });
    // Under a plain QCoreApplication the cast gives null and this trigger is left out; the rest of
    // the wiring does not depend on it.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      QObject::connect(app, &QGuiApplication::applicationStateChanged, scheduler, [scheduler](Qt::ApplicationState st) {
        // Coming back to the foreground syncs at once, but only while the scheduler's timer is
        // active, so a device without running sync stays quiet.
        if (st == Qt::ApplicationActive && scheduler->timerActive()) scheduler->syncNow();
      });
    // Passes on the session's present state, since the connection above delivers only later
    // changes.
    scheduler->onSessionChanged(scope.session().state());
    // The slot is made on first use and then pointed at this scheduler, which is how
    // lanSyncScheduler finds it.
    scope.provide<SchedulerSlot>([](AppScope&) { return std::make_shared<SchedulerSlot>(); })->scheduler = scheduler;
    cash->attach(scheduler, [store = users.sessionStore] { return store->storeId(); });
    return scheduler;
  });
  return cash;
}

}  // namespace pos
