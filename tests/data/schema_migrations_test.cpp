/*
 * Builds database files at older schema versions, opens them so that the schema steps run, and
 * checks the result against a newly created database or against exact rows. A test first calls
 * makeVersion, optionally with SQL that seeds rows or tables at that version, and then open, which
 * brings the file up to date. The two helpers turn a schema into ordered text lists, so whole
 * databases compare with a plain equality check. Each test works on its own files.
 */
#include "db_test_support.h"

#include <gtest/gtest.h>
#include <QSet>

#include "data/db/app_database.h"

using namespace pos;
using pos::test::DbFile;

namespace {
// Every column of every table as "Table.column type|notnull|default|pk", sorted.
QStringList shape(AppDatabase& db) {
  QStringList out;
  const auto tables =
      db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
  for (const RowMap& t : tables) {
    const QString table = t.value("name").toString();
    for (const RowMap& c : db.select(QStringLiteral("SELECT * FROM pragma_table_info(?)"), {table})) {
      // The multi-argument arg() fills every place in one pass, so a percent sign inside a column
      // default is not expanded again. A column without a default leaves that part empty, as in
      // "INTEGER|0||0".
      out << QStringLiteral("%1.%2 %3|%4|%5|%6")
                 .arg(table, c.value("name").toString(), c.value("type").toString(), c.value("notnull").toString(),
                      c.value("dflt_value").toString(), c.value("pk").toString());
    }
  }
  // Sorting takes column position out of the comparison: ALTER TABLE appends new columns at the
  // end, while a fresh table may declare them elsewhere.
  out.sort();
  return out;
}
// Returns names only, so two databases match here even when a trigger or index of the same name
// has a different body.
QStringList objects(AppDatabase& db, const char* type) {
  QStringList out;
  for (const RowMap& r : db.select(
           QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name"),
           {QString::fromLatin1(type)}))
    out << r.value("name").toString();
  return out;
}
}  // namespace

// Old files reach the tables and columns of a fresh one. The columns that
// step 3 added keep their DEFAULT 0, which fresh files lack.
TEST(SchemaMigrations, OldFilesEndLikeAFreshOne) {
  DbFile freshFile;
  auto fresh = freshFile.open();
  const auto expected = shape(*fresh);
  for (int version : {1, 2, 5, 10, 25, 28, 40, 45}) {
    SCOPED_TRACE(version);
    DbFile old;
    old.makeVersion(version);
    auto db = old.open();
    QStringList got = shape(*db);
    for (const char* column : {"purchasePrice", "wholesalePrice", "lowStockThreshold"}) {
      // An upgraded file gives "INTEGER|0|0|0" and a fresh one "INTEGER|0||0". Once the default is
      // confirmed, the entry is rewritten to the fresh form. Editing in place keeps the list
      // sorted, because the unique table and column names at the front decide the order.
      const QString name = QStringLiteral("Product.%1 INTEGER|0|").arg(QLatin1String(column));
      const qsizetype i = got.indexOf(name + QStringLiteral("0|0"));
      EXPECT_GE(i, 0) << column;
      if (i >= 0) got[i] = name + QStringLiteral("|0");
    }
    EXPECT_EQ(got.join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(objects(*db, "trigger"), objects(*fresh, "trigger"));
    EXPECT_EQ(objects(*db, "index"), objects(*fresh, "index"));
    // This number is the newest schema version and has to rise with every step added.
    EXPECT_EQ(db->selectOne(QStringLiteral("PRAGMA user_version"))->value("user_version"), QVariant(46LL));
  }
}

TEST(SchemaMigrations, AccountMovementNotesAddedOnce) {
  // Version 10: step 11 creates the table with notes, step 12 adds nothing.
  DbFile v10;
  v10.makeVersion(10);
  auto a = v10.open();
  EXPECT_EQ(
      a->select(QStringLiteral("SELECT name FROM pragma_table_info('AccountMovement') WHERE name = 'notes'")).size(),
      1);
  // Version 11 whose table lacks notes gains it at step 12.
  DbFile v11;
  v11.makeVersion(
      10,
      QStringLiteral("CREATE TABLE \"CustomerAccount\" (\"customerId\" INTEGER NOT NULL PRIMARY KEY, "
                     "\"currentBalance\" INTEGER NOT NULL DEFAULT 0, \"updatedAt\" DATETIME);"
                     "CREATE TABLE \"AccountMovement\" (\"id\" INTEGER NOT NULL PRIMARY KEY, "
                     "\"customerId\" INTEGER NOT NULL, \"amount\" INTEGER NOT NULL, \"type\" TEXT NOT NULL, "
                     "\"transactionId\" INTEGER, \"paymentMethod\" TEXT, \"createdById\" TEXT, "
                     "\"createdAt\" DATETIME, \"updatedAt\" DATETIME);"
                     "INSERT INTO \"AccountMovement\" VALUES (1, 2, 300, 'debit', NULL, 'debt', 's', NULL, NULL);"));
  {
    // The tables above were made by hand in a version 10 file, so the stamp is moved to 11 to make
    // the upgrade begin at step 12. The block closes this connection before the file is opened
    // again.
    AppDatabase raw;
    ASSERT_TRUE(raw.openWithoutSchema(v11.path()).isSuccess());
    raw.exec(QStringLiteral("PRAGMA user_version = 11"));
  }
  auto b = v11.open();
  // The row written before the upgrade keeps its amount and reads NULL in the added column.
  EXPECT_EQ(*b->selectOne(QStringLiteral("SELECT amount, notes FROM \"AccountMovement\"")),
            RowMap({{"amount", 300LL}, {"notes", QVariant()}}));
}

TEST(SchemaMigrations, PriceLevelStepRewritesPackSizesAndWholesalePrices) {
  DbFile file;
  // The closing DELETE empties the log after the inserts, so the counts checked below cover only
  // what the upgrade writes.
  file.makeVersion(
      28, QStringLiteral(
              "DELETE FROM \"SyncChange\";"
              "INSERT INTO \"Product\" (id, name, price, wholesalePrice, wholesaleQuantity, quantityInCarton) VALUES "
              "(1, 'carton of 12', 50, 540, 1, 12),"
              "(2, 'no retail price', 0, 540, 1, 12),"
              "(3, 'wholesale below retail', 100, 90, 6, 0),"
              "(4, 'half rounds up', 10, 125, NULL, 10),"
              "(5, 'single piece carton', 50, 540, 1, 1);"
              "DELETE FROM \"SyncChange\";"));
  auto db = file.open();
  struct Expect {
    qint64 id;
    QVariant packSize;
    qint64 wholesale;
    qint64 changes;  // SyncChange rows the two updates wrote
  };
  // Product 1 takes its carton size as pack size and a piece price of 540 / 12 = 45, two changes.
  // Product 2 has no retail price to compare with, so only the pack size changes. Product 3 has no
  // carton and a wholesale price under retail, so nothing changes. Product 4 gets 125 / 10 = 12.5,
  // rounded to 13. Product 5 has a carton of one and stays as it was.
  const QList<Expect> cases = {
      {1, 12LL, 45, 2}, {2, 12LL, 540, 1}, {3, 6LL, 90, 0}, {4, 10LL, 13, 2}, {5, 1LL, 540, 0},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.id);
    const auto row = db->selectOne(
        QStringLiteral("SELECT wholesaleQuantity, wholesalePrice, semiWholesalePrice FROM \"Product\" WHERE id = ?"),
        {c.id});
    EXPECT_EQ(row->value("wholesaleQuantity"), c.packSize);
    EXPECT_EQ(row->value("wholesalePrice").toLongLong(), c.wholesale);
    EXPECT_EQ(row->value("semiWholesalePrice"), QVariant(0LL));
    const auto log = db->select(
        QStringLiteral("SELECT op, delta1, delta2 FROM \"SyncChange\" WHERE tableName = 'Product' AND rowKey = ?"),
        {QString::number(c.id)});
    EXPECT_EQ(log.size(), c.changes);
    // The query does not filter on op, so a logged change of another kind would fail here or in
    // the count.
    for (const RowMap& r : log) EXPECT_EQ(r, RowMap({{"op", "upsert"}, {"delta1", 0LL}, {"delta2", 0LL}}));
  }
}

TEST(SchemaMigrations, ExpenseKindDefaultsToWithdraw) {
  DbFile file;
  // The insert names no kind, so the value read back shows what an expense from before the upgrade
  // receives.
  file.makeVersion(42, QStringLiteral("INSERT INTO \"Expense\" (id, amount) VALUES (1, 100);"));
  auto db = file.open();
  EXPECT_EQ(db->selectOne(QStringLiteral("SELECT kind FROM \"Expense\""))->value("kind"), QVariant("withdraw"));
}
