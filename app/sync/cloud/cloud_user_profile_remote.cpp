/*
 * Passes profile reads and writes to a CloudUserRemoteRepository that lives for a single call.
 */
#include "sync/cloud/cloud_user_profile_remote.h"

#include "cloud/cloud_error.h"

namespace pos {

template <typename Fn>
auto CloudUserProfileRemote::withRemote(Fn&& fn) -> decltype(fn(std::declval<CloudUserRemoteRepository&>())) {
  // Asked on each call and not kept, so a store that appears or goes away between calls is
  // noticed; with no getter or no store, fn is not run.
  CloudDocumentStore* store = store_ ? store_() : nullptr;
  if (!store) return Failure(cloudError(cloud_code::kUnavailable, QStringLiteral("No cloud store installed")));
  CloudUserRemoteRepository remote(*store);
  return fn(remote);
}

Result<std::optional<UserModel>> CloudUserProfileRemote::fetch(const QString& storeId) {
  return withRemote([&](CloudUserRemoteRepository& r) { return r.fetch(storeId); });
}

Result<QString> CloudUserProfileRemote::set(const UserModel& profile) {
  return withRemote([&](CloudUserRemoteRepository& r) { return r.set(profile); });
}

Result<Unit> CloudUserProfileRemote::merge(const UserModel& profile) {
  return withRemote([&](CloudUserRemoteRepository& r) { return r.merge(profile); });
}

}  // namespace pos
