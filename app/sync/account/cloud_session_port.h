#pragma once
// The session's road to the cloud account (CloudSessionPort) over the
// installed authentication client. A restart without network resumes with
// the user the client still holds: only an account the service reports as
// gone, disabled or signed out ends the cloud session at start.
// UI thread; the reload, the password check and the sellers' pull run their
// cloud calls on cloud workers and answer later.

#include <functional>

#include "cloud/cloud_auth.h"
#include "users/session_ports.h"

namespace pos {

class AccountCloudSessionPort : public CloudSessionPort {
 public:
  using PullSellersLater = std::function<QFuture<Result<int>>(const QString& storeId, QObject* context)>;
  // auth: the installed client when asked (null: none).
  explicit AccountCloudSessionPort(std::function<CloudAuth*()> auth);

  QFuture<Result<std::optional<User>>> currentAccountProfileLater() override;
  std::optional<QString> signedInEmail() override;
  QFuture<Result<Unit>> reauthenticateLater(const QString& email, const QString& password) override;
  Result<Unit> signOut() override;
  QFuture<Result<int>> pullSellersLater(const QString& storeId, QObject* context) override;

  // The cloud sellers' pull of the sync subsystem (empty: not available).
  void setPullSellers(PullSellersLater later) { pullLater_ = std::move(later); }
  // The auth client of the scope the port serves.
  void setAuth(std::function<CloudAuth*()> auth) { auth_ = std::move(auth); }

 private:
  std::function<CloudAuth*()> auth_;
  PullSellersLater pullLater_;
};

// Whether an authentication or cloud error means only that the service could
// not be reached (the account itself may be fine).
bool isConnectionFailure(const Error& error);

}  // namespace pos
