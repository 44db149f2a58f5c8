#include "users/screens/sign_in_screen.h"

#include <QVBoxLayout>

#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "users/screens/auth_kit.h"
#include "users/screens/owner_password_dialog.h"
#include "users/screens/screen_support.h"
#include "users/session_controller.h"
#include "users/session_store.h"

namespace pos {

using namespace users_ui;

SignInScreen::SignInScreen(SessionController& session, AppRouter* router, bool switchUser, QWidget* parent)
    : QWidget(parent), session_(session), router_(router), switchUser_(switchUser) {
  setObjectName(switchUser ? QStringLiteral("switchUserScreen") : QStringLiteral("signInScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  page_ = new AuthPage(switchUser, !switchUser, this);
  outer->addWidget(page_);
  connect(page_, &AuthPage::backRequested, this, &SignInScreen::cancel);

  const SessionState& state = session_.state();
  QString title = translate(QStringLiteral("signIn"));
  QString subtitle = translate(QStringLiteral("localSignInSubtitle"));
  if (switchUser_) {
    title = translate(QStringLiteral("switchUser"));
    if (state.localUser)
      subtitle = translate(QStringLiteral("currentUser")) + QStringLiteral(": ") + state.localUser->displayLabel();
  } else {
    std::optional<QString> storeName;
    try {
      storeName = session_.sessionStoreName();
    } catch (...) {
    }
    if (storeName && !storeName->trimmed().isEmpty()) title = storeName->trimmed();
  }
  header_ = new CardHeader(std::nullopt, title, subtitle, page_);
  page_->column()->addWidget(header_);
  page_->column()->addSpacing(8);

  username_ = new FormField(translate(QStringLiteral("username")), Icon::person, page_);
  username_->setObjectName(QStringLiteral("usernameField"));
  username_->setHelp(translate(QStringLiteral("usernameNotEmailHint")));
  username_->setRule([](const QString& t) -> std::optional<QString> {
    if (t.trimmed().isEmpty()) return translate(QStringLiteral("localUserError_usernameRequired"));
    return std::nullopt;
  });
  if (!switchUser_) {
    if (const auto storeId = session_.sessionStore().storeId()) {
      if (const auto last = session_.sessionStore().lastUsername(*storeId)) username_->setText(*last);
    }
  }
  page_->column()->addWidget(username_);

  password_ = new FormField(translate(QStringLiteral("password")), Icon::lock, page_);
  password_->setObjectName(QStringLiteral("passwordField"));
  password_->setSecret(true);
  password_->setRule([](const QString& t) -> std::optional<QString> {
    if (t.isEmpty()) return translate(QStringLiteral("enterPassword"));
    return std::nullopt;
  });
  page_->column()->addWidget(password_);
  connect(username_->edit(), &QLineEdit::returnPressed, password_->edit(), qOverload<>(&QWidget::setFocus));
  connect(password_->edit(), &QLineEdit::returnPressed, this, &SignInScreen::submit);

  error_ = new ErrorBox(QString(), page_);
  error_->hide();
  page_->column()->addWidget(error_);

  signIn_ = new MainButton(translate(QStringLiteral("signIn")), MainButton::Kind::filled, page_);
  signIn_->setObjectName(QStringLiteral("signInButton"));
  connect(signIn_, &QPushButton::clicked, this, &SignInScreen::submit);
  page_->column()->addWidget(signIn_);

  fingerprint_ = new MainButton(QString(), MainButton::Kind::outlined, page_);
  fingerprint_->setObjectName(QStringLiteral("fingerprintButton"));
  fingerprint_->setIcon(Icon::fingerprint);
  fingerprint_->hide();
  connect(fingerprint_, &QPushButton::clicked, this, &SignInScreen::signInWithFingerprint);
  page_->column()->addWidget(fingerprint_);
  actions_ << fingerprint_;

  if (switchUser_) {
    auto* cancelButton = new MainButton(translate(QStringLiteral("cancel")), MainButton::Kind::text, page_);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(cancelButton, &QPushButton::clicked, this, &SignInScreen::cancel);
    page_->column()->addWidget(cancelButton);
    actions_ << cancelButton;
  } else {
    auto* forgot = new MainButton(translate(QStringLiteral("forgotPassword")), MainButton::Kind::text, page_);
    forgot->setObjectName(QStringLiteral("forgotButton"));
    connect(forgot, &QPushButton::clicked, this, [this] {
      if (!busy_ && router_) router_->push(QStringLiteral("/local/forgot"));
    });
    auto* mode = new MainButton(translate(QStringLiteral("changeMode")), MainButton::Kind::text, page_);
    mode->setObjectName(QStringLiteral("changeModeButton"));
    connect(mode, &QPushButton::clicked, this, &SignInScreen::changeMode);
    page_->column()->addWidget(forgot);
    page_->column()->addWidget(mode);
    actions_ << forgot << mode;
  }

  // The fingerprint button shows only for a valid remembered owner on a
  // device whose platform can prompt.
  whenDone(session_.biometricAvailable(), this, [this](bool available) {
    if (!available) return;
    std::optional<LocalUser> owner;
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
  QString text = translate(QStringLiteral("biometricSignIn"));
  text.replace(QStringLiteral("{name}"), owner->displayLabel());
  fingerprint_->setText(text);
  fingerprint_->show();
}

QString SignInScreen::errorText() const { return error_->isVisibleTo(page_) ? error_->message() : QString(); }

void SignInScreen::setBusy(bool busy) {
  busy_ = busy;
  signIn_->setBusy(busy);
  for (QWidget* w : actions_) w->setEnabled(!busy);
}

void SignInScreen::setError(const QString& error) {
  error_->setMessage(error);
  error_->setVisible(!error.isEmpty());
}

void SignInScreen::submit() {
  if (busy_) return;
  dropFocus(this);
  const bool userOk = username_->validate();
  const bool passwordOk = password_->validate();
  if (!userOk || !passwordOk) return;
  setBusy(true);
  setError(QString());
  whenDone(session_.signInWithPassword(username_->text(), password_->text()), this,
           [this](Result<QString> result) {
             if (result.isSuccess() && switchUser_) {
               if (router_) router_->go(QStringLiteral("/home"));
               return;
             }
             setBusy(false);
             if (result.isFailure()) {
               setError(failureText(result.error()));
               password_->edit()->clear();
             }
           });
}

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

void SignInScreen::cancel() {
  if (busy_ || !router_) return;
  if (router_->canPop()) router_->pop();
  else router_->go(QStringLiteral("/home"));
}

void SignInScreen::changeMode() {
  if (busy_) return;
  // Leaving the store is an owner's act even with nobody signed in: the
  // owner's password is asked first.
  auto* dialog = new OwnerPasswordDialog(
      translate(QStringLiteral("changeMode")), translate(QStringLiteral("changeModeConfirm")),
      [this](const QString& password) { return session_.changeMode(password); }, this);
  dialog->open();
}

}  // namespace pos
