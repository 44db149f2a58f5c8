#pragma once
// The users' view of the store profile document ("User/<store id>") over the
// cloud layer's CloudUserRemoteRepository, on the document store its scope
// has at each call (none: "unavailable").

#include <functional>

#include "cloud/user_remote_repository.h"
#include "users/store_profile_repository.h"

namespace pos {

class CloudUserProfileRemote : public UserRemoteRepository {
 public:
  explicit CloudUserProfileRemote(std::function<CloudDocumentStore*()> store) : store_(std::move(store)) {}
  Result<std::optional<UserModel>> fetch(const QString& storeId) override;
  Result<QString> set(const UserModel& profile) override;
  Result<Unit> merge(const UserModel& profile) override;

 private:
  template <typename Fn>
  auto withRemote(Fn&& fn) -> decltype(fn(std::declval<CloudUserRemoteRepository&>()));
  std::function<CloudDocumentStore*()> store_;
};

}  // namespace pos
