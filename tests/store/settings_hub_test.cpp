// The settings hub on "/account" through the running application: who sees
// which tile and row, the two and four column layouts, sign-out.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTest>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>
#include "cash/screens/cash_count_switches_card.h"
#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_file_management_screen.h"
#include "printing/screens/printing_scope.h"
#include "shell/app_flags.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/screens/home_screens.h"
#include "shell/theme/app_theme.h"
#include "shell/widgets/app_button.h"
#include "store/screens/about_screen.h"
#include "store/screens/account_hub_screen.h"
#include "store/screens/store_settings_screen.h"
#include "support/screen_support.h"
#include "support/statement_count.h"
#include "support/test_main.h"
#include "sync/store_data/screens/store_data_dialogs.h"
#include "sync/store_data/wiring/store_wiring.h"
#include "users/local_user_repository.h"
#include "users/screens/account_widgets.h"
#include "users/wiring/users_wiring.h"

namespace pos::test {
namespace {

const QString kHubOwnerPw = QStringLiteral("Owner123");

class HubApp : public RunningApp {
 public:
  HubApp()
      : RunningApp(
            {.size = {1280, 800}, .users = {}, .registerScreens = [](AppComposition& c) {
               registerCatalogScreens(c);
               registerProductFileScreen(c);
               registerPrintingScreens(c);
               installHomeScreens(c);
               installSettingsHub(c);
               // The LAN pages are another subsystem's; stand-ins make their tiles show.
               for (const char* route : {"/account/store-settings/lan-host", "/account/store-settings/device-log"})
                 c.screens().registerScreen(QString::fromLatin1(route),
                                            [](const RouteContext&) { return new QWidget; });
             }}) {}

  void openStore(const QString& name) { openStandaloneStore(name, kHubOwnerPw); }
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
};

TEST(SettingsHub, OwnerSeesEveryPageAndTheColumnsFollowTheWidth) {
  HubApp app;
  app.openStore(QStringLiteral("Hub Shop"));
  AccountHubScreen* hub = app.hub();
  ASSERT_TRUE(hub);
  EXPECT_EQ(hub->quickTiles(),
            QStringList({"quickStoreTile", "quickPrinterTile", "quickFilesTile", "quickStoreSettingsTile"}));
  EXPECT_EQ(hub->moreRows(), QStringList({"categorySettingsRow", "sellerPricesRow", "aboutRow"}));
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

// Each tile and row of the hub is one painted part inside its button (five
// or six widgets each made the tap that opens the hub miss its frame); it
// still names what it shows, and is as tall as its texts need at its width.
TEST(SettingsHub, TilesAndRowsArePaintedOnePartEachThatFollowsItsTexts) {
  HubApp app;
  app.openStore(QStringLiteral("Hub Shop"));
  AccountHubScreen* hub = app.hub();
  ASSERT_TRUE(hub);
  struct Case {
    QString name;
    QString title;
  };
  const Case cases[] = {{"quickStoreTile", translate(QStringLiteral("quickStore"))},
                        {"quickPrinterTile", translate(QStringLiteral("quickPrinter"))},
                        {"categorySettingsRow", translate(QStringLiteral("categorySettings"))},
                        {"aboutRow", translate(QStringLiteral("about"))}};
  for (const Case& c : cases) {
    auto* button = hub->findChild<AppButton*>(c.name);
    ASSERT_TRUE(button) << c.name.toStdString();
    const QList<QWidget*> parts = button->findChildren<QWidget*>();
    ASSERT_EQ(parts.size(), 1) << c.name.toStdString() << ": made of widgets";
    EXPECT_TRUE(parts.first()->accessibleName().startsWith(c.title)) << c.name.toStdString();
    EXPECT_TRUE(showsText(hub, c.title)) << c.name.toStdString();
  }
  // The tile is at least as tall as its texts need at its width, wide or narrow.
  auto* tile = hub->findChild<QWidget*>(QStringLiteral("quickFilesTile"));
  ASSERT_TRUE(tile);
  const QWidget* face = tile->findChildren<QWidget*>().first();
  settle();
  EXPECT_GE(tile->height(), face->heightForWidth(tile->width()));
  app.window().resize(420, 800);
  ASSERT_TRUE(waitUntil([&] { return tile->width() < 200; })) << tile->width();
  settle();
  EXPECT_GE(tile->height(), face->heightForWidth(tile->width()));
  EXPECT_GT(face->heightForWidth(110), face->heightForWidth(400)) << "the texts do not wrap";
}

// Every page under the settings has a back arrow on its title row that leads
// to the page it was opened from, in the page's own colours.
TEST(SettingsHub, SubPagesHaveABackArrow) {
  HubApp app;
  app.openStore(QStringLiteral("Back Shop"));
  struct Case {
    const char* from;
    const char* page;
  };
  for (const Case& c :
       {Case{"/account", "/account/printer-settings"}, Case{"/account", "/account/product-file-management"},
        Case{"/account", "/account/store-settings"},
        Case{"/account/store-settings", "/account/store-settings/sellers"}}) {
    app.router().go(QString::fromLatin1(c.from));
    ASSERT_TRUE(app.waitFor(QString::fromLatin1(c.from)));
    app.router().push(QString::fromLatin1(c.page));
    ASSERT_TRUE(app.waitFor(QString::fromLatin1(c.page))) << c.page;
    QWidget* page = app.router().currentPage();
    ASSERT_TRUE(page) << c.page;
    auto* back = page->findChild<QToolButton*>(QStringLiteral("back"));
    ASSERT_TRUE(back) << c.page;
    EXPECT_TRUE(back->isVisibleTo(page)) << c.page;
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_TRUE(app.waitFor(QString::fromLatin1(c.from))) << c.page;
  }
  // Opened directly (nothing to go back to), the arrow leads to the settings.
  app.router().go(QStringLiteral("/account/printer-settings"));
  ASSERT_TRUE(app.waitFor(QStringLiteral("/account/printer-settings")));
  auto* back = app.router().currentPage()->findChild<QToolButton*>(QStringLiteral("back"));
  ASSERT_TRUE(back);
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_TRUE(app.waitFor(QStringLiteral("/account")));
  app.router().go(QStringLiteral("/account/printer-settings"));
  ASSERT_TRUE(app.waitFor(QStringLiteral("/account/printer-settings")));
  app.grabBoth(QStringLiteral("printer_settings_title_row"));
}

// The header's name, role and store and the section titles are painted (a
// label each made the tap miss its frame); the header still grows when its
// texts wrap in a narrow window, and the sections still name themselves.
TEST(SettingsHub, TheHeaderAndSectionTitlesArePaintedAndTheHeaderGrowsWhenItsTextsWrap) {
  HubApp app;
  const QString store = QStringLiteral("Alimentation générale et droguerie du quartier de la gare");
  app.openStore(store);
  // Nothing is read from the store at the tap: the session, the rights and
  // the badge are at hand.
  test::StatementCount reads(app.scope().database().db(), [](const char*) { return true; });
  app.router().go(QStringLiteral("/account"));
  EXPECT_EQ(reads.count(), 0);
  reads.stop();
  AccountHubScreen* hub = app.page<AccountHubScreen>();
  ASSERT_TRUE(hub);
  auto* header = hub->findChild<AccountHeaderCard*>();
  ASSERT_TRUE(header);
  // The avatar and the status chip are its only widgets.
  EXPECT_EQ(header->findChildren<QWidget*>().size(), 2);
  EXPECT_TRUE(header->findChild<QPushButton*>(QStringLiteral("statusChip")));
  EXPECT_EQ(header->subtitleText(), translate("roleOwner") + "  \u2022  " + store);
  EXPECT_EQ(header->connectionText(), translate("offline"));
  QStringList titles;
  for (QWidget* w : hub->findChildren<QWidget*>())
    if (w->accessibleName() == translate("moreSettings") || w->accessibleName() == translate("appearanceAndLanguage"))
      titles << w->accessibleName();
  EXPECT_EQ(titles.size(), 2) << titles.join(',').toStdString();
  for (QLabel* label : hub->findChildren<QLabel*>())
    EXPECT_TRUE(label->objectName() == "accountAvatar" || label->text() == translate("settings"))
        << label->text().toStdString();

  settle();
  const int wide = header->height();
  app.window().resize(420, 800);
  ASSERT_TRUE(waitUntil([&] { return header->width() < 400; })) << header->width();
  settle();
  EXPECT_GT(header->height(), wide) << "the texts do not wrap";
  EXPECT_GE(header->height(), header->heightForWidth(header->width()));
}

// The dark mode and language rows paint their faces themselves; their
// controls still take the clicks (given to the window where a person
// clicks, so that a row that lets no click through fails).
TEST(SettingsHub, TheAppearanceRowsControlsTakeTheClicks) {
  HubApp app;
  const auto click = [&](QWidget* w) {
    QWindow* window = app.window().windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, {}, w->mapTo(&app.window(), w->rect().center()));
  };
  app.openStore(QStringLiteral("Hub Shop"));
  AccountHubScreen* hub = app.hub();
  ASSERT_TRUE(hub);
  settle();
  ThemeNotifier& theme = app.scope().theme();
  const bool wasLight = theme.isLight();
  auto* dark = hub->findChild<QAbstractButton*>(QStringLiteral("darkModeSwitch"));
  ASSERT_TRUE(dark);
  click(dark);
  EXPECT_TRUE(waitUntil([&] { return theme.isLight() != wasLight; }));
  ASSERT_TRUE(theme.setBrightness(wasLight).isSuccess());

  LanguageNotifier& language = app.scope().language();
  const QString was = language.languageCode();
  const QString other = was == "fr" ? QStringLiteral("en") : QStringLiteral("fr");
  hub = app.hub();
  ASSERT_TRUE(hub);
  settle();
  auto* button = hub->findChild<QWidget*>(QStringLiteral("language_") + other);
  ASSERT_TRUE(button);
  click(button);
  EXPECT_TRUE(waitUntil([&] { return language.languageCode() == other; }));
  ASSERT_TRUE(language.setLanguageCode(was).isSuccess());
}

TEST(SettingsHub, SellerWithoutProductRightsSeesOnlyWhatIsTheirs) {
  HubApp app;
  app.openStore(QStringLiteral("Seller Shop"));
  app.addSeller(QStringLiteral("sara"), {LocalPermission::sell});
  ASSERT_TRUE(app.signIn(QStringLiteral("sara"), QStringLiteral("Pass1234")));
  AccountHubScreen* hub = app.hub();
  ASSERT_TRUE(hub);
  // "Store & receipt", "Printer", "Sign-in & sellers" and "About" only.
  EXPECT_EQ(hub->quickTiles(), QStringList({"quickStoreTile", "quickPrinterTile", "quickStoreSettingsTile"}));
  EXPECT_EQ(hub->moreRows(), QStringList({"aboutRow"}));
  EXPECT_TRUE(hub->findChild<SignOutButton*>());
  app.grabBoth(QStringLiteral("settings_hub_seller"));
}

TEST(AboutPage, ShowsTheInstalledVersionAfterItsFirstFrame) {
  setAppVersionText(QStringLiteral("3.1.4"));
  HubApp app;
  app.openStore(QStringLiteral("About Shop"));
  AccountHubScreen* hub = app.hub();
  ASSERT_TRUE(hub);
  QTest::mouseClick(hub->findChild<QWidget*>(QStringLiteral("aboutRow")), Qt::LeftButton);
  ASSERT_TRUE(app.waitFor(QStringLiteral("/account/about")));
  auto* about = app.page<AboutScreen>();
  ASSERT_TRUE(about);
  ASSERT_TRUE(waitUntil([&] { return !about->versionText().isEmpty(); }));
  EXPECT_EQ(about->versionText(), "3.1.4");
  EXPECT_EQ(about->versionLabel()->text(), translate("version") + " 3.1.4");
  EXPECT_TRUE(about->findChild<QWidget*>(QStringLiteral("openSourceLicenses")));
  app.grabBoth(QStringLiteral("about_page"));
  // Its back arrow returns to the settings, like the other pages opened from there.
  about = app.page<AboutScreen>();
  ASSERT_TRUE(about);
  auto* back = about->findChild<QAbstractButton*>(QStringLiteral("back"));
  ASSERT_TRUE(back);
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_TRUE(app.waitFor(QStringLiteral("/account")));
}

template <typename T>
T* topLevelChild() {
  T* found = nullptr;
  (void)waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && (found = w->findChild<T*>())) return true;
    return false;
  });
  return found;
}

TEST(StoreSettingsPage, OwnerGetsTheSwitchesTheWaysOnAndTheDeletion) {
  using E = StoreSettingsEntry;
  HubApp app;
  app.openStore(QStringLiteral("Shop"));
  AccountHubScreen* hub = app.hub();
  ASSERT_TRUE(hub);
  QTest::mouseClick(hub->findChild<QWidget*>(QStringLiteral("quickStoreSettingsTile")), Qt::LeftButton);
  ASSERT_TRUE(app.waitFor(QStringLiteral("/account/store-settings")));
  auto* page = app.page<StoreSettingsScreen>();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->shown(), QList<E>({E::modeCard, E::wholesale, E::cashCount, E::lanSharing, E::deviceLog, E::sellers,
                                     E::fingerprint, E::newRecoveryCode, E::changeMode, E::deleteStore}));
  EXPECT_EQ(page->modeTitle(), "Shop");
  EXPECT_EQ(page->modeSubtitle(), translate("standaloneMode") + " \u2022 Owner");
  auto* card = qobject_cast<CashCountSwitchesCard*>(page->entryWidget(E::cashCount));
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->loginSwitch()->isEnabled());
  app.grabBoth(QStringLiteral("store_settings_owner"));

  // The sellers tile opens the sellers on top; back returns here.
  page = app.page<StoreSettingsScreen>();
  QTest::mouseClick(page->entryWidget(E::sellers), Qt::LeftButton);
  ASSERT_TRUE(app.waitFor(QStringLiteral("/account/store-settings/sellers")));
  app.router().pop();
  ASSERT_TRUE(app.waitFor(QStringLiteral("/account/store-settings")));

  // Delete store asks for the name and the password; cancelling leaves the store.
  page = app.page<StoreSettingsScreen>();
  QTest::mouseClick(page->entryWidget(E::deleteStore), Qt::LeftButton);
  auto* dialog = topLevelChild<DeleteStoreDialog>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->expectedName(), "Shop");
  EXPECT_FALSE(dialog->deleteButton()->isEnabled());
  closeDialog(dialog);
  settle();
  EXPECT_EQ(app.location(), "/account/store-settings");

  // A new recovery code after confirming: the router shows it.
  page = app.page<StoreSettingsScreen>();
  QTest::mouseClick(page->entryWidget(E::newRecoveryCode), Qt::LeftButton);
  AppDialog* confirm = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (confirm = app.window().findChild<AppDialog*>()) != nullptr; }));
  QAbstractButton* yes = nullptr;
  for (QAbstractButton* b : confirm->findChildren<QAbstractButton*>())
    if (b->text() == translate("confirm")) yes = b;
  ASSERT_TRUE(yes);
  QTest::mouseClick(yes, Qt::LeftButton);
  EXPECT_TRUE(app.waitFor(QStringLiteral("/local/recovery-code"), 20000));
}

TEST(StoreSettingsPage, SellerSeesTheStoreAndTheOwnerOnlyText) {
  using E = StoreSettingsEntry;
  HubApp app;
  app.openStore(QStringLiteral("Corner Shop"));
  app.addSeller(QStringLiteral("sara"), {LocalPermission::sell});
  ASSERT_TRUE(app.signIn(QStringLiteral("sara"), QStringLiteral("Pass1234")));
  app.router().go(QStringLiteral("/account/store-settings"));
  auto* page = app.page<StoreSettingsScreen>();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->shown(), QList<E>({E::modeCard, E::deviceLog, E::ownerOnlyText}));
  EXPECT_EQ(page->modeSubtitle(), translate("standaloneMode") + " \u2022 sara");
  app.grabBoth(QStringLiteral("store_settings_seller"));
}

}  // namespace
}  // namespace pos::test
