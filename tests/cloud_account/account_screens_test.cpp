// The cloud account's pages and dialogs in the running application,
// offscreen, through the real router, over the in-process cloud: the sign-in
// page's checks and modes, a sign-up and a sign-in, login and security, the
// deletion dialog, the move dialogs, and grabs in Arabic and French.

#include "cloud_account/account_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "sync/account/cloud_account_service.h"
#include "sync/account/screens/cloud_sign_in_screen.h"
#include "sync/account/screens/delete_cloud_account_dialog.h"
#include "sync/account/screens/info_bullet_list.h"
#include "sync/account/screens/login_security_screen.h"
#include "sync/account/screens/move_to_cloud_dialog.h"
#include "sync/account/screens/move_to_standalone_dialog.h"
#include "sync/account/wiring/cloud_account_wiring.h"
#include "cloud/wiring/cloud_wiring.h"
#include "cloud/in_process_cloud_auth.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/in_process_file_storage.h"
#include "data/row_keys.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/screens/home_screens.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "sync/store_data/screens/transfer_pieces.h"
#include "support/running_app.h"
#include "support/screen_support.h"

namespace pos::test {
namespace {

// Seven characters, enough for the sign-up check that refuses five.
const QString kScreensPassword = QStringLiteral("secret1");

// Runs the application with cloud clients the test also holds, so a test can act on the screens
// and then read the backend directly. Each instance has its own empty cloud.
class CloudApp {
 public:
  // The callbacks read store, auth and files through this; those members have their own
  // initialisers and are ready before this body runs.
  CloudApp() {
    app = std::make_unique<RunningApp>(
        RunningAppOptions{.users =
                              [this](UsersWiringOptions& u, AppComposition& c) {
                                // Installing the account wiring yields the session's cloud port,
                                // so it happens while the user options are still being filled.
                                u.ports.cloud = installCloudAccountWiring(c);
                                setCloudClients(c, [this](AppScope&) { return CloudServices{store, auth, files}; });
                              },
                          .registerScreens = [](AppComposition& c) { installHomeScreens(c); }});
  }
  // The application ends first, while the clients it was given are still alive.
  ~CloudApp() { app.reset(); }

  // Goes to the start page and pushes the sign-in page on top, so it can be called again from
  // wherever an earlier round ended. Returns null when the route is not reached, which callers
  // must check.
  CloudSignInScreen* openSignIn() {
    app->router().go(QStringLiteral("/start"));
    app->router().push(QStringLiteral("/sign-in"));
    if (!app->waitFor(QStringLiteral("/sign-in"))) return nullptr;
    return app->find<CloudSignInScreen>();
  }
  void setLanguage(const QString& code) { (void)app->scope().language().setLanguageCode(code); }
  // Joins the text of all labels in the bar, so a test can look for a sentence without knowing
  // which label holds it. Empty when no bar is shown.
  QString messageBarText() {
    QWidget* bar = currentMessageBar();
    if (!bar) return {};
    QStringList texts;
    for (QLabel* l : bar->findChildren<QLabel*>()) texts << l->text();
    return texts.join(QLatin1Char(' '));
  }
  CloudAccountService& account() { return *cloudAccountServices(app->scope()).account; }
  // Uses its own auth client, so the application's client stays signed out.
  QString makeAccount(const QString& email) {
    InProcessCloudAuth helper(backend);
    EXPECT_TRUE(helper.createAccount(email, kScreensPassword).isSuccess());
    return backend->accountByEmail(email)->uid;
  }
  // Looks for the placeholder page by object name and counts it only while visible.
  bool comingSoonShown() {
    for (QWidget* w : app->window().findChildren<QWidget*>())
      if (w->isVisible() && w->objectName() == QLatin1String("comingSoon")) return true;
    return false;
  }

  // The order matters: server before store, backend before auth, and all of them before app.
  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  std::shared_ptr<InProcessAuthBackend> backend = std::make_shared<InProcessAuthBackend>();
  std::shared_ptr<InProcessCloudStore> store = std::make_shared<InProcessCloudStore>(server);
  std::shared_ptr<InProcessCloudAuth> auth = std::make_shared<InProcessCloudAuth>(backend);
  std::shared_ptr<InProcessFileStorage> files = std::make_shared<InProcessFileStorage>();
  std::unique_ptr<RunningApp> app;
};

// Finds the content of type T inside an open dialog, or null. Hidden dialogs are passed over,
// because a closed one may still be among the top-level widgets; with several open, the first
// match wins.
template <typename T>
T* visibleDialogContent() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<AppDialog*>(w); d && d->isVisible())
      if (T* content = d->findChild<T*>()) return content;
  return nullptr;
}

// Goes from the content back to the dialog around it, for grabbing or closing. Null content, or a
// window that is not an AppDialog, gives null.
AppDialog* dialogOf(QWidget* content) { return content ? qobject_cast<AppDialog*>(content->window()) : nullptr; }

// One page is carried through all the steps, and each step relies on the state left by the one
// before: the account created halfway is the one signed into at the end.
TEST(CloudSignInPage, ChecksFieldsKeepsInputAcrossModesAndSignsUpThenIn) {
  CloudApp shop;
  CloudSignInScreen* page = shop.openSignIn();
  ASSERT_TRUE(page);
  EXPECT_FALSE(shop.comingSoonShown());
  EXPECT_FALSE(page->isSignUp());
  EXPECT_TRUE(page->passwordObscured());
  EXPECT_TRUE(page->forgotButton()->isVisible());

  // The two error fields hold translation keys; an empty one means that the field must show no
  // error.
  struct Case {
    QString email, password;
    bool signUp;
    QString emailError, passwordError;
  };
  // The password length is checked only when signing up: "12345" is refused there, while a single
  // "x" draws no password error at sign-in.
  const QList<Case> cases = {
      {"", "x", false, "enterEmail", ""},
      {"a@b", "x", false, "invalidEmail", ""},
      {"a@b.co", "", false, "", "enterPassword"},
      {"a@b.co", "12345", true, "", "passwordMinLength"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.email + "|" + c.password).toStdString());
    // Clicks only when the mode differs, so the page switches once, at the last row, and is left
    // in sign-up mode for the steps below.
    if (page->isSignUp() != c.signUp) QTest::mouseClick(page->modeButton(), Qt::LeftButton);
    page->emailField()->setText(c.email);
    page->passwordField()->setText(c.password);
    // The confirmation repeats the password, so a mismatch can never be the cause of a refusal
    // here.
    page->confirmationField()->setText(c.password);
    QTest::mouseClick(page->mainButton(), Qt::LeftButton);
    EXPECT_EQ(page->emailError(), c.emailError.isEmpty() ? QString() : translate(c.emailError));
    EXPECT_EQ(page->passwordError(), c.passwordError.isEmpty() ? QString() : translate(c.passwordError));
    // Checked after each row: a refused form must not have created anything.
    EXPECT_EQ(shop.backend->accountCount(), 0);
  }

  // Two mode switches keep the e-mail and the password and empty the confirmation.
  page->emailField()->setText(QStringLiteral(" new@shop.dz "));
  page->passwordField()->setText(kScreensPassword);
  page->confirmationField()->setText(QStringLiteral("typed"));
  // Two clicks lead from sign-up to sign-in and back, so the page ends in sign-up mode again.
  QTest::mouseClick(page->modeButton(), Qt::LeftButton);
  QTest::mouseClick(page->modeButton(), Qt::LeftButton);
  EXPECT_TRUE(page->isSignUp());
  EXPECT_EQ(page->emailField()->text(), QStringLiteral(" new@shop.dz "));
  EXPECT_EQ(page->passwordField()->text(), kScreensPassword);
  EXPECT_EQ(page->confirmationField()->text(), QString());
  EXPECT_TRUE(page->confirmationField()->isVisible());
  EXPECT_FALSE(page->forgotButton()->isVisible());

  // A sign-up ends signed out, back in sign-in mode, e-mail kept.
  page->confirmationField()->setText(kScreensPassword);
  QTest::mouseClick(page->mainButton(), Qt::LeftButton);
  EXPECT_FALSE(page->mainButton()->isEnabled()) << "the account calls answer later; the page waits";
  // The return to sign-in mode marks the end of the sign-up. The test stops here if it does not
  // come, as the rest needs the account.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSignUp(); }, 5000));
  // The account is stored without the blanks typed around the address, though the field below
  // still shows them.
  ASSERT_TRUE(shop.backend->accountByEmail(QStringLiteral("new@shop.dz")));
  EXPECT_FALSE(page->isSignUp());
  // The password is cleared, so it has to be typed again for the sign-in.
  EXPECT_EQ(page->passwordField()->text(), QString());
  EXPECT_EQ(page->emailField()->text(), QStringLiteral(" new@shop.dz "));
  EXPECT_TRUE(shop.messageBarText().contains(translate(QStringLiteral("accountCreatedSignIn"))));
  EXPECT_FALSE(shop.auth->currentUser());
  EXPECT_EQ(shop.app->location(), QStringLiteral("/sign-in"));

  // A one-character password is sent at sign-in: the service refuses it, and
  // its sentence shows under the password field, not as a crash-style dialog.
  page->passwordField()->setText(QStringLiteral("x"));
  QTest::mouseClick(page->mainButton(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !page->passwordError().isEmpty(); }, 5000));
  EXPECT_EQ(page->passwordError(), translate(QStringLiteral("cloudAuthError_wrongPassword")));
  // Hidden dialogs may remain among the top-level widgets, so visibility is tested, not existence.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<AppDialog*>(w)) {
      EXPECT_FALSE(d->isVisible());
    }
  EXPECT_FALSE(shop.auth->currentUser());
  // An address without an account: under the e-mail field.
  page->emailField()->setText(QStringLiteral("nobody@shop.dz"));
  page->passwordField()->setText(kScreensPassword);
  QTest::mouseClick(page->mainButton(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !page->emailError().isEmpty(); }, 5000));
  EXPECT_EQ(page->emailError(), translate(QStringLiteral("cloudAuthError_userNotFound")));
  page->emailField()->setText(QStringLiteral("new@shop.dz"));

  // The right password enters the cloud store.
  page->passwordField()->setText(kScreensPassword);
  QTest::mouseClick(page->mainButton(), Qt::LeftButton);
  // Leaving the sign-in route is the sign that the answer has arrived; only then is the session
  // state worth reading.
  EXPECT_TRUE(QTest::qWaitFor([&] { return shop.app->location() != QLatin1String("/sign-in"); }, 5000));
  EXPECT_EQ(shop.app->session().state().mode, AppMode::cloud);
  EXPECT_EQ(shop.app->session().state().user->email, QStringLiteral("new@shop.dz"));
}

TEST(CloudSignInPage, GrabsInArabicAndFrench) {
  CloudApp shop;
  // The page is opened anew for each language, after the language is set.
  for (const QString& code : {QStringLiteral("ar"), QStringLiteral("fr")}) {
    shop.setLanguage(code);
    CloudSignInScreen* page = shop.openSignIn();
    ASSERT_TRUE(page);
    // The expected text is translated in the current language, so a page left in the previous one
    // fails here.
    EXPECT_EQ(page->mainButton()->label(), translate(QStringLiteral("signIn")));
    // Nothing has been typed, so this click brings up the field errors and the picture includes
    // them.
    QTest::mouseClick(page->mainButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(grab(&shop.app->window(), QStringLiteral("cloud_sign_in_") + code));
    QTest::mouseClick(page->modeButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(grab(&shop.app->window(), QStringLiteral("cloud_sign_up_") + code));
  }
}

// The refusals come first and must leave the account whole, since the final deletion needs it.
TEST(DeleteCloudAccountDialogTest, EnablesOnlyForTheAccountEmailAndDeletesToTheStart) {
  CloudApp shop;
  const QString uid = shop.makeAccount(QStringLiteral("owner@x.io"));
  // Signs in through the service, as the sign-in page has its own test.
  ASSERT_TRUE(awaitResult(shop.account().signInCloud(QStringLiteral("owner@x.io"), kScreensPassword)).isSuccess());
  // The wait gives the router time to move; after that any place other than the start page is
  // accepted.
  ASSERT_TRUE(shop.app->waitFor(QStringLiteral("/home")) || shop.app->location() != "/start");

  // Without an account e-mail the button never enables.
  AppDialog* blank = DeleteCloudAccountDialog::open(shop.account(), QString(), nullptr, nullptr);
  auto* empty = blank->findChild<DeleteCloudAccountDialog*>();
  ASSERT_TRUE(empty);
  empty->passwordField()->setPassword(kScreensPassword);
  // The typed address and the account's are both empty here, so a bare comparison would match; the
  // button must stay off all the same.
  empty->emailEdit()->setText(QString());
  EXPECT_FALSE(empty->deleteButton()->isEnabled());
  // Closed before the loop, so that the search for a visible deletion dialog cannot find this one.
  blank->closeWith(false);

  for (const QString& code : {QStringLiteral("ar"), QStringLiteral("fr")}) {
    shop.setLanguage(code);
    openDeleteCloudAccountDialog(shop.app->scope());
    auto* dialog = visibleDialogContent<DeleteCloudAccountDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->exportButton());
    // A wrong password does not keep the button off; it is refused only after the click.
    dialog->passwordField()->setPassword(QStringLiteral("wrong1"));
    dialog->emailEdit()->setText(QStringLiteral(" OWNER@x.io "));
    EXPECT_TRUE(dialog->deleteButton()->isEnabled());
    QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->errorMessage().isEmpty(); }, 5000));
    EXPECT_EQ(dialog->errorMessage(), translate(QStringLiteral("deleteCloudErrorPassword")));
    // The account must outlive the refusal, which also lets the second language repeat the same
    // steps.
    EXPECT_TRUE(shop.backend->account(uid));
    settle();
    EXPECT_TRUE(grab(dialogOf(dialog), QStringLiteral("delete_cloud_account_") + code));
    // Each round closes its dialog, so the next search finds the newly opened one.
    dialogOf(dialog)->closeWith(false);
    settle();
  }

  openDeleteCloudAccountDialog(shop.app->scope());
  auto* dialog = visibleDialogContent<DeleteCloudAccountDialog>();
  ASSERT_TRUE(dialog);
  dialog->passwordField()->setPassword(kScreensPassword);
  dialog->emailEdit()->setText(QStringLiteral("owner@x.io"));
  QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
  // Reaching the start page shows that the deletion is over; the backend and the session mode are
  // read after it.
  EXPECT_TRUE(shop.app->waitFor(QStringLiteral("/start")));
  EXPECT_FALSE(shop.backend->account(uid));
  EXPECT_EQ(shop.app->session().state().mode, AppMode::none);
}

// Both dialogs are driven through confirm() and closed again in each language, so a round starts
// with none left open by the last.
TEST(MoveDialogsTest, RefuseBadInputAndGrab) {
  CloudApp shop;
  for (const QString& code : {QStringLiteral("ar"), QStringLiteral("fr")}) {
    shop.setLanguage(code);
    AppDialog* toCloud = MoveToCloudDialog::open(*cloudAccountServices(shop.app->scope()).moves, nullptr);
    auto* move = toCloud->findChild<MoveToCloudDialog*>();
    ASSERT_TRUE(move);
    // The list counts from 0 and the keys from 1, so index 2 is the third bullet.
    EXPECT_TRUE(move->bullets()->texts().at(2).contains(translate(QStringLiteral("moveToCloudInfo3"))));
    move->emailEdit()->setText(QStringLiteral("owner@x.io"));
    // Five characters are too few, and the dialog answers with the same message as for empty
    // fields. It is read right after confirm(), without a wait.
    move->passwordField()->setPassword(QStringLiteral("12345"));
    move->confirm();
    EXPECT_EQ(move->errorMessage(), translate(QStringLiteral("moveToCloudFillFields")));
    // Not a standalone owner: refused before any account is touched.
    move->passwordField()->setPassword(QStringLiteral("123456"));
    move->confirm();
    // The refusal, like every answer, comes through the event loop.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return move->errorMessage() == translate(QStringLiteral("cloudTransfer_ownerOnly")); }, 5000))
        << move->errorMessage().toStdString();
    // The move was refused before an account could be created for the address.
    EXPECT_EQ(shop.backend->accountCount(), 0);
    settle();
    EXPECT_TRUE(grab(toCloud, QStringLiteral("move_to_cloud_") + code));
    toCloud->closeWith(false);

    AppDialog* toStandalone = MoveToStandaloneDialog::open(*cloudAccountServices(shop.app->scope()).moves,
                                                           QStringLiteral("Corner"), QStringLiteral("Amine"), nullptr);
    auto* standalone = toStandalone->findChild<MoveToStandaloneDialog*>();
    ASSERT_TRUE(standalone);
    // The store name handed to open() must already be filled in.
    EXPECT_EQ(standalone->storeNameEdit()->text(), QStringLiteral("Corner"));
    // The two passwords differ only in the case of the first letter, so the comparison has to be
    // exact.
    standalone->passwordEdit()->setText(QStringLiteral("Secret123"));
    standalone->confirmationEdit()->setText(QStringLiteral("secret123"));
    standalone->confirm();
    EXPECT_EQ(standalone->errorMessage(), translate(QStringLiteral("passwordsDoNotMatch")));
    settle();
    EXPECT_TRUE(grab(toStandalone, QStringLiteral("move_to_standalone_") + code));
    toStandalone->closeWith(false);
  }
}

// Covers the e-mail form first, then the phone form, on one page that stays open throughout.
TEST(LoginSecurityTest, RefusesBeforeAnyCallAndTakesOnlyEightDigits) {
  CloudApp shop;
  shop.setLanguage(QStringLiteral("fr"));
  AppDialog* dialog = LoginSecurityScreen::open(shop.account());
  auto* page = dialog->findChild<LoginSecurityScreen*>();
  ASSERT_TRUE(page);
  // Nobody signed in: the linking section.
  ASSERT_TRUE(page->emailField());
  // Each refusal under the field it is about, no dialog over the page.
  auto refused = [&](const QString& email, const QString& password, const QString& confirmation, const QString& key,
                     AppTextField* field) {
    // All fields are set on each call, so nothing typed for an earlier case affects a later one.
    page->emailField()->setText(email);
    page->passwordField()->setText(password);
    page->confirmationField()->setText(confirmation);
    QTest::mouseClick(page->linkEmailButton(), Qt::LeftButton);
    // Read straight after the click, with no event loop in between, so the refusal must come from
    // the page's own checks.
    EXPECT_EQ(field->errorText(), translate(key));
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<AppDialog*>(w)) {
        // The page itself sits in a visible AppDialog, which is why that one is left out.
        EXPECT_FALSE(d->isVisible() && d != dialog) << "a dialog opened";
      }
    }
  };
  // The passwords agree, so only the length can be at fault.
  refused(QStringLiteral("a@b.co"), QStringLiteral("12345"), QStringLiteral("12345"),
          QStringLiteral("passwordMinLength"), page->passwordField());
  // Both have seven characters and differ in one capital, so only the comparison can refuse them.
  refused(QStringLiteral("a@b.co"), QStringLiteral("Secret1"), QStringLiteral("secret1"),
          QStringLiteral("passwordsDoNotMatch"), page->confirmationField());
  // The passwords are valid this time, which leaves the empty address as the only reason.
  refused(QString(), QStringLiteral("Secret1"), QStringLiteral("Secret1"), QStringLiteral("pleaseFillAllFields"),
          page->emailField());
  EXPECT_TRUE(page->passwordField()->errorText().isEmpty()) << "an earlier refusal stays shown";
  // None of the three refusals may have sent a message.
  EXPECT_TRUE(shop.backend->sentMessages().isEmpty());

  // A refused number keeps the send button and shows no code field.
  page->phoneField()->setText(QStringLiteral("0555"));
  QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
  // The button being enabled means that the page is ready for another try.
  EXPECT_TRUE(QTest::qWaitFor([&] { return page->sendCodeButton()->isEnabled(); }, 2000));
  // Closes any dialog opened over the page, leaving the page's own open for the next number.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<AppDialog*>(w); d && d->isVisible() && d != dialog) d->closeWith(QVariant());
  EXPECT_FALSE(page->codeField());
  EXPECT_EQ(page->sendCodeButton()->label(), translate(QStringLiteral("sendCode")));

  page->phoneField()->setText(QStringLiteral("+213555123456"));
  QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
  // The code field is null until a number is accepted; the test must stop here without it, because
  // the next line uses it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->codeField() != nullptr; }, 2000));
  QLineEdit* code = page->codeField()->lineEdit();
  code->setFocus();
  // The letters are dropped, leaving 1234567890, and the entry stops at eight digits: 12345678.
  QTest::keyClicks(code, QStringLiteral("12ab34567890"));
  EXPECT_EQ(code->text(), QStringLiteral("12345678"));
  // The same button now serves the second step, so its label changes from sending the code to
  // linking the number.
  EXPECT_EQ(page->sendCodeButton()->label(), translate(QStringLiteral("linkPhoneNumber")));
  settle();
  EXPECT_TRUE(grab(dialog, QStringLiteral("login_security_fr")));
  dialog->closeWith(QVariant());
}

}  // namespace
}  // namespace pos::test
