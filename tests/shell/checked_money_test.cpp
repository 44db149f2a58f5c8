// Hint figures computed while typing never wrap around: a figure too large
// for 64 bits reads "too large".

#include <gtest/gtest.h>
#include <limits>

#include "shell/format/checked_money.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"

namespace pos {
namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();

TEST(CheckedMoney, OverflowGivesTooLargeInsteadOfAWrappedNumber) {
  struct Case {
    std::optional<qint64> a, b, product;
  } cases[] = {
      {3, 1250, 3750},
      {-4, 25, -100},
      {999999999999999LL, 999999999999999LL, std::nullopt},  // 15 digits × 15 digits
      {kMax, 2, std::nullopt},
      {std::nullopt, 2, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(checkedProduct(c.a, c.b), c.product);
  EXPECT_EQ(checkedSum(kMax, 1), std::nullopt);
  EXPECT_EQ(checkedDifference(std::numeric_limits<qint64>::min(), 1), std::nullopt);
  EXPECT_EQ(checkedDifference(1000, 1250), -250);
  EXPECT_EQ(moneyOrTooLarge(checkedProduct(kMax, 10)), translate("valueTooLarge"));
  EXPECT_EQ(moneyOrTooLarge(3750), formatMoney(3750));
}

}  // namespace
}  // namespace pos
