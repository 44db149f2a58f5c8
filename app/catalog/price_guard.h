#pragma once
// The price guard: pure checks that turn typed amounts into an ordered list of
// suspicious ones (an extra zero, a missing digit, a loss, a wholesale price
// above retail, a zero price), and the texts that describe them. The checks
// block nothing; the caller shows the list and goes on when it is empty or
// confirmed.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace pos {

enum class PriceField { salePrice, purchasePrice, semiWholesalePrice, wholesalePrice, receivedAmount };
enum class PriceIssueKind { tooHigh, tooLow, belowCost, costAboveSale, aboveRetail, zero, receivedTooHigh };

// "PriceField.salePrice", "PriceIssueKind.tooHigh".
QString priceFieldText(PriceField field);
QString priceIssueKindText(PriceIssueKind kind);
// The translation keys: "salePrice", "purchaseCost", ...; "priceIssueTooHigh", ...
QString priceFieldLabelKey(PriceField field);
QString priceIssueKey(PriceIssueKind kind);

struct PriceIssue {
  PriceIssueKind kind = PriceIssueKind::zero;
  PriceField field = PriceField::salePrice;
  qint64 value = 0;
  qint64 reference = 0;          // 0 for `zero` issues
  std::optional<QString> label;  // set by callers such as the spreadsheet import

  bool operator==(const PriceIssue&) const = default;
};

// The four prices of a product as stored: retail, purchase, semi-wholesale, wholesale.
struct StoredPrices {
  qint64 price = 0;
  qint64 purchasePrice = 0;
  qint64 semiWholesalePrice = 0;
  qint64 wholesalePrice = 0;
  bool operator==(const StoredPrices&) const = default;
};

// tooHigh when value >= 3 x reference, tooLow when reference >= 3 x value;
// nothing when either is 0 or less.
std::optional<PriceIssue> checkPriceRatio(PriceField field, qint64 reference, qint64 value);
// A sale price typed on a cart or invoice line.
QList<PriceIssue> checkSalePrice(qint64 cost, qint64 value, qint64 reference);
// A product's four prices (an empty price passed as 0); `stored` is none for a new product.
QList<PriceIssue> checkProductPrices(const std::optional<StoredPrices>& stored, qint64 salePrice, qint64 purchasePrice,
                                     qint64 semiWholesalePrice, qint64 wholesalePrice);

// The larger of value and reference over the smaller, rounded half away from
// zero; 0 unless both are above 0.
qint64 priceIssueRatio(const PriceIssue& issue);

using TranslateFn = std::function<QString(const QString& key)>;
using FormatAmountFn = std::function<QString(qint64 amount)>;

// The translated message with "{ratio}" and "{reference}" filled in.
QString priceIssueText(const TranslateFn& translate, const PriceIssue& issue, const FormatAmountFn& formatAmount);
QString priceFieldLabel(const TranslateFn& translate, PriceField field);

// The English texts of the issue keys, for callers without a translation table.
QString priceIssueEnglishText(PriceIssueKind kind);

// The dialog's texts as the price guard shows them by default (keys).
struct PriceGuardTexts {
  QString title;
  std::optional<QString> message;
  QString confirmLabel;
  QString fixLabel;
  QString ownerOnlyText;
};
// "priceGuardAmountTitle"/"priceGuardAmountConfirm" when any issue is about
// the received amount, else the price keys; translated with `translate`.
PriceGuardTexts defaultPriceGuardTexts(const TranslateFn& translate, const QList<PriceIssue>& issues);

}  // namespace pos
