/*
 * Shows one of two forms for the cloud account: with a password login, its address, verification
 * state and e-mail change; without one, the linking of an e-mail and password or of a phone.
 * Changing and linking check the input, mark the button busy and call the service; a failure
 * leaves the form standing, a success rebuilds it. rebuild creates the form from changeOpen_,
 * verificationId_ and the current cloud user, so these must be up to date before it is called.
 * Phone linking takes two steps: sendCode obtains the verification id, then linkPhone uses it with
 * the typed code.
 */
#include "cloud/account/screens/login_security_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include "cloud/account/account_form_rules.h"
#include "cloud/account/cloud_account_service.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {
constexpr int kPadding = 18;
constexpr int kDialogWidth = 460;

QLabel* heading(const QString& key, QWidget* parent) {
  auto* l = new QLabel(translate(key), parent);
  QFont f = l->font();
  f.setWeight(QFont::Bold);
  l->setFont(f);
  return l;
}

// The direction is fixed to left-to-right even under a right-to-left language, because these
// fields hold addresses, passwords, numbers and codes.
AppTextField* textField(const QString& labelKey, const QString& hintKey, bool obscure, QWidget* parent,
                        const QString& text = {}) {
  AppTextFieldOptions o;
  o.label = translate(labelKey);
  o.hint = translate(hintKey);
  o.obscure = obscure;
  o.text = text;
  o.textDirection = Qt::LeftToRight;
  return new AppTextField(o, parent);
}
}  // namespace

// The scroll area and body_ are made once and stay; rebuild replaces only content_ inside them.
LoginSecurityScreen::LoginSecurityScreen(CloudAccountService& service, QWidget* parent)
    : QWidget(parent), service_(service) {
  setObjectName(QStringLiteral("loginSecurityScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* canvas = new QWidget(scroll);
  body_ = new QVBoxLayout(canvas);
  body_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  scroll->setWidget(canvas);
  outer->addWidget(scroll);
  rebuild();
}

AppDialog* LoginSecurityScreen::open(CloudAccountService& service) {
  auto* page = new LoginSecurityScreen(service);
  page->setMinimumWidth(kDialogWidth);
  // The width constant also serves as the minimum height, so the page is at least 460 by 460.
  page->setMinimumHeight(kDialogWidth);
  AppDialogOptions o;
  o.title = translate(QStringLiteral("loginAndSecurity"));
  o.content = page;
  o.firstLabel = translate(QStringLiteral("close"));
  return openAppDialog(o);
}

// The constructor calls this as well, so the widget pointers and content_ must start as null. The
// new e-mail and the verification code are not carried over; those fields start empty each time.
void LoginSecurityScreen::rebuild() {
  // Keep what was typed across the rebuild.
  if (email_) emailText_ = email_->text();
  if (password_) passwordText_ = password_->text();
  if (confirm_) confirmText_ = confirm_->text();
  if (phone_) phoneText_ = phone_->text();
  // This destroys every widget of the old form, so the typed texts must be read before it and the
  // pointers cleared after it. The handlers and setBusy rely on null to tell that a widget is not
  // in the current form.
  delete content_;
  email_ = password_ = confirm_ = newEmail_ = phone_ = code_ = nullptr;
  resend_ = change_ = changeSubmit_ = linkEmail_ = sendCode_ = nullptr;
  status_ = nullptr;
  content_ = new QWidget(this);
  auto* v = new QVBoxLayout(content_);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(12);

  const auto user = service_.currentCloudUser();
  // Without a cloud user this is false and the linking form is shown. The branch below may read
  // user directly, since hasPassword_ is true only when there is one.
  hasPassword_ = user && user->providerIds.contains(QStringLiteral("password"));
  const bool verified = user && user->emailVerified;
  v->addWidget(heading(QStringLiteral("email"), content_));
  if (hasPassword_) {
    auto* address = new QLabel(user->email, content_);
    address->setObjectName(QStringLiteral("accountEmail"));
    v->addWidget(address);
    status_ = new QLabel(translate(verified ? QStringLiteral("emailVerified") : QStringLiteral("emailNotVerified")),
                         content_);
    status_->setObjectName(QStringLiteral("emailStatus"));
    status_->setStyleSheet(QStringLiteral("color: %1;")
                               .arg((verified ? activeTheme().scheme.success : activeTheme().scheme.error).name()));
    v->addWidget(status_);
    change_ = outlinedButton(translate(QStringLiteral("changeEmail")), 0, ButtonSize::regular, content_);
    change_->setObjectName(QStringLiteral("openChangeEmail"));
    // While the change form is open its opener is disabled, as another click would rebuild the
    // form and lose the typed address.
    change_->setEnabled(!changeOpen_);
    connect(change_, &QAbstractButton::clicked, this, &LoginSecurityScreen::openChangeEmail);
    v->addWidget(change_);
    if (!verified) {
      resend_ = outlinedButton(translate(QStringLiteral("resendVerificationEmail")), 0, ButtonSize::regular, content_);
      resend_->setObjectName(QStringLiteral("resendVerification"));
      connect(resend_, &QAbstractButton::clicked, this, &LoginSecurityScreen::resendVerification);
      v->addWidget(resend_);
    }
    if (changeOpen_) {
      newEmail_ = textField(QStringLiteral("newEmail"), QStringLiteral("enterEmail"), false, content_);
      newEmail_->setObjectName(QStringLiteral("newEmail"));
      v->addWidget(newEmail_);
      changeSubmit_ = new AppButton(translate(QStringLiteral("changeEmail")), content_);
      changeSubmit_->setObjectName(QStringLiteral("changeEmail"));
      connect(changeSubmit_, &QAbstractButton::clicked, this, &LoginSecurityScreen::changeEmail);
      v->addWidget(changeSubmit_);
    }
  } else {
    email_ = textField(QStringLiteral("email"), QStringLiteral("enterEmail"), false, content_, emailText_);
    password_ = textField(QStringLiteral("password"), QStringLiteral("enterPassword"), true, content_, passwordText_);
    confirm_ = textField(QStringLiteral("confirmPassword"), QStringLiteral("enterPasswordAgain"), true, content_,
                         confirmText_);
    v->addWidget(email_);
    v->addWidget(password_);
    v->addWidget(confirm_);
    linkEmail_ = new AppButton(translate(QStringLiteral("linkEmailPassword")), content_);
    linkEmail_->setObjectName(QStringLiteral("linkEmailPassword"));
    connect(linkEmail_, &QAbstractButton::clicked, this, &LoginSecurityScreen::linkEmailPassword);
    v->addWidget(linkEmail_);

    v->addSpacing(8);
    v->addWidget(heading(QStringLiteral("phoneNumber"), content_));
    phone_ = textField(QStringLiteral("phoneNumber"), QStringLiteral("enterPhoneNumber"), false, content_, phoneText_);
    phone_->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    v->addWidget(phone_);
    // Holding an id is what marks the second step: the code field appears, and the button below
    // changes from sending a code to linking the phone. Resetting the id brings back the first
    // step.
    if (verificationId_) {
      code_ = textField(QStringLiteral("verificationCode"), QStringLiteral("enterVerificationCode"), false, content_);
      code_->setObjectName(QStringLiteral("verificationCode"));
      QLineEdit* edit = code_->lineEdit();
      edit->setMaxLength(kVerificationCodeMaxLength);
      edit->setInputMethodHints(Qt::ImhDigitsOnly);
      // Letters never enter the code, and nothing past the eighth digit.
      edit->setValidator(new QRegularExpressionValidator(
          QRegularExpression(QStringLiteral("\\d{0,%1}").arg(kVerificationCodeMaxLength)), edit));
      connect(code_, &AppTextField::submitted, this, &LoginSecurityScreen::linkPhone);
      v->addWidget(code_);
    }
    sendCode_ = new AppButton(
        translate(verificationId_ ? QStringLiteral("linkPhoneNumber") : QStringLiteral("sendCode")), content_);
    sendCode_->setObjectName(QStringLiteral("phoneAction"));
    connect(sendCode_, &QAbstractButton::clicked, this, [this] {
      if (verificationId_)
        linkPhone();
      else
        sendCode();
    });
    v->addWidget(sendCode_);
  }
  v->addStretch(1);
  body_->addWidget(content_);
}

// The key names the label to restore when the work ends; while busy it is ignored in favour of the
// waiting text. The repaint is immediate because the blocking service call that usually follows
// keeps the event loop from painting.
void LoginSecurityScreen::setBusy(AppButton* button, bool busy, const QString& key) {
  if (!button) return;
  button->setEnabled(!busy);
  button->setLabel(translate(busy ? QStringLiteral("pleaseWait") : key));
  fitButtonToLabel(button);
  button->repaint();
}

void LoginSecurityScreen::fail(const QString& text) { showErrorDialog(text); }

void LoginSecurityScreen::resendVerification() {
  const auto user = service_.currentCloudUser();
  // Without an address there is nowhere to send the mail, so the click is ignored.
  if (!user || user->email.isEmpty()) return;
  setBusy(resend_, true, QStringLiteral("resendVerificationEmail"));
  const auto sent = service_.sendEmailVerification();
  setBusy(resend_, false, QStringLiteral("resendVerificationEmail"));
  if (sent.isFailure())
    fail(errorMessageText(sent.error()));
  else
    showInfoSnackBar(translate(QStringLiteral("verificationEmailSent")) + QLatin1Char(' ') + user->email);
}

void LoginSecurityScreen::openChangeEmail() {
  // Set before rebuild, which adds the new e-mail field only when this is true.
  changeOpen_ = true;
  rebuild();
}

void LoginSecurityScreen::changeEmail() {
  if (!newEmail_) return;
  const auto user = service_.currentCloudUser();
  const QString address = newEmail_->text().trimmed();
  // The current address is passed along so the rule can compare the two; with no user it is empty.
  if (const auto refused = changeEmailError(address, user ? user->email : QString())) {
    fail(translate(*refused));
    return;
  }
  setBusy(changeSubmit_, true, QStringLiteral("changeEmail"));
  const auto changed = service_.changeEmail(address);
  // No rebuild on failure, so the typed address stays for another try.
  if (changed.isFailure()) {
    setBusy(changeSubmit_, false, QStringLiteral("changeEmail"));
    fail(errorMessageText(changed.error()));
    return;
  }
  // Cleared first so that rebuild leaves the change form out. The rebuild deletes the field, but
  // address is a copy and can still be shown in the message.
  changeOpen_ = false;
  rebuild();
  showInfoSnackBar(translate(QStringLiteral("emailUpdateVerificationSent")) + QLatin1Char(' ') + address);
}

void LoginSecurityScreen::linkEmailPassword() {
  // The linking fields exist only in the form without a password login; email_ stands for all
  // three.
  if (!email_) return;
  const QString address = email_->text().trimmed();
  if (const auto refused = linkEmailPasswordError(address, password_->text(), confirm_->text())) {
    fail(translate(*refused));
    return;
  }
  setBusy(linkEmail_, true, QStringLiteral("linkEmailPassword"));
  const auto linked = service_.linkEmailPassword(address, password_->text());
  if (linked.isFailure()) {
    setBusy(linkEmail_, false, QStringLiteral("linkEmailPassword"));
    fail(errorMessageText(linked.error()));
    return;
  }
  // The link is already made at this point. If the mail fails, the form is still rebuilt and only
  // the mail's error is reported; the link is not undone.
  const auto sent = service_.sendEmailVerification();
  passwordText_.clear();
  confirmText_.clear();
  // rebuild copies the fields into passwordText_ and confirmText_, so clearing those strings alone
  // would bring the password back. Emptying the fields too keeps it out of the members and the
  // next form.
  password_->setText(QString());
  confirm_->setText(QString());
  rebuild();
  if (sent.isFailure())
    fail(errorMessageText(sent.error()));
  else
    showInfoSnackBar(translate(QStringLiteral("verificationEmailSent")) + QLatin1Char(' ') + address);
}

void LoginSecurityScreen::sendCode() {
  if (!phone_) return;
  const QString phone = phone_->text().trimmed();
  if (phone.isEmpty()) {
    fail(translate(QStringLiteral("pleaseFillAllFields")));
    return;
  }
  setBusy(sendCode_, true, QStringLiteral("sendCode"));
  // The report can arrive after the dialog has closed, so the callback holds a guarded pointer and
  // drops the result when the screen is gone.
  QPointer<LoginSecurityScreen> self(this);
  service_.sendPhoneCode(phone, [self](Result<QString> r) {
    if (!self) return;
    self->setBusy(self->sendCode_, false, QStringLiteral("sendCode"));
    if (r.isFailure()) {
      self->fail(errorMessageText(r.error()));
      return;
    }
    // Stored before rebuild so that the code field appears; the typed phone number is carried
    // over.
    self->verificationId_ = r.data();
    self->rebuild();
    showInfoSnackBar(translate(QStringLiteral("verificationCodeSent")));
  });
}

void LoginSecurityScreen::linkPhone() {
  // Outside the second step there is no code field; that counts as an empty code and gives the
  // same message.
  const QString code = code_ ? code_->text().trimmed() : QString();
  if (!verificationId_ || code.isEmpty()) {
    fail(translate(QStringLiteral("pleaseFillAllFields")));
    return;
  }
  setBusy(sendCode_, true, QStringLiteral("linkPhoneNumber"));
  const auto linked = service_.linkPhone(code, *verificationId_);
  // The id is kept on failure, so a mistyped code can be corrected and tried again without sending
  // a new one.
  if (linked.isFailure()) {
    setBusy(sendCode_, false, QStringLiteral("linkPhoneNumber"));
    fail(errorMessageText(linked.error()));
    return;
  }
  // The id has been used, so it is dropped before rebuild; otherwise a linking form would ask for
  // a code again.
  verificationId_.reset();
  rebuild();
  showInfoSnackBar(translate(QStringLiteral("phoneNumberLinked")));
}

}  // namespace pos
