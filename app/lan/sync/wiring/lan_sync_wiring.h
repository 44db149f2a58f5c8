#pragma once
// Connects LAN sync to the running application: the scheduler of a linked
// device is an app-wide holder that follows the session; the host PC's sync
// and picture services join the LAN host; the cash count's sync runs through
// the scheduler. UI thread only.

#include <functional>
#include <memory>

#include "lan/lan_host.h"
#include "lan/sync/lan_sync_scheduler.h"
#include "lan/sync/leave_linked_store.h"

namespace pos {

class AppComposition;
class AppScope;
class CashCountSync;
class LanClientApi;
class LanRowMerge;

struct LanSyncWiringOptions {
  // Deletes every row of a store in one transaction (the store data's delete).
  std::function<void(AppScope& scope, const QString& storeId)> deleteStoreData;
  // The application's update check; none until the store administration gives one.
  std::shared_ptr<UpdateCheck> updateCheck;
};

// Registers the scheduler; the result is the cash count's sync. Call once
// before the application is built.
std::shared_ptr<CashCountSync> installLanSyncWiring(AppComposition& composition, LanSyncWiringOptions options = {});

// How the store file merges pushed rows and writes pulled ones, which knows
// every table: set by the wiring above the subsystems before any scope is
// made. Without it a push or a pull fails.
void setLanRowMerge(AppComposition& composition, std::shared_ptr<const LanRowMerge> merge);

// The scope's host services of sync and pictures, for the LAN host.
void addLanSyncHostServices(AppScope& scope, LanHostServices& services);

// The scope's client of the PC's API (the link and the sync share it).
std::shared_ptr<LanClientApi> lanClientApi(AppScope& scope);

// The scope's scheduler; null before the app-wide holders were made.
LanSyncScheduler* lanSyncScheduler(AppScope& scope);

// Leaving the linked store of the session (the store-deleted screen).
LeaveLinkedStoreDeps leaveLinkedStoreDeps(AppScope& scope);

}  // namespace pos
