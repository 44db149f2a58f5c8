// Two application scopes in one process, over the services the subsystems'
// wiring gives each scope: the product detail's hooks, the realtime flags
// that the cloud-mode repositories read through the scope's gate, and the
// scope's clock (cloud mode and server clock offset).

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "catalog/screens/product_detail_screen.h"
#include "cloud/queued_action_local_data_source.h"
#include "cloud/queued_action_vocabulary.h"
#include "cloud/wiring/cloud_wiring.h"
#include "data/db/app_database.h"
#include "data/platform/clock.h"
#include "data/platform/preferences_store.h"
#include "shell/network/network_monitor.h"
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

TEST(ScopeServices, TwoScopesKeepTheirOwnCloudModeAndServerClockOffset) {
  auto device = std::make_shared<FixedClock>();
  device->setLocal(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
  setAppClock(device);
  AppScope a(std::make_shared<InMemoryPreferences>());
  AppScope b(std::make_shared<InMemoryPreferences>());
  ASSERT_NE(&a.clock(), &b.clock());

  // a opened a standalone store; b stays a cloud store whose server runs 90 s ahead.
  a.clock().setCloudModeActive(false);
  a.clock().setServerClockOffsetMs(90'000);
  b.clock().setServerClockOffsetMs(90'000);
  EXPECT_FALSE(a.clock().cloudModeActive());
  EXPECT_TRUE(b.clock().cloudModeActive());
  EXPECT_EQ(a.clock().serverClockOffsetMs(), 90'000);

  // Each scope's repositories stamp their rows with its own clock.
  EXPECT_EQ(cloudGate(a).nowText(), QStringLiteral("2026-03-01T10:00:00.000"));
  EXPECT_EQ(cloudGate(b).nowText(), QStringLiteral("2026-03-01T10:01:30.000"));

  // Each network monitor follows its own scope: a local store is never online.
  a.networkMonitor().setReachability(true);
  b.networkMonitor().setReachability(true);
  EXPECT_FALSE(a.networkMonitor().isConnected());
  EXPECT_TRUE(b.networkMonitor().isConnected());

  // Only the cloud-mode scope stores its queued actions.
  QTemporaryDir dir;
  AppDatabase db;
  ASSERT_TRUE(db.openAt(dir.filePath(QStringLiteral("queue.db"))).isSuccess());
  QueuedActionLocalDataSource table(db);
  const auto action = [] { return makeQueuedAction(queued_repo::kCategory, QStringLiteral("deleteCategory"), "1"); };
  ASSERT_TRUE(enqueueQueuedAction(table, a.clock(), action()).isSuccess());
  EXPECT_EQ(table.count().data(), 0);
  ASSERT_TRUE(enqueueQueuedAction(table, b.clock(), action()).isSuccess());
  EXPECT_EQ(table.count().data(), 1);

  // b's session leaving for a local store does not touch a.
  b.clock().setCloudModeActive(false);
  a.clock().setCloudModeActive(true);
  EXPECT_EQ(cloudGate(a).nowText(), QStringLiteral("2026-03-01T10:01:30.000"));
  EXPECT_EQ(cloudGate(b).nowText(), QStringLiteral("2026-03-01T10:00:00.000"));
  EXPECT_FALSE(b.networkMonitor().isConnected());
  setAppClock(nullptr);
}

}  // namespace
}  // namespace pos
