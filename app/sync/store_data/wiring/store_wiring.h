#pragma once
// Connects the store data tools to the running application: the services in
// the root scope, the section under the product file tiles (owner only), the
// dialogs the store settings and the cloud account deletion open, and the
// whole-store delete that the session's store deletion and a linked device
// leaving its store use. UI thread only.

#include <QString>
#include <functional>
#include <optional>

#include "sync/store_data/screens/store_data_dialogs.h"
#include "users/screens/account_widgets.h"
#include "users/store_profile_repository.h"

namespace pos {

class AppComposition;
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
void installStoreWiring(AppComposition& composition, StoreWiringOptions options = {});

struct SettingsHubOptions {
  // What the account header reads of the sync; empty: the idle header.
  std::function<AccountHeaderInputs(AppScope&)> header;
  // A cloud sync run refuses the sign-out.
  std::function<bool(AppScope&)> cloudSyncing;
  // The store settings' sync card; empty: none.
  std::function<QWidget*(AppScope&, QWidget* parent)> syncCard;
  // The cloud account's login and security page (the account card).
  std::function<void(AppScope&)> openLoginSecurity;
  // The cloud account deletion dialog; done(true) once the account is gone.
  std::function<void(AppScope&, std::function<void(bool)> done)> deleteCloudAccount;
  // The enable sellers dialog of a cloud account; empty: the users' dialog.
  std::function<void(AppScope&)> enableCloudSellers;
  // The image picker of the logo and the photo; empty: the platform's file
  // dialog. Answers one file or none.
  std::function<void(std::function<void(std::optional<QString>)>)> pickImage;
};

// Registers the settings hub on "/account" and the settings pages of the
// store. Call after the users' wiring and before any wiring that hooks the
// sign-out button of "/account".
void installSettingsHub(AppComposition& composition, SettingsHubOptions options = {});

// The profile save's cloud write path over the scope's offline queue (the
// users' wiring takes it: UsersWiringOptions::profileWritePath).
ProfileWritePath profileWritePath(AppScope& scope);
// A saved profile enters the scope's cloud sync status (none without a cloud;
// UsersWiringOptions::syncStoreProfile).
std::function<void(const User&)> cloudSyncStoreProfile(AppScope& scope);
// "wholesale_enabled" of this device: the switch and the shell's side bar.
bool wholesaleEnabled(AppScope& scope);
void setWholesaleEnabled(AppScope& scope, bool enabled);

// Deletes every row of a store in one transaction on the scope's
// connection; throws (SessionPorts::deleteStoreData).
void deleteStoreRows(AppScope& scope, const QString& storeId);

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
