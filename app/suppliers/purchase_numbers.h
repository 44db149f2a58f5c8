#pragma once
// Purchase and supplier-return numbers: a prefix per device code and year
// (purchases) or month (returns), then the sequence padded to five digits.
// The sequence is read inside the write transaction of the save.

#include <QDate>
#include <QString>
#include <optional>

namespace pos {

// "AB-P-2026-" / "P-2026-".
QString purchaseNumberPrefix(const QString& deviceCode, int year);
// "AB-R0326-" / "R0326-".
QString supplierReturnNumberPrefix(const QDate& date, const QString& deviceCode);
// The sequence left-padded with "0" to five digits (never cut).
QString purchaseSequenceText(qint64 sequence);
QString formatPurchaseNumber(const QString& deviceCode, qint64 sequence, int year);
QString formatSupplierReturnNumber(const QDate& date, const QString& deviceCode, qint64 sequence);
// The trimmed number, or the empty text.
QString purchaseNumberText(const std::optional<QString>& number);
// The trimmed number, or "-".
QString purchaseNumberOrDash(const std::optional<QString>& number);

}  // namespace pos
