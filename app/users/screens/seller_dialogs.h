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

namespace users_ui {
class FormField;
}

// A new owner or seller of the open store (new users may only sell).
class AddSellerDialog : public users_ui::UsersDialog {
  Q_OBJECT
 public:
  AddSellerDialog(SessionController& session, QWidget* parent);
  void submit();
  void setRole(LocalUserRole role);
  LocalUserRole role() const { return role_; }
  users_ui::FormField* displayNameField() const { return displayName_; }
  users_ui::FormField* usernameField() const { return username_; }
  users_ui::FormField* passwordField() const { return password_; }
  users_ui::MainButton* saveButton() const { return save_; }

 private:
  SessionController& session_;
  LocalUserRole role_ = LocalUserRole::cashier;
  users_ui::FormField* displayName_;
  users_ui::FormField* username_;
  users_ui::FormField* password_;
  QPushButton* cashierChoice_;
  QPushButton* ownerChoice_;
  users_ui::MainButton* save_;
};

class ResetPasswordDialog : public users_ui::UsersDialog {
  Q_OBJECT
 public:
  ResetPasswordDialog(SessionController& session, const LocalUser& user, QWidget* parent);
  void submit();
  users_ui::FormField* passwordField() const { return password_; }
  users_ui::MainButton* saveButton() const { return save_; }

 private:
  SessionController& session_;
  LocalUser user_;
  users_ui::FormField* password_;
  users_ui::MainButton* save_;
};

class PermissionsDialog : public users_ui::UsersDialog {
  Q_OBJECT
 public:
  PermissionsDialog(SessionController& session, const LocalUser& user, QWidget* parent);
  void submit();
  const LocalPermissions& working() const { return working_; }
  QCheckBox* box(LocalPermission permission) const;
  users_ui::MainButton* saveButton() const { return save_; }

 private:
  SessionController& session_;
  LocalUser user_;
  LocalPermissions working_;
  QList<QCheckBox*> boxes_;
  users_ui::MainButton* save_;
};

// Asks only; deletes nothing itself.
class DeleteSellerConfirmDialog : public users_ui::UsersDialog {
  Q_OBJECT
 public:
  DeleteSellerConfirmDialog(const LocalUser& user, QWidget* parent);
  users_ui::MainButton* deleteButton() const { return delete_; }

 private:
  users_ui::MainButton* delete_;
};

}  // namespace pos
