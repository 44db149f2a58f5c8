#pragma once
// The one immutable session value: which store is open on this device, in
// which mode, who is signed in, and what the router must show next. Only the
// session controller replaces it; the route guard and the screens read it.

#include <QString>
#include <optional>

#include "data/entities/local_permission.h"
#include "data/entities/local_user.h"
#include "data/entities/user.h"

namespace pos {

// The store mode, stored by name in the session preferences.
enum class AppMode { none, standalone, linked, cloud };

QString appModeName(AppMode mode);
// Exact names; anything else is none.
AppMode appModeFromName(const QString& name);

// An owner may do everything; any other role what its set grants.
inline bool userHasPermission(const LocalUser& user, LocalPermission permission) {
  return user.role == LocalUserRole::owner || user.permissions.count(permission) > 0;
}

struct SessionState {
  bool loading = false;
  std::optional<User> user;  // the store account; none while nobody is signed in
  AppMode mode = AppMode::none;
  std::optional<LocalUser> localUser;
  bool needsOwnerSetup = false;
  std::optional<QString> pendingRecoveryCode;
  bool cloudSellersEnabled = false;
  bool ownerEditAllowed = false;
  bool cashCountRequired = false;

  bool operator==(const SessionState&) const = default;

  // The value before the start-up operation produced the first real state.
  static SessionState initial() {
    SessionState s;
    s.loading = true;
    return s;
  }
  static SessionState signedOut() { return SessionState{}; }
  static SessionState ownerSetup(AppMode mode) {
    SessionState s;
    s.mode = mode;
    s.needsOwnerSetup = true;
    return s;
  }
  static SessionState localSignIn(AppMode mode) {
    SessionState s;
    s.mode = mode;
    return s;
  }
  static SessionState cloudLocalSignIn() {
    SessionState s;
    s.mode = AppMode::cloud;
    s.cloudSellersEnabled = true;
    return s;
  }
  static SessionState cloudSession(const User& account) {
    SessionState s;
    s.user = account;
    s.mode = AppMode::cloud;
    return s;
  }

  // Access is governed by local users.
  bool isLocalMode() const {
    switch (mode) {
      case AppMode::standalone:
      case AppMode::linked: return true;
      case AppMode::cloud: return cloudSellersEnabled;
      case AppMode::none: break;
    }
    return false;
  }
  bool isOwner() const {
    if (!isLocalMode()) return true;
    return localUser && localUser->role == LocalUserRole::owner;
  }
  bool canOwnerEdit() const {
    if (!isOwner()) return false;
    return mode == AppMode::linked ? ownerEditAllowed : true;
  }
  bool ownerEditLocked() const { return isOwner() && mode == AppMode::linked && !ownerEditAllowed; }
  bool isLinked() const { return mode == AppMode::linked; }
  bool hasPermission(LocalPermission permission) const {
    if (!isLocalMode()) return true;
    return localUser && userHasPermission(*localUser, permission);
  }
  bool canSell() const { return isLocalMode() && localUser && hasPermission(LocalPermission::sell); }

  // Replaces any of the four fields that are given; the others stay.
  SessionState copyWithUser(std::optional<User> newUser = std::nullopt,
                            std::optional<LocalUser> newLocalUser = std::nullopt,
                            std::optional<bool> newOwnerEditAllowed = std::nullopt,
                            std::optional<bool> newCashCountRequired = std::nullopt) const {
    SessionState s = *this;
    if (newUser) s.user = std::move(newUser);
    if (newLocalUser) s.localUser = std::move(newLocalUser);
    if (newOwnerEditAllowed) s.ownerEditAllowed = *newOwnerEditAllowed;
    if (newCashCountRequired) s.cashCountRequired = *newCashCountRequired;
    return s;
  }
  SessionState withPendingRecoveryCode(std::optional<QString> code) const {
    SessionState s = *this;
    s.pendingRecoveryCode = std::move(code);
    return s;
  }
  SessionState withCloudSellersEnabled() const {
    SessionState s = *this;
    s.cloudSellersEnabled = true;
    s.ownerEditAllowed = false;
    s.cashCountRequired = false;
    return s;
  }
};

}  // namespace pos
