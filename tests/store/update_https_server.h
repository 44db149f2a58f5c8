#pragma once
// A loopback HTTPS server for the update tests: a throwaway certificate that
// only the test's client trusts, answers set per path (body, status, with or
// without a length, stopping half-way, or no answer at all), and the list of
// requests it saw.

#include <QHash>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStringList>

#include "support/loopback_identity.h"

namespace pos::test {

struct HttpsAnswer {
  QByteArray body;
  int status = 200;
  bool withLength = true;
  bool stallHalfWay = false;  // sends half the body, then nothing
  bool silent = false;        // never answers
};

class UpdateHttpsServer : public QObject {
 public:
  UpdateHttpsServer() {
    makeIdentity();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate_);
    config.setPrivateKey(key_);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(config);
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        s->setParent(this);
        connect(s, &QTcpSocket::readyRead, s, [this, s] { onData(s); });
      }
    });
    server_.listen(QHostAddress::LocalHost, 0);
  }

  void answer(const QString& path, HttpsAnswer a) { answers_.insert(path, std::move(a)); }
  QString url(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  // The client's TLS settings: the system's and this certificate.
  QSslConfiguration trustingClient() const {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.addCaCertificate(certificate_);
    return c;
  }
  const QStringList& requests() const { return requests_; }
  int requestsFor(const QString& path) const {
    int n = 0;
    for (const QString& r : requests_) n += r.section(QLatin1Char('?'), 0, 0) == path;
    return n;
  }

 private:
  void onData(QTcpSocket* s) {
    QByteArray& buffer = buffers_[s];
    buffer += s->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    const QString target = QString::fromLatin1(buffer.left(buffer.indexOf("\r\n")).split(' ').value(1));
    buffer.clear();
    requests_ << target;
    const HttpsAnswer a = answers_.value(target.section(QLatin1Char('?'), 0, 0), HttpsAnswer{"", 404});
    if (a.silent) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nConnection: close\r\n";
    if (a.withLength) head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
    s->write(head + "\r\n");
    if (a.stallHalfWay) {
      s->write(a.body.left(a.body.size() / 2));
      return;
    }
    s->write(a.body);
    s->disconnectFromHost();
  }

  void makeIdentity() {
    LoopbackIdentity id = makeLoopbackIdentity();
    certificate_ = id.certificate;
    key_ = id.key;
  }

  QSslServer server_;
  QSslCertificate certificate_;
  QSslKey key_;
  QHash<QString, HttpsAnswer> answers_;
  QHash<QTcpSocket*, QByteArray> buffers_;
  QStringList requests_;
};

}  // namespace pos::test
