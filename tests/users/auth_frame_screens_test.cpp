// The signed-out pages of the users in the running application, reached
// through the router: each stands in the shared auth frame with its header;
// sign-in carries the logo and the language switch (a round button below
// 700 px, a pill from 700), the other pages neither.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/screens/auth_frame.h"
#include "shell/screens/language_switch.h"
#include "shell/screens/start_screen.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/brand.h"
#include "support/screen_support.h"
#include "support/test_main.h"
#include "users/screens/forgot_password_screen.h"
#include "users/screens/owner_setup_screen.h"
#include "users/screens/recovery_code_screen.h"
#include "users/screens/sign_in_screen.h"
#include "users/session_controller.h"
#include "users_test_support.h"

namespace pos {
namespace {

using test::await;

const QString kOwnerPw = QStringLiteral("Owner123");

struct FramePage {
  AuthCardLayout* layout = nullptr;
  AuthCardHeader* header = nullptr;
  AppLogo* logo = nullptr;
  LanguageSwitch* languageSwitch = nullptr;
};

FramePage framePage(QWidget* page) {
  FramePage f;
  if (!page) return f;
  f.layout = page->findChild<AuthCardLayout*>();
  f.header = page->findChild<AuthCardHeader*>();
  f.logo = f.header ? f.header->findChild<AppLogo*>() : nullptr;
  f.languageSwitch = page->findChild<LanguageSwitch*>();
  return f;
}

test::RunningAppOptions wideWindow() {
  test::RunningAppOptions o;
  o.size = {1000, 760};
  return o;
}

void resizeTo(test::RunningApp& app, int width) {
  app.window().resize(width, 760);
  (void)test::waitUntil([&] { return app.window().width() == width; }, 2000);
  test::runPosted();
  QCoreApplication::processEvents();
}

TEST(AuthFrameScreens, EachSignedOutPageStandsInTheSharedFrame) {
  test::RunningApp app(wideWindow());
  ASSERT_TRUE(app.session().startStandaloneStore().isSuccess());
  ASSERT_TRUE(app.waitFor("/local/setup"));

  // Owner set-up: storefront header, a back button, no language switch.
  FramePage setup = framePage(app.page<OwnerSetupScreen>());
  ASSERT_TRUE(setup.layout && setup.header);
  EXPECT_FALSE(setup.logo);
  EXPECT_FALSE(setup.languageSwitch);
  EXPECT_TRUE(app.page<OwnerSetupScreen>()->findChild<QAbstractButton*>("authBackButton"));
  EXPECT_EQ(setup.header->title(), translate("ownerSetupTitle"));

  ASSERT_TRUE(await(app.session().createStore("Nour", "", "owner", kOwnerPw)).isSuccess());
  ASSERT_TRUE(app.waitFor("/local/recovery-code"));
  // Recovery code: key header, neither back button nor language switch.
  FramePage recovery = framePage(app.page<RecoveryCodeScreen>());
  ASSERT_TRUE(recovery.layout && recovery.header);
  EXPECT_FALSE(recovery.logo);
  EXPECT_FALSE(recovery.languageSwitch);
  EXPECT_FALSE(app.page<RecoveryCodeScreen>()->findChild<QAbstractButton*>("authBackButton"));
  app.session().clearPendingRecoveryCode();
  ASSERT_TRUE(app.waitFor("/home"));
  ASSERT_TRUE(app.session().logout().isSuccess());
  ASSERT_TRUE(app.waitFor("/local/sign-in"));

  // Sign-in: the logo at 96 and the switch, whose face follows the width.
  FramePage signIn = framePage(app.page<SignInScreen>());
  ASSERT_TRUE(signIn.layout && signIn.header && signIn.logo && signIn.languageSwitch);
  EXPECT_EQ(signIn.logo->logoSize(), 96);
  EXPECT_EQ(signIn.header->title(), "Nour");
  struct Width {
    int width;
    bool compact;
  };
  for (const Width& w : {Width{699, true}, Width{700, false}, Width{699, true}}) {
    resizeTo(app, w.width);
    LanguageSwitch* sw = app.page<SignInScreen>()->findChild<LanguageSwitch*>();
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->isCompact(), w.compact) << w.width;
    EXPECT_EQ(sw->compactButton()->isVisible(), w.compact) << w.width;
    EXPECT_EQ(sw->pillButton()->isVisible(), !w.compact) << w.width;
  }
  EXPECT_TRUE(app.window().grab().save(test::artifactsDir() + "/auth_sign_in_narrow.png"));

  // The switch changes the language of this application.
  resizeTo(app, 1000);
  ASSERT_TRUE(app.page<SignInScreen>()->findChild<LanguageSwitch*>()->select("fr"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.scope().language().languageCode() == "fr"; }, 2000));
  EXPECT_EQ(app.page<SignInScreen>()->usernameField()->labelWidget()->text(), "Nom d'utilisateur");
  ASSERT_TRUE(LanguageSwitch::select(app.scope().language(), "en"));

  // Forgot password: lock-reset header, back button, no switch.
  app.router().push("/local/forgot");
  ASSERT_TRUE(app.waitFor("/local/forgot"));
  FramePage forgot = framePage(app.page<ForgotPasswordScreen>());
  ASSERT_TRUE(forgot.layout && forgot.header);
  EXPECT_FALSE(forgot.logo);
  EXPECT_FALSE(forgot.languageSwitch);
  EXPECT_TRUE(app.page<ForgotPasswordScreen>()->findChild<QAbstractButton*>("authBackButton"));
}

TEST(AuthFrameScreens, FieldsShowTheirRuleMessageAndTheEyeShowsThePassword) {
  test::RunningApp app(wideWindow());
  ASSERT_TRUE(app.session().startStandaloneStore().isSuccess());
  ASSERT_TRUE(app.waitFor("/local/setup"));
  auto* setup = app.page<OwnerSetupScreen>();
  ASSERT_TRUE(setup);
  AppTextField* password = setup->passwordField();
  AppTextField* confirmation = setup->confirmationField();
  ASSERT_TRUE(password->eyeButton());
  EXPECT_FALSE(confirmation->eyeButton());
  EXPECT_EQ(password->edit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(password->eyeButton()->toolTip(), translate("showPassword"));
  // One eye shows both password fields, and hides them again.
  QTest::mouseClick(password->eyeButton(), Qt::LeftButton);
  EXPECT_EQ(password->edit()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(confirmation->edit()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(password->eyeButton()->toolTip(), translate("hidePassword"));
  QTest::mouseClick(password->eyeButton(), Qt::LeftButton);
  EXPECT_EQ(confirmation->edit()->echoMode(), QLineEdit::Password);

  // A message shows under its field after a submit and goes once it is mended.
  setup->submit();
  EXPECT_EQ(setup->storeNameField()->errorText(), translate("enterStoreName"));
  EXPECT_TRUE(setup->storeNameField()->findChild<QLabel*>("fieldError")->isVisible());
  EXPECT_TRUE(setup->displayNameField()->errorText().isEmpty());
  setup->storeNameField()->setText("Nour");
  setup->submit();
  EXPECT_TRUE(setup->storeNameField()->errorText().isEmpty());
  EXPECT_FALSE(setup->storeNameField()->findChild<QLabel*>("fieldError")->isVisible());
  EXPECT_EQ(app.location(), "/local/setup");
}

}  // namespace
}  // namespace pos
