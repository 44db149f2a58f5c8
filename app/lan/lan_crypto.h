#pragma once
// Digests and comparisons shared by the LAN host and client. Tokens, codes,
// permits and fingerprints are compared in constant time.

#include <QByteArray>
#include <QString>

namespace pos {

// False when a is empty or the lengths differ; otherwise true only when every
// code unit matches. The time taken does not depend on where they differ.
bool constantTimeEquals(const QString& a, const QString& b);
// Lower-case hex SHA-256 of the text's UTF-8 bytes (64 characters): the form
// in which the host keeps device tokens and owner permits.
QString tokenHashOf(const QString& token);
// SHA-256 of the DER bytes as base64url without "=" (43 characters).
QString certificateFingerprint(const QByteArray& der);
// The DER bytes of a PEM text: lines trimmed, empty and "-----" lines dropped,
// the rest decoded as standard base64.
QByteArray derFromPem(const QString& pem);

}  // namespace pos
