// The REST calls over TLS: a server the system does not trust is refused; a
// trusted one is answered. A loopback server with a certificate made here.

#include <gtest/gtest.h>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>

#include "cloud/rest/rest_http.h"
#include "support/loopback_identity.h"

namespace pos::test {
namespace {

// Answers every request with 200 "ok" on its own thread.
class TlsServer {
 public:
  // Starts the thread first, because the blocking call below waits for that thread's event loop to
  // run the lambda. When the constructor returns, the server is listening and port_ is set, so
  // port() needs no lock.
  explicit TlsServer(const LoopbackIdentity& id) {
    thread_.start();
    QObject context;
    context.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &context,
        [this, id] {
          server_ = new QSslServer();
          QSslConfiguration config = QSslConfiguration::defaultConfiguration();
          config.setLocalCertificate(id.certificate);
          config.setPrivateKey(id.key);
          // The server asks the client for no certificate; the trust decision under test is the
          // client's.
          config.setPeerVerifyMode(QSslSocket::VerifyNone);
          server_->setSslConfiguration(config);
          QObject::connect(server_, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* s = server_->nextPendingConnection()) {
              QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                if (!s->readAll().contains("\r\n\r\n")) return;
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                s->disconnectFromHost();
              });
            }
          });
          // Port 0 lets the system choose a free port, which can be read only after listen.
          server_->listen(QHostAddress::LocalHost, 0);
          port_ = server_->serverPort();
        },
        Qt::BlockingQueuedConnection);
  }
  // The server is deleted on the thread it lives in, and before quit(): once the event loop has
  // ended, the blocking call would never return.
  ~TlsServer() {
    QObject context;
    context.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &context, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  quint16 port() const { return port_; }

 private:
  QThread thread_;
  QSslServer* server_ = nullptr;
  quint16 port_ = 0;
};

TEST(RestTls, UntrustedServersAreRefusedTrustedOnesAnswer) {
  const LoopbackIdentity id = makeLoopbackIdentity();
  ASSERT_FALSE(id.certificate.isNull());
  TlsServer server(id);
  rest::HttpRequest request;
  request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/v1/check").arg(server.port()));

  const auto refused = rest::sendHttp(request, 3000);
  // A failed certificate check is reported as unreachable, not as an HTTP status.
  EXPECT_EQ(refused.failure, rest::HttpOutcome::Failure::unreachable) << refused.detail.toStdString();

  // The default configuration belongs to the whole process, so the old one is kept and put back
  // before the assertions, since a failing ASSERT leaves the test at once. The request is the same
  // both times; only the added certificate differs.
  const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
  QSslConfiguration trusting = before;
  trusting.addCaCertificate(id.certificate);
  QSslConfiguration::setDefaultConfiguration(trusting);
  const auto answered = rest::sendHttp(request, 3000);
  QSslConfiguration::setDefaultConfiguration(before);
  ASSERT_TRUE(answered.ok()) << answered.detail.toStdString();
  EXPECT_EQ(answered.response.status, 200);
  EXPECT_EQ(answered.response.body, "ok");
}

}  // namespace
}  // namespace pos::test
