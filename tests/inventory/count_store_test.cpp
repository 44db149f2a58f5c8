// Counts and their lines: saving per device, numbering, scope, recount and
// cancel, and the 64-bit guard of an added count.

#include "inventory_fixture.h"

#include <limits>

#include "data/app_exception.h"
#include "data/entities/inventory_line.h"
#include "data/result.h"

#include "data/checked_amount.h"
#include "inventory/inventory_scope.h"

namespace pos::test {
namespace {

// Drives the count repository over the fixture's temporary store, with products and counts made
// anew in each database test. Lines go in through save(), which expects success, or through
// saveCountLine directly where a refusal is the point. Results are read back through the
// repository or by counting table rows, so a refused write is checked in the store and not just in
// the returned error. setDevice decides which device the next save belongs to. The scope test
// calls plain functions on an in-memory count and stores nothing.
class CountStoreTest : public InventoryFixture {};

// The steps build on one another: 5 is stored, adding 3 gives 8, replacing gives 3. The add on the
// flagged line sends 3 onto a stored 3, so a result of 3 instead of 6 proves that it replaced.
TEST_F(CountStoreTest, AddReplaceAndRecountRulesOfOneDeviceLine) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 count = newCount();
  EXPECT_EQ(save(count, milk, 5).counted, 5);
  EXPECT_EQ(save(count, milk, 3, true).counted, 8);
  EXPECT_EQ(save(count, milk, 3, false).counted, 3);
  // The value is the number of lines newly flagged, so 0 is a valid answer; the fallback of -1
  // keeps a failed call apart from it.
  ASSERT_EQ(repo.requestRecount(count, milk).valueOr(-1), 1);
  EXPECT_EQ(repo.requestRecount(count, milk).valueOr(-1), 0) << "already flagged";
  const InventoryLine afterRecount = save(count, milk, 3, true);
  EXPECT_EQ(afterRecount.counted, 3) << "add on a flagged line replaces";
  EXPECT_FALSE(afterRecount.recount);
  EXPECT_EQ(rows(QStringLiteral("InventoryLine")), 1) << "one line per count, product and device";
  // The data source asks for the actor through a callback, so the switch reaches the existing
  // repository. The same product in the same count now gets a second row, while dev-A keeps its
  // one line.
  setDevice(QStringLiteral("dev-B"), QStringLiteral("Phone B"), QStringLiteral("Lina"));
  save(count, milk, 4, true);
  EXPECT_EQ(rows(QStringLiteral("InventoryLine")), 2);
  EXPECT_EQ(repo.listLinesForDevice(count, QStringLiteral("dev-A")).valueOr({}).size(), 1);
}

// Expected is taken from the product's stock at the time of each save. The counted quantity stays
// 9 in both calls, so the move from 10 to 7 can come from the stock alone.
TEST_F(CountStoreTest, ASaleBetweenTwoSavesChangesExpected) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 count = newCount();
  EXPECT_EQ(save(count, milk, 9).expected, 10);
  db.run(QStringLiteral("UPDATE Product SET stock = 7 WHERE id = ?"), {milk});
  EXPECT_EQ(save(count, milk, 9).expected, 7);
}

// Both ways of closing a count are tried, then an open count under a foreign owner. The row count
// at the end covers all three refusals at once.
TEST_F(CountStoreTest, ClosedCountsRefuseLinesAndWriteNothing) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 approved = newCount();
  ASSERT_TRUE(repo.approveCount(approved).isSuccess());
  const qint64 cancelled = newCount();
  ASSERT_TRUE(repo.cancelCount(cancelled).valueOr(false));
  // The fallback is true, so a failed call would break this expectation too: a second cancel must
  // succeed and answer false.
  EXPECT_FALSE(repo.cancelCount(cancelled).valueOr(true)) << "cancelling a closed count changes nothing";
  for (qint64 id : {approved, cancelled}) {
    const auto r = repo.saveCountLine(false, id, milk, 4, kOwner);
    ASSERT_TRUE(r.isFailure());
    EXPECT_EQ(r.error().toString(), QStringLiteral("Inventory count %1 is not open").arg(id));
  }
  const qint64 open = newCount();
  EXPECT_TRUE(repo.saveCountLine(false, open, milk, 4, QStringLiteral("other-owner")).isFailure());
  EXPECT_EQ(rows(QStringLiteral("InventoryLine")), 0);
}

// The stored count is the 64-bit maximum minus 1, so adding 5 would go 4 past the end. The line
// must still hold the old figure afterwards. A negative quantity is refused even when it replaces.
TEST_F(CountStoreTest, AnAddedCountOutsideTheRangeIsRefusedNotWrapped) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 count = newCount();
  save(count, milk, std::numeric_limits<qint64>::max() - 1);
  const auto r = repo.saveCountLine(true, count, milk, 5, kOwner);
  ASSERT_TRUE(r.isFailure());
  EXPECT_EQ(repo.listLinesForDevice(count, QStringLiteral("dev-A")).valueOr({}).value(0).counted,
            std::numeric_limits<qint64>::max() - 1);
  EXPECT_TRUE(repo.saveCountLine(false, count, milk, -1, kOwner).isFailure());
}

// The three cases differ by one in the starting count: adding 6130000000017 lands on the maximum
// minus 1, exactly on the maximum, and one beyond it. The limit itself is therefore an accepted
// value.
TEST_F(CountStoreTest, AnAddedCountJustBelowAtAndPastTheLimit) {
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  struct Case {
    const char* name;
    qint64 first, added;
    std::optional<qint64> counted;  // none: refused
  } cases[] = {
      {"just below", kMax - 6130000000018, 6130000000017, kMax - 1},
      {"at the limit", kMax - 6130000000017, 6130000000017, kMax},
      // A barcode scanned into the quantity, added to a count already at the limit.
      {"past the limit", kMax - 6130000000016, 6130000000017, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new product and count for each case keep an earlier line from being added to, and let the
    // first listed line be the one under test.
    const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
    const qint64 count = newCount();
    save(count, milk, c.first);
    const auto r = repo.saveCountLine(true, count, milk, c.added, kOwner);
    // Read before the branch because both outcomes check the stored figure: the new sum on
    // success, the untouched first count on refusal.
    const qint64 stored = repo.listLinesForDevice(count, QStringLiteral("dev-A")).valueOr({}).value(0).counted;
    if (c.counted) {
      ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
      EXPECT_EQ(stored, *c.counted);
      continue;
    }
    ASSERT_TRUE(r.isFailure());
    EXPECT_TRUE(r.error().is(AmountError::valueTooLarge)) << r.error().toString().toStdString();
    EXPECT_EQ(stored, c.first) << "the line stays as it was";
  }
}

// The number after the highest one with the same code and year is expected, padded to at least
// three digits, so 999 is followed by 1000. An empty code drops its dash as well. The codes % and
// _ are SQL LIKE wildcards: if _ matched as one, A-I-2026-050 would count and the answer would be
// 051 instead of 003.
TEST_F(CountStoreTest, NumbersRunPerDeviceCodeAndMatchTheCodeLiterally) {
  struct Case {
    QString code;
    QStringList existing;
    QString next;
  };
  const QList<Case> cases = {
      {QStringLiteral("B"), {}, QStringLiteral("B-I-2026-001")},
      {QString(), {}, QStringLiteral("I-2026-001")},
      {QString(), {QStringLiteral("I-2026-999")}, QStringLiteral("I-2026-1000")},
      {QStringLiteral("B"),
       {QStringLiteral("B-I-2025-007"), QStringLiteral("C-I-2026-004")},
       QStringLiteral("B-I-2026-001")},
      {QStringLiteral("%"), {QStringLiteral("X-I-2026-050")}, QStringLiteral("%-I-2026-001")},
      {QStringLiteral("_"),
       {QStringLiteral("A-I-2026-050"), QStringLiteral("_-I-2026-002")},
       QStringLiteral("_-I-2026-003")},
  };
  for (const Case& c : cases) {
    // Cases share one store, so the counts of the previous case must go or their numbers would
    // push the next one up.
    db.run(QStringLiteral("DELETE FROM InventoryCount"));
    for (const QString& n : c.existing) newCount(QStringLiteral("all"), {}, false, n);
    EXPECT_EQ(repo.nextInventoryCountNumber(kOwner, c.code, 2026).value_or(QString()), c.next) << c.code.toStdString();
  }
}

TEST_F(CountStoreTest, ScopeIdsAndScopeRules) {
  // Numbers, numeric strings and whole-valued decimals become ids; the entry "x" is dropped
  // without spoiling the rest of the list.
  EXPECT_EQ(parseScopeIds(QStringLiteral("[1, \"2\", \"x\", 3.0]")), (QList<qint64>{1, 2, 3}));
  EXPECT_TRUE(parseScopeIds(QStringLiteral("not json")).isEmpty());
  InventoryCount c;
  c.scope = QStringLiteral("categories");
  // A categories scope with no ids must match nothing, not everything, hence a condition that is
  // false for every row.
  EXPECT_EQ(inventoryScopeFilter(c).condition, QStringLiteral("0 = 1"));
  EXPECT_FALSE(isInCountScope(c, 4, 1));
  c.scopeIds = {4};
  EXPECT_TRUE(isInCountScope(c, 4, 1));
  EXPECT_FALSE(isInCountScope(c, std::nullopt, 1)) << "no category: out of a categories scope";
  // The same id list {4} is now read as product ids. Product 4 is in scope without a category,
  // while product 9 is out although its category is 4.
  c.scope = QStringLiteral("products");
  EXPECT_TRUE(isInCountScope(c, std::nullopt, 4));
  EXPECT_FALSE(isInCountScope(c, 4, 9));
}

// The second count gets three lines, milk and tea from dev-A and milk from dev-B, which make two
// counted products. The first count also has a milk line, but cancelling it must keep that line
// out of the open ones.
TEST_F(CountStoreTest, ListsNewestFirstWithCountedProductsAndOpenLinesOfAProduct) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 tea = addProduct(QStringLiteral("Tea"), 3);
  const qint64 first = newCount(QStringLiteral("all"), {}, false, QStringLiteral("I-2026-001"));
  const qint64 second = newCount(QStringLiteral("all"), {}, false, QStringLiteral("I-2026-002"));
  save(second, milk, 1);
  save(second, tea, 1);
  setDevice(QStringLiteral("dev-B"), QStringLiteral("Phone B"), QStringLiteral("Lina"));
  save(second, milk, 2);
  save(first, milk, 2);
  ASSERT_TRUE(repo.cancelCount(first).valueOr(false));
  const auto listed = repo.listCounts(kOwner, 1, 0).valueOr({});
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(*listed[0].id, second);
  EXPECT_EQ(listed[0].countedProducts, 2);
  // Skipping one entry reaches the older count, which shows that a cancelled count is still
  // listed.
  EXPECT_EQ(repo.listCounts(kOwner, 30, 1).valueOr({}).value(0).id, first);
  const auto open = repo.listOpenLinesForProduct(milk).valueOr({});
  ASSERT_EQ(open.size(), 2) << "only the open count's lines, from every device";
  EXPECT_EQ(open[0].second.value_or(QString()), QStringLiteral("I-2026-002"));
}

// A device's lines are read off the statement by the rules the row reader
// applies to the same row: cells of the types the program writes and cells
// of any other type, blank texts, missing times, and a row the reader refuses
// (with its error).
TEST_F(CountStoreTest, ADevicesLinesReadAsTheRowReaderReadsThem) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 count = newCount();
  // The cells are SQL literals for the eleven columns from createdById to updatedAt. Each row uses
  // dev-T, the device asked for below.
  struct Case {
    const char* what;
    const char* cells;  // after id, countId, productId, deviceId
  };
  const Case cases[] = {
      {"as the program writes them",
       "'owner-1', 'Lait', 5, 7, 0, 'u-1', 'Samir', 'dev-T', 'Till', '2026-01-01T10:00:00.000', "
       "'2026-01-01T10:00:00.000'"},
      {"a recount, a blank name, no actor but the device",
       "'owner-1', '   ', 5, 7, 1, NULL, '', 'dev-T', ' ', '2026-01-01T10:00:00.000', '2026-01-01T10:00:00.000'"},
      {"no times", "'owner-1', NULL, 0, 0, 0, NULL, NULL, 'dev-T', NULL, NULL, NULL"},
      {"figures as text and a fraction",
       "'owner-1', 'x', 'many', 2.5, 0, NULL, NULL, 'dev-T', NULL, '2026-01-01', '2026-01-02'"},
      {"a recount flag other than 1", "'owner-1', 'x', 1, 1, 2, NULL, NULL, 'dev-T', NULL, 'a', 'b'"},
      {"a recount flag as text", "'owner-1', 'x', 1, 1, 'yes', NULL, NULL, 'dev-T', NULL, 'a', 'b'"},
      {"a number for a time and a blob for a name",
       "'owner-1', X'41', 1, 1, 0, X'42', NULL, 'dev-T', NULL, 2026, 3.5"},
      {"an owner that is no text", "X'00', 'x', 1, 1, 0, NULL, NULL, 'dev-T', NULL, 'a', 'b'"},
  };
  qint64 id = 900000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db.run(QStringLiteral("DELETE FROM InventoryLine"));
    // The cells are spliced into the statement because literals such as NULL or X'41' must be
    // parsed as SQL; bound as text they would arrive as strings.
    db.run(QStringLiteral("INSERT INTO InventoryLine (id, countId, productId, createdById, productName, expected, "
                          "counted, recount, userId, userName, deviceId, deviceName, createdAt, updatedAt) "
                          "VALUES (?, ?, ?, %1)")
               .arg(QString::fromLatin1(c.cells)),
           {++id, count, milk});
    // The reference result: the row goes through the map reader, and a refusal is thrown so that
    // guarded yields a failure comparable with the one from the direct read. No device filter is
    // needed, as the table holds one row.
    const auto expected = guarded([&] {
      QList<InventoryLine> lines;
      for (const RowMap& row : db.select(QStringLiteral("SELECT * FROM InventoryLine"))) {
        const auto model = InventoryLineModel::fromMap(row);
        if (model.isFailure()) throw MessageException(model.error().toString());
        lines << InventoryLine::fromModel(model.data());
      }
      return lines;
    });
    const auto read = guarded([&] { return local->listLinesForDevice(count, QStringLiteral("dev-T")); });
    // No case states its own outcome; the two readers must agree, either on the same line or on
    // the same error text.
    ASSERT_EQ(read.isSuccess(), expected.isSuccess());
    if (expected.isFailure()) {
      EXPECT_EQ(read.error().toString(), expected.error().toString());
      continue;
    }
    ASSERT_EQ(read.data().size(), 1);
    EXPECT_EQ(read.data(), expected.data());
  }
}

}  // namespace
}  // namespace pos::test
