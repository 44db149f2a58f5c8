/*
 * Plays the cloud's sign-in service inside the process. Accounts, the remembered session, phone
 * codes and sent messages sit in a shared InProcessAuthBackend, and InProcessCloudAuth is a client
 * of it. Calls that need a signed-in user start with precheck, which also lets the backend fail
 * them. The client holds its own copy of the user, so a change confirmed on the backend shows only
 * after a call that copies the account again, such as reload. Messages are only recorded in the
 * backend's sent list.
 */
#include "cloud/in_process_cloud_auth.h"

#include <QCryptographicHash>
#include <QMetaObject>
#include <QRegularExpression>

#include "data/platform/clock.h"

namespace pos {
namespace {
const QString kPasswordProvider = QStringLiteral("password");
const QString kPhoneProvider = QStringLiteral("phone");

// The salt goes in front of the password's UTF-8 bytes, so a check must use the salt stored with
// the account.
QByteArray digest(const QByteArray& salt, const QString& password) {
  return QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256);
}

// Constant-time comparison of two digests.
bool sameDigest(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  // Differing bits are gathered over the full length instead of returning at the first mismatch,
  // so the time does not show where two digests differ.
  unsigned char diff = 0;
  for (int i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool plausibleEmail(const QString& email) {
  static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  return re.match(email).hasMatch();
}

QString randomText(int length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QString out;
  // sizeof counts the closing zero byte of the literal, so one is taken off to leave the 62
  // characters.
  for (int i = 0; i < length; ++i) out += QLatin1Char(kAlphabet[appRandom().uniform(sizeof(kAlphabet) - 1)]);
  return out;
}

// Stays text, so a code such as 004217 keeps its leading zeros.
QString randomDigits(int length) {
  QString out;
  for (int i = 0; i < length; ++i) out += QChar(u'0' + static_cast<char16_t>(appRandom().uniform(10)));
  return out;
}
}  // namespace

// Being unreachable comes first and leaves an injected failure waiting. Otherwise the injected
// code is taken out as it is reported, so it fails one call only.
std::optional<Error> InProcessAuthBackend::takeFailure() {
  if (!reachable_)
    return cloudAuthError(auth_code::kNetworkRequestFailed, QStringLiteral("A network error has occurred."));
  if (nextFailure_.isEmpty()) return std::nullopt;
  const QString code = std::exchange(nextFailure_, QString());
  return cloudAuthError(code, QStringLiteral("Injected failure"));
}

// Accounts are keyed by uid, so an email needs a scan. Case and outer spaces are ignored, and an
// empty result means no account.
QString InProcessAuthBackend::findUid(const QString& email) const {
  const QString wanted = email.trimmed().toLower();
  for (auto it = accounts_.cbegin(); it != accounts_.cend(); ++it)
    if (it->user.email.toLower() == wanted) return it.key();
  return {};
}

std::optional<CloudUser> InProcessAuthBackend::account(const QString& uid) const {
  const auto it = accounts_.constFind(uid);
  if (it == accounts_.cend()) return std::nullopt;
  return it->user;
}

std::optional<CloudUser> InProcessAuthBackend::accountByEmail(const QString& email) const {
  const QString uid = findUid(email);
  return uid.isEmpty() ? std::nullopt : account(uid);
}

bool InProcessAuthBackend::confirmEmailChange(const QString& uid) {
  auto it = accounts_.find(uid);
  if (it == accounts_.end() || it->pendingEmail.isEmpty()) return false;
  // The exchange empties pendingEmail, so confirming a second time returns false.
  it->user.email = std::exchange(it->pendingEmail, QString());
  it->user.emailVerified = true;
  return true;
}

bool InProcessAuthBackend::confirmEmailVerification(const QString& uid) {
  auto it = accounts_.find(uid);
  if (it == accounts_.end()) return false;
  it->user.emailVerified = true;
  return true;
}

// When the remembered uid no longer has an account, account() gives none and the client starts
// signed out.
InProcessCloudAuth::InProcessCloudAuth(std::shared_ptr<InProcessAuthBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {
  // The platform's client restores the last session of this installation.
  if (!backend_->sessionUid_.isEmpty()) user_ = backend_->account(backend_->sessionUid_);
}

std::optional<CloudUser> InProcessCloudAuth::currentUser() const { return user_; }

// Points at the live account in the backend, not at the copy in user_. Do not keep the pointer
// across an insert or removal in accounts_.
InProcessAuthBackend::Account* InProcessCloudAuth::current() const {
  if (!user_) return nullptr;
  auto it = backend_->accounts_.find(user_->uid);
  return it == backend_->accounts_.end() ? nullptr : &it.value();
}

// When this gives none, user_ is set and current() is not null, which callers rely on to use both
// unchecked. The backend's failure is asked for first, so an injected one is used up even with
// nobody signed in.
std::optional<Error> InProcessCloudAuth::precheck() const {
  if (auto e = backend_->takeFailure()) return e;
  if (!user_) return cloudAuthError(auth_code::kNoCurrentUser, QStringLiteral("No user is signed in."));
  if (!current()) return cloudAuthError(auth_code::kUserNotFound, QStringLiteral("The user no longer exists."));
  return std::nullopt;
}

Result<CloudUser> InProcessCloudAuth::reload() {
  if (auto e = precheck()) return Failure(*e);
  user_ = current()->user;
  return Success(*user_);
}

Result<CloudUser> InProcessCloudAuth::signInWithEmailAndPassword(const QString& email, const QString& password) {
  if (auto e = backend_->takeFailure()) return Failure(*e);
  if (!plausibleEmail(email.trimmed()))
    return Failure(cloudAuthError(auth_code::kInvalidEmail, QStringLiteral("The email address is badly formatted.")));
  const QString uid = backend_->findUid(email);
  if (uid.isEmpty())
    return Failure(cloudAuthError(auth_code::kUserNotFound, QStringLiteral("There is no user with this email.")));
  // The uid was just found, so operator[] reaches an existing account and does not insert a blank
  // one.
  auto& acc = backend_->accounts_[uid];
  // Checked before the password, so at the limit even the right password is refused.
  if (acc.failedSignIns >= InProcessAuthBackend::kMaxFailedSignIns)
    return Failure(cloudAuthError(auth_code::kTooManyRequests, QStringLiteral("Too many attempts. Try again later.")));
  // An account without a password, such as one with no password provider linked, has an empty
  // digest and is answered as a wrong password.
  if (acc.passwordDigest.isEmpty() || !sameDigest(acc.passwordDigest, digest(acc.salt, password))) {
    ++acc.failedSignIns;
    return Failure(cloudAuthError(auth_code::kWrongPassword, QStringLiteral("The password is invalid.")));
  }
  // Only failures in a row count toward the limit.
  acc.failedSignIns = 0;
  user_ = acc.user;
  // Lets the next client built on this backend start with this user.
  backend_->sessionUid_ = uid;
  return Success(*user_);
}

// Errors here are plain texts, not the cloudAuthError values of the other calls. Success only adds
// the account: neither user_ nor the session changes, so the caller must still sign in.
Result<Unit> InProcessCloudAuth::createAccount(const QString& email, const QString& password) {
  // Asked before takeFailure, so an outage gives this text and takeFailure is left with injected
  // failures only.
  if (!backend_->isReachable()) return Failure(QStringLiteral("Account creation failed."));
  if (auto e = backend_->takeFailure()) return Failure(e->kind);
  const QString address = email.trimmed();
  if (!plausibleEmail(address)) return Failure(QStringLiteral("INVALID_EMAIL"));
  if (password.size() < 6) return Failure(QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters"));
  if (!backend_->findUid(address).isEmpty()) return Failure(QStringLiteral("EMAIL_EXISTS"));
  InProcessAuthBackend::Account acc;
  acc.user.uid = randomText(28);
  acc.user.email = address.toLower();
  acc.user.providerIds = {kPasswordProvider};
  acc.salt = appRandom().bytes(16);
  acc.passwordDigest = digest(acc.salt, password);
  backend_->accounts_.insert(acc.user.uid, acc);
  return Success();
}

Result<Unit> InProcessCloudAuth::sendPasswordResetEmail(const QString& email) {
  if (auto e = backend_->takeFailure()) return Failure(*e);
  if (!plausibleEmail(email.trimmed()))
    return Failure(cloudAuthError(auth_code::kInvalidEmail, QStringLiteral("The email address is badly formatted.")));
  if (backend_->findUid(email).isEmpty())
    return Failure(cloudAuthError(auth_code::kUserNotFound, QStringLiteral("There is no user with this email.")));
  backend_->sent_.append({SentAuthMessage::Kind::passwordReset, email.trimmed().toLower(), randomText(24)});
  return Success();
}

Result<Unit> InProcessCloudAuth::sendEmailVerification() {
  if (auto e = precheck()) return Failure(*e);
  backend_->sent_.append({SentAuthMessage::Kind::emailVerification, user_->email, randomText(24)});
  return Success();
}

Result<Unit> InProcessCloudAuth::verifyBeforeUpdateEmail(const QString& newEmail) {
  if (auto e = precheck()) return Failure(*e);
  const QString address = newEmail.trimmed().toLower();
  if (!plausibleEmail(address))
    return Failure(cloudAuthError(auth_code::kInvalidEmail, QStringLiteral("The email address is badly formatted.")));
  // findUid also finds the user's own account, so asking for the address already in use by this
  // user is refused too.
  if (!backend_->findUid(address).isEmpty())
    return Failure(
        cloudAuthError(auth_code::kEmailAlreadyInUse, QStringLiteral("The email address is already in use.")));
  // The current email stays valid until confirmEmailChange; a later request overwrites the waiting
  // address.
  current()->pendingEmail = address;
  backend_->sent_.append({SentAuthMessage::Kind::emailChange, address, randomText(24)});
  return Success();
}

Result<CloudUser> InProcessCloudAuth::linkWithEmailAndPassword(const QString& email, const QString& password) {
  if (auto e = precheck()) return Failure(*e);
  auto* acc = current();
  if (acc->user.providerIds.contains(kPasswordProvider))
    return Failure(
        cloudAuthError(auth_code::kProviderAlreadyLinked, QStringLiteral("The provider is already linked.")));
  const QString address = email.trimmed().toLower();
  if (!plausibleEmail(address))
    return Failure(cloudAuthError(auth_code::kInvalidEmail, QStringLiteral("The email address is badly formatted.")));
  const QString owner = backend_->findUid(address);
  // The user's own address is accepted here, so a password can be added to an account that already
  // has that email.
  if (!owner.isEmpty() && owner != acc->user.uid)
    return Failure(
        cloudAuthError(auth_code::kEmailAlreadyInUse, QStringLiteral("The email address is already in use.")));
  if (password.size() < 6)
    return Failure(
        cloudAuthError(auth_code::kWeakPassword, QStringLiteral("Password should be at least 6 characters.")));
  // Changes start only after every check has passed, so a refused link leaves the account as it
  // was.
  acc->user.email = address;
  acc->user.providerIds.append(kPasswordProvider);
  acc->salt = appRandom().bytes(16);
  acc->passwordDigest = digest(acc->salt, password);
  user_ = acc->user;
  return Success(*user_);
}

Result<CloudUser> InProcessCloudAuth::linkWithPhone(const QString& verificationId, const QString& smsCode) {
  if (auto e = precheck()) return Failure(*e);
  const auto it = backend_->phoneVerifications_.constFind(verificationId);
  // A wrong code leaves the entry in place, so the same verification id can be tried again.
  if (it == backend_->phoneVerifications_.cend() || it->second != smsCode)
    return Failure(
        cloudAuthError(auth_code::kInvalidVerificationCode, QStringLiteral("The SMS verification code is invalid.")));
  auto* acc = current();
  acc->user.phoneNumber = it->first;
  if (!acc->user.providerIds.contains(kPhoneProvider)) acc->user.providerIds.append(kPhoneProvider);
  // Makes the code work once. It must follow the read of it->first, because removing the entry
  // invalidates the iterator.
  backend_->phoneVerifications_.remove(verificationId);
  user_ = acc->user;
  return Success(*user_);
}

void InProcessCloudAuth::verifyPhoneNumber(const QString& phoneNumber,
                                           std::function<void(const PhoneVerificationEvent&)> onEvent) {
  // A plus sign, a first digit from 1 to 9, then 6 to 14 more, so 7 to 15 digits in all.
  static const QRegularExpression re(QStringLiteral("^\\+[1-9][0-9]{6,14}$"));
  PhoneVerificationEvent event;
  if (auto e = backend_->takeFailure()) {
    event = {PhoneVerificationEvent::Kind::failed, {}, *e};
  } else if (!re.match(phoneNumber).hasMatch()) {
    event = {PhoneVerificationEvent::Kind::failed,
             {},
             cloudAuthError(QStringLiteral("invalid-phone-number"), QStringLiteral("The phone number is not valid."))};
  } else {
    const QString id = randomText(32), code = randomDigits(6);
    // Stored before the event is queued, so the id it carries can already be used in
    // linkWithPhone. The code itself goes only to the sent list.
    backend_->phoneVerifications_.insert(id, {phoneNumber, code});
    backend_->sent_.append({SentAuthMessage::Kind::smsCode, phoneNumber, code});
    event = {PhoneVerificationEvent::Kind::codeSent, id, {}};
  }
  // Reports come later, as the platform's would.
  QMetaObject::invokeMethod(
      this,
      [onEvent = std::move(onEvent), event] {
        // Runs from the event loop of this object's thread; if the client is destroyed first, Qt
        // drops the call and onEvent is not called.
        if (onEvent) onEvent(event);
      },
      Qt::QueuedConnection);
}

// Only confirms the credential against the live account; the user and the session stay as they
// are.
Result<Unit> InProcessCloudAuth::reauthenticate(const QString& email, const QString& password) {
  if (auto e = precheck()) return Failure(*e);
  auto* acc = current();
  if (acc->user.email.toLower() != email.trimmed().toLower())
    return Failure(cloudAuthError(QStringLiteral("user-mismatch"),
                                  QStringLiteral("The credential does not belong to this user.")));
  if (acc->passwordDigest.isEmpty() || !sameDigest(acc->passwordDigest, digest(acc->salt, password)))
    return Failure(cloudAuthError(auth_code::kWrongPassword, QStringLiteral("The password is invalid.")));
  return Success();
}

Result<Unit> InProcessCloudAuth::deleteCurrentUser() {
  if (auto e = precheck()) return Failure(*e);
  backend_->accounts_.remove(user_->uid);
  // The session may by now name another user, signed in through another client on this backend,
  // and is then kept. user_ is reset last because its uid is needed up to here.
  if (backend_->sessionUid_ == user_->uid) backend_->sessionUid_.clear();
  user_.reset();
  return Success();
}

// Does not ask takeFailure, so signing out works while the backend is unreachable and leaves an
// injected failure for the next call.
void InProcessCloudAuth::signOut() {
  user_.reset();
  backend_->sessionUid_.clear();
}

}  // namespace pos
