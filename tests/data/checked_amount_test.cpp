// Money and quantity arithmetic refuses past the 64-bit range, at the very
// edge and beyond, instead of wrapping; the refusal is a typed error that a
// guarded repository call hands back as a Failure.

#include <gtest/gtest.h>
#include <QString>
#include <limits>
#include <optional>
#include <utility>

#include "data/checked_amount.h"
#include "data/result.h"

namespace pos {
namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
// 2^63 − 1 = 7 × 1317624576693539401: a product that lands exactly on the limit.
constexpr qint64 kSeventhOfMax = 1317624576693539401;

TEST(CheckedAmount, SumsDifferencesAndProductsJustBelowAtAndPastTheLimit) {
  enum class Op { sum, difference, product };
  struct Case {
    const char* name;
    Op op;
    qint64 a, b;
    std::optional<qint64> result;
  } cases[] = {
      {"sum below", Op::sum, kMax - 2, 1, kMax - 1},
      {"sum at", Op::sum, kMax - 1, 1, kMax},
      {"sum past", Op::sum, kMax, 1, std::nullopt},
      {"sum past below", Op::sum, kMin, -1, std::nullopt},
      {"difference at", Op::difference, kMin + 1, 1, kMin},
      {"difference past", Op::difference, kMin, 1, std::nullopt},
      {"difference past above", Op::difference, kMax, -1, std::nullopt},
      // A scanned 13-digit code as the quantity of a line priced 2,000,000.
      {"line below", Op::product, 2000000, 4611686018427, 9223372036854000000},
      {"line at", Op::product, 7, kSeventhOfMax, kMax},
      {"line past", Op::product, 2000000, 6130000000017, std::nullopt},
      {"negative past", Op::product, -2, kSeventhOfMax * 4, std::nullopt},
      {"smallest times -1", Op::product, kMin, -1, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<qint64> got = c.op == Op::sum          ? checkedSum(c.a, c.b)
                                      : c.op == Op::difference ? checkedDifference(c.a, c.b)
                                                               : checkedProduct(c.a, c.b);
    EXPECT_EQ(got, c.result) << c.name;
    // The throwing form gives the same value, or refuses where it gives none.
    std::optional<qint64> thrown;
    try {
      thrown = c.op == Op::sum          ? sumOrThrow(c.a, c.b)
               : c.op == Op::difference ? differenceOrThrow(c.a, c.b)
                                        : productOrThrow(c.a, c.b);
    } catch (const AmountException&) {
      thrown.reset();
    }
    EXPECT_EQ(thrown, c.result) << c.name << ", thrown";
  }
  for (const auto& [a, negated] : {std::pair<qint64, std::optional<qint64>>{kMin, std::nullopt},
                                   {kMin + 1, kMax}, {kMax, kMin + 1}, {0, 0}, {-5, 5}}) {
    EXPECT_EQ(checkedNegation(a), negated) << a;
    std::optional<qint64> thrown;
    try {
      thrown = negationOrThrow(a);
    } catch (const AmountException&) {
      thrown.reset();
    }
    EXPECT_EQ(thrown, negated) << a << ", thrown";
  }
  // A refused step refuses the whole chain.
  EXPECT_EQ(checkedSum(checkedProduct(kMax, 2), -kMax), std::nullopt);
}

TEST(CheckedAmount, ATotalOfLinesEachFineAloneRefusesOnceItsSumLeavesTheRange) {
  struct Case {
    const char* name;
    int lines;
    qint64 price, quantity;
    std::optional<qint64> total;
  } cases[] = {
      {"below", 7, 1, kSeventhOfMax - 1, 7 * (kSeventhOfMax - 1)},
      {"at", 7, 1, kSeventhOfMax, kMax},
      {"past", 8, 1, kSeventhOfMax, std::nullopt},
      {"many small past", 10, 1000000000, 1000000000, std::nullopt},
  };
  for (const Case& c : cases) {
    AmountTotal total;
    for (int i = 0; i < c.lines; ++i) total.addProduct(c.price, c.quantity);
    EXPECT_EQ(total.value(), c.total) << c.name;
    // Once refused it stays refused, whatever comes after.
    total.subtract(kMax);
    if (!c.total) {
      EXPECT_FALSE(total.fits()) << c.name;
    }
  }
  qint64 into = kMax - 1;
  EXPECT_TRUE(addInto(into, 1));
  EXPECT_EQ(into, kMax);
  EXPECT_FALSE(addInto(into, 1));
  EXPECT_EQ(into, kMax) << "a refused sum leaves the total as it was";
}

TEST(CheckedAmount, TheRefusalIsATypedErrorShownAsValueTooLarge) {
  const Result<qint64> refused = guarded([] { return productOrThrow(2000000, 6130000000017, "line"); });
  ASSERT_TRUE(refused.isFailure());
  EXPECT_TRUE(refused.error().is(AmountError::valueTooLarge));
  EXPECT_EQ(refused.error().toString(), QStringLiteral("AmountException(valueTooLarge)"));
  EXPECT_EQ(refused.error().textKey(), QStringLiteral("valueTooLarge"));
  EXPECT_EQ(refused.error().message, QStringLiteral("line"));
  EXPECT_EQ(guarded([] { return sumOrThrow(kMax - 1, 1); }).valueOr(0), kMax);
  EXPECT_TRUE(guarded([] { return differenceOrThrow(kMin, 1); }).error().is(AmountError::valueTooLarge));
}

}  // namespace
}  // namespace pos
