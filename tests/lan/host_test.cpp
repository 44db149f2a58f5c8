// The host's life: device authentication and records, addresses, the
// self-check and restarts with their device-log events, the reduced server of
// a deleted store, the session's port, and discovery.

#include "lan_fixture.h"

#include <QNetworkDatagram>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include "data/row_keys.h"
#include "lan/host_support.h"
#include "lan/lan_session_port.h"

namespace pos::test {
namespace {

// Drives one LAN host through raw requests on loopback and checks its replies, its saved records
// and its log events. A test calls makeHost with real or fake services, then startHosting, and
// adds devices before or after that. Time-based rules are tested by moving the fixture's clock,
// while spin turns the event loop so that pending answers can arrive. The self-check tests fill
// probeResults beforehand and read probes and networkEvents afterwards. The clock-shift test
// stands apart and needs no host.
class HostTest : public HostFixture {};

TEST_F(HostTest, DevicesAreAcceptedOnlyForTheHostedStore) {
  makeHost(fakes.all());
  addDevice(QStringLiteral("phone-1"), kToken, kStore);
  addDevice(QStringLiteral("other"), QStringLiteral("other-token"), QStringLiteral("store-2"));
  // A record without a store, which the host is expected to take over for the store it serves.
  addDevice(QStringLiteral("old"), QStringLiteral("old-token"), std::nullopt);
  startHosting();
  // The final false keeps the fixture from adding its usual token, so the header given here is the
  // only one sent.
  EXPECT_EQ(raw("GET", "/api/snapshot", {"authorization: Bearer other-token"}, {}, false).status, 401);
  // A device paired before stores were recorded now belongs to the hosted store.
  EXPECT_EQ(raw("GET", "/api/snapshot", {"authorization: Bearer old-token"}, {}, false).status, 200);
  // Reads the saved list again to show that the store was written into the record, not just
  // assumed while answering.
  for (const PairedDevice& d : hostSide.records->loadPairedDevices())
    if (d.deviceId == QLatin1String("old")) {
      EXPECT_EQ(d.storeId, kStore);
    }
}

// The host keeps the parsed device list between requests: a pairing or an
// unpairing, through its own records or another writer of the preferences,
// counts from the next request on.
TEST_F(HostTest, APairingOrUnpairingCountsFromTheNextRequest) {
  makeHost(fakes.all());
  startHosting();
  const auto status = [&](const QByteArray& token) {
    return raw("GET", "/api/snapshot", {"authorization: Bearer " + token}, {}, false).status;
  };
  // Asked before any device exists, so the host has already read an empty list. If it held on to
  // that list, the pairing on the next line would go unnoticed.
  EXPECT_EQ(status(kToken.toUtf8()), 401);
  addDevice(QStringLiteral("phone-1"), kToken, kStore);
  EXPECT_EQ(status(kToken.toUtf8()), 200);
  addDevice(QStringLiteral("phone-2"), QStringLiteral("token-2"), kStore);
  EXPECT_EQ(status("token-2"), 200);

  QList<PairedDevice> kept;
  for (const PairedDevice& d : hostSide.records->loadPairedDevices())
    if (d.deviceId != QLatin1String("phone-1")) kept << d;
  // Unpairs phone-1 by saving the list without it; phone-2 must not be affected by the rewrite.
  ASSERT_TRUE(hostSide.records->savePairedDevices(kept).isSuccess());
  EXPECT_EQ(status(kToken.toUtf8()), 401);
  EXPECT_EQ(status("token-2"), 200);

  // Another holder of the same preferences (a second records object) writes the list.
  LanClient other(hostSide.prefs, hostSide.secrets, hostSide.permits, hostSide.clock);
  // This write does not pass through the host's own records object, so the host has to notice it
  // from the preferences themselves.
  ASSERT_TRUE(other.savePairedDevices({}).isSuccess());
  EXPECT_EQ(status("token-2"), 401);
  ASSERT_TRUE(other.savePairedDevices(kept).isSuccess());
  EXPECT_EQ(status("token-2"), 200);
  // Removing the key is a different case from saving an empty list, and it must also leave no
  // device accepted.
  hostSide.prefs->remove(LanClient::kDevicesKey);
  EXPECT_EQ(status("token-2"), 401);
}

TEST_F(HostTest, ALargeReplyArrivesWholeAndInOrder) {
  // Many slices of the socket's pace, each of them different.
  struct BigSnapshot : LanSnapshotService {
    QByteArray body;
    QFuture<QByteArray> snapshot(const QString&) override { return QtFuture::makeReadyFuture(body); }
  };
  auto big = std::make_shared<BigSnapshot>();
  // The body is a running count, "0,1,2,", so a lost, repeated or swapped slice changes the bytes.
  // It grows to at least 5,242,897 bytes; the odd 17 makes an even division into slices unlikely.
  for (int i = 0; big->body.size() < 5 * 1024 * 1024 + 17; ++i) big->body += QByteArray::number(i) + ',';
  LanHostServices services = fakes.all();
  services.snapshot = big;
  makeHost(services);
  addDevice(QStringLiteral("phone-1"), kToken, kStore);
  startHosting();
  const RawReply reply = raw("GET", "/api/snapshot");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.size(), big->body.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of body.
  EXPECT_TRUE(reply.body == big->body);
}

TEST_F(HostTest, APiecedSnapshotGoesAsOneBodyUnderOneLengthAndTheHostKeepsNoCopy) {
  // Pieces of uneven sizes, an empty one among them, as the export cuts them
  // after a row.
  struct PiecedSnapshot : LanSnapshotService {
    // The test keeps a share in this object through the service, which is how it can see at the
    // end that the pieces were taken out.
    std::shared_ptr<ReplyPieces> body = std::make_shared<ReplyPieces>();
    // Returns an empty body, so a host that used this call instead of snapshotPieces would fail
    // the size check.
    QFuture<QByteArray> snapshot(const QString&) override { return QtFuture::makeReadyFuture(QByteArray()); }
    QFuture<std::shared_ptr<ReplyPieces>> snapshotPieces(const QString&) override {
      return QtFuture::makeReadyFuture(body);
    }
  };
  auto pieced = std::make_shared<PiecedSnapshot>();
  QByteArray whole;
  // Sizes follow i % 5: piece 5 has at least 13 bytes, piece 9 at least 280,013, and piece 7 is
  // empty. Numbers start at i * 100000, and no piece needs 100000 of them, so no number occurs in
  // two pieces.
  for (int i = 0; i < 40; ++i) {
    QByteArray piece;
    if (i != 7)
      for (int j = 0; piece.size() < (i % 5) * 70000 + 13; ++j) piece += QByteArray::number(i * 100000 + j) + ',';
    pieced->body->pieces.append(piece);
    whole += piece;
  }
  LanHostServices services = fakes.all();
  services.snapshot = pieced;
  makeHost(services);
  addDevice(QStringLiteral("phone-1"), kToken, kStore);
  startHosting();
  const RawReply reply = raw("GET", "/api/snapshot");
  EXPECT_EQ(reply.status, 200);
  // The head is lowered because header names ignore case. The line breaks on both sides make the
  // whole value match, not just its first digits.
  EXPECT_TRUE(reply.head.toLower().contains("\r\ncontent-length: " + QByteArray::number(whole.size()) + "\r\n"))
      << reply.head.toStdString();
  // One stated length for the whole body excludes chunked transfer, even though the host receives
  // the body in pieces.
  EXPECT_FALSE(reply.head.toLower().contains("transfer-encoding"));
  EXPECT_EQ(reply.body.size(), whole.size());
  EXPECT_TRUE(reply.body == whole);
  // The host took the pieces out of the answer: the only copy went to the
  // socket a piece at a time.
  EXPECT_TRUE(pieced->body->pieces.isEmpty());
}

TEST_F(HostTest, LastSeenIsWrittenAtMostOnceAMinute) {
  makeHost(fakes.all());
  addDevice(QStringLiteral("phone-1"), kToken, kStore);
  startHosting();
  // Loads the list from the records each time, so it shows what was saved and not what the host
  // remembers.
  auto stored = [&] { return hostSide.records->loadPairedDevices().first().lastSeenAt; };
  const QDateTime first = hostSide.clock->nowLocal();
  EXPECT_EQ(raw("GET", "/api/snapshot").status, 200);
  EXPECT_EQ(stored(), first);
  hostSide.clock->advanceMillis(30000);
  EXPECT_EQ(raw("GET", "/api/snapshot").status, 200);
  EXPECT_EQ(stored(), first);
  // The saved time stands still within the minute, but the host's own seenAt follows each request.
  EXPECT_EQ(host->seenAt().value(QStringLiteral("phone-1")), first.addSecs(30));
  // 30 s and 31 s make 61 s since the saved time, so this request is due to be written.
  hostSide.clock->advanceMillis(31000);
  EXPECT_EQ(raw("GET", "/api/snapshot").status, 200);
  EXPECT_EQ(stored(), first.addSecs(61));
}

// The write that is due for one device takes every device's last request
// with it: one write of the preferences file a minute, however many devices.
TEST_F(HostTest, LastSeenOfEveryDeviceGoesInTheSameWrite) {
  makeHost(fakes.all());
  addDevice(QStringLiteral("phone-1"), kToken, kStore);
  addDevice(QStringLiteral("phone-2"), QStringLiteral("token-2"), kStore);
  startHosting();
  auto second = [&] { return raw("GET", "/api/snapshot", {"authorization: Bearer token-2"}, {}, false); };
  // Gives no value both for an unknown device and for one without a recorded time; either way the
  // comparisons below fail.
  auto stored = [&](const QString& id) -> std::optional<QDateTime> {
    for (const PairedDevice& d : hostSide.records->loadPairedDevices())
      if (d.deviceId == id) return d.lastSeenAt;
    return std::nullopt;
  };
  const QDateTime first = hostSide.clock->nowLocal();
  EXPECT_EQ(raw("GET", "/api/snapshot").status, 200);
  EXPECT_EQ(second().status, 200);
  EXPECT_EQ(stored(QStringLiteral("phone-1")), first);
  EXPECT_EQ(stored(QStringLiteral("phone-2")), first);
  hostSide.clock->advanceMillis(30000);
  EXPECT_EQ(second().status, 200);
  EXPECT_EQ(stored(QStringLiteral("phone-2")), first) << "not due yet";
  hostSide.clock->advanceMillis(31000);
  // Only phone-1 asks at 61 s. Its write also carries phone-2's request from 30 s, with that
  // request's own time and not the time of the write.
  EXPECT_EQ(raw("GET", "/api/snapshot").status, 200);
  EXPECT_EQ(stored(QStringLiteral("phone-1")), first.addSecs(61));
  EXPECT_EQ(stored(QStringLiteral("phone-2")), first.addSecs(30)) << "written with phone-1's";
}

TEST_F(HostTest, DeletedStoreTokensGet410For90Days) {
  makeHost(fakes.all());
  addDevice(QStringLiteral("phone-1"), kToken, kStore);
  ASSERT_TRUE(hostSide.records->setAutostartStore(kStore).isSuccess());
  // Forgetting a store removes its device records and its autostart entry, but the tokens are
  // remembered as deleted, which is what the 410 below depends on.
  ASSERT_TRUE(hostSide.records->forgetStoreDevices(kStore).isSuccess());
  EXPECT_TRUE(hostSide.records->loadPairedDevices().isEmpty());
  EXPECT_FALSE(hostSide.records->autostartStore().has_value());

  // The PC hosts nothing else: the reduced server tells the devices, never data.
  host->onSessionChanged(SessionState::signedOut());
  // onSessionChanged hands back nothing to wait on, so the test watches for a bound port for up to
  // five seconds.
  QDeadlineTimer wait(5000);
  while (!host->boundPort() && !wait.hasExpired()) spin(10);
  ASSERT_TRUE(host->boundPort().has_value());
  // The port is bound, yet isHosting stays false: callers must not take an open port as proof that
  // a store is being served.
  EXPECT_TRUE(host->isDeletedStoreOnly());
  EXPECT_FALSE(host->isHosting());
  // The token sent here is the one phone-1 had, so the host can tell it from an unknown token and
  // answer 410 instead of 401.
  const RawReply pull = raw("GET", "/api/sync/pull");
  EXPECT_EQ(pull.status, 410);
  EXPECT_EQ(pull.error(), QStringLiteral("store_deleted"));
  EXPECT_EQ(raw("GET", "/api/sync/pull", {"authorization: Bearer nope"}, {}, false).status, 401);
  EXPECT_EQ(raw("GET", "/api/sync/pull", {}, {}, false).status, 401);  // no token is never a deleted one
  // The refusals came before the sync service: it recorded no pull at all.
  EXPECT_TRUE(fakes.sync->pulls.isEmpty());

  // 91 days are 7,862,400,000 ms, more than a 32-bit int can hold, hence the qint64 at the start
  // of the product.
  hostSide.clock->advanceMillis(qint64(91) * 86400 * 1000);
  EXPECT_EQ(raw("GET", "/api/sync/pull").status, 401);
  EXPECT_FALSE(hostSide.records->hasRecentDeletedToken());
  host->stop();
  // With no remembered token left the start still reports success; it simply binds nothing.
  // Success alone therefore does not mean that a port is open.
  ASSERT_TRUE(await(host->startDeletedStoreOnly()).isSuccess());
  EXPECT_FALSE(host->boundPort().has_value());  // no longer started
}

TEST_F(HostTest, AddressesAreListedBestFirst) {
  makeHost(fakes.all(), [](LanHostDeps& deps, LanHostConfig&) {
    deps.interfaceAddresses = [] {
      QList<QHostAddress> list;
      for (const char* a :
           {"10.0.0.5", "127.0.0.1", "192.168.1.7", "169.254.3.3", "172.20.0.3", "172.32.0.1", "10.0.0.5", "::1"})
        list << QHostAddress(QString::fromLatin1(a));
      return list;
    };
  });
  startHosting();
  EXPECT_EQ(host->addresses(), (QStringList{QStringLiteral("192.168.1.7"), QStringLiteral("10.0.0.5"),
                                            QStringLiteral("172.20.0.3"), QStringLiteral("172.32.0.1")}));
  EXPECT_EQ(host->hostName(), QStringLiteral("STORE-PC"));
  EXPECT_EQ(host->fingerprint(), suiteIdentity().fingerprint());
}

TEST_F(HostTest, SelfCheckRestartsAfterTwoFailuresInARow) {
  makeHost(fakes.all());
  startHosting();
  // A failure, a healthy answer and another failure bring the count to 1, 0 and 1, so the limit of
  // two in a row is not reached.
  probeResults = {QStringLiteral("timeout"), QString(), QStringLiteral("timeout")};
  for (int i = 0; i < 3; ++i) {
    host->checkNow();
    spin(20);  // each check answers through the event loop
  }
  spin(20);
  EXPECT_EQ(probes, 3);
  EXPECT_TRUE(networkEvents().isEmpty());  // a healthy check in between reset the count
  EXPECT_EQ(host->checkFailures(), 1);

  // The count still stands at 1, so this one failure is the second in a row and sets off the
  // restart.
  probeResults = {QStringLiteral("HTTP 500")};
  host->checkNow();
  spin(20);
  const auto events = networkEvents();
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[0].value(QStringLiteral("action")), QVariant(QStringLiteral("hostDown")));
  // The event names the failure that completed the pair, "HTTP 500", and not the earlier timeout.
  EXPECT_EQ(events[0].value(QStringLiteral("details")), QVariant(QStringLiteral(R"({"reason":"HTTP 500"})")));
  EXPECT_EQ(events[0].value(QStringLiteral("rowKey")), QVariant(QStringLiteral("host")));
  EXPECT_EQ(events[0].value(QStringLiteral("storeId")), QVariant(QStringLiteral("store-1")));
  EXPECT_EQ(events[0].value(QStringLiteral("createdAt")), QVariant(timestampText(hostSide.clock->nowLocal())));
  EXPECT_EQ(events[1].value(QStringLiteral("action")), QVariant(QStringLiteral("hostRestarted")));
  // Devices keep the port in their stored link, so a restart has to come back on the same one.
  EXPECT_EQ(host->boundPort(), port);
  EXPECT_FALSE(host->restartFailed());
  EXPECT_EQ(raw("GET", "/api/info", {}, {}, false).status, 200);
}

TEST_F(HostTest, RealSelfCheckOfAHealthyServer) {
  // Without a scripted probe the host uses its own check against the running server.
  makeHost(fakes.all(), [](LanHostDeps& deps, LanHostConfig&) { deps.probe = nullptr; });
  startHosting();
  host->checkNow();
  host->checkNow();
  // Leaves real time for both checks to finish. Two failures would have restarted the host and
  // left events behind.
  spin(1500);
  EXPECT_EQ(host->checkFailures(), 0);
  EXPECT_TRUE(networkEvents().isEmpty());
}

TEST_F(HostTest, RestartOnATakenPortFails) {
  std::unique_ptr<QTcpServer> squatter;
  bool takePort = false;
  makeHost(fakes.all(), [&](LanHostDeps& deps, LanHostConfig&) {
    // The hook runs right before a bind, so the other server can take the port after the host has
    // let go of it. takePort stays false for the first start, which must succeed.
    deps.beforeBind = [&](quint16 p) {
      if (!takePort) return;
      squatter = std::make_unique<QTcpServer>();
      squatter->listen(QHostAddress::LocalHost, p);
    };
  });
  startHosting();
  takePort = true;
  probeResults = {QStringLiteral("timeout"), QStringLiteral("timeout")};
  host->checkNow();
  spin(20);  // each check answers through the event loop
  host->checkNow();
  spin(20);
  // A failed restart leaves the host down with no port, and restartFailed is how others can tell
  // this from an ordinary stop.
  EXPECT_TRUE(host->restartFailed());
  EXPECT_FALSE(host->boundPort().has_value());
  const auto events = networkEvents();
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[1].value(QStringLiteral("action")), QVariant(QStringLiteral("hostRestartFailed")));
  EXPECT_EQ(events[1].value(QStringLiteral("details")), QVariant(QStringLiteral(R"({"reason":"SocketException"})")));
  host->checkNow();  // no further checks after a failed restart
  EXPECT_EQ(probes, 2);
}

TEST_F(HostTest, NoEventsWithoutAHostContext) {
  // Cleared before the host is built. The two failures below are the same kind that log events in
  // the restart tests, so the missing context is what keeps the log empty.
  logContext.reset();
  makeHost(fakes.all());
  startHosting();
  probeResults = {QStringLiteral("timeout"), QStringLiteral("timeout")};
  host->checkNow();
  spin(20);  // each check answers through the event loop
  host->checkNow();
  spin(20);
  EXPECT_TRUE(networkEvents().isEmpty());
  // Here the context is complete but "login" is not a host network event, so the function writes
  // no row.
  writeHostNetworkEvent(hostSide.db, HostLogContext{kStore, QStringLiteral("pc"), QStringLiteral("PC")},
                        QStringLiteral("login"), QStringLiteral("x"), hostSide.clock->nowLocal());
  EXPECT_TRUE(hostSide.db.select(QStringLiteral("SELECT * FROM \"DeviceLog\"")).isEmpty());
}

TEST_F(HostTest, SessionStartsHostingAndThePortStopsIt) {
  makeHost(fakes.all());
  ASSERT_TRUE(hostSide.records->setAutostartStore(kStore).isSuccess());
  LanSessionPortImpl lanPort;
  EXPECT_FALSE(lanPort.isHostRunning());  // nothing attached yet
  // The port is given a plain pointer; the host stays owned by the fixture.
  lanPort.attach(hostSide.records, host.get());

  SessionState state = SessionState::localSignIn(AppMode::standalone);
  User profile;
  // The profile's id equals the autostart store set above, which is what lets a sign-in start the
  // host.
  profile.id = kStore;
  profile.storeName = QStringLiteral("Shop");
  state.user = profile;
  host->onSessionChanged(state);
  // Starting goes on in the event loop after onSessionChanged returns, so the test polls until the
  // port reports a running host.
  QDeadlineTimer wait(5000);
  while (!lanPort.isHostRunning() && !wait.hasExpired()) spin(10);
  ASSERT_TRUE(lanPort.isHostRunning());
  EXPECT_EQ(host->hostedStoreId(), kStore);
  EXPECT_EQ(host->infoJson().value(QStringLiteral("storeName")), QJsonValue(QStringLiteral("Shop")));
  host->onSessionChanged(SessionState::signedOut());  // signing out keeps hosting
  EXPECT_TRUE(lanPort.isHostRunning());

  lanPort.stopHost();
  EXPECT_FALSE(lanPort.isHostRunning());
  EXPECT_FALSE(host->boundPort().has_value());
  // Stopping the host also closes the pairing window, and does so exactly once.
  EXPECT_EQ(fakes.pairing->closed, 1);
  EXPECT_EQ(rawRequest(port, httpRequest("GET", "/api/info")).status, 0);  // nobody listens
}

TEST_F(HostTest, StartsAskedTogetherBindOnce) {
  makeHost(fakes.all());
  auto first = host->start(kStore, QStringLiteral("Shop"));
  // Asked while the first start is still pending. A second bind of the same port would fail, so
  // two successes show that both calls share one start.
  auto second = host->start(kStore, QStringLiteral("Shop"));
  EXPECT_TRUE(await(first).isSuccess());
  EXPECT_TRUE(await(second).isSuccess());
  EXPECT_EQ(host->boundPort(), port);
}

TEST_F(HostTest, AReplyMayWaitLongerThanTheIdleTimeOut) {
  // Pairing waits for the owner: the connection must outlive a silent wait.
  struct SlowPairing : LanPairingService {
    QFuture<std::pair<int, QJsonObject>> pair(const std::optional<QJsonObject>&, const QString&, const QString&,
                                              const QString&) override {
      // Held by a shared pointer because the promise must outlive this function: the timer's
      // lambda completes it later.
      auto promise = std::make_shared<QPromise<std::pair<int, QJsonObject>>>();
      promise->start();
      QTimer::singleShot(700, [promise] {
        promise->addResult(std::make_pair(200, QJsonObject{{QStringLiteral("token"), QStringLiteral("t")}}));
        promise->finish();
      });
      return promise->future();
    }
    void closePairingWindow() override {}
  };
  LanHostServices services;
  services.pairing = std::make_shared<SlowPairing>();
  // The idle limit is 250 ms and the answer takes 700 ms, so a host that counted the wait as
  // idleness would cut the connection before replying.
  makeHost(services, [](LanHostDeps&, LanHostConfig& config) { config.idleTimeoutMs = 250; });
  startHosting();
  const RawReply r = raw("POST", "/api/pair", {}, R"({"deviceId":"d"})", false);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json().value(QStringLiteral("token")), QJsonValue(QStringLiteral("t")));
}

TEST_F(HostTest, FloodOfIdleSocketsDoesNotLockOutAPairedDevice) {
  // Small limits keep the flood short: six connections in all, and two for each address that has
  // not shown a valid token.
  makeHost(fakes.all(), [](LanHostDeps&, LanHostConfig& config) {
    config.limits.maxConnections = 6;
    config.limits.maxPerUntrustedAddress = 2;
  });
  startHosting();
  addDevice(QStringLiteral("phone"), kToken, kStore);
  ASSERT_EQ(raw("GET", "/api/info", {}, {}, false).status, 200);
  ASSERT_EQ(raw("GET", "/api/sync/pull").status, 200);  // 127.0.0.1 has shown its token

  // Silent sockets from four other addresses, five each: they never start TLS.
  std::vector<std::unique_ptr<QTcpSocket>> flood;
  // Binding to a chosen loopback address before connecting makes the sockets look like different
  // machines to the host.
  auto connectFrom = [&](const QString& from) {
    auto socket = std::make_unique<QTcpSocket>();
    EXPECT_TRUE(socket->bind(QHostAddress(from), 0));
    socket->connectToHost(QHostAddress::LocalHost, port);
    flood.push_back(std::move(socket));
  };
  for (int a = 2; a <= 5; ++a)
    for (int i = 0; i < 5; ++i) connectFrom(QStringLiteral("127.0.0.%1").arg(a));
  // Gives the host time to accept the connections and close those over its limits, which the count
  // below depends on.
  spin(400);
  auto openFrom = [&](const QString& from) {
    int open = 0;
    for (const auto& socket : flood)
      if (socket->localAddress().toString() == from && socket->state() == QAbstractSocket::ConnectedState) ++open;
    return open;
  };
  int open = 0;
  for (int a = 2; a <= 5; ++a) {
    const int fromOne = openFrom(QStringLiteral("127.0.0.%1").arg(a));
    // Two is a ceiling here, not an exact number: four addresses with two each would make eight,
    // and the total limit stops at six.
    EXPECT_LE(fromOne, 2);
    open += fromOne;
  }
  EXPECT_EQ(open, 6);  // the server is full of strangers

  // A stranger more is refused; the paired device still gets its answers.
  connectFrom(QStringLiteral("127.0.0.9"));
  spin(300);
  EXPECT_EQ(openFrom(QStringLiteral("127.0.0.9")), 0);
  // The server is still full, so these answers show that an address which has shown its token gets
  // in past the total limit.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(raw("GET", "/api/sync/pull").status, 200);
  // This request carries no token and still passes: trust goes by address, since a connection is
  // admitted before any request on it is read.
  EXPECT_EQ(raw("GET", "/api/info", {}, {}, false).status, 200);
}

TEST(PushedClock, RowTimesMoveByTheDeviceOffsetToTheMicrosecond) {
  // The device is 299.99975 s behind the host.
  const QDateTime hostNow(QDate(2026, 3, 2), QTime(10, 5));
  // With the host at 10:05:00 the shift is 299,999,750 microseconds.
  const QJsonValue deviceClock(QStringLiteral("2026-03-02T10:00:00.000250"));
  struct Case {
    const char* name;
    QJsonValue clock;
    QJsonValue updatedAt;
    QJsonValue expected;
  };
  // For the first case, 09:59:30.123456 plus 299.999750 s gives 10:04:30.123206. The case under
  // two seconds has a gap of 1.999999 s, just below the limit, so its time stays as sent.
  const QList<Case> cases{
      {"microseconds kept", deviceClock, QStringLiteral("2026-03-02T09:59:30.123456"),
       QStringLiteral("2026-03-02T10:04:30.123206")},
      {"milliseconds gain the offset's microseconds", deviceClock, QStringLiteral("2026-03-02T09:59:30.123"),
       QStringLiteral("2026-03-02T10:04:30.122750")},
      {"UTC stays UTC", deviceClock, QStringLiteral("2026-03-02T08:59:30.123456Z"),
       QStringLiteral("2026-03-02T09:04:30.123206Z")},
      {"under two seconds nothing moves", QStringLiteral("2026-03-02T10:04:58.000001"),
       QStringLiteral("2026-03-02T09:59:30.123456"), QStringLiteral("2026-03-02T09:59:30.123456")},
      {"a text that is no time stays", deviceClock, QStringLiteral("soon"), QStringLiteral("soon")},
      {"no device clock", QJsonValue(), QStringLiteral("2026-03-02T09:59:30.123456"),
       QStringLiteral("2026-03-02T09:59:30.123456")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shift is worked out once from the two clocks and then applied to the text. A missing
    // device clock has to give a shift of zero, so the row time passes through unchanged.
    EXPECT_EQ(shiftedTimestampText(c.updatedAt.toString(), pushClockShiftMicros(c.clock, hostNow)),
              c.expected.toString());
  }
}

TEST_F(HostTest, AllPortsTakenFailsWithTheBindError) {
  QTcpServer squatter;
  makeHost(fakes.all());
  // The port is occupied before the very first start, unlike the restart test, so the failure must
  // come back through the result of start.
  ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, port));
  const auto started = await(host->start(kStore, QStringLiteral("Shop")));
  ASSERT_TRUE(started.isFailure());
  EXPECT_FALSE(started.error().message.isEmpty());
  EXPECT_FALSE(host->isHosting());
}

TEST_F(HostTest, DiscoveryAnswersTheProbeOnly) {
  // A free port of its own keeps the test from meeting another host's discovery on the same
  // machine.
  const quint16 udp = freeUdpPort();
  makeHost(fakes.all(), [udp](LanHostDeps&, LanHostConfig& config) { config.discoveryPort = udp; });
  startHosting();
  ASSERT_TRUE(host->discoveryActive());
  QUdpSocket device;
  ASSERT_TRUE(device.bind(QHostAddress::LocalHost, 0));
  auto ask = [&](const QByteArray& probe) {
    device.writeDatagram(probe, QHostAddress::LocalHost, udp);
    QList<QByteArray> replies;
    QDeadlineTimer wait(500);
    // Waits the full half second even after a reply, so a second answer would be counted and
    // silence is really observed.
    while (!wait.hasExpired()) {
      spin(10);
      while (device.hasPendingDatagrams()) replies << device.receiveDatagram().data();
    }
    return replies;
  };
  const auto replies = ask("WEXA_DISCOVER_V1\n");
  ASSERT_EQ(replies.size(), 1);
  // The reply is read with DiscoveredHost::fromInfo, so the test covers the fields that a found
  // host is built from.
  const auto found =
      DiscoveredHost::fromInfo(QJsonDocument::fromJson(replies[0]).object(), QStringLiteral("127.0.0.1"));
  ASSERT_TRUE(found.has_value());
  // The reply carries the port of the host's server, not the UDP port on which the question
  // arrived.
  EXPECT_EQ(found->port, int(port));
  EXPECT_EQ(found->storeId, kStore);
  EXPECT_TRUE(ask("WEXA_DISCOVER_V2").isEmpty());
  EXPECT_TRUE(ask("hello").isEmpty());
}

}  // namespace
}  // namespace pos::test
