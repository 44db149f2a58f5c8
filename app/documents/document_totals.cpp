/*
 * Turns tax-inclusive dinar prices into the hundredths an invoice prints, and words a quantity as
 * packs and pieces. parseTaxSettings reduces typed settings to integers first, so the later money
 * arithmetic stays exact. computeDocumentTotals prices the lines, picks the total before tax, gets
 * VAT by subtraction, then hands the tax-inclusive total to computeStampDuty. Tax and duty
 * divisions go through roundedDivide on 128-bit products.
 */
#include "documents/document_totals.h"

#include <cmath>

#include "printing/receipt_texts.h"

namespace pos {
namespace {

// A free text number as typed: trimmed, "," read as ".". None when it does not parse.
std::optional<double> parseTypedNumber(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString t = text->trimmed();
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// Works on the magnitude, adding half the denominator before truncating, and restores the sign
// last: 5 / 2 gives 12 / 4 = 3, and -5 / 2 gives -3.
qint64 roundedDivide(__int128 numerator, __int128 denominator) {
  const bool negative = numerator < 0;
  __int128 n = negative ? -numerator : numerator;
  __int128 q = (2 * n + denominator) / (2 * denominator);
  return qint64(negative ? -q : q);
}

TaxSettings parseTaxSettings(std::optional<qint64> invoiceVatRate, std::optional<bool> invoiceStampEnabled,
                             const std::optional<QString>& invoiceStampPercent,
                             const std::optional<QString>& invoiceStampMax, std::optional<bool> invoiceShowSaleDate) {
  TaxSettings s;
  s.vatRate = std::max<qint64>(0, invoiceVatRate.value_or(0));
  s.stampEnabled = invoiceStampEnabled.value_or(false);
  double rate = parseTypedNumber(invoiceStampPercent).value_or(0.0);
  rate = std::clamp(rate, 0.0, 100.0);
  s.stampRateMicro = std::llround(rate * 1e6);
  // A blank, unreadable, zero or negative cap means no cap; the upper bound keeps llround inside
  // qint64.
  if (auto cap = parseTypedNumber(invoiceStampMax); cap && *cap > 0 && *cap < 9e15) {
    s.stampMax = std::llround(*cap);  // llround rounds halves away from zero
  }
  s.showSaleDate = invoiceShowSaleDate.value_or(true);
  return s;
}

qint64 computeStampDuty(qint64 totalTtc, const QString& paymentMethod, const TaxSettings& settings) {
  if (!settings.stampEnabled) return 0;
  if (paymentMethod != QLatin1String("cash")) return 0;
  if (settings.stampRateMicro <= 0) return 0;
  if (totalTtc <= 0) return 0;
  // (ttc / 100) dinars x rate / 100, with the rate in millionths of a percent.
  qint64 dinars = roundedDivide(__int128(totalTtc) * settings.stampRateMicro, __int128(100) * 100 * 1000000);
  // The duty is already rounded to whole dinars, the cap's unit: 1250 dinars at 1 percent is 12.5,
  // rounded to 13 and returned as 1300.
  if (settings.stampMax && dinars > *settings.stampMax) dinars = *settings.stampMax;
  return dinars * 100;
}

DocumentTotals computeDocumentTotals(const QVector<PricedLine>& lines, const QString& paymentMethod,
                                     const TaxSettings& settings, qint64 transactionTotal) {
  DocumentTotals t;
  const qint64 v = settings.vatRate;
  t.vatRate = v;
  __int128 sumLines = 0;
  qint64 sumLineHt = 0;
  t.lines.reserve(lines.size());
  for (const PricedLine& line : lines) {
    LineAmounts a;
    const __int128 gross = __int128(line.price) * line.quantity;
    if (v > 0) {
      a.unitPriceHt = roundedDivide(__int128(line.price) * 10000, 100 + v);
      // Rounded from the line's gross, not from the rounded unit price: 3 x 100 at 19 percent
      // gives 25210, while three units of 8403 would give 25209.
      a.lineTotalHt = roundedDivide(gross * 10000, 100 + v);
    } else {
      a.unitPriceHt = line.price * 100;
      a.lineTotalHt = qint64(gross * 100);
    }
    sumLines += gross;
    sumLineHt += a.lineTotalHt;
    t.lines.push_back(a);
  }
  t.totalTtc = transactionTotal * 100;
  // When the lines add up to the transaction total, the total before tax is the sum of the rounded
  // line amounts, so the printed column adds up. Otherwise it is derived from the transaction
  // total alone.
  if (sumLines == transactionTotal) {
    t.totalHt = sumLineHt;
  } else {
    t.totalHt = v > 0 ? roundedDivide(__int128(transactionTotal) * 10000, 100 + v) : t.totalTtc;
  }
  // Subtracting instead of rounding VAT separately keeps both parts adding up to the total
  // exactly.
  t.vatAmount = t.totalTtc - t.totalHt;
  t.stampDuty = computeStampDuty(t.totalTtc, paymentMethod, settings);
  return t;
}

std::optional<QString> packBreakdownText(bool soldByPack, qint64 packSize, qint64 quantity, const ReceiptTexts& texts) {
  if (!soldByPack || packSize <= 1 || quantity < packSize) return std::nullopt;
  const qint64 cartons = quantity / packSize;
  const qint64 rest = quantity % packSize;
  QString s = QString::number(cartons) + QLatin1Char(' ') + texts.text(QStringLiteral("packShort"));
  if (rest != 0)
    s += QStringLiteral(" + ") + QString::number(rest) + QLatin1Char(' ') + texts.text(QStringLiteral("pieceShort"));
  return s;
}

}  // namespace pos
