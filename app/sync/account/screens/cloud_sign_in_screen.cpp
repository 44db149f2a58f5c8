/*
 * Shows one form that serves both sign-in and sign-up, with signUp_ deciding which fields, labels
 * and rules apply. Submitting validates the fields, locks the form through busy_, starts the
 * account service and handles its answer in a single continuation. Errors go under the field they
 * concern or into the message bar, and a completed sign-up turns the form back into sign-in. The
 * page can disappear while a call is under way, so the submit continuation checks for it before
 * touching any widget.
 */
#include "sync/account/screens/cloud_sign_in_screen.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "sync/account/account_form_rules.h"
#include "sync/account/cloud_account_service.h"
#include "data/platform/app_context.h"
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
constexpr int kFormWidth = 440;

// The form takes the frame's whole column width, not just what its texts need.
class FormColumn : public QWidget {
 public:
  // Only the width is fixed; the height still follows the layout, so showing the confirmation
  // field makes the form taller.
  QSize sizeHint() const override { return {kFormWidth, QWidget::sizeHint().height()}; }
};

// The form rules return translation keys while the fields display text; nullopt, meaning valid,
// passes through.
std::optional<QString> translated(const std::optional<QString>& key) {
  if (!key) return std::nullopt;
  return translate(*key);
}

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
  email_->setRule([](const QString& t) { return translated(cloudEmailError(t)); });
  v->addWidget(email_);

  AppTextFieldOptions p;
  p.label = translate(QStringLiteral("password"));
  p.eye = true;
  password_ = new AppTextField(p, column);
  password_->eyeButton()->setObjectName(QStringLiteral("passwordEye"));
  // The rule reads signUp_ each time it runs, so one field serves both modes: "abc" passes at
  // sign-in but is too short at sign-up, where 6 characters are needed.
  password_->setRule([this](const QString& t) { return translated(cloudPasswordError(t, signUp_)); });
  v->addWidget(password_);

  AppTextFieldOptions c;
  c.label = translate(QStringLiteral("confirmPassword"));
  c.obscure = true;
  confirm_ = new AppTextField(c, column);
  confirm_->setRule([this](const QString& t) -> std::optional<QString> {
    // validate() also runs this rule while the field is hidden. Without this exit an empty
    // confirmation would block every sign-in.
    if (!signUp_) return std::nullopt;
    return translated(cloudConfirmationError(password_->text(), t));
  });
  // One eye for both password fields.
  connect(password_, &AppTextField::obscureToggled, confirm_, &AppTextField::setObscured);
  v->addWidget(confirm_);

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

  // The back button's handler holds a guarded pointer, since the router may be gone when it is
  // clicked. With no page to pop, it goes to the start page.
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
  connect(email_, &AppTextField::submitted, this, [this] { password_->lineEdit()->setFocus(); });
  // Enter moves on to the confirmation at sign-up, but submits at sign-in, where the password is
  // the last visible field.
  connect(password_, &AppTextField::submitted, this, [this] {
    if (signUp_)
      confirm_->lineEdit()->setFocus();
    else
      submit();
  });
  connect(confirm_, &AppTextField::submitted, this, &CloudSignInScreen::submit);
  retranslate();
  // The buttons were created without text; this gives them their labels and hides the fields of
  // the other mode.
  applyMode();
}

QString CloudSignInScreen::emailError() const { return email_->errorText(); }
QString CloudSignInScreen::passwordError() const { return password_->errorText(); }
QString CloudSignInScreen::confirmationError() const { return confirm_->errorText(); }
bool CloudSignInScreen::passwordObscured() const { return password_->isObscured(); }
QToolButton* CloudSignInScreen::eyeButton() const { return password_->eyeButton(); }

// Runs on a language change and on each mode change, because the main button and the mode link are
// worded by signUp_. The two links are fitted again since their texts change length.
void CloudSignInScreen::retranslate() {
  forgot_->setLabel(translate(QStringLiteral("forgotPassword")));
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
  confirm_->setVisible(signUp_);
  forgot_->setVisible(!signUp_);
  retranslate();
}

void CloudSignInScreen::clearErrors() {
  for (AppTextField* f : {email_, password_, confirm_}) f->clearError();
}

// Does nothing while busy, so the mode cannot change under a running call. The e-mail and password
// stay, and only the confirmation is emptied.
void CloudSignInScreen::toggleMode() {
  if (busy_) return;
  signUp_ = !signUp_;
  confirm_->setText(QString());
  // A new form: the errors of the old one go.
  clearErrors();
  applyMode();
}

void CloudSignInScreen::togglePasswordVisibility() { password_->eyeButton()->click(); }

bool CloudSignInScreen::validate() {
  bool ok = true;
  // The field is validated before ok is read, so every field shows its own error at once. With the
  // operands swapped, an empty e-mail would keep a password error from appearing.
  for (AppTextField* f : {email_, password_, confirm_}) ok = f->validate() && ok;
  return ok;
}

void CloudSignInScreen::setBusy(bool busy) {
  busy_ = busy;
  main_->setEnabled(!busy);
  forgot_->setEnabled(!busy);
  mode_->setEnabled(!busy);
}

// The busy test is needed besides the disabled button, because Enter in a field calls this
// directly.
void CloudSignInScreen::submit() {
  if (busy_) return;
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  if (!validate()) return;
  setBusy(true);
  const QString email = email_->text().trimmed();
  // Not trimmed, unlike the e-mail: blanks are part of a password.
  const QString password = password_->text();
  const bool signUp = signUp_;
  // The account calls and the store profile's cloud part wait on the
  // network: on workers, "Please wait" shown; the session follows here.
  QPointer<ProgressDialog> wait = openProgressDialog();
  auto answer = signUp ? service_.signUpCloud(email, password) : service_.signInCloud(email, password);
  // One continuation (a future takes one): the dialog closes even when the
  // session change took this page away.
  QPointer<CloudSignInScreen> self(this);
  thenWhileAlive(answer, QCoreApplication::instance(), [self, signUp, wait](const Result<QString>& r) {
    if (wait) wait->finish();
    // The session change may have removed this page. The dialog is closed above this test, and
    // everything below it uses the page.
    if (!self) return;
    // Must come before toggleMode, which returns without effect while the form is busy.
    self->setBusy(false);
    if (r.isFailure()) {
      self->showFailure(r.error());
      return;
    }
    // Sign-up ends signed out, so normally there is no session user yet and the owner has to sign
    // in. The form switches to sign-in with the e-mail kept and the password emptied. When the
    // session already has a user, the form stays as it is.
    if (signUp && !self->service_.session().state().user) {
      self->toggleMode();
      self->password_->setText(QString());
      showInfoSnackBar(translate(QStringLiteral("accountCreatedSignIn")));
    }
    // Reached after a successful sign-in and sign-up alike; a page built without a router skips
    // it.
    if (self->router_) self->router_->refresh();
  });
}

void CloudSignInScreen::showFailure(const Error& error) {
  // What the person typed wrong goes under that field; the rest (network,
  // too many tries) in the message bar. Never the service's raw code.
  const QString text = errorMessageText(error);
  switch (cloudAuthErrorPlace(error)) {
    case CloudAuthErrorPlace::email: email_->setError(text); return;
    case CloudAuthErrorPlace::password: password_->setError(text); return;
    case CloudAuthErrorPlace::messageBar: break;
  }
  showErrorSnackBar(text);
}

void CloudSignInScreen::forgotPassword() {
  if (busy_) return;
  // Only the e-mail matters here, so its rule is called directly instead of validate(), which
  // would also demand a password.
  if (const auto invalid = cloudEmailError(email_->text())) {
    showInfoSnackBar(translate(*invalid));
    return;
  }
  setBusy(true);
  // Tied to the page itself, unlike in submit: no dialog has to be closed here, so nothing is left
  // to do once the page is gone.
  thenWhileAlive(service_.sendPasswordReset(email_->text()), this, [this](const Result<Unit>& sent) {
    setBusy(false);
    if (sent.isSuccess())
      showInfoSnackBar(translate(QStringLiteral("passwordResetSent")));
    else
      showInfoSnackBar(translate(QStringLiteral("passwordResetFailed")) + QLatin1Char('\n') +
                       errorMessageText(sent.error()));
  });
}

}  // namespace pos
