#pragma once
// The offset between this device's clock and the cloud database's server
// clock, measured by a write-then-read probe on the store's User document
// (field clockProbe, one entry per device, merged so every device keeps its
// own) and kept in the scope's SyncedClock and for the next start
// ("sync.serverClockOffsetMs", whole milliseconds). A measurement runs on the
// next event-loop turn; requests that come while one is pending share it.
// Offsets under 2 s count as 0; a round trip over 10 s measures nothing.
// UI thread only.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/cloud_document_store.h"
#include "data/platform/clock.h"
#include "data/platform/preferences_store.h"
#include "data/synced_clock.h"

namespace pos {

inline const QString kServerClockOffsetKey = QStringLiteral("sync.serverClockOffsetMs");

// All in microseconds: the offset of the server time against the middle of
// the round trip, none when the round trip is negative or over 10 s, 0 under 2 s.
std::optional<qint64> clockOffsetFromRoundTrip(qint64 afterWrite, qint64 beforeWrite, qint64 serverTime);

class ServerClockOffset : public QObject {
 public:
  static constexpr qint64 kDefaultMaxAgeMs = 3600 * 1000;
  static constexpr int kProbeTimeoutMs = 15000;

  struct Target {
    CloudDocumentStore* store = nullptr;
    PreferencesStore* preferences = nullptr;
    QString storeId;   // the store account id (User document id)
    QString deviceId;  // "device-" and 32 hex digits
  };
  using Done = std::function<void(std::optional<qint64> offsetMicros)>;

  // `synced` takes the measured offset (the scope's clock, never null);
  // `clock` gives local time, null uses the app clock.
  explicit ServerClockOffset(std::shared_ptr<SyncedClock> synced, std::shared_ptr<Clock> clock = nullptr,
                             QObject* parent = nullptr);

  // Does nothing unless canRun holds and the last measurement is at least
  // maxAgeMs old (or none was made in this run); else measures and logs.
  // done (optional) runs when finished, also when nothing was done.
  void refreshServerClockOffset(bool canRun, const Target& target, qint64 maxAgeMs = kDefaultMaxAgeMs,
                                std::function<void()> done = {});
  // The shared measurement: its round trip runs off the UI thread and done
  // is called later on this one.
  void measureServerClockOffset(const Target& target, Done done);
  // One probe, at once (blocking); never fails.
  std::optional<qint64> measureClockOffsetViaProbe(const Target& target);
  // Offset into the synced clock, last measurement now, preference in whole
  // milliseconds.
  Result<Unit> storeServerClockOffset(PreferencesStore& preferences, qint64 offsetMicros);
  bool isClockOffsetDue(qint64 maxAgeMs) const;

  int probesRun() const { return probesRun_; }

 private:
  qint64 nowMicros() const;
  // The round trip and the offset it shows (any thread; nothing stored).
  std::optional<qint64> probe(const Target& target) const;
  // The offset stored and set, none when there is none or it cannot be kept.
  std::optional<qint64> kept(const Target& target, std::optional<qint64> offset);
  std::shared_ptr<SyncedClock> synced_;
  std::shared_ptr<Clock> clock_;
  std::optional<qint64> lastMeasureAtMicros_;
  bool inFlight_ = false;
  QList<Done> waiting_;
  int probesRun_ = 0;
};

}  // namespace pos
