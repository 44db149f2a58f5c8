#pragma once
// Connects the LAN subsystem to the running application: the host lives as
// an app-wide holder for the life of the window and follows the session; the
// session reaches the LAN through the returned ports. UI thread only.
//
// Scope services made with the host (scope.provide finds them): the pairing
// window, the device's link service and request layer, and the invoice host
// client of the documents.

#include <memory>

#include "users/owner_permit.h"
#include "users/session_ports.h"

namespace pos {

class AppComposition;

struct LanWiringPorts {
  std::shared_ptr<LanSessionPort> session;
  std::shared_ptr<OwnerPermitClient> permitClient;
};

// Registers the host as an app-wide holder and returns the session's LAN
// ports. Call once before the application is built (the entry does).
LanWiringPorts installLanWiring(AppComposition& composition);

}  // namespace pos
