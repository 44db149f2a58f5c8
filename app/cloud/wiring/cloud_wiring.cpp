/*
 * Hands out the cloud clients and the offline queue as services that the scope makes through
 * provide. The client factory sits in the composition's options, so it has to be set before a
 * scope first reads its clients. The queue is built over those clients, and both offlineQueue and
 * cloudGate go through offlineQueuePtr.
 */
#include "cloud/wiring/cloud_wiring.h"

#include "cloud/cloud_call.h"
#include "cloud/cloud_error.h"
#include "shell/network/network_monitor.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"

namespace pos {
namespace {
struct CloudClientsSetup {
  CloudClientsFactory make;
};
}  // namespace

void setCloudClients(AppComposition& composition, CloudClientsFactory make) {
  composition.options<CloudClientsSetup>().make = std::move(make);
}

const CloudServices& cloudServices(AppScope& scope) {
  return *scope.provide<CloudServices>([](AppScope& s) {
    const CloudClientsFactory& make = s.composition().options<CloudClientsSetup>().make;
    // Without a factory the services are default-made: the queue takes the null store as it is,
    // while readCloudDatabase throws.
    return std::make_shared<CloudServices>(make ? make(s) : CloudServices{});
  });
}

CloudDocumentStore& readCloudDatabase(AppScope& scope) {
  const auto& store = cloudServices(scope).store;
  if (!store) throw CloudException(cloud_code::kUnavailable, QStringLiteral("The cloud database is not set up."));
  return *store;
}

std::shared_ptr<OfflineQueue> offlineQueuePtr(AppScope& scope) {
  return scope.provide<OfflineQueue>([](AppScope& s) {
    AppScope* sp = &s;
    // The online test is kept and asked later, so it captures the scope's address, not this call's
    // parameter.
    auto queue = std::make_shared<OfflineQueue>(
        s.database(), cloudServices(s).store, [sp] { return sp->networkMonitor().isConnected(); }, s.clockPtr());
    queue->sendOffUiThread();
    // Closing never waits for the cloud, and no cloud work outlives the scope.
    s.onClose([] { stopCloudWork(); });
    return queue;
  });
}

OfflineQueue& offlineQueue(AppScope& scope) { return *offlineQueuePtr(scope); }

CloudGate cloudGate(AppScope& scope) { return offlineQueue(scope).gate(); }

}  // namespace pos
