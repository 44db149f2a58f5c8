/*
 * Composes document numbers from a device code, a month-year code and a padded counter, and picks
 * the device code itself. The full receipt, invoice and return numbers are built from the same
 * prefix functions that callers can use alone, so a search by prefix matches the numbers made
 * here. The functions keep no changing state between calls.
 */
#include "sales/number_texts.h"

#include <QCryptographicHash>

namespace pos {

// Adding 100 before the second modulo keeps the year part within 00 to 99 for a negative year too:
// -5 gives 95.
QString monthYearCode(const QDate& date) {
  return QStringLiteral("%1%2")
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(((date.year() % 100) + 100) % 100, 2, 10, QLatin1Char('0'));
}

// 7 gives "0007", and 12345 stays "12345".
QString paddedSequence(qint64 sequence) { return QStringLiteral("%1").arg(sequence, 4, 10, QLatin1Char('0')); }

QString numberPrefix(const QDate& date, const QString& deviceCode) {
  if (deviceCode.isEmpty()) return monthYearCode(date) + QLatin1Char('-');
  return deviceCode + QLatin1Char('-') + monthYearCode(date) + QLatin1Char('-');
}

QString receiptNumberText(const QDate& date, const QString& deviceCode, qint64 sequence) {
  return numberPrefix(date, deviceCode) + paddedSequence(sequence);
}

// No dash follows the date, so counter 42 in March 2026 reads "F03260042".
QString invoicePrefix(const QDate& date) { return QLatin1Char('F') + monthYearCode(date); }

QString invoiceNumberText(const QDate& date, qint64 sequence) { return invoicePrefix(date) + paddedSequence(sequence); }

// The V gives returns a prefix of their own, so a counter looked up by prefix runs apart from that
// of the receipts.
QString saleReturnNumberPrefix(const QDate& date, const QString& deviceCode) {
  if (deviceCode.isEmpty()) return QLatin1Char('V') + monthYearCode(date) + QLatin1Char('-');
  return deviceCode + QStringLiteral("-V") + monthYearCode(date) + QLatin1Char('-');
}

QString saleReturnNumberText(const QDate& date, const QString& deviceCode, qint64 counter) {
  return saleReturnNumberPrefix(date, deviceCode) + paddedSequence(counter);
}

QString transactionDisplayNumber(const Transaction& transaction) {
  const QString number = transaction.receiptNumber.value_or(QString()).trimmed();
  return number.isEmpty() ? QString::number(transaction.id) : number;
}

std::optional<QString> firstFreeDeviceLetter(const QSet<QString>& lettersInUse) {
  for (char c = 'A'; c <= 'Z'; ++c) {
    const QString letter(QLatin1Char{c});
    if (!lettersInUse.contains(letter)) return letter;
  }
  return std::nullopt;
}

QString deviceCodeFromId(const QString& deviceId) {
  static const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");
  const QByteArray digest = QCryptographicHash::hash(deviceId.toUtf8(), QCryptographicHash::Sha1);
  // The cast matters where char is signed: a byte from 128 up would give a negative index. Byte 27
  // picks 27 % 24 = 3, the letter D.
  const auto at = [&](int i) { return alphabet.at(static_cast<unsigned char>(digest.at(i)) % alphabet.size()); };
  return QString(at(0)) + at(1);
}

QString receiptDeviceCode(const std::optional<QString>& storedCode, AppMode mode, const QString& deviceId) {
  if (storedCode && !storedCode->isEmpty()) return *storedCode;
  if (mode == AppMode::linked || mode == AppMode::cloud) return deviceCodeFromId(deviceId);
  return {};
}

}  // namespace pos
