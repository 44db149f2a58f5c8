/*
 * Builds one form for both sign-in and sign-up, with signUp_ deciding which parts show and which
 * service call runs. applyMode and retranslate bring the widgets in line with signUp_ and
 * obscure_, so a change of either flag must be followed by one of them. submit validates, sets
 * busy_, runs the call behind a progress dialog and on success asks the router to refresh rather
 * than choosing a page itself. busy_ keeps submit, the mode switch and the reset mail from
 * overlapping.
 */
#include "cloud/account/screens/cloud_sign_in_screen.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "cloud/account/account_form_rules.h"
#include "cloud/account/cloud_account_service.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/screens/auth_frame.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/theme_access.h"
#include "users/session_controller.h"

namespace pos {

namespace {
constexpr char16_t kVisibilityGlyph = 0xe8f4;
constexpr char16_t kVisibilityOffGlyph = 0xe8f5;
constexpr int kEyeIconSize = 20;
constexpr int kFormWidth = 440;

// Starts hidden, so the layout gives it no room until showError has a text for it.
QLabel* errorLine(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setWordWrap(true);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(authScheme().error.name()));
  l->hide();
  return l;
}

// The form takes the frame's whole column width, not just what its texts need.
class FormColumn : public QWidget {
 public:
  // Only the width is replaced: a column whose content asks for 300 by 500 reports 440 by 500.
  QSize sizeHint() const override { return {kFormWidth, QWidget::sizeHint().height()}; }
};

// The key is a translation key; no key both empties and hides the line, which is how clearErrors
// resets it.
void showError(QLabel* label, const std::optional<QString>& key) {
  label->setText(key ? translate(*key) : QString());
  label->setVisible(key.has_value());
}

// Made without a label because the text depends on mode and language; retranslate fills it in.
AppButton* linkButton(QWidget* parent) { return textButton(QString(), authColors::accent, parent); }
}  // namespace

CloudSignInScreen::CloudSignInScreen(CloudAccountService& service, AppRouter* router, QWidget* parent)
    : QWidget(parent), service_(service), router_(router) {
  setObjectName(QStringLiteral("cloudSignInScreen"));
  auto* column = new FormColumn;
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(4, 0, 4, 24);
  v->setSpacing(8);
  v->addWidget(new AuthCardHeader(icons::cloud, false, translate(QStringLiteral("cloudMode")),
                                  translate(QStringLiteral("cloudSignInSubtitle"))));
  v->addSpacing(16);

  AppTextFieldOptions e;
  e.label = translate(QStringLiteral("email"));
  e.hint = translate(QStringLiteral("yourEmail"));
  e.textDirection = Qt::LeftToRight;
  email_ = new AppTextField(e, column);
  email_->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
  emailError_ = errorLine(column);
  v->addWidget(email_);
  v->addWidget(emailError_);

  eye_ = new QToolButton;
  eye_->setObjectName(QStringLiteral("passwordEye"));
  eye_->setAutoRaise(true);
  eye_->setCursor(Qt::PointingHandCursor);
  AppTextFieldOptions p;
  p.label = translate(QStringLiteral("password"));
  p.obscure = true;
  p.suffix = eye_;
  password_ = new AppTextField(p, column);
  passwordError_ = errorLine(column);
  v->addWidget(password_);
  v->addWidget(passwordError_);

  // The confirmation field and its error line share one container, so applyMode can show or hide
  // them together.
  confirmBlock_ = new QWidget(column);
  auto* cv = new QVBoxLayout(confirmBlock_);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->setSpacing(8);
  AppTextFieldOptions c;
  c.label = translate(QStringLiteral("confirmPassword"));
  c.obscure = true;
  confirm_ = new AppTextField(c, confirmBlock_);
  confirmError_ = errorLine(confirmBlock_);
  cv->addWidget(confirm_);
  cv->addWidget(confirmError_);
  v->addWidget(confirmBlock_);

  v->addSpacing(8);
  main_ = new AppButton(QString(), column);
  main_->setObjectName(QStringLiteral("cloudSignInMain"));
  main_->setFixedHeight(pixels(ButtonSize::large));
  v->addWidget(main_);
  forgot_ = linkButton(column);
  forgot_->setObjectName(QStringLiteral("forgotPassword"));
  v->addWidget(forgot_, 0, Qt::AlignHCenter);
  mode_ = linkButton(column);
  mode_->setObjectName(QStringLiteral("modeLink"));
  v->addWidget(mode_, 0, Qt::AlignHCenter);

  // The back button's handler may outlive the router, so it holds a guarded pointer and does
  // nothing once the router is gone. With no page to pop, as when this screen was opened directly,
  // it goes to the start page.
  QPointer<AppRouter> r(router_);
  auto* page = new AuthCardLayout(column, makeAuthBackButton([r] {
                                    if (!r) return;
                                    if (r->canPop())
                                      r->pop();
                                    else
                                      r->go(QStringLiteral("/start"));
                                  }));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(page);

  connect(main_, &QAbstractButton::clicked, this, &CloudSignInScreen::submit);
  connect(forgot_, &QAbstractButton::clicked, this, &CloudSignInScreen::forgotPassword);
  connect(mode_, &QAbstractButton::clicked, this, &CloudSignInScreen::toggleMode);
  connect(eye_, &QToolButton::clicked, this, &CloudSignInScreen::togglePasswordVisibility);
  // Enter walks through the form: e-mail to password, then to the confirmation in sign-up, or
  // straight to submit in sign-in.
  connect(email_, &AppTextField::submitted, this, [this] { password_->lineEdit()->setFocus(); });
  connect(password_, &AppTextField::submitted, this, [this] {
    if (signUp_)
      confirm_->lineEdit()->setFocus();
    else
      submit();
  });
  connect(confirm_, &AppTextField::submitted, this, &CloudSignInScreen::submit);
  retranslate();
  applyMode();
}

// Tests isHidden rather than isVisible, because isVisible is also false while a parent is not
// shown; the error can thus be read before the screen appears.
QString CloudSignInScreen::emailError() const { return emailError_->isHidden() ? QString() : emailError_->text(); }
QString CloudSignInScreen::passwordError() const {
  return passwordError_->isHidden() ? QString() : passwordError_->text();
}
QString CloudSignInScreen::confirmationError() const {
  return confirmError_->isHidden() ? QString() : confirmError_->text();
}

// Sets the texts that follow the mode and the eye as well as the language, which is why applyMode
// and togglePasswordVisibility call it too. The link buttons are fitted last, since their width
// depends on the new label.
void CloudSignInScreen::retranslate() {
  forgot_->setLabel(translate(QStringLiteral("forgotPassword")));
  eye_->setToolTip(translate(obscure_ ? QStringLiteral("showPassword") : QStringLiteral("hidePassword")));
  eye_->setIcon(
      appIcon(obscure_ ? kVisibilityGlyph : kVisibilityOffGlyph, authScheme().onSurfaceVariant, kEyeIconSize));
  main_->setLabel(translate(signUp_ ? QStringLiteral("createAccount") : QStringLiteral("signIn")));
  mode_->setLabel(translate(signUp_ ? QStringLiteral("haveAccountSignIn") : QStringLiteral("noAccountCreate")));
  fitButtonToLabel(forgot_);
  fitButtonToLabel(mode_);
}

void CloudSignInScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void CloudSignInScreen::applyMode() {
  confirmBlock_->setVisible(signUp_);
  forgot_->setVisible(!signUp_);
  retranslate();
}

void CloudSignInScreen::clearErrors() {
  showError(emailError_, std::nullopt);
  showError(passwordError_, std::nullopt);
  showError(confirmError_, std::nullopt);
  email_->setErrorState(false);
  password_->setErrorState(false);
  confirm_->setErrorState(false);
}

// The e-mail and password stay, so only the confirmation has to be typed anew. Does nothing while
// busy_ is set.
void CloudSignInScreen::toggleMode() {
  if (busy_) return;
  signUp_ = !signUp_;
  confirm_->setText(QString());
  // A new form: the errors of the old one go.
  clearErrors();
  applyMode();
}

// One eye serves both password fields. They are created obscured, so obscure_ has to start as true
// for the icon and the echo mode to agree.
void CloudSignInScreen::togglePasswordVisibility() {
  obscure_ = !obscure_;
  const auto echo = obscure_ ? QLineEdit::Password : QLineEdit::Normal;
  password_->lineEdit()->setEchoMode(echo);
  confirm_->lineEdit()->setEchoMode(echo);
  retranslate();
}

// All checks run before the result is formed, so every wrong field is marked in one pass. In
// sign-in mode the confirmation is skipped; otherwise a field the user cannot see could block the
// form.
bool CloudSignInScreen::validate() {
  clearErrors();
  const auto e = cloudEmailError(email_->text());
  const auto p = cloudPasswordError(password_->text(), signUp_);
  const auto c = signUp_ ? cloudConfirmationError(password_->text(), confirm_->text()) : std::nullopt;
  showError(emailError_, e);
  showError(passwordError_, p);
  showError(confirmError_, c);
  email_->setErrorState(e.has_value());
  password_->setErrorState(p.has_value());
  confirm_->setErrorState(c.has_value());
  return !e && !p && !c;
}

// Disabling the buttons does not stop Enter in a text field, so submit tests busy_ as well.
void CloudSignInScreen::setBusy(bool busy) {
  busy_ = busy;
  main_->setEnabled(!busy);
  forgot_->setEnabled(!busy);
  mode_->setEnabled(!busy);
}

void CloudSignInScreen::submit() {
  if (busy_) return;
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  if (!validate()) return;
  setBusy(true);
  const QString email = email_->text().trimmed();
  const QString password = password_->text();
  // The mode is copied so that the call and the handling of its result agree on it.
  const bool signUp = signUp_;
  // The screen may be destroyed while the progress dialog runs, so no member is touched afterwards
  // until this pointer has been tested.
  QPointer<CloudSignInScreen> self(this);
  Result<QString> r = Failure(QString());
  try {
    r = runWithProgressDialog(
        [&] { return signUp ? service_.signUpCloud(email, password) : service_.signInCloud(email, password); });
  } catch (...) {
    // An exception passes on to the caller, but first the buttons are released; otherwise a
    // surviving screen would stay disabled.
    if (self) setBusy(false);
    throw;
  }
  if (!self) return;
  setBusy(false);
  if (r.isFailure()) {
    showErrorDialog(errorMessageText(r.error()));
    return;
  }
  // Sign-up ends signed out, so the form turns to sign-in with the e-mail still filled in.
  // setBusy(false) has to come before this, because toggleMode returns at once while busy_ is set.
  // toggleMode empties only the confirmation, so the password is cleared here.
  if (signUp && !service_.session().state().user) {
    toggleMode();
    password_->setText(QString());
    showInfoSnackBar(translate(QStringLiteral("accountCreatedSignIn")));
  }
  if (router_) router_->refresh();
}

void CloudSignInScreen::forgotPassword() {
  if (busy_) return;
  // Only the e-mail is checked: a reset must work without a password. An invalid address is
  // reported in a snack bar and leaves the field's error line alone.
  if (const auto invalid = cloudEmailError(email_->text())) {
    showInfoSnackBar(translate(*invalid));
    return;
  }
  setBusy(true);
  QPointer<CloudSignInScreen> self(this);
  const Result<Unit> sent = service_.sendPasswordReset(email_->text());
  if (!self) return;
  setBusy(false);
  if (sent.isSuccess())
    showInfoSnackBar(translate(QStringLiteral("passwordResetSent")));
  else
    showInfoSnackBar(translate(QStringLiteral("passwordResetFailed")) + QLatin1Char('\n') +
                     errorMessageText(sent.error()));
}

}  // namespace pos
