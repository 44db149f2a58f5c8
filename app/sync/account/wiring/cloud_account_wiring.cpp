/*
 * Builds the cloud account service and the store moves for a scope, and gives the session a cloud
 * port that can exist before any scope does. installCloudAccountWiring first puts the options and
 * one port into the composition; the holder it adds later fills that port with functions that use
 * the scope's cloud clients. cloudAccountServices creates the service with its dependencies and
 * reads the LAN option back from the composition, so the installation has to come first. The
 * sign-in page and the dialog functions take their service or moves from there.
 */
#include "sync/account/wiring/cloud_account_wiring.h"

#include "sync/account/cloud_account_service.h"
#include "sync/account/cloud_invoice_counter.h"
#include "sync/account/cloud_session_port.h"
#include "sync/account/screens/cloud_sign_in_screen.h"
#include "sync/account/screens/delete_cloud_account_dialog.h"
#include "sync/account/screens/login_security_screen.h"
#include "sync/account/screens/move_to_cloud_dialog.h"
#include "sync/account/screens/move_to_standalone_dialog.h"
#include "sync/account/store_moves.h"
#include "cloud/cloud_services.h"
#include "sync/cloud/cloud_seller_sync.h"
#include "cloud/wiring/cloud_wiring.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/network/network_monitor.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "sync/store_data/store_data_service.h"
#include "sync/store_data/wiring/store_wiring.h"
#include "users/session_controller.h"
#include "users/wiring/users_wiring.h"

namespace pos {

namespace {

// What installCloudAccountWiring keeps in the composition.
struct InstalledCloudAccount {
  // Read only when a scope creates its account service, not at installation.
  CloudAccountWiringOptions options;
  // Null until the first installation, then shared by the session and the holder.
  std::shared_ptr<AccountCloudSessionPort> port;
};

}  // namespace

// Defined here because the header only forward-declares both classes, and unique_ptr needs the
// complete types to delete them.
CloudAccountServices::~CloudAccountServices() = default;

CloudAccountServices& cloudAccountServices(AppScope& scope) {
  auto services = scope.provide<CloudAccountServices>([](AppScope& s) {
    auto made = std::make_shared<CloudAccountServices>();
    AppScope* sp = &s;
    CloudAccountDeps deps;
    // The clients are looked up at each use rather than stored, so the service follows whatever
    // cloudServices holds at that moment.
    deps.auth = [sp] { return cloudServices(*sp).auth.get(); };
    deps.store = [sp] { return cloudServices(*sp).store.get(); };
    deps.files = [sp] { return cloudServices(*sp).files.get(); };
    deps.isConnected = [sp] { return sp->networkMonitor().isConnected(); };
    deps.enqueue = [sp](const QueuedAction& action) {
      return enqueueQueuedAction(offlineQueue(*sp).table(), sp->clock(), action);
    };
    deps.deleteStoreData = [sp](const QString& storeId) { StoreDataService::deleteStore(sp->database(), storeId); };
    // Copied when the service is made: options installed after that do not reach it.
    deps.lan = s.composition().options<InstalledCloudAccount>().options.lan;
    made->account = std::make_unique<CloudAccountService>(s.database(), sessionController(s), std::move(deps));
    // The moves keep a reference to the account service. The struct declares account first, so
    // moves is destroyed before the object it refers to.
    made->moves = std::make_unique<StoreModeMoves>(*made->account);
    return made;
  });
  // The local shared_ptr ends with this call; the reference relies on the scope keeping the
  // object.
  return *services;
}

std::shared_ptr<AccountCloudSessionPort> cloudSessionPort(AppComposition& composition) {
  return composition.options<InstalledCloudAccount>().port;
}

std::shared_ptr<CloudSessionPort> installCloudAccountWiring(AppComposition& composition,
                                                            CloudAccountWiringOptions options) {
  InstalledCloudAccount& installed = composition.options<InstalledCloudAccount>();
  installed.options = std::move(options);
  // The port starts with an empty auth function, which the holder replaces. A second installation
  // changes the options but keeps this port, so a session that already has it stays connected.
  if (!installed.port) installed.port = std::make_shared<AccountCloudSessionPort>(std::function<CloudAuth*()>());
  std::shared_ptr<AccountCloudSessionPort> port = installed.port;
  composition.addAppWideHolder(QStringLiteral("cloudAccount"), [port](AppScope& scope) -> QObject* {
    // The documents screen numbers the full invoices of a cloud store with these.
    scope.provide<CloudCounterDocuments>([](AppScope& s) {
      return std::make_shared<CloudStoreCounterDocuments>([sp = &s] { return cloudServices(*sp).store.get(); });
    });
    AppScope* sp = &scope;
    port->setAuth([sp] { return cloudServices(*sp).auth.get(); });
    port->setPullSellers([sp](const QString& storeId, QObject* context) -> QFuture<Result<int>> {
      CloudDocumentStore* store = cloudServices(*sp).store.get();
      // A missing database is answered with a finished, failed future, so the caller handles it
      // like any other failed pull.
      if (!store)
        return QtFuture::makeReadyFuture(Result<int>::failure(
            cloudError(cloud_code::kUnavailable, QStringLiteral("No cloud database is installed."))));
      return CloudSellerSync::pullLater(sp->database(), *store, storeId, context);
    });
    // The object carries nothing; the holder's work is the set-up above.
    return new QObject();
  });
  composition.screens().registerScreen(QStringLiteral("/sign-in"), [](const RouteContext& ctx) -> QWidget* {
    return new CloudSignInScreen(*cloudAccountServices(*ctx.scope).account, ctx.router);
  });
  return port;
}

void openDeleteCloudAccountDialog(AppScope& scope, std::function<void(bool)> onDone) {
  const SessionState& state = scope.session().state();
  // A session without a user, or a user without an email, opens the dialog with an empty address.
  const QString email = state.user ? state.user->email.value_or(QString()) : QString();
  AppScope* sp = &scope;
  auto exportStore = [sp] { openExportStoreDialog(*sp); };
  DeleteCloudAccountDialog::open(*cloudAccountServices(scope).account, email, exportStore, [sp, onDone](bool deleted) {
    if (deleted) {
      showInfoSnackBar(translate(QStringLiteral("deleteCloudAccountDone")));
      // Leaving for the start page comes before onDone, so the callback already runs after the
      // route change was requested.
      if (sp->hasRouter()) sp->router().go(QStringLiteral("/start"));
    }
    if (onDone) onDone(deleted);
  });
}

void openMoveToCloudDialog(AppScope& scope, std::function<void(bool)> onDone) {
  MoveToCloudDialog::open(*cloudAccountServices(scope).moves, [onDone](bool moved) {
    // onDone is empty by default, and calling an empty std::function throws, hence the wrapper.
    if (onDone) onDone(moved);
  });
}

void openMoveToStandaloneDialog(AppScope& scope, std::function<void(bool)> onDone) {
  const SessionState& state = scope.session().state();
  // Both names are taken once, when the dialog opens; missing ones become empty strings.
  const QString storeName = state.user ? state.user->storeName.value_or(QString()) : QString();
  const QString name = state.user ? state.user->name.value_or(QString()) : QString();
  MoveToStandaloneDialog::open(*cloudAccountServices(scope).moves, storeName, name, [onDone](bool moved) {
    if (onDone) onDone(moved);
  });
}

}  // namespace pos
