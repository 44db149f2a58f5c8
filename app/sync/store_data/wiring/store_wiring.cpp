/*
 * Connects the store data tools and the settings pages to the running program by filling structs
 * of callbacks (envs, deps, a transfer context) with lambdas over the AppScope. The two install
 * functions register page factories; a factory builds its env from the scope and hands it to the
 * new screen. storeDataEnv serves the section under the product file tiles as well as the export
 * and delete dialogs, and it reads the options that installStoreWiring stored, so the install
 * comes first. The lambdas hold the scope as a raw pointer and must not outlive it. Most of them
 * look up the session and the services when called, so a change of user or mode after the env was
 * built is still seen.
 */
#include "sync/store_data/wiring/store_wiring.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "cash/screens/cash_count_switches_card.h"
#include "cash/wiring/cash_wiring.h"
#include "catalog/product_images.h"
#include "catalog/product_repository.h"
#include "catalog/product_search_index.h"
#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_file_management_screen.h"
#include "cloud/cloud_call.h"
#include "cloud/cloud_services.h"
#include "cloud/cloud_write_path.h"
#include "sync/cloud/cloud_seller_sync.h"
#include "sync/cloud/cloud_sync_coordinator.h"
#include "sync/cloud/wiring/cloud_sync_wiring.h"
#include "cloud/wiring/cloud_wiring.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/router/router_back.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_shell.h"
#include "shell/widgets/date_range_picker.h"
#include "sync/store_data/cloud_store_data_sync.h"
#include "store/screens/about_screen.h"
#include "store/screens/account_hub_screen.h"
#include "store/screens/account_store_screen.h"
#include "store/screens/store_settings_screen.h"
#include "sync/store_data/store_data_service.h"
#include "store/store_profile_refresh.h"
#include "store/store_settings_controller.h"
#include "store/wiring/update_wiring.h"
#include "users/local_user_repository.h"
#include "users/screens/biometric_login_card.h"
#include "users/screens/enable_cloud_sellers_dialog.h"
#include "users/screens/sellers_screen.h"
#include "users/seller_list_controller.h"
#include "users/session_controller.h"
#include "users/store_profile_repository.h"
#include "users/wiring/users_wiring.h"

namespace pos {
namespace {

const QString kStoreFileFilter = QStringLiteral("Store file (*.wexa)");

// The platform's file dialog, opened without waiting; answers once.
void fileDialog(QFileDialog::AcceptMode mode, const QString& title, const QString& start,
                StoreDataEnv::PathAnswer answer) {
  auto* dialog = new QFileDialog(feedbackRoot(), title, start, kStoreFileFilter);
  dialog->setAcceptMode(mode);
  // Qt adds this suffix to a name typed without one, so a save under "backup" still gets the store
  // file's extension.
  dialog->setDefaultSuffix(kStoreFileExtension);
  // Opening accepts one file that exists. Saving keeps Qt's default mode, which lets the user type
  // the name of a file that is not there yet.
  if (mode == QFileDialog::AcceptOpen) dialog->setFileMode(QFileDialog::ExistingFile);
  openFileDialog(dialog, dialog, std::move(answer));
}

}  // namespace

// In local mode the role decides: a signed-in owner passes, while another role or nobody signed in
// gives false. Outside local mode both the cloud mode and a loaded user are needed, so a cloud
// session whose profile has not arrived yet is refused, as is any further mode.
bool mayUseStoreData(const SessionState& state) {
  if (state.isLocalMode()) return state.localUser && state.localUser->role == LocalUserRole::owner;
  return state.mode == AppMode::cloud && state.user.has_value();
}

void deleteStoreRows(AppScope& scope, const QString& storeId) {
  StoreDataService::deleteStore(scope.database(), storeId);
}

// The service is given a function instead of a database reference, so the connection is looked up
// when the service asks for it and not when the service is made.
StoreDataService& storeDataService(AppScope& scope) {
  return *scope.provide<StoreDataService>([](AppScope& s) {
    AppScope* sp = &s;
    return std::make_shared<StoreDataService>([sp]() -> AppDatabase& { return sp->database(); });
  });
}

// As with the store data service, the document store is fetched through the scope at the time of
// use. Making the sync object therefore does not itself call readCloudDatabase.
CloudStoreDataSync& cloudStoreDataSync(AppScope& scope) {
  return *scope.provide<CloudStoreDataSync>([](AppScope& s) {
    return std::make_shared<CloudStoreDataSync>([sp = &s]() -> CloudDocumentStore& { return readCloudDatabase(*sp); });
  });
}

StoreDataEnv storeDataEnv(AppScope& scope) {
  AppScope* sp = &scope;
  StoreDataEnv env;
  // Fixed when the env is built, unlike the session values below, which are read at each call.
  env.reads = scope.readWorker();
  env.storeId = [sp] { return currentUserId(*sp); };
  env.storeName = [sp]() -> std::optional<QString> {
    const auto& user = sp->session().state().user;
    return user ? user->storeName : std::nullopt;
  };
  env.mode = [sp] { return sp->session().state().mode; };
  // Takes one snapshot per transfer: store, mode and cloud sync are read together, so a later
  // session change does not alter the store or mode of a context already handed out. The queue
  // test stays a function and reads the offline queue at the moment the transfer asks. Outside
  // cloud mode the sync pointer stays null and the test empty, which counts as nothing pending.
  env.transferContext = [sp] {
    StoreTransferContext c;
    c.db = &sp->database();
    // Without a current user the id is an empty string, not an absent value.
    c.storeId = currentUserId(*sp).value_or(QString());
    c.cloudMode = sp->session().state().mode == AppMode::cloud;
    if (c.cloudMode) {
      c.cloud = &cloudStoreDataSync(*sp);
      c.hasPendingActions = [sp] { return hasPendingCloudActions(offlineQueue(*sp).table()); };
    }
    c.preferences = &sp->preferences();
    return c;
  };
  env.verifyPassword = [sp](const QString& password) {
    // Mode and store id are taken from the session at the time of the check. The auth pointer may
    // be null without a cloud; the check then answers false in cloud mode and is not needed in the
    // others.
    return verifyStoreOwnerPassword(sp->session().state(), currentUserId(*sp).value_or(QString()), password,
                                    *usersServices(*sp).users, cloudServices(*sp).auth.get());
  };
  env.deleteStore = [sp](const QString& password) { return sessionController(*sp).deleteStore(password); };
  env.pickSavePath = [](const QString& title, const QString& name, StoreDataEnv::PathAnswer answer) {
    fileDialog(QFileDialog::AcceptSave, title,
               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/') + name,
               std::move(answer));
  };
  env.pickOpenFile = [](StoreDataEnv::PathAnswer answer) {
    QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents location may name a folder that does not exist on this device; the dialog then
    // starts in the home folder.
    if (!QFileInfo(start).isDir()) start = QDir::homePath();
    fileDialog(QFileDialog::AcceptOpen, translate(QStringLiteral("importStore")), start, std::move(answer));
  };
  // The save dialog has already asked before it named an existing file.
  env.askReplace = [](const QString&) { return ExistingFileChoice::replace; };
  env.pickDayRange = [](const std::optional<DayRange>& initial, std::function<void(std::optional<DayRange>)> done) {
    // The selectable span runs from midnight on 1 January 2000 to one day past the current moment:
    // opened on 10 March at 15:00, it ends on 11 March at 15:00, so the whole of today lies inside
    // it.
    showDateRangePickerDialog(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QDateTime::currentDateTime().addDays(1),
                              initial, std::move(done));
  };
  env.info = [](const QString& m) { showInfoSnackBar(m); };
  env.error = [](const QString& m) { showErrorSnackBar(m); };
  env.refreshStockViews = [sp] { refreshStockViews(*sp); };
  env.recheckProductSearch = [sp] {
    // Both the product repository and its search index may be absent; the recheck is then skipped
    // without an error.
    if (CatalogServices& catalog = catalogServices(*sp); catalog.products)
      if (ProductSearchIndex* index = catalog.products->local().searchIndex()) index->recheck();
  };
  const StoreWiringOptions& options = scope.composition().options<StoreWiringOptions>();
  env.lanWarning = options.lanServing;
  // The function is copied into the lambda, so the env does not depend on the options object
  // afterwards. An unset move leaves the env's member empty, which is how the tile is left out.
  if (const auto& move = options.moveToCloud) env.moveToCloud = [sp, move] { move(*sp); };
  if (const auto& move = options.moveToStandalone) env.moveToStandalone = [sp, move] { move(*sp); };
  env.lastSalesDeletion = [sp]() -> std::optional<QString> {
    const auto at = sp->preferences().getString(kLastSalesDeletionKey);
    // A stored but empty text counts as no deletion, just like a missing key, so the formatter
    // does not receive an empty time.
    if (!at || at->isEmpty()) return std::nullopt;
    return formatShortDateTime(*at);
  };
  return env;
}

void openExportStoreDialog(AppScope& scope) { showExportStoreDialog(storeDataEnv(scope)); }

void openDeleteStoreDialog(AppScope& scope, const std::optional<QString>& storeName, std::function<void(bool)> closed) {
  showDeleteStoreDialog(storeDataEnv(scope), storeName, std::move(closed));
}

ProfileWritePath profileWritePath(AppScope& scope) {
  AppScope* sp = &scope;
  // A write path is built for each save, so the database and the cloud gate are those of the
  // moment of saving. The local write and its queued action go in together, and the path's Result
  // is returned unchanged.
  return [sp](const std::function<void()>& localWrite, const QueuedAction& action) -> Result<Unit> {
    CloudWritePath path(sp->database(), cloudGate(*sp));
    return path.write([&] { localWrite(); }, action);
  };
}

std::function<void(const User&)> cloudSyncStoreProfile(AppScope& scope) {
  // Looked up once, here: if the services are null at this point the caller gets an empty function
  // and must test it before calling.
  CloudSyncServices* services = cloudSyncServices(scope);
  if (!services) return {};
  // The returned function may outlive the coordinator. QPointer turns null when that object is
  // destroyed, and a profile saved after that is dropped here.
  QPointer<CloudSyncCoordinator> c(services->coordinator.get());
  return [c](const User& profile) {
    if (c) c->setStoreProfile(profile);
  };
}

namespace {
const QString kWholesaleEnabledKey = QStringLiteral("wholesale_enabled");

// Gives no error without cloud services, without a seller watcher or while cloud mode is inactive,
// so an error left in the watcher's status is not shown to a store that no longer runs in the
// cloud.
std::optional<QString> cloudUsersSyncError(AppScope& scope) {
  CloudSyncServices* services = cloudSyncServices(scope);
  if (!services || !services->sellerWatcher || !scope.clock().cloudModeActive()) return std::nullopt;
  return services->sellerWatcher->status().error;
}

// The platform's image picker, opened without waiting; answers once.
void pickImageFile(std::function<void(std::optional<QString>)> answer) {
  QString start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!QFileInfo(start).isDir()) start = QDir::homePath();
  auto* dialog = new QFileDialog(feedbackRoot(), translate(QStringLiteral("pickImage")), start,
                                 QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
  dialog->setFileMode(QFileDialog::ExistingFile);
  openFileDialog(dialog, dialog, std::move(answer));
}

StoreSettingsDeps storeSettingsDeps(AppScope& scope) {
  AppScope* sp = &scope;
  StoreSettingsDeps d;
  d.session = [sp] { return sessionController(*sp).state(); };
  d.getProfile = [sp](const QString& id) { return usersServices(*sp).profiles->getLocalProfile(id); };
  d.refreshProfile = makeStoreProfileRefresh([sp] { return usersServices(*sp).profiles; });
  d.cloudContact = [sp]() -> std::optional<CloudContact> {
    // Auth may be null without a cloud, and a present auth may have no signed-in user. Both cases
    // end as no contact.
    const auto& auth = cloudServices(*sp).auth;
    const auto user = auth ? auth->currentUser() : std::nullopt;
    if (!user) return std::nullopt;
    return CloudContact{user->email, user->phoneNumber};
  };
  d.isStoreNameTaken = [sp](const QString& name, const QString& except) {
    return usersServices(*sp).users->isStoreNameTaken(name, except);
  };
  // The upload is a cloud call: on a cloud worker, with what it needs read here first.
  d.uploadPhotoLater = [sp](const QString& file, QObject* context, std::function<void(Result<QString>)> done) {
    UploadProfileImageDeps u;
    // From here to the storage pointer, the values are copied on the calling thread and the
    // callbacks return those copies. The worker thus touches neither the scope nor the session,
    // and the upload keeps the account it started with even if the user changes meanwhile.
    const bool cloudMode = sp->clock().cloudModeActive();
    const bool connected = sp->networkMonitor().isConnected();
    const auto& auth = cloudServices(*sp).auth;
    const auto user = auth ? auth->currentUser() : std::nullopt;
    const std::optional<QString> account = user ? std::optional<QString>(user->uid) : std::nullopt;
    // The shared pointer travels into the worker's closure and keeps the storage object alive
    // until the upload is done.
    std::shared_ptr<CloudFileStorage> files = cloudServices(*sp).files;
    u.cloudModeActive = [cloudMode] { return cloudMode; };
    u.isConnected = [connected] { return connected; };
    u.accountId = [account] { return account; };
    u.putFile = [files](const QString& path, const QString& local) -> Result<QString> {
      // A missing storage becomes an ordinary failure, delivered through done like other upload
      // errors.
      if (!files) return Failure(QStringLiteral("imageUploadFailed"));
      return files->putFile(path, local, kJpegContentType);
    };
    u.nowMillis = [] { return QDateTime::currentMSecsSinceEpoch(); };
    runCloudCall(
        context, [u, file] { return uploadProfileImage(u, file); },
        [done](const Result<QString>& uploaded) { done(uploaded); });
  };
  d.updateProfile = [sp](const User& profile) { return usersServices(*sp).updateProfile->call(profile); };
  d.applyStoreProfile = [sp](const User& profile) { sessionController(*sp).applyStoreProfile(profile); };
  d.setSyncStoreProfile = [sp](const User& profile) { publishSyncStoreProfile(*sp, profile); };
  d.now = [sp] { return sp->clock().nowText(); };
  return d;
}

// The Price changes dialog: the sellers' price switches and their hint.
void openSellerPricesDialog(AppScope& scope, AppRouter* router) {
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("sellerPricesPanel"));
  panel->setMaximumWidth(420);
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(0, 0, 0, 0);
  SellerListController* list = makeSellerListController(scope, panel);
  SessionController& session = sessionController(scope);
  col->addWidget(new SellerPriceSwitches(*list, session, router, panel));
  // The text is chosen once, when the dialog opens; a lock that changes while the dialog is open
  // does not change the hint.
  auto* hint = new QLabel(translate(session.state().ownerEditLocked() ? QStringLiteral("ownerEditNeedsBiometric")
                                                                      : QStringLiteral("sellerPricesHint")),
                          panel);
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignCenter);
  hint->setProperty("role", QStringLiteral("muted"));
  col->addWidget(hint);
  AppDialogOptions o;
  o.title = translate(QStringLiteral("sellerPrices"));
  o.content = panel;
  o.firstLabel = translate(QStringLiteral("close"));
  openAppDialog(o);
}
}  // namespace

// A key that was never written and a preferences read that throws both give false, so callers need
// no error handling.
bool wholesaleEnabled(AppScope& scope) {
  try {
    return scope.preferences().getBool(kWholesaleEnabledKey).value_or(false);
  } catch (...) {
    return false;
  }
}

void setWholesaleEnabled(AppScope& scope, bool enabled) {
  try {
    // A failed write leaves the switch as shown for this run.
    (void)scope.preferences().setBool(kWholesaleEnabledKey, enabled);
  } catch (...) {
  }
  // Outside the try block, so the shell is told even when storing the value failed or threw.
  homeShellInputs(scope).notifyWholesaleChanged();
}

void installSettingsHub(AppComposition& composition, SettingsHubOptions options) {
  ScreenRegistry& registry = composition.screens();
  // Each factory that needs the options captures its own copy, because the parameter is gone by
  // the time a page is opened.
  registry.registerScreen(QStringLiteral("/account"), [options](const RouteContext& c) -> QWidget* {
    AppScope* sp = c.scope;
    AccountHubEnv env;
    env.session = &sessionController(*sp);
    env.router = c.router;
    env.theme = &sp->theme();
    env.language = &sp->language();
    if (options.header) env.header = options.header(*sp);
    // Wrapped only when set. A lambda around an empty std::function would itself test as set, and
    // calling it would throw std::bad_function_call.
    if (options.cloudSyncing) env.cloudSyncing = [sp, f = options.cloudSyncing] { return f(*sp); };
    // The registry is asked at each call, so pages registered by other wiring after this one are
    // found too.
    env.pageExists = [sp](const QString& route) { return bool(sp->composition().screens().factory(route)); };
    AppRouter* router = c.router;
    env.openSellerPrices = [sp, router] { openSellerPricesDialog(*sp, router); };
    // The hub's gap between blocks stands for the card's bottom margin.
    env.updateCard = [sp](QWidget* parent) { return makeUpdateCard(*sp, 0, parent); };
    return new AccountHubScreen(std::move(env), c.parent);
  });
  registry.registerScreen(QStringLiteral("/account/store-settings"), [options](const RouteContext& c) -> QWidget* {
    AppScope* sp = c.scope;
    StoreSettingsEnv env;
    env.holder = &sp->session();
    if (options.syncCard) env.syncCard = [sp, f = options.syncCard](QWidget* parent) { return f(*sp, parent); };
    env.session = &sessionController(*sp);
    env.router = c.router;
    env.pageExists = [sp](const QString& route) { return bool(sp->composition().screens().factory(route)); };
    env.cashCountCard = [sp](QWidget* parent) -> QWidget* {
      return new CashCountSwitchesCard(
          *cashServices(*sp).settings, [sp] { return sp->session().state().canOwnerEdit(); }, parent);
    };
    env.deleteStore = [sp](const std::optional<QString>& name, std::function<void(bool)> closed) {
      openDeleteStoreDialog(*sp, name, std::move(closed));
    };
    env.cloudUsersError = [sp] { return cloudUsersSyncError(*sp); };
    env.watch = [sp](QObject* receiver, std::function<void()> changed) {
      CloudSyncServices* services = cloudSyncServices(*sp);
      // Without a watcher there is nothing to subscribe to, and the changed callback is dropped.
      if (!services || !services->sellerWatcher) return;
      // The receiver is the connection's context: Qt disconnects when it is destroyed, so the
      // callback does not run for a closed page.
      QObject::connect(services->sellerWatcher.get(), &CloudSellerWatcher::statusChanged, receiver,
                       [changed = std::move(changed)] { changed(); });
    };
    env.wholesaleEnabled = [sp] { return wholesaleEnabled(*sp); };
    env.setWholesaleEnabled = [sp](bool on) { setWholesaleEnabled(*sp, on); };
    env.fingerprintCard = [sp](QWidget* parent) -> QWidget* {
      return new BiometricLoginCard(sessionController(*sp), parent);
    };
    if (options.enableCloudSellers) {
      env.enableCloudSellers = [sp, f = options.enableCloudSellers] { f(*sp); };
    } else {
      env.enableCloudSellers = [sp] {
        auto* dialog = new EnableCloudSellersDialog(
            sessionController(*sp),
            [sp] {
              // The new owner reaches the account's other devices at once.
              if (CloudSyncServices* services = cloudSyncServices(*sp); services && services->sellerWatcher)
                services->sellerWatcher->pushTick();
            },
            feedbackRoot());
        // open() returns at once, so the dialog outlives this call and has to free itself when it
        // closes.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
      };
    }
    if (options.deleteCloudAccount)
      env.deleteCloudAccount = [sp, f = options.deleteCloudAccount](std::function<void(bool)> done) {
        f(*sp, std::move(done));
      };
    return new StoreSettingsScreen(std::move(env));
  });
  registry.registerScreen(QStringLiteral("/account/profile"), [options](const RouteContext& c) -> QWidget* {
    AppScope* sp = c.scope;
    AccountStoreEnv env;
    env.deps = storeSettingsDeps(*sp);
    env.router = c.router;
    env.pickImage = options.pickImage;
    // The fallback is chosen here, so the screen gets a callable picker whether or not the options
    // brought one.
    if (!env.pickImage) env.pickImage = pickImageFile;
    if (options.openLoginSecurity) env.openLoginSecurity = [sp, f = options.openLoginSecurity] { f(*sp); };
    return new AccountStoreScreen(std::move(env));
  });
  registry.registerScreen(QStringLiteral("/account/about"),
                          [](const RouteContext&) -> QWidget* { return new AboutScreen; });
}

void installStoreWiring(AppComposition& composition, StoreWiringOptions options) {
  // Stored in the composition and not captured by the factory below, because storeDataEnv reads
  // the options from there, also for dialogs opened from other pages. A second call replaces them.
  composition.options<StoreWiringOptions>() = std::move(options);
  composition.screens().registerScreen(
      QStringLiteral("/account/product-file-management"), [](const RouteContext& c) -> QWidget* {
        AppScope* sp = c.scope;
        ProductFileEnv env = productFileEnv(*sp);
        env.back = routerBackAction(c.router, QStringLiteral("/account"));
        env.belowTiles = [sp](QWidget* parent) -> QWidget* {
          // The session is tested when the area under the tiles is built. A null widget means no
          // section, for instance for a local seller.
          if (!mayUseStoreData(sp->session().state())) return nullptr;
          auto* section = new StoreDataSection(storeDataEnv(*sp), parent);
          // The section is the context object as well as the target, so the connection ends with
          // it and a session change after the page has closed does not reach a deleted widget.
          QObject::connect(&sp->session(), &SessionHolder::changed, section, [section] { section->refresh(); });
          return section;
        };
        return new ProductFileManagementScreen(std::move(env));
      });
}

}  // namespace pos
