#pragma once
// The host's own TLS identity: an RSA key and a self-signed certificate that
// devices trust by its fingerprint alone (no certificate authority).

#include <QFuture>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace pos {

struct TlsIdentity {
  QString cert;  // PEM certificate
  QString key;   // PEM PKCS#8 private key

  QJsonObject toJson() const;
  // None when a value is missing, not a text or empty.
  static std::optional<TlsIdentity> fromJson(const QJsonObject& json);
  // Fingerprint of the certificate (see certificateFingerprint).
  QString fingerprint() const;
  bool operator==(const TlsIdentity&) const = default;
};

// A new identity: RSA 2048 (e 65537), X.509 v3 without extensions, CN "VYK POS",
// O "Vyk Digital", serial = nowMillis, valid from nowMillis for 7300 days,
// signed with SHA-256. Costs about a second: call it off the UI thread.
// Throws std::runtime_error when OpenSSL fails.
TlsIdentity generateTlsIdentity(qint64 nowMillis);
// The same on the thread pool.
QFuture<TlsIdentity> generateTlsIdentityAsync(qint64 nowMillis);

}  // namespace pos
