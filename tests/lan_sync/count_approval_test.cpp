// One inventory count approved on two linked devices before either synced:
// the store PC keeps the first approval's stock correction only, and the late
// device gets the PC's stock, the count as the PC closed it and loses its own
// movements.

#include "sync_fixture.h"

#include "inventory/inventory_local_data_source.h"

namespace pos::test {
namespace {

// Seeds one open count on the store PC, links two devices with a first sync, then approves the
// count in a device's own database and syncs afterwards. SetUp has to finish before approve(),
// because approveCount works on the count rows that the first sync brought. The static helpers
// take either kind of site, so the PC and the devices are checked with the same queries.
constexpr qint64 kCount = 500;

class CountApprovedOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<HostSite>();
    host->addProduct(1, QStringLiteral("Tea"), 10);
    host->addProduct(2, QStringLiteral("Rice"), 5);
    const QString at = iso(host->clock->nowLocal());
    host->run(QStringLiteral("INSERT INTO \"InventoryCount\" (id, createdById, number, status, createdAt, updatedAt) "
                             "VALUES (?, ?, 'INV-1', 'open', ?, ?)"),
              {kCount, kStore, at, at});
    // Tea: 10 expected, 8 counted; Rice: 5 expected, 7 counted.
    host->run(QStringLiteral("INSERT INTO \"InventoryLine\" (id, createdById, countId, productId, expected, counted, "
                             "createdAt, updatedAt) VALUES (601, ?, ?, 1, 10, 8, ?, ?), (602, ?, ?, 2, 5, 7, ?, ?)"),
              {kStore, kCount, at, at, kStore, kCount, at, at});
    a = std::make_unique<DeviceSite>(QStringLiteral("A"), *host, QStringLiteral("token-a"));
    b = std::make_unique<DeviceSite>(QStringLiteral("B"), *host, QStringLiteral("token-b"));
    // Both devices must hold the open count before a test approves it. A fatal failure here keeps
    // the test body from running.
    ASSERT_TRUE(a->sync().isSuccess());
    ASSERT_TRUE(b->sync().isSuccess());
  }

  static void approve(Site& site, const QString& who) {
    const QString phone = who + QStringLiteral("-phone");
    InventoryLocalDataSource counts(site.db, [who, phone] {
      return std::optional<ActorStamp>({who, who, phone, phone});
    });
    const StockChanges changes = counts.approveCount(kCount);
    // One stock change per line, Tea and Rice. The assertion returns from this helper only, so a
    // failing approval does not stop the calling test.
    ASSERT_EQ(changes.size(), 2);
  }

  static qint64 stock(Site& site, qint64 product) {
    return site.integer(QStringLiteral("SELECT stock FROM \"Product\" WHERE id = ?"), {product});
  }
  // Filtered by the count's reference, so the sale in the first test does not enter the number.
  static qint64 countMovements(Site& site) {
    return site.integer(QStringLiteral("SELECT COUNT(*) FROM \"StockMovement\" WHERE refType = 'inventory' AND "
                                       "refId = ?"),
                        {kCount});
  }
  // The count row must exist on the site, as the result of row() is dereferenced unchecked.
  static QString approvedBy(Site& site) {
    return site.row(QStringLiteral("InventoryCount"), kCount)->value(QStringLiteral("approvedByName")).toString();
  }

  // Declared before the devices, so it is destroyed after them; they are built on a reference to
  // it.
  std::unique_ptr<HostSite> host;
  std::unique_ptr<DeviceSite> a;
  std::unique_ptr<DeviceSite> b;
};

TEST_F(CountApprovedOnce, SecondApprovalCorrectsNothingAndTheLateDeviceLearnsTheCountIsClosed) {
  approve(*a, QStringLiteral("Amine"));
  b->sell(700, 1, 1);  // a sale on the late device still counts
  approve(*b, QStringLiteral("Bilal"));

  // A syncs first, so its approval is the one the PC keeps. A's second round fetches the sale that
  // B pushed in between.
  for (DeviceSite* d : {a.get(), b.get(), a.get()}) {
    auto r = d->sync();
    ASSERT_TRUE(r.isSuccess()) << d->name.toStdString() << ' ' << r.error().toString().toStdString();
  }

  // One correction (-2 and +2) and one sale on the PC.
  EXPECT_EQ(stock(*host, 1), 7);
  // Rice is 5 + 2 = 7 and Tea 10 - 2 - 1 = 7. A second correction would give 9 and 5.
  EXPECT_EQ(stock(*host, 2), 7);
  EXPECT_EQ(countMovements(*host), 2);
  EXPECT_EQ(host->row(QStringLiteral("InventoryCount"), kCount)->value(QStringLiteral("status")).toString(),
            QStringLiteral("approved"));
  EXPECT_TRUE(approvedBy(*host).startsWith(QStringLiteral("Amine")));

  for (DeviceSite* d : {a.get(), b.get()}) {
    SCOPED_TRACE(d->name.toStdString());
    EXPECT_EQ(stock(*d, 1), 7);
    EXPECT_EQ(stock(*d, 2), 7);
    EXPECT_EQ(countMovements(*d), 2);
    EXPECT_TRUE(approvedBy(*d).startsWith(QStringLiteral("Amine")));
    EXPECT_EQ(d->log->pendingCounts(0), (PendingCounts{0, 0}));
  }
  // Comparing the full synced rows also catches differences in columns not named above.
  EXPECT_EQ(b->syncedRows(), host->syncedRows());
  EXPECT_EQ(a->syncedRows(), host->syncedRows());
}

TEST_F(CountApprovedOnce, ApprovalOfACountThePcCancelledIsUndoneOnTheDevice) {
  // Changed on the PC after the devices were linked, so B still sees an open count and can approve
  // it.
  host->run(QStringLiteral("UPDATE \"InventoryCount\" SET status = 'cancelled', updatedAt = ? WHERE id = ?"),
            {iso(host->clock->nowLocal().addSecs(1)), kCount});
  approve(*b, QStringLiteral("Bilal"));
  ASSERT_TRUE(b->sync().isSuccess());
  ASSERT_TRUE(b->sync().isSuccess());
  EXPECT_EQ(stock(*host, 1), 10);
  // The approval's -2 on Tea and +2 on Rice must be gone from B, back to 10 and 5.
  EXPECT_EQ(stock(*b, 1), 10);
  EXPECT_EQ(stock(*b, 2), 5);
  EXPECT_EQ(countMovements(*b), 0);
  EXPECT_EQ(b->row(QStringLiteral("InventoryCount"), kCount)->value(QStringLiteral("status")).toString(),
            QStringLiteral("cancelled"));
  EXPECT_EQ(b->syncedRows(), host->syncedRows());
}

}  // namespace
}  // namespace pos::test
