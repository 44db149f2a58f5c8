// A process that saves sales is killed with SIGKILL at random moments; after
// each kill the store is intact and every sale is whole or absent.

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "data/db/app_database.h"
#include "data/row_keys.h"

namespace pos::test {
namespace {

constexpr qint64 kOpening = 1000000;

qint64 scalar(AppDatabase& db, const QString& sql) {
  return db.selectOne(sql)->value(QStringLiteral("n")).toLongLong();
}

// Every invariant of a store that only this test's child wrote to.
void expectWholeStore(AppDatabase& db, int round) {
  SCOPED_TRACE(round);
  EXPECT_EQ(db.selectOne(QStringLiteral("PRAGMA integrity_check"))->value(QStringLiteral("integrity_check")).toString(),
            "ok");
  // Lines, totals and movements agree with every stored sale; no line or movement without its sale.
  EXPECT_EQ(scalar(db, QStringLiteral(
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
  EXPECT_EQ(scalar(db, QStringLiteral(
                           "SELECT COUNT(*) AS n FROM \"Product\" p WHERE p.stock != %1 - (SELECT COALESCE(SUM(quantity), 0) "
                           "FROM \"OrderedProduct\" l WHERE l.productId = p.id) OR p.sold != (SELECT "
                           "COALESCE(SUM(quantity), 0) FROM \"OrderedProduct\" l WHERE l.productId = p.id)")
                           .arg(kOpening)),
            0);
  // Numbers are never shared; the account holds exactly the debts of the stored sales.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT receiptNumber) AS n FROM \"Transaction\"")), 0);
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM \"Transaction\" WHERE receiptNumber IS NULL")), 0);
  const qint64 debts = scalar(db, QStringLiteral("SELECT COALESCE(SUM(totalAmount - receivedAmount), 0) AS n FROM "
                                                 "\"Transaction\" WHERE customerId IS NOT NULL"));
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COALESCE(SUM(amount), 0) AS n FROM \"AccountMovement\"")), debts);
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COALESCE(SUM(currentBalance), 0) AS n FROM \"CustomerAccount\"")), debts);
}

TEST(CrashSafety, KilledWhileSavingLeavesEverySaleWholeOrAbsent) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("app_database.db"));
  {
    AppDatabase db;
    ASSERT_TRUE(db.openAt(path).isSuccess());
    db.transaction([&] {
      db.run(QStringLiteral("INSERT INTO \"User\" (id) VALUES ('store-1')"));
      db.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name) VALUES (?, 'store-1', 'Ali')"),
             {generateRowId()});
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
    child.start(QStringLiteral(VYK_SALES_CRASH_CHILD), {path});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForReadyRead(20000)) << "the child did not start saving";
    QThread::msleep(20 + random->bounded(400));
    if (child.state() == QProcess::Running) ++killedRunning;
    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
    AppDatabase db;
    ASSERT_TRUE(db.openAt(path).isSuccess());
    expectWholeStore(db, round);
    const qint64 now = scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM \"Transaction\""));
    EXPECT_GE(now, stored);
    stored = now;
    if (HasFailure()) break;
  }
  EXPECT_EQ(killedRunning, 40);
  EXPECT_GT(stored, 40) << "the child saved too little to test anything";
}

}  // namespace
}  // namespace pos::test
