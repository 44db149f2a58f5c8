#include "inventory/count_review.h"

#include <algorithm>
#include <limits>

namespace pos {

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

qint64 saturatedAdd(qint64 a, qint64 b) {
  if (auto s = checkedSum(a, b)) return *s;
  return b > 0 ? kMax : kMin;
}

// |v| without overflow for kMin.
quint64 magnitude(qint64 v) { return v < 0 ? quint64(0) - quint64(v) : quint64(v); }

}  // namespace

qint64 CountReviewLine::quantityDifference() const {
  if (needsRecount) return 0;
  if (auto d = checkedDifference(counted, expected)) return *d;
  return counted > expected ? kMax : kMin;
}

qint64 CountReviewLine::valueDifference() const {
  const qint64 q = quantityDifference();
  if (auto v = checkedProduct(q, unitCost)) return *v;
  return (q < 0) != (unitCost < 0) ? kMin : kMax;
}

QString CountReviewLine::actorText() const {
  QStringList parts;
  if (userName && !userName->trimmed().isEmpty()) parts << *userName;
  if (deviceName && !deviceName->trimmed().isEmpty()) parts << *deviceName;
  return parts.join(QStringLiteral(" • "));
}

CountReviewSummary CountReview::summary() const {
  CountReviewSummary s;
  s.notCounted = notCounted;
  for (const CountReviewLine& l : lines) {
    if (l.needsRecount) {
      ++s.recountCount;
      continue;
    }
    ++s.countedCount;
    const qint64 q = l.quantityDifference();
    const qint64 v = l.valueDifference();
    if (q == 0) {
      ++s.matchingCount;
    } else {
      ++s.changedCount;
    }
    if (q < 0) s.shortageQuantity = saturatedAdd(s.shortageQuantity, q == kMin ? kMax : -q);
    if (q > 0) s.surplusQuantity = saturatedAdd(s.surplusQuantity, q);
    if (v < 0) s.shortageValue = saturatedAdd(s.shortageValue, v == kMin ? kMax : -v);
    if (v > 0) s.surplusValue = saturatedAdd(s.surplusValue, v);
  }
  return s;
}

void sortReviewLines(QList<CountReviewLine>& lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const CountReviewLine& a, const CountReviewLine& b) {
    if (a.needsRecount != b.needsRecount) return a.needsRecount;
    const quint64 va = magnitude(a.valueDifference()), vb = magnitude(b.valueDifference());
    if (va != vb) return va > vb;
    const quint64 qa = magnitude(a.quantityDifference()), qb = magnitude(b.quantityDifference());
    if (qa != qb) return qa > qb;
    return a.name < b.name;
  });
}

}  // namespace pos
