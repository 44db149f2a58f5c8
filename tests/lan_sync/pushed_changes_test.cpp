// What the store PC's screens learn of the devices' pushes: the answer goes
// first, and the holders that show the pushed tables reload later, together
// for a burst of pushes, their long reads on the read worker.

#include "sync_fixture.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QSet>
#include <QTest>
#include <functional>
#include <memory>

#include "data/platform/preferences_store.h"
#include "shell/scope/app_scope.h"

namespace pos::test {
namespace {

// A holder of the scope: counts its reloads and the tables it was last told of.
struct ScreenHolder {
  QObject object;
  int reloads = 0;
  int reloadsLater = 0;
};

void registerHolder(AppScope& scope, const QString& name, ScreenHolder& h, bool withLater) {
  scope.registerReloadable(
      name, &h.object, [&h] { ++h.reloads; },
      withLater ? std::function<void()>([&h] { ++h.reloadsLater; }) : std::function<void()>());
}

// Changes told many times in one turn reload each holder that shows one of
// their tables once, on a later turn, through its reload for later; a holder
// of other tables does not reload; the revision rises once. A whole refresh
// still reloads every holder at once, through its own reload.
TEST(PushedChanges, ABurstReloadsTheHoldersOfItsTablesOnceAndLater) {
  AppScope scope(std::make_shared<InMemoryPreferences>());
  ScreenHolder history, products, suppliers;
  registerHolder(scope, QStringLiteral("salesHistory"), history, true);
  registerHolder(scope, QStringLiteral("productList"), products, false);
  registerHolder(scope, QStringLiteral("supplierList"), suppliers, false);
  const int revision = scope.dataRevision();
  for (int i = 0; i < 50; ++i)
    scope.refreshLater({QStringLiteral("Transaction"), QStringLiteral("OrderedProduct"), QStringLiteral("Product")});
  EXPECT_EQ(history.reloadsLater + products.reloads, 0) << "nothing reloads on the caller's turn";
  ASSERT_TRUE(QTest::qWaitFor([&] { return history.reloadsLater > 0 && products.reloads > 0; }, 10000));
  EXPECT_EQ(history.reloadsLater, 1);
  EXPECT_EQ(history.reloads, 0) << "the holder's reload for later was used";
  EXPECT_EQ(products.reloads, 1);
  EXPECT_EQ(suppliers.reloads, 0) << "no supplier or purchase was pushed";
  EXPECT_EQ(scope.dataRevision(), revision + 1);

  scope.refreshDataProviders();
  EXPECT_EQ(history.reloads, 1);
  EXPECT_EQ(products.reloads, 2);
  EXPECT_EQ(suppliers.reloads, 1);
  EXPECT_EQ(history.reloadsLater, 1);
}

// Over the wire: each push is answered after its commit and before any
// screen reloads (the host only tells the scope), with the tables it
// changed; the history then reloads once the pushes are in.
TEST(PushedChanges, APushIsAnsweredBeforeAnyScreenReloads) {
  HostSite host;
  host.addProduct(1, QStringLiteral("Tea"), 50);
  DeviceSite device(QStringLiteral("phone"), host, QStringLiteral("token-1"));
  ASSERT_TRUE(device.sync().isSuccess());
  AppScope scope(std::make_shared<InMemoryPreferences>());
  ScreenHolder history, suppliers;
  registerHolder(scope, QStringLiteral("salesHistory"), history, true);
  registerHolder(scope, QStringLiteral("supplierList"), suppliers, false);
  QList<QSet<QString>> told;
  host.dataChanged = [&](const QSet<QString>& tables) {
    told << tables;
    const int before = history.reloadsLater;
    scope.refreshLater(tables);
    EXPECT_EQ(history.reloadsLater, before) << "a screen reloaded on the answering path";
  };
  for (qint64 sale = 10; sale < 13; ++sale) {
    device.sell(sale, 1, 1);
    const auto run = device.sync();
    ASSERT_TRUE(run.isSuccess()) << run.error().toString().toStdString();
  }
  ASSERT_EQ(told.size(), 3);
  for (const QSet<QString>& tables : told)
    EXPECT_EQ(tables, (QSet<QString>{QStringLiteral("Transaction"), QStringLiteral("OrderedProduct"),
                                     QStringLiteral("Product")}));
  EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\"")), 3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return history.reloadsLater > 0; }, 10000));
  EXPECT_LE(history.reloadsLater, 3);
  EXPECT_EQ(suppliers.reloads, 0);
}

}  // namespace
}  // namespace pos::test
