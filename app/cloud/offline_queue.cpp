/*
 * Ties the action table, its replayer and the optional background sender to one set of realtime
 * flags. Without a store there is no replayer, so the gate carries a null queue and asking for
 * background sending does nothing.
 */
#include "cloud/offline_queue.h"

#include "cloud/cloud_sender.h"
#include "cloud/queued_action_repository_impl.h"

namespace pos {

OfflineQueue::OfflineQueue(AppDatabase& db, std::shared_ptr<CloudDocumentStore> store,
                           std::function<bool()> isConnected, std::shared_ptr<const SyncedClock> clock)
    : table_(db), store_(std::move(store)), isConnected_(std::move(isConnected)), clock_(std::move(clock)) {
  if (store_) {
    replayer_ = std::make_unique<QueuedActionRepositoryImpl>(table_, *store_, isConnected_, clock_);
    replayer_->transactions().setRealtimeFlags(flags_);
  }
}

OfflineQueue::~OfflineQueue() = default;

void OfflineQueue::sendOffUiThread() {
  if (replayer_ && !sender_) sender_ = std::make_unique<CloudSender>(*replayer_);
}

CloudGate OfflineQueue::gate() {
  CloudGate g;
  g.isConnected = isConnected_;
  // Captures the shared pointer by value, so a gate may outlive this queue and still read the
  // flags.
  g.mirrorLive = [flags = flags_] { return flags->live.load(); };
  g.queue = replayer_.get();
  g.clock = clock_;
  return g;
}

}  // namespace pos
