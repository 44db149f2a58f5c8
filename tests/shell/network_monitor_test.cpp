// The online test, the ping parsers of both platforms and a missing ping.

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>

#include "data/platform/log.h"
#include "data/row_keys.h"
#include "shell/network/network_monitor.h"

namespace pos {
namespace {

// A reply line in the wording of the platform the test runs on, with %1 left for the time, because
// onPingLine reads lines with that platform's parser.
QString replyLine() {
#ifdef Q_OS_WIN
  return QStringLiteral("Reply from 8.8.8.8: bytes=32 time=%1ms TTL=117");
#else
  return QStringLiteral("64 bytes from 8.8.8.8: icmp_seq=1 ttl=117 time=%1 ms");
#endif
}

class NetworkMonitorTest : public ::testing::Test {
 protected:
  // Shared with the monitors made from it, so a test can switch cloud mode under a monitor that
  // already has samples.
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  // Feeds samples through the parser of this platform.
  void feed(NetworkMonitor& m, std::initializer_list<int> samples) {
    for (int s : samples) {
      // A negative sample stands for a lost ping. The Windows wording is used on both platforms,
      // so both parsers must take it as a failure.
      m.onPingLine(s < 0 ? QStringLiteral("Request timed out.") : replyLine().arg(s));
    }
  }
};

TEST(PingParsers, WindowsFormat) {
  struct Case {
    const char* line;
    PingResult::Kind kind;
    int ms;
  };
  // "Reply from" alone is not enough, since the unreachable line starts the same way and is a
  // failure. "time<1ms" counts as 1. The header and the statistics give none, even though the
  // latter speaks of lost packets.
  const Case cases[] = {
      {"Reply from 8.8.8.8: bytes=32 time=14ms TTL=117", PingResult::Kind::reply, 14},
      {"Reply from 8.8.8.8: bytes=32 time<1ms TTL=117", PingResult::Kind::reply, 1},
      {"Request timed out.", PingResult::Kind::failure, 0},
      {"Reply from 192.168.1.1: Destination host unreachable.", PingResult::Kind::failure, 0},
      {"PING: transmit failed. General failure.", PingResult::Kind::failure, 0},
      {"Pinging 8.8.8.8 with 32 bytes of data:", PingResult::Kind::none, 0},
      {"    Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),", PingResult::Kind::none, 0},
      {"", PingResult::Kind::none, 0},
  };
  for (const Case& c : cases) {
    const PingResult r = parseWindowsPingLine(c.line);
    EXPECT_EQ(r.kind, c.kind) << c.line;
    // The time is compared only for replies; the 0 in the other cases is a filler.
    if (c.kind == PingResult::Kind::reply) {
      EXPECT_EQ(r.timeMs, c.ms) << c.line;
    }
  }
}

TEST(PingParsers, LinuxFormat) {
  struct Case {
    const char* line;
    PingResult::Kind kind;
    int ms;
  };
  // Times are rounded to whole milliseconds and never fall below 1: 12.3 gives 12, 399.6 gives 400
  // and 0.042 gives 1. The summary line also holds "time 3004ms" but is not a reply.
  const Case cases[] = {
      {"64 bytes from 8.8.8.8: icmp_seq=1 ttl=117 time=12.3 ms", PingResult::Kind::reply, 12},
      {"64 bytes from dns.google (8.8.8.8): icmp_seq=2 ttl=117 time=399.6 ms", PingResult::Kind::reply, 400},
      {"64 bytes from 8.8.8.8: icmp_seq=3 ttl=117 time=0.042 ms", PingResult::Kind::reply, 1},
      {"no answer yet for icmp_seq=4", PingResult::Kind::failure, 0},
      {"From 192.168.1.1 icmp_seq=1 Destination Host Unreachable", PingResult::Kind::failure, 0},
      {"ping: connect: Network is unreachable", PingResult::Kind::failure, 0},
      {"ping: 8.8.8.8: Temporary failure in name resolution", PingResult::Kind::failure, 0},
      {"PING 8.8.8.8 (8.8.8.8) 56(84) bytes of data.", PingResult::Kind::none, 0},
      {"4 packets transmitted, 4 received, 0% packet loss, time 3004ms", PingResult::Kind::none, 0},
      {"rtt min/avg/max/mdev = 11.9/12.3/12.9/0.4 ms", PingResult::Kind::none, 0},
  };
  for (const Case& c : cases) {
    const PingResult r = parseLinuxPingLine(c.line);
    EXPECT_EQ(r.kind, c.kind) << c.line;
    if (c.kind == PingResult::Kind::reply) {
      EXPECT_EQ(r.timeMs, c.ms) << c.line;
    }
  }
}

TEST_F(NetworkMonitorTest, TheLastThreeSamplesDecide) {
  struct Case {
    std::initializer_list<int> samples;
    bool online;
  };
  // With three samples, each must be a reply of at most 400 ms: 400 passes, 401 does not, and one
  // lost ping in the middle is enough to be offline. In {500, 20, 20, 20} the slow one has left
  // the window. With two samples the newest decides: {500, 20} is online, {20, 500} is not. No
  // samples means offline.
  const Case cases[] = {
      {{}, false},           {{20, 30, 401}, false}, {{20, 30, 400}, true},
      {{-1}, false},         {{399}, true},          {{500, 20, 20, 20}, true},
      {{20, -1, 20}, false}, {{500, 20}, true},      {{20, 500}, false},
  };
  for (const Case& c : cases) {
    // A new monitor for each case, since samples of an earlier one would still be in the window.
    NetworkMonitor m{syncedClock};
    feed(m, c.samples);
    EXPECT_EQ(m.isConnected(), c.online) << "case with " << c.samples.size() << " samples";
  }
}

TEST_F(NetworkMonitorTest, LocalStoresAreOfflineAndReachabilityWins) {
  NetworkMonitor m{syncedClock};
  feed(m, {20, 20, 20});
  EXPECT_TRUE(m.isConnected());
  // Takes effect at once, without a new ping, and the good samples are still there when cloud mode
  // returns.
  syncedClock->setCloudModeActive(false);
  EXPECT_FALSE(m.isConnected());
  syncedClock->setCloudModeActive(true);
  m.setReachability(false);
  // Fresh good pings do not outweigh a report that the network is unreachable.
  feed(m, {20, 20, 20});
  EXPECT_FALSE(m.isConnected());
  m.setReachability(true);
  EXPECT_TRUE(m.isConnected());
}

TEST_F(NetworkMonitorTest, HistoryIsBounded) {
  NetworkMonitor m{syncedClock};
  // Feeds the times 1 to 102. The history keeps 101, so the oldest, 1, is dropped and 2 becomes
  // the first.
  for (int i = 0; i < 102; ++i) m.onPingLine(replyLine().arg(i + 1));
  EXPECT_EQ(m.samples().size(), 101);
  EXPECT_EQ(m.samples().first(), 2);
  m.onPingLine(replyLine().arg(7));
  EXPECT_EQ(m.samples().size(), 101);
  EXPECT_EQ(m.samples().last(), 7);
}

TEST_F(NetworkMonitorTest, HeaderAndStatisticsLinesAddNothing) {
  NetworkMonitor m{syncedClock};
  m.onPingLine("PING 8.8.8.8 (8.8.8.8) 56(84) bytes of data.");
  m.onPingLine("Pinging 8.8.8.8 with 32 bytes of data:");
  // A line of kind none must leave no sample; counted as a failure, the header of each run would
  // make the monitor offline.
  EXPECT_TRUE(m.samples().isEmpty());
  m.onPingLine("Request timed out.");
  // A failure is stored as -1, which no real time can equal.
  EXPECT_EQ(m.samples(), QVector<int>({-1}));
}

TEST_F(NetworkMonitorTest, ListenersAreCalledAtOnceAndOnChanges) {
  NetworkMonitor m{syncedClock};
  // The monitor is online before the listener is added, so the first call must bring true at once.
  feed(m, {20});
  QVector<bool> seen;
  int key = 0;
  m.addConnectionListener(&key, [&](bool online) { seen << online; });
  // Would add an inverted value if it were called, so a second registration under the same key
  // shows up in seen.
  m.addConnectionListener(&key, [&](bool online) { seen << !online; });  // same key: ignored
  EXPECT_EQ(seen, QVector<bool>({true}));
  // Still online, so there is no call: listeners hear changes, not samples.
  feed(m, {20, 20});
  EXPECT_EQ(seen.size(), 1);
  // The window is now {20, 20, -1}, which turns the state to offline and makes the second call.
  feed(m, {-1});
  EXPECT_EQ(seen, QVector<bool>({true, false}));
  m.removeConnectionListener(&key);
  m.setReachability(true);
  EXPECT_EQ(seen.size(), 2);
}

TEST_F(NetworkMonitorTest, AMissingPingProgramMeansOfflineNotAnError) {
  QVector<QString> warnings;
  // The sink is shared by the whole process and holds a reference to the local list.
  setLogSink([&](LogLevel level, const QString& m) {
    if (level == LogLevel::warning) warnings << m;
  });
  NetworkMonitor m{syncedClock};
  m.setPingProgram("/nonexistent/ping-program");
  // Connected before start(), so a run that ends quickly cannot finish unseen.
  QSignalSpy done(&m, &NetworkMonitor::pingFinished);
  m.start("8.8.8.8");
  m.start("8.8.4.4");  // a run is going: only the host changes
  EXPECT_TRUE(done.wait(5000));
  // One signal for two start() calls: the second did not launch a run of its own.
  EXPECT_EQ(done.count(), 1);
  EXPECT_FALSE(m.isRunning());
  EXPECT_FALSE(m.isConnected());
  // Taken off before the ASSERT, which may leave the test early, so the sink never outlives the
  // list it writes to.
  setLogSink({});
  ASSERT_FALSE(warnings.isEmpty());
  EXPECT_TRUE(warnings.first().startsWith("Error starting ping process: "));
}

TEST_F(NetworkMonitorTest, AFailingPingCountsItsLines) {
  // A stand-in for ping that prints failures and exits with an error.
  NetworkMonitor m{syncedClock};
  m.setPingProgram("/bin/sh");
  QSignalSpy done(&m, &NetworkMonitor::pingFinished);
  // pingArguments() then host: "sh -4 ..." fails, which is exactly a failing ping.
  m.start("8.8.8.8");
  EXPECT_TRUE(done.wait(5000));
  EXPECT_FALSE(m.isConnected());
}

TEST_F(NetworkMonitorTest, Gates) {
  NetworkMonitor m{syncedClock};
  // No ping is fed in this test, so this report is all the monitor knows about the connection.
  m.setReachability(true);
  CloudSyncStatus s{true, true, false};
  EXPECT_TRUE(canSendQueuedActions(s, m, true));
  // The last argument alone closes the gate, with the status and the connection unchanged.
  EXPECT_FALSE(canSendQueuedActions(s, m, false));
  // A queue already being sent blocks a second sending but not the sync itself.
  s.sendingQueue = true;
  EXPECT_FALSE(canSendQueuedActions(s, m, true));
  EXPECT_TRUE(canRunCloudSync(s, m, true));
  s.started = false;
  EXPECT_FALSE(canRunCloudSync(s, m, true));
  s.started = true;
  // The status is put back first, so only the switch to a local store can close the gate here.
  syncedClock->setCloudModeActive(false);
  EXPECT_FALSE(canRunCloudSync(s, m, true));
  openNetworkSettings();  // never fails
}

}  // namespace
}  // namespace pos
