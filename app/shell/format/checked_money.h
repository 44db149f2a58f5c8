#pragma once
// Money figures shown as hints while the user types (line totals, profits):
// computed with overflow checks, so a huge entry shows the translated
// "valueTooLarge" instead of a wrapped, negative or nonsense number.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace pos {

// a × b, or nothing when it does not fit in 64 bits (or an input is missing).
std::optional<qint64> checkedProduct(std::optional<qint64> a, std::optional<qint64> b);
// a + b / a − b, with the same rule.
std::optional<qint64> checkedSum(std::optional<qint64> a, std::optional<qint64> b);
std::optional<qint64> checkedDifference(std::optional<qint64> a, std::optional<qint64> b);

// formatMoney of the value in the interface locale, or "valueTooLarge".
QString moneyOrTooLarge(std::optional<qint64> amount);

}  // namespace pos
