#pragma once
// Finding the store PC again after it moved to another address: of the hosts
// that answer discovery, those of the link's store (other than the address
// that stopped answering) are probed pinned to the link's certificate, so a
// PC of another store or an impostor never replaces the link. UI thread.

#include <QFuture>
#include <QList>
#include <functional>
#include <optional>

#include "lan/lan_client_api.h"
#include "lan/lan_records.h"

namespace pos {

using HostDiscovery = std::function<QFuture<QList<DiscoveredHost>>()>;

// The first answering host that proves to be the link's; none otherwise (and
// for a link without fingerprint). Never fails.
QFuture<std::optional<DiscoveredHost>> rediscoverHost(LanClientApi* api, const HostLink& link, HostDiscovery discover);

}  // namespace pos
