#pragma once
// Connects the cloud sync to the running application: one coordinator,
// realtime mirror and cloud-seller watcher per root scope (made by the
// app-wide holder "cloudSync" when a cloud store is installed), started by
// the home shell after its first frame, following the session's store
// account, and reported to the shell. UI thread only.

#include <functional>
#include <memory>
#include <utility>

#include "users/store_profile_repository.h"

namespace pos {

class AppComposition;
class AppScope;
class CloudApplyRules;
class CloudPulls;
class CloudPullWorker;
class CloudRealtimeMirror;
class CloudSellerSync;
class CloudSellerWatcher;
class CloudSyncCoordinator;
class CloudUploads;
class QtSyncScheduler;
class ServerClockOffset;
struct AccountHeaderInputs;

struct CloudSyncServices {
  std::unique_ptr<QtSyncScheduler> scheduler;
  std::unique_ptr<CloudApplyRules> rules;
  std::unique_ptr<CloudRealtimeMirror> mirror;
  std::unique_ptr<CloudPulls> pulls;
  std::unique_ptr<CloudPullWorker> pullWorker;
  std::unique_ptr<CloudUploads> uploads;
  std::unique_ptr<ServerClockOffset> clock;
  std::unique_ptr<CloudSyncCoordinator> coordinator;
  std::shared_ptr<CloudSellerSync> sellers;
  std::unique_ptr<CloudSellerWatcher> sellerWatcher;
  CloudSyncServices();
  ~CloudSyncServices();
};

// Registers the holder and the shell's start hook. Call once at start-up.
void installCloudSyncWiring(AppComposition& composition);
// The scope's sync objects; null when no cloud store is installed.
CloudSyncServices* cloudSyncServices(AppScope& scope);

// For the users' wiring: the cloud copy of the store profile and the online
// test of the scope (the network monitor's).
std::pair<std::shared_ptr<UserRemoteRepository>, std::function<bool()>> cloudProfileRemote(AppScope& scope);
// The offline queue's enqueue for profile saves (nothing outside cloud mode).
EnqueueQueuedAction cloudProfileEnqueue(AppScope& scope);

// What the account header and sign-out read of the sync.
AccountHeaderInputs cloudAccountHeaderInputs(AppScope& scope);
// True while a queue replay runs (sign-out is refused then).
bool cloudSyncing(AppScope& scope);

}  // namespace pos
