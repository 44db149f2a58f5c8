/*
 * Checks which rows the database's triggers add to SyncChange when data changes, and when they
 * must add none. Each test opens its own DbFile; maxSeq marks the end of the log before a
 * statement runs, and logAfter reads back what was added after that mark. Capture depends on the
 * applying flag in SyncControl: runInDatabaseTransaction suspends it for the statements in its
 * body, and the flag is back at 0 after both a commit and a rollback. The last test runs the table
 * creation again on a store that already has the tables.
 */
#include "db_test_support.h"

#include <gtest/gtest.h>

#include "data/db/sync_triggers.h"

using namespace pos;
using pos::test::DbFile;

namespace {
// What the two deltas count depends on the table: stock and sold for Product, currentBalance and
// nothing for CustomerAccount. Tables without counters log 0 in both.
struct Logged {
  QString table;
  QString rowKey;
  QString op;
  qint64 delta1;
  qint64 delta2;
  bool operator==(const Logged&) const = default;
};
// GoogleTest finds this by argument lookup, so a failed list comparison prints readable rows
// instead of raw bytes.
void PrintTo(const Logged& l, std::ostream* os) {
  *os << "(" << l.table.toStdString() << ", " << l.rowKey.toStdString() << ", " << l.op.toStdString() << ", "
      << l.delta1 << ", " << l.delta2 << ")";
}

// The mark itself is excluded, and the order by seq matters: a replacing insert must show its
// delete before its upsert.
QList<Logged> logAfter(AppDatabase& db, qint64 seq) {
  QList<Logged> out;
  for (const RowMap& r : db.select(QStringLiteral("SELECT * FROM \"SyncChange\" WHERE seq > ? ORDER BY seq"), {seq}))
    out.append({r.value("tableName").toString(), r.value("rowKey").toString(), r.value("op").toString(),
                r.value("delta1").toLongLong(), r.value("delta2").toLongLong()});
  return out;
}
// COALESCE turns the NULL of an empty log into 0, and an aggregate without GROUP BY returns one
// row, so the result can be dereferenced.
qint64 maxSeq(AppDatabase& db) {
  return db.selectOne(QStringLiteral("SELECT COALESCE(MAX(seq), 0) AS s FROM \"SyncChange\""))->value("s").toLongLong();
}
}  // namespace

TEST(ChangeCapture, EachChangeLogsItsRowAndCounterDeltas) {
  DbFile file;
  auto db = file.open();
  // 2^60 + 5 is beyond the 2^53 up to which a double holds every integer. A key that passed
  // through a double on its way to the log would come out as 2^60 and fail the comparison.
  const QString id = QString::number((qint64(1) << 60) + 5);
  const QVariant pid = (qint64(1) << 60) + 5;
  struct Case {
    const char* what;
    QString sql;
    QVariantList args;
    QList<Logged> expected;
  };
  // The cases share one database and build on each other, so their order matters. Product 1 of the
  // list goes from 10/0 to 7/3, logging -3 and 3, and its delete then logs -7 and -3, which brings
  // the sums back to zero.
  const QList<Case> cases = {
      {"product inserted with stock 10",
       "INSERT INTO \"Product\" (id, name, stock, sold) VALUES (?, 'p', 10, 0)",
       {pid},
       {{"Product", id, "upsert", 10, 0}}},
      {"product sells 3",
       "UPDATE \"Product\" SET stock = 7, sold = 3 WHERE id = ?",
       {pid},
       {{"Product", id, "upsert", -3, 3}}},
      {"update that changes nothing",
       "UPDATE \"Product\" SET name = 'p' WHERE id = ?",
       {pid},
       {{"Product", id, "upsert", 0, 0}}},
      {"product deleted", "DELETE FROM \"Product\" WHERE id = ?", {pid}, {{"Product", id, "delete", -7, -3}}},
      {"product with no counters",
       "INSERT INTO \"Product\" (id, name) VALUES (2, 'n')",
       {},
       {{"Product", "2", "upsert", 0, 0}}},
      {"null counters count as 0",
       "UPDATE \"Product\" SET stock = 5, sold = 2 WHERE id = 2",
       {},
       {{"Product", "2", "upsert", 5, 2}}},
      {"replacing insert logs a delete then an upsert",
       "INSERT OR REPLACE INTO \"Product\" (id, name, stock, sold) VALUES (2, 'n', 4, 1)",
       {},
       {{"Product", "2", "delete", -5, -2}, {"Product", "2", "upsert", 4, 1}}},
      {"account opened at 500",
       "INSERT INTO \"CustomerAccount\" (customerId, currentBalance) VALUES (9, 500)",
       {},
       {{"CustomerAccount", "9", "upsert", 500, 0}}},
      {"balance 500 -> 200",
       "UPDATE \"CustomerAccount\" SET currentBalance = 200 WHERE customerId = 9",
       {},
       {{"CustomerAccount", "9", "upsert", -300, 0}}},
      {"text key kept as it is",
       "INSERT INTO \"User\" (id, name) VALUES ('store-Ab1', 'Shop')",
       {},
       {{"User", "store-Ab1", "upsert", 0, 0}}},
      {"not captured table", "INSERT INTO \"QueuedAction\" (id) VALUES (1)", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qint64 before = maxSeq(*db);
    db->run(c.sql, c.args);
    EXPECT_EQ(logAfter(*db, before), c.expected);
  }
}

TEST(ChangeCapture, NothingIsLoggedWhileApplyingChanges) {
  DbFile file;
  auto db = file.open();
  const qint64 before = maxSeq(*db);
  runInDatabaseTransaction(*db, [&] {
    for (const SyncTableSpec& spec : syncTableSpecs()) {
      // Only columns that are NOT NULL and have no default need a value, so the insert works for
      // each table without knowing its layout.
      const auto columns = db->select(QStringLiteral("SELECT name FROM pragma_table_info(?) WHERE \"notnull\" = 1 "
                                                     "AND dflt_value IS NULL"),
                                      {spec.table});
      QStringList names, marks;
      QVariantList values;
      for (const RowMap& c : columns) {
        names << QLatin1Char('"') + c.value("name").toString() + QLatin1Char('"');
        marks << QStringLiteral("?");
        values << QVariant(QStringLiteral("1"));
      }
      const QString table = QLatin1Char('"') + spec.table + QLatin1Char('"');
      db->run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(','), marks.join(',')), values);
      // Setting the key to itself changes no data but still fires an update trigger, as the
      // "update that changes nothing" case above shows.
      db->run(QStringLiteral("UPDATE %1 SET \"%2\" = \"%2\"").arg(table, spec.keyColumn));
      db->run(QStringLiteral("DELETE FROM %1").arg(table));
    }
  });
  EXPECT_EQ(logAfter(*db, before), QList<Logged>());
  EXPECT_EQ(db->selectOne(QStringLiteral("SELECT applying FROM \"SyncControl\""))->value("applying"), QVariant(0LL));

  // A failing apply rolls the switch back too; capture is on afterwards.
  EXPECT_THROW(
      runInDatabaseTransaction(*db,
                               [&] {
                                 // This insert succeeds by itself; the next one names a table that
                                 // doesn't exist and makes the whole transaction fail.
                                 db->run(QStringLiteral("INSERT INTO \"Category\" (id, name) VALUES (1, 'c')"));
                                 db->run(QStringLiteral("INSERT INTO nowhere VALUES (1)"));
                               }),
      DatabaseException);
  EXPECT_EQ(db->selectOne(QStringLiteral("SELECT applying FROM \"SyncControl\""))->value("applying"), QVariant(0LL));
  // The same id can be inserted again only because the failed transaction took its row back. The
  // mark is still the one from the start of the test, so this single log row also shows that
  // nothing before it was logged.
  db->run(QStringLiteral("INSERT INTO \"Category\" (id, name) VALUES (1, 'c')"));
  EXPECT_EQ(logAfter(*db, before), QList<Logged>({{"Category", "1", "upsert", 0, 0}}));
}

TEST(ChangeCapture, SyncTablesCanBeCreatedTwice) {
  DbFile file;
  auto db = file.open();
  // A value other than the usual 0 shows that creating the tables again keeps the existing control
  // row instead of resetting it.
  db->run(QStringLiteral("UPDATE \"SyncControl\" SET applying = 1"));
  createSyncTables(*db);
  EXPECT_EQ(db->selectOne(QStringLiteral("SELECT applying FROM \"SyncControl\""))->value("applying"), QVariant(1LL));
  EXPECT_EQ(db->select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger'")).size(), 51);
  // SyncControl accepts no second row, so reading the flag without a WHERE clause is unambiguous.
  EXPECT_THROW(db->run(QStringLiteral("INSERT INTO \"SyncControl\" (id, applying) VALUES (2, 0)")), DatabaseException);
}
