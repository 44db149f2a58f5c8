// List orders of movements and purchases.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "data/entities/account_movement.h"
#include "data/entities/purchase.h"

using namespace pos;

namespace {
Purchase purchase(qint64 id, std::optional<QString> createdAt) {
  Purchase p;
  p.id = id;
  p.createdAt = std::move(createdAt);
  return p;
}
QList<qint64> ids(const QList<Purchase>& list) {
  QList<qint64> out;
  for (const auto& p : list) out << p.id;
  return out;
}
}  // namespace

TEST(ListOrder, PurchasesWithoutATimeGoLastInTheirGivenOrder) {
  QList<Purchase> list{
      purchase(1, std::nullopt),
      purchase(2, "2024-01-01T09:00:00.000"),
      purchase(3, "not a time"),
      purchase(4, "2024-03-01T09:00:00.000"),
      purchase(5, ""),
      purchase(6, "2024-02-01T09:00:00.000123"),
      purchase(7, "2024-02-01T09:00:00.000"),  // same instant as 6 to the millisecond: keeps given order
  };
  // The dated rows run March, February, January, giving 4, 6, 7, 2. Unreadable text counts as no
  // time, so 3 stays between 1 and 5.
  sortPurchasesNewestFirst(list);
  EXPECT_EQ(ids(list), (QList<qint64>{4, 6, 7, 2, 1, 3, 5}));
}

TEST(ListOrder, PurchaseSortIsStableOnLargeMixedLists) {
  // Many rows without a time among dated ones: a comparison that called them
  // "equal" to everything would break the sort's preconditions here.
  QList<Purchase> list;
  // The fixed seed gives the same list on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (qint64 i = 0; i < 2000; ++i) {
    // A remainder of 0 leaves the row undated, about one in three. The others get a day from 01 to
    // 28, so many dated rows share the same time.
    const int r = static_cast<int>(rng() % 3);
    if (r == 0)
      list << purchase(i, std::nullopt);
    else
      list << purchase(i, QStringLiteral("2024-01-%1T10:00:00.000").arg(1 + rng() % 28, 2, 10, QLatin1Char('0')));
  }
  // Recorded before sorting, as the list is sorted in place.
  QList<qint64> undatedBefore;
  for (const auto& p : list)
    if (!p.createdAt) undatedBefore << p.id;
  sortPurchasesNewestFirst(list);
  ASSERT_EQ(list.size(), 2000);
  const auto firstUndated = std::find_if(list.begin(), list.end(), [](const Purchase& p) { return !p.createdAt; });
  // No dated row may follow the first undated one; this also lets the next check dereference
  // createdAt.
  EXPECT_TRUE(std::all_of(firstUndated, list.end(), [](const Purchase& p) { return !p.createdAt; }));
  // Days are padded to two digits, so comparing the texts gives the same order as comparing the
  // times. Equal neighbours are accepted.
  EXPECT_TRUE(std::is_sorted(list.begin(), firstUndated,
                             [](const Purchase& a, const Purchase& b) { return *a.createdAt > *b.createdAt; }));
  QList<qint64> undatedAfter;
  for (auto it = firstUndated; it != list.end(); ++it) undatedAfter << it->id;
  EXPECT_EQ(undatedAfter, undatedBefore);
}

TEST(ListOrder, AccountMovementsNewestFirstThenLargerId) {
  auto mv = [](qint64 id, std::optional<QString> at) {
    AccountMovement m;
    m.id = id;
    m.createdAt = std::move(at);
    return m;
  };
  QList<AccountMovement> list{mv(1, "2024-01-01T10:00:00.000"), mv(2, std::nullopt), mv(3, "2024-01-02T10:00:00.000"),
                              mv(4, "2024-01-01T10:00:00.000")};
  sortAccountMovementsNewestFirst(list);
  QList<qint64> got;
  for (const auto& m : list) got << m.id;
  // Movement 3 is a day newer. 4 and 1 share a time, so the larger id leads, and 2 has no time and
  // goes last.
  EXPECT_EQ(got, (QList<qint64>{3, 4, 1, 2}));
  // The helper sets no customer, so all four movements are found under customer 0 and none under
  // 9.
  EXPECT_EQ(movementsOfCustomer(list, 0).size(), 4);
  EXPECT_TRUE(movementsOfCustomer(list, 9).isEmpty());
}
