/*
 * Reads the amounts typed at the drawer into 64-bit integers and words the difference between
 * counted and expected cash. parseDigits does the reading for the single amount as well as for the
 * denominations form, and each of them decides what a failed reading means.
 */
#include "cash/cash_amounts.h"

#include <limits>

#include "data/checked_amount.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"

namespace pos {

const QList<qint64>& cashDenominations() {
  static const QList<qint64> values{2000, 1000, 500, 200, 100, 50, 20, 10, 5};
  return values;
}

namespace {

// The failures are kept apart because denominationTotal passes over a blank or notNumber field but
// gives up its whole total on tooLarge.
enum class Parsed { blank, notNumber, tooLarge, ok };

Parsed parseDigits(const QString& text, qint64* out) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return Parsed::blank;
  qint64 value = 0;
  bool tooLarge = false;
  for (const QChar c : t) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Parsed::notNumber;
    const int digit = c.unicode() - '0';
    // After an overflow the loop goes on only to check the remaining characters: thirty digits
    // followed by a letter are notNumber, not tooLarge.
    if (tooLarge) continue;
    // Each digit shifts the value one decimal place: "125" goes 1, 12, 125.
    const std::optional<qint64> next = checkedSum(checkedProduct(value, 10), digit);
    if (next)
      value = *next;
    else
      tooLarge = true;
  }
  if (tooLarge) return Parsed::tooLarge;
  *out = value;
  return Parsed::ok;
}

}  // namespace

std::optional<qint64> parseCashAmount(const QString& text) {
  qint64 v = 0;
  if (parseDigits(text, &v) != Parsed::ok) return std::nullopt;
  return v;
}

std::optional<qint64> denominationTotal(const QStringList& fieldTexts) {
  const QList<qint64>& notes = cashDenominations();
  AmountTotal total;
  // Stops at the shorter list, so missing fields add nothing and surplus ones are ignored.
  for (int i = 0; i < notes.size() && i < fieldTexts.size(); ++i) {
    qint64 n = 0;
    const Parsed p = parseDigits(fieldTexts.at(i), &n);
    if (p == Parsed::tooLarge) return std::nullopt;
    if (p != Parsed::ok) continue;
    // The texts "2", "", "3" give 2 × 2000 + 3 × 500 = 5500; the blank one was skipped above.
    total.addProduct(notes.at(i), n);
  }
  return total.value();
}

CashDifferenceTone cashDifferenceTone(qint64 difference) {
  if (difference == 0) return CashDifferenceTone::matching;
  return difference < 0 ? CashDifferenceTone::shortage : CashDifferenceTone::over;
}

QString cashDifferenceText(qint64 difference) {
  if (difference == 0) return translate(QStringLiteral("cashMatching"));
  if (difference < 0) {
    // The absolute value of the smallest integer does not exist; it is no real count.
    const qint64 abs =
        difference == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : -difference;
    return translate(QStringLiteral("cashShort")) + QLatin1Char(' ') + formatMoney(abs);
  }
  return translate(QStringLiteral("cashOver")) + QLatin1Char(' ') + formatMoney(difference);
}

std::optional<qint64> cashCountDifference(const CashCount& count) {
  return checkedDifference(count.counted, count.expected);
}

CashDifferenceTone cashCountTone(const CashCount& count) {
  // Tested first, because an automatic count has counted equal to expected and would otherwise
  // pass for matching.
  if (count.isAuto) return CashDifferenceTone::automatic;
  if (count.counted == count.expected) return CashDifferenceTone::matching;
  return count.counted < count.expected ? CashDifferenceTone::shortage : CashDifferenceTone::over;
}

QString cashCountVerdictText(const CashCount& count) {
  if (count.isAuto) return translate(QStringLiteral("cashAutoNotCounted"));
  if (const std::optional<qint64> difference = cashCountDifference(count)) return cashDifferenceText(*difference);
  // Reached when the difference does not fit in 64 bits. Comparing the two amounts still tells
  // short from over without subtracting them.
  return translate(count.counted < count.expected ? QStringLiteral("cashShort") : QStringLiteral("cashOver")) +
         QLatin1Char(' ') + translate(QStringLiteral("valueTooLarge"));
}

QString cashMovementKindKey(const QString& kind) {
  if (kind == QLatin1String("deposit")) return QStringLiteral("cashDeposit");
  if (kind == QLatin1String("ownerDraw")) return QStringLiteral("cashOwnerDraw");
  // Every kind other than the two above ends here, unknown ones included.
  return QStringLiteral("cashStoreExpense");
}

}  // namespace pos
