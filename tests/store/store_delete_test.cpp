// Deleting parts of a store, the full reset, the deleted-sales sums and the
// deletion of a whole store (also through the owner's session).

#include "store_fixture.h"

#include "data/platform/preferences_store.h"
#include "sync/store_data/store_transfer.h"

namespace pos::test {
namespace {

// Fills two stores in one database, deletes from store A and checks that store B keeps its rows.
// Partial deletions and the full reset go through deleteStoreParts, which returns a result, while
// removing the whole store calls StoreDataService::deleteStore directly, which throws on failure.
// rowsOfB() is taken before and after a deletion, and prefs holds the running sums of deleted
// sales.
class StoreDeleteTest : public StoreFixture {
 protected:
  // The base setup has to run before any row is written. Starting ids of 1000 and 5000 keep the
  // two stores' keys apart: the customers are 1003 and 5003, the first sales 1004 and 5004.
  void SetUp() override {
    StoreFixture::SetUp();
    fillStore(kStoreA, 1000);
    fillStore(kStoreB, 5000);
  }
  StoreTransferContext context() {
    StoreTransferContext c;
    c.db = &db;
    c.storeId = kStoreA;
    c.preferences = &prefs;
    c.now = [] { return QStringLiteral("2025-03-09T08:00:00.000"); };
    return c;
  }
  // Customer accounts and sale lines are counted through their parents' ids, 5003 and 5004, so
  // these numbers must follow the start id given to store B in SetUp.
  qint64 rowsOfB() {
    qint64 n = 0;
    for (const char* t : {"Category", "Product", "StockMovement", "InventoryCount", "InventoryLine", "Customer",
                          "AccountMovement", "Supplier", "Purchase", "Transaction", "Expense", "CashCount"})
      n += owned(QString::fromLatin1(t), kStoreB);
    return n + count(QStringLiteral("CustomerAccount"), QStringLiteral("customerId = 5003")) +
           count(QStringLiteral("OrderedProduct"), QStringLiteral("transactionId = 5004"));
  }
  InMemoryPreferences prefs;
};

TEST_F(StoreDeleteTest, ChosenPartsGoAndTheRestStays) {
  const qint64 before = rowsOfB();
  const auto r = settled(deleteStoreParts(context(), {StoreDataPart::suppliers, StoreDataPart::purchases}));
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(r.data(), DeletedSalesStats{});
  EXPECT_EQ(owned(QStringLiteral("Supplier"), kStoreA), 0);
  EXPECT_EQ(owned(QStringLiteral("Purchase"), kStoreA), 0);
  // The fixture holds two transactions, a sale and a return, and one row of the other tables. The
  // QByteArray makes the comparison go by text; two char pointers would compare addresses.
  for (const char* t : {"Product", "Customer", "Transaction", "Expense", "Category"})
    EXPECT_EQ(owned(QString::fromLatin1(t), kStoreA), t == QByteArray("Transaction") ? 2 : 1) << t;
  EXPECT_EQ(rowsOfB(), before);
  EXPECT_FALSE(prefs.contains(kLastSalesDeletionKey));
}

// The whole request is refused when sales are named without the remaining parts, rather than
// deleting what it may.
TEST_F(StoreDeleteTest, SalesAreDeletedOnlyByAFullReset) {
  const auto r = settled(deleteStoreParts(context(), {StoreDataPart::transactions, StoreDataPart::customers}));
  EXPECT_TRUE(r.isFailure());
  EXPECT_EQ(owned(QStringLiteral("Transaction"), kStoreA), 2);
}

TEST_F(StoreDeleteTest, FullResetClearsEveryPartKeepsUsersAndRemovesTheSums) {
  // The sums are planted first so that their absence afterwards shows a removal, not that they
  // were never written.
  prefs.setInt(kDeletedSalesCountKey, 4);
  prefs.setString(kLastSalesDeletionKey, QStringLiteral("2024-01-01T00:00:00.000"));
  const qint64 before = rowsOfB();
  const auto r = settled(deleteStoreParts(context(), everyStoreDataPart()));
  ASSERT_TRUE(r.isSuccess());
  // Sale 200 (2 items, profit (100-70)*2) and a return of -100 (-1 item).
  EXPECT_EQ(r.data(), (DeletedSalesStats{2, 100, 1, 60}));
  for (const QMap<StoreDataPart, qint64> counts = StoreDataService::countParts(db, kStoreA); qint64 c : counts)
    EXPECT_EQ(c, 0);
  EXPECT_EQ(count(QStringLiteral("OrderedProduct"), QStringLiteral("transactionId = 1004")), 0);
  EXPECT_EQ(count(QStringLiteral("CustomerAccount"), QStringLiteral("customerId = 1003")), 0);
  EXPECT_EQ(rowsOfB(), before);
  for (const QString& k : {kDeletedSalesCountKey, kDeletedSalesTotalKey, kDeletedProductsSoldKey, kDeletedProfitKey,
                           kLastSalesDeletionKey})
    EXPECT_FALSE(prefs.contains(k)) << k.toStdString();
  EXPECT_EQ(count(QStringLiteral("User"), QStringLiteral("id = ?"), {kStoreA}), 1);
  EXPECT_EQ(count(QStringLiteral("LocalUser"), QStringLiteral("storeId = ?"), {kStoreA}), 1);
  EXPECT_EQ(count(QStringLiteral("LocalStoreRecovery"), QStringLiteral("storeId = ?"), {kStoreA}), 1);
  EXPECT_EQ(count(QStringLiteral("DeviceLog"), QStringLiteral("storeId = ?"), {kStoreA}), 1);

  // The reset above kept the users, the recovery row and the device log; deleting the store takes
  // these too, and store B's stay.
  StoreDataService::deleteStore(db, kStoreA);
  for (const char* t : {"LocalUser", "LocalStoreRecovery", "DeviceLog"}) {
    EXPECT_EQ(count(QString::fromLatin1(t), QStringLiteral("storeId = ?"), {kStoreA}), 0) << t;
    EXPECT_EQ(count(QString::fromLatin1(t), QStringLiteral("storeId = ?"), {kStoreB}), 1) << t;
  }
  EXPECT_EQ(count(QStringLiteral("User")), 1);
  EXPECT_EQ(rowsOfB(), before);
}

// Sums grow from what is stored, 1000 + 300 = 1300, and a missing key counts as zero, so the
// number of sales becomes 2.
TEST_F(StoreDeleteTest, DeletedSalesAddToTheSumsUnlessAFullReset) {
  prefs.setInt(kDeletedSalesTotalKey, 1000);
  const DeletedSalesStats stats{2, 300, 4, 50};
  ASSERT_TRUE(saveDeletedSalesStats(prefs, stats, false, QStringLiteral("2025-03-09T08:00:00.000")).isSuccess());
  EXPECT_EQ(prefs.getInt(kDeletedSalesCountKey), 2);
  EXPECT_EQ(prefs.getInt(kDeletedSalesTotalKey), 1300);
  EXPECT_EQ(prefs.getInt(kDeletedProfitKey), 50);
  EXPECT_EQ(prefs.getString(kLastSalesDeletionKey), QStringLiteral("2025-03-09T08:00:00.000"));
  // Empty stats must not touch the date, so "later" is not stored.
  ASSERT_TRUE(saveDeletedSalesStats(prefs, DeletedSalesStats{}, false, QStringLiteral("later")).isSuccess());
  EXPECT_EQ(prefs.getString(kLastSalesDeletionKey), QStringLiteral("2025-03-09T08:00:00.000"));
}

TEST_F(StoreDeleteTest, AFailedDeletionLeavesEveryRow) {
  // RAISE(ABORT) undoes just its own statement. Rows of other tables deleted before it come back
  // only if the whole deletion runs in one transaction.
  db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON \"Category\" BEGIN SELECT RAISE(ABORT, 'no'); END"));
  const auto r = settled(deleteStoreParts(context(), everyStoreDataPart()));
  EXPECT_TRUE(r.isFailure());
  EXPECT_EQ(owned(QStringLiteral("Transaction"), kStoreA), 2);
  EXPECT_EQ(owned(QStringLiteral("Expense"), kStoreA), 1);
  EXPECT_FALSE(prefs.contains(kLastSalesDeletionKey));
  EXPECT_ANY_THROW(StoreDataService::deleteStore(db, kStoreA));
  EXPECT_EQ(count(QStringLiteral("LocalUser"), QStringLiteral("storeId = ?"), {kStoreA}), 1);
}

}  // namespace
}  // namespace pos::test
