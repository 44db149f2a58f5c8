#pragma once
// The offline queue as a service of the app scope: made on first read over
// the scope's database, the installed cloud store (cloudServices(); none
// means local-only writes) and the network monitor's online test, then kept
// for the life of the scope. Every subsystem's wiring builds its cloud-mode
// repositories over cloudGate(scope), so there is exactly one queue:
//
//   auto repo = std::make_shared<SupplierRepositoryImpl>(cloudGate(scope), ...);
//   // writes: CloudWritePath(db, *gate.queue).write(localWrite, action) when gate.queue
//
// UI thread only.

#include <memory>

#include "cloud/cloud_gate.h"
#include "cloud/offline_queue.h"

namespace pos {

class AppScope;

OfflineQueue& offlineQueue(AppScope& scope);
std::shared_ptr<OfflineQueue> offlineQueuePtr(AppScope& scope);
CloudGate cloudGate(AppScope& scope);

}  // namespace pos
