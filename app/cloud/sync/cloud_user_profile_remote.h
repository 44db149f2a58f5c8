#pragma once
// The users' view of the store profile document ("User/<store id>") over the
// cloud layer's CloudUserRemoteRepository, on the installed document store
// read at each call (none installed: "unavailable").

#include "cloud/user_remote_repository.h"
#include "users/store_profile_repository.h"

namespace pos {

class CloudUserProfileRemote : public UserRemoteRepository {
 public:
  // Null: the installed store (cloudServices()).
  explicit CloudUserProfileRemote(CloudDocumentStore* store = nullptr) : store_(store) {}
  Result<std::optional<UserModel>> fetch(const QString& storeId) override;
  Result<QString> set(const UserModel& profile) override;
  Result<Unit> merge(const UserModel& profile) override;

 private:
  template <typename Fn>
  auto withRemote(Fn&& fn) -> decltype(fn(std::declval<CloudUserRemoteRepository&>()));
  CloudDocumentStore* store_;
};

}  // namespace pos
