#pragma once
// Login and security of the cloud account: whether the e-mail is verified, a
// new verification mail, a change of address, and the other ways to sign in
// (an e-mail with a password, a phone number confirmed by an SMS code).
// Built from the cloud user the client holds; rebuilt after each change.
// The cloud calls answer later, the pressed button saying "Please wait"
// meanwhile. A refusal or failure shows its sentence under the field it is
// about (or under the button when it is about none); successes the message bar.

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace pos {

class AppButton;
class AppDialog;
class AppTextField;
class CloudAccountService;
struct Error;
class InlineErrorBox;

class LoginSecurityScreen : public QWidget {
  Q_OBJECT
 public:
  explicit LoginSecurityScreen(CloudAccountService& service, QWidget* parent = nullptr);
  // In a dialog over the application window, with a close button.
  static AppDialog* open(CloudAccountService& service);

  void resendVerification();
  void openChangeEmail();
  void changeEmail();
  void linkEmailPassword();
  void sendCode();
  void linkPhone();

  bool hasPasswordSignIn() const { return hasPassword_; }
  bool changeFormOpen() const { return changeOpen_; }
  const std::optional<QString>& verificationId() const { return verificationId_; }
  // Null when the section that holds them is not shown.
  AppTextField* emailField() const { return email_; }
  AppTextField* passwordField() const { return password_; }
  AppTextField* confirmationField() const { return confirm_; }
  AppTextField* newEmailField() const { return newEmail_; }
  AppTextField* phoneField() const { return phone_; }
  AppTextField* codeField() const { return code_; }
  AppButton* linkEmailButton() const { return linkEmail_; }
  AppButton* sendCodeButton() const { return sendCode_; }
  QLabel* statusLabel() const { return status_; }
  AppButton* resendButton() const { return resend_; }
  AppButton* changeEmailButton() const { return changeSubmit_; }
  // The shown failure that belongs to no field; empty when none.
  QString errorMessage() const;

 private:
  void rebuild();
  void setBusy(AppButton* button, bool busy, const QString& key);
  void clearErrors();
  void refuse(AppTextField* field, const QString& key);
  void showFailure(const Error& error, AppButton* under, AppTextField* emailField, AppTextField* passwordField);

  CloudAccountService& service_;
  QVBoxLayout* body_;
  QWidget* content_ = nullptr;
  bool hasPassword_ = false;
  bool changeOpen_ = false;
  bool busy_ = false;
  std::optional<QString> verificationId_;
  QString emailText_, passwordText_, confirmText_, phoneText_;
  QLabel* status_ = nullptr;
  InlineErrorBox* error_ = nullptr;
  AppTextField* email_ = nullptr;
  AppTextField* password_ = nullptr;
  AppTextField* confirm_ = nullptr;
  AppTextField* newEmail_ = nullptr;
  AppTextField* phone_ = nullptr;
  AppTextField* code_ = nullptr;
  AppButton* resend_ = nullptr;
  AppButton* change_ = nullptr;
  AppButton* changeSubmit_ = nullptr;
  AppButton* linkEmail_ = nullptr;
  AppButton* sendCode_ = nullptr;
};

}  // namespace pos
