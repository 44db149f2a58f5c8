// Rows from other devices, and the stock card's page reads.

#include "inventory_fixture.h"

#include "catalog/stock_movement_writer.h"
#include "data/platform/log.h"

namespace pos::test {
namespace {

// Feeds rows shaped like another device's into the local count and movement stores, then checks
// both the number of rows applied and what the tables hold. An incoming count line carries the id
// of a stored line, and its update time decides which of the two stays once the local one is
// uploaded. Movements are matched by id alone and then read back in pages. The last test covers
// the local movement writer and the level it logs at. Failures become -1 through valueOr, so an
// error can't pass for "0 rows applied".
class RemoteApplyTest : public InventoryFixture {
 protected:
  InventoryLineModel remoteLine(const InventoryLine& local, qint64 counted, const QString& updatedAt) {
    InventoryLineModel m = InventoryLineModel::fromEntity(local);
    m.counted = counted;
    m.updatedAt = updatedAt;
    return m;
  }
  // Dereferences the row without a check, so the line must exist.
  qint64 countedOf(qint64 lineId) {
    return db.selectOne(QStringLiteral("SELECT counted FROM InventoryLine WHERE id = ?"), {lineId})
        ->value("counted")
        .toLongLong();
  }
};

TEST_F(RemoteApplyTest, ALocalLineWaitingForUploadIsKeptThenYieldsToAnEqualOrLaterOne) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const qint64 count = newCount();
  const InventoryLine line = save(count, milk, 5);
  const QString at = line.updatedAt.value_or(QString());
  // The incoming time equals the stored one, which would win after an upload; 0 shows that the
  // pending upload decides first.
  EXPECT_EQ(local->applyRemoteCounts({}, {}, {}, {remoteLine(line, 9, at)}).valueOr(-1), 0);
  EXPECT_EQ(countedOf(line.id), 5) << "not uploaded yet";
  db.run(QStringLiteral("UPDATE InventoryLine SET uploaded = 1"));
  struct Case {
    QString updatedAt;
    qint64 applied;
    qint64 counted;
  };
  // The cases run in this order on one row: the older one must come first, while 5 is still
  // stored, as the equal one then writes 9.
  const QList<Case> cases = {{QStringLiteral("2000-01-01T00:00:00.000"), 0, 5},
                             {at, 1, 9},
                             {QStringLiteral("2999-01-01T00:00:00.000"), 1, 11}};
  qint64 counted = 9;
  for (const Case& c : cases) {
    // The refused case offers 9, so a row wrongly applied would show up as 9 instead of 5.
    counted = c.counted == 5 ? 9 : c.counted;
    EXPECT_EQ(local->applyRemoteCounts({}, {}, {}, {remoteLine(line, counted, c.updatedAt)}).valueOr(-1), c.applied);
    EXPECT_EQ(countedOf(line.id), c.counted) << c.updatedAt.toStdString();
  }
  EXPECT_EQ(db.selectOne(QStringLiteral("SELECT uploaded FROM InventoryLine"))->value("uploaded").toInt(), 1);
}

TEST_F(RemoteApplyTest, NewRowsAreInsertedAndADeletedCountTakesEveryLine) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  InventoryCountModel c;
  c.id = 77;
  c.createdById = kOwner;
  c.number = QStringLiteral("B-I-2026-004");
  c.createdAt = c.updatedAt = QStringLiteral("2026-02-01T09:00:00.000");
  InventoryLineModel l;
  l.id = 78;
  l.createdById = kOwner;
  l.countId = 77;
  l.productId = milk;
  l.counted = 3;
  l.createdAt = l.updatedAt = c.updatedAt;
  EXPECT_EQ(local->applyRemoteCounts({c}, {}, {}, {l}).valueOr(-1), 2);
  save(77, milk, 4);  // this device's own line
  // The result is 1 for the count itself; the lines that go with it aren't added to the figure.
  EXPECT_EQ(local->applyRemoteCounts({}, {77}, {}, {}).valueOr(-1), 1);
  EXPECT_EQ(rows(QStringLiteral("InventoryLine")), 0);
  EXPECT_EQ(local->applyRemoteCounts({}, {}, {}, {}).valueOr(-1), 0);
}

TEST_F(RemoteApplyTest, AnExistingMovementIdIsSkippedEvenWithOtherValues) {
  StockMovementLocalDataSource movements(db);
  StockMovementModel m;
  m.id = 500;
  m.createdById = kOwner;
  m.productId = 9;
  m.quantity = -2;
  m.createdAt = m.updatedAt = QStringLiteral("2026-02-01T09:00:00.000");
  EXPECT_EQ(movements.applyRemoteMovements({}, {m}).valueOr(-1), 1);
  m.quantity = 40;
  EXPECT_EQ(movements.applyRemoteMovements({}, {m}).valueOr(-1), 0);
  EXPECT_EQ(movements.listForProduct(9, 30, 0).valueOr({}).value(0).quantity, -2);
  EXPECT_EQ(movements.applyRemoteMovements({500}, {}).valueOr(-1), 1);
}

TEST_F(RemoteApplyTest, StockCardPagesAreNewestFirstAndEqualTimesByHigherId) {
  StockMovementLocalDataSource movements(db);
  const QString same = QStringLiteral("2026-03-01T10:00:00.000");
  QList<StockMovementModel> rowsIn;
  for (qint64 id : {10, 11, 12}) {
    StockMovementModel m;
    m.id = id;
    m.createdById = kOwner;
    m.productId = 9;
    m.quantity = id;
    // Id 10 gets the latest time, so sorting by id alone would put it last; 11 and 12 share a
    // time. The expected order is 10, 12, 11.
    m.createdAt = m.updatedAt = id == 10 ? QStringLiteral("2026-03-02T10:00:00.000") : same;
    rowsIn << m;
  }
  ASSERT_EQ(movements.applyRemoteMovements({}, rowsIn).valueOr(-1), 3);
  const auto page = movements.listForProduct(9, 2, 0).valueOr({});
  ASSERT_EQ(page.size(), 2);
  EXPECT_EQ(page[0].id, 10);
  EXPECT_EQ(page[1].id, 12);
  // The last argument skips rows, not pages: skipping 2 leaves 11, and skipping 3 leaves nothing.
  EXPECT_EQ(movements.listForProduct(9, 2, 2).valueOr({}).value(0).id, 11);
  EXPECT_TRUE(movements.listForProduct(9, 2, 3).valueOr({}).isEmpty());
  EXPECT_TRUE(movements.listForProduct(1234, 30, 0).valueOr({}).isEmpty());
}

// A sale writes a movement on every line: that is routine, not a warning.
TEST_F(RemoteApplyTest, AWrittenMovementIsLoggedAsInformation) {
  QList<QPair<LogLevel, QString>> logged;
  setLogSink([&](LogLevel level, const QString& line) { logged << qMakePair(level, line); });
  StockMovementInput in;
  in.ownerId = kOwner;
  in.productId = 9;
  in.productName = QStringLiteral("Tea");
  in.type = QStringLiteral("sale");
  in.quantity = -2;
  in.stockBefore = 10;
  in.stockAfter = 8;
  const auto written = writeStockMovement(db, in, std::nullopt);
  // The sink holds a reference to the local list, so it is removed before the first ASSERT can
  // leave the test.
  setLogSink({});
  ASSERT_TRUE(written.has_value());
  ASSERT_EQ(logged.size(), 1);
  EXPECT_EQ(logged[0].first, LogLevel::info);
  EXPECT_TRUE(logged[0].second.contains(QStringLiteral("\u00ABTea\u00BB (10 \u2192 8)")))
      << logged[0].second.toStdString();
}

}  // namespace
}  // namespace pos::test
