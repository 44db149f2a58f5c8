/*
 * Compares typed amounts with earlier prices and with each other, turns the suspicious ones into
 * issues, and words those issues for display. checkSalePrice and checkProductPrices both use
 * checkPriceRatio for the jump from an earlier price, then add their own comparisons with cost and
 * retail; issues come back in the order they were appended. An issue carries the typed value and
 * the amount it was measured against, and priceIssueText later fills its placeholders from these
 * two. No state is kept between calls.
 */
#include "catalog/price_guard.h"

#include <algorithm>
#include <limits>

namespace pos {

// The switch has no default, so a compiler that checks enum switches can point out a PriceField
// added without a text here. A value outside the enumerators ends at the null string below. The
// other switch functions follow the same pattern.
QString priceFieldText(PriceField field) {
  switch (field) {
    case PriceField::salePrice: return QStringLiteral("PriceField.salePrice");
    case PriceField::purchasePrice: return QStringLiteral("PriceField.purchasePrice");
    case PriceField::semiWholesalePrice: return QStringLiteral("PriceField.semiWholesalePrice");
    case PriceField::wholesalePrice: return QStringLiteral("PriceField.wholesalePrice");
    case PriceField::receivedAmount: return QStringLiteral("PriceField.receivedAmount");
  }
  return {};
}

QString priceIssueKindText(PriceIssueKind kind) {
  switch (kind) {
    case PriceIssueKind::tooHigh: return QStringLiteral("PriceIssueKind.tooHigh");
    case PriceIssueKind::tooLow: return QStringLiteral("PriceIssueKind.tooLow");
    case PriceIssueKind::belowCost: return QStringLiteral("PriceIssueKind.belowCost");
    case PriceIssueKind::costAboveSale: return QStringLiteral("PriceIssueKind.costAboveSale");
    case PriceIssueKind::aboveRetail: return QStringLiteral("PriceIssueKind.aboveRetail");
    case PriceIssueKind::zero: return QStringLiteral("PriceIssueKind.zero");
    case PriceIssueKind::receivedTooHigh: return QStringLiteral("PriceIssueKind.receivedTooHigh");
  }
  return {};
}

QString priceFieldLabelKey(PriceField field) {
  switch (field) {
    case PriceField::salePrice: return QStringLiteral("salePrice");
    // The one key that differs from its enumerator's name: translation tables must hold
    // "purchaseCost", not "purchasePrice".
    case PriceField::purchasePrice: return QStringLiteral("purchaseCost");
    case PriceField::semiWholesalePrice: return QStringLiteral("semiWholesalePrice");
    case PriceField::wholesalePrice: return QStringLiteral("wholesalePrice");
    case PriceField::receivedAmount: return QStringLiteral("receivedAmount");
  }
  return {};
}

QString priceIssueKey(PriceIssueKind kind) {
  switch (kind) {
    case PriceIssueKind::tooHigh: return QStringLiteral("priceIssueTooHigh");
    case PriceIssueKind::tooLow: return QStringLiteral("priceIssueTooLow");
    case PriceIssueKind::belowCost: return QStringLiteral("priceIssueBelowCost");
    case PriceIssueKind::costAboveSale: return QStringLiteral("priceIssueCostAboveSale");
    case PriceIssueKind::aboveRetail: return QStringLiteral("priceIssueAboveRetail");
    case PriceIssueKind::zero: return QStringLiteral("priceIssueZero");
    case PriceIssueKind::receivedTooHigh: return QStringLiteral("priceIssueReceivedTooHigh");
  }
  return {};
}

// The placeholders must stay spelled exactly "{ratio}" and "{reference}", because priceIssueText
// finds them by plain text search. A message may leave out either one.
QString priceIssueEnglishText(PriceIssueKind kind) {
  switch (kind) {
    case PriceIssueKind::tooHigh:
      return QStringLiteral("{ratio} times the previous price ({reference}). Did you add a zero?");
    case PriceIssueKind::tooLow:
      return QStringLiteral("{ratio} times less than the previous price ({reference}). Is a digit missing?");
    case PriceIssueKind::belowCost: return QStringLiteral("Below the purchase price ({reference}): selling at a loss.");
    case PriceIssueKind::costAboveSale:
      return QStringLiteral("Above the sale price ({reference}): it would sell at a loss.");
    case PriceIssueKind::aboveRetail: return QStringLiteral("Above the retail price ({reference}).");
    case PriceIssueKind::zero: return QStringLiteral("The price is zero.");
    case PriceIssueKind::receivedTooHigh:
      return QStringLiteral("{ratio} times the amount due ({reference}). Did you add a zero?");
  }
  return {};
}

namespace {
// Three times an amount without overflow: anything beyond the range is
// certainly larger than any other amount.
bool atLeastThreeTimes(qint64 a, qint64 b) {
  // Dividing the limit first keeps 3 * b from overflowing. Past this bound 3 * b would exceed the
  // largest qint64, so no a can reach it and false is the exact answer.
  if (b > std::numeric_limits<qint64>::max() / 3) return false;
  return a >= 3 * b;
}
}  // namespace

// Both bounds are inclusive and at most one issue results. With reference 1000, a value of 3000 is
// tooHigh and 2999 passes; 333 is tooLow because 3 * 333 = 999 fits into 1000, while 334 gives
// 1002 and passes.
std::optional<PriceIssue> checkPriceRatio(PriceField field, qint64 reference, qint64 value) {
  // Zero means an empty or unknown price here, and any positive number would count as three times
  // zero, so such pairs are left out.
  if (value <= 0 || reference <= 0) return std::nullopt;
  if (atLeastThreeTimes(value, reference)) return PriceIssue{PriceIssueKind::tooHigh, field, value, reference, {}};
  if (atLeastThreeTimes(reference, value)) return PriceIssue{PriceIssueKind::tooLow, field, value, reference, {}};
  return std::nullopt;
}

QList<PriceIssue> checkSalePrice(qint64 cost, qint64 value, qint64 reference) {
  // A zero price is reported alone: comparing it with the cost as well would only repeat the same
  // mistake in other words.
  if (value < 1) return {PriceIssue{PriceIssueKind::zero, PriceField::salePrice, value, 0, {}}};
  QList<PriceIssue> issues;
  if (auto ratio = checkPriceRatio(PriceField::salePrice, reference, value)) issues.append(*ratio);
  // Independent of the ratio check, so one value can raise two issues. With cost 800 and reference
  // 2400, a value of 700 is tooLow (2100 <= 2400) and also belowCost. A value equal to the cost
  // passes, and a cost of 0 switches the check off.
  if (cost > 0 && value < cost)
    issues.append(PriceIssue{PriceIssueKind::belowCost, PriceField::salePrice, value, cost, {}});
  return issues;
}

QList<PriceIssue> checkProductPrices(const std::optional<StoredPrices>& stored, qint64 salePrice, qint64 purchasePrice,
                                     qint64 semiWholesalePrice, qint64 wholesalePrice) {
  // Without a retail price the checks below have nothing to measure the other levels against, so
  // this issue is returned alone.
  if (salePrice < 1) return {PriceIssue{PriceIssueKind::zero, PriceField::salePrice, salePrice, 0, {}}};
  QList<PriceIssue> issues;
  auto add = [&](const std::optional<PriceIssue>& issue) {
    if (issue) issues.append(*issue);
  };
  // Each price is compared with its own earlier value. A level that was 0 before, or is 0 now,
  // raises nothing in checkPriceRatio.
  if (stored) {
    add(checkPriceRatio(PriceField::salePrice, stored->price, salePrice));
    add(checkPriceRatio(PriceField::purchasePrice, stored->purchasePrice, purchasePrice));
    add(checkPriceRatio(PriceField::semiWholesalePrice, stored->semiWholesalePrice, semiWholesalePrice));
    add(checkPriceRatio(PriceField::wholesalePrice, stored->wholesalePrice, wholesalePrice));
  }
  if (purchasePrice > 0 && salePrice < purchasePrice)
    issues.append(PriceIssue{PriceIssueKind::belowCost, PriceField::salePrice, salePrice, purchasePrice, {}});
  // Both wholesale levels go through the same rules, semi-wholesale first. With sale price 1000
  // and purchase price 500, a level of 1200 is aboveRetail with reference 1000, and a level of 400
  // is belowCost with reference 500.
  const std::pair<PriceField, qint64> levels[] = {{PriceField::semiWholesalePrice, semiWholesalePrice},
                                                  {PriceField::wholesalePrice, wholesalePrice}};
  for (const auto& [field, price] : levels) {
    if (price <= 0) continue;
    // At most one issue per level. A level above retail yet below cost is reported only as
    // aboveRetail; the sale price is then below cost too and has its own issue already.
    if (price > salePrice)
      issues.append(PriceIssue{PriceIssueKind::aboveRetail, field, price, salePrice, {}});
    else if (purchasePrice > 0 && price < purchasePrice)
      issues.append(PriceIssue{PriceIssueKind::belowCost, field, price, purchasePrice, {}});
  }
  return issues;
}

qint64 priceIssueRatio(const PriceIssue& issue) {
  if (issue.value <= 0 || issue.reference <= 0) return 0;
  const qint64 big = std::max(issue.value, issue.reference);
  const qint64 small = std::min(issue.value, issue.reference);
  // Integer rounding of big / small, halves up (both positive), exact for any size.
  const qint64 q = big / small;
  // r is smaller than small, so small - r stays positive, whereas 2 * r could overflow. For 2500
  // over 1000, q is 2 and r is 500; 500 >= 500 rounds up to 3. For 2499, r is 499 and the result
  // stays 2.
  const qint64 r = big % small;
  return r >= small - r ? q + 1 : q;
}

QString priceIssueText(const TranslateFn& translate, const PriceIssue& issue, const FormatAmountFn& formatAmount) {
  QString text = translate ? translate(priceIssueKey(issue.kind)) : priceIssueEnglishText(issue.kind);
  // Replacing a placeholder the message does not contain changes nothing, so every kind can take
  // the same path, including those that show no ratio.
  text.replace(QStringLiteral("{ratio}"), QString::number(priceIssueRatio(issue)));
  text.replace(QStringLiteral("{reference}"),
               formatAmount ? formatAmount(issue.reference) : QString::number(issue.reference));
  return text;
}

QString priceFieldLabel(const TranslateFn& translate, PriceField field) {
  const QString key = priceFieldLabelKey(field);
  return translate ? translate(key) : key;
}

PriceGuardTexts defaultPriceGuardTexts(const TranslateFn& translate, const QList<PriceIssue>& issues) {
  // One received amount anywhere in the list switches both title and confirm label; an empty list
  // gets the price wording. The message stays unset.
  bool amount = false;
  for (const auto& i : issues) amount = amount || i.field == PriceField::receivedAmount;
  auto tr = [&](const char* key) { return translate ? translate(QString::fromLatin1(key)) : QString::fromLatin1(key); };
  PriceGuardTexts t;
  t.title = tr(amount ? "priceGuardAmountTitle" : "priceGuardTitle");
  t.confirmLabel = tr(amount ? "priceGuardAmountConfirm" : "priceGuardConfirm");
  t.fixLabel = tr("priceGuardFix");
  t.ownerOnlyText = tr("priceGuardOwnerOnly");
  return t;
}

}  // namespace pos
