/*
 * Makes a P-256 key and a certificate signed with that same key through OpenSSL, then hands both
 * to Qt as PEM text kept in memory, so no file is written.
 */
#pragma once
// A throwaway self-signed certificate and key for a TLS server on 127.0.0.1,
// trusted only by the test client that is given the certificate.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

namespace pos::test {

struct LoopbackIdentity {
  QSslCertificate certificate;
  QSslKey key;
};

// A self-signed certificate for the loopback address.
inline LoopbackIdentity makeLoopbackIdentity() {
  EVP_PKEY* pkey = EVP_EC_gen("P-256");
  X509* x = X509_new();
  // Versions count from zero, so 2 means X.509 v3, the first that allows extensions.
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
  // Clients match an IP address against this extension, so the CN alone would not be enough.
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
  X509_add_ext(x, san, -1);
  X509_EXTENSION_free(san);
  // Signed last: the signature covers the fields and the extension set above.
  X509_sign(x, pkey, EVP_sha256());
  BIO* certBio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(certBio, x);
  BIO* keyBio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(keyBio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
  auto read = [](BIO* b) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    // The bytes belong to the BIO; QByteArray copies them, so both BIOs can be freed below.
    return QByteArray(data, static_cast<int>(n));
  };
  LoopbackIdentity id{QSslCertificate(read(certBio)), QSslKey(read(keyBio), QSsl::Ec)};
  BIO_free(certBio);
  BIO_free(keyBio);
  X509_free(x);
  EVP_PKEY_free(pkey);
  return id;
}

}  // namespace pos::test
