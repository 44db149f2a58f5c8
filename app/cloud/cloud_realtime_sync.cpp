/*
 * Keeps two process-wide atomic flags behind static accessors; until set otherwise, the mirror is
 * not live and sale lines may lack an owner.
 */
#include "cloud/cloud_realtime_sync.h"

#include <atomic>

namespace pos {
namespace {
std::atomic<bool> g_live{false};
std::atomic<bool> g_linesMayLackOwner{true};
}  // namespace

bool CloudRealtimeSync::isLive() { return g_live.load(); }
void CloudRealtimeSync::setLive(bool live) { g_live.store(live); }
bool CloudRealtimeSync::linesMayLackOwner() { return g_linesMayLackOwner.load(); }
void CloudRealtimeSync::setLinesMayLackOwner(bool value) { g_linesMayLackOwner.store(value); }

}  // namespace pos
