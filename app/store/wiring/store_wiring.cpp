/*
 * Connects the store data, settings and file pages to the running program by filling their env
 * structs with callbacks and registering the pages. Most of those callbacks hold a pointer to the
 * scope and read the session, database or preferences when called, so they follow a sign-in or a
 * change of mode but must not outlive the scope. installStoreWiring keeps its options in one
 * process-wide slot, and storeDataEnv copies from it while building an env, so the options have to
 * be installed first.
 */
#include "store/wiring/store_wiring.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include "catalog/screens/product_file_management_screen.h"
#include "cloud/cloud_services.h"
#include "cloud/wiring/cloud_wiring.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/platform/preferences_store.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/widgets/date_range_picker.h"
#include "store/cloud_store_data_sync.h"
#include "store/screens/account_hub_screen.h"
#include "store/screens/store_settings_screen.h"
#include "store/screens/about_screen.h"
#include "cash/screens/cash_count_switches_card.h"
#include "cash/wiring/cash_wiring.h"
#include "store/store_data_service.h"
#include "users/session_controller.h"
#include "users/wiring/users_wiring.h"

namespace pos {
namespace {

// One slot for the whole process, made on first use with empty functions. A second
// installStoreWiring replaces it, while an env built earlier keeps the functions it copied.
StoreWiringOptions& installedOptions() {
  static StoreWiringOptions options;
  return options;
}

const QString kStoreFileFilter = QStringLiteral("Store file (*.wexa)");

// The platform's file dialog, opened without waiting; answers once.
void fileDialog(QFileDialog::AcceptMode mode, const QString& title, const QString& start,
                StoreDataEnv::PathAnswer answer) {
  auto* dialog = new QFileDialog(feedbackRoot(), title, start, kStoreFileFilter);
  dialog->setAcceptMode(mode);
  // A name typed without an extension gets this one, so the saved file also matches the filter
  // when it is opened later.
  dialog->setDefaultSuffix(kStoreFileExtension);
  // Only opening demands a file that exists; a save must be able to name a new one.
  if (mode == QFileDialog::AcceptOpen) dialog->setFileMode(QFileDialog::ExistingFile);
  // open() returns at once and the dialog outlives this function, so it has to free itself once
  // closed.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // finished comes for a cancel as well as for a choice, so the caller hears back in both cases: a
  // path, or nullopt when nothing was chosen.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
    const QStringList files = dialog->selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty()) {
      answer(files.first());
    } else {
      answer(std::nullopt);
    }
  });
  dialog->open();
}

}  // namespace

// Local mode is settled first: there only the role of the local user counts, and a value in
// state.user changes nothing. Outside it the mode must be cloud and the user present; any other
// combination gives false.
bool mayUseStoreData(const SessionState& state) {
  if (state.isLocalMode()) return state.localUser && state.localUser->role == LocalUserRole::owner;
  return state.mode == AppMode::cloud && state.user.has_value();
}

void deleteStoreRows(const QString& storeId) { StoreDataService::deleteStore(AppDatabase::instance(), storeId); }

// The service receives a function instead of a database, so the database is looked up when the
// service asks for it. The returned reference relies on the scope keeping the shared pointer,
// because the one obtained here ends with the statement.
StoreDataService& storeDataService(AppScope& scope) {
  return *scope.provide<StoreDataService>([](AppScope& s) {
    AppScope* sp = &s;
    return std::make_shared<StoreDataService>([sp]() -> AppDatabase& { return sp->database(); });
  });
}

CloudStoreDataSync& cloudStoreDataSync(AppScope& scope) {
  return *scope.provide<CloudStoreDataSync>([](AppScope&) {
    return std::make_shared<CloudStoreDataSync>([]() -> CloudDocumentStore& { return readCloudDatabase(); });
  });
}

// The env can be kept by a dialog or section for its whole life: store id, name and mode are
// functions that ask the session again at each call. The LAN warning and the two moves, in
// contrast, are copied from the installed options now.
StoreDataEnv storeDataEnv(AppScope& scope) {
  AppScope* sp = &scope;
  StoreDataEnv env;
  env.reads = scope.provide<ReadWorker>(&ReadWorker::makeForDatabase<AppScope>);
  env.storeId = [sp] { return currentUserId(*sp); };
  env.storeName = [sp]() -> std::optional<QString> {
    const auto& user = sp->session().state().user;
    return user ? user->storeName : std::nullopt;
  };
  env.mode = [sp] { return sp->session().state().mode; };
  // Builds a new context per call, so that store id and mode describe the session at that moment.
  // Without a current user the store id is an empty string.
  env.transferContext = [sp] {
    StoreTransferContext c;
    c.db = &sp->database();
    c.storeId = currentUserId(*sp).value_or(QString());
    c.cloudMode = sp->session().state().mode == AppMode::cloud;
    // The cloud pointer and the check for pending actions are set in cloud mode only, so a local
    // transfer does not create the cloud sync service.
    if (c.cloudMode) {
      c.cloud = &cloudStoreDataSync(*sp);
      c.hasPendingActions = [sp] { return hasPendingCloudActions(offlineQueue(*sp).table()); };
    }
    c.preferences = &sp->preferences();
    return c;
  };
  env.verifyPassword = [sp](const QString& password) {
    return verifyStoreOwnerPassword(sp->session().state(), currentUserId(*sp).value_or(QString()), password,
                                    *usersServices(*sp).users, cloudServices().auth.get());
  };
  env.deleteStore = [sp](const QString& password) { return sessionController(*sp).deleteStore(password); };
  env.pickSavePath = [](const QString& title, const QString& name, StoreDataEnv::PathAnswer answer) {
    fileDialog(QFileDialog::AcceptSave, title,
               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/') + name,
               std::move(answer));
  };
  env.pickOpenFile = [](StoreDataEnv::PathAnswer answer) {
    QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The standard path can name a folder that does not exist on this machine; the dialog then
    // starts in the home folder.
    if (!QFileInfo(start).isDir()) start = QDir::homePath();
    fileDialog(QFileDialog::AcceptOpen, translate(QStringLiteral("importStore")), start, std::move(answer));
  };
  // The save dialog has already asked before it named an existing file.
  env.askReplace = [](const QString&) { return ExistingFileChoice::replace; };
  env.pickDayRange = [](const std::optional<DayRange>& initial, std::function<void(std::optional<DayRange>)> done) {
    // The upper limit is one day after now, so today always lies inside the range: opened on 5
    // March at 10:00, it ends on 6 March at 10:00.
    showDateRangePickerDialog(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QDateTime::currentDateTime().addDays(1),
                              initial, std::move(done));
  };
  env.info = [](const QString& m) { showInfoSnackBar(m); };
  env.error = [](const QString& m) { showErrorSnackBar(m); };
  env.refreshStockViews = [sp] { refreshStockViews(*sp); };
  env.lanWarning = installedOptions().lanServing;
  // The env member stays empty when no move was installed, which is how the tile is left out. The
  // lambda owns a copy of the function, so replacing the options later does not affect it.
  if (const auto& move = installedOptions().moveToCloud) env.moveToCloud = [sp, move] { move(*sp); };
  if (const auto& move = installedOptions().moveToStandalone) env.moveToStandalone = [sp, move] { move(*sp); };
  // A missing and an empty preference both mean that no deletion is recorded.
  env.lastSalesDeletion = [sp]() -> std::optional<QString> {
    const auto at = sp->preferences().getString(kLastSalesDeletionKey);
    if (!at || at->isEmpty()) return std::nullopt;
    return formatShortDateTime(*at);
  };
  return env;
}

void openExportStoreDialog(AppScope& scope) { showExportStoreDialog(storeDataEnv(scope)); }

void openDeleteStoreDialog(AppScope& scope, const std::optional<QString>& storeName,
                           std::function<void(bool)> closed) {
  showDeleteStoreDialog(storeDataEnv(scope), storeName, std::move(closed));
}

// The options are copied into the page factory, which builds a new env each time the hub is
// opened. An option left empty leaves its env member as it was by default.
void installSettingsHub(SettingsHubOptions options) {
  ScreenRegistry& registry = ScreenRegistry::instance();
  registry.registerScreen(QStringLiteral("/account"), [options](const RouteContext& c) -> QWidget* {
    AppScope* sp = c.scope;
    AccountHubEnv env;
    env.session = &sessionController(*sp);
    env.router = c.router;
    env.theme = &sp->theme();
    env.language = &sp->language();
    if (options.header) env.header = options.header(*sp);
    if (options.cloudSyncing) env.cloudSyncing = [sp, f = options.cloudSyncing] { return f(*sp); };
    // Asks the registry at call time, so pages registered after the hub are found too.
    env.pageExists = [](const QString& route) { return bool(ScreenRegistry::instance().factory(route)); };
    return new AccountHubScreen(std::move(env));
  });
  registry.registerScreen(QStringLiteral("/account/store-settings"), [](const RouteContext& c) -> QWidget* {
    AppScope* sp = c.scope;
    StoreSettingsEnv env;
    env.session = &sessionController(*sp);
    env.router = c.router;
    env.pageExists = [](const QString& route) { return bool(ScreenRegistry::instance().factory(route)); };
    env.cashCountCard = [sp](QWidget* parent) -> QWidget* {
      return new CashCountSwitchesCard(*cashServices(*sp).settings,
                                       [sp] { return sp->session().state().canOwnerEdit(); }, parent);
    };
    env.deleteStore = [sp](const std::optional<QString>& name, std::function<void(bool)> closed) {
      openDeleteStoreDialog(*sp, name, std::move(closed));
    };
    return new StoreSettingsScreen(std::move(env));
  });
  // installUpdateWiring registers this route as well, with the update views, and is to be called
  // after this function.
  registry.registerScreen(QStringLiteral("/account/about"), [](const RouteContext&) -> QWidget* { return new AboutScreen; });
}

void installStoreWiring(StoreWiringOptions options) {
  // Stored before the page is registered, because storeDataEnv reads the options when the page
  // builds its section.
  installedOptions() = std::move(options);
  ScreenRegistry::instance().registerScreen(
      QStringLiteral("/account/product-file-management"), [](const RouteContext& c) -> QWidget* {
        AppScope* sp = c.scope;
        ProductFileEnv env = productFileEnv(*sp);
        env.belowTiles = [sp](QWidget* parent) -> QWidget* {
          // nullptr means no section: the right is checked when the page asks for the part below
          // its tiles.
          if (!mayUseStoreData(sp->session().state())) return nullptr;
          auto* section = new StoreDataSection(storeDataEnv(*sp), parent);
          // The section is the context object, so the connection ends with it. The session lives
          // longer than the page and would otherwise call into a deleted section.
          QObject::connect(&sp->session(), &SessionHolder::changed, section, [section] { section->refresh(); });
          return section;
        };
        return new ProductFileManagementScreen(std::move(env));
      });
}

}  // namespace pos
