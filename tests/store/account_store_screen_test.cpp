// The account and store page on "/account/profile" and the store settings
// page through the running application: who sees what, the form, its save
// by button and Ctrl+S, the logo picker, leaving with unsaved changes, the
// wholesale switch and the price changes dialog of the hub.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_file_management_screen.h"
#include "data/db/app_database.h"
#include "data/platform/preferences_store.h"
#include "printing/screens/printing_scope.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/screens/home_screens.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "store/screens/account_hub_screen.h"
#include "store/screens/account_store_screen.h"
#include "store/screens/store_settings_screen.h"
#include "sync/store_data/wiring/store_wiring.h"
#include "support/screen_support.h"
#include "support/test_main.h"
#include "users/local_user_repository.h"
#include "users/screens/account_widgets.h"
#include "users/wiring/users_wiring.h"

namespace pos::test {
namespace {

// The password openStore gives to the stores it opens, so a test never needs to spell it out.
const QString kOwnerPw = QStringLiteral("Owner123");

// What the fake image picker hands over next (none: cancelled).
std::optional<QString>& nextPick() {
  // One slot for the whole process, so a choice made by one test is still there for the next
  // unless it is reset. The picker callback reads it at the moment of the click, so a test fills
  // it just before clicking.
  static std::optional<QString> file;
  return file;
}

// The running application with the catalog, printing, home and settings hub screens registered.
// The parts of the hub that would reach outside the test, such as the image picker and the cloud
// actions, are replaced by callbacks given in SettingsHubOptions.
class SettingsApp : public RunningApp {
 public:
  SettingsApp()
      : RunningApp(
            {.size = {1280, 800}, .users = {}, .registerScreens = [](AppComposition& c) {
               registerCatalogScreens(c);
               registerProductFileScreen(c);
               registerPrintingScreens(c);
               installHomeScreens(c);
               SettingsHubOptions o;
               o.syncCard = [](AppScope&, QWidget* parent) -> QWidget* {
                 return new QLabel(QStringLiteral("sync"), parent);
               };
               // The cloud actions do nothing, and the delete one leaves its callback unanswered.
               // The tests here check that the entries for them are listed, not what a click on
               // them does.
               o.deleteCloudAccount = [](AppScope&, std::function<void(bool)>) {};
               o.enableCloudSellers = [](AppScope&) {};
               // Answers at once, inside the call, so no file dialog opens and a test can go on
               // right after its click.
               o.pickImage = [](std::function<void(std::optional<QString>)> answer) { answer(nextPick()); };
               installSettingsHub(c, o);
               // The LAN pages are another subsystem's; stand-ins make their tiles show.
               for (const char* route : {"/account/store-settings/lan-host", "/account/store-settings/device-log"})
                 c.screens().registerScreen(QString::fromLatin1(route),
                                            [](const RouteContext&) { return new QWidget; });
             }}) {}

  void openStore(const QString& name) { openStandaloneStore(name, kOwnerPw); }
  // Needs the owner's session to be open, because the seller is filed under the id of the
  // signed-in store. The permissions are set in a second call, since they need the id the first
  // one hands out. A failed ASSERT leaves this helper, not the test that called it.
  void addSeller(const QString& username, const LocalPermissions& permissions) {
    const QString storeId = session().state().user->id;
    auto f = usersServices(scope()).users->createUser(username, QStringLiteral("Pass1234"), LocalUserRole::cashier,
                                                      storeId, username);
    // Waiting this way keeps the event loop turning while the user is created. Calling result() on
    // the unfinished future would block this thread instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.isFinished(); }, 60000));
    ASSERT_TRUE(f.result().isSuccess());
    ASSERT_TRUE(usersServices(scope()).users->setPermissions(permissions, f.result().data().id).isSuccess());
  }
  // Reads the row straight from the database, so a check on it proves what was written and not
  // what the page or the session holds. The result is dereferenced unchecked: a store must be open
  // and its row must exist.
  RowMap profileRow() {
    return *scope().database().selectOne(QStringLiteral("SELECT * FROM \"User\" WHERE id = ?"),
                                         {session().state().user->id});
  }
  // The account and store page once its load has finished.
  AccountStoreScreen* profilePage() {
    // Null when the router shows another page or the load does not end in time, so callers assert
    // the pointer before using it.
    router().go(QStringLiteral("/account/profile"));
    auto* p = page<AccountStoreScreen>();
    if (!p || !waitUntil([&] { return p->controller().state().loaded; })) return nullptr;
    settle();
    return p;
  }
  // The page reloads in the new language before it is grabbed.
  void grabBoth(const QString& name) {
    // Passes the base class a step that waits for the reload. The page is looked up inside that
    // step rather than handed in, and when another screen is showing, as in the store settings
    // test, there is no load to wait for and settling is enough.
    RunningApp::grabBoth(name, {}, [this] {
      settle();
      if (auto* p = page<AccountStoreScreen>()) (void)waitUntil([&] { return p->controller().state().loaded; });
      settle();
    });
  }
};

// A picture of one flat colour in exactly the given size. Qt takes the file format from the suffix
// of the name, and the file lasts as long as the temporary directory the caller holds.
QString writeImage(const QTemporaryDir& dir, const QString& name, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(20, 120, 160));
  const QString path = dir.filePath(name);
  image.save(path);
  return path;
}

// The dialog on top (a closed one may linger until deleted).
AppDialog* openDialog(QMainWindow& window) {
  // Polls until a visible dialog exists and gives null after the timeout. Without the visibility
  // check, the second round of a cancel-then-confirm loop could pick up the dialog closed in the
  // first. With several visible, the last one found wins.
  AppDialog* found = nullptr;
  (void)waitUntil([&] {
    for (AppDialog* d : window.findChildren<AppDialog*>())
      if (d->isVisible()) found = d;
    return found != nullptr;
  });
  return found;
}

// A key through the window, as the keyboard delivers it (shortcuts included).
void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  // The key goes to the native window, not to the widget, so the widget needs the focus first and
  // the window must already have been shown, as windowHandle() is null before that. Settling
  // before the key lets the activation and the focus take effect.
  QWidget* top = w->window();
  QApplication::setActiveWindow(top);
  w->setFocus();
  settle();
  QTest::keyClick(top->windowHandle(), Qt::Key(key), mods);
  settle();
}

// One long walk through the form, each step building on the last: a save with nothing changed, a
// save refused by validation, the accepted save, and the page opened again.
TEST(AccountStorePage, OwnerEditsTheStoreSavesWithCtrlSAndTheRowKeepsIt) {
  SettingsApp app;
  app.openStore(QStringLiteral("Boutique Nour"));
  // Written behind the form's back before the page opens, so the load meets a rate that is not one
  // of the usual choices. It has to come first: the page reads the row when it loads.
  ASSERT_TRUE(app.scope().database().run(QStringLiteral("UPDATE \"User\" SET invoiceVatRate = 7 WHERE id = ?"),
                                         {app.session().state().user->id}) >= 0);
  // Reached from the hub's first tile.
  app.router().go(QStringLiteral("/account"));
  auto* hub = app.page<AccountHubScreen>();
  ASSERT_TRUE(hub);
  ASSERT_TRUE(hub->quickTiles().startsWith(QStringLiteral("quickStoreTile")));
  QTest::mouseClick(hub->findChild<QWidget*>(QStringLiteral("quickStoreTile")), Qt::LeftButton);
  ASSERT_TRUE(app.waitFor(QStringLiteral("/account/profile")));
  auto* page = app.page<AccountStoreScreen>();
  ASSERT_TRUE(page);
  // The page is there before its data is. Reading the fields earlier would see an empty form.
  ASSERT_TRUE(waitUntil([&] { return page->controller().state().loaded; }));
  settle();

  // The standalone owner: no tabs, no account part, the store form.
  EXPECT_TRUE(page->storePartShown());
  EXPECT_FALSE(page->accountPartShown());
  EXPECT_TRUE(page->noticeText().isEmpty());
  EXPECT_EQ(page->field(StoreField::storeName)->text(), "Boutique Nour");
  // A loaded rate of 7 is offered after 0, 9 and 19.
  QStringList rates;
  for (int i = 0; i < page->vatRates()->count(); ++i) rates << page->vatRates()->itemText(i);
  EXPECT_EQ(rates, QStringList({translate("invoiceVatNone"), "9 %", "19 %", "7 %"}));
  EXPECT_EQ(page->vatRates()->currentText(), "7 %");
  EXPECT_FALSE(page->saveButton()->isEnabled());

  // Ctrl+S without changes does nothing.
  const QString stamp = app.profileRow().value("updatedAt").toString();
  press(page->field(StoreField::storeRc)->edit(), Qt::Key_S, Qt::ControlModifier);
  settle();
  EXPECT_EQ(app.location(), "/account/profile");
  EXPECT_EQ(app.profileRow().value("updatedAt").toString(), stamp);

  // Typed texts, a switch and a chip, then Ctrl+S: saved, and the page leaves.
  QTest::keyClicks(page->field(StoreField::storeRc)->edit(), QStringLiteral(" 16/00-1234567 B 21 "));
  QTest::keyClicks(page->field(StoreField::storeNif)->edit(), QStringLiteral("001616123456789"));
  QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("currencyChip_DA")), Qt::LeftButton);
  QTest::mouseClick(page->findChild<QCheckBox*>(QStringLiteral("invoiceStampSwitch")), Qt::LeftButton);
  settle();
  EXPECT_TRUE(page->saveButton()->isEnabled());
  // The stamp switched on with its rate left at the hint: refused under the
  // rate field, nothing written, the page stays.
  press(page->field(StoreField::storeRc)->edit(), Qt::Key_S, Qt::ControlModifier);
  settle();
  EXPECT_EQ(page->field(StoreField::invoiceStampPercent)->errorText(), translate("invoiceStampRateRequired"));
  EXPECT_EQ(app.location(), "/account/profile");
  EXPECT_EQ(app.profileRow().value("updatedAt").toString(), stamp);
  // The missing rate is the single thing added between the refused save and the accepted one, so
  // the refusal can have had no other cause.
  QTest::keyClicks(page->field(StoreField::invoiceStampPercent)->edit(), QStringLiteral("1"));
  press(page->field(StoreField::storeRc)->edit(), Qt::Key_S, Qt::ControlModifier);
  // A successful save leaves the page, so arriving at the hub is the sign that the row can be
  // read.
  ASSERT_TRUE(app.waitFor(QStringLiteral("/account")));
  const RowMap row = app.profileRow();
  EXPECT_EQ(row.value("storeRc").toString(), "16/00-1234567 B 21");
  EXPECT_EQ(row.value("storeNif").toString(), "001616123456789");
  EXPECT_EQ(row.value("currencySymbol").toString(), "DA");
  EXPECT_EQ(row.value("invoiceStampEnabled").toLongLong(), 1);
  EXPECT_EQ(row.value("invoiceStampPercent").toString(), "1");
  // Nobody touched the rate in the form, so a save must carry the unusual 7 through unchanged.
  EXPECT_EQ(row.value("invoiceVatRate").toLongLong(), 7);
  // The session's copy of the store has to follow the row, or other screens would go on showing
  // the old values until the next sign-in.
  EXPECT_EQ(app.session().state().user->storeRc.value_or(QString()), "16/00-1234567 B 21");

  // Opening again shows what was saved.
  page = app.profilePage();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->field(StoreField::storeRc)->text(), "16/00-1234567 B 21");
  // The rate field shows because the stamp switch was loaded as on.
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("invoiceStampPercentField"))->isVisibleTo(page));
  app.grabBoth(QStringLiteral("account_store_owner"));
}

// Names are compared without regard to case, outer blanks or repeated inner blanks, but are stored
// with their inner blanks as typed.
TEST(AccountStorePage, ANameAnotherStoreOnThisDeviceHasIsRefusedAndNothingIsWritten) {
  SettingsApp app;
  app.openStore(QStringLiteral("Shop A"));
  // A second store on the same device.
  auto left = app.session().changeMode(std::nullopt);
  // Leaving the first store is asynchronous, and the second one can be opened only from the start
  // screen, so both are awaited in turn.
  ASSERT_TRUE(QTest::qWaitFor([&] { return left.isFinished(); }, 10000));
  ASSERT_TRUE(left.result().isSuccess());
  ASSERT_TRUE(app.waitFor(QStringLiteral("/start")));
  app.openStore(QStringLiteral("Corner"));
  auto* page = app.profilePage();
  ASSERT_TRUE(page);
  struct Case {
    QString typed;
    QString refusal;  // the sentence under the field; empty: saved
  };
  // With "Shop A" taken, "shop  a" differs by case and a doubled space and " SHOP A " by case and
  // outer blanks, yet both count as the same name. Two blanks alone count as no name. "Shop  B" is
  // free and must come last, since its save leaves the page.
  const QList<Case> cases = {{"shop  a", "localUserError_storeNameTaken"},
                             {" SHOP A ", "localUserError_storeNameTaken"},
                             {"  ", "storeNameRequired"},
                             {"Shop  B", {}}};
  for (const Case& c : cases) {
    page->field(StoreField::storeName)->edit()->clear();
    QTest::keyClicks(page->field(StoreField::storeName)->edit(), c.typed);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    settle();
    // The accepted name has no message to check. Its outcome, the way back to the hub and the row,
    // is checked after the loop.
    if (c.refusal.isEmpty()) break;
    // Told under the field, never as a crash-style dialog.
    EXPECT_EQ(page->field(StoreField::storeName)->errorText(), translate(c.refusal)) << c.typed.toStdString();
    for (AppDialog* d : app.window().findChildren<AppDialog*>()) EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(app.profileRow().value("storeName").toString(), "Corner");
    EXPECT_EQ(app.location(), "/account/profile");
  }
  ASSERT_TRUE(app.waitFor(QStringLiteral("/account")));
  EXPECT_EQ(app.profileRow().value("storeName").toString(), "Shop  B");
}

TEST(AccountStorePage, TheLogoIsShrunkAndAFileThatIsNoPictureKeepsIt) {
  SettingsApp app;
  app.openStore(QStringLiteral("Logo Shop"));
  QTemporaryDir dir;
  auto* page = app.profilePage();
  ASSERT_TRUE(page);
  auto* remove = page->findChild<AppButton*>(QStringLiteral("removeLogoButton"));
  // isVisibleTo asks whether the button would show within the page, regardless of the window's own
  // state. There is nothing to remove until a logo is chosen.
  EXPECT_FALSE(remove->isVisibleTo(page));

  struct Case {
    QString file;
    QSize stored;  // invalid: refused, the previous logo stays
  };
  // The file exists and can be read, so the refusal must come from its content not being a
  // picture, not from a failed open.
  QFile text(dir.filePath("notes.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("tea 120\nsugar 90\n");
  text.close();
  // 1000 x 500 is scaled by 0.32 to 320 x 160, keeping its 2:1 shape. 300 x 200 already fits and
  // is not enlarged. The text file has no size of its own, which marks it as refused. The order
  // matters: the refused file needs a logo before it to keep.
  const Case cases[] = {
      {writeImage(dir, "wide.png", 1000, 500), {320, 160}},
      {writeImage(dir, "small.png", 300, 200), {300, 200}},
      {dir.filePath("notes.txt"), {}},
  };
  QString kept;
  for (const Case& c : cases) {
    nextPick() = c.file;
    QTest::mouseClick(page->findChild<AppButton*>(QStringLiteral("chooseLogoButton")), Qt::LeftButton);
    settle();
    const QString logo = page->controller().state().storeLogo;
    // For an accepted picture the decoded size below is the real check, as kept has just been set
    // from the same logo. For the refused file it is the comparison with the logo of the round
    // before.
    if (c.stored.isValid()) kept = logo;
    EXPECT_EQ(logo, kept) << c.file.toStdString();
    // The logo is held as Base64 text of an encoded image. After the refused file it must still
    // decode to 300 x 200, the size of small.png, the last one accepted.
    EXPECT_EQ(QImage::fromData(QByteArray::fromBase64(logo.toLatin1())).size(),
              c.stored.isValid() ? c.stored : QSize(300, 200));
  }
  EXPECT_TRUE(remove->isVisibleTo(page));
  // A cancelled pick changes nothing.
  nextPick().reset();
  QTest::mouseClick(page->findChild<AppButton*>(QStringLiteral("chooseLogoButton")), Qt::LeftButton);
  EXPECT_EQ(page->controller().state().storeLogo, kept);
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(app.waitFor(QStringLiteral("/account")));
  // Choosing a logo changes the page's state; the save is what brings that same text into the row.
  EXPECT_EQ(app.profileRow().value("storeLogo").toString(), kept);
}

TEST(AccountStorePage, LeavingWithChangesAsksAndCancelKeepsTheEdits) {
  SettingsApp app;
  app.openStore(QStringLiteral("Leave Shop"));
  app.router().go(QStringLiteral("/account"));
  ASSERT_TRUE(app.waitFor(QStringLiteral("/account")));
  // Pushed on top of the hub instead of replacing it, so the page has somewhere to go back to when
  // the changes are discarded.
  app.router().push(QStringLiteral("/account/profile"));
  auto* page = app.page<AccountStoreScreen>();
  ASSERT_TRUE(page && waitUntil([&] { return page->controller().state().loaded; }));
  QTest::keyClicks(page->field(StoreField::storeSlogan)->edit(), QStringLiteral("Fresh every day"));

  struct Step {
    const char* button;
    QString location;
  };
  // Cancel has to come first: it leaves the same page open, so the pointer still serves the second
  // round, while discard ends it.
  for (const Step& s : {Step{"cancel", "/account/profile"}, Step{"discard", "/account"}}) {
    // This must return with the question still open, because the answer is clicked further down on
    // the same thread.
    page->tryLeave();
    AppDialog* ask = openDialog(app.window());
    ASSERT_TRUE(ask);
    QAbstractButton* choice = nullptr;
    // The button is found by its translated text, so the keys in the steps are translation keys
    // and not object names.
    for (QAbstractButton* b : ask->findChildren<QAbstractButton*>())
      if (b->text() == translate(QString::fromLatin1(s.button))) choice = b;
    ASSERT_TRUE(choice) << s.button;
    QTest::mouseClick(choice, Qt::LeftButton);
    settle();
    EXPECT_TRUE(app.waitFor(s.location)) << s.button;
    if (s.location == "/account/profile") {
      EXPECT_EQ(page->controller().state().field(StoreField::storeSlogan), "Fresh every day");
    }
  }
  // The slogan that survived the cancel was dropped by the discard and never reached the row.
  EXPECT_EQ(app.profileRow().value("storeSlogan").toString(), "");
}

TEST(AccountStorePage, ASellerSeesTheOwnerOnlyNoticeAndNoSaveBar) {
  SettingsApp app;
  app.openStore(QStringLiteral("Seller Store"));
  // Done while the owner is still signed in, as addSeller files the seller under the current
  // store.
  app.addSeller(QStringLiteral("sara"), {LocalPermission::sell});
  ASSERT_TRUE(app.signIn(QStringLiteral("sara"), QStringLiteral("Pass1234")));
  auto* page = app.profilePage();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->noticeText(), translate("storeOwnerOnly"));
  EXPECT_FALSE(page->storePartShown());
  EXPECT_FALSE(page->accountPartShown());
  EXPECT_FALSE(page->saveButton()->isVisibleTo(page));
}

// The seven kinds of session of the store settings page, each as the router
// publishes it.
TEST(StoreSettingsPage, EachKindOfSessionSeesItsColumn) {
  using E = StoreSettingsEntry;
  SettingsApp app;
  app.openStore(QStringLiteral("Matrix Shop"));
  // A real session of an opened store serves as the pattern, so the states made from it differ in
  // just the parts that decide the column.
  const SessionState base = app.session().state();
  // No role means a cloud account without a local user. With a role, the owner's local user is
  // copied and given that role, so the base session must have one.
  auto make = [&](AppMode mode, std::optional<LocalUserRole> role, bool sellers) {
    SessionState s = base;
    s.mode = mode;
    s.cloudSellersEnabled = sellers;
    s.ownerEditAllowed = true;
    s.localUser.reset();
    if (role) {
      LocalUser u = *base.localUser;
      u.role = *role;
      u.username = *role == LocalUserRole::owner ? QStringLiteral("owner") : QStringLiteral("sara");
      s.localUser = u;
    }
    return s;
  };
  const auto owner = LocalUserRole::owner, seller = LocalUserRole::cashier;
  struct Column {
    const char* name;
    SessionState state;
    QList<E> entries;
  };
  // The lists are compared in order, so moving an entry on the page fails here too. The mode and
  // sync cards are in all seven. LAN sharing, the new recovery code and deleting the store belong
  // to the standalone owner alone, and the offer to enable cloud sellers goes away once they are
  // enabled.
  const Column columns[] = {
      {"standalone owner",
       make(AppMode::standalone, owner, false),
       {E::modeCard, E::syncCard, E::wholesale, E::cashCount, E::lanSharing, E::deviceLog, E::sellers, E::fingerprint,
        E::newRecoveryCode, E::changeMode, E::deleteStore}},
      {"standalone seller",
       make(AppMode::standalone, seller, false),
       {E::modeCard, E::syncCard, E::deviceLog, E::ownerOnlyText}},
      {"linked owner",
       make(AppMode::linked, owner, false),
       {E::modeCard, E::syncCard, E::wholesale, E::cashCount, E::deviceLog, E::sellers, E::fingerprint, E::changeMode}},
      {"linked seller",
       make(AppMode::linked, seller, false),
       {E::modeCard, E::syncCard, E::deviceLog, E::ownerOnlyText}},
      {"cloud, account owner",
       make(AppMode::cloud, std::nullopt, false),
       {E::modeCard, E::syncCard, E::enableCloudSellers, E::wholesale, E::signOutCloudAccount, E::deleteCloudAccount}},
      {"cloud owner with sellers",
       make(AppMode::cloud, owner, true),
       {E::modeCard, E::syncCard, E::wholesale, E::cashCount, E::sellers, E::fingerprint, E::signOutCloudAccount,
        E::deleteCloudAccount}},
      {"cloud seller", make(AppMode::cloud, seller, true), {E::modeCard, E::syncCard, E::ownerOnlyText}},
  };
  app.router().go(QStringLiteral("/account/store-settings"));
  for (const Column& c : columns) {
    // Publishes the state directly, with no sign-in or change of address, so the open page has to
    // follow the session by itself. The page is looked up again in each round for that reason.
    app.scope().session().setState(c.state);
    settle();
    auto* page = app.page<StoreSettingsScreen>();
    ASSERT_TRUE(page) << c.name << " at " << app.location().toStdString();
    EXPECT_EQ(page->shown(), c.entries) << c.name;
  }
  // The linked owner without the owner-edit permit: switches off, the notice last.
  SessionState locked = make(AppMode::linked, owner, false);
  locked.ownerEditAllowed = false;
  app.scope().session().setState(locked);
  settle();
  auto* page = app.page<StoreSettingsScreen>();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->shown().last(), E::ownerEditNotice);
  // The switch is still on the page but cannot be used: the missing permit disables the entry
  // instead of removing it.
  EXPECT_FALSE(page->entryWidget(E::cashCount)->findChild<QCheckBox*>()->isEnabled());
}

TEST(StoreSettingsPage, TheWholesaleSwitchIsKeptOnThisDeviceAndChangeModeAsksFirst) {
  using E = StoreSettingsEntry;
  SettingsApp app;
  app.openStore(QStringLiteral("Wholesale Shop"));
  app.router().go(QStringLiteral("/account/store-settings"));
  auto* page = app.page<StoreSettingsScreen>();
  ASSERT_TRUE(page);
  auto* sw = page->entryWidget(E::wholesale)->findChild<QCheckBox*>(QStringLiteral("wholesaleSwitch"));
  ASSERT_TRUE(sw);
  EXPECT_FALSE(sw->isChecked());
  QTest::mouseClick(sw, Qt::LeftButton);
  // Kept by the click itself; this page has no save step for it.
  EXPECT_EQ(app.scope().preferences().getBool(QStringLiteral("wholesale_enabled")), true);
  // No fingerprint here: the card takes no space.
  EXPECT_FALSE(page->entryWidget(E::fingerprint)->isVisibleTo(page));
  app.grabBoth(QStringLiteral("store_settings_owner_full"));

  // Change mode: cancel keeps the store; confirm returns to the start screen.
  page = app.page<StoreSettingsScreen>();
  // Cancel comes first because confirm leaves the store and with it this page.
  for (const char* button : {"cancel", "confirm"}) {
    QTest::mouseClick(page->entryWidget(E::changeMode), Qt::LeftButton);
    AppDialog* ask = openDialog(app.window());
    ASSERT_TRUE(ask);
    for (QAbstractButton* b : ask->findChildren<QAbstractButton*>())
      if (b->text() == translate(QString::fromLatin1(button))) QTest::mouseClick(b, Qt::LeftButton);
    settle();
    if (QString::fromLatin1(button) == "cancel") {
      EXPECT_EQ(app.location(), "/account/store-settings");
    }
  }
  // Changing the mode goes on after the dialog has closed, so the start screen is awaited with a
  // longer limit before the session is read.
  EXPECT_TRUE(app.waitFor(QStringLiteral("/start"), 10000));
  EXPECT_EQ(app.session().state().mode, AppMode::none);
}

TEST(SettingsHubPages, PriceChangesListsTheSellersAndNoAccountPageIsComingSoon) {
  SettingsApp app;
  app.openStore(QStringLiteral("Prices Shop"));
  app.addSeller(QStringLiteral("sara"), {LocalPermission::sell});
  app.router().go(QStringLiteral("/account"));
  auto* hub = app.page<AccountHubScreen>();
  ASSERT_TRUE(hub);
  EXPECT_EQ(hub->moreRows(), QStringList({"categorySettingsRow", "sellerPricesRow", "aboutRow"}));
  QTest::mouseClick(hub->findChild<QWidget*>(QStringLiteral("sellerPricesRow")), Qt::LeftButton);
  AppDialog* dialog = openDialog(app.window());
  ASSERT_TRUE(dialog);
  // The dialog is visible before its sellers are listed. The store has a single seller, so the
  // first switch to appear is sara's.
  ASSERT_TRUE(waitUntil([&] { return dialog->findChild<QCheckBox*>() != nullptr; }));
  QCheckBox* sw = dialog->findChild<QCheckBox*>();
  EXPECT_FALSE(sw->isChecked());
  QTest::mouseClick(sw, Qt::LeftButton);
  // The switch is looked up at each poll instead of through sw, so the check also holds if the
  // list is rebuilt after the change.
  ASSERT_TRUE(
      waitUntil([&] { return dialog->findChild<QCheckBox*>() && dialog->findChild<QCheckBox*>()->isChecked(); }));
  // Asks the repository rather than the dialog. The seller was created with the sell permission
  // alone, so editPrices can only have come from the switch.
  const auto users = usersServices(app.scope()).users->listUsers(app.session().state().user->id);
  ASSERT_TRUE(users.isSuccess());
  bool granted = false;
  for (const LocalUser& u : users.data())
    if (u.username == "sara") granted = u.permissions.count(LocalPermission::editPrices) > 0;
  EXPECT_TRUE(granted);
  dialog->reject();
  settle();

  // Comparing the address as well catches a route that sends the owner elsewhere; otherwise the
  // label search would look at the wrong page and pass.
  for (const char* route :
       {"/account", "/account/profile", "/account/store-settings", "/account/about", "/account/printer-settings",
        "/account/catalog-settings", "/account/product-file-management", "/account/store-settings/sellers"}) {
    app.router().go(QString::fromLatin1(route));
    settle();
    EXPECT_EQ(app.location(), QString::fromLatin1(route));
    bool soon = false;
    // Matches the placeholder by its text in the current language or by its object name, so either
    // one is enough to give it away.
    for (QLabel* l : app.router().currentPage()->findChildren<QLabel*>())
      soon = soon || l->text() == translate("comingSoon") || l->objectName() == "comingSoon";
    EXPECT_FALSE(soon) << route;
  }
  app.router().go(QStringLiteral("/account"));
  settle();
  EXPECT_TRUE(grab(&app.window(), QStringLiteral("settings_hub_owner_prices")));
}

}  // namespace
}  // namespace pos::test

namespace pos::test {
namespace {

// A cloud owner saves from the store tab with no name on the account tab: the
// page turns to the account tab, where the refusal is written under the name,
// and nothing is written.
TEST(AccountStorePage, ARefusalOnTheOtherTabShowsThatTab) {
  // Counts the calls of the stubbed profile update. The page runs alone here, without the
  // application, the router or a database, on the functions in env.
  int writes = 0;
  AccountStoreEnv env;
  // A cloud session with no local user, which gives the page both parts, store and account.
  env.deps.session = [] {
    SessionState s;
    s.mode = AppMode::cloud;
    s.user = User{};
    s.user->id = QStringLiteral("store-cloud");
    return s;
  };
  // The profile has a store name but no name for the account. That gap is what the save must trip
  // over.
  env.deps.getProfile = [](const QString& id) -> Result<std::optional<User>> {
    User u;
    u.id = id;
    u.storeName = QStringLiteral("Corner");
    return Success(std::optional<User>(u));
  };
  // Would succeed if called, so a save that slipped past the check shows up in the count and not
  // as an error.
  env.deps.updateProfile = [&](const User&) -> Result<Unit> {
    ++writes;
    return Success();
  };
  // A fixed time keeps the page independent of the clock.
  env.deps.now = [] { return QStringLiteral("2026-12-19T10:00:00.000"); };
  AccountStoreScreen page(env);
  page.resize(1000, 720);
  page.show();
  ASSERT_TRUE(waitUntil([&] { return page.controller().state().loaded; }));
  settle();
  ASSERT_TRUE(page.storePartShown());
  // Makes a change so that there is something to save, and leaves the store name filled, so the
  // refusal can only come from the other tab.
  QTest::keyClicks(page.field(StoreField::storeName)->edit(), QStringLiteral(" Shop"));
  QTest::mouseClick(page.saveButton(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(page.accountPartShown());
  EXPECT_EQ(page.accountSection()->nameField()->errorText(), translate(QStringLiteral("nameRequired")));
  EXPECT_EQ(writes, 0);
  EXPECT_TRUE(grab(&page, QStringLiteral("account_store_refusal_on_account_tab")));
}

}  // namespace
}  // namespace pos::test
