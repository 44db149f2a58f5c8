#pragma once
// Money figures shown as hints while the user types (line totals, profits):
// computed with the checked arithmetic (data/checked_amount.h), so a huge
// entry shows the translated "valueTooLarge" instead of a wrapped, negative
// or nonsense number.

#include <QString>
#include <QtGlobal>
#include <optional>

#include "data/checked_amount.h"

namespace pos {

// formatMoney of the value in the interface locale, or "valueTooLarge".
QString moneyOrTooLarge(std::optional<qint64> amount);

}  // namespace pos
