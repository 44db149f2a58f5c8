// A saved sale return refreshes every stock view that exists, once.

#include "sales_fixture.h"

#include "cloud/offline_queue.h"
#include "sales/sale_returns.h"
#include "shell/scope/app_scope.h"

namespace pos::test {
namespace {

// Checks that saving a sale return runs the stock refresh once, and that a refused return runs
// none. Counting callbacks are registered in the scope under view names, and the services' refresh
// hook is pointed at that scope, so a controller's save ends in these counters. Direct product
// reloads are counted apart, to show that the list is not reloaded a second way.
class StockViewsTest : public SalesFixture {
 protected:
  void SetUp() override {
    SalesFixture::SetUp();
    for (const char* name : {"productList", "salesHistory", "customerAccount"}) {
      auto* holder = new QObject(&holders);
      const QString key = QString::fromLatin1(name);
      scope.registerReloadable(key, holder, [this, key] { ++reloads[key]; });
    }
    {
      // Its registration must end with the object: if the callback stayed, the refresh would count
      // a reload for a view that no longer exists.
      QObject gone;  // a holder destroyed before the return
      scope.registerReloadable(QStringLiteral("statistics"), &gone,
                               [this] { ++reloads[QStringLiteral("statistics")]; });
    }
    QObject::connect(&scope, &AppScope::dataRevisionChanged, &holders, [this] { ++revisionSignals; });
    services.refreshStockViews = [this] { refreshStockViews(scope); };
    services.reloadProducts = [this] { ++directProductReloads; };
  }

  Transaction storedSale(qint64 product, qint64 quantity) {
    const auto stored = CreateTransaction(repo).store(sale({line(product, quantity)}), QStringLiteral("1226-"));
    EXPECT_TRUE(stored.isSuccess());
    return stored.data();
  }

  AppScope scope{prefs};
  // Declared after the scope and so destroyed before it: the registered holders and the signal
  // connection end while the scope is still alive.
  QObject holders;
  QHash<QString, int> reloads;
  int revisionSignals = 0;
  int directProductReloads = 0;
};

TEST_F(StockViewsTest, ASavedReturnReloadsEachExistingHolderOnce) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const Transaction s = storedSale(milk, 4);
  // Read after the sale is stored, so the later comparison measures the return alone.
  const int revision = scope.dataRevision();
  SaleReturnController controller(services, s.id);
  controller.returnAll();
  ASSERT_TRUE(controller.save({}).isSuccess());

  // The sale took 4 of 10, leaving 6, and the full return brings the 4 back.
  EXPECT_EQ(stockOf(milk), 10);
  EXPECT_EQ(reloads.value(QStringLiteral("productList")), 1);
  EXPECT_EQ(reloads.value(QStringLiteral("salesHistory")), 1);
  EXPECT_EQ(reloads.value(QStringLiteral("customerAccount")), 1);
  EXPECT_EQ(reloads.value(QStringLiteral("statistics")), 0);
  EXPECT_FALSE(scope.isRegistered(QStringLiteral("statistics"))) << "a holder that is gone is not made again";
  EXPECT_FALSE(scope.exists<OfflineQueue>()) << "the refresh makes no service";
  EXPECT_EQ(scope.dataRevision(), revision + 1);
  EXPECT_EQ(revisionSignals, 1);
  EXPECT_EQ(directProductReloads, 0) << "the product list reloads through the refresh only";
}

TEST_F(StockViewsTest, ARefusedReturnRefreshesNothing) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 10);
  const Transaction s = storedSale(milk, 5);
  SaleReturnController here(services, s.id);
  // Both controllers are made before either saves. This one returns 2 of the 5 sold, so the
  // other's later request for 4 exceeds the 3 left.
  SaleReturnController there(services, s.id);
  there.setReturnQuantity(there.state().lines.first().key(), 2);
  ASSERT_TRUE(there.save({}).isSuccess());
  // The first return succeeded and ran the refresh, so the counters restart to show only what the
  // refused one does.
  reloads.clear();
  revisionSignals = 0;
  here.setReturnQuantity(here.state().lines.first().key(), 4);
  EXPECT_TRUE(here.save({}).isFailure()) << "only 3 are left to return";
  EXPECT_TRUE(reloads.isEmpty());
  EXPECT_EQ(revisionSignals, 0);
}

}  // namespace
}  // namespace pos::test
