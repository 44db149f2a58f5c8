/*
 * Turns a checked amount into money text, and an empty one into the translated notice.
 */
#include "shell/format/checked_money.h"

#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"

namespace pos {

QString moneyOrTooLarge(std::optional<qint64> amount) {
  return amount ? formatMoney(*amount) : translate(QStringLiteral("valueTooLarge"));
}

}  // namespace pos
