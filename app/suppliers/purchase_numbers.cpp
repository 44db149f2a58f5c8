/*
 * Builds the texts of purchase and supplier-return numbers. A prefix, led by the device code when
 * there is one, is joined to a padded sequence, so both kinds share the padding and differ in the
 * prefix alone.
 */
#include "suppliers/purchase_numbers.h"

#include "sales/number_texts.h"

namespace pos {

QString purchaseNumberPrefix(const QString& deviceCode, int year) {
  const QString tail = QStringLiteral("P-") + QString::number(year) + QLatin1Char('-');
  return deviceCode.isEmpty() ? tail : deviceCode + QLatin1Char('-') + tail;
}

QString supplierReturnNumberPrefix(const QDate& date, const QString& deviceCode) {
  const QString tail = QStringLiteral("R") + monthYearCode(date) + QLatin1Char('-');
  return deviceCode.isEmpty() ? tail : deviceCode + QLatin1Char('-') + tail;
}

// 42 gives "00042" and 123456 stays "123456", so from 100000 on the texts no longer sort in
// numeric order.
QString purchaseSequenceText(qint64 sequence) { return QString::number(sequence).rightJustified(5, QLatin1Char('0')); }

QString formatPurchaseNumber(const QString& deviceCode, qint64 sequence, int year) {
  return purchaseNumberPrefix(deviceCode, year) + purchaseSequenceText(sequence);
}

QString formatSupplierReturnNumber(const QDate& date, const QString& deviceCode, qint64 sequence) {
  return supplierReturnNumberPrefix(date, deviceCode) + purchaseSequenceText(sequence);
}

QString purchaseNumberText(const std::optional<QString>& number) { return number.value_or(QString()).trimmed(); }

QString purchaseNumberOrDash(const std::optional<QString>& number) {
  const QString t = purchaseNumberText(number);
  return t.isEmpty() ? QStringLiteral("-") : t;
}

}  // namespace pos
