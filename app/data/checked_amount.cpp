/*
 * Carries an empty operand through a chain of amount steps and hands present values to the
 * header's overflow-checking overloads.
 */
#include "data/checked_amount.h"

namespace pos {

namespace {
constexpr ErrorKindText kAmountErrorTexts[] = {{"valueTooLarge", "valueTooLarge"}};
constexpr ErrorKindTable kAmountErrors{"AmountException", kAmountErrorTexts};
}  // namespace

const ErrorKindTable& errorKindTable(AmountError) { return kAmountErrors; }

std::optional<qint64> checkedSum(std::optional<qint64> a, std::optional<qint64> b) {
  if (!a || !b) return std::nullopt;
  // The dereference selects the plain qint64 overload; passing a and b themselves would recurse
  // without end.
  return checkedSum(*a, *b);
}
std::optional<qint64> checkedDifference(std::optional<qint64> a, std::optional<qint64> b) {
  if (!a || !b) return std::nullopt;
  return checkedDifference(*a, *b);
}
std::optional<qint64> checkedProduct(std::optional<qint64> a, std::optional<qint64> b) {
  if (!a || !b) return std::nullopt;
  return checkedProduct(*a, *b);
}
std::optional<qint64> checkedNegation(std::optional<qint64> a) {
  if (!a) return std::nullopt;
  // A present value gives none only when it is the smallest qint64.
  return checkedNegation(*a);
}

}  // namespace pos
