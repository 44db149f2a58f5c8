#pragma once
// Owner set-up ("/local/setup"): the new store's name and its first owner.
// Success leaves a recovery code pending, so the route guard moves on to the
// recovery-code page. Back (the bar's button or the back key) leaves the
// set-up for the start screen, except while the store is being created.

#include <QWidget>

namespace pos {

class SessionController;

namespace users_ui {
class AuthPage;
class ErrorBox;
class FormField;
class MainButton;
}  // namespace users_ui

class OwnerSetupScreen : public QWidget {
  Q_OBJECT
 public:
  explicit OwnerSetupScreen(SessionController& session, QWidget* parent = nullptr);
  void submit();
  void back();
  bool isBusy() const { return busy_; }
  QString errorText() const;
  users_ui::FormField* storeNameField() const { return storeName_; }
  users_ui::FormField* displayNameField() const { return displayName_; }
  users_ui::FormField* usernameField() const { return username_; }
  users_ui::FormField* passwordField() const { return password_; }
  users_ui::FormField* confirmationField() const { return confirmation_; }
  users_ui::MainButton* createButton() const { return create_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void setBusy(bool busy);
  SessionController& session_;
  bool busy_ = false;
  users_ui::AuthPage* page_;
  users_ui::FormField* storeName_;
  users_ui::FormField* displayName_;
  users_ui::FormField* username_;
  users_ui::FormField* password_;
  users_ui::FormField* confirmation_;
  users_ui::ErrorBox* error_;
  users_ui::MainButton* create_;
};

}  // namespace pos
