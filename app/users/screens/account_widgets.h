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

class QLabel;

namespace pos {

class AppRouter;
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
};

class AccountHeaderCard : public QFrame {
  Q_OBJECT
 public:
  AccountHeaderCard(SessionController& session, AccountHeaderInputs inputs = {}, QWidget* parent = nullptr);
  QString titleText() const;
  QString subtitleText() const;

 private:
  void rebuild();
  SessionController& session_;
  AccountHeaderInputs inputs_;
  QLabel* avatar_;
  QLabel* title_;
  QLabel* subtitle_;
  QPushButton* status_;
  QLabel* connection_;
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

}  // namespace pos
