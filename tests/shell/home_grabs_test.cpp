// Grabs of the start screen, the home shell and the splash in Arabic (right
// to left) and French, light and dark, wide and narrow, for people to look at.

#include "home_fixture.h"

#include <QDir>
#include <QTest>

#include "shell/screens/splash_screen.h"
#include "shell/theme/app_theme.h"
#include "support/screen_support.h"
#include "support/test_main.h"

namespace pos {
namespace {

struct GrabCase {
  QString language;
  QString brightness;
};

// Runs once per language and brightness pair. The base SetUp asks the virtual language() for the
// preference it writes, so the override is enough to change the language.
class HomeGrabs : public test::HomeFixture, public ::testing::WithParamInterface<GrabCase> {
 protected:
  QString language() const override { return GetParam().language; }
  // The base SetUp makes prefs_ and writes "light" to it, so the brightness of the case can only
  // be set afterwards.
  void SetUp() override {
    HomeFixture::SetUp();
    prefs_->setString(QStringLiteral("selected_brightness"), GetParam().brightness);
    StartScreenServices services;
    // The first two names differ only in letter case and spacing, and only store-b is linked, so
    // the picture shows how near-equal names look side by side.
    services.listLocalStores = [] {
      return Result<QList<StartStoreEntry>>(
          Success<QList<StartStoreEntry>>({{"store-a", QStringLiteral("Épicerie El Baraka")},
                                           {"store-b", QStringLiteral("épicerie el  baraka ")},
                                           {"store-c", QStringLiteral("Boutique Nour")}}));
    };
    services.isLinked = [](const QString& id) { return id == QLatin1String("store-b"); };
    // Only stored here: start() hands the services to the scope it makes, so they must be set
    // before it.
    startServices_ = services;
  }
  // For example, the start screen in dark Arabic at 1280 gives home_start_ar_dark_1280.png in the
  // artifacts directory.
  QString name(const QString& what, int width) const {
    return QStringLiteral("%1/home_%2_%3_%4_%5.png")
        .arg(test::artifactsDir(), what, GetParam().language, GetParam().brightness)
        .arg(width);
  }
  void grab(const QString& what, int width) {
    settle();
    test::runPosted();
    // A failed ASSERT leaves only this helper; the test goes on with its next picture.
    ASSERT_TRUE(window_->grab().save(name(what, width)));
  }
};

TEST_P(HomeGrabs, StartScreenAndHomeShell) {
  for (int width : {1280, 600}) {
    start(width, width > 700 ? 760 : 900);
    scope_->session().setState(SessionState::signedOut());
    settle();
    // Confirms that signing out has led to the start screen, so the picture is not of some other
    // page.
    ASSERT_EQ(router_->currentLocation(), "/start");
    grab(QStringLiteral("start"), width);

    LocalUser owner = test::localUser(LocalUserRole::owner, {LocalPermission::sell}, QStringLiteral("Karim Benali"));
    // The wide pass shows the menu with wholesale, the narrow one without it.
    prefs_->setBool(QStringLiteral("wholesale_enabled"), width > 700);
    scope_->session().setState(test::sessionOf(AppMode::standalone, owner));
    settle();
    router_->go(width > 700 ? QStringLiteral("/home") : QStringLiteral("/products"));
    homeShellInputs(*scope_).setUpdateLevel(UpdateLevel::available);
    grab(QStringLiteral("shell"), width);
    // The drawer is grabbed at 600 only, after the shell picture, since it would cover the page.
    if (width < 700) {
      shell()->openDrawer();
      grab(QStringLiteral("drawer"), width);
    }
    // The fixture is remade by hand so that the next width starts without this session and its
    // preferences. The last round ends with a SetUp, which leaves a whole fixture for the TearDown
    // that the framework runs.
    TearDown();
    SetUp();
  }
}

TEST_P(HomeGrabs, Splash) {
  start(1280, 720);
  SplashScreen splash;
  splash.resize(900, 640);
  splash.show();
  test::runPosted();  // the page's layout
  // The logo and the wordmark stand in a column in the middle of the page.
  const QWidget* column = splash.findChild<QWidget*>(QStringLiteral("splashColumn"));
  ASSERT_TRUE(column);
  ASSERT_TRUE(column->isVisible());
  // The column's position is relative to its parent, so it is mapped to the splash before the
  // middle is compared.
  const QRect shown(column->mapTo(&splash, QPoint(0, 0)), column->size());
  EXPECT_NEAR(shown.center().x(), splash.width() / 2, 2);
  EXPECT_GT(shown.height(), 150) << "the logo alone is 150 high";
  EXPECT_TRUE(splash.rect().contains(shown));
  ASSERT_TRUE(splash.grab().save(name(QStringLiteral("splash"), 900)));
}

INSTANTIATE_TEST_SUITE_P(Looks, HomeGrabs,
                         ::testing::Values(GrabCase{"ar", "light"}, GrabCase{"ar", "dark"}, GrabCase{"fr", "light"},
                                           GrabCase{"fr", "dark"}),
                         [](const auto& info) {
                           // Gives test names such as ar_light; the framework accepts only
                           // letters, digits and underscores here.
                           return (info.param.language + QLatin1Char('_') + info.param.brightness).toStdString();
                         });

}  // namespace
}  // namespace pos
