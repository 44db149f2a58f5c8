/*
 * Builds the state that the inventory screen tests share. SetUp fills one env with lambdas that
 * capture the fixture, and each test then constructs its screens from that env. When a screen
 * calls back, the lambda appends to a list or raises a counter, which the test compares
 * afterwards. The helpers drive the entry dialog through real key and mouse events, finding it
 * among the application's top-level windows because no test holds a pointer to it.
 */
#pragma once
// A store with products, the inventory repository and a screen env whose
// navigation, messages, searches and look-ups are recorded by the test.

#include <QApplication>
#include <QTest>

#include "catalog/product_repository.h"
#include "catalog/stock_movement_writer.h"
#include "inventory/screens/inventory_widgets.h"
#include "inventory_fixture.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/theme_access.h"
#include "support/screen_support.h"
#include "users/session_state.h"

namespace pos::test {

class InventoryScreensFixture : public InventoryFixture {
 protected:
  void SetUp() override {
    InventoryFixture::SetUp();
    setLanguage(QStringLiteral("en"));
    products = std::make_shared<ProductRepositoryImpl>(CloudGate{}, std::make_shared<ProductLocalDataSource>(db));
    session = sessionOf(LocalUserRole::owner);
    InventoryPorts& p = env.ports;
    p.repository = std::make_shared<InventoryRepositoryImpl>(local);
    p.movements = std::make_shared<StockMovementLocalDataSource>(db);
    p.ownerId = [] { return std::optional<QString>(kOwner); };
    // Reads session at call time, so a test that assigns sessionOf(cashier) changes the answer
    // without rebuilding env.
    p.isOwner = [this] { return session.isOwner(); };
    // Device code and year are fixed so that numbers are predictable: the first count started
    // through the dialog is B-I-2026-001.
    p.deviceCode = [] { return QStringLiteral("B"); };
    p.year = [] { return 2026; };
    p.searchProducts = [this](const QString& owner, const QString& text, std::optional<qint64> category) {
      // Recorded before the query runs, so a search that finds nothing still counts as one.
      searches << text;
      ProductSearch q;
      q.ownerId = owner;
      q.text = text;
      q.limit = 40;
      q.categoryId = category;
      q.orderColumn = QStringLiteral("name");
      q.direction = QStringLiteral("ASC");
      return products->search(q);
    };
    p.findByBarcode = [this](const QString& owner, const QString& code) {
      lookups << code;
      return products->findByBarcode(owner, code);
    };
    p.refreshStockViews = [this] { ++refreshed; };
    env.session = [this] { return session; };
    env.push = [this](const QString& l) { pushed << l; };
    env.info = [this](const QString& m) { infos << m; };
    env.error = [this](const QString& m) { errors << m; };
    root.resize(1000, 700);
    root.show();
    setFeedbackRoot(&root);
    env.categories = [] {
      return QList<QPair<qint64, QString>>{{1, QStringLiteral("Dairy")}, {2, QStringLiteral("Drinks")}};
    };
  }
  void TearDown() override {
    // root is a member and dies with the fixture, so the feedback code must let go of it first.
    setFeedbackRoot(nullptr);
    // A dialog left open by a failed test would otherwise be found by entryDialog() in the next
    // one.
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    // Locale and layout direction are process-wide; a test that ended in Arabic would leave the
    // next one right to left.
    setLanguage(QStringLiteral("en"));
  }

  static void setLanguage(const QString& code) {
    const LanguageEntry& e = languageEntryFor(code);
    setInterfaceLocale(e.locale());
    QLocale::setDefault(e.locale());
    qApp->setLayoutDirection(e.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  }

  SessionState sessionOf(LocalUserRole role) {
    User user;
    user.id = kOwner;
    LocalUser localUser;
    localUser.id = QStringLiteral("u1");
    localUser.storeId = kOwner;
    localUser.username = role == LocalUserRole::owner ? QStringLiteral("owner") : QStringLiteral("seller");
    localUser.role = role;
    // Both roles get the same permissions, so what a seller is not shown follows from the role
    // alone.
    localUser.permissions = {LocalPermission::sell, LocalPermission::countInventory};
    SessionState s;
    s.user = user;
    s.mode = AppMode::standalone;
    s.localUser = localUser;
    return s;
  }

  // The entry dialog open now, if any.
  CountEntryDialog* entryDialog() {
    // topLevelWidgets() also lists hidden windows, hence the visibility check.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<CountEntryDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
  }
  void enterQuantity(const QString& quantity) {
    CountEntryDialog* d = entryDialog();
    // A failed assert leaves only this helper; the calling test carries on.
    ASSERT_TRUE(d);
    d->quantityField()->lineEdit()->setFocus();
    QTest::keyClicks(d->quantityField()->lineEdit(), quantity);
    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    settle();
  }
  template <typename T = QWidget>
  T* child(QWidget* root, const QString& name) {
    // Skips hidden widgets of the same name, such as one on the tab not shown. The parameter root
    // hides the member root here.
    for (T* w : root->findChildren<T*>(name))
      if (w->isVisibleTo(root)) return w;
    return nullptr;
  }
  QWidget* show(QWidget* w, int width = 900, int height = 700) {
    w->resize(width, height);
    w->show();
    settle();
    return w;
  }

  QWidget root;
  std::shared_ptr<ProductRepositoryImpl> products;
  SessionState session;
  InventoryScreenEnv env;
  // Kept in call order. Tests read value(0), which gives an empty string when nothing was
  // recorded, so a missing message fails the comparison instead of crashing.
  QStringList pushed, infos, errors, searches, lookups;
  int refreshed = 0;
};

}  // namespace pos::test
