// Saving purchases and returns: stock, average cost, purchase price, stock
// movements, numbers and the queued cloud copy, all in one transaction.

#include "suppliers_fixture.h"

#include <limits>

#include "suppliers/purchase_numbers.h"

namespace pos::test {
namespace {

// One row of the table: the product's figures before the save, the single line bought or returned,
// and the figures expected after. Rows are filled by position, so the field order here must match
// the braces below.
struct CostCase {
  const char* what;
  qint64 stock, average, purchasePrice;
  bool isReturn;
  // The quantity is never negative, even for a return: isReturn alone gives the direction. The
  // cost is per unit.
  qint64 quantity, cost;
  qint64 stockAfter, averageAfter, purchasePriceAfter;
};

// A purchase weighs the old stock value with the new one: (3 × 100 + 10 × 120) / 13 = 115.38,
// stored as 115. A return takes its value out: (10 × 110 - 4 × 120) / 6 = 103.33, stored as 103,
// and leaves the purchase price alone. The average is kept when nothing remains or the value would
// fall below zero (10 × 10 - 5 × 100). Into negative stock there is no old value to weigh, so the
// new cost becomes the average.
const CostCase kCostCases[] = {
    {"10 at 100 into stock 0", 0, 0, 0, false, 10, 100, 10, 100, 100},
    {"10 at 120 into 10 at 100", 10, 100, 100, false, 10, 120, 20, 110, 120},
    {"10 at 120 into 3 at 100", 3, 100, 100, false, 10, 120, 13, 115, 120},
    {"average 0 counts as purchase price 80", 10, 0, 80, false, 10, 120, 20, 100, 120},
    {"return 4 at 120 from 10 at 110", 10, 110, 110, true, 4, 120, 6, 103, 110},
    {"return all 10 keeps the average", 10, 110, 110, true, 10, 120, 0, 110, 110},
    {"return worth more than the stock keeps it", 10, 10, 10, true, 5, 100, 5, 10, 10},
    {"2 into stock -5", -5, 100, 100, false, 2, 90, -3, 90, 90},
    {"quantity 0 still writes the average", 5, 0, 70, false, 0, 90, 5, 70, 90},
};

class PurchaseSaveTest : public SuppliersFixture {};

TEST_F(PurchaseSaveTest, StockAndAverageCostOnTheDeviceAndInTheCloudAgree) {
  for (const CostCase& c : kCostCases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own product, so stock and averages left by one case cannot feed the next.
    const qint64 id = addProduct(QStringLiteral("Milk"), c.stock, c.average, c.purchasePrice);
    const Purchase p =
        purchaseOf({line(id, c.quantity, c.cost)}, c.isReturn ? QStringLiteral("return") : QStringLiteral("purchase"));
    const auto saved = save(p);
    // An assertion rather than an expectation: the lines below read saved.data(), which a failed
    // save does not have.
    ASSERT_TRUE(saved.isSuccess()) << saved.error().toString().toStdString();
    EXPECT_EQ(stockOf(id), c.stockAfter);
    EXPECT_EQ(averageOf(id), c.averageAfter);
    EXPECT_EQ(priceOf(id), c.purchasePriceAfter);
    EXPECT_EQ(saved.data().lines.first().stockBefore, c.stock);
    EXPECT_EQ(saved.data().lines.first().stockAfter, c.stockAfter);
    const auto movements =
        db.select(QStringLiteral("SELECT quantity, type FROM \"StockMovement\" WHERE refId = ?"), {p.id});
    // Quantity 0 moves no stock and so writes no movement, though the average and purchase price
    // still change.
    ASSERT_EQ(movements.size(), c.quantity == 0 ? 0 : 1);
    if (!movements.isEmpty()) {
      // The movement is signed: returning 4 from 10 is stored as -4.
      EXPECT_EQ(movements[0].value(QStringLiteral("quantity")).toLongLong(), c.stockAfter - c.stock);
      EXPECT_EQ(movements[0].value(QStringLiteral("type")).toString(),
                c.isReturn ? QStringLiteral("supplierReturn") : QStringLiteral("purchase"));
    }

    // The same purchase through the cloud create, on the cloud's copy.
    const auto cloud = queue->purchases().create(PurchaseModel::fromEntity(p));
    ASSERT_TRUE(cloud.isSuccess()) << cloud.error().toString().toStdString();
    // The cloud create works out stock and average separately from the device save, so both are
    // held to the same expected row; a change to the rounding or to a special case has to be made
    // on both sides.
    const RowMap doc = cloudProduct(id);
    EXPECT_EQ(doc.value(QStringLiteral("stock")).toLongLong(), c.stockAfter);
    EXPECT_EQ(doc.value(QStringLiteral("averageCost")).toLongLong(), c.averageAfter);
    EXPECT_EQ(doc.value(QStringLiteral("purchasePrice")).toLongLong(), c.purchasePriceAfter);
  }
}

// Where a case has two lines, the valid milk line comes first and the second is refused, so a save
// that wrote line by line without rolling back would show up in milk's stock.
TEST_F(PurchaseSaveTest, RefusedSavesChangeNothing) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10, 100, 100);
  const qint64 tea = addProduct(QStringLiteral("Tea"), 3, 50, 50);
  const qint64 foreign = addProduct(QStringLiteral("Other shop"), 5, 10, 10, QStringLiteral("store-2"));
  // Half the 64-bit range: times a cost of 4 it overflows the amount. The last case overflows the
  // stock instead: its cost of 0 keeps the amount at 0, while 10 plus the maximum does not fit.
  const qint64 big = std::numeric_limits<qint64>::max() / 2;
  struct Case {
    const char* what;
    Purchase purchase;
    QString error;
  } cases[] = {
      {"return above stock", purchaseOf({line(milk, 2, 100), line(tea, 4, 50)}, QStringLiteral("return")),
       QStringLiteral("PurchaseException(notEnoughStockToReturn) Tea")},
      {"missing product", purchaseOf({line(milk, 1, 100), line(424242, 1, 1)}),
       QStringLiteral("Product not found: 424242")},
      {"product of another store account", purchaseOf({line(milk, 1, 100), line(foreign, 1, 1)}),
       QStringLiteral("Product not found: ") + QString::number(foreign)},
      {"quantity times cost beyond 64 bits", purchaseOf({line(milk, 1, 100), line(tea, big, 4)}),
       QStringLiteral("PurchaseException(purchaseAmountTooLarge)")},
      {"stock beyond 64 bits", purchaseOf({line(milk, std::numeric_limits<qint64>::max(), 0)}),
       QStringLiteral("PurchaseException(purchaseAmountTooLarge)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = save(c.purchase);
    ASSERT_TRUE(r.isFailure());
    // A typed error gives its kind and then its message, such as the product's name; trimming
    // removes the space left when that message is empty.
    EXPECT_EQ(
        (r.error().toString() + (r.error().isTyped() ? QLatin1Char(' ') + r.error().message : QString())).trimmed(),
        c.error);
    EXPECT_EQ(stockOf(milk), 10);
    EXPECT_EQ(averageOf(milk), 100);
    EXPECT_EQ(stockOf(tea), 3);
    // These counts can be zero because no save in this test succeeds; a successful one added
    // before the loop would break them.
    EXPECT_EQ(count(QStringLiteral("Purchase")), 0);
    EXPECT_EQ(count(QStringLiteral("StockMovement")), 0);
  }
}

TEST_F(PurchaseSaveTest, NumbersFollowTheHighestOfTheirPrefix) {
  // The sequence is padded to five digits but never cut, so 123456 stays whole. Returns carry
  // month and two-digit year (0325 for March 2025), and an empty store prefix drops its dash too.
  EXPECT_EQ(formatPurchaseNumber(QStringLiteral("AB"), 7, 2025), QStringLiteral("AB-P-2025-00007"));
  EXPECT_EQ(formatSupplierReturnNumber(QDate(2025, 3, 9), QStringLiteral("AB"), 12), QStringLiteral("AB-R0325-00012"));
  EXPECT_EQ(formatSupplierReturnNumber(QDate(2025, 3, 9), QString(), 12), QStringLiteral("R0325-00012"));
  EXPECT_EQ(formatPurchaseNumber(QString(), 123456, 2025), QStringLiteral("P-2025-123456"));

  const qint64 milk = addProduct(QStringLiteral("Milk"), 0, 0);
  const QString prefix = purchaseNumberPrefix(QString(), 2026);
  Purchase first = purchaseOf({line(milk, 1, 10)});
  first.purchaseNumber = QStringLiteral("P-2026-00099");
  ASSERT_TRUE(save(first).isSuccess());
  Purchase other = purchaseOf({line(milk, 1, 10)});
  other.purchaseNumber = QStringLiteral("P-2025-00500");  // another year, another sequence
  ASSERT_TRUE(save(other).isSuccess());
  // Only numbers starting with the prefix count: 99 gives 100, although 500 was saved later and is
  // higher.
  const auto next = save(purchaseOf({line(milk, 1, 10)}), prefix);
  ASSERT_TRUE(next.isSuccess());
  EXPECT_EQ(next.data().purchaseNumber, QStringLiteral("P-2026-00100"));
  const auto movement =
      db.selectOne(QStringLiteral("SELECT refNumber FROM \"StockMovement\" WHERE refId = ?"), {next.data().id});
  EXPECT_EQ(movement->value(QStringLiteral("refNumber")).toString(), QStringLiteral("P-2026-00100"));
}

// The real data source on the real database, with only the number query failing.
class FailingNumbers : public PurchaseLocalDataSource {
 public:
  using PurchaseLocalDataSource::PurchaseLocalDataSource;
  qint64 maxNumberSequenceInTransaction(const QString&, const QString&) override {
    throw MessageException(QStringLiteral("disk I/O error"));
  }
};

TEST_F(PurchaseSaveTest, AFailedNumberQuerySavesWithoutANumber) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 0, 0);
  PurchaseRepositoryImpl repo(gate, std::make_shared<FailingNumbers>(db));
  // Passing a prefix is what asks for a number. The failed query costs the purchase its number,
  // not the save.
  const auto r = repo.createPurchase(purchaseOf({line(milk, 3, 10)}), QStringLiteral("P-2026-"));
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  EXPECT_FALSE(r.data().purchaseNumber.has_value());
  EXPECT_EQ(stockOf(milk), 3);
}

TEST_F(PurchaseSaveTest, CloudModeQueuesTheStoredPurchaseWithItsRow) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10, 100, 100);
  // Renamed so that the stored name differs from the one typed into the line below.
  db.run(QStringLiteral("UPDATE \"Product\" SET name = ? WHERE id = ?"), {QStringLiteral("Fresh milk"), milk});

  // Standalone: nothing is queued.
  ASSERT_TRUE(save(purchaseOf({line(milk, 1, 100)})).isSuccess());
  EXPECT_TRUE(queued().isEmpty());

  // Offline in cloud mode: the row and one critical createPurchase together,
  // carrying the lines as stored.
  syncedClock->setCloudModeActive(true);
  Purchase p = purchaseOf({line(milk, 10, 120)});
  p.lines[0].name = QStringLiteral("typed name");
  ASSERT_TRUE(save(p).isSuccess());
  auto actions = queued();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions[0].repository, QStringLiteral("PurchaseRepositoryImpl"));
  EXPECT_EQ(actions[0].method, QStringLiteral("createPurchase"));
  EXPECT_TRUE(actions[0].isCritical);
  EXPECT_TRUE(actions[0].param.contains(QStringLiteral("Fresh milk")));
  // 11 is the initial 10 plus the 1 bought standalone, read at save time.
  EXPECT_TRUE(actions[0].param.contains(QStringLiteral("\"stockBefore\":11")));

  // A failing save leaves neither the row nor its action.
  ASSERT_TRUE(save(purchaseOf({line(milk, 100, 1)}, QStringLiteral("return"))).isFailure());
  EXPECT_EQ(queued().size(), 1);
  EXPECT_EQ(count(QStringLiteral("Purchase")), 2);

  // Back online, the replay moves the cloud stock once.
  online = true;
  const auto report = replayQueue(*queue);
  EXPECT_EQ(report.sent, 1);
  // 20, not the device's 21: the standalone purchase of 1 was never queued, so the cloud gets only
  // the 10.
  EXPECT_EQ(cloudProduct(milk).value(QStringLiteral("stock")).toLongLong(), 20);
}

TEST_F(PurchaseSaveTest, ACommittedWriteThatTimesOutMovesCloudStockOnceAfterReplay) {
  syncedClock->setCloudModeActive(true);
  online = true;
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10, 100, 100);
  // The next cloud transaction commits but its answer is lost, hence stock 15 in the cloud with
  // the action still queued.
  server->timeOutNext(CloudOp::transaction, true);
  ASSERT_TRUE(save(purchaseOf({line(milk, 5, 100)})).isSuccess());
  EXPECT_EQ(cloudProduct(milk).value(QStringLiteral("stock")).toLongLong(), 15);
  ASSERT_EQ(queued().size(), 1);  // the answer was lost: the action stays
  const auto report = replayQueue(*queue);
  // The replay counts as sent and clears the queue, yet must not add the 5 again, which would make
  // 20.
  EXPECT_EQ(report.sent, 1);
  EXPECT_TRUE(queued().isEmpty());
  EXPECT_EQ(cloudProduct(milk).value(QStringLiteral("stock")).toLongLong(), 15);
  EXPECT_EQ(stockOf(milk), 15);

  // Online and answered: the action is dropped at once.
  ASSERT_TRUE(save(purchaseOf({line(milk, 1, 100)})).isSuccess());
  EXPECT_TRUE(queued().isEmpty());
  EXPECT_EQ(cloudProduct(milk).value(QStringLiteral("stock")).toLongLong(), 16);
}

}  // namespace
}  // namespace pos::test
