#pragma once
// The LAN wiring of a test's program with its host on a port of its own and
// no discovery responder: the shop's fixed ports are shared by every program
// on the machine, so suites running side by side (or another run's test that
// takes every one of them) would leave this host none.

#include <QHostAddress>
#include <QTcpServer>

#include "lan/lan_host.h"
#include "sync/lan/wiring/lan_store_rows_wiring.h"
#include "lan/wiring/lan_wiring.h"

namespace pos::test {

// A TCP port that was free when asked.
inline quint16 freeLanPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress(QHostAddress::AnyIPv4), 0)) return 0;
  return probe.serverPort();
}

inline LanWiringPorts installTestLanWiring(AppComposition& composition, quint16 port = freeLanPort()) {
  LanWiringOptions options;
  options.hostConfig = [port](LanHostConfig& config) {
    config.firstPort = config.lastPort = port;
    config.discoveryPort = 0;
  };
  LanWiringPorts ports = installLanWiring(composition, std::move(options));
  installLanStoreRowsWiring(composition);
  return ports;
}

}  // namespace pos::test
