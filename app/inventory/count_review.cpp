/*
 * Works out the differences of a count's lines, adds them up for the review and puts the lines in
 * review order. The value difference builds on the quantity difference, and both the summary and
 * the sort start from these two. Results beyond the 64-bit range stop at its limits instead of
 * wrapping.
 */
#include "inventory/count_review.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace pos {

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// A sum overflows only when both parts have the same sign, so the sign of b tells which limit was
// passed.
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
  // In a product that overflowed neither factor is zero, so different signs mean a result below
  // the range: a huge shortage at a positive cost gives kMin.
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
    // Shortages are kept as positive amounts. -kMin does not fit in 64 bits, so kMax takes its
    // place.
    if (q < 0) s.shortageQuantity = saturatedAdd(s.shortageQuantity, q == kMin ? kMax : -q);
    if (q > 0) s.surplusQuantity = saturatedAdd(s.surplusQuantity, q);
    if (v < 0) s.shortageValue = saturatedAdd(s.shortageValue, v == kMin ? kMax : -v);
    if (v > 0) s.surplusValue = saturatedAdd(s.surplusValue, v);
  }
  return s;
}

void sortReviewLines(QList<CountReviewLine>& lines) {
  // Each line's keys worked out once and the lines moved once: comparing the
  // lines themselves worked both differences out again at every comparison,
  // and each merge moved whole lines.
  struct Key {
    bool recount;
    quint64 value;
    quint64 quantity;
    // The line's index in the unsorted list, used to read its name and to move it afterwards.
    qsizetype at;
  };
  const QList<CountReviewLine>& in = lines;
  std::vector<Key> keys;
  keys.reserve(size_t(in.size()));
  for (qsizetype i = 0; i < in.size(); ++i) {
    const CountReviewLine& l = in[i];
    keys.push_back({l.needsRecount, magnitude(l.valueDifference()), magnitude(l.quantityDifference()), i});
  }
  std::stable_sort(keys.begin(), keys.end(), [&in](const Key& a, const Key& b) {
    if (a.recount != b.recount) return a.recount;
    if (a.value != b.value) return a.value > b.value;
    if (a.quantity != b.quantity) return a.quantity > b.quantity;
    return in[a.at].name < in[b.at].name;
  });
  QList<CountReviewLine> sorted;
  sorted.reserve(in.size());
  // Lines are moved out only now: the comparison above still reads their names through in.
  for (const Key& k : keys) sorted.append(std::move(lines[k.at]));
  lines = std::move(sorted);
}

}  // namespace pos
