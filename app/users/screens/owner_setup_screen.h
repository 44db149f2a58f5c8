#pragma once
// Owner set-up ("/local/setup"): the new store's name and its first owner.
// Success leaves a recovery code pending, so the route guard moves on to the
// recovery-code page. Back (the bar's button or the back key) leaves the
// set-up for the start screen, except while the store is being created.

#include <QWidget>

class QAbstractButton;

namespace pos {

class SessionController;

class AppButton;
class AppTextField;
class InlineErrorBox;

class OwnerSetupScreen : public QWidget {
  Q_OBJECT
 public:
  explicit OwnerSetupScreen(SessionController& session, QWidget* parent = nullptr);
  void submit();
  void back();
  bool isBusy() const { return busy_; }
  QString errorText() const;
  AppTextField* storeNameField() const { return storeName_; }
  AppTextField* displayNameField() const { return displayName_; }
  AppTextField* usernameField() const { return username_; }
  AppTextField* passwordField() const { return password_; }
  AppTextField* confirmationField() const { return confirmation_; }
  AppButton* createButton() const { return create_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void setBusy(bool busy);
  SessionController& session_;
  bool busy_ = false;
  QAbstractButton* back_;
  AppTextField* storeName_;
  AppTextField* displayName_;
  AppTextField* username_;
  AppTextField* password_;
  AppTextField* confirmation_;
  InlineErrorBox* error_;
  AppButton* create_;
};

}  // namespace pos
