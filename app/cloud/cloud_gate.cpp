#include "cloud/cloud_gate.h"

namespace pos {

bool CloudGate::live() const { return mirrorLive && mirrorLive(); }

}  // namespace pos
