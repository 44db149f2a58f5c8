// The device's request routine: pinning, time-outs, the mapping of replies,
// and a device exchanging every built endpoint with a host over TLS.

#include "lan_fixture.h"

#include <QJsonArray>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>

namespace pos::test {
namespace {

// Feeds hand-built replies straight to mapReply with no socket, so a failure here lies in the
// mapping and not in the network or TLS code. The status alone is not enough to name a failure: a
// 403 can become four different kinds depending on the error word in its body.
TEST(LanReplyMapping, StatusesAndWordsBecomeErrorKinds) {
  struct Case {
    const char* name;
    int status;
    QByteArray body;
    std::optional<LanError> kind;  // none: success
    // Left empty, the error message of that row is not checked, just its kind.
    QString detail;
  };
  // The less obvious rows: 201 is a failure although it is a 2xx status, and its detail carries
  // the number as "HTTP 201". A 403 with no error word falls back to invalidCode. An unreadable
  // body outranks the status, so an empty body on a 401 gives badResponse and not unauthorized.
  // The 426 update_phone row takes its detail, 2.1, from the app field.
  const QList<Case> cases{
      {"200 object", 200, R"({"a":1})", std::nullopt, {}},
      {"200 array", 200, "[1]", std::nullopt, {}},
      {"404 not_found", 404, R"({"error":"not_found"})", LanError::badResponse, QStringLiteral("HTTP 404")},
      {"201", 201, "{}", LanError::badResponse, QStringLiteral("HTTP 201")},
      {"401", 401, R"({"error":"unauthorized"})", LanError::unauthorized, {}},
      {"403 invalid_password", 403, R"({"error":"invalid_password"})", LanError::invalidPassword, {}},
      {"403 no word", 403, "{}", LanError::invalidCode, {}},
      {"403 rejected", 403, R"({"error":"rejected"})", LanError::rejected, {}},
      {"403 pairing_closed", 403, R"({"error":"pairing_closed"})", LanError::pairingClosed, {}},
      {"409", 409, R"({"error":"busy"})", LanError::busy, {}},
      {"410", 410, R"({"error":"store_deleted"})", LanError::storeDeleted, {}},
      {"426 update_phone", 426, R"({"error":"update_phone","sync":1,"app":"2.1"})", LanError::updateThisDevice,
       QStringLiteral("2.1")},
      {"426 update_computer", 426, R"({"error":"update_computer","sync":1})", LanError::updateComputer, {}},
      {"429", 429, "{}", LanError::tooManyAttempts, {}},
      {"not JSON on 200", 200, "<html>", LanError::badResponse, {}},
      {"not JSON on 401", 401, "", LanError::badResponse, {}},
      {"not UTF-8", 200, "{\"a\":\"\xff\"}", LanError::badResponse, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = LanClientApi::mapReply(LanRawReply{c.status, {}, c.body});
    // A row without a kind ends here, so error() is not read from a successful result.
    if (!c.kind) {
      EXPECT_TRUE(r.isSuccess());
      continue;
    }
    // A failed ASSERT leaves the whole test, not just this row, which keeps the lines below from
    // reading the error of a success. The trace above names the row that stopped it.
    ASSERT_TRUE(r.isFailure());
    EXPECT_EQ(lanErrorOf(r.error()), c.kind);
    if (!c.detail.isEmpty()) {
      EXPECT_EQ(r.error().message, c.detail);
    }
  }
  // With no message the text holds the kind alone; with one, a colon and the message follow it.
  EXPECT_EQ(LanException(LanError::unauthorized).text(), QStringLiteral("LanException(unauthorized)"));
  EXPECT_EQ(LanException(LanError::unreachable, QStringLiteral("timeout")).text(),
            QStringLiteral("LanException(unreachable: timeout)"));
}

TEST(LanClientApi, SilentHostIsUnreachableAfterTheTimeOut) {
  QTcpServer silent;  // accepts, never answers the handshake
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  LanClientApi api(QStringLiteral("1.0"));
  LanRequest request;
  request.path = QStringLiteral("/api/info");
  // Keeps the test short, and applies to the refused connection further down too, since the same
  // request is sent again.
  request.timeoutMs = 300;
  const auto r = await(api.send(QStringLiteral("127.0.0.1"), silent.serverPort(), std::nullopt, request));
  ASSERT_TRUE(r.isFailure());
  EXPECT_EQ(lanErrorOf(r.error()), LanError::unreachable);
  // The kind is the same for a silent host and a refused connection, so the message is what shows
  // that the timer ended this one.
  EXPECT_EQ(r.error().message, QStringLiteral("timeout"));

  // Nothing should be listening on this port, so the connection is refused at once. The message is
  // left unchecked; the kind is what callers can rely on.
  const auto refused = await(api.send(QStringLiteral("127.0.0.1"), freeTcpPort(), std::nullopt, request));
  ASSERT_TRUE(refused.isFailure());
  EXPECT_EQ(lanErrorOf(refused.error()), LanError::unreachable);
}

TEST(LanClientApi, FrozenPcFailsAPushWithinTheNormalTimeOutNotTheLongOne) {
  QTcpServer frozen;  // its kernel takes the connection; the program never answers
  ASSERT_TRUE(frozen.listen(QHostAddress::LocalHost, 0));
  // The second argument is the normal time-out in milliseconds. It is the one that must fire here,
  // because the TLS handshake never completes and the request is therefore never under way.
  LanClientApi api(QStringLiteral("1.0"), 200);
  LanRequest push;
  push.method = "POST";
  push.path = QStringLiteral("/api/sync/push");
  push.json = QJsonObject{{QStringLiteral("changes"), QJsonArray{}}};
  push.longTimeout = true;  // 2 s once the request is under way
  // Given well under the long time-out: a frozen PC shows as offline early.
  const auto r = await(api.send(QStringLiteral("127.0.0.1"), frozen.serverPort(), std::nullopt, push), 1500);
  ASSERT_TRUE(r.isFailure());
  EXPECT_EQ(lanErrorOf(r.error()), LanError::unreachable);
  EXPECT_EQ(r.error().message, QStringLiteral("timeout"));
}

// A TLS server with the suite identity that counts the request bytes it gets.
class CountingServer : public QObject {
 public:
  // The TLS configuration is set before listen, so the first connection already meets the suite
  // certificate.
  CountingServer() {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(suiteIdentity().cert.toUtf8(), QSsl::Pem));
    tls.setPrivateKey(QSslKey(suiteIdentity().key.toUtf8(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey));
    // The server asks for no client certificate; in these tests the device is known by its token,
    // not by TLS.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(tls);
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] {
      // One signal can stand for several waiting connections, so the queue is drained until
      // nextPendingConnection returns null, which also ends the loop through the cast.
      while (auto* s = qobject_cast<QSslSocket*>(server.nextPendingConnection())) {
        ++handshakes;
        QObject::connect(s, &QSslSocket::readyRead, this, [this, s] {
          // QSslSocket hands over decrypted data, so the count covers HTTP bytes and leaves the
          // handshake out. That is what lets a test demand exactly zero after a completed or
          // broken handshake.
          const QByteArray in = s->readAll();
          received += in.size();
          if (in.contains("\r\n\r\n"))
            s->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: "
                "close\r\n\r\n{}");
        });
      }
    });
    // Port 0 lets the system pick a free port; tests read the real one from serverPort().
    server.listen(QHostAddress::LocalHost, 0);
  }
  QSslServer server;
  int handshakes = 0;
  qint64 received = 0;
};

TEST(LanClientApi, PinnedFingerprintDecidesBeforeAnyRequestByte) {
  CountingServer host;
  LanClientApi api(QStringLiteral("1.0"));
  const QString pin = suiteIdentity().fingerprint();
  QString wrong = pin;
  // Changes one character, and picks B when it is already A, so the result surely differs from the
  // pin while keeping its length and form.
  wrong[5] = wrong[5] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

  QStringList observed;
  LanRequest request;
  request.path = QStringLiteral("/api/snapshot");
  request.token = QStringLiteral("secret-token");
  request.fingerprintObserver = [&](const QString& fp) { observed << fp; };
  const auto refused = await(api.send(QStringLiteral("127.0.0.1"), host.server.serverPort(), wrong, request));
  ASSERT_TRUE(refused.isFailure());
  EXPECT_EQ(lanErrorOf(refused.error()), LanError::untrustedHost);
  EXPECT_EQ(host.received, 0);  // the token never left the device
  // The observer is told the fingerprint the host really showed, once, even though the request is
  // then refused.
  EXPECT_EQ(observed, QStringList{pin});

  // The right pin, a null string and no value at all must each let the request through; a mismatch
  // needs a non-empty expected value. This runs after the zero check above because it adds bytes
  // to the same counter.
  for (const std::optional<QString>& expected :
       {std::optional<QString>(pin), std::optional<QString>(QString()), std::optional<QString>()}) {
    const auto ok = await(api.send(QStringLiteral("127.0.0.1"), host.server.serverPort(), expected, request));
    // The streamed text is evaluated when the check fails, so error() is not touched on success.
    EXPECT_TRUE(ok.isSuccess()) << ok.error().toString().toStdString();
  }
  // Shows that the counter does count, without which the zero above would prove nothing.
  EXPECT_GT(host.received, 0);
}

// A host and a device, each its own installation, over TLS on 127.0.0.1.
class DeviceAndHost : public HostFixture {
 protected:
  // The device is added with its token before hosting starts, so the first request of a test can
  // already be recognised.
  void SetUp() override {
    HostFixture::SetUp();
    makeHost(fakes.all());
    addDevice(QStringLiteral("phone-1"), kToken, kStore);
    startHosting();
  }
  // Sends one JSON request with the device's token, pinned to the host's current fingerprint, and
  // waits for the mapped reply. Without a body json stays unset. Requests that need headers, image
  // bytes or another pin are built by hand in the tests.
  Result<QJsonObject> call(const QByteArray& method, const QString& path, std::optional<QJsonObject> body = {},
                           QList<QPair<QString, QString>> query = {}) {
    LanRequest r;
    r.method = method;
    r.path = path;
    r.token = kToken;
    r.json = std::move(body);
    r.query = std::move(query);
    return await(api.send(QStringLiteral("127.0.0.1"), port, host->fingerprint(), r));
  }
  Installation phone;
  // This version is what the host is expected to report for phone-1 at the end of the endpoint
  // test.
  LanClientApi api{QStringLiteral("1.4.0")};
};

TEST_F(DeviceAndHost, EveryBuiltEndpointAnswersThePinnedDevice) {
  // No pin is given because the device does not know one yet; the later calls pin the fingerprint.
  const auto info = await(api.fetchInfo(QStringLiteral("127.0.0.1"), port, std::nullopt));
  ASSERT_TRUE(info.isSuccess()) << info.error().toString().toStdString();
  EXPECT_EQ(info.data().storeId, kStore);
  EXPECT_EQ(info.data().storeName, QStringLiteral("Shop"));
  EXPECT_EQ(info.data().deviceName, QStringLiteral("STORE-PC"));
  EXPECT_EQ(info.data().port, int(port));
  EXPECT_EQ(info.data().fingerprint, host->fingerprint());  // learnt from the handshake

  // The device keeps the link it learnt, with its token in the secrets store.
  ASSERT_TRUE(phone.records
                  ->saveLink(HostLink{QStringLiteral("127.0.0.1"), int(port), kToken, kStore, info.data().storeName,
                                      info.data().deviceName, info.data().fingerprint})
                  .isSuccess());
  ASSERT_TRUE(phone.records->pairedHostOf(kStore)->isPinned());

  EXPECT_EQ(call("POST", QStringLiteral("/api/pair"), QJsonObject{{QStringLiteral("deviceId"), QStringLiteral("d2")}})
                .data()
                .value(QStringLiteral("storeId")),
            QJsonValue(kStore));
  EXPECT_EQ(call("GET", QStringLiteral("/api/snapshot")).data().value(QStringLiteral("storeId")), QJsonValue(kStore));
  // The changes carry seq 1 and 2, and the reply confirms 2. The unreadable clock does not make
  // the push fail.
  const auto pushed = call("POST", QStringLiteral("/api/sync/push"),
                           QJsonObject{{QStringLiteral("changes"), QJsonArray{QJsonObject{{QStringLiteral("seq"), 1}},
                                                                              QJsonObject{{QStringLiteral("seq"), 2}}}},
                                       {QStringLiteral("rows"), QJsonObject()},
                                       {QStringLiteral("clock"), QStringLiteral("bad")}});
  EXPECT_EQ(pushed.data().value(QStringLiteral("pushedSeq")), QJsonValue(2));
  // Without a permit header the key is absent, not false; the push with a permit further down gets
  // true.
  EXPECT_FALSE(pushed.data().contains(QStringLiteral("ownerPermit")));
  // The request names no device, so the host must have found phone-1 through the token.
  EXPECT_EQ(fakes.sync->pushes.last().caller.device.deviceId, QStringLiteral("phone-1"));
  EXPECT_EQ(call("GET", QStringLiteral("/api/sync/pull"), {}, {{QStringLiteral("since"), QStringLiteral("4")}})
                .data()
                .value(QStringLiteral("seq")),
            QJsonValue(5));

  // The space after \xd8 ends the hex escape; a letter from a to f in its place would be read as
  // part of it.
  const QByteArray jpeg("\xff\xd8 jpeg bytes");
  const QString hash = QString::fromLatin1(QCryptographicHash::hash(jpeg, QCryptographicHash::Sha1).toHex());
  LanRequest upload;
  upload.method = "POST";
  upload.path = QStringLiteral("/api/image");
  upload.token = kToken;
  upload.query = {{QStringLiteral("h"), hash}};
  upload.jpeg = jpeg;
  const QJsonObject saved{{QStringLiteral("saved"), true}};
  EXPECT_EQ(await(api.send(QStringLiteral("127.0.0.1"), port, host->fingerprint(), upload)).data(), saved);
  // The copy keeps the path, token and hash. Dropping the image bytes leaves a GET without a body.
  LanRequest download = upload;
  download.method = "GET";
  download.jpeg.reset();
  // The reply is image bytes, which mapReply would turn into badResponse, so the raw form is used
  // to compare body and content type.
  const auto image = await(api.sendRaw(QStringLiteral("127.0.0.1"), port, host->fingerprint(), download));
  EXPECT_EQ(image.data().body, jpeg);
  EXPECT_EQ(image.data().contentType, QByteArray("image/jpeg"));
  // Must follow the upload: the first hash is stored by then, so just "b" is reported missing.
  EXPECT_EQ(call("POST", QStringLiteral("/api/images/missing"),
                 QJsonObject{{QStringLiteral("hashes"), QJsonArray{hash, QStringLiteral("b")}}})
                .data()
                .value(QStringLiteral("missing")),
            QJsonValue(QJsonArray{QStringLiteral("b")}));

  EXPECT_EQ(call("POST", QStringLiteral("/api/invoice-number"),
                 QJsonObject{{QStringLiteral("at"), QStringLiteral("2026-03-02T10:00:00.000")}})
                .data()
                .value(QStringLiteral("number")),
            QJsonValue(QStringLiteral("store-1-2026")));
  // A missing key would give an undefined value, for which isNull is false, so the host has to
  // send code as an explicit null.
  EXPECT_TRUE(call("POST", QStringLiteral("/api/device-code")).data().value(QStringLiteral("code")).isNull());
  EXPECT_EQ(call("POST", QStringLiteral("/api/log"), QJsonObject{{QStringLiteral("events"), QJsonArray{1, 2}}})
                .data()
                .value(QStringLiteral("received")),
            QJsonValue(2));

  // Owner permit: granted, then tested with a push; a wrong password is named.
  const auto permit = call("POST", QStringLiteral("/api/owner-permit"),
                           QJsonObject{{QStringLiteral("userId"), QStringLiteral("o")},
                                       {QStringLiteral("password"), QStringLiteral("secret")}});
  // The permit is read from this reply for the next push, so the test cannot usefully go on
  // without it.
  ASSERT_TRUE(permit.isSuccess());
  LanRequest push;
  push.method = "POST";
  push.path = QStringLiteral("/api/sync/push");
  push.token = kToken;
  push.headers = {{"x-vyk-owner-permit", permit.data().value(QStringLiteral("permit")).toString().toUtf8()}};
  push.json = QJsonObject{{QStringLiteral("changes"), QJsonArray()}, {QStringLiteral("rows"), QJsonObject()}};
  EXPECT_EQ(await(api.send(QStringLiteral("127.0.0.1"), port, host->fingerprint(), push))
                .data()
                .value(QStringLiteral("ownerPermit")),
            QJsonValue(true));
  const auto wrong = call("POST", QStringLiteral("/api/owner-permit"),
                          QJsonObject{{QStringLiteral("userId"), QStringLiteral("o")},
                                      {QStringLiteral("password"), QStringLiteral("nope")}});
  EXPECT_EQ(lanErrorOf(wrong.error()), LanError::invalidPassword);

  // The host saw the device and the versions it speaks.
  EXPECT_EQ(host->deviceVersions().value(QStringLiteral("phone-1")), (DeviceVersions{QStringLiteral("1.4.0"), 1}));
}

TEST_F(DeviceAndHost, ADifferentPinNeverReachesTheHost) {
  QString wrong = host->fingerprint();
  wrong[0] = wrong[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
  LanRequest r;
  r.path = QStringLiteral("/api/snapshot");
  r.token = kToken;
  const auto refused = await(api.send(QStringLiteral("127.0.0.1"), port, wrong, r));
  EXPECT_EQ(lanErrorOf(refused.error()), LanError::untrustedHost);
  // SetUp sends no request, so an empty record means the refused call was not seen as coming from
  // a device.
  EXPECT_TRUE(host->seenAt().isEmpty());
}

TEST_F(DeviceAndHost, ProbingAPcWithoutAStore) {
  // SetUp has already started normal hosting, which must end before the host can start again in
  // its deleted-store mode. The stored token list is written in between, ahead of that start.
  host->stop();
  hostSide.prefs->setString(LanClient::kDeletedTokensKey,
                            QStringLiteral(R"([{"h":"x","at":"2026-03-01T10:00:00.000"}])"));
  ASSERT_TRUE(await(host->startDeletedStoreOnly()).isSuccess());
  const auto info = await(api.fetchInfo(QStringLiteral("127.0.0.1"), port, std::nullopt));
  // The PC still answers on the port known from SetUp, so the device can tell a PC without a store
  // from one that is unreachable.
  EXPECT_EQ(lanErrorOf(info.error()), LanError::notHosting);
}

}  // namespace
}  // namespace pos::test
