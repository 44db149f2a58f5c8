#pragma once
// The only code that reads and writes LocalUser and LocalStoreRecovery rows:
// users and their passwords, the owner checks, the stores of this device and
// the recovery code. Every operation returns a Result (a failure holds a
// LocalUserException or the caught error) except the few marked "throws".
// Operations that derive a key return a future: the derivation runs on the
// thread pool and the database work continues on the UI thread.
//
// Held in a shared_ptr (pending continuations keep it alive). UI thread only.

#include <QFuture>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "data/entities/local_permission.h"
#include "data/entities/local_user.h"
#include "data/result.h"
#include "data/row_map.h"
#include "users/local_user_error.h"
#include "users/password_hash.h"

namespace pos {

class AppDatabase;
class SessionStore;

struct LocalStoreEntry {
  QString storeId;
  std::optional<QString> storeName;  // trimmed; none when empty
  bool operator==(const LocalStoreEntry&) const = default;
};

// A recovery with the store's code: the owner as stored after the reset and
// the new code in its display form.
struct RecoveryResult {
  LocalUser user;
  QString code;
};

// The fixed prefix of biometric stamps; the LAN host computes the same stamp
// for its owner checks, so it must never change.
inline constexpr char kBiometricStampPrefix[] = "vykbio01";
// SHA-256 hex of prefix + hash + ":" + salt + ":" + iterations.
QString computeBiometricStamp(const QString& passwordHash, const QString& salt, qint64 iterations);

// True for a database error raised by a UNIQUE constraint.
bool isUniqueConstraintError(const Error& error);

class LocalUserRepository : public std::enable_shared_from_this<LocalUserRepository> {
 public:
  LocalUserRepository(AppDatabase& db, std::shared_ptr<SessionStore> sessionStore);

  // Owners first, then by user name ignoring case.
  Result<QList<LocalUser>> listUsers(const QString& storeId);
  Result<std::optional<LocalUser>> findById(const QString& id);
  // Case-insensitive user name within the store; throws.
  std::optional<RowMap> findRowByUsername(const QString& storeId, const QString& username);

  // invalidCredentials for an unknown name or a wrong password; userDisabled
  // only after the right password.
  QFuture<Result<LocalUser>> verifyLogin(const QString& password, const QString& storeId, const QString& username);
  // True when the password is that of an active owner of the session's store.
  QFuture<bool> verifyOwnerPassword(const QString& password);

  // New users get only `sell`.
  QFuture<Result<LocalUser>> createUser(const std::optional<QString>& displayName, const QString& password,
                                        LocalUserRole role, const QString& storeId, const QString& username);
  Result<Unit> setPermissions(const LocalPermissions& permissions, const QString& userId);
  // Never deactivates the last active owner of a store.
  Result<Unit> setActive(bool active, const QString& userId);
  QFuture<Result<Unit>> setPassword(const QString& password, const QString& userId);
  // Never deletes the last active owner of a store.
  Result<Unit> deleteUser(const QString& userId);
  // Takes back the owner row of a store set-up that did not complete; the
  // last-owner rule does not apply to a store that was never made.
  Result<Unit> takeBackNewOwner(const QString& userId);

  Result<bool> hasActiveOwner(const QString& storeId);
  qint64 countActiveOwners(const QString& storeId);  // throws

  // Stores with at least one owner row on this device, newest first owner first.
  Result<QList<LocalStoreEntry>> listLocalStores();
  // Names compared trimmed, inner white space collapsed, case ignored.
  bool isStoreNameTaken(const QString& storeName, const std::optional<QString>& excludeStoreId);

  // None when the user does not exist; throws.
  std::optional<QString> biometricStamp(const QString& userId);

  // Replaces the store's code; the result is the new code's display form.
  QFuture<Result<QString>> createRecoveryCode(const QString& storeId);
  // Resets the first owner (also when inactive, which becomes active) and
  // replaces the code. Checks in this order: new password, stored code, typed code.
  QFuture<Result<RecoveryResult>> recoverWithCode(const QString& newPassword, const QString& code,
                                                  const QString& storeId);
  QFuture<Result<LocalUser>> resetFirstOwnerPassword(const QString& newPassword, const QString& storeId);

  AppDatabase& database() const { return db_; }

 private:
  std::optional<RowMap> firstOwnerRow(const QString& storeId);
  void writePassword(const QString& userId, const PasswordHash& hash, bool reactivate);
  Result<LocalUser> reload(const QString& userId);

  AppDatabase& db_;
  std::shared_ptr<SessionStore> session_;
};

}  // namespace pos
