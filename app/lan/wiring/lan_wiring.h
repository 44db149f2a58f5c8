#pragma once
// Connects the LAN subsystem to the running application: the host lives as
// an app-wide holder for the life of the window and follows the session; the
// session reaches the LAN through the returned ports. UI thread only.
//
// Scope services made with the host (scope.provide finds them): the pairing
// window, the device's link service and request layer, and the invoice host
// client of the documents.

#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>

#include "data/platform/clock.h"
#include "lan/lan_services.h"
#include "users/owner_permit.h"
#include "users/session_ports.h"

namespace pos {

class AppComposition;
class AppScope;
struct LanHostConfig;

struct LanWiringPorts {
  std::shared_ptr<LanSessionPort> session;
  std::shared_ptr<OwnerPermitClient> permitClient;
};

struct LanWiringOptions {
  // Changes the host's settings before it is made: a test gives it a port of
  // its own, since the shop's fixed ports are shared by every program on the
  // machine.
  std::function<void(LanHostConfig&)> hostConfig{};
};

// The store copy for a newly linked device, which knows every table: set by
// the wiring above the subsystems before any scope is made. Without it the
// host serves no copy and a device cannot link to a store it has no rows of.
struct LanSnapshotSetup {
  // The host's endpoint, made once per scope.
  std::function<std::shared_ptr<LanSnapshotService>(AppScope& scope, std::shared_ptr<const Clock> clock)> hostService;
  // The device's side (LanLinkDeps).
  std::function<SnapshotHeader(const QByteArray& document)> readHeader;
  std::function<QString(const QString& databasePath, const QByteArray& document)> importOnWorker;
};
void setLanSnapshots(AppComposition& composition, LanSnapshotSetup setup);

// Registers the host as an app-wide holder and returns the session's LAN
// ports. Call once before the application is built (the entry does).
LanWiringPorts installLanWiring(AppComposition& composition, LanWiringOptions options = {});

}  // namespace pos
