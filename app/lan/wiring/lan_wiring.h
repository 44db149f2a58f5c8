#pragma once
// Connects the LAN subsystem to the running application: the host lives as
// an app-wide holder for the life of the window and follows the session; the
// session reaches the LAN through the returned port. UI thread only.

#include "users/session_ports.h"

namespace pos {

// The ports with the LAN's port set, and the host registered as an app-wide
// holder. Call once before the application is built (the entry does).
SessionPorts withLanPorts(SessionPorts ports = {});

}  // namespace pos
