/*
 * Builds the whole program out of its subsystems and starts it. composeApplication has each
 * subsystem install its wiring and pages in the composition and returns the start-up plan; appMain
 * creates that composition and passes both on to startApplication. Order matters where one install
 * feeds another: the LAN wiring comes first because its session goes into the user, cloud account
 * and store wiring.
 */
#include "app_entry.h"

#include <QMainWindow>

#include "cash/wiring/cash_wiring.h"
#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_file_management_screen.h"
#include "catalog/wiring/search_index_wiring.h"
#include "sync/account/screens/login_security_screen.h"
#include "sync/account/wiring/cloud_account_wiring.h"
#include "sync/account/wiring/cloud_queue_wiring.h"
#include "cloud/rest/wiring/cloud_startup.h"
#include "sync/cloud/wiring/cloud_sync_wiring.h"
#include "customers/screens/customer_scope.h"
#include "data/platform/log_sinks.h"
#include "documents/screens/documents_routes.h"
#include "inventory/wiring/inventory_wiring.h"
#include "lan/sync/wiring/image_peers_wiring.h"
#include "sync/lan/wiring/lan_store_rows_wiring.h"
#include "lan/sync/wiring/lan_sync_wiring.h"
#include "lan/wiring/lan_device_pages_wiring.h"
#include "lan/wiring/lan_screens_wiring.h"
#include "lan/wiring/lan_wiring.h"
#include "printing/screens/printing_scope.h"
#include "sales/screens/sales_routes.h"
#include "shell/scope/app_composition.h"
#include "shell/screens/home_screens.h"
#include "shell/startup/startup_gate.h"
#include "sync/store_data/wiring/store_wiring.h"
#include "store/wiring/update_wiring.h"
#include "suppliers/wiring/suppliers_wiring.h"
#include "users/wiring/users_wiring.h"

namespace pos {

StartupPlan composeApplication(AppComposition& c, QMainWindow* window, AppEntryOptions options) {
  // Filled in step by step below and moved away by installUsersWiring, so every field has to be
  // set before that call.
  UsersWiringOptions users;
  const LanWiringPorts lan = installLanWiring(c, {.hostConfig = std::move(options.lanHost)});
  installLanStoreRowsWiring(c);
  users.ports.lan = lan.session;
  users.ports.permitClient = lan.permitClient;
  users.scopePorts = [](AppScope& scope, SessionPorts& ports) {
    ports.checkLoginCount = cashLoginCountCheck(scope);
    // The closure keeps a pointer to the scope, not a copy, so this port must not be called once
    // that scope is gone.
    ports.deleteStoreData = [sp = &scope](const QString& storeId) { deleteStoreRows(*sp, storeId); };
  };
  users.ports.cloud = installCloudAccountWiring(c, {.lan = lan.session});
  users.profileRemote = cloudProfileRemote;
  users.profileWritePath = profileWritePath;
  users.syncStoreProfile = cloudSyncStoreProfile;
  installUsersWiring(c, std::move(users));
  installLanStatusWiring(c, {.cloudHeader = cloudAccountHeaderInputs});
  SettingsHubOptions hub;
  hub.header = lanAccountHeaderInputs;
  hub.cloudSyncing = cloudSyncing;
  hub.syncCard = [](AppScope& scope, QWidget* parent) {
    return withPendingActionsRow(scope, lanStoreSyncCard(scope, parent));
  };
  hub.openLoginSecurity = [](AppScope& scope) {
    // Without a cloud account in the scope the request does nothing: no screen opens and no error
    // is shown.
    if (auto& account = cloudAccountServices(scope).account) LoginSecurityScreen::open(*account);
  };
  hub.deleteCloudAccount = [](AppScope& scope, std::function<void(bool)> done) {
    openDeleteCloudAccountDialog(scope, std::move(done));
  };
  installSettingsHub(c, std::move(hub));
  // Each subsystem's pages; a later registration of a path wins.
  registerCatalogScreens(c);
  c.options<CatalogPorts>().printLabels = openProductLabels;
  registerProductFileScreen(c);
  installProductSearchIndex(c);
  registerCustomerScreens(c);
  registerDocumentScreens(c);
  registerPrintingScreens(c, {.receiptCode = lanReceiptCodeEnv});
  installHomeScreens(c);
  registerSalesScreens(c);
  installInventoryWiring(c);
  installSuppliersWiring(c);
  // The nested calls run from the inside out: the update wiring is installed first, then the LAN
  // sync that takes its result, then the cash wiring that takes the sync.
  installCashWiring(c, {.sync = installLanSyncWiring(
                            c, {.deleteStoreData = deleteStoreRows, .updateCheck = installUpdateWiring(c, window)})});
  installCloudSyncWiring(c);
  installCloudQueueWiring(c);
  installImagePeerWiring(c);
  // The lambda holds its own copy of the session handle and asks it at each call, so the answer
  // follows the host as it starts and stops. A null handle counts as not serving.
  installStoreWiring(c, {.lanServing = [host = lan.session] { return host && host->isHostRunning(); },
                         .moveToCloud = [](AppScope& scope) { openMoveToCloudDialog(scope); },
                         .moveToStandalone = [](AppScope& scope) { openMoveToStandaloneDialog(scope); }});
  // The deleted store's page exports through the store data dialog.
  registerLinkedStoreDeletedScreen(c, [](AppScope& scope) { openExportStoreDialog(scope); });
  StartupPlan plan = withCloudStartup(c, defaultStartupPlan());
  // Set after withCloudStartup has returned, so this session starter replaces whatever the plan
  // held in that field.
  plan.startSession = usersSessionStarter();
  return plan;
}

void appMain(QMainWindow* window, const QStringList& args) {
  Q_UNUSED(args);  // the host passes them; nothing reads them
  // A failed sync or print leaves a trace for whoever helps the shop.
  setLogSink(standardErrorLogSink());
  // What every subsystem puts together for the application's scope.
  auto composition = std::make_shared<AppComposition>();
  // The plan has to be composed while this function still holds the composition, because the next
  // line moves both away.
  StartupPlan plan = composeApplication(*composition, window);
  startApplication(window, std::move(composition), std::move(plan));
}

}  // namespace pos
