#pragma once
// Connects the LAN subsystem to the running application: the host lives as
// an app-wide holder for the life of the window and follows the session; the
// session reaches the LAN through the returned port. UI thread only.

#include <memory>

#include "users/session_ports.h"

namespace pos {

// Registers the host as an app-wide holder and returns the session's LAN
// port. Call once before the application is built (the entry does).
std::shared_ptr<LanSessionPort> installLanWiring();

}  // namespace pos
