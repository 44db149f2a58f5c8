#pragma once
// The app-wide owner of the session: restore at start, sign-in and sign-out,
// owner set-up, biometric sign-in, recovery, the owner permit and the store
// owner actions. Its operations are the only writers of the SessionState; each
// change is published with changed() (the shell's session holder follows it)
// and also updates the device-log contexts.
//
// Operations that verify or hash a password return a future whose Result is
// never an exception; they continue on the UI thread. The others run in place.
// Two operations may interleave at their waits; the state set last wins.
// UI thread only.

#include <QFuture>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "data/entities/local_user.h"
#include "data/entities/user.h"
#include "data/result.h"
#include "data/synced_clock.h"
#include "users/biometric_credential_store.h"
#include "users/log_contexts.h"
#include "users/session_ports.h"
#include "users/session_state.h"

namespace pos {

class AppDatabase;
class LocalUserRepository;
class OwnerPermitStore;
class SessionStore;
class UserRepository;

class SessionController : public QObject {
  Q_OBJECT
 public:
  // clock: the scope's; the session turns its cloud mode off exactly while a
  // standalone or linked store session is active.
  SessionController(AppDatabase& db, std::shared_ptr<SyncedClock> clock, std::shared_ptr<SessionStore> sessionStore,
                    std::shared_ptr<LocalUserRepository> users, std::shared_ptr<UserRepository> profiles,
                    std::shared_ptr<OwnerPermitStore> permits, SessionPorts ports = {}, QObject* parent = nullptr);
  ~SessionController() override;

  const SessionState& state() const { return state_; }
  const std::optional<User>& cloudUser() const { return cloudUser_; }
  SessionStore& sessionStore() const { return *store_; }
  SyncedClock& clock() const { return *clock_; }
  LocalUserRepository& users() const { return *users_; }

  // ---- Start ----
  // After one turn of the event loop: restore for standalone and linked
  // stores, else the cloud account's session (or the stored mode alone).
  void initAuth();
  // The session from the session preferences: signed out, owner set-up, the
  // stored user's session, or local sign-in.
  void restore();
  // The session for a signed-in cloud account from the sellers on this
  // device (not emitted; callers set it). Never asks the cloud.
  SessionState onCloudUser(const User& account);
  SessionState cloudSession(const User& account);
  // Emits onCloudUser(account).
  void applyCloudUser(const User& account);
  // The same once the store's sellers were read from the cloud (on a worker)
  // when no owner of the store is on this device; a failed read leaves the
  // account's session without sellers. At once when there is one.
  QFuture<void> applyCloudUserLater(const User& account);
  // Opens a store of this device (start screen); "Store not found" without an
  // active owner.
  Result<Unit> openLocalStore(const QString& storeId);

  SessionState buildSession(const QString& storeId, const LocalUser& user, AppMode mode, bool biometric);
  QFuture<Result<Unit>> startSession(const QString& storeId, const LocalUser& user, bool biometric);

  // ---- Sign-in and set-up ----
  // The user's id; failures: "No local store", invalidCredentials, userDisabled.
  QFuture<Result<QString>> signInWithPassword(const QString& username, const QString& password);
  // The owner set-up of the open store; the owner's id. Leaves a pending
  // recovery code to show first.
  QFuture<Result<QString>> createStore(const QString& storeName, const QString& displayName, const QString& username,
                                       const QString& password);
  Result<Unit> startStandaloneStore();
  void cancelOwnerSetup();

  // ---- Keeping the session current ----
  void refreshCurrentUser();
  void dropOwnerEditRight();
  void refreshOnCloudSellerChange();
  // A changed store profile enters the session.
  void applyStoreProfile(const User& profile);
  void clearCashCountRequired();
  // "login", "loginFailed", "logout"; never fails.
  void logDeviceEvent(const QString& action, const QString& name, const std::optional<QString>& userId);

  // ---- Biometric sign-in ----
  std::optional<LocalUser> biometricOwner();
  QFuture<Result<QString>> signInWithBiometrics(const QString& reason);
  QFuture<Result<Unit>> enableBiometric(const QString& password, const QString& reason);
  void disableBiometric();
  // Whether the platform prompt can be used (false on error).
  QFuture<bool> biometricAvailable();
  bool biometricEnabledForUser();

  // ---- Recovery ----
  QFuture<Result<Unit>> createRecoveryCode();
  void clearPendingRecoveryCode();
  QFuture<Result<QString>> recoverWithCode(const QString& newPassword, const QString& code);
  QFuture<Result<Unit>> resetOwnerPasswordWithCloud(const QString& accountPassword, const QString& newPassword);

  // ---- Leaving ----
  Result<Unit> logout();
  Result<Unit> signOutCloud();
  Result<Unit> signOut();
  // Leaves the store for the start screen. Signed in, only an owner may; with
  // nobody signed in, ownerPassword must be an active owner's password.
  QFuture<Result<Unit>> changeMode(const std::optional<QString>& ownerPassword);

  // ---- Store owner actions ----
  QFuture<Result<Unit>> deleteStore(const QString& password);
  std::optional<QString> sessionStoreName();
  QFuture<Result<Unit>> enableCloudSellers(const QString& displayName, const QString& password,
                                           const QString& username);

  // ---- Accessors ----
  std::optional<QString> currentStoreId() const;
  std::optional<QString> sessionStoreProfileId() const;
  // The owner permit of the open store (linked devices).
  std::optional<QString> ownerPermit() const;

 signals:
  void changed(const pos::SessionState& state);

 private:
  // The start's cloud account, once its answer came.
  void applyStartAccount(const User& account);
  void failedStart(const Error& error);
  void setState(SessionState state);
  void enterAsCloudOwner(const QString& storeId, const LocalUser& owner);
  QFuture<Result<Unit>> leaveForStart();
  BiometricCredentialStore biometrics() const;

  AppDatabase& db_;
  std::shared_ptr<SyncedClock> clock_;
  std::shared_ptr<SessionStore> store_;
  std::shared_ptr<LocalUserRepository> users_;
  std::shared_ptr<UserRepository> profiles_;
  std::shared_ptr<OwnerPermitStore> permits_;
  SessionPorts ports_;
  LogContextUpdater logContexts_;
  SessionState state_;
  std::optional<User> cloudUser_;
};

}  // namespace pos
