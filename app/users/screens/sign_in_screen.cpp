/*
 * Shows one form for two uses, signing in to the store and switching to another user, chosen by
 * switchUser_ at construction. Password and fingerprint attempts run alike: busy_ locks the form,
 * the session works asynchronously, and the callback passed to whenDone handles the result. After
 * a successful switch the screen goes to the home route itself; after a plain sign-in it only
 * unlocks the form and does no navigation. Failures appear in the error box.
 */
#include "users/screens/sign_in_screen.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "shell/feedback/user_feedback.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/screens/auth_frame.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/shared_panels.h"
#include "users/screens/owner_password_dialog.h"
#include "users/screens/screen_support.h"
#include "users/session_controller.h"
#include "users/session_store.h"

namespace pos {

using namespace users_ui;

SignInScreen::SignInScreen(SessionController& session, AppRouter* router, bool switchUser, QWidget* parent)
    : QWidget(parent), session_(session), router_(router), switchUser_(switchUser) {
  setObjectName(switchUser ? QStringLiteral("switchUserScreen") : QStringLiteral("signInScreen"));
  auto* column = new AuthFormColumn;
  QVBoxLayout* col = column->rows();

  const SessionState& state = session_.state();
  QString title = translate(QStringLiteral("signIn"));
  QString subtitle = translate(QStringLiteral("localSignInSubtitle"));
  if (switchUser_) {
    title = translate(QStringLiteral("switchUser"));
    if (state.localUser)
      subtitle = translate(QStringLiteral("currentUser")) + colonAfterLabel() + state.localUser->displayLabel();
  } else {
    std::optional<QString> storeName;
    // The store's name only decorates the title, so an exception here is swallowed and the general
    // title stays. A name of nothing but spaces is passed over too.
    try {
      storeName = session_.sessionStoreName();
    } catch (...) {
    }
    if (storeName && !storeName->trimmed().isEmpty()) title = storeName->trimmed();
  }
  header_ = new AuthCardHeader(icons::lock, true, title, subtitle, column);
  col->addWidget(header_);
  col->addSpacing(8);

  AppTextFieldOptions user;
  user.label = translate(QStringLiteral("username"));
  user.icon = icons::person;
  user.help = translate(QStringLiteral("usernameNotEmailHint"));
  username_ = new AppTextField(user, column);
  username_->setObjectName(QStringLiteral("usernameField"));
  // Spaces alone count as empty here, whereas the password rule below accepts them, since they may
  // be part of a password.
  username_->setRule([](const QString& t) -> std::optional<QString> {
    if (t.trimmed().isEmpty()) return translate(QStringLiteral("localUserError_usernameRequired"));
    return std::nullopt;
  });
  // Only plain sign-in fills in the last username of this store; when switching users the field
  // starts empty.
  if (!switchUser_) {
    if (const auto storeId = session_.sessionStore().storeId()) {
      if (const auto last = session_.sessionStore().lastUsername(*storeId)) username_->setText(*last);
    }
  }
  col->addWidget(username_);

  AppTextFieldOptions pw;
  pw.label = translate(QStringLiteral("password"));
  pw.icon = icons::lock;
  pw.eye = true;
  password_ = new AppTextField(pw, column);
  password_->setObjectName(QStringLiteral("passwordField"));
  password_->setRule([](const QString& t) -> std::optional<QString> {
    if (t.isEmpty()) return translate(QStringLiteral("enterPassword"));
    return std::nullopt;
  });
  col->addWidget(password_);
  // Enter in the username moves on to the password, and Enter there submits the form.
  connect(username_, &AppTextField::submitted, password_->edit(), qOverload<>(&QWidget::setFocus));
  connect(password_, &AppTextField::submitted, this, &SignInScreen::submit);

  error_ = hiddenErrorBox(column);
  col->addWidget(error_);

  signIn_ = authMainButton(translate(QStringLiteral("signIn")), column);
  signIn_->setObjectName(QStringLiteral("signInButton"));
  connect(signIn_, &QAbstractButton::clicked, this, &SignInScreen::submit);
  col->addWidget(signIn_);

  fingerprint_ = outlinedButton(QString(), icons::fingerprint, ButtonSize::large, column);
  fingerprint_->setObjectName(QStringLiteral("fingerprintButton"));
  fingerprint_->hide();
  connect(fingerprint_, &QAbstractButton::clicked, this, &SignInScreen::signInWithFingerprint);
  col->addWidget(fingerprint_);
  // actions_ gathers the secondary buttons that setBusy disables during an attempt. A button added
  // to the form must join it, or it stays clickable meanwhile.
  actions_ << fingerprint_;

  if (switchUser_) {
    auto* cancelButton = authLinkButton(translate(QStringLiteral("cancel")), column);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(cancelButton, &QAbstractButton::clicked, this, &SignInScreen::cancel);
    col->addWidget(cancelButton, 0, Qt::AlignHCenter);
    actions_ << cancelButton;
  } else {
    auto* forgot = authLinkButton(translate(QStringLiteral("forgotPassword")), column);
    forgot->setObjectName(QStringLiteral("forgotButton"));
    connect(forgot, &QAbstractButton::clicked, this, [this] {
      if (!busy_ && router_) router_->push(QStringLiteral("/local/forgot"));
    });
    auto* mode = authLinkButton(translate(QStringLiteral("changeMode")), column);
    mode->setObjectName(QStringLiteral("changeModeButton"));
    connect(mode, &QAbstractButton::clicked, this, &SignInScreen::changeMode);
    col->addWidget(forgot, 0, Qt::AlignHCenter);
    col->addWidget(mode, 0, Qt::AlignHCenter);
    actions_ << forgot << mode;
  }

  // Switch user has a back button (it cancels) and no language switch.
  page_ = new AuthCardLayout(column, switchUser_ ? makeAuthBackButton([this] { cancel(); }) : nullptr, !switchUser_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(page_);

  // The fingerprint button shows only for a valid remembered owner on a
  // device whose platform can prompt.
  whenDone(session_.biometricAvailable(), this, [this](bool available) {
    // The button was hidden at creation, so leaving here keeps it hidden.
    if (!available) return;
    std::optional<LocalUser> owner;
    // An exception leaves owner empty, which showBiometricOwner treats like no remembered owner:
    // the button stays hidden and password sign-in still works.
    try {
      owner = session_.biometricOwner();
    } catch (...) {
    }
    showBiometricOwner(owner);
  });
}

void SignInScreen::showBiometricOwner(const std::optional<LocalUser>& owner) {
  if (!owner) {
    fingerprint_->hide();
    return;
  }
  // The name goes in place of {name}, so a text "Sign in as {name}" becomes "Sign in as Sara" for
  // an owner labelled Sara.
  QString text = translate(QStringLiteral("biometricSignIn"));
  text.replace(QStringLiteral("{name}"), owner->displayLabel());
  fingerprint_->setLabel(text);
  fingerprint_->show();
}

// isHidden reports only an explicit hide, so a message is returned even if the screen itself is
// not on show yet; isVisible would be false then.
QString SignInScreen::errorText() const { return error_->isHidden() ? QString() : error_->message(); }

// The flag is needed besides the disabled buttons, because Enter in the password field calls
// submit without going through a button.
void SignInScreen::setBusy(bool busy) {
  busy_ = busy;
  signIn_->setBusy(busy);
  signIn_->setEnabled(!busy);
  for (QWidget* w : actions_) w->setEnabled(!busy);
}

// An empty text hides the box, which is how each new attempt clears the previous message.
void SignInScreen::setError(const QString& error) {
  error_->setMessage(error);
  error_->setVisible(!error.isEmpty());
}

void SignInScreen::submit() {
  if (busy_) return;
  dropFocus(this);
  // Both checks run before either result is tested, so two empty fields both show their message at
  // once; joining the calls with && would skip the second.
  const bool userOk = username_->validate();
  const bool passwordOk = password_->validate();
  if (!userOk || !passwordOk) return;
  setBusy(true);
  setError(QString());
  whenDone(session_.signInWithPassword(username_->text(), password_->text()), this, [this](Result<QString> result) {
    // Returns with the form still busy, so nothing can be pressed while the home route takes over.
    if (result.isSuccess() && switchUser_) {
      if (router_) router_->go(QStringLiteral("/home"));
      return;
    }
    setBusy(false);
    if (result.isFailure()) {
      setError(failureText(result.error()));
      // Only the password is cleared after a failure; the username stays for another try.
      password_->setText(QString());
    }
  });
}

// Needs nothing from the two fields, so neither is validated, and a failure leaves a typed
// password in place.
void SignInScreen::signInWithFingerprint() {
  if (busy_) return;
  dropFocus(this);
  setBusy(true);
  setError(QString());
  whenDone(session_.signInWithBiometrics(translate(QStringLiteral("biometricSignInReason"))), this,
           [this](Result<QString> result) {
             if (result.isSuccess() && switchUser_) {
               if (router_) router_->go(QStringLiteral("/home"));
               return;
             }
             setBusy(false);
             if (result.isFailure()) setError(failureText(result.error()));
           });
}

// Goes back to the page that opened this one, or to the home route when there is none to return
// to. Ignored while an attempt is running.
void SignInScreen::cancel() {
  if (busy_ || !router_) return;
  if (router_->canPop())
    router_->pop();
  else
    router_->go(QStringLiteral("/home"));
}

void SignInScreen::changeMode() {
  if (busy_) return;
  // Leaving the store is an owner's act even with nobody signed in: the
  // owner's password is asked first.
  auto* dialog = new OwnerPasswordDialog(
      translate(QStringLiteral("changeMode")), translate(QStringLiteral("changeModeConfirm")),
      [this](const QString& password) { return session_.changeMode(password); }, this);
  // Returns at once. The dialog is a child of this screen, so the screen captured by its callback
  // lives at least as long as the dialog does.
  dialog->open();
}

}  // namespace pos
