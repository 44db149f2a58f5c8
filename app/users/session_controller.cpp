/*
 * Holds who is signed in, on which store and in which mode, and publishes each change through
 * setState(). Start-up, sign-in, set-up and recovery check their input, write the result to the
 * session store and then build a new state from it; leaving clears the store first and then
 * publishes. Slow steps run as futures whose continuations hold the controller through a QPointer
 * or a helper bound to its life. The session store remembers the store and user between runs, and
 * restore() reads them back.
 */
#include "users/session_controller.h"
#include "data/platform/app_context.h"

#include <QPointer>
#include <QTimer>

#include "data/db/app_database.h"
#include "data/db/device_log.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "users/async_support.h"
#include "users/local_user_repository.h"
#include "users/owner_permit.h"
#include "users/service_errors.h"
#include "users/session_store.h"
#include "users/store_profile_repository.h"

namespace pos {

namespace {
const QString kNoLocalStore = QStringLiteral("No local store");

// Returned when the controller was destroyed while a future was running, so that the waiting
// caller still gets an answer.
Error released() { return Error::fromMessage(QStringLiteral("Session closed")); }

// Stands in until the store has a readable profile row; buildSession() replaces it with that row
// when there is one.
User defaultProfile(const QString& storeId) {
  User u;
  u.id = storeId;
  u.receiptShowBadges = false;
  u.invoiceVatRate = 0;
  u.invoiceStampEnabled = false;
  u.invoiceShowSaleDate = true;
  u.cashCountOnLogin = false;
  u.cashCountOnLogout = false;
  return u;
}

bool isOwner(const std::optional<LocalUser>& u) { return u && u->role == LocalUserRole::owner; }
}  // namespace

SessionController::SessionController(AppDatabase& db, std::shared_ptr<SyncedClock> clock,
                                     std::shared_ptr<SessionStore> sessionStore,
                                     std::shared_ptr<LocalUserRepository> users,
                                     std::shared_ptr<UserRepository> profiles,
                                     std::shared_ptr<OwnerPermitStore> permits, SessionPorts ports, QObject* parent)
    : QObject(parent),
      db_(db),
      clock_(std::move(clock)),
      store_(std::move(sessionStore)),
      users_(std::move(users)),
      profiles_(std::move(profiles)),
      permits_(std::move(permits)),
      ports_(std::move(ports)),
      logContexts_(db, store_),
      state_(SessionState::initial()) {
  // Without a port the platform channel service is used, so the biometric methods can call
  // localAuth without checking for null.
  if (!ports_.localAuth) ports_.localAuth = std::make_shared<ChannelLocalAuthService>();
  // Earlier releases kept owner permits in the preferences file.
  auto moved = permits_->migrateFromPreferences(store_->preferences());
  // A failed move is only logged: the controller starts all the same.
  if (moved.isFailure()) writeLog(LogLevel::warning, QStringLiteral("owner permit move: ") + moved.error().toString());
  // The first state does not pass through setState(), so the log contexts are given it here.
  logContexts_.update(state_);
}

SessionController::~SessionController() = default;

// An equal state is dropped without a signal. The log contexts are updated before the signal goes
// out, so whatever a listener logs already belongs to the new session.
void SessionController::setState(SessionState state) {
  if (state == state_) return;
  state_ = std::move(state);
  logContexts_.update(state_);
  emit changed(state_);
}

BiometricCredentialStore SessionController::biometrics() const {
  return BiometricCredentialStore(store_->preferencesPtr());
}

std::optional<QString> SessionController::currentStoreId() const { return store_->storeId(); }

std::optional<QString> SessionController::sessionStoreProfileId() const {
  if (!state_.user) return std::nullopt;
  return state_.user->id;
}

std::optional<QString> SessionController::ownerPermit() const {
  const auto storeId = store_->storeId();
  if (!storeId) return std::nullopt;
  return permits_->ownerPermit(*storeId);
}

// ---- Start ----

void SessionController::initAuth() {
  // The zero timer puts the start off until the event loop runs, so the caller can still connect
  // to changed() after this call. With this as its context, it does not fire once the controller
  // is gone.
  QTimer::singleShot(0, this, [this] {
    const AppMode mode = store_->mode();
    if (mode == AppMode::standalone || mode == AppMode::linked) {
      restore();
      return;
    }
    clock_->setCloudModeActive(true);
    // The account's reload waits on the network: the first window shows
    // while it runs, and the session follows its answer.
    auto account = ports_.cloud ? ports_.cloud->currentAccountProfileLater()
                                : readyFuture(Result<std::optional<User>>::success(std::nullopt));
    thenWhileAlive(account, this, [this, mode](const Result<std::optional<User>>& account) {
      if (account.isFailure()) return failedStart(account.error());
      if (!account.data()) {
        // An answer without an account is no failure: nothing is logged and the mode read at the
        // start is kept, while failedStart() goes to the signed-out state.
        SessionState s;
        s.mode = mode;
        setState(s);
        return;
      }
      applyStartAccount(*account.data());
    });
  });
}

// An exception while the account is applied ends like a failed reload, logged and signed out, so
// the start does not hang without a state.
void SessionController::applyStartAccount(const User& account) {
  onFailedWhileAlive(applyCloudUserLater(account), this, [this] { failedStart(Error::fromCurrentException()); });
}

void SessionController::failedStart(const Error& error) {
  writeLog(LogLevel::error, QStringLiteral("AUTH INITIALIZE ERROR: ") + error.toString());
  setState(SessionState::signedOut());
}

// Picks the state from what the device remembers, in this order: no store gives signed out, no
// active owner gives owner set-up, a remembered user who still fits gives a session, and anything
// else gives local sign-in.
void SessionController::restore() {
  clock_->setCloudModeActive(false);
  const auto storeId = store_->storeId();
  if (!storeId) {
    (void)store_->clear();
    // Undoes the switch made at the top: with no local store left, the clock goes back to cloud
    // mode.
    clock_->setCloudModeActive(true);
    setState(SessionState::signedOut());
    return;
  }
  const AppMode mode = store_->mode();
  // The flag is set on every restore, also to false, so a deletion noted for a linked store does
  // not stay on after the user opens a standalone one.
  if (ports_.setHostStoreDeleted)
    ports_.setHostStoreDeleted(mode == AppMode::linked && ports_.lan && ports_.lan->isStoreDeleted(*storeId));
  const auto hasOwner = users_->hasActiveOwner(*storeId);
  if (!(hasOwner.isSuccess() && hasOwner.data())) {
    setState(SessionState::ownerSetup(mode));
    return;
  }
  if (const auto userId = store_->localUserId()) {
    const auto found = users_->findById(*userId);
    // The remembered id alone is not enough: the user must still exist, be active and belong to
    // this store. A seller deactivated since the last run falls through, is forgotten and meets
    // the sign-in page.
    if (found.isSuccess() && found.data() && found.data()->isActive && found.data()->storeId == *storeId) {
      // The saved biometric flag is passed on, so an owner who entered a linked store by
      // fingerprint can get the edit right back after a restart.
      setState(buildSession(*storeId, *found.data(), mode, store_->localUserBiometric()));
      return;
    }
    (void)store_->clearLocalUser();
  }
  setState(SessionState::localSignIn(mode));
}

// Does more than build a state: it saves the account's id as the store id. Later methods read
// store_->storeId() and so work on the account's store.
SessionState SessionController::cloudSession(const User& account) {
  clock_->setCloudModeActive(true);
  (void)store_->saveStore(AppMode::cloud, account.id);
  return SessionState::cloudSession(account);
}

// Returns the state for an account without publishing it; applyCloudUser() does that. Without an
// active local owner the account itself is the session. With one, the remembered user must fit the
// account's store, or the sellers' sign-in page follows.
SessionState SessionController::onCloudUser(const User& account) {
  cloudUser_ = account;
  // Built first even though it may not be returned, because the call also saves the store and sets
  // the clock, which the other two results need as well.
  const SessionState fallback = cloudSession(account);
  const auto hasOwner = users_->hasActiveOwner(account.id);
  if (!(hasOwner.isSuccess() && hasOwner.data())) return fallback;
  if (const auto userId = store_->localUserId()) {
    const auto found = users_->findById(*userId);
    if (found.isSuccess() && found.data() && found.data()->isActive && found.data()->storeId == account.id)
      return buildSession(account.id, *found.data(), AppMode::cloud, false).withCloudSellersEnabled();
  }
  (void)store_->clearLocalUser();
  return SessionState::cloudLocalSignIn();
}

void SessionController::applyCloudUser(const User& account) { setState(onCloudUser(account)); }

// onCloudUser() decides by the local user rows, so when no active owner is known here the sellers
// are pulled first. Otherwise a new device would open the plain account session of a store that
// has an owner. The result of the pull is ignored: the account is applied even if it failed.
QFuture<void> SessionController::applyCloudUserLater(const User& account) {
  const auto hasOwner = users_->hasActiveOwner(account.id);
  const bool pull = ports_.cloud && !(hasOwner.isSuccess() && hasOwner.data());
  auto pulled = pull ? ports_.cloud->pullSellersLater(account.id, this) : readyFuture(Result<int>::success(0));
  // A ready answer continues here at once.
  return thenWhileAlive(pulled, this, [this, account](const Result<int>&) { applyCloudUser(account); });
}

Result<Unit> SessionController::openLocalStore(const QString& storeId) {
  try {
    const auto hasOwner = users_->hasActiveOwner(storeId);
    if (!(hasOwner.isSuccess() && hasOwner.data())) return Failure(QStringLiteral("Store not found"));
    // A paired host makes the store linked; without one, or without the LAN port, it opens as
    // standalone.
    const AppMode mode = ports_.lan && ports_.lan->hasPairedHost(storeId) ? AppMode::linked : AppMode::standalone;
    auto saved = store_->saveStore(mode, storeId);
    if (saved.isFailure()) return saved;
    // The remembered user is cleared before restore() runs, so opening a store ends at its sign-in
    // page and not in somebody's earlier session.
    saved = store_->clearLocalUser();
    if (saved.isFailure()) return saved;
    restore();
    return Success();
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
}

// Only reads and puts together; saving the user and publishing the state are left to the caller.
// The cloud sellers flag is not set here either, so callers in cloud mode add it with
// withCloudSellersEnabled().
SessionState SessionController::buildSession(const QString& storeId, const LocalUser& user, AppMode mode,
                                             bool biometric) {
  User profile = defaultProfile(storeId);
  const auto local = profiles_->getLocal(storeId);
  if (local.isSuccess() && local.data()) profile = User::fromModel(*local.data());
  // The session's profile mixes two sources: the settings and the id are the store's, the name is
  // that of the person signed in. Both are set after the profile row is read, since the row would
  // overwrite them.
  profile.id = storeId;
  profile.name = user.displayLabel();
  SessionState s;
  s.user = profile;
  s.mode = mode;
  s.localUser = user;
  // All four conditions must hold. An owner who signs in to a linked store with the password gets
  // false even when a permit is stored, and so does a seller or any standalone session.
  s.ownerEditAllowed = mode == AppMode::linked && biometric && user.role == LocalUserRole::owner &&
                       permits_->ownerPermit(storeId).has_value();
  return s;
}

// The common end of password and fingerprint sign-in. User and last username are saved before the
// state is published, so a failed save returns its error and leaves state_ as it was.
QFuture<Result<Unit>> SessionController::startSession(const QString& storeId, const LocalUser& user, bool biometric) {
  logDeviceEvent(QStringLiteral("login"), user.displayLabel(), user.id);
  auto saved = store_->saveLocalUser(user.id, biometric);
  if (saved.isSuccess()) saved = store_->saveLastUsername(storeId, user.username);
  if (saved.isFailure()) return readyFuture(saved);
  SessionState s = buildSession(storeId, user, store_->mode(), biometric);
  if (s.mode == AppMode::cloud) s = s.withCloudSellersEnabled();
  setState(s);
  if (!ports_.checkLoginCount) return readyFuture(Success());
  QPointer<SessionController> self(this);
  const QString userId = user.id;
  // By now the session is already published, so the cash count check cannot undo the sign-in: if
  // it throws, the error is logged and the result is still success.
  return onFailedWhileAlive(
      thenWhileAlive(ports_.checkLoginCount(state_), this,
                     [self, userId](bool due) {
                       // The answer may come late. If A signs in, signs out and B signs in before
                       // A's check ends, the ids differ and B is not asked for A's count.
                       if (self && due && self->state_.localUser && self->state_.localUser->id == userId)
                         self->setState(self->state_.copyWithUser(std::nullopt, std::nullopt, std::nullopt, true));
                       return Success();
                     }),
      this, [] {
        writeLog(LogLevel::warning,
                 QStringLiteral("cash count at sign-in: ") + Error::fromCurrentException().toString());
        return Success();
      });
}

// ---- Sign-in and set-up ----

QFuture<Result<QString>> SessionController::signInWithPassword(const QString& username, const QString& password) {
  const auto storeId = store_->storeId();
  if (!storeId) return readyFailure<QString>(Error::fromMessage(kNoLocalStore));
  QPointer<SessionController> self(this);
  const QString id = *storeId;
  // Store id and username are copied into the continuation, so a change of store while the
  // password is checked does not move the sign-in to another store.
  return thenAsync(users_->verifyLogin(password, id, username),
                   [self, id, username](Result<LocalUser> r) -> QFuture<Result<QString>> {
                     if (!self) return readyFailure<QString>(released());
                     if (r.isFailure()) {
                       // The typed name is logged as it is, with no user id, because a failed
                       // check gives no user to take one from.
                       self->logDeviceEvent(QStringLiteral("loginFailed"), username, std::nullopt);
                       return readyFailure<QString>(r.error());
                     }
                     const LocalUser user = r.data();
                     // False marks a password sign-in; buildSession() then leaves the owner edit
                     // right off.
                     return thenSync(self->startSession(id, user, false), [user](Result<Unit> started) {
                       if (started.isFailure()) return Result<QString>::failure(started.error());
                       return Success(user.id);
                     });
                   });
}

// Sets up the store chosen before, in fixed order: owner row, store profile, remembered user,
// recovery code. The first three must succeed for the owner to be signed in.
QFuture<Result<QString>> SessionController::createStore(const QString& storeName, const QString& displayName,
                                                        const QString& username, const QString& password) {
  const auto storeId = store_->storeId();
  if (!storeId) return readyFailure<QString>(Error::fromMessage(kNoLocalStore));
  const QString id = *storeId;
  // Checked before the first write, so a taken name leaves nothing to undo.
  if (users_->isStoreNameTaken(storeName, id))
    return readyFailure<QString>(localUserError(LocalUserError::storeNameTaken));
  QPointer<SessionController> self(this);
  auto created = users_->createUser(displayName, password, LocalUserRole::owner, id, username);
  return thenAsync(created, [self, id, storeName, displayName](Result<LocalUser> owner) -> QFuture<Result<QString>> {
    if (!self) return readyFailure<QString>(released());
    if (owner.isFailure()) return readyFailure<QString>(owner.error());
    const LocalUser user = owner.data();
    UserModel profile;
    profile.id = id;
    const QString name = displayName.trimmed();
    // A display name of only spaces trims to empty, and the username is used in its place.
    profile.name = name.isEmpty() ? user.username : name;
    profile.storeName = storeName.trimmed();
    profile.createdAt = profile.updatedAt = deviceNowText();
    // A set-up that did not happen takes the owner row back, so the store
    // stays empty and the same set-up can be tried again.
    const auto undoOwner = [self, userId = user.id] {
      const auto taken = self->users_->takeBackNewOwner(userId);
      if (taken.isFailure()) logError(QStringLiteral("owner set-up rollback: ") + taken.error().toString());
    };
    auto written = self->profiles_->upsert(profile);
    if (written.isFailure()) {
      undoOwner();
      return readyFailure<QString>(written.error());
    }
    auto saved = self->store_->saveLocalUser(user.id, false);
    if (saved.isSuccess()) saved = self->store_->saveLastUsername(id, user.username);
    if (saved.isFailure()) {
      undoOwner();
      return readyFailure<QString>(saved.error());
    }
    // A missing recovery code does not undo the set-up: store and owner are complete by now, so
    // the error is logged and the owner enters. createRecoveryCode() can make a code later.
    return thenSync(self->users_->createRecoveryCode(id), [self, id, user](Result<QString> code) -> Result<QString> {
      if (!self) return Failure(released());
      if (code.isFailure()) logError(QStringLiteral("recovery code at set-up: ") + code.error().toString());
      self->setState(
          self->buildSession(id, user, self->store_->mode(), false).withPendingRecoveryCode(code.dataOrNone()));
      return Success(user.id);
    });
  });
}

Result<Unit> SessionController::startStandaloneStore() {
  auto started = store_->startNewStandaloneStore();
  if (started.isFailure()) return Failure(started.error());
  clock_->setCloudModeActive(false);
  // Only the empty store exists at this point; createStore() adds its owner and profile, and
  // cancelOwnerSetup() leaves it again.
  setState(SessionState::ownerSetup(AppMode::standalone));
  return Success();
}

void SessionController::cancelOwnerSetup() {
  // Guards the clear below: called outside owner set-up, this must not forget a store in use.
  if (!state_.needsOwnerSetup) return;
  (void)store_->clear();
  clock_->setCloudModeActive(true);
  setState(SessionState::signedOut());
}

// ---- Keeping the session current ----

void SessionController::refreshCurrentUser() {
  if (!state_.isLocalMode() || !state_.localUser) return;
  const auto found = users_->findById(state_.localUser->id);
  // A failed read says nothing about the user, so the session stays. Only a successful read that
  // finds no active user signs out.
  if (found.isFailure()) return;
  if (!found.data() || !found.data()->isActive) {
    (void)logout();
    return;
  }
  // The edit right lasts only while biometricOwner() still finds a valid record and permit. This
  // must come before old is bound, because dropping the right replaces state_, which old refers
  // to.
  if (state_.ownerEditAllowed && !biometricOwner()) dropOwnerEditRight();
  const LocalUser fresh = *found.data();
  const LocalUser& old = *state_.localUser;
  // Compares just the parts the session depends on: role, label and permissions. A change
  // elsewhere in the row publishes nothing.
  if (fresh.role == old.role && fresh.displayLabel() == old.displayLabel() &&
      encodePermissions(fresh.permissions) == encodePermissions(old.permissions))
    return;
  std::optional<User> profile = state_.user;
  // The profile carries the user's label as its name, so a renamed user must be changed in both
  // places.
  if (profile) profile->name = fresh.displayLabel();
  setState(state_.copyWithUser(profile, fresh));
}

void SessionController::dropOwnerEditRight() {
  writeLog(LogLevel::warning, QStringLiteral("owner edit right dropped"));
  if (state_.ownerEditAllowed) setState(state_.copyWithUser(std::nullopt, std::nullopt, false));
}

// Compares the owners now in the database with the session's flag. A first owner turns the plain
// account session into the sellers' sign-in; the last owner gone turns it back. Where both agree,
// the signed-in seller is refreshed if sellers are on, and nothing happens if they are off.
void SessionController::refreshOnCloudSellerChange() {
  if (state_.mode != AppMode::cloud || !store_->storeId()) return;
  const auto has = users_->hasActiveOwner(*store_->storeId());
  const bool owners = has.isSuccess() && has.data();
  if (owners && !state_.cloudSellersEnabled) {
    (void)store_->clearLocalUser();
    setState(SessionState::cloudLocalSignIn());
    return;
  }
  if (!owners && state_.cloudSellersEnabled) {
    // The account was kept by onCloudUser() or applyStoreProfile(); without it there is no session
    // to go back to, and the state stays.
    if (cloudUser_) setState(SessionState::cloudSession(*cloudUser_));
    return;
  }
  if (state_.cloudSellersEnabled) refreshCurrentUser();
}

void SessionController::applyStoreProfile(const User& profile) {
  // A profile of another store, for example one that arrives after the store was changed, is
  // ignored.
  if (!state_.user || state_.user->id != profile.id) return;
  if (state_.isLocalMode() && state_.localUser) {
    User p = profile;
    // The incoming name is replaced by the signed-in user's label, the same rule buildSession()
    // follows.
    p.name = state_.localUser->displayLabel();
    setState(state_.copyWithUser(p));
    return;
  }
  // Kept as well as published, so that a later return from the sellers' mode to the account
  // session shows this profile and not the older one.
  cloudUser_ = profile;
  setState(state_.copyWithUser(profile));
}

void SessionController::clearCashCountRequired() {
  if (state_.cashCountRequired) setState(state_.copyWithUser(std::nullopt, std::nullopt, std::nullopt, false));
}

void SessionController::logDeviceEvent(const QString& action, const QString& name,
                                       const std::optional<QString>& userId) {
  // Logging must not stop a sign-in or sign-out, so exceptions end here as a warning. Where the
  // event goes depends on the mode: a standalone store writes its own row, a linked one queues it
  // through the LAN port, and the other modes record nothing.
  try {
    const auto storeId = store_->storeId();
    if (!storeId || name.trimmed().isEmpty()) return;
    switch (store_->mode()) {
      case AppMode::standalone: {
        const auto host = hostLogContext(db_);
        if (!host || !loginActions().contains(action)) return;
        // A failed sign-in has no user id, so the typed name takes its place: a failed try as
        // "anna" is stored with "anna" in both spots.
        insertDeviceLog(db_, action, {{QStringLiteral("name"), truncateLogName(name)}}, host->deviceId,
                        host->deviceName, userId.value_or(name), host->storeId, QStringLiteral("LocalUser"));
        return;
      }
      case AppMode::linked:
        if (ports_.lan) ports_.lan->queueLogEvent(*storeId, action, truncateLogName(name));
        return;
      case AppMode::cloud:
      case AppMode::none: return;
    }
  } catch (...) {
    writeLog(LogLevel::warning, QStringLiteral("device log: ") + Error::fromCurrentException().toString());
  }
}

// ---- Biometric sign-in ----

std::optional<LocalUser> SessionController::biometricOwner() {
  // Finds the owner whose fingerprint may sign in, checking everything again on each call, so a
  // record that has gone stale is refused without anyone having to delete it. Exceptions count as
  // no owner.
  try {
    const auto storeId = store_->storeId();
    if (!storeId) return std::nullopt;
    const auto record = biometrics().read(*storeId);
    if (!record) return std::nullopt;
    // On a linked store the record is not enough: without the owner permit the fingerprint is not
    // offered.
    if (store_->mode() == AppMode::linked && !permits_->ownerPermit(*storeId)) return std::nullopt;
    const auto found = users_->findById(record->userId);
    const auto stamp = users_->biometricStamp(record->userId);
    // The stamp saved with the record must equal the user's present one. Once the user's stamp
    // changes, the old record no longer matches and biometrics must be enabled again.
    if (found.isSuccess() && found.data() && found.data()->role == LocalUserRole::owner && found.data()->isActive &&
        stamp && *stamp == record->stamp)
      return *found.data();
    writeLog(LogLevel::warning, QStringLiteral("remembered biometric owner is no longer valid"));
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

QFuture<bool> SessionController::biometricAvailable() {
  // A check that throws counts as not available, so the caller gets a plain yes or no.
  return onFailedWhileAlive(ports_.localAuth->isAvailable(), this, [] {
    writeLog(LogLevel::warning, QStringLiteral("biometric availability: ") + Error::fromCurrentException().toString());
    return false;
  });
}

bool SessionController::biometricEnabledForUser() {
  const auto owner = biometricOwner();
  // True only for the remembered person: a second owner signed in on the same device reads false.
  return owner && state_.localUser && owner->id == state_.localUser->id;
}

QFuture<Result<QString>> SessionController::signInWithBiometrics(const QString& reason) {
  const auto storeId = store_->storeId();
  // The owner is settled before the prompt opens, so no prompt appears when nobody could be signed
  // in, and the person found here is the one who enters after it.
  const auto owner = storeId ? biometricOwner() : std::nullopt;
  if (!storeId || !owner) return readyFailure<QString>(biometricUnavailable());
  QPointer<SessionController> self(this);
  const QString id = *storeId;
  const LocalUser user = *owner;
  return thenAsync(ports_.localAuth->authenticate(reason), [self, id, user](bool ok) -> QFuture<Result<QString>> {
    if (!self) return readyFailure<QString>(released());
    if (!ok) return readyFailure<QString>(biometricCancelled());
    // True is saved with the user and lets buildSession() grant the edit right on a linked store.
    return thenSync(self->startSession(id, user, true), [user](Result<Unit> started) {
      if (started.isFailure()) return Result<QString>::failure(started.error());
      return Success(user.id);
    });
  });
}

// Runs in steps that each stop the rest on failure: password, fingerprint prompt, stamp and, on a
// linked store, the owner permit. The record is saved only at the end, so a cancelled prompt or
// refused permit leaves no new record behind.
QFuture<Result<Unit>> SessionController::enableBiometric(const QString& password, const QString& reason) {
  const auto storeId = store_->storeId();
  if (!storeId || !isOwner(state_.localUser)) return readyFailure<Unit>(biometricUnavailable());
  QPointer<SessionController> self(this);
  const QString id = *storeId;
  const LocalUser owner = *state_.localUser;
  auto verified = users_->verifyLogin(password, id, owner.username);
  auto prompted = thenAsync(verified, [self, reason](Result<LocalUser> r) -> QFuture<Result<Unit>> {
    if (!self) return readyFailure<Unit>(released());
    if (r.isFailure()) return readyFailure<Unit>(r.error());
    return thenSync(self->ports_.localAuth->authenticate(reason), [](bool ok) -> Result<Unit> {
      if (!ok) return Failure(biometricCancelled());
      return Success();
    });
  });
  return thenAsync(prompted, [self, id, owner, password](Result<Unit> r) -> QFuture<Result<Unit>> {
    if (!self) return readyFailure<Unit>(released());
    if (r.isFailure()) return readyFuture(r);
    // This stamp goes into the record and is what biometricOwner() compares later.
    const auto stamp = self->users_->biometricStamp(owner.id);
    if (!stamp) return readyFailure<Unit>(localUserError(LocalUserError::userNotFound));
    const bool linked = self->store_->mode() == AppMode::linked;
    // Runs at once on a store that is not linked, but only after the permit's answer on a linked
    // one. It therefore checks self again and carries its own copies of the ids and the stamp.
    auto finish = [self, id, owner, stamp = *stamp, linked]() -> Result<Unit> {
      if (!self) return Failure(released());
      auto saved = self->biometrics().save(id, stamp, owner.id);
      if (saved.isFailure()) return saved;
      if (linked) {
        (void)self->store_->saveLocalUser(owner.id, true);
        // The edit right starts at once, without a new sign-in; the flag saved just before lets
        // restore() grant it again after a restart.
        self->setState(self->state_.copyWithUser(std::nullopt, std::nullopt, true));
      }
      return Success();
    };
    if (!linked) return readyFuture(finish());
    auto permit = requestOwnerPermit(self->ports_.permitClient.get(), self->permits_, id, owner.id, password);
    // The answer is an optional error: empty means the permit was granted.
    return thenSync(permit, [finish](std::optional<Error> error) -> Result<Unit> {
      if (error) return Failure(*error);
      return finish();
    });
  });
}

// Takes back what enableBiometric() set up: the record and, on a linked store, the permit and the
// edit right that rests on it. The user stays signed in.
void SessionController::disableBiometric() {
  const auto storeId = store_->storeId();
  if (!storeId) return;
  (void)biometrics().remove(*storeId);
  if (store_->mode() == AppMode::linked) {
    (void)permits_->clear(*storeId);
    if (state_.ownerEditAllowed) setState(state_.copyWithUser(std::nullopt, std::nullopt, false));
  }
  writeLog(LogLevel::warning, QStringLiteral("biometric sign-in disabled"));
}

// ---- Recovery ----

QFuture<Result<Unit>> SessionController::createRecoveryCode() {
  const auto storeId = store_->storeId();
  // Both local modes are allowed, a cloud session is not, even for an owner.
  const bool allowed =
      storeId && (state_.mode == AppMode::standalone || state_.mode == AppMode::linked) && isOwner(state_.localUser);
  if (!allowed)
    return readyFailure<Unit>(Error::fromMessage(QStringLiteral("Only the owner can create a recovery code")));
  QPointer<SessionController> self(this);
  return thenSync(users_->createRecoveryCode(*storeId), [self](Result<QString> code) -> Result<Unit> {
    if (code.isFailure()) return Failure(code.error());
    if (!self) return Failure(released());
    // The new code is not returned to the caller but placed in the state as pending, where it
    // stays until clearPendingRecoveryCode() or a state built without it.
    self->setState(self->state_.withPendingRecoveryCode(code.data()));
    return Success();
  });
}

void SessionController::clearPendingRecoveryCode() { setState(state_.withPendingRecoveryCode(std::nullopt)); }

QFuture<Result<QString>> SessionController::recoverWithCode(const QString& newPassword, const QString& code) {
  const auto storeId = store_->storeId();
  if (!storeId || (state_.mode != AppMode::standalone && state_.mode != AppMode::linked))
    return readyFailure<QString>(Error::fromMessage(kNoLocalStore));
  // A linked store passes the check above only to get its own message: its owner's password is
  // managed on the computer, so no code is tried here.
  if (state_.mode == AppMode::linked) return readyFailure<QString>(localUserError(LocalUserError::managedOnComputer));
  QPointer<SessionController> self(this);
  const QString id = *storeId;
  return thenSync(
      users_->recoverWithCode(newPassword, code, id), [self, id](Result<RecoveryResult> r) -> Result<QString> {
        if (r.isFailure()) return Failure(r.error());
        if (!self) return Failure(released());
        const LocalUser owner = r.data().user;
        (void)self->store_->saveLocalUser(owner.id, false);
        (void)self->store_->saveLastUsername(id, owner.username);
        // Recovery signs the owner in and brings a new code, published as pending in the same
        // state so that no session appears without it.
        self->setState(
            self->buildSession(id, owner, self->store_->mode(), false).withPendingRecoveryCode(r.data().code));
        return Success(owner.id);
      });
}

QFuture<Result<Unit>> SessionController::resetOwnerPasswordWithCloud(const QString& accountPassword,
                                                                     const QString& newPassword) {
  if (state_.mode != AppMode::cloud || !state_.cloudSellersEnabled)
    return readyFailure<Unit>(serviceError(ServiceError::cloudOnly));
  const auto storeId = store_->storeId();
  const auto email = ports_.cloud ? ports_.cloud->signedInEmail() : std::nullopt;
  // A missing store or account email gives the same error as wrong credentials.
  if (!storeId || !email || email->isEmpty())
    return readyFailure<Unit>(localUserError(LocalUserError::invalidCredentials));
  QPointer<SessionController> self(this);
  const QString id = *storeId;
  // The account's password is checked by the cloud (on a worker) before the
  // new owner password is set here.
  auto proven = ports_.cloud->reauthenticateLater(*email, accountPassword);
  return thenAsync(proven, [self, id, newPassword](Result<Unit> checked) -> QFuture<Result<Unit>> {
    // A refused account password ends here, before the owner's password is touched.
    if (checked.isFailure()) return readyFailure<Unit>(checked.error());
    if (!self) return readyFailure<Unit>(released());
    return thenSync(self->users_->resetFirstOwnerPassword(newPassword, id),
                    [self, id](Result<LocalUser> r) -> Result<Unit> {
                      if (r.isFailure()) return Failure(r.error());
                      if (!self) return Failure(released());
                      self->enterAsCloudOwner(id, r.data());
                      return Success();
                    });
  });
}

// The owner password now on this device: it signs in with the cloud sellers on.
void SessionController::enterAsCloudOwner(const QString& storeId, const LocalUser& owner) {
  (void)store_->saveLocalUser(owner.id, false);
  (void)store_->saveLastUsername(storeId, owner.username);
  // The mode is given as cloud outright, since both callers have already checked for it.
  setState(buildSession(storeId, owner, AppMode::cloud, false).withCloudSellersEnabled());
}

// ---- Leaving ----

Result<Unit> SessionController::logout() {
  if (!state_.isLocalMode()) return Failure(QStringLiteral("Not in local mode"));
  // Logged first, while the state still names the user who is leaving.
  if (state_.localUser)
    logDeviceEvent(QStringLiteral("logout"), state_.localUser->displayLabel(), state_.localUser->id);
  auto cleared = store_->clearLocalUser();
  if (cleared.isFailure()) return cleared;
  // Starts from an empty state and carries over only the mode and the sellers flag. User, edit
  // right, cash count and pending code drop out, and the store stays chosen for the next sign-in.
  SessionState s;
  s.mode = state_.mode;
  s.cloudSellersEnabled = state_.cloudSellersEnabled;
  setState(s);
  return Success();
}

Result<Unit> SessionController::signOutCloud() {
  if (!ports_.cloud) return Failure(QStringLiteral("Cloud sign-in is not available"));
  // The cloud goes first: if its sign-out fails, the store and the session stay as they are and
  // the user can try again.
  auto out = ports_.cloud->signOut();
  if (out.isFailure()) return out;
  (void)store_->clear();
  // Forgotten so that refreshOnCloudSellerChange() cannot bring the old account's session back.
  cloudUser_.reset();
  setState(SessionState::signedOut());
  return Success();
}

// The two ways differ in reach: logout() keeps the store and forgets the user, signOutCloud()
// forgets both.
Result<Unit> SessionController::signOut() { return state_.isLocalMode() ? logout() : signOutCloud(); }

// Expects its caller to have checked the right to leave; changeMode() does so. The host is stopped
// before the store is cleared, so it does not go on serving a store this device has left.
QFuture<Result<Unit>> SessionController::leaveForStart() {
  if (state_.mode == AppMode::cloud) return readyFuture(signOutCloud());
  if (ports_.lan && ports_.lan->isHostRunning()) ports_.lan->stopHost();
  if (ports_.setHostStoreDeleted) ports_.setHostStoreDeleted(false);
  auto cleared = store_->clear();
  if (cleared.isFailure()) return readyFuture(cleared);
  clock_->setCloudModeActive(true);
  setState(SessionState::signedOut());
  return readyFuture(Success());
}

QFuture<Result<Unit>> SessionController::changeMode(const std::optional<QString>& ownerPassword) {
  const bool cloudSellers = state_.mode == AppMode::cloud && state_.cloudSellersEnabled;
  const bool local = state_.mode == AppMode::standalone || state_.mode == AppMode::linked;
  if (!cloudSellers && !local) return readyFailure<Unit>(Error::fromMessage(QStringLiteral("Not in local mode")));
  // With somebody signed in, the role decides and ownerPassword is not read: an owner leaves at
  // once, a seller is refused.
  if (state_.user) {
    if (!isOwner(state_.localUser))
      return readyFailure<Unit>(Error::fromMessage(QStringLiteral("Only the owner can change the mode")));
    return leaveForStart();
  }
  // Nobody is signed in: leaving the store is still an owner's act.
  QPointer<SessionController> self(this);
  auto verified = users_->verifyOwnerPassword(ownerPassword.value_or(QString()));
  return thenAsync(verified, [self](bool ok) -> QFuture<Result<Unit>> {
    if (!self) return readyFailure<Unit>(released());
    if (!ok) return readyFailure<Unit>(localUserError(LocalUserError::invalidCredentials));
    return self->leaveForStart();
  });
}

// ---- Store owner actions ----

QFuture<Result<Unit>> SessionController::deleteStore(const QString& password) {
  const auto storeId = store_->storeId();
  if (!storeId || state_.mode != AppMode::standalone || !isOwner(state_.localUser))
    return readyFailure<Unit>(Error::fromMessage(QStringLiteral("Only the owner can delete the store")));
  // Asked before the password, so nothing is stopped or forgotten when the deletion itself cannot
  // run.
  if (!ports_.deleteStoreData)
    return readyFailure<Unit>(Error::fromMessage(QStringLiteral("Store deletion is not available")));
  QPointer<SessionController> self(this);
  const QString id = *storeId;
  return thenSync(users_->verifyLogin(password, id, state_.localUser->username),
                  [self, id](Result<LocalUser> r) -> Result<Unit> {
                    // Whatever made the check fail, the caller sees invalid credentials.
                    if (r.isFailure()) return Failure(localUserError(LocalUserError::invalidCredentials));
                    if (!self) return Failure(released());
                    if (self->ports_.lan) {
                      // The host stops and the paired devices are forgotten before the rows go, so
                      // that no device is served from a half-deleted store.
                      if (self->ports_.lan->isHostRunning()) self->ports_.lan->stopHost();
                      self->ports_.lan->forgetStoreDevices(id);
                    }
                    self->ports_.deleteStoreData(id);
                    // From here each step runs only if the one before it succeeded. On a failure
                    // the error is returned and the state is not changed, though the store's data
                    // has already been deleted.
                    auto cleared = self->store_->removeStoreKeys(id);
                    if (cleared.isSuccess()) cleared = self->permits_->clear(id);
                    if (cleared.isSuccess()) cleared = self->store_->clear();
                    if (cleared.isFailure()) return cleared;
                    self->clock_->setCloudModeActive(true);
                    self->setState(SessionState::signedOut());
                    return Success();
                  });
}

std::optional<QString> SessionController::sessionStoreName() {
  const auto storeId = store_->storeId();
  if (!storeId) return std::nullopt;
  const auto local = profiles_->getLocal(*storeId);
  if (local.isFailure() || !local.data()) return std::nullopt;
  return local.data()->storeName;
}

QFuture<Result<Unit>> SessionController::enableCloudSellers(const QString& displayName, const QString& password,
                                                            const QString& username) {
  // Only a plain account session can turn sellers on; with the flag already set, an owner exists.
  if (state_.mode != AppMode::cloud || state_.cloudSellersEnabled || !state_.user)
    return readyFailure<Unit>(cloudTransferError(CloudTransferError::cloudOnly));
  const QString id = state_.user->id;
  QString name = displayName.trimmed();
  // An empty name falls back to the account's name, and to an empty string if it has none.
  if (name.isEmpty()) name = state_.user->name.value_or(QString());
  QPointer<SessionController> self(this);
  return thenSync(users_->createUser(name, password, LocalUserRole::owner, id, username),
                  [self, id](Result<LocalUser> r) -> Result<Unit> {
                    if (r.isFailure()) return Failure(r.error());
                    if (!self) return Failure(released());
                    // The owner just created is signed in directly, so turning sellers on does not
                    // end at a sign-in page.
                    self->enterAsCloudOwner(id, r.data());
                    return Success();
                  });
}

}  // namespace pos
