#pragma once
// The text forms of receipt, return and invoice numbers, the device code that
// keeps the receipt numbers of several devices of one store apart, and the
// text under which a transaction is shown. Pure functions; they cannot fail.

#include <QDate>
#include <QSet>
#include <QString>
#include <optional>

#include "data/entities/transaction.h"
#include "data/like_pattern.h"
#include "users/session_state.h"

namespace pos {

inline const QString kReceiptDeviceCodeKey = QStringLiteral("receipt_device_code");

// Two-digit month then the year modulo 100: 7 March 2026 gives "0326".
QString monthYearCode(const QDate& date);
// The sequence in decimal, left-padded with "0" to at least 4 digits (never cut).
QString paddedSequence(qint64 sequence);
// "AB-0326-" with a device code, "0326-" without.
QString numberPrefix(const QDate& date, const QString& deviceCode);
QString receiptNumberText(const QDate& date, const QString& deviceCode, qint64 sequence);
// "F0326".
QString invoicePrefix(const QDate& date);
QString invoiceNumberText(const QDate& date, qint64 sequence);
// "AB-V0326-" with a device code, "V0326-" without.
QString saleReturnNumberPrefix(const QDate& date, const QString& deviceCode);
QString saleReturnNumberText(const QDate& date, const QString& deviceCode, qint64 counter);

// The trimmed receipt number when it is not empty, else the id in decimal.
QString transactionDisplayNumber(const Transaction& transaction);

// The first of "A".."Z" not in use; none when all 26 are taken.
std::optional<QString> firstFreeDeviceLetter(const QSet<QString>& lettersInUse);
// Two letters of "ABCDEFGHJKLMNPQRSTUVWXYZ" picked by the first two bytes of
// the SHA-1 of the UTF-8 device id.
QString deviceCodeFromId(const QString& deviceId);
// The stored code when not empty; else, linked or cloud, the code derived
// from the device id; else (standalone) no code.
QString receiptDeviceCode(const std::optional<QString>& storedCode, AppMode mode, const QString& deviceId);

}  // namespace pos
