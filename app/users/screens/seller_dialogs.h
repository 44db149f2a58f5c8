#pragma once
// The dialogs of the sellers page. Each closes with true (accept) only after
// its change was stored; any other way out changes nothing on the page.

#include <QList>

#include "data/entities/local_permission.h"
#include "data/entities/local_user.h"
#include "users/screens/users_dialog.h"

class QCheckBox;
class QPushButton;

namespace pos {

class SessionController;

class AppButton;
class AppTextField;

// A new owner or seller of the open store (new users may only sell).
class AddSellerDialog : public users_ui::UsersDialog {
  Q_OBJECT
 public:
  AddSellerDialog(SessionController& session, QWidget* parent);
  void submit();
  void setRole(LocalUserRole role);
  LocalUserRole role() const { return role_; }
  AppTextField* displayNameField() const { return displayName_; }
  AppTextField* usernameField() const { return username_; }
  AppTextField* passwordField() const { return password_; }
  AppButton* saveButton() const { return save_; }

 private:
  SessionController& session_;
  LocalUserRole role_ = LocalUserRole::cashier;
  AppTextField* displayName_;
  AppTextField* username_;
  AppTextField* password_;
  QPushButton* cashierChoice_;
  QPushButton* ownerChoice_;
  AppButton* save_;
};

class ResetPasswordDialog : public users_ui::UsersDialog {
  Q_OBJECT
 public:
  ResetPasswordDialog(SessionController& session, const LocalUser& user, QWidget* parent);
  void submit();
  AppTextField* passwordField() const { return password_; }
  AppButton* saveButton() const { return save_; }

 private:
  SessionController& session_;
  LocalUser user_;
  AppTextField* password_;
  AppButton* save_;
};

class PermissionsDialog : public users_ui::UsersDialog {
  Q_OBJECT
 public:
  PermissionsDialog(SessionController& session, const LocalUser& user, QWidget* parent);
  void submit();
  const LocalPermissions& working() const { return working_; }
  QCheckBox* box(LocalPermission permission) const;
  AppButton* saveButton() const { return save_; }

 private:
  SessionController& session_;
  LocalUser user_;
  LocalPermissions working_;
  QList<QCheckBox*> boxes_;
  AppButton* save_;
};

// Asks only; deletes nothing itself.
class DeleteSellerConfirmDialog : public users_ui::UsersDialog {
  Q_OBJECT
 public:
  DeleteSellerConfirmDialog(const LocalUser& user, QWidget* parent);
  AppButton* deleteButton() const { return delete_; }

 private:
  AppButton* delete_;
};

}  // namespace pos
