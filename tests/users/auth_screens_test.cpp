// The signed-out path and the sellers page in the running application,
// offscreen, from an empty data folder: owner set-up, the recovery code,
// sign-out and sign-in, sellers and their permissions, forgot password.
// Grabs of every page in Arabic and French go to the artifacts folder.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_file_management_screen.h"
#include "data/db/app_database.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "printing/screens/printing_scope.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/auth_frame.h"
#include "shell/screens/home_screens.h"
#include "shell/screens/home_shell.h"
#include "shell/screens/language_switch.h"
#include "shell/screens/start_screen.h"
#include "shell/startup/startup_gate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "store/screens/account_hub_screen.h"
#include "sync/store_data/wiring/store_wiring.h"
#include "support/screen_support.h"
#include "support/test_main.h"
#include "users/local_user_repository.h"
#include "users/screens/account_widgets.h"
#include "users/screens/forgot_password_screen.h"
#include "users/screens/no_permission_screen.h"
#include "users/screens/owner_setup_screen.h"
#include "users/screens/recovery_code_screen.h"
#include "users/screens/seller_dialogs.h"
#include "users/screens/sellers_screen.h"
#include "users/screens/sign_in_screen.h"
#include "users/seller_list_controller.h"
#include "users/session_controller.h"
#include "users/session_store.h"
#include "users/wiring/users_wiring.h"
#include "users_test_support.h"

namespace pos {
namespace {

using namespace users_ui;
using test::await;

// Has a capital, small letters and digits. The set-up test shows "owner123", which differs only in
// the capital, refused as too weak for an owner.
const QString kAuthOwnerPw = QStringLiteral("Owner123");

// One running application on its own empty data folder.
class AuthApp : public test::RunningApp {
 public:
  // The end-to-end test also walks to the settings hub, the printer page and the home screens, so
  // their registration is needed here besides the users' own pages.
  AuthApp()
      : test::RunningApp({.size = {1000, 720}, .registerScreens = [](AppComposition& c) {
                            installSettingsHub(c);
                            registerCatalogScreens(c);
                            registerProductFileScreen(c);
                            registerPrintingScreens(c);
                            installHomeScreens(c);
                          }}) {}

  // Gives -1 when the query returns no row, so a failed read can't pass for a count of 0. Callers
  // take the count before and after a step and compare the two, which keeps entries from earlier
  // steps out of the check.
  qint64 deviceLogCount(const QString& action) {
    auto row =
        scope().database().selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM DeviceLog WHERE action = ?"), {action});
    return row ? row->value(QStringLiteral("n")).toLongLong() : -1;
  }
};

// Polls for up to two seconds while events keep running, because a dialog may appear after the
// click has returned. Gives null on timeout, which the caller must assert. The first child of type
// T is taken, so an older dialog of the same type still under that widget would be returned
// instead.
template <typename T>
T* openDialog(QWidget* over) {
  T* d = nullptr;
  (void)QTest::qWaitFor([&] { return (d = over->findChild<T*>()) != nullptr; }, 2000);
  return d;
}

// Compares the whole text, so the caller must pass the translation in the language now shown. The
// first match wins; null means no button carries that text.
QPushButton* buttonWithText(QWidget* root, const QString& text) {
  for (QPushButton* b : root->findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

// Signs out through the settings page's button and its confirmation.
void signOutThroughAccount(AuthApp& app) {
  // A failed ASSERT in a helper leaves only the helper and the test runs on. The callers therefore
  // wait for "/local/sign-in" themselves after this returns.
  app.router().go("/account");
  auto* hub = app.page<AccountHubScreen>();
  ASSERT_TRUE(hub);
  auto* out = hub->findChild<SignOutButton*>();
  ASSERT_TRUE(out);
  QTest::mouseClick(out, Qt::LeftButton);
  AppDialog* confirm = nullptr;
  // Searched from the window and by the base dialog type, so no other AppDialog may be open at
  // this point, or the wrong one could be confirmed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = app.window().findChild<AppDialog*>()) != nullptr; }, 2000));
  QPushButton* yes = buttonWithText(confirm, translate("signOut"));
  ASSERT_TRUE(yes);
  QTest::mouseClick(yes, Qt::LeftButton);
}

// Fills in the form and presses the button, but doesn't wait for the outcome. The password check
// ends later, so a caller waits for "/home" after a good password, or for isBusy() to end after a
// bad one. It works on "/switch-user" too, since that route shows the same screen class.
void signIn(AuthApp& app, const QString& username, const QString& password) {
  auto* screen = app.page<SignInScreen>();
  ASSERT_TRUE(screen) << app.location().toStdString();
  screen->usernameField()->setText(username);
  screen->passwordField()->setText(password);
  QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
}

// One long run on purpose: every stage uses what the stages before it left in the data folder. The
// owner made at set-up later adds sara, sara's limited rights are then tried out, and the last
// step needs both accounts. A stage moved or removed breaks those after it.
TEST(AuthScreens, OwnerSetupRecoverySignInAndSellersEndToEnd) {
  AuthApp app;
  ASSERT_EQ(app.location(), "/start");
  EXPECT_EQ(app.session().state().mode, AppMode::none);

  // The start screen's new-store choice.
  ASSERT_TRUE(startScreenServices(app.scope()).startStandalone);
  startScreenServices(app.scope()).startStandalone();
  ASSERT_TRUE(app.waitFor("/local/setup"));
  app.grabBoth("auth_owner_setup");
  auto* setup = app.page<OwnerSetupScreen>();
  ASSERT_TRUE(setup);

  // Validated on submit only; nothing is created while a field is wrong.
  QTest::mouseClick(setup->createButton(), Qt::LeftButton);
  EXPECT_EQ(setup->storeNameField()->errorText(), translate("enterStoreName"));
  EXPECT_EQ(setup->usernameField()->errorText(), translate("localUserError_usernameRequired"));
  setup->storeNameField()->setText("Boutique Amine");
  setup->displayNameField()->setText("Amine");
  setup->usernameField()->setText("amine");
  // One password rule, under the field from the start; a short password gets
  // that same rule, and the error line goes once the typed password meets it.
  const QString ownerRule = translate("localUserError_weakOwnerPassword");
  // The permanent help line is a label inside the field, found by its object name. It must give
  // way while the error line shows the same rule and come back once the error is gone.
  auto* help = setup->passwordField()->findChild<QLabel*>("fieldHelp");
  ASSERT_TRUE(help);
  EXPECT_EQ(help->text(), ownerRule);
  QTest::keyClicks(setup->passwordField()->lineEdit(), "abc");
  QTest::mouseClick(setup->createButton(), Qt::LeftButton);
  EXPECT_EQ(setup->passwordField()->errorText(), ownerRule);
  EXPECT_FALSE(help->isVisibleTo(setup));  // the rule is not written twice
  // Key clicks add to what is already typed, so the field now holds "abcDefg12", which meets the
  // owner rule. The error has to vanish during typing, without another press of the button.
  QTest::keyClicks(setup->passwordField()->lineEdit(), "Defg12");
  EXPECT_TRUE(setup->passwordField()->errorText().isEmpty());
  EXPECT_TRUE(help->isVisibleTo(setup));
  setup->passwordField()->setText("owner123");
  // The blank at the end is deliberate: "owner123 " must not count as equal to "owner123". Both
  // fields are wrong at once, and both errors have to show after a single press.
  setup->confirmationField()->setText("owner123 ");
  QTest::mouseClick(setup->createButton(), Qt::LeftButton);
  EXPECT_EQ(setup->passwordField()->errorText(), translate("localUserError_weakOwnerPassword"));
  EXPECT_EQ(setup->confirmationField()->errorText(), translate("passwordsDoNotMatch"));
  EXPECT_EQ(app.location(), "/local/setup");
  setup->passwordField()->setText(kAuthOwnerPw);
  setup->confirmationField()->setText(kAuthOwnerPw);
  QTest::mouseClick(setup->createButton(), Qt::LeftButton);
  // Read straight after the click, before the event loop runs again. Creating the store finishes
  // later, and until then the page must be busy and its button closed to a second press.
  EXPECT_TRUE(setup->isBusy());
  EXPECT_FALSE(setup->createButton()->isEnabled());
  ASSERT_TRUE(app.waitFor("/local/recovery-code"));

  // The code page: continue only after ticking; the back key and any
  // navigation end on it again.
  app.grabBoth("auth_recovery_code");
  auto* recovery = app.page<RecoveryCodeScreen>();
  ASSERT_TRUE(recovery);
  // Three groups of four capitals or digits joined by dashes, for example "AB12-CD34-EF56".
  EXPECT_TRUE(QRegularExpression("^[A-Z0-9]{4}-[A-Z0-9]{4}-[A-Z0-9]{4}$").match(recovery->code()).hasMatch());
  EXPECT_FALSE(recovery->continueButton()->isEnabled());
  // Called directly because a click on the disabled button would never reach it. The method itself
  // has to refuse while the box isn't ticked.
  recovery->continueOn();
  EXPECT_EQ(app.location(), "/local/recovery-code");
  QTest::keyClick(recovery, Qt::Key_Escape);
  QTest::keyClick(recovery, Qt::Key_Back);
  // Lets any navigation posted by the two keys take place first; otherwise the location would be
  // unchanged simply because nothing had run yet.
  QCoreApplication::processEvents();
  EXPECT_EQ(app.location(), "/local/recovery-code");
  // The owner is already created, yet "/home" must lead back here as long as the recovery code is
  // waiting to be confirmed.
  app.router().go("/home");
  EXPECT_EQ(app.location(), "/local/recovery-code");
  // Fetched again after the navigation, since the earlier pointer may belong to a page that has
  // been replaced.
  recovery = app.page<RecoveryCodeScreen>();
  QTest::mouseClick(recovery->copyButton(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), recovery->code());
  recovery->confirmBox()->click();
  EXPECT_TRUE(recovery->continueButton()->isEnabled());
  QTest::mouseClick(recovery->continueButton(), Qt::LeftButton);
  ASSERT_TRUE(app.waitFor("/home"));
  EXPECT_EQ(app.session().state().localUser->username, "amine");
  auto* ownerShell = app.window().findChild<HomeShell*>();
  ASSERT_TRUE(ownerShell && ownerShell->sideMenu());
  // The owner gets the statistics tile. The same lookup has to come back empty for sara further
  // down.
  EXPECT_TRUE(ownerShell->sideMenu()->tileFor("/statistics"));

  // The settings hub with the account header, then sign-out.
  app.router().go("/account");
  auto* hub = app.page<AccountHubScreen>();
  ASSERT_TRUE(hub);
  auto* header = hub->findChild<AccountHeaderCard*>();
  ASSERT_TRUE(header);
  // The header shows the display name "Amine", not the user name "amine" that the session check
  // above reads.
  EXPECT_EQ(header->titleText(), "Amine");
  EXPECT_EQ(header->subtitleText(), translate("roleOwner") + "  \u2022  Boutique Amine");
  // Every settings page that exists is reached from here; the printer's opens.
  for (const char* tile : {"quickPrinterTile", "quickFilesTile"}) EXPECT_TRUE(hub->quickTiles().contains(tile)) << tile;
  EXPECT_TRUE(hub->moreRows().contains("categorySettingsRow"));
  QTest::mouseClick(hub->findChild<QWidget*>("quickPrinterTile"), Qt::LeftButton);
  EXPECT_TRUE(app.waitFor("/account/printer-settings"));
  app.router().go("/account");
  hub = app.page<AccountHubScreen>();
  ASSERT_TRUE(hub);
  app.grabBoth("auth_account_hub");
  signOutThroughAccount(app);
  ASSERT_TRUE(app.waitFor("/local/sign-in"));
  EXPECT_FALSE(app.session().state().user);

  // Sign-in: the last user name is there, the store's name is the title.
  app.grabBoth("auth_sign_in");
  auto* signInPage = app.page<SignInScreen>();
  ASSERT_TRUE(signInPage);
  EXPECT_EQ(signInPage->usernameField()->text(), "amine");
  EXPECT_EQ(signInPage->header()->title(), "Boutique Amine");
  EXPECT_TRUE(signInPage->fingerprintButton()->isHidden());  // no platform prompt here

  // A wrong password empties only the password field.
  const qint64 failedBefore = app.deviceLogCount("loginFailed");
  signIn(app, "amine", "wrong-one");
  // A refused sign-in stays on the same route, so there is no location to wait for; the end of the
  // busy state is the signal. The page pointer stays usable for the same reason.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !signInPage->isBusy(); }, 8000));
  EXPECT_EQ(signInPage->errorText(), translate("localUserError_invalidCredentials"));
  EXPECT_EQ(signInPage->usernameField()->text(), "amine");
  EXPECT_TRUE(signInPage->passwordField()->text().isEmpty());
  EXPECT_EQ(app.deviceLogCount("loginFailed"), failedBefore + 1);
  app.grabBoth("auth_sign_in_error", [&] { return &app.window(); });
  // The grabs switch the language and that builds the page again, so the pointer from before them
  // must not be used any more.
  signInPage = app.page<SignInScreen>();

  // A double press sends one sign-in.
  const qint64 loginsBefore = app.deviceLogCount("login");
  signInPage->usernameField()->setText("amine");
  signInPage->passwordField()->setText(kAuthOwnerPw);
  QTest::mouseClick(signInPage->signInButton(), Qt::LeftButton);
  QTest::mouseClick(signInPage->signInButton(), Qt::LeftButton);
  // Third try, past the button: two clicks and one direct call must still add up to a single
  // "login" entry.
  signInPage->submit();
  ASSERT_TRUE(app.waitFor("/home"));
  // The password check of a second sign-in, had one started, runs on the worker pool.
  (void)test::waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
  // Delivers what the finished workers posted back to this thread. Counting before this could miss
  // a second login that was still on its way.
  test::runPosted();
  EXPECT_EQ(app.deviceLogCount("login"), loginsBefore + 1);

  // The owner adds a seller who may only sell.
  app.router().go("/account/store-settings/sellers");
  auto* sellers = app.page<SellersScreen>();
  ASSERT_TRUE(sellers);
  ASSERT_TRUE(sellers->users());
  SellerCard* own = sellers->cardFor("amine");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->titleText(), "Amine (" + translate("you") + ")");
  // On the card of the signed-in owner there is no delete button, no permissions button and no
  // usable active switch, so owners can't lock themselves out from this page.
  EXPECT_FALSE(own->deleteButton());
  EXPECT_FALSE(own->activeSwitch()->isEnabled());
  EXPECT_FALSE(own->permissionsButton());
  EXPECT_EQ(own->summaryText(), translate("allPermissions"));
  EXPECT_TRUE(sellers->addButton()->isVisible());
  QTest::mouseClick(sellers->addButton(), Qt::LeftButton);
  auto* add = openDialog<AddSellerDialog>(sellers);
  ASSERT_TRUE(add);
  add->displayNameField()->setText("Sara");
  add->usernameField()->setText("sara");
  add->passwordField()->setText("abc");
  QTest::mouseClick(add->saveButton(), Qt::LeftButton);
  EXPECT_EQ(add->passwordField()->errorText(), translate("localUserError_passwordTooShort"));
  // Five characters without a capital are enough for a seller, while "abc" was too short. The
  // owner rule, which refused "owner123", is not applied here.
  add->passwordField()->setText("sara1");
  QTest::mouseClick(add->saveButton(), Qt::LeftButton);
  add->submit();  // the second press while saving does nothing
  sellers = app.page<SellersScreen>();
  // The card is looked up anew at each poll, because it exists only after the save has finished
  // and the list has been loaded again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sellers->cardFor("sara") != nullptr; }, 8000));
  const auto storeId = app.session().sessionStore().storeId();
  ASSERT_TRUE(storeId);
  // The owner and sara. The extra submit() must not have added a third user.
  EXPECT_EQ(app.session().users().listUsers(*storeId).data().size(), 2);
  SellerCard* sara = sellers->cardFor("sara");
  // No permission was chosen in the dialog, so selling alone is what a new seller starts with.
  EXPECT_EQ(sara->summaryText(), translate("permission_sell"));
  EXPECT_TRUE(sara->deleteButton());
  EXPECT_TRUE(sara->activeSwitch()->isEnabled());
  app.grabBoth("auth_sellers");
  // A language switch builds the page again: each grab opens its dialog anew.
  app.grabBoth("auth_add_seller_dialog", [&]() -> QWidget* {
    auto* page = app.page<SellersScreen>();
    page->addSeller();
    auto* d = page->findChild<AddSellerDialog*>();
    d->usernameField()->setText("karim");
    d->passwordField()->setText("ab");
    // The two-letter password is refused, which puts the error text into the picture and keeps
    // karim from being saved. Later steps count on sara being the only seller.
    d->submit();
    test::runPosted();
    return d;
  });
  app.grabBoth("auth_reset_password_dialog", [&]() -> QWidget* {
    auto* page = app.page<SellersScreen>();
    page->resetPassword(page->cardFor("sara")->user());
    test::runPosted();
    return page->findChild<ResetPasswordDialog*>();
  });
  app.grabBoth("auth_delete_seller_dialog", [&]() -> QWidget* {
    auto* page = app.page<SellersScreen>();
    page->deleteSeller(page->cardFor("sara")->user());
    test::runPosted();
    return page->findChild<DeleteSellerConfirmDialog*>();
  });
  app.grabBoth("auth_permissions_dialog", [&]() -> QWidget* {
    auto* page = app.page<SellersScreen>();
    page->editPermissions(page->cardFor("sara")->user());
    test::runPosted();
    return page->findChild<PermissionsDialog*>();
  });
  // The grabs left a permissions dialog open on the old page. Going away and back gives a page
  // without it, so the dialog found below is the one opened there.
  app.router().go("/home");
  app.router().go("/account/store-settings/sellers");

  // The permissions dialog shows the seller's set.
  sellers = app.page<SellersScreen>();
  sellers->editPermissions(sellers->cardFor("sara")->user());
  auto* perms = openDialog<PermissionsDialog>(sellers);
  ASSERT_TRUE(perms);
  EXPECT_TRUE(perms->box(LocalPermission::sell)->isChecked());
  EXPECT_FALSE(perms->box(LocalPermission::viewReports)->isChecked());
  // Closed without saving. The checks under sara's session need her to hold the selling permission
  // and nothing else.
  perms->reject();

  // The seller signs in and finds the owner's sections closed.
  signOutThroughAccount(app);
  ASSERT_TRUE(app.waitFor("/local/sign-in"));
  signIn(app, "sara", "sara1");
  ASSERT_TRUE(app.waitFor("/home"));
  EXPECT_EQ(app.session().state().localUser->username, "sara");
  auto* shell = app.window().findChild<HomeShell*>();
  ASSERT_TRUE(shell);
  ASSERT_TRUE(shell->sideMenu());
  // The same five sections are tried twice. First their tiles must be missing from the menu, then
  // going to each route directly must end on "/no-permission", since a hidden tile alone doesn't
  // stop navigation.
  for (const char* section : {"/statistics", "/suppliers", "/purchases", "/cash-drawer", "/inventory"}) {
    EXPECT_FALSE(shell->sideMenu()->tileFor(QString::fromLatin1(section))) << section;
  }
  EXPECT_TRUE(shell->sideMenu()->tileFor("/products"));
  app.grabBoth("auth_seller_home");
  for (const char* section : {"/statistics", "/suppliers", "/purchases", "/cash-drawer", "/inventory"}) {
    app.router().go(QString::fromLatin1(section));
    EXPECT_EQ(app.location(), "/no-permission") << section;
  }
  ASSERT_TRUE(app.page<NoPermissionScreen>());
  app.grabBoth("auth_no_permission");
  app.page<NoPermissionScreen>()->back();
  EXPECT_EQ(app.location(), "/home");
  app.router().go("/account");
  auto* sellerHub = app.page<AccountHubScreen>();
  ASSERT_TRUE(sellerHub);
  EXPECT_TRUE(sellerHub->quickTiles().contains("quickPrinterTile"));
  EXPECT_FALSE(sellerHub->quickTiles().contains("quickFilesTile"));  // no right to manage products
  EXPECT_FALSE(sellerHub->moreRows().contains("categorySettingsRow"));
  // Unlike the five sections above, this route does open for a seller. The page itself closes its
  // content: it shows the owner-only text and hides the add button.
  app.router().go("/account/store-settings/sellers");
  auto* closed = app.page<SellersScreen>();
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->findChild<QLabel*>("ownerOnlyText"));
  EXPECT_FALSE(closed->addButton()->isVisible());

  // Back on the start screen the store is listed and opens on sign-in.
  ASSERT_TRUE(app.session().logout().isSuccess());
  ASSERT_TRUE(app.waitFor("/local/sign-in"));
  auto stores = startScreenServices(app.scope()).listLocalStores();
  ASSERT_TRUE(stores.isSuccess());
  ASSERT_EQ(stores.data().size(), 1);
  EXPECT_EQ(stores.data().first().storeName.value_or(QString()), "Boutique Amine");
  startScreenServices(app.scope()).openStore(stores.data().first().storeId);
  ASSERT_TRUE(app.waitFor("/local/sign-in"));
  signIn(app, "sara", "sara1");
  ASSERT_TRUE(app.waitFor("/home"));

  // Switch user: the seller hands over to the owner.
  app.router().go("/home");
  // Pushed on top of "/home" rather than replacing it. The shared sign-in page differs here: the
  // user name starts empty, although sara was the last to sign in, and there is no language
  // switch.
  app.router().push("/switch-user");
  auto* switcher = app.page<SignInScreen>();
  ASSERT_TRUE(switcher);
  EXPECT_TRUE(switcher->usernameField()->text().isEmpty());
  EXPECT_FALSE(switcher->page()->scaffold()->languageSwitch());
  app.grabBoth("auth_switch_user");
  signIn(app, "amine", kAuthOwnerPw);
  // The location alone proves little, because sara's session belongs on "/home" too. The user name
  // has to change to amine as well.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return app.location() == "/home" && app.session().state().localUser &&
               app.session().state().localUser->username == "amine";
      },
      8000));
}

// The store is made through the session instead of the set-up pages, which the test above covers.
// From there the path is forgot password, a new code, home, and then one sign-in with each
// password.
TEST(AuthScreens, ForgotPasswordWithTheRecoveryCodeRestoresAccess) {
  AuthApp app;
  ASSERT_TRUE(app.session().startStandaloneStore().isSuccess());
  ASSERT_TRUE(app.waitFor("/local/setup"));
  ASSERT_TRUE(await(app.session().createStore("Épicerie", "", "owner", kAuthOwnerPw)).isSuccess());
  // Read before the pending code is cleared, as the session's state is where this test gets it
  // from. Clearing it is also what lets the app go on to "/home".
  const QString oldCode = app.session().state().pendingRecoveryCode.value_or(QString());
  ASSERT_FALSE(oldCode.isEmpty());
  app.session().clearPendingRecoveryCode();
  ASSERT_TRUE(app.waitFor("/home"));
  ASSERT_TRUE(app.session().logout().isSuccess());
  ASSERT_TRUE(app.waitFor("/local/sign-in"));

  QAbstractButton* forgot = app.page<SignInScreen>()->findChild<QAbstractButton*>("forgotButton");
  ASSERT_TRUE(forgot);
  QTest::mouseClick(forgot, Qt::LeftButton);
  ASSERT_TRUE(app.waitFor("/local/forgot"));
  app.grabBoth("auth_forgot_password");
  auto* screen = app.page<ForgotPasswordScreen>();
  ASSERT_TRUE(screen);

  // Dashes and blanks alone are no code; a wrong code changes nothing.
  screen->proofField()->setText(" - - ");
  screen->newPasswordField()->setText("NewPass9");
  screen->confirmationField()->setText("NewPass9");
  QTest::mouseClick(screen->resetButton(), Qt::LeftButton);
  EXPECT_EQ(screen->proofField()->errorText(), translate("enterRecoveryCode"));
  // This one has the right shape, so it passes the field's own check and is refused by the
  // comparison with the stored code. The error then belongs to the page, not the field, and the
  // typed code stays so it can be corrected.
  screen->proofField()->setText("AAAA-BBBB-CCCC");
  QTest::mouseClick(screen->resetButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isBusy(); }, 8000));
  EXPECT_EQ(screen->errorText(), translate("localUserError_invalidRecoveryCode"));
  EXPECT_EQ(screen->proofField()->text(), "AAAA-BBBB-CCCC");

  // The code typed in lower case with blanks instead of dashes is accepted.
  screen->proofField()->setText(oldCode.toLower().replace('-', ' '));
  QTest::mouseClick(screen->resetButton(), Qt::LeftButton);
  ASSERT_TRUE(app.waitFor("/local/recovery-code"));
  auto* recovery = app.page<RecoveryCodeScreen>();
  ASSERT_TRUE(recovery);
  // Using a code replaces it, so the user must confirm a new one before going on. The reset also
  // signs the user in: no password is asked for on the way to "/home".
  EXPECT_NE(recovery->code(), oldCode);
  recovery->confirmBox()->click();
  recovery->continueOn();
  ASSERT_TRUE(app.waitFor("/home"));
  EXPECT_EQ(app.session().state().localUser->username, "owner");

  // The new password signs in; the old one no longer does.
  ASSERT_TRUE(app.session().logout().isSuccess());
  ASSERT_TRUE(app.waitFor("/local/sign-in"));
  signIn(app, "owner", kAuthOwnerPw);
  auto* page = app.page<SignInScreen>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isBusy(); }, 8000));
  EXPECT_EQ(page->errorText(), translate("localUserError_invalidCredentials"));
  signIn(app, "owner", "NewPass9");
  ASSERT_TRUE(app.waitFor("/home"));

  // Opened with nothing to go back to, Back goes to sign-in.
  ASSERT_TRUE(app.session().logout().isSuccess());
  ASSERT_TRUE(app.waitFor("/local/sign-in"));
  // Uses go() and not push(), so no page lies under this one and back() needs a target of its own.
  app.router().go("/local/forgot");
  app.page<ForgotPasswordScreen>()->back();
  EXPECT_EQ(app.location(), "/local/sign-in");
}

// Leaving set-up before an owner exists must not keep a store id, or the data would point to a
// store nobody can sign in to.
TEST(AuthScreens, OwnerSetupBackReturnsToTheStartScreen) {
  AuthApp app;
  ASSERT_TRUE(app.session().startStandaloneStore().isSuccess());
  ASSERT_TRUE(app.waitFor("/local/setup"));
  auto* setup = app.page<OwnerSetupScreen>();
  ASSERT_TRUE(setup);
  QTest::keyClick(setup, Qt::Key_Escape);
  ASSERT_TRUE(app.waitFor("/start"));
  EXPECT_FALSE(app.session().sessionStore().storeId());
}

// Works on the repositories and a SessionController without a running application. Each test
// starts with one store, the owner "owner" and two sellers, sara and ali, who may only sell.
class SellersPage : public test::UsersFixture {
 protected:
  void SetUp() override {
    UsersFixture::SetUp();
    // Built after the base SetUp, which has to run first because the database, session store and
    // repositories passed in here belong to the base fixture.
    controller = std::make_unique<SessionController>(*db, syncedClock, store, users, profiles, permits);
    ASSERT_TRUE(controller->startStandaloneStore().isSuccess());
    ASSERT_TRUE(await(controller->createStore("Shop", "Owner", "owner", kAuthOwnerPw)).isSuccess());
    controller->clearPendingRecoveryCode();
    storeId = *store->storeId();
    seller = makeUser(storeId, "sara", "sara1");
    other = makeUser(storeId, "ali", "ali12");
  }
  std::unique_ptr<SessionController> controller;
  QString storeId;
  LocalUser seller, other;
};

TEST_F(SellersPage, PriceSwitchIgnoresASecondChangeWhileOneIsSaving) {
  SellerListController list(users, store);
  list.load();
  // Three users exist, but this list holds the two sellers; the owner has no price switch.
  ASSERT_EQ(list.state().users.size(), 2);
  SellerPriceSwitches switches(list, *controller, nullptr);
  switches.resize(400, 200);
  switches.show();
  QCheckBox* saraSwitch = switches.switchFor(seller.id);
  ASSERT_TRUE(saraSwitch);
  EXPECT_FALSE(saraSwitch->isChecked());

  // Ali's change is being saved: Sara's switch is ignored and shows the stored value.
  ASSERT_TRUE(list.beginSave(other.id));
  saraSwitch->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(users->findById(seller.id).data()->permissions, LocalPermissions{LocalPermission::sell});
  // The same change without the widget: the function itself refuses while the slot is taken and
  // writes nothing.
  EXPECT_FALSE(setSellerEditPrices(list, *controller, seller, true));
  EXPECT_EQ(users->findById(seller.id).data()->permissions, LocalPermissions{LocalPermission::sell});
  // Looked up again because the switches may have been built anew after the refused click. It must
  // show the stored value, not the state the click asked for.
  saraSwitch = switches.switchFor(seller.id);
  ASSERT_TRUE(saraSwitch);
  EXPECT_FALSE(saraSwitch->isChecked());
  list.endSave();

  saraSwitch->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(users->findById(seller.id).data()->permissions,
            (LocalPermissions{LocalPermission::sell, LocalPermission::editPrices}));
  // A finished save has to free the slot, or every later change would be ignored.
  EXPECT_FALSE(list.state().savingUserId);
  saraSwitch = switches.switchFor(seller.id);
  ASSERT_TRUE(saraSwitch);
  EXPECT_TRUE(saraSwitch->isChecked());
}

TEST_F(SellersPage, CardsSummariseWhatEachUserMayDo) {
  ASSERT_TRUE(await(controller->signInWithPassword("owner", kAuthOwnerPw)).isSuccess());
  ASSERT_TRUE(users->setPermissions({}, seller.id).isSuccess());
  ASSERT_TRUE(users->setPermissions({LocalPermission::sell, LocalPermission::viewReports}, other.id).isSuccess());
  SellersScreen screen(*controller);
  ASSERT_TRUE(screen.users());
  ASSERT_EQ(screen.cards().size(), 3);
  EXPECT_EQ(screen.cards().first()->user().username, "owner");  // owners first
  // Nothing granted is not described as selling only.
  EXPECT_EQ(screen.cardFor("sara")->summaryText(), translate("noPermissions"));
  // A key without a text comes back as the key itself. The comparison above would then hold with a
  // raw key on the card, so this makes sure a real text exists.
  EXPECT_NE(translate("noPermissions"), QStringLiteral("noPermissions"));
  // Several permissions are joined with the Arabic comma and a blank.
  EXPECT_EQ(screen.cardFor("ali")->summaryText(),
            translate("permission_sell") + QStringLiteral("\u060C ") + translate("permission_viewReports"));

  // Switching a seller off stores it and shows it after the reload.
  screen.cardFor("ali")->activeSwitch()->click();
  QCoreApplication::processEvents();
  EXPECT_FALSE(users->findById(other.id).data()->isActive);
  EXPECT_FALSE(screen.cardFor("ali")->activeSwitch()->isChecked());
}

// Since a missing text shows up as its own key, comparing the result with the key finds the gap.
// It is done for every language entry, with a second check against blank texts.
TEST(AuthTexts, KeysWithoutTextBeforeNowHaveTextsInAllThreeLanguages) {
  for (const char* key : {"cloudOnly", "biometricEnableLinkedHint", "noPermissions"}) {
    for (const LanguageEntry& e : languageEntries()) {
      const QString text = translate(e.locale(), QString::fromLatin1(key));
      EXPECT_NE(text, QString::fromLatin1(key)) << e.languageCode.toStdString() << ":" << key;
      EXPECT_FALSE(text.trimmed().isEmpty());
    }
  }
  // Catches a French text that is merely a copy of the English one.
  EXPECT_NE(translate(QLocale("fr_FR"), "cloudOnly"), translate(QLocale("en_US"), "cloudOnly"));
}

}  // namespace
}  // namespace pos
