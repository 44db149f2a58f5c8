#pragma once
// The store's clock: the device time, plus the measured offset of the cloud
// server's clock while cloud mode is on. Cloud mode is off exactly while a
// standalone or linked store session is active, and on otherwise (also
// before any store is open). One per application scope: the session logic
// sets the flag, the start-up and the cloud clock probe set the offset, and
// repositories and workers read both while they stamp rows (atomics, any
// thread). Device-log entries and queued actions use the plain device time
// (deviceNow), never this clock.

#include <QDateTime>
#include <QString>
#include <atomic>
#include <memory>

namespace pos {

class SyncedClock {
 public:
  SyncedClock() = default;
  SyncedClock(const SyncedClock&) = delete;
  SyncedClock& operator=(const SyncedClock&) = delete;

  bool cloudModeActive() const { return cloudMode_.load(); }
  void setCloudModeActive(bool active) { cloudMode_.store(active); }
  // Milliseconds the cloud server's clock runs ahead of this device.
  qint64 serverClockOffsetMs() const { return offsetMs_.load(); }
  void setServerClockOffsetMs(qint64 ms) { offsetMs_.store(ms); }

  // Device local time, plus the offset while cloud mode is on.
  QDateTime now() const;
  // The same as timestampText (microsecond digits of the same reading).
  QString nowText() const;

 private:
  std::atomic<bool> cloudMode_{true};
  std::atomic<qint64> offsetMs_{0};
};

// The row stamps of code that is not handed a clock (record conversions'
// missing times, some screens): the clock installed by the composition root
// (the application scope's, see StartupGate), held weakly; the plain device
// time while none is installed or it is gone. Any thread.
void installRowStampClock(const std::shared_ptr<const SyncedClock>& clock);
std::shared_ptr<const SyncedClock> rowStampClock();
QDateTime syncedNow();
QString syncedNowText();

}  // namespace pos
