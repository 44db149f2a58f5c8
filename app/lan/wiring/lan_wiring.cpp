/*
 * Assembles both ends of the LAN link for an application scope: the server a store PC runs, and
 * the client, link service and invoice client a linked device uses. installLanWiring registers the
 * pages and one app-wide holder, and returns two ports at once. The ports are still unattached
 * then; the holder's builder makes one shared LanClient, gives it to both ends and attaches the
 * ports last. Both ends are built whatever the mode, and the host learns from session changes what
 * it has to do.
 */
#include "lan/wiring/lan_wiring.h"

#include <QCoreApplication>

#include "catalog/product_repository.h"
#include "catalog/product_search_index.h"
#include "catalog/screens/catalog_scope.h"
#include "data/db/device_log.h"
#include "data/db/read_worker.h"
#include "data/platform/log.h"
#include "data/platform/secrets_store.h"
#include "documents/invoice_number_local_data_source.h"
#include "documents/invoice_number_service.h"
#include "lan/device_codes.h"
#include "lan/host_services.h"
#include "lan/lan_client_api.h"
#include "lan/lan_device_clients.h"
#include "lan/lan_host.h"
#include "lan/lan_link_service.h"
#include "lan/lan_session_port.h"
#include "lan/pairing_window.h"
#include "lan/screens/lan_host_screen.h"
#include "lan/sync/lan_sync_runner.h"
#include "lan/sync/wiring/lan_sync_wiring.h"
#include "lan/wiring/lan_screens_wiring.h"
#include "printing/printer_service.h"
#include "printing/screens/printing_scope.h"
#include "sales/number_texts.h"
#include "shell/app_flags.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "users/log_contexts.h"
#include "users/session_controller.h"
#include "users/session_store.h"
#include "users/wiring/users_wiring.h"

namespace pos {

// Call this before the scope's holders are made: both ends read the setup while they are built,
// and a later change would not reach them.
void setLanSnapshots(AppComposition& composition, LanSnapshotSetup setup) {
  composition.options<LanSnapshotSetup>() = std::move(setup);
}

namespace {

// The PC's side: the server and the services it answers with, made once per
// application scope and told of every session change.
LanHost* installLanHost(AppScope& scope, const std::shared_ptr<LanClient>& records,
                        const std::shared_ptr<const Clock>& clock, const std::function<void()>& refresh,
                        const std::function<void(const QString&)>& setDeviceCode,
                        const std::function<void(LanHostConfig&)>& adjustConfig) {
  AppScope* s = &scope;
  UsersServices& users = usersServices(scope);
  // The pairing window and the permit service need the host, yet the host takes them in its
  // constructor. Their callbacks therefore share this initially empty pointer, which is filled
  // after the host is made. Before that, and after the host is destroyed, they see null and give
  // an empty text or do nothing.
  auto host = std::make_shared<QPointer<LanHost>>();
  // One service for pairing and for the number service, so both work on the same map of device
  // codes.
  auto codes = std::make_shared<DeviceCodeService>(
      scope.preferencesPtr(), [s] { return s->preferences().getString(kReceiptDeviceCodeKey).value_or(QString()); },
      setDeviceCode);
  PairingWindowDeps pairingDeps;
  pairingDeps.records = records;
  pairingDeps.clock = clock;
  pairingDeps.assignDeviceCode = [codes](const QString& id, const QStringList& replaced) {
    return codes->assign(id, replaced);
  };
  pairingDeps.fingerprint = [host] { return *host ? (*host)->fingerprint() : QString(); };
  pairingDeps.hostName = [host] { return *host ? (*host)->hostName() : QString(); };
  // The builder moves from a local taken by reference, so it has to run inside this call and
  // cannot be put off.
  auto pairing = scope.provide<PairingWindow>(
      [&pairingDeps](AppScope&) { return std::make_shared<PairingWindow>(std::move(pairingDeps)); });
  auto invoices = std::make_shared<InvoiceNumberService>(
      scope.preferences(), std::make_shared<DatabaseInvoiceCounterSource>(scope.database()));

  LanHostServices services;
  services.pairing = pairing;
  // With no maker set, services.snapshot stays empty and the host is built without it.
  if (const auto& make = scope.composition().options<LanSnapshotSetup>().hostService)
    services.snapshot = make(scope, clock);
  services.numbers = std::make_shared<NumberHostService>(codes, invoices);
  services.log = std::make_shared<LogHostRecorder>(scope.database(), clock);
  services.ownerPermit =
      std::make_shared<OwnerPermitHostService>(std::make_shared<OwnerVerifier>(users.users), records, scope.database(),
                                               std::make_shared<SecureRandom>(), refresh, [host] {
                                                 // Sends the host's own signal on behalf of the
                                                 // permit service, so those who follow the host, such
                                                 // as the sync badge, update as well.
                                                 if (*host) emit(*host)->changed();
                                               });
  // Adds the sync and picture services to the same struct, so it must come before the struct is
  // moved into the host.
  addLanSyncHostServices(scope, services);

  LanHostDeps deps;
  deps.records = records;
  deps.database = &scope.database();
  deps.clock = clock;
  deps.hostLogContext = [db = &scope.database()] { return hostLogContext(*db); };
  deps.hostName = [] { return localDeviceName(); };
  deps.dataChanged = [s](const QSet<QString>& tables) { s->refreshLater(tables); };
  deps.sessionStoreId = [store = users.sessionStore] { return store->storeId(); };
  LanHostConfig config;
  config.appVersion = appVersionText();
  // Runs after the defaults, so the hook can override the version as well.
  if (adjustConfig) adjustConfig(config);
  auto* lanHost = new LanHost(std::move(deps), std::move(services), config);
  *host = lanHost;
  scope.provide<LanHostAccess>([lanHost, records](AppScope&) {
    return std::make_shared<LanHostAccess>(LanHostAccess{lanHost, records});
  });
  QObject::connect(&scope.session(), &SessionHolder::changed, lanHost,
                   [lanHost](const SessionState& state) { lanHost->onSessionChanged(state); });
  // The signal reports only later changes. This call hands over the state that is already there;
  // without it, a session open at start would stay unknown to the host until its next change.
  lanHost->onSessionChanged(scope.session().state());

  return lanHost;
}

// The linked device's side: its client, the link to a PC and the invoice
// numbers asked of it.
LanClientApi* installLanDevice(AppScope& scope, const std::shared_ptr<LanClient>& records,
                               const std::function<void(const QString&)>& setDeviceCode) {
  AppScope* s = &scope;
  UsersServices& users = usersServices(scope);
  auto api = lanClientApi(scope);
  LanLinkDeps link;
  // A plain pointer: the client has to be kept by the scope for as long as the link service and
  // the holder's permit client use it.
  link.api = api.get();
  link.records = records;
  link.database = &scope.database();
  link.deviceId = [store = users.sessionStore] { return store->deviceId(); };
  link.deviceName = [] { return localDeviceName(); };
  link.setDeviceCode = setDeviceCode;
  const LanSnapshotSetup& snapshots = scope.composition().options<LanSnapshotSetup>();
  link.readSnapshotHeader = snapshots.readHeader;
  link.importSnapshot = snapshots.importOnWorker;
  link.enterLinkedStore = [s](const QString& storeId) -> Result<Unit> {
    UsersServices& u = usersServices(*s);
    // The order matters: the linked store is saved, the local user is cleared, and only then does
    // restore run, so it finds both changes. A failure returns before restore and leaves the
    // running session as it is.
    auto saved = u.sessionStore->saveStore(AppMode::linked, storeId);
    if (saved.isFailure()) return saved;
    auto cleared = u.sessionStore->clearLocalUser();
    if (cleared.isFailure()) return cleared;
    u.controller->restore();
    return Success();
  };
  // The device's change numbers may have started below what the PC saw of it.
  link.afterSnapshotImport = [s](const QString& storeId) {
    // A failure here is only logged, so the link still goes through after the snapshot's import.
    auto marked = markSyncPositionUnknown(s->preferences(), storeId);
    if (marked.isFailure())
      writeLog(LogLevel::warning, QStringLiteral("Sync position not reset: ") + marked.error().toString());
  };
  link.productsWrittenElsewhere = [s] {
    // The catalog may not exist in this scope yet, or may have no products or index; then there is
    // nothing to recheck.
    if (!s->exists<CatalogServices>() || !catalogServices(*s).products) return;
    if (ProductSearchIndex* index = catalogServices(*s).products->local().searchIndex()) index->recheck();
  };
  link.linkedStoreId = [s]() -> std::optional<QString> {
    const SessionState& state = s->session().state();
    // The session store can hold the id of a store that is not linked, so the mode is tested
    // before the id is given out.
    if (state.mode != AppMode::linked) return std::nullopt;
    return usersServices(*s).sessionStore->storeId();
  };
  scope.provide<LanLinkService>([&link](AppScope&) { return std::make_shared<LanLinkService>(std::move(link)); });
  auto invoiceClient = std::make_shared<LanInvoiceHostClient>(appVersionText());
  // Attached before it is provided, so whoever finds the client in the scope gets one that already
  // has its records.
  invoiceClient->attach(records);
  scope.provide<InvoiceHostClient>([invoiceClient](AppScope&) { return invoiceClient; });

  return api.get();
}

}  // namespace

LanWiringPorts installLanWiring(AppComposition& composition, LanWiringOptions options) {
  auto port = std::make_shared<LanSessionPortImpl>();
  auto permitClient = std::make_shared<LanOwnerPermitClient>();
  registerLanScreens(composition);
  // This is the hook that adjusts the host's configuration, not the server, which is lanHost
  // below.
  auto host = std::move(options.hostConfig);
  // The ports are captured as shared pointers, so the builder attaches the very objects the caller
  // has received.
  composition.addAppWideHolder(QStringLiteral("lanHost"), [port, permitClient, host](AppScope& scope) -> QObject* {
    UsersServices& users = usersServices(scope);
    auto secrets = std::make_shared<FileSecrets>(defaultSecretsPath());
    auto clock = std::make_shared<SystemClock>();
    auto records = std::make_shared<LanClient>(scope.preferencesPtr(), secrets, users.permits, clock);
    // Runs before either end gets the records, so both start from the moved ones. A failure is
    // logged and the start goes on.
    auto migrated = records->migrateSecretsFromPreferences();
    if (migrated.isFailure())
      writeLog(LogLevel::warning, QStringLiteral("LAN records not moved: ") + migrated.error().toString());
    AppScope* s = &scope;
    auto refresh = [s] { s->refreshDataProviders(); };
    // The printer is looked up when a code arrives, not now, so this builder does not need the
    // printing services itself.
    auto setDeviceCode = [s](const QString& code) { printingServices(*s).printer->setReceiptDeviceCode(code); };

    LanHost* lanHost = installLanHost(scope, records, clock, refresh, setDeviceCode, host);
    LanClientApi* api = installLanDevice(scope, records, setDeviceCode);
    // Last, because the ports need the finished host and client.
    port->attach(records, lanHost);
    permitClient->attach(records, api);
    return lanHost;
  });
  return LanWiringPorts{port, permitClient};
}

}  // namespace pos
