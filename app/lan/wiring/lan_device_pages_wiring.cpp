/*
 * Fills the structs of callbacks behind the device log page, the deleted store's page and the
 * receipt code editor, and puts the two pages on their routes. The callbacks keep a plain pointer
 * to the scope, so the scope must outlive the pages that hold them. Routers, the scheduler and the
 * store id are looked up when a callback runs, while the receipt code's mode is fixed when its
 * struct is built.
 */
#include "lan/wiring/lan_device_pages_wiring.h"

#include <QDate>

#include "data/db/app_database.h"
#include "lan/device_codes.h"
#include "lan/screens/device_log_screen.h"
#include "lan/screens/linked_store_deleted_screen.h"
#include "lan/sync/leave_linked_store.h"
#include "lan/sync/wiring/lan_sync_wiring.h"
#include "printing/screens/device_code_editor.h"
#include "sales/number_texts.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "users/session_store.h"
#include "users/wiring/users_wiring.h"

namespace pos {

namespace {
// Feeds only the sample receipt number, so showing a sample reads and uses up no real counter.
constexpr qint64 kExampleSequence = 25;
}  // namespace

DeviceLogScreenEnv deviceLogScreenEnv(AppScope& scope) {
  DeviceLogScreenEnv env;
  AppScope* s = &scope;
  env.repository = std::make_shared<DeviceLogRepository>(scope.database());
  env.sessionStore = usersServices(scope).sessionStore;
  env.watchDataRevision = [s](QObject* receiver, std::function<void()> reload) {
    // The receiver is the connection's context, so reloading ends by itself when the receiver is
    // destroyed.
    QObject::connect(s, &AppScope::dataRevisionChanged, receiver, [reload] { reload(); });
  };
  env.back = [s] {
    if (s->hasRouter() && s->router().canPop()) s->router().pop();
  };
  return env;
}

LinkedStoreDeletedEnv linkedStoreDeletedEnv(AppScope& scope, std::function<void(AppScope&)> openExport) {
  LinkedStoreDeletedEnv env;
  AppScope* s = &scope;
  const LeaveLinkedStoreDeps deps = leaveLinkedStoreDeps(scope);
  auto store = usersServices(scope).sessionStore;
  env.storeName = [deps, store]() -> std::optional<QString> {
    const auto id = store->storeId();
    // Without a store id or a name lookup there is no name, and the page gets nullopt.
    if (!id || !deps.storeName) return std::nullopt;
    return deps.storeName(*id);
  };
  env.pending = [s, store]() -> PendingCounts {
    LanSyncScheduler* sync = lanSyncScheduler(*s);
    if (!sync) return {};
    const LanSyncInfo& info = sync->state();
    // Once the store is reported deleted, the counts kept in the scheduler's state are used; in
    // other states they are asked for the session's current store.
    if (info.status == LanSyncStatus::storeDeleted) return {info.pendingChanges, info.pendingSales};
    const auto id = store->storeId();
    return id ? sync->pendingCounts(*id) : PendingCounts{};
  };
  env.verifyOwnerPassword = deps.verifyOwnerPassword;
  if (openExport) env.openExport = [s, openExport] { openExport(*s); };
  env.leave = [deps](const QString& password) { return leaveLinkedStore(deps, password); };
  env.done = [s] {
    if (s->hasRouter()) s->router().go(QStringLiteral("/start"));
  };
  return env;
}

ReceiptCodeEnv lanReceiptCodeEnv(AppScope& scope) {
  ReceiptCodeEnv env;
  // Read once here and captured below, so a change of mode needs a new struct.
  const AppMode mode = scope.session().state().mode;
  env.readOnly = mode == AppMode::linked || mode == AppMode::cloud;
  auto store = usersServices(scope).sessionStore;
  env.effectiveCode = [mode, store](const QString& saved) {
    // An empty saved text becomes nullopt, so receiptDeviceCode sees that no code was saved
    // instead of a code of length zero.
    return receiptDeviceCode(saved.isEmpty() ? std::nullopt : std::optional<QString>(saved), mode, store->deviceId());
  };
  env.exampleNumber = [](const QString& code) {
    return receiptNumberText(QDate::currentDate(), code, kExampleSequence);
  };
  // Only the paired devices' map is read here; the host's own code is not.
  auto codes = std::make_shared<DeviceCodeService>(
      scope.preferencesPtr(), [] { return QString(); }, [](const QString&) {});
  // The callback shares ownership of the service, which lives as long as the struct or a copy of
  // it.
  env.isCodeTaken = [codes](const QString& code) { return codes->isCodeTaken(code); };
  return env;
}

void registerDeviceLogScreen(AppComposition& composition) {
  composition.screens().registerScreen(
      QStringLiteral("/account/store-settings/device-log"),
      [](const RouteContext& ctx) -> QWidget* { return new DeviceLogScreen(deviceLogScreenEnv(*ctx.scope)); });
}

void registerLinkedStoreDeletedScreen(AppComposition& composition, std::function<void(AppScope&)> openExport) {
  composition.screens().registerScreen(
      QStringLiteral("/store-deleted"), [openExport](const RouteContext& ctx) -> QWidget* {
        // The export callback was copied into this builder, and the page's struct is built from
        // the scope of the route being opened.
        return new LinkedStoreDeletedScreen(linkedStoreDeletedEnv(*ctx.scope, openExport));
      });
}

}  // namespace pos
