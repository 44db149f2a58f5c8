// The REST calls over TLS: a server the system does not trust is refused; a
// trusted one is answered. A loopback server with a certificate made here.

#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "cloud/rest/rest_http.h"

namespace pos::test {
namespace {

struct Identity {
  QSslCertificate certificate;
  QSslKey key;
};

// A self-signed certificate for the loopback address.
Identity makeIdentity() {
  EVP_PKEY* pkey = EVP_EC_gen("P-256");
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, pkey);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
  X509_add_ext(x, san, -1);
  X509_EXTENSION_free(san);
  X509_sign(x, pkey, EVP_sha256());
  BIO* certBio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(certBio, x);
  BIO* keyBio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(keyBio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
  auto read = [](BIO* b) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    return QByteArray(data, static_cast<int>(n));
  };
  Identity id{QSslCertificate(read(certBio)), QSslKey(read(keyBio), QSsl::Ec)};
  BIO_free(certBio);
  BIO_free(keyBio);
  X509_free(x);
  EVP_PKEY_free(pkey);
  return id;
}

// Answers every request with 200 "ok" on its own thread.
class TlsServer {
 public:
  explicit TlsServer(const Identity& id) {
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
          server_->listen(QHostAddress::LocalHost, 0);
          port_ = server_->serverPort();
        },
        Qt::BlockingQueuedConnection);
  }
  ~TlsServer() {
    QObject context;
    context.moveToThread(&thread_);
    QMetaObject::invokeMethod(&context, [this] { delete server_; }, Qt::BlockingQueuedConnection);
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
  const Identity id = makeIdentity();
  ASSERT_FALSE(id.certificate.isNull());
  TlsServer server(id);
  rest::HttpRequest request;
  request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/v1/check").arg(server.port()));

  const auto refused = rest::sendHttp(request, 3000);
  EXPECT_EQ(refused.failure, rest::HttpOutcome::Failure::unreachable) << refused.detail.toStdString();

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
