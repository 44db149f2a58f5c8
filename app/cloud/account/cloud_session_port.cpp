/*
 * Answers the session's questions about the cloud account through whatever client auth_ returns at
 * the moment of the call. The blocking and the later profile reading share one path: reload the
 * user, turn it into a store account record, and fall back on the held user when the service
 * cannot be reached. Without a client the reads give an empty value and signOut succeeds, but
 * reauthenticate fails.
 */
#include "cloud/account/cloud_session_port.h"

#include "cloud/account/store_profile_step.h"
#include "cloud/cloud_call.h"
#include "cloud/cloud_error.h"
#include "cloud/rest/cloud_user_providers.h"
#include "data/platform/log.h"

namespace pos {

// Sign-in and other cloud errors have separate codes, so both kinds are tested. Any other code
// gives false, and accountProfileOf then returns that error instead of resuming.
bool isConnectionFailure(const Error& error) {
  return isCloudAuthError(error, auth_code::kNetworkRequestFailed) || isCloudError(error, cloud_code::kUnavailable) ||
         isCloudError(error, cloud_code::kDeadlineExceeded);
}

AccountCloudSessionPort::AccountCloudSessionPort(std::function<CloudAuth*()> auth, PullSellers pullSellers)
    : auth_(std::move(auth)), pull_(std::move(pullSellers)) {}

namespace {

Result<std::optional<User>> accountProfileOf(CloudAuth* auth) {
  if (!auth || !auth->currentUser()) return Success(std::optional<User>());
  auto reloaded = getCurrentCloudUser(*auth);
  if (reloaded.isSuccess()) {
    if (!reloaded.data()) return Success(std::optional<User>());
    // Read again after the reload so the record is built from the refreshed user; if the client
    // holds none by now, the reload's own result is used.
    const auto now = auth->currentUser();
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

}  // namespace

Result<std::optional<User>> AccountCloudSessionPort::currentAccountProfile() {
  return accountProfileOf(auth_ ? auth_() : nullptr);
}

QFuture<Result<std::optional<User>>> AccountCloudSessionPort::currentAccountProfileLater() {
  CloudAuth* auth = auth_ ? auth_() : nullptr;
  // With nobody signed in there is nothing to reload, so the answer is ready without a worker.
  if (!auth || !auth->currentUser())
    return QtFuture::makeReadyFuture(Result<std::optional<User>>::success(std::nullopt));
  // The worker keeps the plain pointer, so the client must outlive the future.
  return cloudFuture([auth] { return accountProfileOf(auth); });
}

std::optional<QString> AccountCloudSessionPort::signedInEmail() {
  CloudAuth* auth = auth_ ? auth_() : nullptr;
  const auto user = auth ? auth->currentUser() : std::nullopt;
  if (!user || user->email.isEmpty()) return std::nullopt;
  return user->email;
}

Result<Unit> AccountCloudSessionPort::reauthenticate(const QString& email, const QString& password) {
  CloudAuth* auth = auth_ ? auth_() : nullptr;
  if (!auth) return Failure(cloudAuthError(auth_code::kNoCurrentUser, QStringLiteral("No signed-in user found.")));
  return auth->reauthenticate(email, password);
}

Result<Unit> AccountCloudSessionPort::signOut() {
  if (CloudAuth* auth = auth_ ? auth_() : nullptr) auth->signOut();
  return Success();
}

QFuture<Result<int>> AccountCloudSessionPort::pullSellersLater(const QString& storeId, QObject* context) {
  if (pullLater_) return pullLater_(storeId, context);
  return CloudSessionPort::pullSellersLater(storeId, context);
}

Result<int> AccountCloudSessionPort::pullSellers(const QString& storeId) {
  if (!pull_) return Failure(QStringLiteral("Cloud sellers are not available"));
  return pull_(storeId);
}

}  // namespace pos
