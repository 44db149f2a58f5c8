#pragma once
// Login and security of the cloud account: whether the e-mail is verified, a
// new verification mail, a change of address, and the other ways to sign in
// (an e-mail with a password, a phone number confirmed by an SMS code).
// Built from the cloud user the client holds; rebuilt after each change.
// Refusals and failures open the error dialog, successes the message bar.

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

 private:
  void rebuild();
  void setBusy(AppButton* button, bool busy, const QString& key);
  void fail(const QString& text);

  CloudAccountService& service_;
  QVBoxLayout* body_;
  QWidget* content_ = nullptr;
  bool hasPassword_ = false;
  bool changeOpen_ = false;
  std::optional<QString> verificationId_;
  QString emailText_, passwordText_, confirmText_, phoneText_;
  QLabel* status_ = nullptr;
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
