#pragma once
// What a cloud-mode repository needs of the rest of the program: the online
// test, the live flag of the realtime mirror, and the offline queue it writes
// through (CloudWritePath). The app fills it from the scope's offline queue
// (cloudGate(scope), cloud/wiring/offline_queue_scope.h); tests give their own.

#include <functional>

namespace pos {

class QueuedActionRepositoryImpl;

struct CloudGate {
  // NetworkMonitor.isConnected: false unless the store signed in to the cloud
  // in this run. Empty counts as offline.
  std::function<bool()> isConnected;
  // Whether the scope's realtime mirror is live (list reads then skip the
  // cloud). Empty counts as not live.
  std::function<bool()> mirrorLive;
  // The offline queue and the remote sources it replays through; null for a
  // store without a cloud (every write is then local only).
  QueuedActionRepositoryImpl* queue = nullptr;

  bool online() const { return queue && isConnected && isConnected(); }
  bool live() const;
};

}  // namespace pos
