#pragma once
// Turns on local sellers for a cloud account: the owner chooses a display
// name, a username and a password; every device of the account then asks
// for a username. The passwords must match before anything is created.

#include <functional>

#include "users/screens/users_dialog.h"

namespace pos {

class AppTextField;
class SessionController;

class EnableCloudSellersDialog : public users_ui::UsersDialog {
  Q_OBJECT
 public:
  // enabled: runs once the owner exists (the cloud push of the new user).
  EnableCloudSellersDialog(SessionController& session, std::function<void()> enabled, QWidget* parent);
  void submit();
  AppTextField* displayNameField() const { return name_; }
  AppTextField* usernameField() const { return username_; }
  AppTextField* passwordField() const { return password_; }
  AppTextField* confirmField() const { return confirm_; }

 private:
  SessionController& session_;
  std::function<void()> enabled_;
  AppTextField* name_;
  AppTextField* username_;
  AppTextField* password_;
  AppTextField* confirm_;
};

}  // namespace pos
