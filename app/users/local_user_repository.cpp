/*
 * Manages the local users of a store in the database: sign-in, creation, permissions, passwords,
 * removal and recovery of the first owner. Quick work runs in place and returns a Result; work
 * that needs a password hash first checks its input, then continues in a callback once the hash is
 * ready. The database may have changed by then, so the callbacks deal with rows that were added or
 * removed in between. Callbacks that need the repository hold it by shared_from_this, so it must
 * be owned by a shared_ptr.
 */
#include "users/local_user_repository.h"

#include <QCryptographicHash>
#include <QPromise>
#include <QRegularExpression>
#include <memory>

#include "data/db/app_database.h"
#include "data/entities/record_reader.h"
#include "data/platform/app_context.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "users/async_support.h"
#include "users/recovery_code.h"
#include "users/session_store.h"

namespace pos {

namespace {
const QString kOwner = QStringLiteral("owner");

// The hash column is a parameter because users keep theirs in passwordHash and recovery rows in
// codeHash, next to the same salt and iterations columns. Missing values become empty texts and 0.
PasswordHash storedHash(const RowMap& row, const QString& hashColumn) {
  return PasswordHash{textForm(row.value(hashColumn)).value_or(QString()),
                      textForm(row.value(QStringLiteral("salt"))).value_or(QString()),
                      readStrictInt(row.value(QStringLiteral("iterations"))).value_or(0)};
}

// Throws on an unreadable row, so callers need guarded or a callback that passes the error on.
LocalUser userOf(const RowMap& row) {
  auto r = LocalUser::fromMap(row);
  if (r.isFailure()) throw MessageException(r.error().toString());
  return r.data();
}

// Makes names comparable: "  Corner   Shop " and "corner shop" both become "corner shop".
QString normalizedStoreName(const QString& name) {
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  return name.trimmed().replace(spaces, QStringLiteral(" ")).toLower();
}
}  // namespace

// Hash ab, salt cd and 1000 iterations are hashed as the prefix followed by ab:cd:1000, giving 64
// hex digits. A change to any part, the prefix included, makes stamps saved earlier stop matching.
QString computeBiometricStamp(const QString& passwordHash, const QString& salt, qint64 iterations) {
  const QString text = QLatin1String(kBiometricStampPrefix) + passwordHash + QLatin1Char(':') + salt +
                       QLatin1Char(':') + QString::number(iterations);
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool isUniqueConstraintError(const Error& error) { return error.is(DatabaseError::unique); }

LocalUserRepository::LocalUserRepository(AppDatabase& db, std::shared_ptr<SessionStore> sessionStore)
    : db_(db), session_(std::move(sessionStore)) {}

Result<QList<LocalUser>> LocalUserRepository::listUsers(const QString& storeId) {
  return guarded([&] {
    QList<LocalUser> users;
    // Owners come first, then the others, each group by name without regard to ASCII case. One
    // unreadable row fails the whole list.
    for (const RowMap& row :
         db_.select(QStringLiteral("SELECT * FROM \"LocalUser\" WHERE storeId = ? ORDER BY CASE role WHEN 'owner' "
                                   "THEN 0 ELSE 1 END, username COLLATE NOCASE"),
                    {storeId}))
      users << userOf(row);
    return users;
  });
}

Result<std::optional<LocalUser>> LocalUserRepository::findById(const QString& id) {
  return guarded([&]() -> std::optional<LocalUser> {
    auto row = db_.selectOne(QStringLiteral("SELECT * FROM \"LocalUser\" WHERE id = ? LIMIT 1"), {id});
    if (!row) return std::nullopt;
    return userOf(*row);
  });
}

// NOCASE folds only the ASCII letters: Anna finds anna, but Ä does not find ä. May throw; the
// callers catch.
std::optional<RowMap> LocalUserRepository::findRowByUsername(const QString& storeId, const QString& username) {
  return db_.selectOne(
      QStringLiteral("SELECT * FROM \"LocalUser\" WHERE storeId = ? AND username = ? COLLATE NOCASE LIMIT 1"),
      {storeId, username});
}

// Only the user name is trimmed; the password is checked exactly as given. An unknown name and a
// wrong password give the same refusal.
QFuture<Result<LocalUser>> LocalUserRepository::verifyLogin(const QString& password, const QString& storeId,
                                                            const QString& username) {
  std::optional<RowMap> row;
  try {
    row = findRowByUsername(storeId, username.trimmed());
  } catch (...) {
    return readyFailure<LocalUser>(Error::fromCurrentException());
  }
  if (!row) return readyFailure<LocalUser>(localUserError(LocalUserError::invalidCredentials));
  // The callback works on its own copy of the row, so the user it returns is as it was when the
  // check began.
  const RowMap found = *row;
  return thenSync(verifyPasswordHash(password, storedHash(found, QStringLiteral("passwordHash"))),
                  [found](bool ok) -> Result<LocalUser> {
                    if (!ok) return Failure(localUserError(LocalUserError::invalidCredentials));
                    const LocalUser user = userOf(found);
                    // Comes after the password check, so a disabled user learns of it only with
                    // the right password; otherwise the answer is invalidCredentials.
                    if (!user.isActive) return Failure(localUserError(LocalUserError::userDisabled));
                    return Success(user);
                  });
}

QFuture<bool> LocalUserRepository::verifyOwnerPassword(const QString& password) {
  const auto storeId = session_->storeId();
  // No open store or an empty password answers false without reading any user.
  if (!storeId || password.isEmpty()) return readyFuture(false);
  QStringList owners;
  // A failed listing counts as no owners and so ends in false. Disabled owners are in the list
  // too, but verifyLogin refuses them.
  for (const LocalUser& u : listUsers(*storeId).valueOr({}))
    if (u.role == LocalUserRole::owner) owners << u.username;
  // One owner after the other; the first that signs in with the password wins.
  // A failed sign-in, or one that threw, tries the next owner; none left
  // answers false.
  struct Loop final : detail::StepJob {
    Loop(std::shared_ptr<LocalUserRepository> self, QString password, QString storeId, QStringList rest,
         std::shared_ptr<QPromise<bool>> answer)
        : self(std::move(self)), password(std::move(password)), storeId(std::move(storeId)), rest(std::move(rest)),
          answer(std::move(answer)) {}
    // Signs in as the next owner, or answers false when none is left.
    static void next(std::shared_ptr<Loop> loop) {
      // Each path ends in either one further step or one finish, because the shared promise takes
      // a single answer.
      if (loop->rest.isEmpty()) return loop->finish(false);
      const QString name = loop->rest.takeFirst();
      loop->login = loop->self->verifyLogin(loop->password, loop->storeId, name);
      // The copy of the future is taken first, since the call below moves loop away.
      QFuture<void> login(loop->login);
      detail::runWhenFinished(login, appContinuationContext(), std::move(loop));
    }
    void run() override {
      bool signedIn = false;
      try {
        signedIn = login.result().isSuccess();
      } catch (...) {
        return finish(false);
      }
      if (signedIn) return finish(true);
      // The next round gets its own Loop with the shortened list and the same promise. With owners
      // A and B, rest is [B] while A is tried and empty while B is tried; if B fails too, next
      // answers false.
      next(std::make_shared<Loop>(self, password, storeId, rest, answer));
    }
    // Answers as well, so that the caller's future does not stay open.
    void gone() override { finish(false); }
    void finish(bool value) {
      answer->addResult(value);
      answer->finish();
    }
    std::shared_ptr<LocalUserRepository> self;
    QString password;
    QString storeId;
    QStringList rest;
    std::shared_ptr<QPromise<bool>> answer;
    QFuture<Result<LocalUser>> login;
  };
  auto answer = std::make_shared<QPromise<bool>>();
  answer->start();
  QFuture<bool> out = answer->future();
  // Without any owner this call finishes the promise at once, and the returned future already
  // holds false.
  Loop::next(std::make_shared<Loop>(shared_from_this(), password, *storeId, owners, answer));
  return out;
}

// The cheap refusals come before the hashing: empty name, unfit password, name in use. Owners are
// held to their own password rule through the second argument of validatePassword.
QFuture<Result<LocalUser>> LocalUserRepository::createUser(const std::optional<QString>& displayName,
                                                           const QString& password, LocalUserRole role,
                                                           const QString& storeId, const QString& username) {
  const QString name = username.trimmed();
  if (name.isEmpty()) return readyFailure<LocalUser>(localUserError(LocalUserError::usernameRequired));
  if (auto kind = validatePassword(password, role == LocalUserRole::owner))
    return readyFailure<LocalUser>(localUserError(*kind));
  try {
    // This early look spares the hashing for a name in use, but does not reserve the name; the
    // insert below has the last word.
    if (findRowByUsername(storeId, name)) return readyFailure<LocalUser>(localUserError(LocalUserError::usernameTaken));
  } catch (...) {
    return readyFailure<LocalUser>(Error::fromCurrentException());
  }
  // A display name of blanks only is treated as none.
  const QString label = displayName.value_or(QString()).trimmed();
  auto self = shared_from_this();
  return thenSync(hashPassword(password), [self, name, label, role, storeId](PasswordHash hash) -> Result<LocalUser> {
    LocalUser user;
    user.id = newRandomId(QStringLiteral("luser"));
    user.storeId = storeId;
    user.username = name;
    if (!label.isEmpty()) user.displayName = label;
    user.role = role;
    user.isActive = true;
    // Set on the returned object only: the INSERT names no permissions column, so the row takes
    // that column's default.
    user.permissions = {LocalPermission::sell};
    // One text serves both createdAt and updatedAt, so a new row has equal times.
    const QString now = syncedNowText();
    try {
      self->db_.run(QStringLiteral("INSERT INTO \"LocalUser\" (id, storeId, username, displayName, role, passwordHash, "
                                   "salt, iterations, isActive, createdAt, updatedAt) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)"),
                    {user.id, storeId, name, noneOr(user.displayName), localUserRoleName(role), hash.hash, hash.salt,
                     hash.iterations, now, now});
    } catch (...) {
      const Error e = Error::fromCurrentException();
      // Another user may have taken the name while the hash was computed; the database's unique
      // rule then reports it, and the caller sees the same refusal as from the early look.
      if (isUniqueConstraintError(e)) return Failure(localUserError(LocalUserError::usernameTaken));
      return Failure(e);
    }
    return Success(user);
  });
}

Result<Unit> LocalUserRepository::setPermissions(const LocalPermissions& permissions, const QString& userId) {
  return guarded([&] {
    const qint64 n = db_.run(QStringLiteral("UPDATE \"LocalUser\" SET permissions = ?, updatedAt = ? WHERE id = ?"),
                             {encodePermissions(permissions), syncedNowText(), userId});
    // The update tells a missing user only by changing 0 rows.
    if (n == 0) throw LocalUserException(LocalUserError::userNotFound);
    return Unit{};
  });
}

Result<Unit> LocalUserRepository::setActive(bool active, const QString& userId) {
  return guarded([&] {
    // Reading the user, counting the owners and writing belong in one transaction, so that the
    // count still holds when the row changes.
    db_.transaction([&] {
      auto row = db_.selectOne(QStringLiteral("SELECT * FROM \"LocalUser\" WHERE id = ? LIMIT 1"), {userId});
      if (!row) throw LocalUserException(LocalUserError::userNotFound);
      const LocalUser user = userOf(*row);
      // Only switching off an owner who is active now can lower the count. With one active owner
      // the count is 1 and the call is refused; with two it goes through. An owner already
      // disabled passes without being counted.
      if (!active && user.isActive && user.role == LocalUserRole::owner && countActiveOwners(user.storeId) <= 1)
        throw LocalUserException(LocalUserError::lastOwner);
      db_.run(QStringLiteral("UPDATE \"LocalUser\" SET isActive = ?, updatedAt = ? WHERE id = ?"),
              {active ? 1 : 0, syncedNowText(), userId});
    });
    return Unit{};
  });
}

QFuture<Result<Unit>> LocalUserRepository::setPassword(const QString& password, const QString& userId) {
  std::optional<RowMap> row;
  try {
    // The role is needed before the password can be judged, since owners have their own rule.
    row = db_.selectOne(QStringLiteral("SELECT role FROM \"LocalUser\" WHERE id = ? LIMIT 1"), {userId});
  } catch (...) {
    return readyFailure<Unit>(Error::fromCurrentException());
  }
  if (!row) return readyFailure<Unit>(localUserError(LocalUserError::userNotFound));
  const bool owner = textForm(row->value(QStringLiteral("role"))) == kOwner;
  if (auto kind = validatePassword(password, owner)) return readyFailure<Unit>(localUserError(*kind));
  auto self = shared_from_this();
  return thenSync(hashPassword(password), [self, userId](PasswordHash hash) -> Result<Unit> {
    const qint64 n = self->db_.run(
        QStringLiteral(
            "UPDATE \"LocalUser\" SET passwordHash = ?, salt = ?, iterations = ?, updatedAt = ? WHERE id = ?"),
        {hash.hash, hash.salt, hash.iterations, syncedNowText(), userId});
    // The user was found before the hashing but may have been deleted since; 0 changed rows show
    // that.
    if (n == 0) return Failure(localUserError(LocalUserError::userNotFound));
    return Success();
  });
}

Result<Unit> LocalUserRepository::deleteUser(const QString& userId) {
  return guarded([&] {
    db_.transaction([&] {
      auto row = db_.selectOne(QStringLiteral("SELECT * FROM \"LocalUser\" WHERE id = ? LIMIT 1"), {userId});
      if (!row) throw LocalUserException(LocalUserError::userNotFound);
      const LocalUser user = userOf(*row);
      // As in setActive, the last active owner stays. A disabled owner can be deleted even when
      // just one active owner is left, because that does not lower the count.
      if (user.isActive && user.role == LocalUserRole::owner && countActiveOwners(user.storeId) <= 1)
        throw LocalUserException(LocalUserError::lastOwner);
      db_.run(QStringLiteral("DELETE FROM \"LocalUser\" WHERE id = ?"), {userId});
    });
    return Unit{};
  });
}

// Deletes without the last-owner check of deleteUser, which would refuse a store's only owner. An
// id with no row also counts as success.
Result<Unit> LocalUserRepository::takeBackNewOwner(const QString& userId) {
  return guarded([&] {
    db_.run(QStringLiteral("DELETE FROM \"LocalUser\" WHERE id = ?"), {userId});
    return Unit{};
  });
}

Result<bool> LocalUserRepository::hasActiveOwner(const QString& storeId) {
  return guarded([&] { return countActiveOwners(storeId) > 0; });
}

// Disabled owners are not counted. It opens no transaction itself; setActive and deleteUser call
// it inside theirs.
qint64 LocalUserRepository::countActiveOwners(const QString& storeId) {
  auto row = db_.selectOne(
      QStringLiteral("SELECT COUNT(*) AS c FROM 'LocalUser' WHERE storeId = ? AND role = ? AND isActive = 1"),
      {storeId, kOwner});
  return row ? readInt(row->value(QStringLiteral("c"))) : 0;
}

Result<QList<LocalStoreEntry>> LocalUserRepository::listLocalStores() {
  return guarded([&] {
    QList<LocalStoreEntry> out;
    // Only stores with at least one owner row appear, each once and dated by its earliest owner,
    // the newest store first. The left join keeps stores that have no profile row; their name is
    // then none.
    for (const RowMap& row : db_.select(
             QStringLiteral("SELECT lu.storeId AS storeId, u.storeName AS storeName, MIN(lu.createdAt) AS createdAt "
                            "FROM 'LocalUser' lu LEFT JOIN 'User' u ON u.id = lu.storeId WHERE lu.role = ? "
                            "GROUP BY lu.storeId ORDER BY createdAt DESC"),
             {kOwner})) {
      LocalStoreEntry e;
      e.storeId = textForm(row.value(QStringLiteral("storeId"))).value_or(QString());
      const QString name = textForm(row.value(QStringLiteral("storeName"))).value_or(QString()).trimmed();
      if (!name.isEmpty()) e.storeName = name;
      out << e;
    }
    return out;
  });
}

// The comparison is done here and not in SQL, because both sides must go through the same
// normalizing.
bool LocalUserRepository::isStoreNameTaken(const QString& storeName, const std::optional<QString>& excludeStoreId) {
  const QString wanted = normalizedStoreName(storeName);
  // Past this point wanted is not empty, so stores without a name, which normalize to an empty
  // text, cannot match.
  if (wanted.isEmpty()) return false;
  // A failed listing is read as an empty list and gives false.
  for (const LocalStoreEntry& e : listLocalStores().valueOr({})) {
    // Leaves out the given store, so that it can keep its own name when it is saved again.
    if (excludeStoreId && e.storeId == *excludeStoreId) continue;
    if (normalizedStoreName(e.storeName.value_or(QString())) == wanted) return true;
  }
  return false;
}

// None means no such user. A database error leaves as an exception here, as the return type has no
// place for it.
std::optional<QString> LocalUserRepository::biometricStamp(const QString& userId) {
  auto row = db_.selectOne(
      QStringLiteral("SELECT passwordHash, salt, iterations FROM \"LocalUser\" WHERE id = ? LIMIT 1"), {userId});
  if (!row) return std::nullopt;
  const PasswordHash h = storedHash(*row, QStringLiteral("passwordHash"));
  return computeBiometricStamp(h.hash, h.salt, h.iterations);
}

QFuture<Result<QString>> LocalUserRepository::createRecoveryCode(const QString& storeId) {
  QString code;
  try {
    code = generateRecoveryCode();
  } catch (...) {
    return readyFailure<QString>(Error::fromCurrentException());
  }
  auto self = shared_from_this();
  // The plain code is hashed without its display format, and recoverWithCode checks the normalized
  // input against that hash. The generated form and the normalized form must therefore stay the
  // same.
  return thenSync(hashPassword(code), [self, storeId, code](PasswordHash hash) -> Result<QString> {
    // The new row takes the place of the store's earlier one, which ends the old code; this relies
    // on storeId being unique in the table.
    self->db_.run(QStringLiteral("INSERT OR REPLACE INTO \"LocalStoreRecovery\" (storeId, codeHash, salt, iterations, "
                                 "createdAt) VALUES (?, ?, ?, ?, ?)"),
                  {storeId, hash.hash, hash.salt, hash.iterations, syncedNowText()});
    // Only the hash is stored, so this return value is the one chance to show the code.
    return Success(formatRecoveryCode(code));
  });
}

// The oldest owner wins, and rowid settles equal times. Disabled owners are included, which is why
// the recovery paths write with reactivate set.
std::optional<RowMap> LocalUserRepository::firstOwnerRow(const QString& storeId) {
  return db_.selectOne(QStringLiteral("SELECT * FROM \"LocalUser\" WHERE storeId = ? AND role = ? "
                                      "ORDER BY createdAt ASC, rowid ASC LIMIT 1"),
                       {storeId, kOwner});
}

// Does not report whether a row was changed; callers find out about a missing user through reload.
void LocalUserRepository::writePassword(const QString& userId, const PasswordHash& hash, bool reactivate) {
  db_.run(reactivate ? QStringLiteral("UPDATE \"LocalUser\" SET passwordHash = ?, salt = ?, iterations = ?, "
                                      "isActive = 1, updatedAt = ? WHERE id = ?")
                     : QStringLiteral("UPDATE \"LocalUser\" SET passwordHash = ?, salt = ?, iterations = ?, "
                                      "updatedAt = ? WHERE id = ?"),
          {hash.hash, hash.salt, hash.iterations, syncedNowText(), userId});
}

// Turns a missing row into userNotFound, so callers get either a user or a failure.
Result<LocalUser> LocalUserRepository::reload(const QString& userId) {
  auto found = findById(userId);
  if (found.isFailure()) return Failure(found.error());
  if (!found.data()) return Failure(localUserError(LocalUserError::userNotFound));
  return Success(*found.data());
}

QFuture<Result<RecoveryResult>> LocalUserRepository::recoverWithCode(const QString& newPassword, const QString& code,
                                                                     const QString& storeId) {
  // The new password is judged first, so an unfit one is refused before the code is even looked
  // at.
  if (auto kind = validatePassword(newPassword, true)) return readyFailure<RecoveryResult>(localUserError(*kind));
  std::optional<RowMap> recovery;
  try {
    recovery = db_.selectOne(
        QStringLiteral("SELECT codeHash, salt, iterations FROM \"LocalStoreRecovery\" WHERE storeId = ? LIMIT 1"),
        {storeId});
  } catch (...) {
    return readyFailure<RecoveryResult>(Error::fromCurrentException());
  }
  // A store without a recovery row gives recoveryUnavailable, which differs from a wrong code.
  if (!recovery) return readyFailure<RecoveryResult>(localUserError(LocalUserError::recoveryUnavailable));
  const QString typed = normalizeRecoveryCode(code);
  // Input with nothing left after normalizing is refused without the cost of a hash check.
  if (typed.isEmpty()) return readyFailure<RecoveryResult>(localUserError(LocalUserError::invalidRecoveryCode));
  auto self = shared_from_this();
  auto checked = verifyPasswordHash(typed, storedHash(*recovery, QStringLiteral("codeHash")));
  return thenAsync(checked, [self, newPassword, storeId](bool ok) -> QFuture<Result<RecoveryResult>> {
    if (!ok) return readyFailure<RecoveryResult>(localUserError(LocalUserError::invalidRecoveryCode));
    auto owner = self->firstOwnerRow(storeId);
    if (!owner) return readyFailure<RecoveryResult>(localUserError(LocalUserError::userNotFound));
    const QString ownerId = textForm(owner->value(QStringLiteral("id"))).value_or(QString());
    // The steps run in order: hash the password, write it and reactivate the owner, then create a
    // fresh code. The used code stops working because its row is replaced, so the caller has to
    // show the new one.
    auto reset = thenAsync(hashPassword(newPassword), [self, ownerId, storeId](PasswordHash hash) {
      self->writePassword(ownerId, hash, true);
      return self->createRecoveryCode(storeId);
    });
    return thenSync(reset, [self, ownerId](Result<QString> code) -> Result<RecoveryResult> {
      if (code.isFailure()) return Failure(code.error());
      // The owner is read again after the write, so the result shows the row as active.
      auto user = self->reload(ownerId);
      if (user.isFailure()) return Failure(user.error());
      return Success(RecoveryResult{user.data(), code.data()});
    });
  });
}

// Asks for neither a recovery code nor the old password, so the caller must settle beforehand that
// a reset is allowed. The store's recovery code stays as it is.
QFuture<Result<LocalUser>> LocalUserRepository::resetFirstOwnerPassword(const QString& newPassword,
                                                                        const QString& storeId) {
  if (auto kind = validatePassword(newPassword, true)) return readyFailure<LocalUser>(localUserError(*kind));
  std::optional<RowMap> owner;
  try {
    owner = firstOwnerRow(storeId);
  } catch (...) {
    return readyFailure<LocalUser>(Error::fromCurrentException());
  }
  if (!owner) return readyFailure<LocalUser>(localUserError(LocalUserError::userNotFound));
  const QString ownerId = textForm(owner->value(QStringLiteral("id"))).value_or(QString());
  auto self = shared_from_this();
  return thenSync(hashPassword(newPassword), [self, ownerId](PasswordHash hash) -> Result<LocalUser> {
    // Passing true also enables a disabled owner, who could not sign in with the new password
    // otherwise.
    self->writePassword(ownerId, hash, true);
    return self->reload(ownerId);
  });
}

}  // namespace pos
