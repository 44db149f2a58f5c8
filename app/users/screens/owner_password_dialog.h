#pragma once
// A dialog that asks the owner's password for one action: a hint, the
// hidden password field, the error box, "cancel" and the action's button.
// The action runs only with a non-empty password and only once at a time;
// success closes the dialog with true, a failure shows its text and empties
// the field so that the password is typed again.

#include <QFuture>
#include <functional>

#include "data/result.h"
#include "users/screens/users_dialog.h"

namespace pos {

class SessionController;

class AppButton;
class AppTextField;

class OwnerPasswordDialog : public users_ui::UsersDialog {
  Q_OBJECT
 public:
  using Action = std::function<QFuture<Result<Unit>>(const QString& password)>;
  OwnerPasswordDialog(const QString& title, const QString& hint, Action action, QWidget* parent,
                      const QString& confirmLabel = {});
  void submit();
  AppTextField* passwordField() const { return password_; }
  AppButton* confirmButton() const { return confirm_; }

 private:
  Action action_;
  AppTextField* password_;
  AppButton* confirm_;
};

// Turns on fingerprint sign-in for the signed-in owner on this device
// (on a linked device this also asks the host for the owner permit).
class BiometricEnableDialog : public OwnerPasswordDialog {
  Q_OBJECT
 public:
  BiometricEnableDialog(SessionController& session, QWidget* parent);
};

}  // namespace pos
