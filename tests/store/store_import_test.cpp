// The import plan (same store: keep or replace; another store: new ids with
// every reference rewritten) and its write.

#include "store_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "sync/store_data/store_export_file.h"

namespace pos::test {
namespace {

// Checks what an import does to a store's rows, first as a plan that is computed and then written,
// later as a stream read straight from the file's bytes. Tests that need ordinary data fill a
// store through the fixture and export it; tests that need broken or odd references build the file
// by hand. Expectations are read either from the planned rows, before anything is written, or from
// the database after the write. The streaming tests send the same bytes through both ways on two
// copies of one database and compare the results as text.
class StoreImportTest : public StoreFixture {
 protected:
  // EXPECT is used here because GoogleTest's ASSERT macros only work in functions that return
  // void.
  StoreExportFile exported(const QString& store, const StoreDataParts& parts = everyStoreDataPart()) {
    auto file = copyStoreSnapshot(StoreDataService::exportStore(db, parts, store, std::nullopt));
    EXPECT_TRUE(file.isSuccess());
    return file.data();
  }
  // The order of the argument becomes the file's table order, so a test decides which rows come
  // before which.
  static StoreExportFile fileOf(const QString& store, const QList<QPair<QString, QList<RowMap>>>& tables) {
    StoreExportFile f;
    f.storeId = store;
    for (const auto& [name, rows] : tables) {
      f.tableOrder.append(name);
      f.tables.insert(name, rows);
    }
    return f;
  }
  static QStringList tablesOf(const StoreImportPlan& plan) {
    QStringList out;
    for (const auto& t : plan.rows) out.append(t.first);
    return out;
  }
  // Gives the table's first row, or an empty row when the plan lacks the table or has no rows for
  // it; value(0) does not assert on an empty list.
  static RowMap only(const StoreImportPlan& plan, const QString& table) {
    for (const auto& t : plan.rows)
      if (t.first == table) return t.second.value(0);
    return {};
  }
};

TEST_F(StoreImportTest, FullPlanWritesTheFourteenTablesInOrder) {
  fillStore(kStoreB, 5000);
  const StoreImportPlan plan =
      StoreDataService::planImport(db, exported(kStoreB), everyStoreDataPart(), false, kStoreA);
  // Referenced tables come before the tables that point at them: Category before Product,
  // Transaction before OrderedProduct. AccountMovement is last because it points at both a
  // customer and a transaction.
  EXPECT_EQ(tablesOf(plan), (QStringList{"Category", "Product", "StockMovement", "InventoryCount", "InventoryLine",
                                         "Customer", "CustomerAccount", "Supplier", "Purchase", "Transaction",
                                         "OrderedProduct", "Expense", "CashCount", "AccountMovement"}));
  EXPECT_EQ(plan.counts.value(StoreDataPart::transactions), 2);
  // Counts are kept per part, not per table: two transactions and six for the other parts. Rows of
  // dependent tables such as OrderedProduct show up only in rowCount: thirteen tables with one row
  // and Transaction with two make 15.
  EXPECT_EQ(plan.countSum(), 8);
  EXPECT_EQ(plan.rowCount(), 15);
}

TEST_F(StoreImportTest, SameStoreKeepLeavesRowsReplaceOverwritesAndOtherStoresKeysAreNeverTouched) {
  // A backup of store A; then A renames its category and store B holds a row
  // under one of the backup's keys.
  fillStore(kStoreA, 1000);
  // Has to be taken before the edits below, so that the backup still holds the old category name,
  // the expense and the supplier.
  const StoreExportFile backup = exported(kStoreA);
  // The three edits give one case each: a row present on both sides with different content, a row
  // missing from the store, and a key now owned by another store.
  db.run(QStringLiteral("UPDATE \"Category\" SET name = 'renamed' WHERE id = 1001"));
  db.run(QStringLiteral("DELETE FROM \"Expense\" WHERE id = 1012"));
  db.run(QStringLiteral("DELETE FROM \"Supplier\" WHERE id = 1009"));
  put(QStringLiteral("Supplier"), {{"id", 1009LL}, {"createdById", kStoreB}, {"name", "B's"}});
  const struct {
    bool replace;
    const char* categoryName;
  } cases[] = {{false, "renamed"}, {true, "خضر"}};
  // Keep has to run first. It leaves the category as 'renamed', so the replace run still finds
  // something to overwrite; the other way round the keep case would start from the restored name.
  for (const auto& c : cases) {
    const StoreImportPlan plan = StoreDataService::planImport(db, backup, everyStoreDataPart(), c.replace, kStoreA);
    StoreDataService::writePlan(db, plan);
    EXPECT_EQ(row(QStringLiteral("Category"), 1001)->value(QStringLiteral("name")).toString(),
              QString::fromUtf8(c.categoryName))
        << c.replace;
    // The keep run brings the deleted expense back. The replace run then meets it under the same
    // key and must not add a second one.
    EXPECT_EQ(count(QStringLiteral("Expense"), QStringLiteral("id = 1012")), 1) << c.replace;
    EXPECT_EQ(row(QStringLiteral("Supplier"), 1009)->value(QStringLiteral("createdById")).toString(), kStoreB)
        << c.replace;
    // The file's one supplier has a key held by store B, so it is left out of the plan, and a part
    // with nothing to write has no entry in counts at all, not a zero.
    EXPECT_FALSE(plan.counts.contains(StoreDataPart::suppliers)) << c.replace;
  }
}

TEST_F(StoreImportTest, OtherStoreFileImportedTwiceAddsEverythingTwiceUnderNewIds) {
  fillStore(kStoreB, 5000);
  const StoreExportFile file = exported(kStoreB);
  // Replace is on, yet nothing is overwritten: rows from another store get fresh ids in each plan,
  // so the second import cannot meet the keys of the first.
  for (int i = 0; i < 2; ++i)
    StoreDataService::writePlan(db, StoreDataService::planImport(db, file, everyStoreDataPart(), true, kStoreA));
  // Two imports of one row give 2, and of the two transactions 4. Wrapping the literal in
  // QByteArray makes == compare the text and not the pointers.
  for (const char* table : {"Category", "Product", "StockMovement", "InventoryCount", "InventoryLine", "Customer",
                            "Supplier", "Purchase", "Transaction", "Expense", "CashCount", "AccountMovement"})
    EXPECT_EQ(owned(QString::fromLatin1(table), kStoreA), table == QByteArray("Transaction") ? 4 : 2) << table;
  // This table and the next are counted over both stores: one source row plus two imported copies.
  EXPECT_EQ(count(QStringLiteral("OrderedProduct")), 3);
  EXPECT_EQ(count(QStringLiteral("CustomerAccount")), 3);
  EXPECT_EQ(owned(QStringLiteral("Product"), kStoreB), 1);  // the source store is untouched
  // Imported rows start as not yet uploaded.
  EXPECT_EQ(count(QStringLiteral("StockMovement"), QStringLiteral("createdById = ? AND uploaded = 0"), {kStoreA}), 2);
}

TEST_F(StoreImportTest, OtherStoreRemapFollowsNewIdsAndDropsOrphans) {
  // The ids differ from table to table, so a reference looked up among the wrong table's rows
  // would not find a match by luck. Ids such as 999, 777 or 888 further down belong to no row of
  // the file.
  const qlonglong cat = 11, p1 = 21, p2 = 22, c1 = 31, s1 = 41, r1 = 42, n1 = 51;
  const StoreExportFile file = fileOf(
      kStoreB,
      {{"Category", {{{"id", cat}, {"name", "c"}, {"notAColumn", "dropped"}}}},
       {"Product",
        {{{"id", p1}, {"name", "a"}, {"categoryId", cat}}, {{"id", p2}, {"name", "b"}, {"categoryId", 999LL}}}},
       {"StockMovement",
        {{{"id", 61LL}, {"productId", p1}, {"type", "in"}, {"quantity", 1LL}, {"refId", 5LL}},
         {{"id", 62LL}, {"productId", 777LL}, {"type", "in"}, {"quantity", 1LL}}}},
       {"InventoryCount", {{{"id", n1}, {"scope", "products"}, {"scopeIds", QStringLiteral("[21,\"22\",999]")}}}},
       {"InventoryLine",
        {{{"id", 71LL}, {"countId", n1}, {"productId", p1}}, {{"id", 72LL}, {"countId", 9LL}, {"productId", p1}}}},
       {"Customer", {{{"id", c1}, {"name", "x"}}}},
       {"CustomerAccount",
        {{{"customerId", c1}, {"currentBalance", 5LL}}, {{"customerId", 888LL}, {"currentBalance", 1LL}}}},
       {"Purchase",
        {{{"id", 81LL}, {"itemsJson", QStringLiteral("[{\"productId\":22,\"quantity\":1},{\"productId\":5},7]")}}}},
       {"Transaction",
        {{{"id", r1}, {"kind", "return"}, {"sourceTransactionId", s1}, {"customerId", c1}},
         {{"id", s1}, {"kind", "sale"}, {"customerId", 555LL}}}},
       {"OrderedProduct",
        {{{"id", 91LL}, {"transactionId", s1}, {"productId", 555LL}},
         {{"id", 92LL}, {"transactionId", 4LL}, {"productId", p1}}}},
       {"AccountMovement",
        {{{"id", 95LL}, {"customerId", c1}, {"amount", 1LL}, {"type", "t"}, {"transactionId", s1}},
         {{"id", 96LL}, {"customerId", 3LL}, {"amount", 1LL}, {"type", "t"}}}}});
  const StoreImportPlan plan = StoreDataService::planImport(db, file, everyStoreDataPart(), false, kStoreA);
  QHash<QString, QList<RowMap>> rows;
  for (const auto& [t, r] : plan.rows) rows.insert(t, r);
  // New ids cannot be known beforehand, so references are compared with the id the plan gave to
  // the i-th row of the target table.
  auto id = [&](const QString& t, int i) { return rows[t][i].value(QStringLiteral("id")).toLongLong(); };
  // A column the table does not have is left out of the planned row.
  EXPECT_FALSE(rows[QStringLiteral("Category")][0].contains(QStringLiteral("notAColumn")));
  // The file's rows carry no owner here; the plan puts the importing store's id on them.
  EXPECT_EQ(rows[QStringLiteral("Category")][0].value(QStringLiteral("createdById")).toString(), kStoreA);
  EXPECT_EQ(rows[QStringLiteral("Product")][0].value(QStringLiteral("categoryId")).toLongLong(), id("Category", 0));
  // Category 999 is not in the file. A product can exist without a category, so the product stays
  // and only its reference is emptied.
  EXPECT_FALSE(rows[QStringLiteral("Product")][1].value(QStringLiteral("categoryId")).isValid());
  ASSERT_EQ(rows[QStringLiteral("StockMovement")].size(), 1);  // the absent product's movement is dropped
  EXPECT_EQ(rows[QStringLiteral("StockMovement")][0].value(QStringLiteral("productId")).toLongLong(), id("Product", 0));
  // The refId 5 matches no row of the file, so it is emptied while the movement itself stays.
  EXPECT_FALSE(rows[QStringLiteral("StockMovement")][0].value(QStringLiteral("refId")).isValid());
  // The ids sit inside JSON text. 21 and the text "22" both find their product and come out as
  // plain numbers in the same order; 999 finds none and is removed from the list.
  EXPECT_EQ(rows[QStringLiteral("InventoryCount")][0].value(QStringLiteral("scopeIds")).toString(),
            QStringLiteral("[%1,%2]").arg(id("Product", 0)).arg(id("Product", 1)));
  // The line of count 9 is gone, since a line cannot stand without its count.
  ASSERT_EQ(rows[QStringLiteral("InventoryLine")].size(), 1);
  // The account of customer 888 is dropped: its customerId names no customer of the file.
  ASSERT_EQ(rows[QStringLiteral("CustomerAccount")].size(), 1);
  EXPECT_EQ(rows[QStringLiteral("CustomerAccount")][0].value(QStringLiteral("customerId")).toLongLong(),
            id("Customer", 0));
  // Unlike scopeIds, the item list keeps its length. Product 22 is rewritten, the unknown product
  // 5 stays as it was, and the entry 7, which is no object, passes through unchanged.
  const QJsonArray items =
      QJsonDocument::fromJson(
          rows[QStringLiteral("Purchase")][0].value(QStringLiteral("itemsJson")).toString().toUtf8())
          .array();
  // toInteger keeps all 64 bits; reading the new id as a double would round it.
  EXPECT_EQ(items[0].toObject().value(QStringLiteral("productId")).toInteger(), id("Product", 1));
  EXPECT_EQ(items[1].toObject().value(QStringLiteral("productId")).toInteger(), 5);
  EXPECT_EQ(items[2].toInt(), 7);
  // The return comes before its source in the file: its source becomes null.
  EXPECT_FALSE(rows[QStringLiteral("Transaction")][0].value(QStringLiteral("sourceTransactionId")).isValid());
  // The key must still be there with a null value, so that the write sets the column to null
  // explicitly.
  EXPECT_TRUE(rows[QStringLiteral("Transaction")][0].contains(QStringLiteral("sourceTransactionId")));
  // The sale names customer 555, who is not in the file; it is kept without a customer.
  EXPECT_FALSE(rows[QStringLiteral("Transaction")][1].value(QStringLiteral("customerId")).isValid());
  ASSERT_EQ(rows[QStringLiteral("OrderedProduct")].size(), 1);
  // An order line without its transaction is dropped, as with transaction 4, but a line whose
  // product is unknown stays and keeps the old product id 555.
  EXPECT_EQ(rows[QStringLiteral("OrderedProduct")][0].value(QStringLiteral("productId")).toLongLong(), 555);
  ASSERT_EQ(rows[QStringLiteral("AccountMovement")].size(), 1);
  // The sale is the second transaction in the file, hence index 1. The movement of customer 3 is
  // dropped because that customer is absent.
  EXPECT_EQ(rows[QStringLiteral("AccountMovement")][0].value(QStringLiteral("transactionId")).toLongLong(),
            id("Transaction", 1));
}

// A purchase return names its purchase: under new ids it must name the
// purchase's new id (the purchase screen finds a purchase's returns by it),
// never the other store's old one, which may be a purchase of this store.
TEST_F(StoreImportTest, OtherStorePurchaseReturnFollowsItsPurchaseToItsNewId) {
  const qlonglong bought = 81, returned = 82, orphan = 83;
  // The importing store already has a purchase under the id that the orphan return names. Looking
  // the reference up in the database instead of among the file's rows would tie the return to this
  // unrelated purchase.
  put(QStringLiteral("Purchase"), {{"id", 999LL}, {"createdById", kStoreA}, {"kind", "purchase"}});
  const StoreExportFile file =
      fileOf(kStoreB, {{"Purchase",
                        {{{"id", bought}, {"kind", "purchase"}},
                         {{"id", returned}, {"kind", "return"}, {"sourcePurchaseId", bought}},
                         {{"id", orphan}, {"kind", "return"}, {"sourcePurchaseId", 999LL}}}}});
  const StoreImportPlan plan = StoreDataService::planImport(db, file, everyStoreDataPart(), false, kStoreA);
  // The file holds one table, so the plan's first entry is Purchase, with its rows in file order.
  const QList<RowMap> rows = plan.rows.value(0).second;
  ASSERT_EQ(rows.size(), 3);
  // The purchase comes before its return in the file, so its new id is already known when the
  // return is planned.
  EXPECT_EQ(rows[1].value(QStringLiteral("sourcePurchaseId")).toLongLong(),
            rows[0].value(QStringLiteral("id")).toLongLong());
  // The reference is kept as an explicit null although a purchase 999 exists in the target store.
  EXPECT_TRUE(rows[2].contains(QStringLiteral("sourcePurchaseId")));
  EXPECT_FALSE(rows[2].value(QStringLiteral("sourcePurchaseId")).isValid());
}

// Ids of a real file are near 1.8e18 and above 2^53: a reference finds its
// row whether it is written as a number or as text of one, a text id that is
// no number finds only the same text, and neighbouring ids stay apart.
TEST_F(StoreImportTest, OtherStoreRemapKeepsBigIdsAndTextIdsApart) {
  // edge is 2^53 + 1, the first whole number a double cannot hold: it would round to
  // 9007199254740992, which is edge - 1. At the size of big, doubles lie 256 apart, so big and
  // next would also become one value.
  const qlonglong big = generateRowId(), next = big + 1, edge = 9007199254740993LL;
  // Movements 1, 2, 4 and 6 name the products at index 1, 2, 3 and 0. Movements 3 and 5 miss by
  // one unit and by letter case.
  const StoreExportFile file = fileOf(
      kStoreB,
      {{"Product",
        {{{"id", big}, {"name", "a"}},
         {{"id", next}, {"name", "b"}},
         {{"id", edge}, {"name", "c"}},
         {{"id", "P-7"}, {"name", "d"}}}},
       {"StockMovement",
        {{{"id", 1LL}, {"productId", QString::number(next)}, {"type", "in"}, {"quantity", 1LL}},
         {{"id", 2LL}, {"productId", edge}, {"type", "in"}, {"quantity", 1LL}},
         {{"id", 3LL}, {"productId", QString::number(edge - 1)}, {"type", "in"}, {"quantity", 1LL}},
         {{"id", 4LL}, {"productId", "P-7"}, {"type", "in"}, {"quantity", 1LL}},
         {{"id", 5LL}, {"productId", "p-7"}, {"type", "in"}, {"quantity", 1LL}},
         {{"id", 6LL}, {"productId", big}, {"type", "in"}, {"quantity", 1LL}}}}});
  const StoreImportPlan plan = StoreDataService::planImport(db, file, everyStoreDataPart(), false, kStoreA);
  QHash<QString, QList<RowMap>> rows;
  for (const auto& [t, r] : plan.rows) rows.insert(t, r);
  const QList<RowMap>& products = rows[QStringLiteral("Product")];
  ASSERT_EQ(products.size(), 4);
  auto newId = [&](int i) { return products[i].value(QStringLiteral("id")).toLongLong(); };
  QList<qint64> moved;
  for (const RowMap& m : rows[QStringLiteral("StockMovement")]) moved << m.value(QStringLiteral("productId")).toLongLong();
  // edge - 1 and "p-7" name no product: their movements are dropped.
  EXPECT_EQ(moved, (QList<qint64>{newId(1), newId(2), newId(3), newId(0)}));
  // Without this check the list above could also match if two products had been given the same new
  // id.
  EXPECT_EQ(QSet<qint64>({newId(0), newId(1), newId(2), newId(3)}).size(), 4);
}

TEST_F(StoreImportTest, PartsNotChosenLeaveReferencesEmptyAndCloudStampsUpdatedAt) {
  fillStore(kStoreB, 5000);
  // The last argument is the time written into updatedAt of the planned rows; the calls without it
  // do not test that column.
  const StoreImportPlan plan =
      StoreDataService::planImport(db, exported(kStoreB), {StoreDataPart::products, StoreDataPart::customers}, false,
                                   kStoreA, QStringLiteral("2026-01-02T03:04:05.006"));
  // Categories were not chosen, so the reference has no planned row to follow and is emptied, even
  // though the file itself holds the category.
  EXPECT_FALSE(only(plan, QStringLiteral("Product")).value(QStringLiteral("categoryId")).isValid());
  // Account movements come along with the customers part, while the transactions they name do not.
  EXPECT_FALSE(only(plan, QStringLiteral("AccountMovement")).value(QStringLiteral("transactionId")).isValid());
  EXPECT_EQ(only(plan, QStringLiteral("Product")).value(QStringLiteral("updatedAt")).toString(),
            QStringLiteral("2026-01-02T03:04:05.006"));
  EXPECT_EQ(only(plan, QStringLiteral("CustomerAccount")).value(QStringLiteral("updatedAt")).toString(),
            QStringLiteral("2026-01-02T03:04:05.006"));
  // Only the change time is stamped; the creation time stays the one from the file.
  EXPECT_EQ(only(plan, QStringLiteral("Product")).value(QStringLiteral("createdAt")).toString(),
            QStringLiteral("2025-03-05T10:00:00.000"));
}

TEST_F(StoreImportTest, AFailingRowRollsTheWholeWriteBack) {
  // Expense.amount is NOT NULL: the last table's bad row undoes every table before it.
  const StoreExportFile file = fileOf(kStoreB, {{"Category", {{{"id", 1LL}, {"name", "c"}}}},
                                                {"Expense", {{{"id", 2LL}, {"amount", 5LL}}, {{"id", 3LL}}}}});
  // Planning does not reject the expense without an amount. The database does so during the write,
  // after the category and the good expense have gone in.
  const StoreImportPlan plan = StoreDataService::planImport(db, file, everyStoreDataPart(), false, kStoreA);
  EXPECT_ANY_THROW(StoreDataService::writePlan(db, plan));
  EXPECT_EQ(count(QStringLiteral("Category")), 0);
  EXPECT_EQ(count(QStringLiteral("Expense")), 0);
}

// The streaming import (rows planned and written as the file inflates) leaves
// the store exactly as the in-memory plan and its write do: new ids taken in
// the same order, every reference rewritten, the same rows kept or skipped,
// also when the file lists its tables in another order (references then wait
// for the rows they point at).
class StreamingImportTest : public StoreImportTest {
 protected:
  void SetUp() override {
    StoreImportTest::SetUp();
    // Both stores are filled before the copy, so the two databases start with identical rows. The
    // rename and the deletion give the same-store cases a row that differs and a row that is
    // missing.
    fillStore(kStoreA, 1000);
    fillStore(kStoreB, 5000);
    db.run(QStringLiteral("UPDATE \"Category\" SET name = 'renamed' WHERE id = 1001"));
    db.run(QStringLiteral("DELETE FROM \"Expense\" WHERE id = 1012"));
    // QFile::copy takes the main database file alone. Changes still waiting in SQLite's
    // write-ahead log would be absent from the twin, so they are moved into the main file first.
    ASSERT_TRUE(db.checkpoint().isSuccess());
    ASSERT_TRUE(QFile::copy(db.filePath(), dir.filePath(QStringLiteral("twin.db"))));
    ASSERT_TRUE(twin.openAt(dir.filePath(QStringLiteral("twin.db"))).isSuccess());
  }
  // Every row of the fourteen tables; a new id (19 digits) is written as its
  // table and its rank there, so two imports that gave each table's rows
  // their ids in the same order read the same.
  static QString dump(AppDatabase& d) {
    QStringList lines;
    QHash<QString, QString> labels;
    for (StoreDataPart p : allStoreDataParts())
      for (const StorePartTable& t : storePartTables(p)) {
        QList<qint64> keys;
        // Sorting by key fixes the order of lines and of labels, independent of the order in which
        // rows were inserted.
        for (const RowMap& r : d.select(QStringLiteral("SELECT * FROM ") + quotedName(t.table) +
                                        QStringLiteral(" ORDER BY ") + quotedName(keyColumnOf(t.table)))) {
          QStringList cells;
          // Null is written as ~ so that it differs from an empty text.
          for (const auto& [k, v] : r) cells.append(k + QLatin1Char('=') + (v.isValid() ? v.toString() : "~"));
          lines.append(t.table + QLatin1Char(' ') + cells.join(QLatin1Char(',')));
          keys.append(r.value(keyColumnOf(t.table)).toLongLong());
        }
        // Only generated ids pass this limit; the fixture's small ids such as 1001 stay readable
        // as they are. The number after # is the count of labels so far, so it runs on from one
        // table to the next.
        for (qint64 k : keys)
          if (k > 1000000000000000LL)
            labels.insert(QString::number(k), t.table + QLatin1Char('#') + QString::number(labels.size()));
      }
    QString text = lines.join(QLatin1Char('\n'));
    // Sixteen digits match the limit above. Working on the finished text also catches ids inside
    // JSON columns, and it has to wait until all tables are read because a reference may name a
    // later table's row. An id without a label becomes "?".
    static const QRegularExpression longId(QStringLiteral("\\d{16,}"));
    QString out;
    qsizetype from = 0;
    for (auto it = longId.globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      out += text.mid(from, m.capturedStart() - from) + labels.value(m.captured(), QStringLiteral("?"));
      from = m.capturedEnd();
    }
    return out + text.mid(from);
  }
  static StoreImportRequest requestFor(const QString& fileStore, bool replace, const StoreDataParts& parts,
                                       const StoreFileSummary& summary) {
    StoreImportRequest r;
    r.fileStoreId = fileStore;
    r.parts = parts;
    r.replace = replace;
    r.storeId = kStoreA;
    // Sums the tables of the chosen parts only, so that progress is measured against the rows this
    // import will go through.
    for (const QString& t : StoreDataService::importTableOrder(parts)) r.totalRows += summary.rowsOf(t);
    return r;
  }
  AppDatabase twin;
};

TEST_F(StreamingImportTest, LeavesTheStoreAsThePlanAndItsWriteDo) {
  const struct {
    const char* name;
    QString fileStore;
    bool replace;
    StoreDataParts parts;
    bool reversed;
  } cases[] = {
      // The same store's files first: both stores still hold the same ids.
      {"same store, keep", kStoreA, false, everyStoreDataPart(), false},
      {"same store, replace", kStoreA, true, everyStoreDataPart(), true},
      {"another store", kStoreB, false, everyStoreDataPart(), false},
      {"another store, tables reversed", kStoreB, false, everyStoreDataPart(), true},
      {"another store, some parts", kStoreB, false, {StoreDataPart::transactions, StoreDataPart::customers}, false},
  };
  // The cases build on each other: db and twin both keep the rows of earlier cases, so a
  // difference in one case carries into the next.
  for (const auto& c : cases) {
    StoreExportMap map = StoreDataService::exportStore(db, everyStoreDataPart(), c.fileStore, std::nullopt);
    // Puts dependent tables ahead of the ones they point at.
    if (c.reversed) std::reverse(map.tables.begin(), map.tables.end());
    const QByteArray bytes = encodeStoreExport(map);

    // Reset before each of the two imports, so that neither continues the id sequence where the
    // other stopped.
    resetRowIdSequenceForTests();
    const StoreImportPlan plan =
        StoreDataService::planImport(db, parseStoreExport(bytes).data(), c.parts, c.replace, kStoreA);
    StoreDataService::writePlan(db, plan);
    // A first pass over the file gives the row counts from which the request's total is built.
    const StoreFileSummary summary = readStoreFile(storeFileSourceOf(bytes), nullptr);
    QList<qint64> reported;
    resetRowIdSequenceForTests();
    // The progress callback's return value decides whether the import goes on; false cancels it.
    const StoreImportOutcome outcome = StoreDataService::importStoreFile(
        twin, storeFileSourceOf(bytes), requestFor(c.fileStore, c.replace, c.parts, summary),
        [&](qint64 done, qint64 total) {
          reported.append(done);
          EXPECT_LE(done, total);
          return true;
        });
    EXPECT_EQ(dump(twin), dump(db)) << c.name;
    EXPECT_FALSE(reported.isEmpty()) << c.name;
    // Each part's written rows, whichever order the tables came in.
    EXPECT_EQ(outcome.counts, plan.counts) << c.name;
    if (c.fileStore == kStoreB) {
      // All seven parts give 8 as in the full plan; transactions and customers alone give two
      // sales rows plus one customer.
      EXPECT_EQ(outcome.countSum(), c.parts.size() == 7 ? 8 : 3) << c.name;
    }
  }
}

TEST_F(StreamingImportTest, ACancelledDamagedOrChangedFileLeavesNothing) {
  const QByteArray bytes = StoreDataService::exportStoreFile(db, everyStoreDataPart(), kStoreB, std::nullopt);
  const StoreFileSummary summary = readStoreFile(storeFileSourceOf(bytes), nullptr);
  // One dump serves all cases, since each must leave the twin as it found it.
  const QString before = dump(twin);
  // Each case fails at another point: through the callback, at the end of the compressed data once
  // the rows have been read, on a store id that differs from the request's, and on the NOT NULL
  // amount of the second expense.
  const struct {
    const char* name;
    QByteArray bytes;
    QString fileStore;
    bool cancel;
  } cases[] = {
      {"cancelled", bytes, kStoreB, true},
      {"cut short after its rows", bytes.left(bytes.size() - 4), kStoreB, false},
      {"another store's file than the one scanned", bytes, QStringLiteral("store-c"), false},
      {"a row the database refuses",
       gzipBytes(R"({"format":"wexa-export","storeId":"store-b","tables":{"Category":[{"id":1,"name":"c"}],)"
                 R"("Expense":[{"id":2,"amount":5},{"id":3}]}})"),
       kStoreB, false},
  };
  for (const auto& c : cases) {
    StoreImportRequest request = requestFor(c.fileStore, false, everyStoreDataPart(), summary);
    request.totalRows = 1;
    EXPECT_ANY_THROW(StoreDataService::importStoreFile(twin, storeFileSourceOf(c.bytes), request, [&](qint64, qint64) {
      return !c.cancel;
    })) << c.name;
    EXPECT_EQ(dump(twin), before) << c.name;
  }
}

}  // namespace
}  // namespace pos::test
