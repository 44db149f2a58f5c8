// A populated store survives the trip through its file: into an empty store of
// another id, and back into itself with replace. An import killed at any
// moment leaves the store as it was or fully imported.

#include "store_fixture.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include "sync/store_data/store_export_file.h"
#include "support/test_paths.h"

namespace pos::test {
namespace {

// Puts a whole store through export and import and checks that nothing is lost, then checks that
// killing the import leaves no partial result. The round trip compares snapshots of the store's
// tables as text, once with the ids taken out, because a copy under another store gets new ones,
// and once with the ids in, because a restore must bring back the same keys. The kill test runs
// the import in a child process on a database file that the test has closed, then reopens that
// file after each kill and compares row totals.
class StoreReliabilityTest : public StoreFixture {
 protected:
  // Every row of the store's tables, as the file would hold it.
  QMap<QString, QList<RowMap>> snapshot(const QString& store) {
    // Each table brings its own condition for belonging to a store, with one placeholder for the
    // store id. Rows are sorted by key, so two snapshots with equal keys can be compared position
    // by position.
    QMap<QString, QList<RowMap>> out;
    for (StoreDataPart p : allStoreDataParts())
      for (const StorePartTable& t : storePartTables(p))
        out.insert(t.table,
                   db.select(QStringLiteral("SELECT * FROM ") + quotedName(t.table) + QStringLiteral(" WHERE ") +
                                 t.condition + QStringLiteral(" ORDER BY ") + quotedName(keyColumnOf(t.table)),
                             {store}));
    return out;
  }
  // Column=value|... with the value's type, so 1 and "1" differ.
  static QString rowText(const RowMap& r) {
    QStringList parts;
    for (const auto& [k, v] : r)
      parts.append(k + QLatin1Char('=') + v.toString() + QLatin1Char(':') + QString::number(v.typeId()));
    return parts.join(QLatin1Char('|'));
  }
  static RowMap withoutIds(RowMap row) {
    // Besides the keys and references, this removes the two JSON columns that carry ids in their
    // text, and the upload flag, which an import resets.
    for (const char* c : {"id", "createdById", "uploaded", "categoryId", "productId", "countId", "customerId",
                          "transactionId", "sourceTransactionId", "refId", "scopeIds", "itemsJson"})
      row.remove(QString::fromLatin1(c));
    return row;
  }
};

TEST_F(StoreReliabilityTest, AStoreMakesTheRoundTripWithoutLosingARow) {
  // The ids lie on both sides of 2^60: base + 1 is below it, and the extra customer at base + 40
  // is 2^60 + 20. They are far above 2^53, so any step through a double would change them.
  const qint64 base = (1LL << 60) - 20;
  fillStore(kStoreA, base);
  // Nulls and a second customer without account.
  put(QStringLiteral("Customer"), {{"id", base + 40},
                                   {"createdById", kStoreA},
                                   {"name", QVariant()},
                                   {"notes", QStringLiteral("ملاحظة \"مقتبسة\"\n")}});
  const auto before = snapshot(kStoreA);
  const auto file =
      copyStoreSnapshot(StoreDataService::exportStore(db, everyStoreDataPart(), kStoreA, QStringLiteral("متجر")));
  ASSERT_TRUE(file.isSuccess());

  // Into an empty store of another id: same rows up to the new ids.
  const QString target = QStringLiteral("store-c");
  StoreDataService::writePlan(db, StoreDataService::planImport(db, file.data(), everyStoreDataPart(), false, target));
  const auto copied = snapshot(target);
  for (auto it = before.cbegin(); it != before.cend(); ++it) {
    // Compares sizes first and stops there, so a lost row is reported with its table's name and
    // not as a long text difference.
    ASSERT_EQ(copied.value(it.key()).size(), it.value().size()) << it.key().toStdString();
    QList<RowMap> a, b;
    for (const RowMap& r : it.value()) a.append(withoutIds(r));
    for (const RowMap& r : copied.value(it.key())) b.append(withoutIds(r));
    QStringList ta, tb;
    for (const RowMap& r : a) ta.append(rowText(r));
    for (const RowMap& r : b) tb.append(rowText(r));
    // With the ids removed, the two lists have no common key order to rely on, so both are sorted
    // by text.
    ta.sort();
    tb.sort();
    EXPECT_EQ(ta, tb) << it.key().toStdString();
  }
  // Every reference of the copy points into the copy.
  const QString join = QStringLiteral(
      "SELECT COUNT(*) AS c FROM \"Product\" p JOIN \"Category\" c ON c.id = p.categoryId WHERE p.createdById = ?1 AND "
      "c.createdById = ?1 "
      "UNION ALL SELECT COUNT(*) FROM \"OrderedProduct\" o JOIN \"Transaction\" t ON t.id = o.transactionId JOIN "
      "\"Product\" p ON p.id = o.productId "
      "WHERE t.createdById = ?1 AND p.createdById = ?1 "
      "UNION ALL SELECT COUNT(*) FROM \"Transaction\" r JOIN \"Transaction\" s ON s.id = r.sourceTransactionId WHERE "
      "r.createdById = ?1 AND s.createdById = ?1 "
      "UNION ALL SELECT COUNT(*) FROM \"InventoryLine\" l JOIN \"InventoryCount\" n ON n.id = l.countId WHERE "
      "l.createdById = ?1 AND n.createdById = ?1 "
      "UNION ALL SELECT COUNT(*) FROM \"AccountMovement\" m JOIN \"CustomerAccount\" a ON a.customerId = m.customerId "
      "JOIN \"Transaction\" t ON t.id = m.transactionId "
      "WHERE m.createdById = ?1 AND t.createdById = ?1");
  // The query yields five counts, one for each kind of reference. UNION ALL keeps equal counts as
  // separate rows. Both ends of a join must belong to the target, so a reference still pointing at
  // the source store would give 0.
  for (const RowMap& r : db.select(join, {target})) EXPECT_EQ(r.value(QStringLiteral("c")).toLongLong(), 1);

  // Back into itself with replace: exactly the rows it had (the cloud
  // uploader's flag starts again at 0).
  StoreDataService::writePlan(db, StoreDataService::planImport(db, file.data(), everyStoreDataPart(), true, kStoreA));
  const auto restored = snapshot(kStoreA);
  for (auto it = before.cbegin(); it != before.cend(); ++it) {
    QStringList a, b;
    for (RowMap r : it.value()) {
      r.remove(QStringLiteral("uploaded"));
      a.append(rowText(r));
    }
    for (RowMap r : restored.value(it.key())) {
      // The default of 0 lets tables without this column pass the same check.
      EXPECT_EQ(r.value(QStringLiteral("uploaded"), 0LL).toLongLong(), 0);
      r.remove(QStringLiteral("uploaded"));
      b.append(rowText(r));
    }
    // No sorting here: the keys are unchanged, so the key order of both snapshots must agree as
    // well.
    EXPECT_EQ(a, b) << it.key().toStdString();
  }
  EXPECT_EQ(db.selectOne(QStringLiteral("PRAGMA integrity_check"))->value(QStringLiteral("integrity_check")).toString(),
            QStringLiteral("ok"));
}

TEST_F(StoreReliabilityTest, AnImportKilledMidWayLeavesTheStoreUnchangedOrFullyImported) {
  // Another store's file big enough that a kill often lands inside the write.
  constexpr int kProducts = 6000, kSales = 3000;
  // One transaction around all inserts avoids a separate commit for each of the 15000 rows.
  db.transaction([&] {
    for (int i = 0; i < kProducts; ++i)
      put(QStringLiteral("Product"), {{"id", qlonglong(i + 1)},
                                      {"createdById", kStoreB},
                                      {"name", QStringLiteral("منتج %1").arg(i)},
                                      {"price", 100LL}});
    for (int i = 0; i < kSales; ++i) {
      put(QStringLiteral("Transaction"),
          {{"id", qlonglong(100000 + i)}, {"createdById", kStoreB}, {"totalAmount", 200LL}});
      // Two lines per sale with ids that never overlap: sale 0 gets 200000 and 200001, sale 1 gets
      // 200002 and 200003. Product i + 1 exists because there are more products than sales.
      for (int j = 0; j < 2; ++j)
        put(QStringLiteral("OrderedProduct"), {{"id", qlonglong(200000 + 2 * i + j)},
                                               {"transactionId", qlonglong(100000 + i)},
                                               {"productId", qlonglong(i + 1)}});
    }
  });
  const QString filePath = dir.filePath(QStringLiteral("b.wexa"));
  {
    // The inner block closes the file, so its content is flushed before a child reads it.
    QFile out(filePath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(encodeStoreExport(StoreDataService::exportStore(db, everyStoreDataPart(), kStoreB, std::nullopt)));
  }
  const QString dbPath = db.filePath();
  db.close();
  int killedRunning = 0;
  // The rounds share one database, so completed imports add up; the checks below therefore work
  // with multiples and not fixed totals.
  for (int round = 0; round < 6; ++round) {
    QProcess child;
    child.start(builtProgram(QStringLiteral("store_import_child")), {filePath, dbPath});
    ASSERT_TRUE(child.waitForStarted(10000));
    // The random delay starts at the child's first output, so process start-up time does not use
    // it up. The delay is 50 to 899 ms.
    ASSERT_TRUE(child.waitForReadyRead(30000)) << "the child did not start";
    QThread::msleep(QRandomGenerator::global()->bounded(50, 900));
    if (child.state() == QProcess::Running) ++killedRunning;
    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(10000));

    // Opening the file again lets SQLite undo whatever the killed process had not committed.
    AppDatabase check;
    ASSERT_TRUE(check.openAt(dbPath).isSuccess());
    EXPECT_EQ(
        check.selectOne(QStringLiteral("PRAGMA integrity_check"))->value(QStringLiteral("integrity_check")).toString(),
        QStringLiteral("ok"));
    const qint64 products =
        check.selectOne(QStringLiteral("SELECT COUNT(*) AS c FROM \"Product\" WHERE createdById = 'target'"))
            ->value(QStringLiteral("c"))
            .toLongLong();
    const qint64 sales =
        check.selectOne(QStringLiteral("SELECT COUNT(*) AS c FROM \"Transaction\" WHERE createdById = 'target'"))
            ->value(QStringLiteral("c"))
            .toLongLong();
    const qint64 lines =
        check
            .selectOne(QStringLiteral("SELECT COUNT(*) AS c FROM \"OrderedProduct\" o JOIN \"Transaction\" t "
                                      "ON t.id = o.transactionId WHERE t.createdById = 'target'"))
            ->value(QStringLiteral("c"))
            .toLongLong();
    // Whole imports only: every table holds the same number of copies.
    EXPECT_EQ(products % kProducts, 0) << round;
    // After two completed imports there are 12000 products and 6000 sales, both giving 2, and
    // 12000 order lines. Products without their sales would make the quotients differ.
    EXPECT_EQ(products / kProducts, sales / kSales) << round;
    EXPECT_EQ(lines, 2 * sales) << round;
    // Closed before the next child opens the same file.
    check.close();
  }
  // At least five of six kills must hit a child that is still running; otherwise the rounds would
  // mostly have looked at finished imports.
  EXPECT_GE(killedRunning, 5);
}

}  // namespace
}  // namespace pos::test
