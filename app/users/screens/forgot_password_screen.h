#pragma once
// Forgot password ("/local/forgot"). Standalone: the recovery code and a new
// owner password; cloud stores with local sellers: the cloud account's
// password instead of the code; linked devices: only an explanation, since
// the password belongs to the host computer. Success signs the first owner
// in (and, with a code, shows the new code next).

#include <QWidget>

namespace pos {

class AppRouter;
class SessionController;

namespace users_ui {
class AuthPage;
class ErrorBox;
class FormField;
class MainButton;
}  // namespace users_ui

class ForgotPasswordScreen : public QWidget {
  Q_OBJECT
 public:
  ForgotPasswordScreen(SessionController& session, AppRouter* router, QWidget* parent = nullptr);
  void submit();
  void back();
  bool isBusy() const { return busy_; }
  QString errorText() const;
  // None on a linked device.
  users_ui::FormField* proofField() const { return proof_; }
  users_ui::FormField* newPasswordField() const { return newPassword_; }
  users_ui::FormField* confirmationField() const { return confirmation_; }
  users_ui::MainButton* resetButton() const { return reset_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void setBusy(bool busy);
  SessionController& session_;
  AppRouter* router_;
  bool busy_ = false;
  bool cloud_ = false;
  users_ui::AuthPage* page_;
  users_ui::FormField* proof_ = nullptr;
  users_ui::FormField* newPassword_ = nullptr;
  users_ui::FormField* confirmation_ = nullptr;
  users_ui::ErrorBox* error_ = nullptr;
  users_ui::MainButton* reset_ = nullptr;
};

// Upper-cased, with everything but A-Z and 0-9 removed.
QString normalizedRecoveryInput(const QString& text);

}  // namespace pos
