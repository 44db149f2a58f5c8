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

class AppButton;
class AppRouter;
class AppTextField;
class AuthCardHeader;
class AuthCardLayout;
class InlineErrorBox;
class SessionController;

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
  AppTextField* usernameField() const { return username_; }
  AppTextField* passwordField() const { return password_; }
  AppButton* signInButton() const { return signIn_; }
  AppButton* fingerprintButton() const { return fingerprint_; }
  AuthCardHeader* header() const { return header_; }
  AuthCardLayout* page() const { return page_; }

 private:
  void setBusy(bool busy);
  void setError(const QString& error);
  void showBiometricOwner(const std::optional<LocalUser>& owner);

  SessionController& session_;
  AppRouter* router_;
  bool switchUser_;
  bool busy_ = false;
  AuthCardLayout* page_;
  AuthCardHeader* header_;
  AppTextField* username_;
  AppTextField* password_;
  InlineErrorBox* error_;
  AppButton* signIn_;
  AppButton* fingerprint_;
  QList<QWidget*> actions_;
};

}  // namespace pos
