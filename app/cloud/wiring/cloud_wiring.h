#pragma once
// The cloud clients and the offline queue as services of the app scope.
//
// The composition root says how a scope makes its cloud clients
// (setCloudClients: the REST clients of the options read at start-up, or a
// test's stand-ins); each scope makes its own on first read and keeps them,
// so two scopes never share a client or its signed-in user.
//
// The offline queue is made on first read over
// the scope's database, the scope's cloud store (cloudServices(scope); none
// means local-only writes) and the network monitor's online test, then kept
// for the life of the scope. Every subsystem's wiring builds its cloud-mode
// repositories over cloudGate(scope), so there is exactly one queue:
//
//   auto repo = std::make_shared<SupplierRepositoryImpl>(cloudGate(scope), ...);
//   // writes: CloudWritePath(db, *gate.queue).write(localWrite, action) when gate.queue
//
// UI thread only.

#include <functional>
#include <memory>

#include "cloud/cloud_gate.h"
#include "cloud/cloud_services.h"
#include "cloud/offline_queue.h"

namespace pos {

class AppComposition;
class AppScope;

using CloudClientsFactory = std::function<CloudServices(AppScope&)>;
// How the composition's scopes make their clients; a scope that already made
// its own keeps them.
void setCloudClients(AppComposition& composition, CloudClientsFactory make);
// The scope's clients; all null when its composition has none (no cloud).
const CloudServices& cloudServices(AppScope& scope);
// The scope's document database; throws CloudException "unavailable" when it has none.
CloudDocumentStore& readCloudDatabase(AppScope& scope);

OfflineQueue& offlineQueue(AppScope& scope);
std::shared_ptr<OfflineQueue> offlineQueuePtr(AppScope& scope);
CloudGate cloudGate(AppScope& scope);

}  // namespace pos
