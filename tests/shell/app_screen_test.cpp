// The whole start-up offscreen on an empty data folder: splash, then the start
// screen in Arabic (right to left), then French after switching; then again
// on the folder the first run left behind.

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include "data/db/app_database.h"
#include "data/platform/preferences_store.h"
#include "shell/app_flags.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_screens.h"
#include "shell/screens/language_switch.h"
#include "shell/screens/shell_screens.h"
#include "shell/screens/start_screen.h"
#include "shell/startup/startup_gate.h"
#include "support/app_data_folder.h"
#include "support/screen_support.h"
#include "support/test_main.h"

namespace pos {
namespace {

StartupPlan planWithPreferencesIn(const QString& dir) {
  StartupPlan plan = defaultStartupPlan();
  // The suite runs in QStandardPaths test mode, whose folder outlives the run:
  // keep this run's preferences in its own empty folder.
  plan.loadPreferences = [dir](std::function<void(Result<PreferencesPtr>)> done) {
    auto loaded = FilePreferences::load(dir + "/shared_preferences.json");
    if (loaded.isFailure())
      done(Result<PreferencesPtr>::failure(loaded.error()));
    else
      done(Success<PreferencesPtr>(loaded.data()));
  };
  return plan;
}

QString labelText(QWidget* page, const char* name) {
  auto* label = page ? page->findChild<QLabel*>(name) : nullptr;
  return label ? label->text() : QString();
}

TEST(AppScreen, StartsOnAnEmptyDataFolderInArabicThenFrench) {
  auto composition = std::make_shared<AppComposition>();
  installHomeScreens(*composition);  // as the entry does
  test::AppDataFolder appData;
  const QString prefsDir = appData.filePath("prefs");
  QDir().mkpath(prefsDir);

  {
    auto window = std::make_unique<QMainWindow>();
    window->resize(1280, 720);
    window->show();
    StartupGate* gate = startApplication(window.get(), composition, planWithPreferencesIn(prefsDir));
    EXPECT_EQ(window->windowTitle(), "VYK POS");
    EXPECT_TRUE(qobject_cast<SplashScreen*>(gate->currentWidget()));
    ASSERT_TRUE(test::waitUntil([&] { return gate->scope() != nullptr; }, 10000));  // the start-up made the scope
    window->grab().save(test::artifactsDir() + "/shell_splash.png");
    // Start-up is quick, but the splash stays for its 2.5 s.
    ASSERT_TRUE(gate->scope());
    EXPECT_EQ(gate->scope()->router().currentLocation(), "/");
    EXPECT_TRUE(test::waitUntil([&] { return gate->scope()->router().currentLocation() == "/start"; }, 6000));
    EXPECT_EQ(gate->scope()->router().currentLocation(), "/start");

    EXPECT_TRUE(QFileInfo::exists(appData.filePath("VYK POS/data/app_database.db")));
    EXPECT_TRUE(QFileInfo(appData.filePath("VYK POS/data/product_images")).isDir());
    AppScope* scope = gate->scope();
    EXPECT_EQ(scope->language().languageCode(), "ar");
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    // The start screen the program registers, not the router's stand-in.
    QWidget* start = scope->router().currentPage();
    ASSERT_TRUE(qobject_cast<StartScreen*>(start));
    EXPECT_TRUE(start->isVisible());
    EXPECT_EQ(start->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(labelText(start, "startTitle"), translate(QLocale("ar_DZ"), "startTitle"));
    EXPECT_TRUE(test::grab(window.get(), "shell_start_ar"));

    ASSERT_TRUE(start->findChild<LanguageSwitch*>());
    ASSERT_TRUE(start->findChild<LanguageSwitch*>()->select("fr"));
    test::settle();
    EXPECT_EQ(scope->language().languageCode(), "fr");
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(scope->router().currentLocation(), "/start");
    start = scope->router().currentPage();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->layoutDirection(), Qt::LeftToRight);
    ASSERT_TRUE(qobject_cast<StartScreen*>(start));
    EXPECT_EQ(labelText(start, "startTitle"), translate(QLocale("fr_FR"), "startTitle"));
    EXPECT_TRUE(test::grab(window.get(), "shell_start_fr"));
  }
  QCoreApplication::processEvents();

  // Again on the folder and preferences the first run left behind (the first
  // window's scope closed its store connection).
  {
    auto window = std::make_unique<QMainWindow>();
    window->resize(900, 600);
    window->show();
    StartupGate* gate = startApplication(window.get(), composition, planWithPreferencesIn(prefsDir), 100);
    ASSERT_TRUE(
        test::waitUntil([&] { return gate->scope() && gate->scope()->router().currentLocation() == "/start"; }, 4000));
    EXPECT_EQ(gate->scope()->language().languageCode(), "fr");
    EXPECT_TRUE(gate->scope()->database().isOpen());
  }
  QCoreApplication::processEvents();
  qunsetenv("APPDATA");
}

}  // namespace
}  // namespace pos
