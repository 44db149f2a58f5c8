/*
 * Reads the device time, shifts it by the server offset in cloud mode, and keeps one process-wide
 * weak reference to a clock so that code holding none can still stamp rows.
 */
#include "data/synced_clock.h"

#include <mutex>

#include "data/platform/clock.h"
#include "data/row_keys.h"

namespace pos {
namespace {

std::mutex& stampMutex() {
  static std::mutex m;
  return m;
}
// Weak: a scope that ends takes its clock with it.
std::weak_ptr<const SyncedClock>& stampClock() {
  static std::weak_ptr<const SyncedClock> clock;
  return clock;
}

}  // namespace

QDateTime SyncedClock::now() const {
  QDateTime t = deviceNow();
  if (cloudModeActive()) t = t.addMSecs(serverClockOffsetMs());
  return t;
}

QString SyncedClock::nowText() const { return nowTextWithOffset(cloudModeActive() ? serverClockOffsetMs() : 0); }

void installRowStampClock(const std::shared_ptr<const SyncedClock>& clock) {
  std::lock_guard<std::mutex> lock(stampMutex());
  stampClock() = clock;
}

std::shared_ptr<const SyncedClock> rowStampClock() {
  std::lock_guard<std::mutex> lock(stampMutex());
  // Locking the weak pointer gives the caller shared ownership, so the clock stays alive during
  // the call made on it even when its scope ends meanwhile.
  return stampClock().lock();
}

QDateTime syncedNow() {
  const auto clock = rowStampClock();
  return clock ? clock->now() : deviceNow();
}

QString syncedNowText() {
  const auto clock = rowStampClock();
  return clock ? clock->nowText() : deviceNowText();
}

}  // namespace pos
