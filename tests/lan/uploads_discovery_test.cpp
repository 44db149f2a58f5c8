// The sign-in events a device uploads into the PC's device log, and finding
// PCs on the network with probes sent to loopback targets.

#include "pairing_fixture.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include "lan/host_support.h"
#include "lan/lan_discovery.h"

namespace pos::test {
namespace {

// Pairs a builder for the JSON events a device would send with a reader of the rows the host made
// of them, so a test can compare what went in with what was kept.
class UploadedEvents : public PairingFixture {
 protected:
  // Ordering by id gives the rows in the order they were inserted, which lets a test match rows[i]
  // to the accepted events in the order they were sent.
  QList<RowMap> stored() {
    return hostSide.db.select(QStringLiteral(
        "SELECT action, rowKey, deviceId, deviceName, details, createdAt FROM \"DeviceLog\" ORDER BY id"));
  }
  // An empty time leaves the "at" key out of the event instead of sending an empty string, so the
  // host sees an event that carries no time at all.
  static QJsonObject event(const QString& action, const QString& name, const QString& at) {
    QJsonObject e{{QStringLiteral("action"), action}, {QStringLiteral("name"), name}};
    if (!at.isEmpty()) e.insert(QStringLiteral("at"), at);
    return e;
  }
};

// Of the six events three are kept: the first, the second and the last. "price" is no sign-in
// action, the fourth has no name, and 2025-12-01 lies 91 days before the host's clock, past the
// sixty allowed.
TEST_F(UploadedEvents, AtMostAHundredAreKeptAndOnlySignInsOfTheLastSixtyDays) {
  startRealHost();
  addDevice(deviceId, kToken, kStore);
  // now is 2026-03-02 10:00
  QJsonArray events{
      event(QStringLiteral("login"), QStringLiteral("  Amina  "), QStringLiteral("2026-03-01T08:00:00.000")),
      event(QStringLiteral("logout"), QStringLiteral("Amina"), QStringLiteral("2026-05-01T08:00:00.000")),  // future
      event(QStringLiteral("price"), QStringLiteral("Tea"), {}),
      event(QStringLiteral("login"), QString(), {}),
      event(QStringLiteral("loginFailed"), QStringLiteral("old"), QStringLiteral("2025-12-01T08:00:00.000")),
      event(QStringLiteral("loginFailed"), QString(70, QLatin1Char('x')), QStringLiteral("not a time")),
  };
  const RawReply r =
      raw("POST", "/api/log", {}, QJsonDocument(QJsonObject{{QStringLiteral("events"), events}}).toJson());
  ASSERT_EQ(r.status, 200);
  // The count covers what arrived, not what was stored, so it is 6 although only three rows
  // follow.
  EXPECT_EQ(r.json().value(QStringLiteral("received")).toInt(), 6);
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 3);
  // The name is stored without the spaces around it.
  EXPECT_EQ(rows[0].value(QStringLiteral("rowKey")), QStringLiteral("Amina"));
  EXPECT_EQ(rows[0].value(QStringLiteral("deviceId")), deviceId);
  EXPECT_EQ(rows[0].value(QStringLiteral("createdAt")).toString().left(19), QStringLiteral("2026-03-01T08:00:00"));
  // A time in the future does not drop the event. It is stored with the host's current time
  // instead.
  EXPECT_EQ(rows[1].value(QStringLiteral("createdAt")).toString().left(19), QStringLiteral("2026-03-02T10:00:00"));
  // The name of 70 characters is cut to 60, and the unreadable time next to it is replaced by the
  // host's clock like the future one.
  EXPECT_EQ(rows[2].value(QStringLiteral("rowKey")).toString().size(), 60);
  EXPECT_EQ(rows[2].value(QStringLiteral("createdAt")).toString().left(19), QStringLiteral("2026-03-02T10:00:00"));

  QJsonArray many;
  for (int i = 0; i < 150; ++i) many.append(event(QStringLiteral("login"), QStringLiteral("u%1").arg(i), {}));
  const RawReply big =
      raw("POST", "/api/log", {}, QJsonDocument(QJsonObject{{QStringLiteral("events"), many}}).toJson());
  EXPECT_EQ(big.json().value(QStringLiteral("received")).toInt(), 150);
  // The limit of a hundred holds for one upload, not for the table: the three rows of the first
  // upload stay and 100 of the 150 new ones join them.
  EXPECT_EQ(stored().size(), 3 + 100);
}

// Follows one queue from overflow to empty. 101 events go in, so exactly one has to give way, and
// the names u0 to u100 show which one it was.
TEST(UploadQueue, KeepsTheNewestHundredAndDropsWhatWasSent) {
  Installation device;
  for (int i = 0; i < 101; ++i)
    ASSERT_TRUE(
        device.records->queueLogEvent(QStringLiteral("s"), QStringLiteral("login"), QStringLiteral("u%1").arg(i))
            .isSuccess());
  QJsonArray queue = device.records->readLogQueue(QStringLiteral("s"));
  ASSERT_EQ(queue.size(), 100);
  // The oldest event, u0, was pushed out, so the queue now runs from u1 to u100.
  EXPECT_EQ(queue.first().toObject().value(QStringLiteral("name")), QStringLiteral("u1"));
  // Events are dropped from the front: taking 98 off u1 to u100 removes u1 to u98 and leaves u99
  // and u100.
  ASSERT_TRUE(device.records->dropUploadedLogEvents(QStringLiteral("s"), 98).isSuccess());
  queue = device.records->readLogQueue(QStringLiteral("s"));
  ASSERT_EQ(queue.size(), 2);
  EXPECT_EQ(queue.first().toObject().value(QStringLiteral("name")), QStringLiteral("u99"));
  // Asking for more than the queue holds, 5 of 2, succeeds and empties it.
  ASSERT_TRUE(device.records->dropUploadedLogEvents(QStringLiteral("s"), 5).isSuccess());
  // An emptied queue takes its preference key with it rather than leaving an empty list behind.
  EXPECT_FALSE(device.prefs->contains(QStringLiteral("lan.client.log.s")));
}

// A PC answering discovery probes on its own loopback port.
struct Responder {
  // The callback captures the store and port by value because it runs for later probes, when the
  // constructor's arguments are gone.
  Responder(const QString& store, int httpsPort) {
    responder = std::make_unique<DiscoveryResponder>([store, httpsPort] {
      return QJsonObject{{QStringLiteral("app"), QStringLiteral("wexa")},
                         {QStringLiteral("v"), 2},
                         {QStringLiteral("port"), httpsPort},
                         {QStringLiteral("storeId"), store},
                         {QStringLiteral("storeName"), QStringLiteral("Shop")},
                         {QStringLiteral("deviceName"), QStringLiteral("PC")}};
    });
    port = freeUdpPort();
    // The result is kept for the test to assert, since a fatal assertion cannot be used in a
    // constructor.
    ok = responder->bind(QHostAddress::LocalHost, port);
  }
  std::unique_ptr<DiscoveryResponder> responder;
  quint16 port = 0;
  bool ok = false;
};

// A second PC that answers each probe a little late.
struct SlowResponder {
  SlowResponder(const QString& store, int httpsPort) {
    port = freeUdpPort();
    ok = socket.bind(QHostAddress::LocalHost, port);
    const QByteArray info = QJsonDocument(QJsonObject{{QStringLiteral("app"), QStringLiteral("wexa")},
                                                      {QStringLiteral("port"), httpsPort},
                                                      {QStringLiteral("storeId"), store}})
                                .toJson(QJsonDocument::Compact);
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this, info] {
      // All waiting datagrams are read in one go, because readyRead is not emitted again for
      // datagrams left unread.
      while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket.receiveDatagram();
        // The sender's address and port are copied into the timer's callback, as the datagram is
        // gone 60 ms later. The socket as context object cancels the answer if the responder is
        // destroyed first.
        QTimer::singleShot(60, &socket, [this, info, to = d.senderAddress(), p = d.senderPort()] {
          socket.writeDatagram(info, to, p);
        });
      }
    });
  }
  QUdpSocket socket;
  quint16 port = 0;
  bool ok = false;
};

TEST(Discovery, OneRecordPerHostInTheOrderTheyFirstAnswered) {
  Responder first(QStringLiteral("store-1"), 47321);
  SlowResponder late(QStringLiteral("store-2"), 47325);
  Responder empty(QString(), 47326);  // no store: dropped
  ASSERT_TRUE(first.ok && late.ok && empty.ok);
  DiscoveryOptions options;
  // The wait has to be longer than the 60 ms delay of SlowResponder, or its answer would come too
  // late to count.
  options.waitMs = 150;
  options.targets = {{QHostAddress(QStringLiteral("127.0.0.1")), first.port}};
  const QList<DiscoveredHost> one = await(broadcastLanDiscovery(options));
  ASSERT_EQ(one.size(), 1);  // three answers of one host
  EXPECT_EQ(one.first().address, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(one.first().port, 47321);
  EXPECT_EQ(one.first().storeId, QStringLiteral("store-1"));
  EXPECT_FALSE(one.first().fingerprint);

  // The late one is asked first but answers second.
  options.targets = {{QHostAddress(QStringLiteral("127.0.0.1")), late.port},
                     {QHostAddress(QStringLiteral("127.0.0.1")), empty.port},
                     {QHostAddress(QStringLiteral("127.0.0.1")), first.port}};
  const QList<DiscoveredHost> two = await(broadcastLanDiscovery(options));
  ASSERT_EQ(two.size(), 2);
  EXPECT_EQ(two[0].storeId, QStringLiteral("store-1"));
  EXPECT_EQ(two[1].storeId, QStringLiteral("store-2"));
  EXPECT_EQ(two[1].port, 47325);
}

TEST(Discovery, NoAnswerIsAnEmptyListAfterTheRounds) {
  DiscoveryOptions options;
  options.waitMs = 100;
  options.targets = {{QHostAddress(QStringLiteral("127.0.0.2")), freeUdpPort()}};
  QElapsedTimer timer;
  timer.start();
  EXPECT_TRUE(await(broadcastLanDiscovery(options)).isEmpty());
  // One wait is only 100 ms, so a minimum of 250 shows that the search repeats its probes before
  // giving up.
  EXPECT_GE(timer.elapsed(), 250);
}

// Adds nothing to the pairing fixture; it only gives the QR probes a suite name of their own.
class QrProbe : public PairingFixture {};

TEST_F(QrProbe, TheFirstAddressThatAnswersIsUsed) {
  startRealHost();
  // The address of the running host is last in the list, so success shows that addresses which
  // fail before it do not end the search.
  const auto found = await(
      api->probeQrAddresses({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.1")},
                            port, suiteIdentity().fingerprint()));
  ASSERT_TRUE(found.isSuccess()) << found.error().toString().toStdString();
  EXPECT_EQ(found.data().address, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(found.data().storeId, kStore);
  // With no address left to try the result is a failure, not a success with an empty host. The
  // nullopt stands for a QR code without a pinned certificate.
  const auto none = await(api->probeQrAddresses({QStringLiteral("127.0.0.2")}, port, std::nullopt));
  ASSERT_TRUE(none.isFailure());
  EXPECT_EQ(lanErrorOf(none.error()), LanError::unreachable);
}

}  // namespace
}  // namespace pos::test
