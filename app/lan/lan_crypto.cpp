/*
 * Turns certificates and tokens into SHA-256 text, and compares such text without stopping at the
 * first difference.
 */
#include "lan/lan_crypto.h"

#include <QCryptographicHash>
#include <QStringList>

namespace pos {

bool constantTimeEquals(const QString& a, const QString& b) {
  if (a.isEmpty() || a.size() != b.size()) return false;
  unsigned acc = 0;
  // A difference leaves a bit in acc that no later OR can clear: 'a' against 'c' gives 2. An early
  // exit would make the time depend on the position.
  for (qsizetype i = 0; i < a.size(); ++i) acc |= unsigned(a.at(i).unicode() ^ b.at(i).unicode());
  return acc == 0;
}

QString tokenHashOf(const QString& token) {
  return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString certificateFingerprint(const QByteArray& der) {
  return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256)
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray derFromPem(const QString& pem) {
  QByteArray body;
  for (const QString& raw : pem.split(QLatin1Char('\n'))) {
    // Trimming also removes the carriage return that splitting CRLF text at line feeds leaves
    // behind.
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QStringLiteral("-----"))) continue;
    body += line.toLatin1();
  }
  return QByteArray::fromBase64(body);
}

}  // namespace pos
