// Kept connections: the request reader hands on what follows a request, the
// server keeps a connection open only for a client that showed a credential,
// and the device's request routine reuses a kept connection only under the pin
// it was made with.

#include "lan_fixture.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <QTest>
#include <optional>

#include "lan/http_request_reader.h"
#include "lan/lan_client_api.h"
#include "lan/lan_crypto.h"
#include "lan/lan_error.h"
#include "lan/lan_http_server.h"

namespace pos::test {
namespace {

TEST(HttpRequestReader, KeepsWhatFollowsARequestAndTellsWhetherTheClientWantsTheConnectionKept) {
  struct Case {
    const char* name;
    QByteArray bytes;
    bool keepAlive;
    QByteArray unread;
  };
  const QByteArray next = "GET /b HTTP/1.1\r\nHost: h\r\n\r\n";
  const QList<Case> cases{
      {"HTTP/1.1", "GET /a HTTP/1.1\r\nHost: h\r\n\r\n", true, {}},
      {"HTTP/1.1 asked to close", "GET /a HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", false, {}},
      {"HTTP/1.0", "GET /a HTTP/1.0\r\n\r\n", false, {}},
      {"HTTP/1.0 asked to keep", "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true, {}},
      {"the next request in the same bytes", "GET /a HTTP/1.1\r\nHost: h\r\n\r\n" + next, true, next},
      {"after a body", "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc" + next, true, next},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Byte by byte and at once must agree.
    for (bool split : {false, true}) {
      SCOPED_TRACE(split ? "byte by byte" : "at once");
      QList<HttpRequestHead> heads;
      QByteArray body;
      int completed = 0;
      HttpRequestReader fresh;
      fresh.onHead = [&](const HttpRequestHead& head) { heads << head; };
      fresh.onBody = [&](const char* data, qsizetype n) { body.append(data, n); };
      fresh.onComplete = [&] { ++completed; };
      if (split) {
        for (char ch : c.bytes) ASSERT_TRUE(fresh.feed(QByteArray(1, ch)));
      } else {
        ASSERT_TRUE(fresh.feed(c.bytes));
      }
      ASSERT_EQ(heads.size(), 1);  // the next request is not read as this one
      EXPECT_EQ(completed, 1);
      EXPECT_EQ(heads.first().path, QStringLiteral("/a"));
      EXPECT_EQ(heads.first().keepAlive, c.keepAlive);
      EXPECT_EQ(body, heads.first().method == "POST" ? QByteArray("abc") : QByteArray());
      EXPECT_EQ(fresh.takeUnread(), c.unread);
      EXPECT_TRUE(fresh.takeUnread().isEmpty());  // handed out once
    }
  }
}

// A LAN server with the suite identity: a request with a token is trusted;
// each reply names the request's path and its number on the server.
class CountingLanServer {
 public:
  explicit CountingLanServer(int idleTimeoutMs = 30000)
      : server(tlsOf(suiteIdentity()),
               [this](HttpExchange& ex) {
                 ++requests;
                 paths << ex.head().path;
                 if (ex.head().header("authorization")) ex.markTrusted();
                 if (ex.head().method == "POST") {
                   QPointer<HttpExchange> guard(&ex);
                   ex.readBody(16, [this, guard](std::optional<QByteArray> body) {
                     if (!guard) return;
                     guard->reply(body ? jsonReply(200, QJsonObject{{QStringLiteral("n"), requests}})
                                       : jsonReply(413, QJsonObject{{QStringLiteral("error"), QStringLiteral("big")}}));
                   });
                   return;
                 }
                 ex.reply(jsonReply(200, QJsonObject{{QStringLiteral("n"), requests}}));
               },
               idleTimeoutMs) {
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  }
  static QSslConfiguration tlsOf(const TlsIdentity& identity) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(identity.cert.toUtf8(), QSsl::Pem));
    tls.setPrivateKey(QSslKey(identity.key.toUtf8(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
  }
  int requests = 0;
  QStringList paths;
  LanHttpServer server;
};

// The replies that came back on one TLS connection, and whether the server
// closed it.
struct Conversation {
  QList<QByteArray> heads;
  QList<QByteArray> bodies;
  bool closed = false;
};

// Sends the bytes on one connection; reads until `replies` replies came and
// then, when `untilClosed`, until the server closes.
Conversation converse(quint16 port, const QByteArray& bytes, int replies, bool untilClosed) {
  QSslSocket socket;
  socket.setPeerVerifyMode(QSslSocket::VerifyNone);
  QByteArray received;
  Conversation out;
  QObject::connect(&socket, &QSslSocket::encrypted, [&] { socket.write(bytes); });
  QObject::connect(&socket, &QSslSocket::readyRead, [&] { received += socket.readAll(); });
  QObject::connect(&socket, &QSslSocket::disconnected, [&] { out.closed = true; });
  socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
  auto parse = [&] {
    while (true) {
      const qsizetype end = received.indexOf("\r\n\r\n");
      if (end < 0) return;
      const QByteArray head = received.left(end);
      qsizetype length = 0;
      for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
      if (received.size() < end + 4 + length) return;
      out.heads << head;
      out.bodies << received.mid(end + 4, length);
      received.remove(0, end + 4 + length);
    }
  };
  (void)QTest::qWaitFor(
      [&] {
        parse();
        return out.closed || (out.heads.size() >= replies && !untilClosed);
      },
      10000);
  parse();
  return out;
}

QByteArray get(const QByteArray& path, bool token, const QByteArray& extra = {}) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (token ? "authorization: Bearer t\r\n" : "") + extra +
         "\r\n";
}

TEST(LanHttpServer, KeepsAConnectionOpenOnlyForAClientThatShowedACredential) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QStringList served;  // in order
    QByteArray connection;  // of the first reply
    bool kept;              // the connection stays open after the last reply
  };
  const QByteArray post = "POST /p HTTP/1.1\r\nHost: 127.0.0.1\r\nauthorization: Bearer t\r\nContent-Length: ";
  const QList<Case> cases{
      {"trusted, two requests sent together", get("/a", true) + get("/b", false), {"/a", "/b"}, "keep-alive", true},
      {"trusted, a body then a request", post + "2\r\n\r\nhi" + get("/b", true), {"/p", "/b"}, "keep-alive", true},
      {"no credential", get("/a", false) + get("/b", true), {"/a"}, "close", false},
      {"trusted but asked to close", get("/a", true, "Connection: close\r\n") + get("/b", true), {"/a"}, "close",
       false},
      {"trusted with a body over the limit", post + "40\r\n\r\n" + QByteArray(40, 'x') + get("/b", true), {"/p"},
       "close", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingLanServer lan(c.kept ? 300 : 30000);
    const Conversation talk = converse(lan.server.port(), c.bytes, int(c.served.size()), true);
    EXPECT_EQ(lan.paths, c.served);
    ASSERT_EQ(talk.heads.size(), c.served.size());
    EXPECT_TRUE(talk.heads.first().contains("Connection: " + c.connection)) << talk.heads.first().constData();
    // Each answer is its own request's: the second was not read into the first.
    for (int i = 0; i < talk.bodies.size(); ++i) {
      if (talk.heads.at(i).startsWith("HTTP/1.1 200")) {
        EXPECT_EQ(QJsonDocument::fromJson(talk.bodies.at(i)).object().value(QStringLiteral("n")).toInt(), i + 1);
      }
    }
    // A kept connection ends too, once silent for the idle time-out.
    EXPECT_TRUE(talk.closed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lan.server.openConnections() == 0; }, 5000));
  }
}

TEST(LanHttpServer, AKeptConnectionEndsAfterItsLastAllowedRequest) {
  CountingLanServer lan;
  LanServerLimits limits;
  limits.maxRequestsPerConnection = 2;
  lan.server.setLimits(limits);
  const Conversation talk = converse(lan.server.port(), get("/a", true) + get("/b", true) + get("/c", true), 2, true);
  EXPECT_EQ(lan.paths, (QStringList{"/a", "/b"}));
  ASSERT_EQ(talk.heads.size(), 2);
  EXPECT_TRUE(talk.heads.at(0).contains("Connection: keep-alive"));
  EXPECT_TRUE(talk.heads.at(1).contains("Connection: close"));
  EXPECT_TRUE(talk.closed);
}

class KeptClient : public ::testing::Test {
 protected:
  Result<LanRawReply> send(const std::optional<QString>& pin, const QString& path = QStringLiteral("/api/sync/pull")) {
    LanRequest request;
    request.path = path;
    request.token = QStringLiteral("t");
    request.fingerprintObserver = [this](const QString& fp) { seen << fp; };
    return await(api.sendRaw(QStringLiteral("127.0.0.1"), lan.server.port(), pin, request));
  }
  CountingLanServer lan{3000};
  LanClientApi api{QStringLiteral("1.0")};
  QStringList seen;  // one entry per TLS handshake
  const QString pin = suiteIdentity().fingerprint();
};

TEST_F(KeptClient, ASecondRequestReusesTheConnectionAndItsHandshake) {
  for (int i = 1; i <= 3; ++i) {
    const auto r = send(pin);
    ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
    EXPECT_EQ(r.data().status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(r.data().body).object().value(QStringLiteral("n")).toInt(), i);
  }
  EXPECT_EQ(seen, QStringList{pin});  // one handshake for three requests
  EXPECT_EQ(lan.server.openConnections(), 1);

  // The host closes a silent connection: the next request makes a new one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return lan.server.openConnections() == 0; }, 5000));
  const auto again = send(pin);
  ASSERT_TRUE(again.isSuccess()) << again.error().toString().toStdString();
  EXPECT_EQ(again.data().status, 200);
  EXPECT_EQ(seen, (QStringList{pin, pin}));
}

TEST_F(KeptClient, AKeptConnectionNeverCarriesARequestUnderAnotherPin) {
  ASSERT_TRUE(send(pin).isSuccess());
  ASSERT_EQ(lan.server.openConnections(), 1);
  QString wrong = pin;
  wrong[3] = wrong[3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
  const auto refused = send(wrong, QStringLiteral("/secret"));
  ASSERT_TRUE(refused.isFailure());
  EXPECT_EQ(lanErrorOf(refused.error()), LanError::untrustedHost);
  EXPECT_FALSE(lan.paths.contains(QStringLiteral("/secret")));  // its token never left the device
  EXPECT_EQ(seen, (QStringList{pin, pin}));  // the refused request had a handshake of its own

  // Without a pin (discovery, pairing) a request has its own connection too,
  // closed after it.
  const int before = lan.requests;
  ASSERT_TRUE(send(std::nullopt).isSuccess());
  EXPECT_EQ(lan.requests, before + 1);
  EXPECT_EQ(seen.size(), 3);
  // The pinned connection is still the one that serves the pinned device.
  ASSERT_TRUE(send(pin).isSuccess());
  EXPECT_EQ(seen.size(), 3);
}

}  // namespace
}  // namespace pos::test
