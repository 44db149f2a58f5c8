#pragma once
// Cloud sign-in and sign-up ("/sign-in"), on the signed-out page frame: the
// e-mail, the password with its eye button, in sign-up mode the
// confirmation, the main button, "Forgot password?" (sign-in mode) and the
// mode link. Fields are checked on submit; the account call runs under
// "Please wait"; a sign-up ends signed out in sign-in mode.

#include <QWidget>

#include "data/result.h"

class QLabel;
class QToolButton;

namespace pos {

class AppButton;
class AppRouter;
class AppTextField;
class CloudAccountService;

class CloudSignInScreen : public QWidget {
  Q_OBJECT
 public:
  CloudSignInScreen(CloudAccountService& service, AppRouter* router, QWidget* parent = nullptr);

  void submit();
  void toggleMode();
  void forgotPassword();
  void togglePasswordVisibility();

  bool isSignUp() const { return signUp_; }
  bool isBusy() const { return busy_; }
  bool passwordObscured() const;
  AppTextField* emailField() const { return email_; }
  AppTextField* passwordField() const { return password_; }
  AppTextField* confirmationField() const { return confirm_; }
  AppButton* mainButton() const { return main_; }
  AppButton* forgotButton() const { return forgot_; }
  AppButton* modeButton() const { return mode_; }
  QToolButton* eyeButton() const;
  // The rule message under each field; empty when none.
  QString emailError() const;
  QString passwordError() const;
  QString confirmationError() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyMode();
  void retranslate();
  void setBusy(bool busy);
  void clearErrors();
  bool validate();
  void showFailure(const Error& error);

  CloudAccountService& service_;
  AppRouter* router_;
  bool signUp_ = false;
  bool busy_ = false;
  QLabel* title_ = nullptr;
  AppTextField* email_;
  AppTextField* password_;
  AppTextField* confirm_;
  AppButton* main_;
  AppButton* forgot_;
  AppButton* mode_;
};

}  // namespace pos
