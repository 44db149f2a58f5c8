/*
 * Answers the session's questions about the cloud account by asking the installed authentication
 * client, which is fetched anew on each call. Calls that need the network run on a worker, while a
 * missing client or user is answered at once. Errors are sorted on the way: connection failures
 * let a start go on with the held user, and rejected credentials become the local user error.
 */
#include "sync/account/cloud_session_port.h"

#include "sync/account/store_profile_step.h"
#include "cloud/cloud_call.h"
#include "cloud/cloud_error.h"
#include "cloud/rest/cloud_user_providers.h"
#include "data/platform/log.h"
#include "users/local_user_error.h"

namespace pos {

// An unreachable service shows up as an authentication error or as a cloud error, depending on
// which call failed, so both families are tested.
bool isConnectionFailure(const Error& error) {
  return isCloudAuthError(error, auth_code::kNetworkRequestFailed) || isCloudError(error, cloud_code::kUnavailable) ||
         isCloudError(error, cloud_code::kDeadlineExceeded);
}

AccountCloudSessionPort::AccountCloudSessionPort(std::function<CloudAuth*()> auth) : auth_(std::move(auth)) {}

namespace {

// Success with an empty value means no cloud account, whereas a failure means the question could
// not be settled. Blocks on the reload, so it runs on a worker.
Result<std::optional<User>> accountProfileOf(CloudAuth* auth) {
  if (!auth || !auth->currentUser()) return Success(std::optional<User>());
  auto reloaded = getCurrentCloudUser(*auth);
  if (reloaded.isSuccess()) {
    if (!reloaded.data()) return Success(std::optional<User>());
    const auto now = auth->currentUser();
    // The client's own user is preferred after the reload; the reloaded record serves only when
    // the client no longer holds one.
    return Success(std::optional<User>(now ? storeAccountRecord(*now) : *reloaded.data()));
  }
  // Offline at start: the till keeps selling as the account the client holds.
  if (isConnectionFailure(reloaded.error())) {
    if (const auto held = auth->currentUser()) {
      writeLog(LogLevel::warning, QStringLiteral("cloud user not reloaded (offline), resuming"));
      return Success(std::optional<User>(storeAccountRecord(*held)));
    }
  }
  return Failure(reloaded.error());
}

// An unknown user counts as a wrong password too, so the person gets the same answer for either.
// Errors that carry no authentication code are not matched.
bool isWrongCloudPassword(const Error& error) {
  const auto code = error.kindOf<CloudAuthCode>();
  if (!code) return false;
  switch (*code) {
    case CloudAuthCode::wrongPassword:
    case CloudAuthCode::invalidCredential:
    case CloudAuthCode::invalidLoginCredentials:
    case CloudAuthCode::userNotFound: return true;
    default: return false;
  }
}

}  // namespace

QFuture<Result<std::optional<User>>> AccountCloudSessionPort::currentAccountProfileLater() {
  CloudAuth* auth = auth_ ? auth_() : nullptr;
  // Without a client or user the answer is ready at once and no worker is started.
  if (!auth || !auth->currentUser())
    return QtFuture::makeReadyFuture(Result<std::optional<User>>::success(std::nullopt));
  return cloudFuture([auth] { return accountProfileOf(auth); });
}

std::optional<QString> AccountCloudSessionPort::signedInEmail() {
  CloudAuth* auth = auth_ ? auth_() : nullptr;
  const auto user = auth ? auth->currentUser() : std::nullopt;
  if (!user || user->email.isEmpty()) return std::nullopt;
  return user->email;
}

QFuture<Result<Unit>> AccountCloudSessionPort::reauthenticateLater(const QString& email, const QString& password) {
  CloudAuth* auth = auth_ ? auth_() : nullptr;
  if (!auth)
    return QtFuture::makeReadyFuture(
        Result<Unit>::failure(cloudAuthError(auth_code::kNoCurrentUser, QStringLiteral("No signed-in user found."))));
  return cloudFuture([auth, email, password]() -> Result<Unit> {
    auto checked = auth->reauthenticate(email, password);
    // Only rejected credentials are translated; a network failure, for example, passes through
    // unchanged and is not mistaken for a wrong password.
    if (checked.isSuccess() || !isWrongCloudPassword(checked.error())) return checked;
    return Failure(localUserError(LocalUserError::invalidCredentials));
  });
}

Result<Unit> AccountCloudSessionPort::signOut() {
  // Without a client there is nothing to sign out of, which also counts as success.
  if (CloudAuth* auth = auth_ ? auth_() : nullptr) auth->signOut();
  return Success();
}

QFuture<Result<int>> AccountCloudSessionPort::pullSellersLater(const QString& storeId, QObject* context) {
  // The sync subsystem installs the pull through setPullSellers; until then the answer is a ready
  // failure.
  if (pullLater_) return pullLater_(storeId, context);
  return QtFuture::makeReadyFuture(
      Result<int>::failure(Error::fromMessage(QStringLiteral("Cloud sellers are not available"))));
}

}  // namespace pos
