/*
 * Sends account requests to the identity service, turns its answers into results or error codes,
 * and holds the session those requests run under. Most account calls go through identity, which
 * adds the ID token where one is needed, sends through post and retries once with a new token
 * after a refusal. Answers that carry new tokens end in signedIn, which stores the tokens first
 * and then has lookup read the full user record with them. User, tokens and refresh time are
 * shared state: saveSession writes the user and the refresh token to the secrets store, and the
 * constructor reads them back at the next start.
 */
#include "cloud/rest/rest_cloud_auth.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

#include "cloud/rest/rest_http.h"
#include "data/platform/log.h"

namespace pos {
namespace {

const QString kPasswordProvider = QStringLiteral("password");

// The keys must stay the same as those userFromJson reads, since this is the form in which the
// user lies in the secrets store between runs.
QJsonObject userToJson(const CloudUser& u) {
  return {{QStringLiteral("uid"), u.uid},
          {QStringLiteral("email"), u.email},
          {QStringLiteral("displayName"), u.displayName},
          {QStringLiteral("photoUrl"), u.photoUrl},
          {QStringLiteral("phoneNumber"), u.phoneNumber},
          {QStringLiteral("emailVerified"), u.emailVerified},
          {QStringLiteral("providerIds"), QJsonArray::fromStringList(u.providerIds)}};
}

// A missing key or one of another type gives an empty string, false or an empty list. The
// constructor relies on this: a damaged record ends up with an empty uid and is not restored.
CloudUser userFromJson(const QJsonObject& o) {
  CloudUser u;
  u.uid = o.value(QLatin1String("uid")).toString();
  u.email = o.value(QLatin1String("email")).toString();
  u.displayName = o.value(QLatin1String("displayName")).toString();
  u.photoUrl = o.value(QLatin1String("photoUrl")).toString();
  u.phoneNumber = o.value(QLatin1String("phoneNumber")).toString();
  u.emailVerified = o.value(QLatin1String("emailVerified")).toBool();
  for (const QJsonValue& v : o.value(QLatin1String("providerIds")).toArray()) u.providerIds << v.toString();
  return u;
}

QString errorMessage(const QJsonObject& json) {
  return json.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
}

// Compares just the first word, so a message such as "TOKEN_EXPIRED : some detail" still counts.
// An empty message gives false.
bool tokenRefused(const QString& message) {
  const QString m = message.section(QLatin1Char(' '), 0, 0);
  return m == QLatin1String("INVALID_ID_TOKEN") || m == QLatin1String("TOKEN_EXPIRED");
}

}  // namespace

RestCloudAuth::RestCloudAuth(CloudOptions options, std::shared_ptr<SecretsStore> secrets,
                             std::shared_ptr<const Clock> clock, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      secrets_(std::move(secrets)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {
  // The key is part of the URL that post logs when a request fails, so it is registered for
  // redaction before the first request can go out.
  rest::addRedactedValue(options_.apiKey);
  // Without a store the object starts signed out, and saveSession later does nothing.
  if (!secrets_) return;
  const auto stored = secrets_->read(kUserSecret);
  const auto token = secrets_->read(kRefreshTokenSecret);
  // Both halves are needed: the ID token is not stored, so a user without a refresh token could
  // never get one. After a restore the first idToken call finds no ID token and refreshes.
  if (stored && token && !token->isEmpty()) {
    const CloudUser u = userFromJson(QJsonDocument::fromJson(*stored).object());
    if (!u.uid.isEmpty()) {
      user_ = u;
      refreshToken_ = QString::fromUtf8(*token);
      rest::addRedactedValue(refreshToken_);
    }
  }
}

QString RestCloudAuth::codeForMessage(const QString& message) {
  // Cuts at the first colon and trims, so "WEAK_PASSWORD : some detail" is looked up as
  // "WEAK_PASSWORD".
  const QString m = message.section(QLatin1Char(':'), 0, 0).trimmed();
  static const QHash<QString, QString> codes = {
      {QStringLiteral("EMAIL_NOT_FOUND"), auth_code::kUserNotFound},
      {QStringLiteral("USER_NOT_FOUND"), auth_code::kUserNotFound},
      {QStringLiteral("INVALID_PASSWORD"), auth_code::kWrongPassword},
      {QStringLiteral("INVALID_LOGIN_CREDENTIALS"), auth_code::kInvalidLoginCredentials},
      {QStringLiteral("INVALID_CREDENTIAL"), auth_code::kInvalidCredential},
      {QStringLiteral("INVALID_IDP_RESPONSE"), auth_code::kInvalidCredential},
      {QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"), auth_code::kTooManyRequests},
      {QStringLiteral("EMAIL_EXISTS"), auth_code::kEmailAlreadyInUse},
      {QStringLiteral("INVALID_EMAIL"), auth_code::kInvalidEmail},
      {QStringLiteral("MISSING_EMAIL"), auth_code::kInvalidEmail},
      {QStringLiteral("WEAK_PASSWORD"), auth_code::kWeakPassword},
      {QStringLiteral("CREDENTIAL_TOO_OLD_LOGIN_AGAIN"), auth_code::kRequiresRecentLogin},
      {QStringLiteral("INVALID_CODE"), auth_code::kInvalidVerificationCode},
      {QStringLiteral("INVALID_SESSION_INFO"), QStringLiteral("invalid-verification-id")},
      {QStringLiteral("USER_DISABLED"), QStringLiteral("user-disabled")},
      {QStringLiteral("TOKEN_EXPIRED"), QStringLiteral("user-token-expired")},
      {QStringLiteral("INVALID_ID_TOKEN"), QStringLiteral("user-token-expired")},
      {QStringLiteral("INVALID_REFRESH_TOKEN"), QStringLiteral("user-token-expired")},
      {QStringLiteral("CREDENTIAL_MISMATCH"), QStringLiteral("user-mismatch")},
      {QStringLiteral("OPERATION_NOT_ALLOWED"), QStringLiteral("operation-not-allowed")},
      {QStringLiteral("PROVIDER_ALREADY_LINKED"), auth_code::kProviderAlreadyLinked},
  };
  // A message outside the table keeps its meaning in the callers' spelling: "SOME_OTHER_ERROR"
  // becomes "some-other-error". An empty message, as from a body that is not JSON, becomes
  // "internal-error".
  if (const auto it = codes.constFind(m); it != codes.cend()) return *it;
  return m.isEmpty() ? QStringLiteral("internal-error") : m.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

// Makes one request and never retries. Status 0 in the reply means no answer came, which identity
// and refresh tell apart from a refusal; for other statuses the JSON body is kept, because error
// texts come in it.
RestCloudAuth::Reply RestCloudAuth::post(const QString& base, const QString& path, const QByteArray& body,
                                         const QByteArray& contentType) {
  QUrl url(base);
  QString p = url.path();
  // Each path passed in begins with a slash, so one at the end of the base is dropped: "/base/"
  // and "/v1/token" give "/base/v1/token".
  if (p.endsWith(QLatin1Char('/'))) p.chop(1);
  url.setPath(p + path);
  // The key is percent-encoded by hand so that a character such as & in it cannot begin another
  // parameter; StrictMode then takes the text as already encoded.
  url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(options_.apiKey)),
               QUrl::StrictMode);
  rest::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers.append({"Content-Type", contentType});
  request.body = body;
  request.maxAnswerBytes = options_.maxAnswerBytes;
  const rest::HttpOutcome out = rest::sendHttp(request, options_.requestTimeoutMs);
  Reply r;
  if (!out.ok()) {
    writeLog(LogLevel::warning,
             rest::redactSecrets(QStringLiteral("CloudAuth: %1 %2: %3").arg(path, url.toString(), out.detail)));
    return r;
  }
  r.status = out.response.status;
  // A body that is not a JSON object parses to an empty one, so later lookups in it give empty
  // values instead of failing.
  r.json = QJsonDocument::fromJson(out.response.body).object();
  if (r.status != 200)
    writeLog(LogLevel::warning,
             rest::redactSecrets(
                 QStringLiteral("CloudAuth: %1 answered %2 %3").arg(path).arg(r.status).arg(errorMessage(r.json))));
  return r;
}

// Runs at most two rounds. With a token, a first answer of 400 "TOKEN_EXPIRED" leads to a refresh
// and a second round; if that is refused in the same way, the caller gets "user-token-expired".
// Without a token the first answer is final.
Result<QJsonObject> RestCloudAuth::identity(const QString& method, QJsonObject body, bool withToken) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (withToken) {
      // Asked for in each round, so the second one picks up the token the refresh has just stored;
      // the insert below replaces the refused one in the body.
      const auto token = idToken();
      // Without an answer to the refresh the account may be fine: offline, not expired.
      if (!token && user_ && refreshUnreachable_)
        return Failure(
            cloudAuthError(auth_code::kNetworkRequestFailed, QStringLiteral("A network error has occurred.")));
      // With a user but no token the session can no longer be renewed; with no user nobody is
      // signed in. Callers get a different code for each.
      if (!token)
        return Failure(cloudAuthError(user_ ? QStringLiteral("user-token-expired") : auth_code::kNoCurrentUser,
                                      QStringLiteral("No signed-in user.")));
      body.insert(QStringLiteral("idToken"), *token);
    }
    const Reply r = post(options_.identityUrl, QStringLiteral("/v1/accounts:") + method,
                         QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
    if (r.status == 0)
      return Failure(cloudAuthError(auth_code::kNetworkRequestFailed, QStringLiteral("A network error has occurred.")));
    if (r.status == 200) return Success(r.json);
    const QString message = errorMessage(r.json);
    // The token that was actually sent is handed over, so refreshIdToken can see whether another
    // thread has replaced it since. When the refresh fails, the service's own error is returned
    // below.
    if (withToken && attempt == 0 && (r.status == 401 || tokenRefused(message)) &&
        refreshIdToken(body.value(QLatin1String("idToken")).toString()))
      continue;
    return Failure(cloudAuthError(codeForMessage(message), message));
  }
  return Failure(cloudAuthError(QStringLiteral("user-token-expired"), QStringLiteral("The sign-in has expired.")));
}

// The lock is held through the refresh, so other threads asking meanwhile wait and then find the
// new token instead of each sending a refresh.
std::optional<QString> RestCloudAuth::idToken() {
  QMutexLocker lock(&sessionMutex_);
  if (!user_) return std::nullopt;
  // A token past its time that could not be refreshed still goes: the
  // service's answer to it is then the call's answer.
  if (!idTokenFresh() && !refresh() && idToken_.isEmpty()) return std::nullopt;
  return idToken_;
}

bool RestCloudAuth::refreshIdToken(const QString& refused) {
  QMutexLocker lock(&sessionMutex_);
  // If two calls are refused with the same token, the first to get the lock refreshes; the second
  // then sees a different, fresh token and returns without a request.
  if (idToken_ != refused && idTokenFresh()) return true;  // another call refreshed it
  return refresh();
}

// A refresh time of 0 means the lifetime is unknown, so a token that is present counts as fresh.
bool RestCloudAuth::idTokenFresh() const {
  if (idToken_.isEmpty()) return false;
  return idTokenRefreshAtMicros_ == 0 || clock_->nowMicros() < idTokenRefreshAtMicros_;
}

void RestCloudAuth::keepIdToken(const QString& token, const QJsonValue& expiresIn, qint64 sinceMicros) {
  idToken_ = token;
  rest::addRedactedValue(idToken_);
  // Seconds as text on the wire; a number is taken too. Anything else (or a
  // lifetime past a day) leaves the token good until the service refuses it.
  const qint64 seconds = expiresIn.isString()   ? expiresIn.toString().toLongLong()
                         : expiresIn.isDouble() ? expiresIn.toInteger()
                                                : 0;
  // A lifetime of 3600 seconds is refreshed 60 early, at 3540. One of 80 is refreshed at 40, since
  // a full 60 would leave just 20 seconds of use.
  const qint64 early = std::min(kRefreshBeforeExpirySecs, seconds / 2);
  // Text that is not a number reads as 0 and so also ends up without a refresh time.
  idTokenRefreshAtMicros_ = seconds > 0 && seconds <= 86400 ? sinceMicros + (seconds - early) * 1000000 : 0;
}

bool RestCloudAuth::refresh() {
  if (refreshToken_.isEmpty()) return false;
  // Encoded because a + or & in the token would change its meaning in a form body.
  const QByteArray body = "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(refreshToken_);
  // Taken before the request, so the time spent waiting for the answer counts against the token's
  // lifetime and not in its favour.
  const qint64 asked = clock_->nowMicros();
  const Reply r = post(options_.tokenUrl, QStringLiteral("/v1/token"), body, "application/x-www-form-urlencoded");
  // Set on each try, so an answer of any kind, even a refusal, clears it. identity reads it to
  // report a network error instead of an expired sign-in.
  refreshUnreachable_ = r.status == 0;
  if (r.status != 200) return false;
  const QString id = r.json.value(QLatin1String("id_token")).toString();
  if (id.isEmpty()) return false;
  keepIdToken(id, r.json.value(QLatin1String("expires_in")), asked);
  const QString refresh = r.json.value(QLatin1String("refresh_token")).toString();
  // The service may hand out a new refresh token. It is saved at once, because the next start has
  // just the stored one to go by; an unchanged token costs no write.
  if (!refresh.isEmpty() && refresh != refreshToken_) {
    refreshToken_ = refresh;
    rest::addRedactedValue(refreshToken_);
    saveSession();
  }
  return true;
}

// Brings the store in line with memory: both entries are written while a user is set and both
// removed when none is, as the constructor needs the pair. A failed write is logged and the
// session goes on in memory.
void RestCloudAuth::saveSession() {
  if (!secrets_) return;
  if (!user_) {
    secrets_->remove(kUserSecret);
    secrets_->remove(kRefreshTokenSecret);
    return;
  }
  const auto a = secrets_->write(kUserSecret, QJsonDocument(userToJson(*user_)).toJson(QJsonDocument::Compact));
  const auto b = secrets_->write(kRefreshTokenSecret, refreshToken_.toUtf8());
  if (a.isFailure() || b.isFailure())
    logError(QStringLiteral("CloudAuth: the signed-in user could not be kept for the next start"));
}

// Reads the record of the account the current ID token belongs to and replaces user_ with it. On a
// failure user_ and the store's user entry stay as they were.
Result<CloudUser> RestCloudAuth::lookup() {
  const auto r = identity(QStringLiteral("lookup"), {}, true);
  if (r.isFailure()) return Failure(r.error());
  // A missing or empty "users" list gives an empty object here, which is reported as
  // user-not-found.
  const QJsonObject u = r.data().value(QLatin1String("users")).toArray().first().toObject();
  if (u.isEmpty()) return Failure(cloudAuthError(auth_code::kUserNotFound, QStringLiteral("There is no user record.")));
  CloudUser user;
  user.uid = u.value(QLatin1String("localId")).toString();
  user.email = u.value(QLatin1String("email")).toString();
  user.displayName = u.value(QLatin1String("displayName")).toString();
  user.photoUrl = u.value(QLatin1String("photoUrl")).toString();
  user.phoneNumber = u.value(QLatin1String("phoneNumber")).toString();
  user.emailVerified = u.value(QLatin1String("emailVerified")).toBool();
  for (const QJsonValue& p : u.value(QLatin1String("providerUserInfo")).toArray())
    user.providerIds << p.toObject().value(QLatin1String("providerId")).toString();
  // An account with a password hash but no provider list is still shown as having the password
  // provider.
  if (user.providerIds.isEmpty() && u.contains(QLatin1String("passwordHash"))) user.providerIds << kPasswordProvider;
  user_ = user;
  saveSession();
  return Success(user);
}

// Takes over the session from an answer that carries tokens. The tokens and user_ must be set
// before lookup runs, because lookup gets its token through idToken, which gives none without a
// user.
Result<CloudUser> RestCloudAuth::signedIn(const QJsonObject& reply) {
  // The mutex has to be recursive: lookup below reaches idToken, which locks it again on this
  // thread.
  QMutexLocker lock(&sessionMutex_);
  const QString uid = reply.value(QLatin1String("localId")).toString();
  const QString id = reply.value(QLatin1String("idToken")).toString();
  const QString refresh = reply.value(QLatin1String("refreshToken")).toString();
  // Checked before anything is changed, so an incomplete answer leaves the earlier session in
  // place.
  if (uid.isEmpty() || id.isEmpty())
    return Failure(
        cloudAuthError(QStringLiteral("internal-error"), QStringLiteral("The sign-in answer is incomplete.")));
  rest::addRedactedValue(refresh);
  keepIdToken(id, reply.value(QLatin1String("expiresIn")), clock_->nowMicros());
  if (!refresh.isEmpty()) refreshToken_ = refresh;
  // For the same uid the known name, photo and providers are kept in case lookup fails; another
  // uid starts from an empty user.
  CloudUser u = user_ && user_->uid == uid ? *user_ : CloudUser{};
  u.uid = uid;
  u.email = reply.value(QLatin1String("email")).toString(u.email);
  user_ = u;
  const auto full = lookup();
  // The sign-in itself has succeeded, so a failed lookup does not undo it. lookup saves just on
  // success, so the shorter record is saved here.
  if (full.isFailure()) saveSession();
  return Success(*user_);
}

Result<CloudUser> RestCloudAuth::reload() {
  if (!user_) return Failure(cloudAuthError(auth_code::kNoCurrentUser, QStringLiteral("No signed-in user.")));
  return lookup();
}

// The email is trimmed, the password is sent exactly as typed. returnSecureToken asks for the
// tokens that signedIn requires.
Result<CloudUser> RestCloudAuth::signInWithEmailAndPassword(const QString& email, const QString& password) {
  const auto r = identity(QStringLiteral("signInWithPassword"),
                          {{QStringLiteral("email"), email.trimmed()},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("returnSecureToken"), true}},
                          false);
  if (r.isFailure()) return Failure(r.error());
  return signedIn(r.data());
}

// Uses post directly, not identity, so the caller gets the service's message as it came instead of
// a code. The answer's tokens are not passed to signedIn. With no answer the message is empty and
// the general text is returned.
Result<Unit> RestCloudAuth::createAccount(const QString& email, const QString& password) {
  const QJsonObject body{{QStringLiteral("email"), email},
                         {QStringLiteral("password"), password},
                         {QStringLiteral("returnSecureToken"), true}};
  const Reply r = post(options_.identityUrl, QStringLiteral("/v1/accounts:signUp"),
                       QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
  if (r.status == 200) return Success();  // created; this client stays as it was
  const QString message = errorMessage(r.json);
  return Failure(message.isEmpty() ? QStringLiteral("Account creation failed.") : message);
}

// Sent without a token, since a user who forgot the password is not signed in.
Result<Unit> RestCloudAuth::sendPasswordResetEmail(const QString& email) {
  const auto r = identity(
      QStringLiteral("sendOobCode"),
      {{QStringLiteral("requestType"), QStringLiteral("PASSWORD_RESET")}, {QStringLiteral("email"), email.trimmed()}},
      false);
  if (r.isFailure()) return Failure(r.error());
  return Success();
}

// No address is sent: the ID token tells the service which account is meant.
Result<Unit> RestCloudAuth::sendEmailVerification() {
  const auto r =
      identity(QStringLiteral("sendOobCode"), {{QStringLiteral("requestType"), QStringLiteral("VERIFY_EMAIL")}}, true);
  if (r.isFailure()) return Failure(r.error());
  return Success();
}

// Just asks for the message to be sent. user_ keeps its email until a later lookup reads a
// different one.
Result<Unit> RestCloudAuth::verifyBeforeUpdateEmail(const QString& newEmail) {
  const auto r = identity(QStringLiteral("sendOobCode"),
                          {{QStringLiteral("requestType"), QStringLiteral("VERIFY_AND_CHANGE_EMAIL")},
                           {QStringLiteral("newEmail"), newEmail.trimmed()}},
                          true);
  if (r.isFailure()) return Failure(r.error());
  return Success();
}

// Sending the ID token makes this a change to the signed-in account. The answer replaces the
// tokens through signedIn, so the session goes on with the new ones.
Result<CloudUser> RestCloudAuth::linkWithEmailAndPassword(const QString& email, const QString& password) {
  const auto r = identity(QStringLiteral("update"),
                          {{QStringLiteral("email"), email.trimmed()},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("returnSecureToken"), true}},
                          true);
  if (r.isFailure()) return Failure(r.error());
  return signedIn(r.data());
}

// Here the ID token makes the service add the number to the current account instead of signing in
// by phone alone.
Result<CloudUser> RestCloudAuth::linkWithPhone(const QString& verificationId, const QString& smsCode) {
  const auto r = identity(QStringLiteral("signInWithPhoneNumber"),
                          {{QStringLiteral("sessionInfo"), verificationId}, {QStringLiteral("code"), smsCode}}, true);
  if (r.isFailure()) return Failure(r.error());
  return signedIn(r.data());
}

void RestCloudAuth::verifyPhoneNumber(const QString&, std::function<void(const PhoneVerificationEvent&)> onEvent) {
  if (!onEvent) return;
  // The zero timer delivers the event from the event loop after this call has returned, so the
  // caller is not called back in the middle of it. With this object as context, the event is
  // dropped if the object is destroyed first.
  QTimer::singleShot(0, this, [onEvent] {
    PhoneVerificationEvent e;
    e.kind = PhoneVerificationEvent::Kind::failed;
    e.error = cloudAuthError(QStringLiteral("verification-failed"),
                             QStringLiteral("Phone verification needs a browser check that this program cannot show. "
                                            "Add the phone number from the account page in a web browser."));
    onEvent(e);
  });
}

Result<Unit> RestCloudAuth::reauthenticate(const QString& email, const QString& password) {
  if (!user_) return Failure(cloudAuthError(auth_code::kNoCurrentUser, QStringLiteral("No signed-in user.")));
  const auto r = identity(QStringLiteral("signInWithPassword"),
                          {{QStringLiteral("email"), email.trimmed()},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("returnSecureToken"), true}},
                          false);
  if (r.isFailure()) return Failure(r.error());
  // Compared before signedIn, which would otherwise replace the current session with that of the
  // other account.
  if (r.data().value(QLatin1String("localId")).toString() != user_->uid)
    return Failure(
        cloudAuthError(QStringLiteral("user-mismatch"), QStringLiteral("The credential belongs to another user.")));
  // Takes the new tokens too, so calls that need a recent sign-in are made with them.
  const auto s = signedIn(r.data());
  if (s.isFailure()) return Failure(s.error());
  return Success();
}

Result<Unit> RestCloudAuth::deleteCurrentUser() {
  if (!user_) return Failure(cloudAuthError(auth_code::kNoCurrentUser, QStringLiteral("No signed-in user.")));
  const auto r = identity(QStringLiteral("delete"), {}, true);
  if (r.isFailure()) return Failure(r.error());
  // Runs after the service has confirmed the deletion; on a failure the user stays signed in.
  signOut();
  return Success();
}

// Clears the local session without sending a request.
void RestCloudAuth::signOut() {
  QMutexLocker lock(&sessionMutex_);
  user_.reset();
  idToken_.clear();
  idTokenRefreshAtMicros_ = 0;
  refreshToken_.clear();
  // Must come after user_ is reset: an empty user_ is what makes saveSession remove the stored
  // entries instead of writing them.
  saveSession();
}

}  // namespace pos
