#include "data/checked_amount.h"

namespace pos {

namespace {
constexpr ErrorKindText kAmountErrorTexts[] = {{"valueTooLarge", "valueTooLarge"}};
constexpr ErrorKindTable kAmountErrors{"AmountException", kAmountErrorTexts};
}  // namespace

const ErrorKindTable& errorKindTable(AmountError) { return kAmountErrors; }

}  // namespace pos
