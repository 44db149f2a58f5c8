#include "catalog/store_barcode.h"

#include <QSet>

#include "catalog/catalog_input.h"

namespace pos {

QString storeBarcodePrefix(const QString& ownerId) {
  quint32 hash = 2166136261u;
  for (const QChar c : ownerId) {
    hash ^= c.unicode();
    hash *= 16777619u;
  }
  return QStringLiteral("%1").arg(hash % 10000u, 4, 10, QLatin1Char('0'));
}

Result<QString> nextStoreBarcode(const QString& prefix, const QList<ProductModel>& products) {
  qint64 highest = 0;
  QSet<QString> used;
  for (const auto& p : products) {
    if (!p.barcode.isEmpty()) used.insert(p.barcode);
    if (!p.barcode2.isEmpty()) used.insert(p.barcode2);
    if (!p.barcode.startsWith(prefix)) continue;
    const auto number = parseWholeNumber(p.barcode.mid(prefix.size()));
    if (number && *number > highest) highest = *number;
  }
  for (qint64 n = highest + 1; n <= kMaxStoreBarcodeNumber; ++n) {
    const QString code = prefix + QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'));
    if (!used.contains(code)) return Success(code);
  }
  return Failure(QString::fromLatin1(kBarcodeLimitText));
}

}  // namespace pos
