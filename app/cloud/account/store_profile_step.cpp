/*
 * Finds or creates the store profile of a signed-in account, and adapts the cloud user document to
 * the interface the user repository expects. EnsureStoreProfile looks the profile up first and
 * creates one only when the look-up succeeds and finds nothing. The new profile goes through the
 * repository, then to the cloud if connected, and otherwise into the offline queue.
 */
#include "cloud/account/store_profile_step.h"

#include "cloud/cloud_auth.h"
#include "cloud/cloud_error.h"
#include "cloud/queued_action_vocabulary.h"
#include "cloud/rest/cloud_user_providers.h"
#include "cloud/user_remote_repository.h"
#include "data/platform/log.h"

namespace pos {

User storeAccountRecord(const CloudUser& user) {
  User u = userFromCloudUser(user);
  u.authProvider = AuthProvider::google;
  return u;
}

Result<std::optional<UserModel>> CloudProfileRemote::fetch(const QString& storeId) {
  // The store is asked for on every call, so one installed later is picked up. An empty function
  // and a null store both give the same failure.
  CloudDocumentStore* s = store_ ? store_() : nullptr;
  if (!s) return Failure(noCloudInstalledError());
  return CloudUserRemoteRepository(*s).fetch(storeId);
}

Result<QString> CloudProfileRemote::set(const UserModel& profile) {
  CloudDocumentStore* s = store_ ? store_() : nullptr;
  if (!s) return Failure(noCloudInstalledError());
  // Only reached when the look-up found no document: a create that never
  // replaces one written meanwhile.
  auto created = CloudUserRemoteRepository(*s).createIfMissing(profile);
  // A document that already exists is not a failure: the false it yields is ignored and the id is
  // returned either way.
  if (created.isFailure()) return Failure(created.error());
  return Success(profile.id);
}

Result<Unit> CloudProfileRemote::merge(const UserModel& profile) {
  CloudDocumentStore* s = store_ ? store_() : nullptr;
  if (!s) return Failure(noCloudInstalledError());
  return CloudUserRemoteRepository(*s).merge(profile);
}

EnsureStoreProfile::EnsureStoreProfile(AppDatabase& db, std::function<CloudDocumentStore*()> store,
                                       std::function<bool()> isConnected, EnqueueQueuedAction enqueue)
    : db_(db), store_(std::move(store)), isConnected_(std::move(isConnected)), enqueue_(std::move(enqueue)) {}

Result<QString> EnsureStoreProfile::call(const User& account) {
  try {
    auto remote = std::make_shared<CloudProfileRemote>(store_);
    UserRepository profiles(db_, remote, isConnected_);
    // A failed look-up says nothing about the cloud copy: making a new
    // profile then could wipe the real one.
    auto found = profiles.getProfile(account.id);
    if (found.isFailure()) return Failure(found.error());
    if (found.data()) return Success(found.data()->id);

    const UserModel model = UserModel::fromEntity(account);
    auto inserted = profiles.upsert(model);
    if (inserted.isFailure()) return Failure(inserted.error());

    CloudDocumentStore* s = store_ ? store_() : nullptr;
    if (s && isConnected_ && isConnected_()) {
      auto created = CloudUserRemoteRepository(*s).createIfMissing(model);
      if (created.isSuccess()) {
        if (!created.data()) {
          // Another device made it between the look-up and the write: keep theirs.
          auto theirs = CloudUserRemoteRepository(*s).fetch(model.id);
          // Failing to read or save their copy does not fail the call, because the profile id is
          // the same in both.
          if (theirs.isSuccess() && theirs.data()) (void)profiles.updateLocal(*theirs.data());
        }
        return Success(model.id);
      }
      writeLog(LogLevel::warning,
               QStringLiteral("store profile cloud write failed, queued: ") + created.error().toString());
    }
    // Reached when offline, without a document store, or after a failed cloud write. The whole
    // model is queued as JSON under createUser; without a queue the call fails.
    if (!enqueue_) return Failure(QStringLiteral("offlineQueueUnavailable"));
    auto queued = enqueue_(
        makeQueuedAction(queued_repo::kUser, QStringLiteral("createUser"), queuedJsonParam(model.toMap()), false));
    if (queued.isFailure()) return Failure(queued.error());
    return Success(model.id);
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
}

}  // namespace pos
