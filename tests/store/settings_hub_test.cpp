// The settings hub on "/account" through the running application: who sees
// which tile and row, the two and four column layouts, sign-out.

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_file_management_screen.h"
#include "printing/screens/printing_scope.h"
#include "shell/i18n/language_notifier.h"
#include "shell/screens/home_screens.h"
#include "store/screens/account_hub_screen.h"
#include "store/wiring/store_wiring.h"
#include "support/running_app.h"
#include "support/screen_support.h"
#include "support/test_main.h"
#include "users/local_user_repository.h"
#include "users/wiring/users_wiring.h"

namespace pos::test {
namespace {

const QString kOwnerPw = QStringLiteral("Owner123");

class HubApp : public RunningApp {
 public:
  HubApp()
      : RunningApp({.size = {1280, 800}, .registerScreens = [] {
                      registerCatalogScreens();
                      registerProductFileScreen();
                      registerPrintingScreens();
                      installHomeScreens();
                      installSettingsHub();
                    }}) {}

  // A standalone store with its owner signed in.
  void openStore() {
    ASSERT_TRUE(session().startStandaloneStore().isSuccess());
    ASSERT_TRUE(waitFor(QStringLiteral("/local/setup")));
    auto f = session().createStore(QStringLiteral("Shop"), QStringLiteral("Owner"), QStringLiteral("owner"), kOwnerPw);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.isFinished(); }, 60000));
    ASSERT_TRUE(f.result().isSuccess());
    session().clearPendingRecoveryCode();
    ASSERT_TRUE(waitFor(QStringLiteral("/home")));
  }
  void addSeller(const QString& username, const LocalPermissions& permissions) {
    const QString storeId = session().state().user->id;
    auto f = usersServices(scope()).users->createUser(username, QStringLiteral("Pass1234"), LocalUserRole::cashier,
                                                      storeId, username);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.isFinished(); }, 60000));
    ASSERT_TRUE(f.result().isSuccess());
    ASSERT_TRUE(usersServices(scope()).users->setPermissions(permissions, f.result().data().id).isSuccess());
  }
  AccountHubScreen* hub() {
    router().go(QStringLiteral("/account"));
    return page<AccountHubScreen>();
  }
  void grabBoth(const QString& name) {
    const QString before = scope().language().languageCode();
    for (const char* code : {"ar", "fr"}) {
      (void)scope().language().setLanguageCode(QString::fromLatin1(code));
      settle(60);
      EXPECT_TRUE(grab(&window(), name + QLatin1Char('_') + QString::fromLatin1(code)));
    }
    (void)scope().language().setLanguageCode(before);
    settle();
  }
};

TEST(SettingsHub, OwnerSeesEveryPageAndTheColumnsFollowTheWidth) {
  HubApp app;
  app.openStore();
  AccountHubScreen* hub = app.hub();
  ASSERT_TRUE(hub);
  EXPECT_EQ(hub->quickTiles(), QStringList({"quickPrinterTile", "quickFilesTile"}));
  EXPECT_EQ(hub->moreRows(), QStringList({"categorySettingsRow"}));
  EXPECT_EQ(hub->columns(), 4);  // the window leaves the column more than 760

  struct Case {
    int columnWidth;
    int columns;
    bool sideBySide;
  };
  for (const Case& c : {Case{759, 2, false}, Case{760, 4, true}, Case{500, 2, false}, Case{980, 4, true}}) {
    hub->resize(c.columnWidth + 32, 700);
    EXPECT_EQ(hub->columns(), c.columns) << c.columnWidth;
    EXPECT_EQ(hub->sectionsSideBySide(), c.sideBySide) << c.columnWidth;
  }

  // A tile that replaces the hub, and one row that opens on top of it.
  hub = app.hub();
  QTest::mouseClick(hub->findChild<QWidget*>(QStringLiteral("quickPrinterTile")), Qt::LeftButton);
  EXPECT_TRUE(app.waitFor(QStringLiteral("/account/printer-settings")));
  hub = app.hub();
  QTest::mouseClick(hub->findChild<QWidget*>(QStringLiteral("categorySettingsRow")), Qt::LeftButton);
  EXPECT_TRUE(app.waitFor(QStringLiteral("/account/catalog-settings")));
  app.router().pop();
  EXPECT_TRUE(app.waitFor(QStringLiteral("/account")));
  app.grabBoth(QStringLiteral("settings_hub_owner"));
}

TEST(SettingsHub, SellerWithoutProductRightsSeesOnlyWhatIsTheirs) {
  HubApp app;
  app.openStore();
  app.addSeller(QStringLiteral("sara"), {LocalPermission::sell});
  ASSERT_TRUE(app.signIn(QStringLiteral("sara"), QStringLiteral("Pass1234")));
  AccountHubScreen* hub = app.hub();
  ASSERT_TRUE(hub);
  EXPECT_EQ(hub->quickTiles(), QStringList({"quickPrinterTile"}));
  EXPECT_TRUE(hub->moreRows().isEmpty());
  EXPECT_TRUE(hub->findChild<SignOutButton*>());
  app.grabBoth(QStringLiteral("settings_hub_seller"));
}

}  // namespace
}  // namespace pos::test
