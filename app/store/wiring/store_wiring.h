#pragma once
// Connects the store data tools to the running application: the services in
// the root scope, the section under the product file tiles (owner only), the
// dialogs the store settings and the cloud account deletion open, and the
// whole-store delete that the session's store deletion and a linked device
// leaving its store use. UI thread only.

#include <QString>
#include <functional>
#include <optional>

#include "store/screens/store_data_dialogs.h"
#include "users/screens/account_widgets.h"

namespace pos {

class AppScope;
class CloudStoreDataSync;
class StoreDataService;
struct AccountHeaderInputs;

struct StoreWiringOptions {
  // This device's LAN host serves linked devices.
  std::function<bool()> lanServing;
  // The moves between modes (their dialogs); empty: no tile.
  std::function<void(AppScope&)> moveToCloud;
  std::function<void(AppScope&)> moveToStandalone;
};

// Registers the product file page with the store data section below its
// tiles. Call after the catalog registered its pages.
void installStoreWiring(StoreWiringOptions options = {});

struct SettingsHubOptions {
  // What the account header reads of the sync; empty: the idle header.
  std::function<AccountHeaderInputs(AppScope&)> header;
  // A cloud sync run refuses the sign-out.
  std::function<bool(AppScope&)> cloudSyncing;
};

// Registers the settings hub on "/account" and the settings pages of the
// store. Call after the users' wiring and before any wiring that hooks the
// sign-out button of "/account".
void installSettingsHub(SettingsHubOptions options = {});

// Deletes every row of a store in one transaction on the program's
// connection; throws (SessionPorts::deleteStoreData).
void deleteStoreRows(const QString& storeId);

StoreDataService& storeDataService(AppScope& scope);
CloudStoreDataSync& cloudStoreDataSync(AppScope& scope);
// The env of the running program for the session's store.
StoreDataEnv storeDataEnv(AppScope& scope);
// Whether the session may see the store data tools: the signed-in local
// owner, or (without local users) a cloud store whose profile is loaded.
bool mayUseStoreData(const SessionState& state);

void openExportStoreDialog(AppScope& scope);
// The store settings' "Delete store"; closed(true) once the store is gone.
void openDeleteStoreDialog(AppScope& scope, const std::optional<QString>& storeName,
                           std::function<void(bool deleted)> closed = {});

}  // namespace pos
