#pragma once
// The one offline queue of the program: the "QueuedAction" table and, when a
// cloud is installed, the replayer over it. The app scope holds one
// (offlineQueue(scope), cloud/wiring/cloud_wiring.h); every subsystem's
// repositories write through its gate, so a crash, a replay or a sent action
// always sees one queue.

#include <functional>
#include <memory>

#include "cloud/cloud_gate.h"
#include "cloud/cloud_realtime_sync.h"
#include "cloud/queued_action_local_data_source.h"

namespace pos {

class CloudDocumentStore;
class QueuedActionRepositoryImpl;
class CloudSender;

class OfflineQueue {
 public:
  // store may be null (a store without a cloud: writes are local only);
  // clock is the scope's (cloud mode and row stamps).
  OfflineQueue(AppDatabase& db, std::shared_ptr<CloudDocumentStore> store, std::function<bool()> isConnected,
               std::shared_ptr<const SyncedClock> clock);
  ~OfflineQueue();
  OfflineQueue(const OfflineQueue&) = delete;
  OfflineQueue& operator=(const OfflineQueue&) = delete;

  QueuedActionLocalDataSource& table() { return table_; }
  // Null without a cloud.
  QueuedActionRepositoryImpl* replayer() { return replayer_.get(); }
  // What repositories take: the online test, the mirror's live flag and this queue.
  CloudGate gate();
  // From now on sends after commit go off the UI thread (CloudSender); the
  // program does this, tests of the write rules keep them in place.
  void sendOffUiThread();
  // The realtime flags of this queue's scope; its mirror writes them.
  std::shared_ptr<CloudRealtimeFlags> realtimeFlags() const { return flags_; }

 private:
  QueuedActionLocalDataSource table_;
  std::shared_ptr<CloudDocumentStore> store_;
  std::function<bool()> isConnected_;
  std::shared_ptr<const SyncedClock> clock_;
  std::shared_ptr<CloudRealtimeFlags> flags_ = std::make_shared<CloudRealtimeFlags>();
  std::unique_ptr<QueuedActionRepositoryImpl> replayer_;
  std::unique_ptr<CloudSender> sender_;  // after replayer_: it goes first
};

}  // namespace pos
