#pragma once
// Local sign-in ("/local/sign-in") and switch user ("/switch-user"): user
// name and password, the remembered owner's fingerprint when this device can
// use it, forgot password and change mode. Signing in only changes the
// session; the route guard then leaves the page (switch user goes home).

#include <QWidget>
#include <optional>

#include "data/entities/local_user.h"

class QCheckBox;

namespace pos {

class AppRouter;
class SessionController;

namespace users_ui {
class AuthPage;
class CardHeader;
class ErrorBox;
class FormField;
class MainButton;
}  // namespace users_ui

class SignInScreen : public QWidget {
  Q_OBJECT
 public:
  SignInScreen(SessionController& session, AppRouter* router, bool switchUser, QWidget* parent = nullptr);

  void submit();
  void signInWithFingerprint();
  void cancel();
  void changeMode();

  bool isBusy() const { return busy_; }
  QString errorText() const;
  users_ui::FormField* usernameField() const { return username_; }
  users_ui::FormField* passwordField() const { return password_; }
  users_ui::MainButton* signInButton() const { return signIn_; }
  users_ui::MainButton* fingerprintButton() const { return fingerprint_; }
  users_ui::CardHeader* header() const { return header_; }
  users_ui::AuthPage* page() const { return page_; }

 private:
  void setBusy(bool busy);
  void setError(const QString& error);
  void showBiometricOwner(const std::optional<LocalUser>& owner);

  SessionController& session_;
  AppRouter* router_;
  bool switchUser_;
  bool busy_ = false;
  users_ui::AuthPage* page_;
  users_ui::CardHeader* header_;
  users_ui::FormField* username_;
  users_ui::FormField* password_;
  users_ui::ErrorBox* error_;
  users_ui::MainButton* signIn_;
  users_ui::MainButton* fingerprint_;
  QList<QWidget*> actions_;
};

}  // namespace pos
