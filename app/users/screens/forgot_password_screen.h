#pragma once
// Forgot password ("/local/forgot"). Standalone: the recovery code and a new
// owner password; cloud stores with local sellers: the cloud account's
// password instead of the code; linked devices: only an explanation, since
// the password belongs to the host computer. Success signs the first owner
// in (and, with a code, shows the new code next).

#include <QWidget>

class QAbstractButton;

namespace pos {

class AppRouter;
class SessionController;

class AppButton;
class AppTextField;
class InlineErrorBox;

class ForgotPasswordScreen : public QWidget {
  Q_OBJECT
 public:
  ForgotPasswordScreen(SessionController& session, AppRouter* router, QWidget* parent = nullptr);
  void submit();
  void back();
  bool isBusy() const { return busy_; }
  QString errorText() const;
  // None on a linked device.
  AppTextField* proofField() const { return proof_; }
  AppTextField* newPasswordField() const { return newPassword_; }
  AppTextField* confirmationField() const { return confirmation_; }
  AppButton* resetButton() const { return reset_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void setBusy(bool busy);
  SessionController& session_;
  AppRouter* router_;
  bool busy_ = false;
  bool cloud_ = false;
  QAbstractButton* back_;
  AppTextField* proof_ = nullptr;
  AppTextField* newPassword_ = nullptr;
  AppTextField* confirmation_ = nullptr;
  InlineErrorBox* error_ = nullptr;
  AppButton* reset_ = nullptr;
};

// Upper-cased, with everything but A-Z and 0-9 removed.
QString normalizedRecoveryInput(const QString& text);

}  // namespace pos
