#pragma once
// What a cloud-mode repository needs of the rest of the program: the online
// test, the live flag of the realtime mirror, the offline queue it writes
// through (CloudWritePath) and the scope's clock for its row stamps. The app
// fills it from the scope's offline queue (cloudGate(scope),
// cloud/wiring/offline_queue_scope.h); tests give their own.

#include <QString>
#include <functional>
#include <memory>

#include "data/synced_clock.h"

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
  // The scope's clock (cloud mode and server offset). Tests that leave it
  // empty stamp through the installed row-stamp clock (syncedNowText).
  std::shared_ptr<const SyncedClock> clock;

  bool online() const { return queue && isConnected && isConnected(); }
  bool live() const;
  // Whether writes store their queued actions now: a queue, in cloud mode.
  bool storesActions() const;
  // The time of a row written now: the clock's, device time plus offset.
  QString nowText() const;
  QDateTime now() const;
};

}  // namespace pos
