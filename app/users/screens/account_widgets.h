#pragma once
// The account area: the header card of the settings hub (who is signed in,
// role, store, sync and connection chips), the sign-out button with its
// confirmation, and the status badge value the header shows. The settings
// hub on "/account" is the store subsystem's.

#include <QFrame>
#include <QPushButton>
#include <QString>
#include <functional>
#include <optional>

#include "shell/widgets/app_button.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace pos {

class AppRouter;
class AppTextField;
class SessionController;
struct SessionState;
struct User;

enum class StatusBadgeKind { ok, syncing, problem, idle };

struct StatusBadge {
  StatusBadgeKind kind = StatusBadgeKind::idle;
  QString textKey = QStringLiteral("syncNotShared");
  std::optional<int> count;
  std::optional<int> total;
  // The translated key with "{count}" replaced (0 when none).
  QString text() const;
  QColor color(const QColor& primary, const QColor& error, const QColor& muted) const;
};

// What the header needs of the cloud and LAN subsystems; empty until they
// provide it (then: no cloud profile, offline, the idle badge).
struct AccountHeaderInputs {
  std::function<std::optional<User>()> cloudProfile;
  std::function<bool()> online;
  std::function<StatusBadge()> badge;
  std::function<void()> statusAction;
  // Calls onChange (while receiver lives) whenever the badge may differ.
  std::function<void(QObject* receiver, std::function<void()> onChange)> watch;
};

class HeaderText;

// The title, the subtitle and the connection chip are painted by the card in
// the places their labels had in its layout; the avatar and the status chip
// (a button) stay widgets.
class AccountHeaderCard : public QFrame {
  Q_OBJECT
 public:
  AccountHeaderCard(SessionController& session, AccountHeaderInputs inputs = {}, QWidget* parent = nullptr);
  ~AccountHeaderCard() override;
  QString titleText() const;
  QString subtitleText() const;
  QString connectionText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  // The card's one style sheet (the avatar and the status chip): one sheet
  // on the card instead of one on each of them.
  QString sheetFor(const QColor& status, bool letterAvatar) const;
  SessionController& session_;
  AccountHeaderInputs inputs_;
  QLabel* avatar_;
  HeaderText* title_;
  HeaderText* subtitle_;
  QPushButton* status_;
  HeaderText* connection_;
  QColor connectionColor_;
};

// "signOut" in the error colour; asks first, then signs out and goes to
// "/start" (the guard shows local sign-in while local users govern access).
class SignOutButton : public AppButton {
  Q_OBJECT
 public:
  SignOutButton(SessionController& session, AppRouter* router, QWidget* parent = nullptr);
  void confirmAndSignOut();
  // The flow after confirming (the cash count and sync refusal of other
  // subsystems are asked through these when they exist).
  void signOutNow();
  std::function<bool()> isCloudSyncing;
  std::function<bool()> askCountOnSignOut;

 private:
  SessionController& session_;
  AppRouter* router_;
};

// The account photo as a 96 circle with a camera button at its lower corner:
// the picked file, else the picture at the photo address when it can be
// read here, else a person icon. Tapping either runs the photo action.
class ProfilePhotoPicker : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSide = 96;
  explicit ProfilePhotoPicker(std::function<void()> photoAction, QWidget* parent = nullptr);
  void setPhoto(const std::optional<QString>& pickedFile, const std::optional<QString>& photoUrl);
  // A picture (not the person icon) is shown.
  bool showsPicture() const { return showsPicture_; }
  QAbstractButton* cameraButton() const { return camera_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> photoAction_;
  QLabel* circle_;
  QLabel* person_;
  QAbstractButton* camera_;
  bool showsPicture_ = false;
};

// The account card of the account and store page: the photo, the name field
// (its changes go to onName), the phone and e-mail when not empty, and the
// way to the login and security page.
class AccountProfileSection : public QFrame {
  Q_OBJECT
 public:
  AccountProfileSection(std::function<void(const QString&)> onName, std::function<void()> photoAction,
                        std::function<void()> openLoginSecurity, QWidget* parent = nullptr);
  AppTextField* nameField() const { return name_; }
  ProfilePhotoPicker* photo() const { return photo_; }
  void show(const std::optional<QString>& pickedFile, const std::optional<QString>& photoUrl,
            const std::optional<QString>& phone, const std::optional<QString>& email);
  QString phoneText() const;
  QString emailText() const;
  using QFrame::show;

 private:
  ProfilePhotoPicker* photo_;
  AppTextField* name_;
  QLabel* phone_;
  QLabel* email_;
  QWidget* phoneRow_;
  QWidget* emailRow_;
};

}  // namespace pos
