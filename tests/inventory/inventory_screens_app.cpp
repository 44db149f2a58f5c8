// Counts in the running application, offscreen, through the real router:
// the owner opens a count, a seller counts by scanner keystrokes, the owner
// asks for a recount and approves, and the stock card shows the movement.

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFuture>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "catalog/product_repository.h"
#include "catalog/screens/catalog_scope.h"
#include "customers/screens/customer_scope.h"
#include "data/db/app_database.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "documents/screens/documents_routes.h"
#include "inventory/screens/inventory_widgets.h"
#include "inventory/wiring/inventory_wiring.h"
#include "printing/screens/printing_scope.h"
#include "sales/screens/sales_routes.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_screens.h"
#include "shell/screens/shell_screens.h"
#include "shell/startup/startup_gate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "support/running_app.h"
#include "support/screen_support.h"
#include "support/test_main.h"
#include "users/local_user_repository.h"
#include "users/screens/sign_in_screen.h"
#include "users/session_controller.h"
#include "users/wiring/users_wiring.h"

namespace pos::test {
namespace {

// Plays one stock count through the whole application window, switching between an owner and a
// seller on the same store. Helpers wait on futures, look for placeholder pages and press dialog
// buttons; the single test then walks from store creation to the stock card. Each stage needs the
// one before it, so fatal assertions end the run at the first broken step. Pages answer
// asynchronously, so the test polls their notifiers' state before acting on it.
template <typename T>
T awaitFuture(QFuture<T> future) {
  // The wait keeps the event loop turning, so work that reports back to this thread can finish.
  // After a timeout the expectation fails, but result() still blocks until the future is done.
  EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 60000));
  return future.result();
}

// The application with the screens this scenario passes through registered; inventory is installed
// last.
class RunningShop : public RunningApp {
 public:
  RunningShop()
      : RunningApp({.registerScreens = [](AppComposition& c) {
          registerCatalogScreens(c);
          registerCustomerScreens(c);
          registerDocumentScreens(c);
          registerPrintingScreens(c);
          installHomeScreens(c);
          registerSalesScreens(c);
          installInventoryWiring(c);
        }}) {}
  // Looks for a placeholder by type or by object name among the visible widgets, to tell a real
  // screen from a route that merely resolves.
  bool comingSoonShown() {
    for (QWidget* w : window().findChildren<QWidget*>())
      if (w->isVisible() && (qobject_cast<PlaceholderScreen*>(w) || w->objectName() == "comingSoon")) return true;
    return false;
  }
};

AppDialog* visibleAppDialog() {
  // Dialogs are windows of their own, so they are searched among the application's top-level
  // widgets instead of under the main window.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<AppDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

// The label must equal the button's text exactly, so callers pass the translated string. A fatal
// failure here leaves this helper but not the calling test.
void clickDialogButton(const QString& label) {
  AppDialog* d = visibleAppDialog();
  ASSERT_TRUE(d);
  for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
    if (b->text() == label) return QTest::mouseClick(b, Qt::LeftButton);
  FAIL() << "no button " << label.toStdString();
}

TEST(InventoryInTheApplication, OwnerOpensSellerScansOwnerRecountsAndApprovesStockCardShowsIt) {
  RunningShop app;
  ASSERT_TRUE(app.session().startStandaloneStore().isSuccess());
  ASSERT_TRUE(app.waitFor("/local/setup"));
  ASSERT_TRUE(awaitFuture(app.session().createStore("Épicerie du Centre", "Amine", "amine", "Owner123")).isSuccess());
  app.session().clearPendingRecoveryCode();
  ASSERT_TRUE(app.waitFor("/home"));
  const QString store = app.scope().session().state().user->id;
  auto& users = *usersServices(app.scope()).users;
  const auto seller =
      awaitFuture(users.createUser(QStringLiteral("Lina"), "Seller123", LocalUserRole::cashier, store, "lina"));
  ASSERT_TRUE(seller.isSuccess());
  // The seller may sell and count but gets no further permission, which is why the review is
  // expected to be missing on that user's page later.
  ASSERT_TRUE(
      users.setPermissions({LocalPermission::sell, LocalPermission::countInventory}, seller.data().id).isSuccess());
  auto& catalog = catalogServices(app.scope());
  // Index 0 is the milk and index 1 the bread throughout; ids, barcodes and typed quantities share
  // this order.
  qint64 ids[2] = {};
  const char* codes[2] = {"6130000000017", "6130000000024"};
  for (int i = 0; i < 2; ++i) {
    Product p;
    p.createdById = store;
    p.name = i == 0 ? QStringLiteral("Lait 1L") : QStringLiteral("Pain");
    p.price = 150;
    p.stock = 10;
    p.barcode = QString::fromLatin1(codes[i]);
    const auto r = catalog.products->createProduct(p);
    ASSERT_TRUE(r.isSuccess());
    ids[i] = r.data();
  }

  // The owner opens a count of the whole store.
  app.router().go("/inventory");
  auto* list = app.find<InventoryCountsScreen>();
  ASSERT_TRUE(list);
  EXPECT_FALSE(app.comingSoonShown());
  ASSERT_TRUE(list->newButton());
  QTest::mouseClick(list->newButton(), Qt::LeftButton);
  auto* dialog = app.find<NewInventoryCountDialog>();
  if (!dialog) {
    // Second search for a dialog that the first lookup did not return, this time over top-level
    // windows.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<NewInventoryCountDialog*>(w); d && d->isVisible()) dialog = d;
  }
  ASSERT_TRUE(dialog);
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  // Starting the count navigates to its own page. That path is kept so that both users can open
  // the same count again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.location().startsWith("/inventory/"); }, 5000));
  const QString countPath = app.location();
  ASSERT_TRUE(app.find<InventoryCountScreen>());
  EXPECT_FALSE(app.comingSoonShown());

  // The seller counts both products with a scanner that types into the search field.
  ASSERT_TRUE(app.signIn("lina", "Seller123"));
  app.router().go(countPath);
  auto* page = app.find<InventoryCountScreen>();
  ASSERT_TRUE(page);
  // The page reads its count on the store's read worker and answers later.
  const auto countRead = [&page] {
    return QTest::qWaitFor([&page] { return page->notifier().state().count.has_value(); }, 5000);
  };
  ASSERT_TRUE(countRead());
  EXPECT_FALSE(page->reviewNotifier());
  // Both products start with a stock of 10, so milk is counted three short and bread as matching.
  const char* quantities[2] = {"7", "10"};
  for (int i = 0; i < 2; ++i) {
    QLineEdit* field = page->searchField()->lineEdit();
    // The keystrokes go to the search field as a scanner would send them: the code, then Return,
    // which must open the quantity dialog.
    field->setFocus();
    QTest::keyClicks(field, QString::fromLatin1(codes[i]));
    QTest::keyClick(field, Qt::Key_Return);
    CountEntryDialog* entry = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CountEntryDialog*>(w); d && d->isVisible()) entry = d;
          return entry != nullptr;
        },
        3000));
    QTest::keyClicks(entry->quantityField()->lineEdit(), QString::fromLatin1(quantities[i]));
    QTest::keyClick(entry->quantityField()->lineEdit(), Qt::Key_Return);
    // The list must reach i + 1 lines before the next scan, so the second code is not typed while
    // the first line is still being saved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->notifier().state().myLines.size() == i + 1; }, 3000));
  }
  app.window().grab().save(artifactsDir() + "/inventory_app_seller.png");

  // The owner asks for a recount of the bread, the seller counts it again, the owner approves.
  ASSERT_TRUE(app.signIn("amine", "Owner123"));
  app.router().go(countPath);
  page = app.find<InventoryCountScreen>();
  ASSERT_TRUE(page);
  ASSERT_TRUE(countRead());
  // The review notifier is expected once this tab is shown, and its review arrives later still;
  // both are checked before the recount is requested.
  page->showTab(1);
  ASSERT_TRUE(page->reviewNotifier());
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->reviewNotifier()->state().review.has_value(); }, 5000));
  EXPECT_TRUE(page->reviewNotifier()->requestRecount(ids[1]));
  // Bread was scanned second, yet the flagged line is looked for at the first position of the
  // review.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return page->reviewNotifier()->state().review->lines.value(0).needsRecount; }, 5000));
  ASSERT_TRUE(app.signIn("lina", "Seller123"));
  app.router().go(countPath);
  page = app.find<InventoryCountScreen>();
  ASSERT_TRUE(page);
  ASSERT_TRUE(countRead());
  ASSERT_TRUE(page->notifier().findMyLine(ids[1]));
  EXPECT_EQ(page->notifier().findMyLine(ids[1])->recount, true);
  // Saved through the notifier and not by keystrokes. The bread goes from 10 to 9, so approval now
  // has a difference to book for both products.
  ASSERT_TRUE(page->notifier().saveLine(false, ids[1], 9).isSuccess());
  ASSERT_TRUE(app.signIn("amine", "Owner123"));
  app.router().go(countPath);
  page = app.find<InventoryCountScreen>();
  ASSERT_TRUE(page);
  ASSERT_TRUE(countRead());
  page->showTab(1);
  (void)test::waitUntil(
      [&] {
        for (AppButton* b : page->findChildren<AppButton*>("inventoryApprove"))
          if (b->isVisible()) return true;
        return false;
      },
      3000);
  AppButton* approve = nullptr;
  for (AppButton* b : page->findChildren<AppButton*>("inventoryApprove"))
    if (b->isVisible()) approve = b;
  ASSERT_TRUE(approve);
  app.window().grab().save(artifactsDir() + "/inventory_app_review.png");
  QTest::mouseClick(approve, Qt::LeftButton);
  // The click opens a confirmation first; its button carries the same label as the one on the
  // page, and approval starts from there.
  ASSERT_TRUE(QTest::qWaitFor([] { return visibleAppDialog() != nullptr; }, 3000));
  clickDialogButton(translate("inventoryApprove"));
  // Approval finishes after the click returns, so the milk's stock is polled until it is 7. The
  // bread is then read without a wait of its own, which relies on both stocks changing together.
  ASSERT_TRUE(QTest::qWaitFor([&] { return catalog.products->getById(ids[0]).data()->stock == 7; }, 3000));
  EXPECT_EQ(catalog.products->getById(ids[1]).data()->stock, 9);

  // The stock card of the milk shows the count's movement.
  app.router().go(QStringLiteral("/products/product-detail/%1/stock").arg(ids[0]));
  auto* card = app.find<StockCardScreen>();
  ASSERT_TRUE(card);
  EXPECT_FALSE(app.comingSoonShown());
  const auto& moves = card->notifier().state().movements;
  ASSERT_FALSE(moves.isEmpty());
  EXPECT_EQ(moves[0].type, "inventory");
  // The movement holds the signed difference, 7 counted minus 10 in stock, and not the new stock.
  EXPECT_EQ(moves[0].quantity, -3);
  app.window().grab().save(artifactsDir() + "/inventory_app_stock_card.png");
}

}  // namespace
}  // namespace pos::test
