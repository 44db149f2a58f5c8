/*
 * Looks for the linked store PC among the hosts a discovery reports and probes them one at a time
 * until one answers with the link's store id. rediscoverHost() filters the hosts into a Search,
 * whose next() takes one candidate per call and is called again from each reply that does not
 * match.
 */
#include "lan/sync/host_rediscovery.h"
#include "data/platform/app_context.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <memory>

namespace pos {
namespace {

struct Search : std::enable_shared_from_this<Search> {
  QPointer<LanClientApi> api;
  HostLink link;
  QList<DiscoveredHost> candidates;
  QPromise<std::optional<DiscoveredHost>> promise;

  void finish(std::optional<DiscoveredHost> found) {
    promise.addResult(std::move(found));
    promise.finish();
  }
  void next() {
    // A client deleted between two probes ends the search with nothing found, just as an empty
    // list does.
    if (candidates.isEmpty() || !api) return finish(std::nullopt);
    const DiscoveredHost candidate = candidates.takeFirst();
    // Keeps the search and its promise alive until the reply; after rediscoverHost() returns,
    // nothing else may hold them.
    auto self = shared_from_this();
    api->fetchInfo(candidate.address, candidate.port, link.fingerprint)
        .then(appContinuationContext(), [self](Result<DiscoveredHost> r) {
          if (r.isSuccess() && r.data().storeId == self->link.storeId) return self->finish(r.data());
          self->next();
        });
  }
};

}  // namespace

QFuture<std::optional<DiscoveredHost>> rediscoverHost(LanClientApi* api, const HostLink& link, HostDiscovery discover) {
  auto search = std::make_shared<Search>();
  search->promise.start();
  auto future = search->promise.future();
  if (!link.isPinned() || !discover) {
    search->finish(std::nullopt);
    return future;
  }
  search->api = api;
  search->link = link;
  discover()
      .then(appContinuationContext(),
            [search](QList<DiscoveredHost> hosts) {
              for (const DiscoveredHost& h : hosts) {
                if (h.storeId != search->link.storeId) continue;
                if (h.address == search->link.address && h.port == search->link.port) continue;
                search->candidates << h;
              }
              search->next();
            })
      .onFailed(appContinuationContext(), [search] { search->finish(std::nullopt); });
  return future;
}

}  // namespace pos
