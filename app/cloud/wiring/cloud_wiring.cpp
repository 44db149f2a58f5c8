#include "cloud/wiring/cloud_wiring.h"

#include "cloud/cloud_call.h"
#include "cloud/cloud_services.h"
#include "shell/network/network_monitor.h"
#include "shell/scope/app_scope.h"

namespace pos {

std::shared_ptr<OfflineQueue> offlineQueuePtr(AppScope& scope) {
  return scope.provide<OfflineQueue>([](AppScope& s) {
    AppScope* sp = &s;
    auto queue = std::make_shared<OfflineQueue>(
        s.database(), cloudServices().store, [sp] { return sp->networkMonitor().isConnected(); }, s.clockPtr());
    queue->sendOffUiThread();
    // Closing never waits for the cloud, and no cloud work outlives the scope.
    s.onClose([] { stopCloudWork(); });
    return queue;
  });
}

OfflineQueue& offlineQueue(AppScope& scope) { return *offlineQueuePtr(scope); }

CloudGate cloudGate(AppScope& scope) { return offlineQueue(scope).gate(); }

}  // namespace pos
