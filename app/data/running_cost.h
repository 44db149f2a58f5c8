#pragma once
// Stock and average cost of one product walked through purchase and return
// lines. The device's save and the cloud's purchase create both use this one
// rule, so the two agree to the unit. Header-only so that the cloud layer can
// use it: it lies below both.

#include <QtGlobal>
#include <limits>
#include <optional>

namespace pos {

// Nearest integer of num / den (den > 0), halves away from zero.
inline qint64 roundedQuotient(__int128 num, __int128 den) {
  const bool negative = num < 0;
  const __int128 n = negative ? -num : num;
  __int128 q = n / den;
  if ((n % den) * 2 >= den) ++q;
  return static_cast<qint64>(negative ? -q : q);
}

inline bool fitsInt64(__int128 v) {
  return v >= std::numeric_limits<qint64>::min() && v <= std::numeric_limits<qint64>::max();
}

struct RunningCost {
  qint64 stock = 0;
  qint64 averageCost = 0;

  // The starting average: averageCost, or purchasePrice when that is below 1.
  static qint64 startAverage(qint64 averageCost, qint64 purchasePrice) {
    return averageCost < 1 ? purchasePrice : averageCost;
  }

  // A purchase (or any kind but "return") or a return of `quantity` at `cost`.
  // False, changing nothing, when the new stock would not fit in 64 bits.
  bool apply(bool isReturn, qint64 quantity, qint64 cost) {
    const __int128 a = stock, f = averageCost, q = quantity, c = cost;
    const __int128 next = isReturn ? a - q : a + q;
    if (!fitsInt64(next)) return false;
    if (isReturn) {
      if (q > 0 && a - q > 0 && a * f - q * c > 0) averageCost = roundedQuotient(a * f - q * c, a - q);
    } else {
      if (q > 0) averageCost = (a < 1 || f < 1) ? cost : roundedQuotient(a * f + q * c, a + q);
    }
    stock = static_cast<qint64>(next);
    return true;
  }
};

// The average after a line's unit cost was corrected from `oldCost` to
// `newCost`: the units of that purchase still in stock (at most the whole
// stock) are revalued. The average stays when stock or quantity is not above
// 0, the cost is unchanged, or the revalued stock would be worth 0 or less.
inline qint64 costEditAverage(qint64 average, qint64 newCost, qint64 oldCost, qint64 quantity, qint64 stock) {
  if (stock <= 0 || quantity <= 0 || newCost == oldCost) return average;
  const __int128 n = __int128(average) * stock + (__int128(newCost) - oldCost) * qMin(quantity, stock);
  if (n <= 0) return average;
  return roundedQuotient(n, stock);
}

}  // namespace pos
