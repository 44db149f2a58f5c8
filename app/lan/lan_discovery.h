#pragma once
// Finding hosts on the local network: a probe sent three times, a second
// apart, to each target; every JSON object that comes back is a reply. Never
// fails: no network, a refused broadcast or an unbindable socket ends the
// search with what was heard. Each search owns its socket, so two can run
// side by side. UI thread (event loop) only.

#include <QByteArray>
#include <QFuture>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <functional>

#include "lan/lan_records.h"

namespace pos {

struct DiscoveryTarget {
  QHostAddress address;
  quint16 port = 0;
};

struct DiscoveryOptions {
  // The program broadcasts; tests name loopback addresses and their own ports.
  QList<DiscoveryTarget> targets{{QHostAddress(QHostAddress::Broadcast), 47322}};
  int rounds = 3;
  int waitMs = 1000;
};

inline const QByteArray kLanDiscoveryProbe = QByteArrayLiteral("WEXA_DISCOVER_V1");

// Finishes after the last wait; replies arriving later are lost.
QFuture<void> broadcastQuery(const DiscoveryOptions& options, const QByteArray& probe,
                             std::function<void(const QString& sender, const QJsonObject& reply)> onReply);

// The hosts that answered: one record per address and port, a later answer
// replacing the record in its place, in the order they first answered.
QFuture<QList<DiscoveredHost>> broadcastLanDiscovery(const DiscoveryOptions& options = {});

}  // namespace pos
