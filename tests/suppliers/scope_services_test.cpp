// Two application scopes in one process, over the services the subsystems'
// wiring gives each scope: the product detail's hooks and the realtime flags
// that the cloud-mode repositories read through the scope's gate.

#include <gtest/gtest.h>

#include "catalog/screens/product_detail_screen.h"
#include "cloud/wiring/cloud_wiring.h"
#include "data/platform/preferences_store.h"
#include "shell/scope/app_scope.h"

namespace pos {
namespace {

TEST(ScopeServices, TwoScopesKeepTheirOwnDetailHooksAndRealtimeFlags) {
  AppScope a(std::make_shared<InMemoryPreferences>());
  AppScope b(std::make_shared<InMemoryPreferences>());

  // The product detail's buy hook set for one scope reaches that scope's cart only.
  QStringList boughtInA;
  productDetailHooks(a).addToPurchaseCart = [&](const Product& p, qint64 quantity) {
    boughtInA << p.name + QLatin1Char('x') + QString::number(quantity);
  };
  EXPECT_FALSE(productDetailHooks(b).addToPurchaseCart);
  EXPECT_FALSE(productDetailHooks(a).countProduct);
  Product tea;
  tea.name = QStringLiteral("Tea");
  productDetailHooks(a).addToPurchaseCart(tea, 2);
  EXPECT_EQ(boughtInA, QStringList{QStringLiteral("Teax2")});

  // Each scope's offline queue owns the flags its mirror writes and its gate reads.
  OfflineQueue& queueA = offlineQueue(a);
  OfflineQueue& queueB = offlineQueue(b);
  ASSERT_NE(&queueA, &queueB);
  ASSERT_NE(queueA.realtimeFlags(), queueB.realtimeFlags());
  EXPECT_FALSE(cloudGate(a).live());
  queueA.realtimeFlags()->live = true;
  EXPECT_TRUE(cloudGate(a).live());
  EXPECT_FALSE(cloudGate(b).live());
  queueB.realtimeFlags()->live = true;
  queueA.realtimeFlags()->live = false;
  EXPECT_FALSE(cloudGate(a).live());
  EXPECT_TRUE(cloudGate(b).live());
}

}  // namespace
}  // namespace pos
