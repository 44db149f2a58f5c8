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
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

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
    certificate_ = QSslCertificate(read(certBio));
    key_ = QSslKey(read(keyBio), QSsl::Ec);
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(x);
    EVP_PKEY_free(pkey);
  }

  QSslServer server_;
  QSslCertificate certificate_;
  QSslKey key_;
  QHash<QString, HttpsAnswer> answers_;
  QHash<QTcpSocket*, QByteArray> buffers_;
  QStringList requests_;
};

}  // namespace pos::test
