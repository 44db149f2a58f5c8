/*
 * Shows how the cloud account signs in and lets the person change it: an account with a password
 * gets its address, status and address change, another one gets forms to link an e-mail or a phone
 * number. rebuild creates the form anew from the current user, changeOpen_ and verificationId_, so
 * handlers set these and call it. The actions clear old errors, check the input, mark their button
 * busy and call the service; the reply ends in a message or in showFailure. Widget pointers change
 * with a rebuild, so replies read them again through self.
 */
#include "sync/account/screens/login_security_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include "sync/account/account_form_rules.h"
#include "sync/account/cloud_account_service.h"
#include "data/platform/app_context.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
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

AppTextField* textField(const QString& labelKey, const QString& hintKey, bool obscure, QWidget* parent,
                        const QString& text = {}) {
  AppTextFieldOptions o;
  o.label = translate(labelKey);
  o.hint = translate(hintKey);
  o.obscure = obscure;
  o.text = text;
  // Addresses, phone numbers and codes read left to right even when the interface language runs
  // the other way.
  o.textDirection = Qt::LeftToRight;
  return new AppTextField(o, parent);
}
}  // namespace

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
  // The scroll area and its margins are built once; rebuild replaces only content_ inside body_.
  rebuild();
}

AppDialog* LoginSecurityScreen::open(CloudAccountService& service) {
  auto* page = new LoginSecurityScreen(service);
  page->setMinimumWidth(kDialogWidth);
  // The width constant serves as the minimum height too, so the page is at least 460 by 460.
  page->setMinimumHeight(kDialogWidth);
  AppDialogOptions o;
  o.title = translate(QStringLiteral("loginAndSecurity"));
  o.content = page;
  o.firstLabel = translate(QStringLiteral("close"));
  return openAppDialog(o);
}

void LoginSecurityScreen::rebuild() {
  // Keep what was typed across the rebuild.
  if (email_) emailText_ = email_->text();
  if (password_) passwordText_ = password_->text();
  if (confirm_) confirmText_ = confirm_->text();
  if (phone_) phoneText_ = phone_->text();
  // The input widgets are children of content_ and go with it, so the pointers are cleared right
  // after. A null pointer then tells the other methods that the current form lacks that field or
  // button. The new address and the code are not saved above and start empty after a rebuild.
  delete content_;
  email_ = password_ = confirm_ = newEmail_ = phone_ = code_ = nullptr;
  resend_ = change_ = changeSubmit_ = linkEmail_ = sendCode_ = nullptr;
  status_ = nullptr;
  error_ = nullptr;
  content_ = new QWidget(this);
  auto* v = new QVBoxLayout(content_);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(12);

  const auto user = service_.currentCloudUser();
  // This decides which half of the form is built. With nobody signed in it is false, so the
  // linking form appears.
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
    // Disabled while the address form is open, as a second click would only build the same form
    // again.
    change_->setEnabled(!changeOpen_);
    connect(change_, &QAbstractButton::clicked, this, &LoginSecurityScreen::openChangeEmail);
    v->addWidget(change_);
    // Only an unverified address gets this button, so resend_ can be null even on an account with
    // a password.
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
    // The code field exists only after a code was sent, when verificationId_ holds the id that
    // linkPhone has to pass back.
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
    // One button serves both steps. The choice is made at the click from verificationId_, the same
    // value that chose its label.
    connect(sendCode_, &QAbstractButton::clicked, this, [this] {
      if (verificationId_)
        linkPhone();
      else
        sendCode();
    });
    v->addWidget(sendCode_);
  }
  // Failures that belong to no field show here, moved under their button.
  error_ = new InlineErrorBox(QString(), content_);
  error_->setObjectName(QStringLiteral("loginSecurityError"));
  error_->hide();
  v->addWidget(error_);
  // Takes up the spare height, so the rows stay together at the top.
  v->addStretch(1);
  body_->addWidget(content_);
}

// key is the label for the idle state and is put back when busy ends. A null button is accepted,
// because a reply may come when the form no longer has it. The button is fitted again since the
// two labels differ in length.
void LoginSecurityScreen::setBusy(AppButton* button, bool busy, const QString& key) {
  if (!button) return;
  button->setEnabled(!busy);
  button->setLabel(translate(busy ? QStringLiteral("pleaseWait") : key));
  fitButtonToLabel(button);
}

void LoginSecurityScreen::clearErrors() {
  // Fields that the current form lacks are null here and are skipped.
  for (AppTextField* f : {email_, password_, confirm_, newEmail_, phone_, code_})
    if (f) f->clearError();
  if (error_) error_->hide();
}

void LoginSecurityScreen::refuse(AppTextField* field, const QString& key) {
  if (field) field->setError(translate(key));
}

void LoginSecurityScreen::showFailure(const Error& error, AppButton* under, AppTextField* emailField,
                                      AppTextField* passwordField) {
  // What the person typed wrong goes under that field; the rest (network,
  // too many tries, ...) under the button that was pressed. Never the
  // service's raw code.
  const QString text = errorMessageText(error);
  // The caller decides which field stands for each place: sendCode passes the phone field as
  // emailField and linkPhone the code field. Where the caller passes null, the message goes to the
  // error box instead.
  AppTextField* field = nullptr;
  switch (cloudAuthErrorPlace(error)) {
    case CloudAuthErrorPlace::email: field = emailField; break;
    case CloudAuthErrorPlace::password: field = passwordField; break;
    case CloudAuthErrorPlace::messageBar: break;
  }
  if (field) {
    field->setError(text);
    return;
  }
  if (!error_ || !content_) return;
  if (under) {
    // The cast relies on rebuild giving content_ a QVBoxLayout.
    auto* v = static_cast<QVBoxLayout*>(content_->layout());
    // The box is taken out first, so that indexOf counts the rows without it. With the button at
    // row 3 and the box at row 6, the box ends up at row 4. A button that is not in the layout
    // gives -1, which puts the box at the top.
    v->removeWidget(error_);
    v->insertWidget(v->indexOf(under) + 1, error_);
  }
  error_->setMessage(text);
  error_->show();
}

QString LoginSecurityScreen::errorMessage() const {
  // isHidden reads the box's own flag, so the text is returned even while the page is not on
  // screen.
  return error_ && !error_->isHidden() ? error_->message() : QString();
}

void LoginSecurityScreen::resendVerification() {
  const auto user = service_.currentCloudUser();
  if (!user || user->email.isEmpty() || !resend_) return;
  clearErrors();
  setBusy(resend_, true, QStringLiteral("resendVerificationEmail"));
  // Copied before the call, so the message names the address that was current when the button was
  // pressed.
  const QString address = user->email;
  QPointer<LoginSecurityScreen> self(this);
  thenWhileAlive(service_.sendEmailVerification(), this, [self, address](const Result<Unit>& sent) {
    if (!self) return;
    // The button is read from self on the reply and not captured, since a rebuild in the meantime
    // would have deleted the old one. If the new form has no such button, setBusy returns at once.
    self->setBusy(self->resend_, false, QStringLiteral("resendVerificationEmail"));
    if (sent.isFailure()) {
      self->showFailure(sent.error(), self->resend_, nullptr, nullptr);
      return;
    }
    showInfoSnackBar(translate(QStringLiteral("verificationEmailSent")) + QLatin1Char(' ') + address);
  });
}

void LoginSecurityScreen::openChangeEmail() {
  // Set before rebuild, which reads it to add the address field and its button.
  changeOpen_ = true;
  rebuild();
}

void LoginSecurityScreen::changeEmail() {
  if (!newEmail_ || busy_) return;
  clearErrors();
  const auto user = service_.currentCloudUser();
  const QString address = newEmail_->text().trimmed();
  // Two checks run in turn: the first compares with the current address, or an empty one if nobody
  // is signed in, the second looks at the address alone. The first refusal is shown and nothing is
  // sent.
  if (const auto refused = changeEmailError(address, user ? user->email : QString())) {
    refuse(newEmail_, *refused);
    return;
  }
  if (const auto invalid = cloudEmailError(address)) {
    refuse(newEmail_, *invalid);
    return;
  }
  // busy_ is shared by the address change, both linking actions and the sending of a code, so one
  // of them blocks the others until its reply.
  busy_ = true;
  setBusy(changeSubmit_, true, QStringLiteral("changeEmail"));
  QPointer<LoginSecurityScreen> self(this);
  thenWhileAlive(service_.changeEmail(address), this, [self, address](const Result<QString>& changed) {
    if (!self) return;
    self->busy_ = false;
    if (changed.isFailure()) {
      // A failure does not rebuild the form, so the typed address stays and can be corrected.
      self->setBusy(self->changeSubmit_, false, QStringLiteral("changeEmail"));
      self->showFailure(changed.error(), self->changeSubmit_, self->newEmail_, nullptr);
      return;
    }
    // Cleared first, so that the rebuilt form comes without the address field.
    self->changeOpen_ = false;
    self->rebuild();
    showInfoSnackBar(translate(QStringLiteral("emailUpdateVerificationSent")) + QLatin1Char(' ') + address);
  });
}

void LoginSecurityScreen::linkEmailPassword() {
  if (!email_ || busy_) return;
  clearErrors();
  const QString address = email_->text().trimmed();
  const QString password = password_->text();
  const QString confirmation = confirm_->text();
  if (const auto refused = linkEmailPasswordError(address, password, confirmation)) {
    // Each rule's sentence under the field it is about.
    AppTextField* field = confirm_;
    // A key not named here stays under the confirmation. For a missing entry the first empty field
    // in form order is taken: with an address given and both passwords empty, the message lands
    // under the password.
    if (*refused == QStringLiteral("passwordMinLength"))
      field = password_;
    else if (*refused == QStringLiteral("pleaseFillAllFields"))
      field = address.isEmpty() ? email_ : password.isEmpty() ? password_ : confirm_;
    refuse(field, *refused);
    return;
  }
  busy_ = true;
  setBusy(linkEmail_, true, QStringLiteral("linkEmailPassword"));
  // Linked, then the verification mail, each on a worker; the page is
  // rebuilt between them (the account now signs in with its e-mail).
  QPointer<LoginSecurityScreen> self(this);
  thenWhileAlive(service_.linkEmailPassword(address, password), this, [self, address](const Result<QString>& linked) {
    if (!self) return;
    if (linked.isFailure()) {
      self->busy_ = false;
      self->setBusy(self->linkEmail_, false, QStringLiteral("linkEmailPassword"));
      self->showFailure(linked.error(), self->linkEmail_, self->email_, self->password_);
      return;
    }
    // Both the saved texts and the fields are emptied, because rebuild copies the fields into the
    // saved texts first. Clearing the saved texts alone would bring the passwords back.
    self->passwordText_.clear();
    self->confirmText_.clear();
    self->password_->setText(QString());
    self->confirm_->setText(QString());
    self->rebuild();
    // The resend button exists here only if the rebuilt form shows an unverified e-mail; otherwise
    // this does nothing and the mail is still requested.
    self->setBusy(self->resend_, true, QStringLiteral("resendVerificationEmail"));
    thenWhileAlive(self->service_.sendEmailVerification(), self.data(), [self, address](const Result<Unit>& sent) {
      if (!self) return;
      // busy_ was held through both calls, so no other action could start between the linking and
      // the mail. If the mail fails, the link stays in place and the error appears under the
      // resend button.
      self->busy_ = false;
      self->setBusy(self->resend_, false, QStringLiteral("resendVerificationEmail"));
      if (sent.isFailure())
        self->showFailure(sent.error(), self->resend_, nullptr, nullptr);
      else
        showInfoSnackBar(translate(QStringLiteral("verificationEmailSent")) + QLatin1Char(' ') + address);
    });
  });
}

void LoginSecurityScreen::sendCode() {
  if (!phone_ || busy_) return;
  clearErrors();
  const QString phone = phone_->text().trimmed();
  // Only an empty number is refused here; its format is left to the service.
  if (phone.isEmpty()) {
    refuse(phone_, QStringLiteral("pleaseFillAllFields"));
    return;
  }
  busy_ = true;
  setBusy(sendCode_, true, QStringLiteral("sendCode"));
  QPointer<LoginSecurityScreen> self(this);
  // This call takes a plain callback that is not tied to the page, so the check of self is what
  // stops a reply after the page has closed.
  service_.sendPhoneCode(phone, [self](Result<QString> r) {
    if (!self) return;
    self->busy_ = false;
    self->setBusy(self->sendCode_, false, QStringLiteral("sendCode"));
    if (r.isFailure()) {
      self->showFailure(r.error(), self->sendCode_, self->phone_, nullptr);
      return;
    }
    // Storing the id turns the form to its second step: rebuild adds the code field, changes the
    // button to linking and keeps the typed number.
    self->verificationId_ = r.data();
    self->rebuild();
    showInfoSnackBar(translate(QStringLiteral("verificationCodeSent")));
  });
}

void LoginSecurityScreen::linkPhone() {
  // Return in the code field comes here as well as the button, so busy_ is checked here and not
  // left to the disabled button.
  if (busy_) return;
  clearErrors();
  const QString code = code_ ? code_->text().trimmed() : QString();
  if (!verificationId_ || code.isEmpty()) {
    // Before a code was sent there is no code field, and the message goes under the phone number.
    refuse(code_ ? code_ : phone_, QStringLiteral("pleaseFillAllFields"));
    return;
  }
  busy_ = true;
  setBusy(sendCode_, true, QStringLiteral("linkPhoneNumber"));
  QPointer<LoginSecurityScreen> self(this);
  thenWhileAlive(service_.linkPhone(code, *verificationId_), this, [self](const Result<QString>& linked) {
    if (!self) return;
    self->busy_ = false;
    if (linked.isFailure()) {
      // The id is kept after a failure, so another code can be tried without sending a new one.
      self->setBusy(self->sendCode_, false, QStringLiteral("linkPhoneNumber"));
      self->showFailure(linked.error(), self->sendCode_, self->code_, nullptr);
      return;
    }
    // Dropped before rebuild, so the form returns to its first step without the code field.
    self->verificationId_.reset();
    self->rebuild();
    showInfoSnackBar(translate(QStringLiteral("phoneNumberLinked")));
  });
}

}  // namespace pos
