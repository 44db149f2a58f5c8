#include "cloud/cloud_gate.h"

#include "cloud/cloud_realtime_sync.h"

namespace pos {

bool CloudGate::live() const { return mirrorLive ? mirrorLive() : CloudRealtimeSync::isLive(); }

}  // namespace pos
