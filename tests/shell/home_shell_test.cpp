// The home shell: layout by width, the permission filter, the selected
// section, the back key, taps on sections, the drawer and the badges.

#include "home_fixture.h"

#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include "shell/i18n/translate.h"
#include "shell/screens/shell_screens.h"
#include "shell/widgets/app_icons.h"
#include "support/screen_support.h"

namespace pos {
namespace {

using test::HomeFixture;
using test::localUser;
using test::ownerSession;
using test::sessionOf;

// Adds the way into the shell: each test signs in with a session and a width, then drives the
// router or clicks and reads the shell again after settling.
class HomeShellTest : public HomeFixture {
 protected:
  // The order matters: start() makes the scope that holds the session, and the session is settled
  // before /home is asked for. A failed ASSERT here ends only this helper, not the calling test.
  void signIn(const SessionState& state, int width = 1280) {
    start(width);
    scope_->session().setState(state);
    settle();
    router_->go(QStringLiteral("/home"));
    settle();
    ASSERT_TRUE(shell());
  }
};

// Checks both sides of the limit, 699 and 700, with one window, so the shell must also switch its
// layout while it is shown.
TEST_F(HomeShellTest, SideMenuFrom700BottomBarBelow) {
  signIn(ownerSession(), 699);
  EXPECT_FALSE(shell()->isWide());
  EXPECT_TRUE(shell()->bottomBar()->isVisible());
  EXPECT_FALSE(shell()->sideMenu()->isVisible());

  resizeWindow(700);
  EXPECT_TRUE(shell()->isWide());
  EXPECT_FALSE(shell()->bottomBar()->isVisible());
  EXPECT_TRUE(shell()->sideMenu()->isVisible());
  EXPECT_EQ(shell()->sideMenu()->width(), 210);
}

TEST_F(HomeShellTest, PermissionFilterOfTheMenuAndTheBar) {
  struct Case {
    const char* name;
    SessionState state;
    QStringList shown;
    QStringList hidden;
    bool chip;
  };
  // The seller can sell and view reports, which is why /statistics is shown while the purchase,
  // stock and cash drawer sections are hidden.
  const LocalPermissions sellerRights{LocalPermission::sell, LocalPermission::viewReports};
  // /wholesale is hidden even from the owner because its preference is off in a new fixture;
  // permissions are not what hides it.
  const QVector<Case> cases = {
      {"seller without managePurchases",
       sessionOf(AppMode::standalone, localUser(LocalUserRole::cashier, sellerRights, "Samir")),
       {"/home", "/products", "/customers", "/transactions", "/statistics", "/account"},
       {"/suppliers", "/purchases", "/inventory", "/cash-drawer", "/wholesale"},
       true},
      {"owner",
       ownerSession(),
       {"/home", "/products", "/inventory", "/customers", "/suppliers", "/purchases", "/transactions", "/cash-drawer",
        "/statistics", "/account"},
       {"/wholesale"},
       true},
      // Cloud mode never filters, even with a seller's local user, and shows no chip.
      {"cloud",
       sessionOf(AppMode::cloud, localUser(LocalUserRole::cashier, sellerRights, "Samir")),
       {"/suppliers", "/purchases", "/inventory", "/cash-drawer"},
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signIn(c.state);
    const QStringList shown = shell()->sideMenu()->shownPaths();
    // Only the listed paths are checked, so a section named in neither list does not fail the
    // case.
    for (const QString& p : c.shown) EXPECT_TRUE(shown.contains(p)) << p.toStdString();
    for (const QString& p : c.hidden) EXPECT_FALSE(shown.contains(p)) << p.toStdString();
    EXPECT_EQ(shell()->sideMenu()->userChip() != nullptr, c.chip);
    // Each case needs its own scope and preferences. The closing SetUp leaves a fixture that the
    // framework's own TearDown can take down.
    TearDown();
    SetUp();
  }
}

TEST_F(HomeShellTest, UserChipShowsNameRoleAndSwitchesUser) {
  signIn(sessionOf(AppMode::linked, localUser(LocalUserRole::cashier, {LocalPermission::sell}, "samir")));
  UserChip* chip = shell()->sideMenu()->userChip();
  ASSERT_TRUE(chip);
  EXPECT_TRUE(chip->findChild<QLabel*>("userChipRole"));
  EXPECT_EQ(chip->findChild<QLabel*>("userChipRole")->text(), "Seller");
  // Takes the widget passed to the callback, to prove that the shell hands over itself and not the
  // chip or the button.
  QWidget* switched = nullptr;
  HomeShellServices services;
  services.switchUser = [&](AppScope&, QWidget* shellWidget) { switched = shellWidget; };
  // The services are set after the shell is on screen, so the click must look them up when it
  // happens rather than use a copy taken when the shell was made.
  composition_->options<HomeShellServices>() = services;
  QTest::mouseClick(chip->switchButton(), Qt::LeftButton);
  EXPECT_EQ(switched, shell());
}

TEST_F(HomeShellTest, SelectedSectionOfALocation) {
  // A sub-page belongs to the section its path starts with, while the pages outside the sections
  // are assigned by meaning: the product scanner to /products, the sale scanner and the payment to
  // /home.
  const QVector<QPair<QString, QString>> table = {
      {"/home", "/home"},
      {"/product-barcode-scanner", "/products"},
      {"/sale-payment", "/home"},
      {"/barcode-scanner", "/home"},
      {"/products/product-edit/12", "/products"},
      {"/account/store-settings/sellers", "/account"},
      {"/cash-drawer", "/cash-drawer"},
  };
  for (const auto& [location, section] : table)
    EXPECT_EQ(selectedDestinationFor(location), section) << location.toStdString();
}

TEST_F(HomeShellTest, BackKeyOnASectionTopPageGoesToTheSaleScreen) {
  signIn(ownerSession());
  router_->go(QStringLiteral("/products"));
  settle();
  // The return value tells whether the shell used the key. On a section's top page it does, and
  // moves to /home.
  EXPECT_TRUE(shell()->handleBack());
  EXPECT_EQ(router_->currentLocation(), "/home");

  // The sale screen itself is not intercepted.
  EXPECT_FALSE(shell()->handleBack());
  EXPECT_EQ(router_->currentLocation(), "/home");

  // A sub-page goes back to the page under it.
  router_->go(QStringLiteral("/products/product-edit/42"));
  settle();
  // From /products/product-edit/42 one step back ends on /products, not on /home: the page stack
  // is used up before the jump to the sale screen.
  EXPECT_TRUE(shell()->handleBack());
  EXPECT_EQ(router_->currentLocation(), "/products");

  // The keyboard's back key reaches the shell from the page.
  router_->go(QStringLiteral("/customers"));
  settle();
  // Alt+Left is sent to the page, not to the shell, so the test covers the path of the key event
  // up to the shell.
  QTest::keyClick(router_->currentPage(), Qt::Key_Left, Qt::AltModifier);
  settle();
  EXPECT_EQ(router_->currentLocation(), "/home");
}

TEST_F(HomeShellTest, TappingASectionGoesToItsTopPageOnlyWhenElsewhere) {
  signIn(ownerSession());
  router_->go(QStringLiteral("/products"));
  settle();
  QWidget* before = router_->currentPage();
  // The spy is made after the first move, so it counts only what the click causes. No signal and
  // the same page pointer together show that the page was neither left nor built again.
  QSignalSpy moves(router_, &AppRouter::locationChanged);
  QTest::mouseClick(shell()->sideMenu()->tileFor("/products"), Qt::LeftButton);
  settle();
  EXPECT_EQ(moves.count(), 0);
  EXPECT_EQ(router_->currentPage(), before);

  // From a sub-page the same tile does move. The stack must then hold /products alone: the detail
  // page is dropped, not left under a new page.
  router_->go(QStringLiteral("/products/product-detail/7"));
  settle();
  QTest::mouseClick(shell()->sideMenu()->tileFor("/products"), Qt::LeftButton);
  settle();
  EXPECT_EQ(router_->currentLocation(), "/products");
  EXPECT_EQ(router_->stackLocations(), QStringList{"/products"});
}

// A move between sections keeps the menus (making them again cost every
// switch a frame) and moves their selection; a change of what they show
// still makes them again.
TEST_F(HomeShellTest, AMoveKeepsTheMenusAndMovesTheirSelection) {
  signIn(ownerSession());
  SideMenu* menu = shell()->sideMenu();
  // A QPointer turns null when its widget is deleted. These four, one or more from each menu,
  // reveal in the loop below whether a move made the tiles again.
  QPointer<QAbstractButton> products = menu->tileFor("/products");
  QPointer<QAbstractButton> sale = menu->tileFor("/home");
  QPointer<QAbstractButton> drawerCustomers = shell()->drawerMenu()->tileFor("/customers");
  QPointer<QAbstractButton> barProducts = shell()->bottomBar()->buttonFor("/products");
  ASSERT_TRUE(products && sale && drawerCustomers && barProducts);
  // Reads the dynamic property, which the side menu, the drawer and the bottom bar all set on
  // their buttons.
  const auto selected = [](QAbstractButton* b) { return b->property("selected").toBool(); };
  EXPECT_TRUE(selected(sale));
  // The list includes a sub-page, where the location and the selected path differ:
  // /products/product-detail/7 must still mark /products.
  for (const char* section : {"/products", "/customers", "/products/product-detail/7", "/statistics"}) {
    SCOPED_TRACE(section);
    router_->go(QString::fromLatin1(section));
    settle();
    ASSERT_TRUE(products && sale && drawerCustomers && barProducts) << "a menu was made again";
    const QString at = shell()->selectedPath();
    for (SideMenu* m : {menu, shell()->drawerMenu()}) {
      // Compares every shown tile with the selected path, so an old selection left behind fails
      // just like a missing new one.
      for (const QString& path : m->shownPaths()) EXPECT_EQ(selected(m->tileFor(path)), path == at) << path.toStdString();
    }
    EXPECT_EQ(selected(barProducts), at == "/products");
    // The bar has no button for /statistics here, so its selection falls to the "more" entry.
    EXPECT_EQ(shell()->bottomBar()->selectedEntry(), at == "/products" || at == "/customers" ? at : kMoreEntry);
  }
  auto* tile = qobject_cast<MenuDestinationTile*>(menu->tileFor("/statistics"));
  ASSERT_TRUE(tile);
  // Asks the tile itself as well as the property, so that the two cannot drift apart.
  EXPECT_TRUE(tile->isSelectedTile());
  EXPECT_FALSE(qobject_cast<MenuDestinationTile*>(products.data())->isSelectedTile());
  EXPECT_TRUE(test::grab(window_.get(), QStringLiteral("home_shell_moved_to_statistics")));

  // With the preference changed, the tiles must be made again. The SideMenu itself stays, so the
  // menu pointer is still used, but its tiles are looked up afresh.
  prefs_->setBool("wholesale_enabled", true);
  router_->go(QStringLiteral("/home"));
  settle();
  EXPECT_TRUE(menu->shownPaths().contains("/wholesale"));
  EXPECT_TRUE(selected(menu->tileFor("/home")));
}

// The widgets that get a paint event while counting.
class PaintedWidgets : public QObject {
 public:
  // A filter on the application sees the events of all widgets, so nothing has to be hooked one by
  // one. The destructor takes it off at the end of the test.
  PaintedWidgets() { qApp->installEventFilter(this); }
  ~PaintedWidgets() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted.insert(object);
    // False lets the event go on to its widget; true would stop the painting that is being
    // measured.
    return false;
  }
  // Climbs from each painted object through its parents, so a tile counts as painted when only a
  // label or icon inside it was.
  bool anyIn(const QWidget* root) const {
    for (QObject* o : painted)
      for (QObject* up = o; up; up = up->parent())
        if (up == root) return true;
    return false;
  }
  QSet<QObject*> painted;
};

// A move between sections paints the new page and the two tiles whose
// selection moved; the window, the shell's layers under the page and the
// other tiles are left as they are (painting them cost every switch).
TEST_F(HomeShellTest, AMovePaintsThePageAndTheTwoTilesNotTheWindow) {
  signIn(ownerSession());
  router_->go(QStringLiteral("/products"));
  settle();
  SideMenu* menu = shell()->sideMenu();
  // Made once the first page has settled, so the paints of the window's first showing are not
  // counted.
  PaintedWidgets paints;
  router_->go(QStringLiteral("/customers"));
  settle();
  // Must hold before the checks below mean anything: if nothing had been painted at all, each "not
  // painted" check would pass.
  ASSERT_TRUE(paints.anyIn(router_->currentPage())) << "the new page was not painted";
  // These ask about the widget itself, not its children, because the new page inside them is
  // expected to paint.
  EXPECT_FALSE(paints.painted.contains(window_.get()));
  EXPECT_FALSE(paints.painted.contains(shell()));
  EXPECT_FALSE(paints.painted.contains(shell()->content()->parentWidget()));
  const QStringList moved = {"/products", "/customers"};
  for (const QString& path : menu->shownPaths()) {
    // Works in both directions: the tile that lost the selection and the one that gained it must
    // paint, and the others must not.
    EXPECT_EQ(paints.anyIn(menu->tileFor(path)), moved.contains(path)) << path.toStdString();
  }
  EXPECT_FALSE(paints.anyIn(menu->userChip()));
}

TEST_F(HomeShellTest, NarrowBarSelectsMoreForOtherSectionsAndOpensTheDrawer) {
  signIn(ownerSession(), 600);
  BottomBar* bar = shell()->bottomBar();
  // Without wholesale the bar holds three sections and the "more" entry, in this order.
  EXPECT_EQ(bar->entries(), (QStringList{"/home", "/products", "/customers", kMoreEntry}));
  EXPECT_EQ(bar->selectedEntry(), "/home");

  router_->go(QStringLiteral("/statistics"));
  settle();
  // Statistics is reachable only through the drawer at this width, so "more" stands for it.
  EXPECT_EQ(shell()->bottomBar()->selectedEntry(), kMoreEntry);

  QTest::mouseClick(shell()->bottomBar()->buttonFor(kMoreEntry), Qt::LeftButton);
  settle();
  ASSERT_TRUE(shell()->isDrawerOpen());
  EXPECT_EQ(shell()->drawerMenu()->width(), 270);
  // A tap in the drawer closes it first, then goes.
  QTest::mouseClick(shell()->drawerMenu()->tileFor("/transactions"), Qt::LeftButton);
  settle();
  EXPECT_FALSE(shell()->isDrawerOpen());
  EXPECT_EQ(router_->currentLocation(), "/transactions");

  // Works only with the drawer gone, since an open one would lie over the page and its bar.
  QTest::mouseClick(shell()->bottomBar()->buttonFor("/customers"), Qt::LeftButton);
  settle();
  EXPECT_EQ(router_->currentLocation(), "/customers");
}

TEST_F(HomeShellTest, WholesaleSwitchAndUpdateBadge) {
  signIn(ownerSession(), 600);
  EXPECT_FALSE(shell()->bottomBar()->entries().contains("/wholesale"));
  prefs_->setBool("wholesale_enabled", true);
  // The preference alone is not relied on here: the notice makes the shell show the new section
  // without a move to another page.
  homeShellInputs(*scope_).notifyWholesaleChanged();
  settle();
  EXPECT_TRUE(shell()->bottomBar()->entries().contains("/wholesale"));
  EXPECT_TRUE(shell()->drawerMenu()->shownPaths().contains("/wholesale"));

  auto badgeOf = [this](QAbstractButton* b) {
    auto* tile = qobject_cast<MenuDestinationTile*>(b);
    // A button that is not a menu tile counts as having no badge, and so does a null one.
    return tile && tile->hasBadge();
  };
  EXPECT_FALSE(badgeOf(shell()->drawerMenu()->tileFor("/account")));
  homeShellInputs(*scope_).setUpdateLevel(UpdateLevel::available);
  settle();
  EXPECT_TRUE(badgeOf(shell()->drawerMenu()->tileFor("/account")));
  // At this width the account tile is hidden in the closed drawer, so the "more" button carries
  // the badge too.
  EXPECT_TRUE(shell()->bottomBar()->buttonFor(kMoreEntry)->findChild<IconView*>()->badge());
}

TEST_F(HomeShellTest, CloudStoreNeverLoadedOfflineEndsOnTheErrorPage) {
  signIn(sessionOf(AppMode::cloud, std::nullopt));
  homeShellInputs(*scope_).setCloudSync({true, false, false});
  (void)test::waitUntil([&] { return router_->currentLocation() == "/error"; });
  // The result of the wait is dropped, so this comparison decides the test and prints the location
  // reached if it is another one.
  EXPECT_EQ(router_->currentLocation(), "/error");
}

TEST_F(HomeShellTest, SectionsWithoutTheirScreenShowOnlyTheirTitle) {
  signIn(ownerSession());
  router_->go(QStringLiteral("/statistics"));
  settle();
  auto* placeholder = page<PlaceholderScreen>();
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->title(), "Statistics");
  // A placeholder offers no buttons, so nobody can press something that has no screen behind it.
  EXPECT_TRUE(placeholder->findChildren<QAbstractButton*>().isEmpty());
  // A screen registered by its subsystem replaces the placeholder.
  composition_->screens().registerScreen("/statistics", [](const RouteContext&) {
    // The screen is registered while the shell is already running, and the factory is used on the
    // next visit to the route.
    auto* w = new QWidget();
    w->setObjectName("realStatistics");
    return w;
  });
  // Leaves the section and comes back, because the placeholder already on display is not what is
  // being replaced.
  router_->go(QStringLiteral("/home"));
  router_->go(QStringLiteral("/statistics"));
  settle();
  EXPECT_EQ(router_->currentPage()->objectName(), "realStatistics");
}

}  // namespace
}  // namespace pos
