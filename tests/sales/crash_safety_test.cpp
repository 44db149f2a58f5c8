// A process that saves sales, account movements and customers in cloud mode
// is killed with SIGKILL at random moments; after each kill the store is
// intact and every sale, movement and customer is whole or absent, together
// with its one queued cloud action.

#include <gtest/gtest.h>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "support/test_paths.h"

namespace pos::test {
namespace {

// Seeds one database file, then runs the saving child against it 40 times, killing it and checking
// the whole file after each kill. The checks are SQL counts that must come out as zero or sums
// that must match, so they need no record of what the child had done. Rows pile up over the
// rounds, and damage from an earlier one would still show later. The opening stock is shared by
// the seeding and the stock check, which must use the same figure.
constexpr qint64 kOpening = 1000000;

// The query must return a row and name its result column n. The aggregates used here return one
// row even on an empty table, which is why the result is dereferenced directly.
qint64 scalar(AppDatabase& db, const QString& sql) {
  return db.selectOne(sql)->value(QStringLiteral("n")).toLongLong();
}

// Every invariant of a store that only this test's child wrote to.
void expectWholeStore(AppDatabase& db, int round) {
  SCOPED_TRACE(round);
  // SQLite answers with the single row "ok" when it finds no damage; otherwise the row holds the
  // first problem and appears in the failure message.
  EXPECT_EQ(db.selectOne(QStringLiteral("PRAGMA integrity_check"))->value(QStringLiteral("integrity_check")).toString(),
            "ok");
  // Lines, totals and movements agree with every stored sale; no line or movement without its sale.
  EXPECT_EQ(
      scalar(db, QStringLiteral(
                     "SELECT COUNT(*) AS n FROM \"Transaction\" t WHERE ABS(t.totalOrderedProduct) != "
                     "(SELECT COUNT(*) FROM \"OrderedProduct\" l WHERE l.transactionId = t.id) OR t.totalAmount != "
                     "(SELECT COALESCE(SUM(l.price * l.quantity), 0) FROM \"OrderedProduct\" l WHERE "
                     "l.transactionId = t.id) OR ABS(t.totalOrderedProduct) != (SELECT COUNT(*) FROM "
                     "\"StockMovement\" m WHERE m.refId = t.id)")),
      0);
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM \"OrderedProduct\" WHERE transactionId NOT IN "
                                      "(SELECT id FROM \"Transaction\")")),
            0);
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM \"StockMovement\" WHERE refId NOT IN "
                                      "(SELECT id FROM \"Transaction\")")),
            0);
  // Stock = opening stock - saved lines; sold = saved lines.
  EXPECT_EQ(
      scalar(db, QStringLiteral(
                     "SELECT COUNT(*) AS n FROM \"Product\" p WHERE p.stock != %1 - (SELECT COALESCE(SUM(quantity), 0) "
                     "FROM \"OrderedProduct\" l WHERE l.productId = p.id) OR p.sold != (SELECT "
                     "COALESCE(SUM(quantity), 0) FROM \"OrderedProduct\" l WHERE l.productId = p.id)")
                     .arg(kOpening)),
      0);
  // Numbers are never shared; the account holds exactly the debts of the stored sales.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT receiptNumber) AS n FROM \"Transaction\"")), 0);
  // COUNT(DISTINCT) skips NULL, so a missing number already upsets the difference above; this
  // check tells a missing number from a shared one.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM \"Transaction\" WHERE receiptNumber IS NULL")), 0);
  // Only sales on account carry a customer, and each leaves 10 unpaid, so three of them make 30.
  const qint64 debts = scalar(db, QStringLiteral("SELECT COALESCE(SUM(totalAmount - receivedAmount), 0) AS n FROM "
                                                 "\"Transaction\" WHERE customerId IS NOT NULL"));
  // Manual movements have no transactionId and are left out here.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COALESCE(SUM(amount), 0) AS n FROM \"AccountMovement\" WHERE "
                                      "transactionId IS NOT NULL")),
            debts);
  // Adds up all accounts, including any of the customer who gets manual movements, so it holds
  // only while createAccountMovement leaves currentBalance alone.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COALESCE(SUM(currentBalance), 0) AS n FROM \"CustomerAccount\"")), debts);
  // Each row has exactly one queued action and each action its row.
  const struct {
    const char* table;
    const char* method;
  } queued[] = {{"Transaction", "createTransaction"},
                {"AccountMovement", "createAccountMovement"},
                {"Customer", "createCustomer"}};
  for (const auto& q : queued) {
    SCOPED_TRACE(q.method);
    // A bracketed subquery, used below both as an IN list and as a table. The cast lets the id
    // from the JSON be compared with the integer row ids, whether it was written as a number or as
    // text.
    const QString named = QStringLiteral(
                              "(SELECT CAST(json_extract(param, '$.id') AS INTEGER) AS n FROM \"QueuedAction\" "
                              "WHERE method = '%1')")
                              .arg(QLatin1String(q.method));
    // The two seeded customers were inserted with plain SQL and have no queued action, so only the
    // child's own customers are checked.
    const QString seeded =
        QLatin1String(q.table) == QLatin1String("Customer") ? QStringLiteral(" AND name LIKE 'Walk-in %'") : QString();
    // Finds rows saved without their action; the next query looks the other way, for actions whose
    // row is missing.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM \"%1\" WHERE id NOT IN %2%3")
                             .arg(QLatin1String(q.table), named, seeded)),
              0);
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM %1 ids WHERE ids.n NOT IN (SELECT id FROM \"%2\")")
                             .arg(named, QLatin1String(q.table))),
              0);
    // The two id checks would still pass if an action had been queued twice; comparing all params
    // with the distinct ones catches that.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT param) AS n FROM \"QueuedAction\" WHERE "
                                        "method = '%1'")
                             .arg(QLatin1String(q.method))),
              0);
  }
  // One account action per sale on account.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM \"QueuedAction\" WHERE method IN "
                                      "('createCustomerAccount', 'updateCustomerAccount')")),
            scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM \"Transaction\" WHERE customerId IS NOT NULL")));
}

TEST(CrashSafety, KilledWhileSavingLeavesEverySaleWholeOrAbsent) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("app_database.db"));
  {
    // The inner scope closes this connection before the first child opens the file.
    AppDatabase db;
    ASSERT_TRUE(db.openAt(path).isSuccess());
    db.transaction([&] {
      db.run(QStringLiteral("INSERT INTO \"User\" (id) VALUES ('store-1')"));
      for (const char* name : {"Ali", "Bilal"})
        db.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name) VALUES (?, 'store-1', ?)"),
               {generateRowId(), QString::fromLatin1(name)});
      // Prices run from 10 to 17. Keep the lowest at 10 or more, because the child leaves 10 of
      // each account sale unpaid.
      for (int i = 0; i < 8; ++i) {
        db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, sold, price) VALUES (?, "
                              "'store-1', ?, ?, 0, ?)"),
               {generateRowId(), QStringLiteral("P%1").arg(i), kOpening, 10 + i});
      }
    });
  }
  auto* random = QRandomGenerator::global();
  qint64 stored = 0;
  int killedRunning = 0;
  for (int round = 0; round < 40; ++round) {
    QProcess child;
    child.start(builtProgram(QStringLiteral("sales_crash_child")), {path});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Waits for the child's "ready", so start-up and the first sale do not use up the random delay
    // that follows.
    ASSERT_TRUE(child.waitForReadyRead(20000)) << "the child did not start saving";
    // Between 20 and 419 ms, so that kills land at different points of the child's writes.
    QThread::msleep(20 + random->bounded(400));
    if (child.state() == QProcess::Running) ++killedRunning;
    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(10000));
    // A child that gave up with one of its own exit codes ends as a normal exit and fails here,
    // with its error output in the message.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
    // Opened only once the child is gone, so SQLite has to recover from whatever the kill left
    // behind. The connection closes at the end of the round, before the next child starts.
    AppDatabase db;
    ASSERT_TRUE(db.openAt(path).isSuccess());
    expectWholeStore(db, round);
    const qint64 now = scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM \"Transaction\""));
    // Sales counted in an earlier round were committed, so a later kill must not make the number
    // drop.
    EXPECT_GE(now, stored);
    stored = now;
    // Stops at the first broken round and leaves the later ones from burying it in repeated
    // failures.
    if (HasFailure()) break;
  }
  EXPECT_EQ(killedRunning, 40);
  // Each child stores at least one sale before it can be killed, so 40 is the bare minimum; more
  // shows that children were still saving when they were killed.
  EXPECT_GT(stored, 40) << "the child saved too little to test anything";
}

}  // namespace
}  // namespace pos::test
