// Server clock offset and connectivity probe against the stand-in.

#include "cloud_rest/rest_fixture.h"

#include <QJsonDocument>

#include "cloud/cloud_layout.h"
#include "cloud/rest/connectivity_probe.h"
#include "cloud/rest/server_clock_offset.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"
#include "shell/network/network_monitor.h"
#include "shell/startup/startup.h"

namespace pos::test {
namespace {

// Checks how the offset between device and server clock is computed, stored and refreshed, and how
// connectivity answers reach the network monitor. The round-trip formula is tested alone on a
// table; the ClockOffset tests then run real probes with both clocks set by hand, so expected
// offsets are exact. Probes answer through callbacks, and the tests wait with waitFor until these
// have run. In the Probe tests the monitor, checker and probe hang on one SyncedClock, whose cloud
// mode decides whether anything runs.
const QString kDeviceA = QStringLiteral("device-0123456789abcdef0123456789abcdef");
const QString kDeviceB = QStringLiteral("device-fedcba9876543210fedcba9876543210");

// The offset is the server time minus the middle of the round trip: 8,000,000 − 5,000,000 gives
// 3,000,000 µs in the first row. A result of 1,999,999 µs counts as no difference and becomes 0,
// while 2,000,000 is kept.
TEST(ClockOffsetFromRoundTrip, LimitsAndRounding) {
  struct Case {
    qint64 t0, t1, server;
    std::optional<qint64> offset;
  } cases[] = {
      {0, 10'000'000, 5'000'000 + 3'000'000, 3'000'000},  // a round trip of exactly 10 s counts
      {0, 10'000'001, 8'000'000, std::nullopt},           // 1 µs more does not
      {10, 0, 5'000'000, std::nullopt},                   // time ran backwards
      {0, 3, 2'000'001, 2'000'000},                       // half the round trip truncated
      {0, 0, 1'999'999, 0},
      {0, 0, -2'500'700, -2'500'700},
  };
  // The end of the round trip is passed before its start.
  for (const auto& c : cases)
    EXPECT_EQ(clockOffsetFromRoundTrip(c.t1, c.t0, c.server), c.offset) << c.t1 << " " << c.server;
}

class ClockOffset : public RestFixture {
 protected:
  std::shared_ptr<FixedClock> local = std::make_shared<FixedClock>(1'800'000'000'000'000);
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();  // in cloud mode
  InMemoryPreferences prefs;
  // Built from the two clocks, so it has to be declared after them.
  ServerClockOffset offset{syncedClock, local};
  ServerClockOffset::Target target(const QString& device = kDeviceA) {
    return {&store, &prefs, QStringLiteral("owner"), device};
  }
  // The server clock `delta` µs ahead of this device (commit times only grow).
  void serverAhead(qint64 delta) {
    // The local clock jumps 60 s first so that the server clock moves forward even when the
    // difference shrinks: going from 1,999,999 to -2,500,700 still sets it 55,499,301 µs later.
    local->setMicros(local->nowMicros() + 60'000'000);
    standIn.server().clock().setMicros(local->nowMicros() + delta);
  }
  // True means only that the callback came. It also comes when the last measurement is fresh
  // enough or the probe failed, so callers check probesRun or the offset as well.
  bool refresh(qint64 maxAgeMs = ServerClockOffset::kDefaultMaxAgeMs) {
    bool done = false;
    offset.refreshServerClockOffset(true, target(), maxAgeMs, [&] { done = true; });
    return waitFor([&] { return done; });
  }
};

TEST_F(ClockOffset, MeasuredOffsetsAreStoredInWholeMilliseconds) {
  struct Case {
    qint64 delta;
    qint64 storedMs;
    const char* logged;  // null: no line
  } cases[] = {
      {2'000'000, 2000, "ServerClock: device clock differs from server by 2000 ms"},
      {1'999'999, 0, nullptr},
      {-2'500'700, -2500, "ServerClock: device clock differs from server by -2500 ms"},
  };
  for (const auto& c : cases) {
    LogCatcher logs;
    serverAhead(c.delta);
    // A greatest age of 0 makes each row measure again. The second row must overwrite the stored
    // 2000 with 0, and in the third -2,500,700 µs is cut toward zero to -2500 ms.
    ASSERT_TRUE(refresh(0));
    EXPECT_EQ(prefs.getInt(kServerClockOffsetKey), std::optional<qint64>(c.storedMs)) << c.delta;
    EXPECT_EQ(syncedClock->serverClockOffsetMs(), c.storedMs);
    EXPECT_EQ(logs.lines(), c.logged ? QStringList{c.logged} : QStringList{}) << c.delta;
  }
  // The next start reads the stored value back into its scope's clock.
  SyncedClock next;
  ASSERT_TRUE(loadServerClockOffset(prefs, next).isSuccess());
  EXPECT_EQ(next.serverClockOffsetMs(), -2500);
}

TEST_F(ClockOffset, OneProbeForOverlappingRefreshesAndNoneWhileFresh) {
  serverAhead(3'000'000);
  int done = 0;
  offset.refreshServerClockOffset(true, target(), ServerClockOffset::kDefaultMaxAgeMs, [&] { ++done; });
  // Started before the first probe has answered, so it joins that probe; both callbacks still run.
  offset.refreshServerClockOffset(true, target(), ServerClockOffset::kDefaultMaxAgeMs, [&] { ++done; });
  ASSERT_TRUE(waitFor([&] { return done == 2; }));
  EXPECT_EQ(offset.probesRun(), 1);
  EXPECT_EQ(standIn.requestCount(":commit"), 1);
  EXPECT_EQ(syncedClock->serverClockOffsetMs(), 3000);

  local->advanceMillis(30'000);
  ASSERT_TRUE(refresh(60'000));  // measured 30 s ago: nothing to do
  EXPECT_EQ(offset.probesRun(), 1);
  // Now 60 s have passed since the measurement, exactly the greatest age, and that already counts
  // as due.
  local->advanceMillis(30'000);
  // The server clock does not follow the local one, so it is moved along; otherwise the measured
  // offset would shrink.
  standIn.server().clock().setMicros(local->nowMicros() + 3'000'000);
  ASSERT_TRUE(refresh(60'000));
  EXPECT_EQ(offset.probesRun(), 2);
  EXPECT_EQ(syncedClock->serverClockOffsetMs(), 3000);

  // A failed probe changes nothing and leaves the next refresh due, whatever its age.
  standIn.failNext(503, 1, ":commit");
  local->advanceMillis(3'600'000);
  standIn.server().clock().setMicros(local->nowMicros() + 9'000'000);
  ASSERT_TRUE(refresh());
  EXPECT_EQ(syncedClock->serverClockOffsetMs(), 3000);
  // No time has passed since the failed attempt, yet this one probes again: 2 earlier probes, the
  // failed one and this make 4.
  ASSERT_TRUE(refresh());
  EXPECT_EQ(offset.probesRun(), 4);
  EXPECT_EQ(syncedClock->serverClockOffsetMs(), 9000);

  // Outside cloud sync nothing runs.
  bool skipped = false;
  offset.refreshServerClockOffset(false, target(), 0, [&] { skipped = true; });
  // Checked without waiting: when sync is off, the callback runs inside the call.
  EXPECT_TRUE(skipped);
  EXPECT_EQ(offset.probesRun(), 4);
}

TEST_F(ClockOffset, DevicesKeepTheirOwnProbeEntries) {
  ASSERT_TRUE(store.set(documentRef(cloud_collection::kUser, "owner"), {{"storeName", "Shop"}}).isSuccess());
  auto otherClock = std::make_shared<SyncedClock>();
  ServerClockOffset other(otherClock, local);
  serverAhead(0);
  ASSERT_TRUE(offset.measureClockOffsetViaProbe(target(kDeviceA)));
  ASSERT_TRUE(other.measureClockOffsetViaProbe(target(kDeviceB)));
  const RowMap doc = *standIn.server().document(documentRef(cloud_collection::kUser, "owner"));
  // Both devices write into the same field of one document, so each must merge only its own key.
  // The keys come back sorted, which puts device A first.
  EXPECT_EQ(doc.value(kClockProbeField).toMap().keys(), (QStringList{kDeviceA, kDeviceB}));
  EXPECT_EQ(doc.value("storeName").toString(), "Shop");
}

class Probe : public RestFixture {
 protected:
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  NetworkMonitor monitor{syncedClock};
  ConnectionChecker checker{standIn.options().checkerEndpoints};
  // The mode is asked for at probe time, so a test can still switch it off after the fixture is
  // built.
  ConnectivityProbe probe{monitor, checker, QStringLiteral("127.0.0.1"),
                          [this] { return syncedClock->cloudModeActive(); }};
};

TEST_F(Probe, TheCheckersAnswerReachesTheNetworkMonitor) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool online;
  };
  const Case cases[] = {
      {"500", [&] { standIn.failNext(500, 1, "/check"); }, false},
      {"late", [&] { standIn.delayNext(3500, 1, "/check"); }, false},
      {"200", [] {}, true},
      {"500 again", [&] { standIn.failNext(500, 1, "/check"); }, false},
  };
  for (const auto& c : cases) {
    c.arrange();
    std::optional<bool> reading;
    probe.probeConnectivity([&](bool online) { reading = online; });
    // The wait is longer than the 3500 ms delay of the late row, so a checker that simply sat the
    // delay out would report online and fail the comparison below.
    ASSERT_TRUE(waitFor([&] { return reading.has_value(); }, 5000)) << c.what;
    EXPECT_EQ(*reading, c.online) << c.what;
    EXPECT_EQ(monitor.reachability(), std::optional<bool>(c.online)) << c.what;
    EXPECT_EQ(monitor.isConnected(), c.online) << c.what;
  }
  EXPECT_TRUE(checker.isWatching());
  // One request per row: the watch that is now running has added none of its own.
  EXPECT_EQ(standIn.requests().filter("HEAD /check").size(), 4);
}

TEST_F(Probe, NothingRunsOutsideCloudMode) {
  syncedClock->setCloudModeActive(false);
  bool answered = false;
  probe.probeConnectivity([&](bool) { answered = true; });
  // Something that must not happen cannot be waited for, so events run for a while to give a stray
  // request the chance to show up.
  pump(200);
  EXPECT_FALSE(answered);
  EXPECT_EQ(standIn.requestCount("/check"), 0);
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_FALSE(checker.isWatching());
}

TEST_F(Probe, TheWatchReportsChangesOnly) {
  QList<bool> changes;
  QObject::connect(&checker, &ConnectionChecker::statusChanged, [&](bool c) { changes << c; });
  // Three failures and then normal answers: the repeated failures must collapse into one false,
  // followed by one true.
  standIn.failNext(500, 3, "/check");
  checker.watch(50);
  ASSERT_TRUE(waitFor([&] { return changes.size() == 2; }, 3000));
  // Leaves room for several more checks at the 50 ms interval, whose unchanged answers must add
  // nothing.
  pump(200);
  EXPECT_EQ(changes, (QList<bool>{false, true}));
}

}  // namespace
}  // namespace pos::test
