/*
 * Measures how far the device clock is from the server's by writing a server timestamp, reading it
 * back and comparing it with the local times around the write. The asynchronous path runs probe()
 * on a worker and keeps the result on the object's own thread, and callers arriving meanwhile
 * share that one measurement. A kept offset goes to the synced clock and to the preferences.
 */
#include "cloud/rest/server_clock_offset.h"

#include <QTimer>
#include <cstdlib>

#include "cloud/cloud_call.h"
#include "cloud/cloud_layout.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {

std::optional<qint64> clockOffsetFromRoundTrip(qint64 afterWrite, qint64 beforeWrite, qint64 serverTime) {
  const qint64 rtt = afterWrite - beforeWrite;
  // A negative time means the local clock was set back during the write; above 10 s the midpoint
  // is too vague to use.
  if (rtt < 0 || rtt > 10'000'000) return std::nullopt;
  // The server is taken to have stamped halfway through. Sent at 1,000,000 and back at 1,400,000
  // gives 1,200,000; a stamp of 5,200,000 then means 4,000,000 µs. Differences under 2 s count as
  // 0.
  const qint64 offset = serverTime - (beforeWrite + rtt / 2);
  return std::llabs(offset) >= 2'000'000 ? offset : 0;
}

ServerClockOffset::ServerClockOffset(std::shared_ptr<SyncedClock> synced, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), synced_(std::move(synced)), clock_(std::move(clock)) {}

qint64 ServerClockOffset::nowMicros() const { return clock_ ? clock_->nowMicros() : appClock().nowMicros(); }

bool ServerClockOffset::isClockOffsetDue(qint64 maxAgeMs) const {
  if (!lastMeasureAtMicros_) return true;
  // The absolute value also makes a measurement due when the clock was set far back.
  return std::llabs(nowMicros() - *lastMeasureAtMicros_) >= maxAgeMs * 1000;
}

Result<Unit> ServerClockOffset::storeServerClockOffset(PreferencesStore& preferences, qint64 offsetMicros) {
  // Stored in whole milliseconds. The clock and the measuring time change even if the preference
  // write then fails.
  synced_->setServerClockOffsetMs(offsetMicros / 1000);
  lastMeasureAtMicros_ = nowMicros();
  return preferences.setInt(kServerClockOffsetKey, offsetMicros / 1000);
}

std::optional<qint64> ServerClockOffset::probe(const Target& t) const {
  if (!t.store || !t.preferences || t.storeId.isEmpty() || t.deviceId.isEmpty()) return std::nullopt;
  try {
    const DocumentRef doc = documentRef(cloud_collection::kUser, t.storeId);
    const qint64 t0 = nowMicros();
    // Merging under the device's id leaves the other devices' entries alone.
    const auto written = t.store->set(doc, {{kClockProbeField, QVariantMap{{t.deviceId, serverTimestampValue()}}}},
                                      SetMode::merge, CallOptions{kProbeTimeoutMs});
    if (written.isFailure()) return std::nullopt;
    const qint64 t1 = nowMicros();
    // Read from the server, since a cached copy might not hold the resolved time.
    const auto read = t.store->get(doc, ReadSource::server, CallOptions{kProbeTimeoutMs});
    if (read.isFailure()) return std::nullopt;
    const QVariant probe = read.data().value(kClockProbeField);
    if (probe.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariant entry = probe.toMap().value(t.deviceId);
    if (entry.metaType() != QMetaType::fromType<CloudTimestamp>()) return std::nullopt;
    return clockOffsetFromRoundTrip(t1, t0, entry.value<CloudTimestamp>().toMicros());
  } catch (...) {
    return std::nullopt;
  }
}

// A failed probe stores nothing, so the last offset stays in force and a measurement remains due.
std::optional<qint64> ServerClockOffset::kept(const Target& t, std::optional<qint64> offset) {
  if (!offset || !t.preferences) return std::nullopt;
  if (storeServerClockOffset(*t.preferences, *offset).isFailure()) return std::nullopt;
  return offset;
}

std::optional<qint64> ServerClockOffset::measureClockOffsetViaProbe(const Target& t) {
  ++probesRun_;
  return kept(t, probe(t));
}

void ServerClockOffset::measureServerClockOffset(const Target& target, Done done) {
  waiting_.append(std::move(done));
  // A later caller's target is not used; it gets the result of the running probe.
  if (inFlight_) return;
  inFlight_ = true;
  ++probesRun_;
  // The round trip runs on a worker; the offset is kept on this thread.
  runCloudCall(
      this, [this, target] { return probe(target); },
      [this, target](std::optional<qint64> measured) {
        const auto offset = kept(target, measured);
        inFlight_ = false;
        // Emptied, with inFlight_ already cleared, before the callbacks run, so one of them may
        // start a new measurement.
        const QList<Done> callers = std::exchange(waiting_, {});
        for (const Done& d : callers)
          if (d) d(offset);
      });
}

// done runs in every case: at once when nothing is due, otherwise after the measurement, even a
// failed one.
void ServerClockOffset::refreshServerClockOffset(bool canRun, const Target& target, qint64 maxAgeMs,
                                                 std::function<void()> done) {
  if (!canRun || !isClockOffsetDue(maxAgeMs)) {
    if (done) done();
    return;
  }
  measureServerClockOffset(target, [done](std::optional<qint64> offset) {
    try {
      if (offset && *offset != 0)
        writeLog(LogLevel::warning,
                 QStringLiteral("ServerClock: device clock differs from server by %1 ms").arg(*offset / 1000));
    } catch (const std::exception& e) {
      writeLog(LogLevel::warning, QStringLiteral("ServerClock: measure failed: ") + QString::fromUtf8(e.what()));
    }
    if (done) done();
  });
}

}  // namespace pos
