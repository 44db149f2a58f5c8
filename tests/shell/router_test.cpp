// The router over the route table: guarded navigation, the stack, page
// failures and the error guard.

#include <gtest/gtest.h>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include "data/platform/log.h"
#include "data/platform/preferences_store.h"
#include "shell/app_flags.h"
#include "shell/errors/error_guard.h"
#include "shell/i18n/language_notifier.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/shell_screens.h"
#include "support/screen_support.h"

namespace pos {
namespace {

using test::settle;

// Drives a real router inside a whole application scope, with preferences kept in memory, and
// checks where it ends up, which page it shows and when the pages left behind are deleted. Tests
// set a session state or a flag, navigate, and read the location straight away, since the guard
// runs within those calls. Deleting pages and moving to the error screen take later turns of the
// event loop, so those tests settle or wait first. The last tests cover the scope itself:
// reloading data and providing service objects.
SessionState owner() {
  SessionState s;
  s.mode = AppMode::standalone;
  s.user = User{};
  s.user->id = "store-1";
  LocalUser u;
  u.id = "luser-1";
  u.storeId = "store-1";
  u.username = "owner";
  u.role = LocalUserRole::owner;
  s.localUser = u;
  return s;
}

// Gives each test its own scope, router, error guard and log, so nothing carries over. The router
// belongs to the scope and the guard works on that router, which fixes the order of set-up and
// tear-down.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs_ = std::make_shared<InMemoryPreferences>();
    // Stored before the scope is made, so the tests begin from a known language and the later
    // switch to French is a real change.
    prefs_->setString("selected_language", "en");
    scope_ = std::make_unique<AppScope>(prefs_);
    router_ = &scope_->router();
    guard_ = std::make_unique<ErrorGuard>(*router_);
    // The sink captures this fixture, so it must not outlive it; TearDown takes it out first.
    setLogSink([this](LogLevel level, const QString& m) { logs_ << QPair<LogLevel, QString>(level, m); });
  }
  void TearDown() override {
    // Cleared before anything is destroyed, so messages logged during the tear-down no longer
    // reach the fixture. The guard goes next, as it refers to the router that goes with the scope.
    setLogSink({});
    guard_.reset();
    scope_.reset();
  }
  // Searches everything logged since SetUp, not just the latest message.
  bool logged(const QString& part) const {
    for (const auto& l : logs_) {
      if (l.second.contains(part)) return true;
    }
    return false;
  }
  // Gives null when the page shown is of another type, so a bare EXPECT_TRUE on it checks the type
  // of the screen.
  template <typename T>
  T* page() const {
    return qobject_cast<T*>(router_->currentPage());
  }

  std::shared_ptr<InMemoryPreferences> prefs_;
  std::unique_ptr<AppScope> scope_;
  // Not owned: it dangles once scope_ is reset, so a test that resets the scope itself must not
  // use it afterwards.
  AppRouter* router_ = nullptr;
  std::unique_ptr<ErrorGuard> guard_;
  QVector<QPair<LogLevel, QString>> logs_;
};

TEST_F(RouterTest, StartsOnTheSplashAndFollowsTheSession) {
  EXPECT_EQ(router_->currentLocation(), "/");
  EXPECT_TRUE(page<SplashScreen>());
  // No events are run between this and the checks: a change of session reruns the guard before
  // setState returns.
  scope_->session().setState(SessionState::signedOut());
  EXPECT_EQ(router_->currentLocation(), "/start");
  EXPECT_TRUE(page<BasicStartScreen>());
  scope_->session().setState(owner());
  EXPECT_EQ(router_->currentLocation(), "/home");
  // A section without its screen: a placeholder titled with the screen's name.
  auto* placeholder = page<PlaceholderScreen>();
  ASSERT_TRUE(placeholder);
  bool titled = false;
  for (QLabel* l : placeholder->findChildren<QLabel*>()) titled |= l->text() == "SaleScreen";
  EXPECT_TRUE(titled);
}

// A second scope with the same kind of session runs alongside, to show that flags belong to a
// scope and are not shared by the program.
TEST_F(RouterTest, FlagsRerunTheGuardOfTheirScopeOnly) {
  AppScope other(std::make_shared<InMemoryPreferences>());
  other.session().setState(owner());
  scope_->session().setState(owner());
  AppFlags& flags = scope_->flags();
  flags.splashElapsed.set(false);
  EXPECT_EQ(router_->currentLocation(), "/");
  flags.splashElapsed.set(true);
  EXPECT_EQ(router_->currentLocation(), "/home");
  flags.updateRequired.set(true);
  EXPECT_EQ(router_->currentLocation(), "/update-required");
  // Navigating does not get around the flag: the guard is asked again for the new location and
  // gives the same answer.
  router_->go("/products");
  EXPECT_EQ(router_->currentLocation(), "/update-required");
  EXPECT_EQ(other.router().currentLocation(), "/home");
  flags.hostStoreDeleted.set(true);
  EXPECT_FALSE(other.flags().hostStoreDeleted.value());
  flags.hostStoreDeleted.set(false);
  // Two redirects follow one another here: the update screen is no longer needed and leads to "/",
  // and "/" leads a signed-in session to /home.
  flags.updateRequired.set(false);
  EXPECT_EQ(router_->currentLocation(), "/home");
}

TEST_F(RouterTest, StackGoPushPopAndTheExpensesRedirect) {
  scope_->session().setState(owner());
  // Going to a nested location builds its parents too, so there is something to go back to: three
  // entries from one call.
  router_->go("/products/product-detail/5/stock");
  EXPECT_EQ(router_->stackLocations(),
            QStringList({"/products", "/products/product-detail/5", "/products/product-detail/5/stock"}));
  QString poppedLocation;
  QVariant poppedResult;
  QObject::connect(router_, &AppRouter::popped, [&](const QString& l, const QVariant& r) {
    poppedLocation = l;
    poppedResult = r;
  });
  // The argument is the result of the page. It reaches the listener through the popped signal,
  // together with the location that was left.
  router_->pop(true);
  EXPECT_EQ(poppedLocation, "/products/product-detail/5/stock");
  EXPECT_EQ(poppedResult, QVariant(true));
  EXPECT_EQ(router_->currentLocation(), "/products/product-detail/5");
  // A push lies on top of what is there: two entries were left after the pop, so this makes three.
  router_->push("/customers");
  EXPECT_EQ(router_->stackLocations().size(), 3);
  // In contrast to a push, go replaces the whole stack. The location is also redirected, so the
  // three entries become the single /cash-drawer, with nothing to go back to.
  router_->go("/expenses");
  EXPECT_EQ(router_->stackLocations(), QStringList({"/cash-drawer"}));
  EXPECT_FALSE(router_->canPop());
}

TEST_F(RouterTest, RegisteredScreensGetTheirParameters) {
  // Starts at a value no route here carries, so a factory that never ran cannot pass for one that
  // got its parameter.
  qint64 seenId = -1;
  QString seenBarcode;
  scope_->composition().screens().registerScreen("/products/product-edit/:id", [&](const RouteContext& ctx) {
    seenId = ctx.intParam();
    return new QLabel("editor");
  });
  scope_->composition().screens().registerScreen("/products/product-create", [&](const RouteContext& ctx) {
    seenBarcode = ctx.query.queryItemValue("barcode");
    return new QLabel("create");
  });
  scope_->session().setState(owner());
  router_->go("/products/product-edit/42");
  EXPECT_EQ(seenId, 42);
  router_->go("/products/product-create?barcode=613");
  EXPECT_EQ(seenBarcode, "613");
}

TEST_F(RouterTest, APageLeftFromItsOwnKeyHandlerLivesUntilTheEventReturns) {
  QPointer<QLineEdit> field;
  bool aliveAfterLeaving = false;
  scope_->composition().screens().registerScreen("/products/product-create", [&](const RouteContext& ctx) {
    auto* edit = new QLineEdit();
    field = edit;
    // The router is copied out of the context, because this handler runs after the factory has
    // returned, when the referenced context may be gone.
    QObject::connect(edit, &QLineEdit::returnPressed, [&, router = ctx.router] {
      router->go("/customers");
      aliveAfterLeaving = !field.isNull();
    });
    return edit;
  });
  scope_->session().setState(owner());
  router_->go("/products/product-create");
  router_->widget()->show();
  ASSERT_TRUE(field);
  field->setFocus();
  // The key event is delivered within this call, so go runs while the line edit is still handling
  // it. Deleting the field there would return control into a destroyed object.
  QTest::keyClick(field.data(), Qt::Key_Return);
  EXPECT_EQ(router_->currentLocation(), "/customers");
  EXPECT_TRUE(aliveAfterLeaving);
  EXPECT_TRUE(field) << "deleted before its key event returned";
  // It must still go in the end: once events run, the pointer clears by itself.
  EXPECT_TRUE(test::waitUntil([&] { return field.isNull(); }));
  router_->widget()->hide();
}

// A page left is deleted as it stands: taken out of its parent first, each of
// its widgets was styled again under the program's style sheet (leaving a
// list of a few hundred rows held the UI for half a second).
TEST_F(RouterTest, APageLeftIsNotStyledAgainBeforeItGoes) {
  test::StyleChangeCount changes;
  QPointer<QWidget> left;
  scope_->composition().screens().registerScreen("/products/product-create", [&](const RouteContext&) {
    auto* page = new QWidget();
    for (int i = 0; i < 20; ++i) new QLabel(QStringLiteral("row %1").arg(i), page);
    left = page;
    return page;
  });
  scope_->session().setState(owner());
  router_->go("/products/product-create");
  router_->widget()->show();
  ASSERT_TRUE(left);
  // Watched only after the page is shown, so the styling it gets on its way in does not count,
  // only what happens as it leaves.
  changes.watch(left.data());
  changes.start();
  router_->go("/customers");
  // Counting goes on until the page is really gone, as the extra styling could come at any point
  // up to its deletion.
  EXPECT_TRUE(test::waitUntil([&] { return left.isNull(); }));
  changes.stop();
  EXPECT_FALSE(left);
  EXPECT_EQ(changes.count(), 0) << "the page left was styled again";
  router_->widget()->hide();
}

// A page is made in the widget it is shown in: one made without a parent was
// styled, every widget of it, a second time when the shell took it (a
// section's tap paid a frame or more for it).
TEST_F(RouterTest, APageIsMadeInItsPlaceAndStyledOnce) {
  test::StyleChangeCount changes;
  QPointer<QWidget> made;
  QPointer<QWidget> madeIn;
  scope_->composition().screens().registerScreen("/customers", [&](const RouteContext& ctx) {
    auto* page = new QWidget(ctx.parent);
    madeIn = ctx.parent;
    for (int i = 0; i < 20; ++i) new QLabel(QStringLiteral("row %1").arg(i), page);
    // Measured as it is made, as pages do: that polishes it.
    (void)page->sizeHint();
    page->ensurePolished();
    made = page;
    // Watching starts inside the factory, after the page was polished once, so a second styling
    // caused by putting it in place would be counted.
    changes.watch(page);
    return page;
  });
  scope_->session().setState(owner());
  router_->widget()->resize(400, 300);
  router_->widget()->show();
  // Another page is shown and settled first, so the counted span holds only the switch to
  // /customers.
  router_->go("/home");
  settle();
  changes.start();
  router_->go("/customers");
  settle();
  changes.stop();
  ASSERT_TRUE(made);
  EXPECT_TRUE(madeIn) << "the page was made without the widget it goes in";
  // The page must still sit in the parent its factory was given; moving it to another one
  // afterwards is what would style it again.
  EXPECT_EQ(made->parentWidget(), madeIn.data());
  EXPECT_TRUE(made->isVisible());
  EXPECT_EQ(changes.count(), 0) << "the page was styled again when it was shown";
  router_->widget()->hide();
}

// The switch draws first: the page left goes in a later turn, once the page
// that took its place was painted, and nothing of it stays behind.
TEST_F(RouterTest, APageLeftGoesAfterThePageShownInItsPlaceWasDrawn) {
  // Records the order of two events in a list: the first paint of the new page or of a widget
  // inside it, and the end of the old page. Later paints are ignored, so the result can be
  // compared as one exact text.
  struct Order : QObject {
    QPointer<QWidget> shown;
    QStringList events;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint && shown && (o == shown || shown->isAncestorOf(qobject_cast<QWidget*>(o))) &&
          !events.contains("painted"))
        events << "painted";
      // False lets each event go on to its receiver; the filter only looks.
      return false;
    }
  } order;
  QPointer<QWidget> left;
  scope_->composition().screens().registerScreen("/products/product-create", [&](const RouteContext&) {
    auto* page = new QWidget();
    left = page;
    // The recorder is the context object, so the connection ends with it and cannot write to a
    // list that is gone.
    QObject::connect(page, &QObject::destroyed, &order, [&order] { order.events << "left deleted"; });
    return page;
  });
  scope_->composition().screens().registerScreen("/customers", [&](const RouteContext&) {
    auto* page = new QLabel(QStringLiteral("customers"));
    order.shown = page;
    return page;
  });
  scope_->session().setState(owner());
  router_->widget()->resize(400, 300);
  router_->widget()->show();
  router_->go("/products/product-create");
  settle();
  ASSERT_TRUE(left);
  qApp->installEventFilter(&order);
  // From the event loop, as a tap does.
  bool hiddenThen = false;
  QTimer::singleShot(0, router_, [&] {
    router_->go("/customers");
    // Read right after go, in the same turn: the page left still exists but is already hidden.
    hiddenThen = left && !left->isVisible();
  });
  EXPECT_TRUE(test::waitUntil([&] { return left.isNull(); }));
  EXPECT_TRUE(hiddenThen);
  qApp->removeEventFilter(&order);
  EXPECT_EQ(order.events.join(", ").toStdString(), "painted, left deleted");
  EXPECT_TRUE(router_->widget()->findChildren<QWidget*>().contains(order.shown.data()));
  router_->widget()->hide();
}

// Deleting a page's tree costs a few ms: the pages left go one per turn,
// never in a turn that paints, while the page shown in their place is still
// filling in; and nothing of them stays behind.
TEST_F(RouterTest, PagesLeftGoOnePerTurnAndNeverInATurnThatPaints) {
  // Sorts what happens into turns of the event loop: now collects the current turn, and ended
  // keeps the finished ones for the checks after the run.
  struct Turns : QObject {
    QStringList now;
    QList<QStringList> ended;
    bool eventFilter(QObject*, QEvent* e) override {
      // An UpdateRequest is how Qt asks a window to repaint what is due, so it marks the turn as
      // one that paints, whichever widget caused it.
      if (e->type() == QEvent::UpdateRequest && !now.contains("paint")) now << "paint";
      return false;
    }
  } turns;
  // Paints again in each of its first turns, as a page whose lists come in.
  struct Filling : QWidget {
    int paints = 0;
    void paintEvent(QPaintEvent*) override {
      // Paints 1 to 11 each ask for another one and the 12th stops. The request is queued, so the
      // next paint falls in a later turn and not inside this one.
      if (++paints < 12)
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
    }
  };
  QList<QPointer<QWidget>> left;
  QPointer<QLabel> heldElsewhere;
  for (const char* pattern : {"/products", "/products/product-detail/:id", "/products/product-detail/:id/stock"}) {
    scope_->composition().screens().registerScreen(pattern, [&](const RouteContext& ctx) {
      auto* page = new QWidget(ctx.parent);
      // Ends up pointing at the last label made, a child of the third page, which shows later that
      // a page's children go with it.
      for (int i = 0; i < 10; ++i) heldElsewhere = new QLabel(QStringLiteral("row %1").arg(i), page);
      QObject::connect(page, &QObject::destroyed, &turns, [&turns] { turns.now << "gone"; });
      left << page;
      return page;
    });
  }
  QPointer<Filling> shown;
  scope_->composition().screens().registerScreen("/customers", [&](const RouteContext& ctx) {
    shown = new Filling;
    shown->setParent(ctx.parent);
    return shown.data();
  });
  scope_->session().setState(owner());
  router_->widget()->resize(400, 300);
  router_->widget()->show();
  router_->go("/products");
  router_->push("/products/product-detail/5");
  router_->push("/products/product-detail/5/stock");
  settle();
  ASSERT_EQ(left.size(), 3);
  qApp->installEventFilter(&turns);
  QTimer tick;
  tick.setInterval(0);
  // A timer with no interval fires again on each pass of the loop, so each tick closes a turn:
  // exchange files away what was collected and leaves an empty list for the next.
  QObject::connect(&tick, &QTimer::timeout, &turns, [&turns] { turns.ended << std::exchange(turns.now, {}); });
  tick.start();
  QTimer::singleShot(0, router_, [&] { router_->go("/customers"); });
  EXPECT_TRUE(test::waitUntil(
      [&] { return std::all_of(left.begin(), left.end(), [](const QPointer<QWidget>& p) { return p.isNull(); }); }));
  tick.stop();
  qApp->removeEventFilter(&turns);
  ASSERT_TRUE(shown);
  // By the time the last old page is gone, the new one must have had all 12 paints, so the
  // deletions waited for it to fill in.
  EXPECT_GE(shown->paints, 12);
  for (const QStringList& turn : std::as_const(turns.ended)) {
    EXPECT_LE(turn.count("gone"), 1) << turn.join(", ").toStdString();
    EXPECT_FALSE(turn.contains("gone") && turn.contains("paint")) << turn.join(", ").toStdString();
  }
  EXPECT_FALSE(heldElsewhere);
  EXPECT_EQ(router_->reaper().pending(), 0);
  router_->widget()->hide();
}

// A page left while events are run outside any event loop (a step of the
// program's start, a test) still goes once a loop runs: a deferred delete
// posted there is held by every loop started later, and the pages left
// piled up in the shell, each measured again by every layout of it.
TEST_F(RouterTest, APageLeftGoesWhileALoopRunsAfterEventsRanOutsideAnyLoop) {
  QPointer<QWidget> left;
  scope_->composition().screens().registerScreen("/products", [&](const RouteContext& ctx) {
    left = new QLabel(QStringLiteral("products"), ctx.parent);
    return left.data();
  });
  scope_->session().setState(owner());
  router_->go("/products");
  router_->go("/customers");
  ASSERT_TRUE(left);
  // Runs events with no event loop active until the reaper has begun to wait, and gives up after
  // 100 rounds so that a failure cannot hang the test.
  for (int i = 0; i < 100 && left && router_->reaper().waits() == 0; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(left) << "deleted at once";
  QEventLoop loop;
  QTimer check;
  check.setInterval(0);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (!left) loop.quit();
  });
  check.start();
  // Ends the loop after five seconds even if the page never goes, so the check below fails and the
  // test does not hang.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_FALSE(left);
}

// Pages left and not yet deleted go with the router: their queued work reads
// the scope that is being torn down.
TEST_F(RouterTest, PagesLeftAndNotYetDeletedGoWithTheRouter) {
  QList<QPointer<QWidget>> made;
  scope_->composition().screens().registerScreen("/customers", [&](const RouteContext& ctx) {
    auto* page = new QLabel(QStringLiteral("customers"), ctx.parent);
    made << page;
    return page;
  });
  scope_->session().setState(owner());
  router_->go("/customers");
  router_->rebuildPages();
  router_->rebuildPages();
  // One page from go and one from each rebuild. No events were run in between, so the first two
  // are left but not yet deleted.
  ASSERT_EQ(made.size(), 3);
  EXPECT_TRUE(made[0] && made[1]) << "deleted at once";
  // The same order as in TearDown, done early so the pages can be checked afterwards. The later
  // resets then find empty pointers and do nothing.
  guard_.reset();
  scope_.reset();
  for (const QPointer<QWidget>& page : std::as_const(made)) EXPECT_FALSE(page);
}

TEST_F(RouterTest, ABadPathParameterFailsThePageAndLeadsToTheErrorScreen) {
  scope_->session().setState(owner());
  // The pattern accepts abc and the guard lets an owner through, so the failure comes only when
  // the page is made. An error panel takes its place at once, and the error screen follows when
  // events run.
  router_->go("/products/product-edit/abc");
  EXPECT_TRUE(page<ErrorPanel>());
  EXPECT_TRUE(logged("Required productId is not provided!"));
  settle();
  EXPECT_EQ(router_->currentPath(), "/error");
  auto* screen = page<ErrorScreen>();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(screen->param().details);
  EXPECT_TRUE(screen->param().details->error.contains("Required productId is not provided!"));
  // "Back to home".
  auto* back = screen->findChild<QPushButton*>("backToHome");
  ASSERT_TRUE(back);
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(router_->currentLocation(), "/home");
}

TEST_F(RouterTest, MissingExtrasAndUnknownLocations) {
  scope_->session().setState(owner());
  router_->go("/customers/customer-account");
  EXPECT_TRUE(logged("Required CustomerEntity is not provided!"));
  settle();
  EXPECT_EQ(router_->currentPath(), "/error");
  // An unknown location is kept as it is, with the error screen shown in its place, whereas the
  // failed page above moved to /error.
  router_->go("/nowhere");
  EXPECT_EQ(router_->currentLocation(), "/nowhere");
  ASSERT_TRUE(page<ErrorScreen>());
  ASSERT_TRUE(page<ErrorScreen>()->param().error);
  EXPECT_TRUE(page<ErrorScreen>()->param().error->message.contains("/nowhere"));
}

TEST_F(RouterTest, ErrorGuardSkipsNetworkImageAndOverflowErrorsAndNeverLoops) {
  scope_->session().setState(owner());
  router_->go("/products");

  // True means the error was dealt with, not that the screen changed: a refused connection is
  // logged as a warning and the user stays on the page.
  EXPECT_TRUE(guard_->goToErrorScreen(Error{"SocketException", "connectionRefused", "refused"}));
  EXPECT_EQ(router_->currentLocation(), "/products");
  EXPECT_TRUE(std::any_of(logs_.begin(), logs_.end(),
                          [](const auto& l) { return l.first == LogLevel::warning && l.second.contains("Socket"); }));

  // Three reports that must not disturb the user, each telling itself apart in another field: the
  // overflow in its message, the image in its library name, the handshake in its error type.
  ToolkitErrorReport overflow{"A RenderFlex overflowed by 12 pixels", {}, {}, "rendering library", {}};
  ToolkitErrorReport image{"Unable to load asset", {}, {}, "image resource service", {}};
  ToolkitErrorReport tls{"handshake failed", "HandshakeException", {}, "widgets library", {}};
  for (const auto& r : {overflow, image, tls}) guard_->onToolkitError(r);
  settle();
  EXPECT_EQ(router_->currentLocation(), "/products");

  EXPECT_TRUE(guard_->goToErrorScreen(Error::fromMessage("boom")));
  EXPECT_EQ(router_->currentPath(), "/error");
  QWidget* errorPage = router_->currentPage();
  // A further error on the error screen is taken but opens nothing new; the unchanged page pointer
  // below proves it, as a second navigation would have made another page.
  EXPECT_TRUE(guard_->goToErrorScreen(Error::fromMessage("again")));
  guard_->onToolkitError({"painting failed", {}, {}, "widgets library", {}});
  settle();
  EXPECT_EQ(router_->currentPage(), errorPage);
}

TEST_F(RouterTest, AnErrorWhileSignedOutEndsOnTheEntryScreen) {
  scope_->session().setState(SessionState::localSignIn(AppMode::standalone));
  EXPECT_EQ(router_->currentLocation(), "/local/sign-in");
  // The location right after the report is the sign-in again: with nobody signed in, the guard
  // does not let /error stand.
  EXPECT_TRUE(reportUnhandledError(Error::fromMessage("late failure")));
  EXPECT_EQ(router_->currentLocation(), "/local/sign-in");
}

TEST_F(RouterTest, ALanguageChangeRebuildsThePageButKeepsTheLocation) {
  scope_->session().setState(owner());
  router_->go("/products/product-detail/5");
  // Held in a QPointer because the old page may be deleted while events run. It then reads as
  // null, so the comparison below cannot be fooled by a new page at the same address.
  QPointer<QWidget> before = router_->currentPage();
  ASSERT_TRUE(scope_->language().setLanguageCode("fr").isSuccess());
  settle();
  EXPECT_EQ(router_->stackLocations(), QStringList({"/products", "/products/product-detail/5"}));
  EXPECT_NE(router_->currentPage(), before.data());
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

TEST_F(RouterTest, RefreshDataProvidersReloadsTheHoldersThatExist) {
  QStringList calls;
  QObject categories, customers, statistics;
  // Registered as statistics, categories, customers, but called as customers, categories,
  // statistics: the reload has its own order, whatever the order of registration.
  scope_->registerReloadable("statistics", &statistics, [&] { calls << "statistics"; });
  scope_->registerReloadable("categoryList", &categories, [&] { calls << "categoryList"; });
  scope_->registerReloadable("customerList", &customers, [&] {
    calls << "customerList";
    // The first holder to be called throws, so the other two prove that one failure does not stop
    // the rest; its text must still reach the log.
    throw std::runtime_error("cannot start");
  });
  {
    // Destroyed at the end of this block, before the refresh. Its callback must not run, so
    // productList is absent from the expected calls.
    QObject gone;
    scope_->registerReloadable("productList", &gone, [&] { calls << "productList"; });
  }
  bool userRefreshed = false;
  scope_->setRefreshCurrentUser([&] { userRefreshed = true; });
  int revision = -1;
  QObject::connect(scope_.get(), &AppScope::dataRevisionChanged, [&](int r) { revision = r; });
  scope_->refreshDataProviders();
  EXPECT_EQ(calls, QStringList({"customerList", "categoryList", "statistics"}));
  EXPECT_EQ(revision, 1);
  EXPECT_EQ(scope_->dataRevision(), 1);
  EXPECT_TRUE(userRefreshed);
  EXPECT_TRUE(logged("cannot start"));
}

TEST_F(RouterTest, ServiceObjectsAreMadeOnceAndPreferencesAreRequired) {
  struct Repo {
    int made;
  };
  int made = 0;
  EXPECT_EQ(scope_->find<Repo>(), nullptr);
  // Both calls below go through this one lambda and so use the same factory. The copy of it
  // further down reads alike, but each lambda expression has a type of its own.
  auto repo = [&] { return scope_->provide<Repo>([&](AppScope&) { return std::make_shared<Repo>(Repo{++made}); }); };
  auto a = repo();
  auto b = repo();
  EXPECT_EQ(a, b);
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(scope_->exists<Repo>());
  EXPECT_EQ(scope_->find<Repo>(), a);
  // A factory from another place is refused, whichever comes first.
  EXPECT_THROW(scope_->provide<Repo>([&](AppScope&) { return std::make_shared<Repo>(Repo{++made}); }),
               std::logic_error);
  // The refused factory was not even run, and the object made first stays in place.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(scope_->find<Repo>(), a);
  // A scope can be made without preferences; it fails only when they are asked for.
  AppScope bare(nullptr);
  EXPECT_THROW(bare.preferences(), std::logic_error);
}

}  // namespace
}  // namespace pos
