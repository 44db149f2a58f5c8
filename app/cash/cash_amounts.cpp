#include "cash/cash_amounts.h"

#include <limits>

#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"

namespace pos {

const QList<qint64>& cashDenominations() {
  static const QList<qint64> values{2000, 1000, 500, 200, 100, 50, 20, 10, 5};
  return values;
}

namespace {

enum class Parsed { blank, notNumber, tooLarge, ok };

Parsed parseDigits(const QString& text, qint64* out) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return Parsed::blank;
  qint64 value = 0;
  bool tooLarge = false;
  for (const QChar c : t) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Parsed::notNumber;
    const int digit = c.unicode() - '0';
    if (!tooLarge &&
        (__builtin_mul_overflow(value, qint64(10), &value) || __builtin_add_overflow(value, digit, &value)))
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
  qint64 total = 0;
  for (int i = 0; i < notes.size() && i < fieldTexts.size(); ++i) {
    qint64 n = 0;
    const Parsed p = parseDigits(fieldTexts.at(i), &n);
    if (p == Parsed::tooLarge) return std::nullopt;
    if (p != Parsed::ok) continue;
    qint64 part = 0;
    if (__builtin_mul_overflow(notes.at(i), n, &part) || __builtin_add_overflow(total, part, &total))
      return std::nullopt;
  }
  return total;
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

CashDifferenceTone cashCountTone(const CashCount& count) {
  if (count.isAuto) return CashDifferenceTone::automatic;
  return cashDifferenceTone(count.counted - count.expected);
}

QString cashCountVerdictText(const CashCount& count) {
  if (count.isAuto) return translate(QStringLiteral("cashAutoNotCounted"));
  return cashDifferenceText(count.counted - count.expected);
}

QString cashMovementKindKey(const QString& kind) {
  if (kind == QLatin1String("deposit")) return QStringLiteral("cashDeposit");
  if (kind == QLatin1String("ownerDraw")) return QStringLiteral("cashOwnerDraw");
  return QStringLiteral("cashStoreExpense");
}

}  // namespace pos
