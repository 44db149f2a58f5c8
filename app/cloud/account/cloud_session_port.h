#pragma once
// The session's road to the cloud account (CloudSessionPort) over the
// installed authentication client. A restart without network resumes with
// the user the client still holds: only an account the service reports as
// gone, disabled or signed out ends the cloud session at start.
// UI thread; the calls without "Later" block.

#include <functional>

#include "cloud/cloud_auth.h"
#include "users/session_ports.h"

namespace pos {

class AccountCloudSessionPort : public CloudSessionPort {
 public:
  using PullSellers = std::function<Result<int>(const QString& storeId)>;
  using PullSellersLater = std::function<QFuture<Result<int>>(const QString& storeId, QObject* context)>;
  // auth: the installed client when asked (null: none). pullSellers: the
  // cloud sellers' pull of the sync subsystem (empty: not available).
  AccountCloudSessionPort(std::function<CloudAuth*()> auth, PullSellers pullSellers = {});

  Result<std::optional<User>> currentAccountProfile() override;
  std::optional<QString> signedInEmail() override;
  Result<Unit> reauthenticate(const QString& email, const QString& password) override;
  Result<Unit> signOut() override;
  Result<int> pullSellers(const QString& storeId) override;
  // The reload on a cloud worker.
  QFuture<Result<std::optional<User>>> currentAccountProfileLater() override;
  QFuture<Result<int>> pullSellersLater(const QString& storeId, QObject* context) override;

  void setPullSellers(PullSellers pull, PullSellersLater later = {}) {
    pull_ = std::move(pull);
    pullLater_ = std::move(later);
  }

 private:
  std::function<CloudAuth*()> auth_;
  PullSellers pull_;
  PullSellersLater pullLater_;
};

// Whether an authentication or cloud error means only that the service could
// not be reached (the account itself may be fine).
bool isConnectionFailure(const Error& error);

}  // namespace pos
