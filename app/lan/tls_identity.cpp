/*
 * Makes a self-signed RSA certificate and its private key with OpenSSL and keeps both as PEM text,
 * which toJson and fromJson carry through a JSON object. Generation is one straight pass: key,
 * certificate fields, signature, then the two PEM texts. Owning pointers with OpenSSL's own free
 * functions hold the objects, so a throw from check at any step releases what was made before it.
 */
#include "lan/tls_identity.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

#include "data/platform/threads.h"
#include "lan/lan_crypto.h"

namespace pos {
namespace {

// The free function is a template argument, so the deleter stores nothing and each alias below is
// tied to one OpenSSL type.
template <typename T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("TLS identity: ") + what);
}

QString bioText(BIO* bio) {
  char* data = nullptr;
  // The buffer belongs to the BIO and has no terminator, so the length is passed on and the text
  // is copied before the BIO goes.
  const long n = BIO_get_mem_data(bio, &data);
  return QString::fromLatin1(data, n);
}

// PrintableString for 7-bit ASCII values, as the certificate's names need.
void addName(X509_NAME* name, const char* field, const char* value) {
  // The first -1 lets OpenSSL measure the value, the second appends the entry, so the order of the
  // calls is the order in the name.
  check(X509_NAME_add_entry_by_txt(name, field, V_ASN1_PRINTABLESTRING, reinterpret_cast<const unsigned char*>(value),
                                   -1, -1, 0) == 1,
        "name");
}

}  // namespace

QJsonObject TlsIdentity::toJson() const {
  return QJsonObject{{QStringLiteral("cert"), cert}, {QStringLiteral("key"), key}};
}

std::optional<TlsIdentity> TlsIdentity::fromJson(const QJsonObject& json) {
  const QJsonValue c = json.value(QStringLiteral("cert"));
  const QJsonValue k = json.value(QStringLiteral("key"));
  // A missing entry gives an undefined QJsonValue, which isString rejects like a wrong type.
  if (!c.isString() || !k.isString() || c.toString().isEmpty() || k.toString().isEmpty()) return std::nullopt;
  return TlsIdentity{c.toString(), k.toString()};
}

QString TlsIdentity::fingerprint() const { return certificateFingerprint(derFromPem(cert)); }

TlsIdentity generateTlsIdentity(qint64 nowMillis) {
  CtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
  check(ctx && EVP_PKEY_keygen_init(ctx.get()) == 1, "keygen init");
  check(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) == 1, "key size");
  BnPtr e(BN_new());
  check(e && BN_set_word(e.get(), RSA_F4) == 1, "exponent");
  check(EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) == 1, "exponent");
  EVP_PKEY* raw = nullptr;
  check(EVP_PKEY_keygen(ctx.get(), &raw) == 1, "keygen");
  PkeyPtr key(raw);

  X509Ptr cert(X509_new());
  check(cert != nullptr, "certificate");
  // Versions are counted from zero, so 2 stands for v3.
  check(X509_set_version(cert.get(), 2) == 1, "version");
  BIGNUM* serialBn = nullptr;
  check(BN_dec2bn(&serialBn, QByteArray::number(nowMillis).constData()) > 0, "serial");
  BnPtr serialOwner(serialBn);
  check(BN_to_ASN1_INTEGER(serialBn, X509_get_serialNumber(cert.get())) != nullptr, "serial");
  // ASN1_TIME_set picks UTCTime before 2050 and GeneralizedTime from then on.
  const time_t notBefore = static_cast<time_t>(nowMillis / 1000);
  // In numbers, nowMillis 1700000000999 gives notBefore 1700000000, and 630720000 seconds more
  // give notAfter 2330720000.
  const time_t notAfter = notBefore + time_t(7300) * 86400;
  check(ASN1_TIME_set(X509_getm_notBefore(cert.get()), notBefore) != nullptr, "notBefore");
  check(ASN1_TIME_set(X509_getm_notAfter(cert.get()), notAfter) != nullptr, "notAfter");
  X509_NAME* name = X509_get_subject_name(cert.get());
  addName(name, "CN", "VYK POS");
  addName(name, "O", "Vyk Digital");
  // This copies the name, so it has to follow both addName calls or the issuer would differ from
  // the subject.
  check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
  check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
  // The signature covers the fields set above, so it comes last; success is the signature's
  // length, not 1.
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

  BioPtr certBio(BIO_new(BIO_s_mem()));
  check(certBio && PEM_write_bio_X509(certBio.get(), cert.get()) == 1, "certificate PEM");
  BioPtr keyBio(BIO_new(BIO_s_mem()));
  check(keyBio && PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "key PEM");
  return TlsIdentity{bioText(certBio.get()), bioText(keyBio.get())};
}

QFuture<TlsIdentity> generateTlsIdentityAsync(qint64 nowMillis) {
  return runOnWorkPool([nowMillis] { return generateTlsIdentity(nowMillis); });
}

}  // namespace pos
