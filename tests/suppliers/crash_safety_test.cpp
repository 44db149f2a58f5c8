// A process that saves purchases, returns and payments in cloud mode is
// killed with SIGKILL at random moments; after each kill every row is whole
// or absent, with its stock movements, its one queued cloud action and the
// exact stock it moved.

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

// Both the stock each product is inserted with and the base of the stock check, so the two cannot
// drift apart.
constexpr qint64 kOpening = 50;

// The query must name its column n and must return a row, as an aggregate does, because the
// optional is not checked.
qint64 scalar(AppDatabase& db, const QString& sql) {
  return db.selectOne(sql)->value(QStringLiteral("n")).toLongLong();
}

// Nearly every query counts offending rows, so 0 means whole. In the first one AND binds tighter
// than OR: payments are exempt only from the amount check, since they carry an amount of 100 and
// no lines, while their quantity and movement count must still agree.
void expectWholeStore(AppDatabase& db, int round) {
  SCOPED_TRACE(round);
  EXPECT_EQ(db.selectOne(QStringLiteral("PRAGMA integrity_check"))->value(QStringLiteral("integrity_check")).toString(),
            "ok");
  // Lines, totals and one movement per line agree with every stored row.
  EXPECT_EQ(scalar(db, QStringLiteral(
                           "SELECT COUNT(*) AS n FROM \"Purchase\" p WHERE p.totalQuantity != (SELECT "
                           "COALESCE(SUM(json_extract(j.value, '$.quantity')), 0) FROM json_each(p.itemsJson) j) OR "
                           "p.totalAmount != (SELECT COALESCE(SUM(json_extract(j.value, '$.quantity') * "
                           "json_extract(j.value, '$.purchaseCost')), 0) FROM json_each(p.itemsJson) j) AND p.kind != "
                           "'payment' OR (SELECT COUNT(*) FROM json_each(p.itemsJson)) != (SELECT COUNT(*) FROM "
                           "\"StockMovement\" m WHERE m.refId = p.id)")),
            0);
  // The reverse direction: a movement whose purchase is absent would mean that the kill split one
  // save in two.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM \"StockMovement\" WHERE refId NOT IN (SELECT id FROM "
                                      "\"Purchase\")")),
            0);
  // Stock = opening + bought - returned, and the movements say the same.
  const QString moved = QStringLiteral(
      "(SELECT COALESCE(SUM(CASE WHEN p.kind = 'return' THEN -1 ELSE 1 END * json_extract(j.value, '$.quantity')), 0) "
      "FROM \"Purchase\" p, json_each(p.itemsJson) j WHERE json_extract(j.value, '$.productId') = pr.id)");
  // Lines hold positive quantities for returns too, hence the sign in moved, while movements are
  // stored signed and simply add up. For example 50 opening, 5 bought and 2 returned must give a
  // stock of 53 and movements summing to 3.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM \"Product\" pr WHERE pr.stock != %1 + %2 OR pr.stock "
                                      "!= %1 + (SELECT COALESCE(SUM(quantity), 0) FROM \"StockMovement\" m WHERE "
                                      "m.productId = pr.id)")
                           .arg(kOpening)
                           .arg(moved)),
            0);
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM \"Product\" WHERE stock < 0")), 0);
  // Numbers are never shared and every purchase and return has one.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT purchaseNumber) AS n FROM \"Purchase\" WHERE "
                                      "kind != 'payment'")),
            0);
  // Each row has exactly one queued action and each action its row.
  const QString named = QStringLiteral(
      "(SELECT CAST(json_extract(param, '$.id') AS INTEGER) AS n FROM \"QueuedAction\" WHERE method = "
      "'createPurchase')");
  // The cast lets the id from the JSON compare with the integer key whether it was stored as a
  // number or as text.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM \"Purchase\" WHERE id NOT IN %1").arg(named)), 0);
  EXPECT_EQ(
      scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM %1 ids WHERE ids.n NOT IN (SELECT id FROM \"Purchase\")")
                     .arg(named)),
      0);
  // The two checks above would both pass if a row had its action twice; this one rules out such
  // repeats.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT param) AS n FROM \"QueuedAction\"")), 0);
}

TEST(SuppliersCrashSafety, KilledWhileSavingLeavesEveryPurchaseWholeOrAbsent) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("app_database.db"));
  {
    // The inner scope closes this connection before the first child opens the same file.
    AppDatabase db;
    ASSERT_TRUE(db.openAt(path).isSuccess());
    db.transaction([&] {
      db.run(QStringLiteral("INSERT INTO \"User\" (id) VALUES ('store-1')"));
      for (int i = 0; i < 6; ++i)
        db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, sold, price, averageCost) "
                              "VALUES (?, 'store-1', ?, ?, 0, 300, 100)"),
               {generateRowId(), QStringLiteral("P%1").arg(i), kOpening});
    });
  }
  auto* random = QRandomGenerator::global();
  // Carried from round to round, as all rounds share one database and the rows pile up.
  qint64 stored = 0;
  int killedRunning = 0;
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    QProcess child;
    child.start(builtProgram(QStringLiteral("suppliers_crash_child")), {path});
    ASSERT_TRUE(child.waitForStarted(10000));
    // The child prints its line only after its setup, just before the first save, so the random
    // delay starts counting there.
    ASSERT_TRUE(child.waitForReadyRead(20000)) << "the child did not start saving";
    // Between 20 and 319 ms, so that the kill lands at varying points of a save.
    QThread::msleep(20 + random->bounded(300));
    if (child.state() == QProcess::Running) ++killedRunning;
    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(10000));
    // QProcess reports death by a signal as CrashExit. A child that gave up on an error would have
    // exited normally, and its message is shown here.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
    AppDatabase db;
    ASSERT_TRUE(db.openAt(path).isSuccess());
    expectWholeStore(db, round);
    const qint64 now = scalar(db, QStringLiteral("SELECT COUNT(*) AS n FROM \"Purchase\""));
    // Rows committed before a kill must not be gone after a later one.
    EXPECT_GE(now, stored);
    stored = now;
    // Later rounds would build on the damaged database and only repeat the failure.
    if (HasFailure()) break;
  }
  // Counts the children still alive just before the kill; one that had already ended would have
  // tested nothing.
  EXPECT_EQ(killedRunning, kRounds);
  EXPECT_GT(stored, kRounds) << "the child saved too little to test anything";
}

}  // namespace
}  // namespace pos::test
