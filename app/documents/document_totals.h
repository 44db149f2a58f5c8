#pragma once
// The money of a full invoice, in integer hundredths of a dinar: amounts
// before tax, VAT, total with tax and the stamp duty of cash payments. Sale
// prices include VAT and are whole dinars; every rounding below is to the
// nearest integer with halves away from zero, done in exact integer arithmetic.

#include <QString>
#include <QVector>
#include <optional>

namespace pos {

class ReceiptTexts;

struct TaxSettings {
  qint64 vatRate = 0;  // percent, never below 0
  bool stampEnabled = false;
  // Percent as typed (real, 0..100), kept exactly as millionths of a percent.
  qint64 stampRateMicro = 0;
  std::optional<qint64> stampMax;  // whole dinars; none = no cap
  bool showSaleDate = true;

  double stampRate() const { return double(stampRateMicro) / 1e6; }
  bool operator==(const TaxSettings&) const = default;
};

// Profile values as stored: vatRate (integer, may be absent), stamp flag,
// stamp percent and cap as free texts, show-sale-date flag.
TaxSettings parseTaxSettings(std::optional<qint64> invoiceVatRate, std::optional<bool> invoiceStampEnabled,
                             const std::optional<QString>& invoiceStampPercent,
                             const std::optional<QString>& invoiceStampMax, std::optional<bool> invoiceShowSaleDate);

// One transaction line as the totals see it: unit price (whole dinars, VAT
// included) and quantity.
struct PricedLine {
  qint64 price = 0;
  qint64 quantity = 0;
};

struct LineAmounts {
  qint64 unitPriceHt = 0;  // hundredths
  qint64 lineTotalHt = 0;  // hundredths
  bool operator==(const LineAmounts&) const = default;
};

struct DocumentTotals {
  qint64 vatRate = 0;
  QVector<LineAmounts> lines;
  qint64 totalHt = 0;
  qint64 vatAmount = 0;
  qint64 totalTtc = 0;
  qint64 stampDuty = 0;
  qint64 netToPay() const { return totalTtc + stampDuty; }
};

DocumentTotals computeDocumentTotals(const QVector<PricedLine>& lines, const QString& paymentMethod,
                                     const TaxSettings& settings, qint64 transactionTotal);
qint64 computeStampDuty(qint64 totalTtcHundredths, const QString& paymentMethod, const TaxSettings& settings);

// "2 ctn + 3 pcs" for 27 pieces sold by packs of 12; none for other lines.
std::optional<QString> packBreakdownText(bool soldByPack, qint64 packSize, qint64 quantity, const ReceiptTexts& texts);

// Rounds numerator / denominator (denominator > 0) to the nearest integer,
// halves away from zero.
qint64 roundedDivide(__int128 numerator, __int128 denominator);

}  // namespace pos
