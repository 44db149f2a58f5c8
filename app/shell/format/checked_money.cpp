#include "shell/format/checked_money.h"

#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"

namespace pos {

std::optional<qint64> checkedProduct(std::optional<qint64> a, std::optional<qint64> b) {
  qint64 out = 0;
  if (!a || !b || __builtin_mul_overflow(*a, *b, &out)) return std::nullopt;
  return out;
}

std::optional<qint64> checkedSum(std::optional<qint64> a, std::optional<qint64> b) {
  qint64 out = 0;
  if (!a || !b || __builtin_add_overflow(*a, *b, &out)) return std::nullopt;
  return out;
}

std::optional<qint64> checkedDifference(std::optional<qint64> a, std::optional<qint64> b) {
  qint64 out = 0;
  if (!a || !b || __builtin_sub_overflow(*a, *b, &out)) return std::nullopt;
  return out;
}

QString moneyOrTooLarge(std::optional<qint64> amount) {
  return amount ? formatMoney(*amount) : translate(QStringLiteral("valueTooLarge"));
}

}  // namespace pos
