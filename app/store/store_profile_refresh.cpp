/*
 * Builds a function that reads a store profile from the cloud and merges it into the local row.
 * Each call asks profilesOf for the current repository, registers the listener and then starts the
 * read; the second lambda reconciles the answer and reports whether the local row was written and
 * what to upload.
 */
#include "store/store_profile_refresh.h"

#include "cloud/cloud_refresh.h"
#include "users/store_profile_repository.h"

namespace pos {

StoreProfileRefresh makeStoreProfileRefresh(std::function<std::shared_ptr<UserRepository>()> profilesOf,
                                            std::shared_ptr<CloudRefresh> refresh) {
  // Captured by the returned function, so all copies of that function share this one CloudRefresh.
  if (!refresh) refresh = std::make_shared<CloudRefresh>();
  return [profilesOf = std::move(profilesOf), refresh](const QString& id, QObject* context,
                                                        std::function<void()> merged) {
    const std::shared_ptr<UserRepository> profiles = profilesOf ? profilesOf() : nullptr;
    // Owned by the read too: the client stays while its call runs.
    std::shared_ptr<UserRemoteRepository> remote = profiles ? profiles->sharedRemote() : nullptr;
    if (!remote || !profiles->online()) return;
    refresh->listen(context, std::move(merged));
    refresh->start([remote, id] { return remote->fetch(id); },
                   [profiles, remote, id](const Result<std::optional<UserModel>>& cloud) {
                     CloudMergeOutcome outcome;
                     // A failed read, like a failed local read below, returns the outcome
                     // untouched, so nothing is merged or uploaded.
                     if (cloud.isFailure()) return outcome;
                     // The row as it is now, not as it was when the read left.
                     const auto local = profiles->getLocal(id);
                     if (local.isFailure()) return outcome;
                     const UserRepository::ProfileMerge merge = profiles->reconcileHere(local.data(), cloud.data());
                     outcome.changed = merge.localWritten;
                     // Captures the client and the merge by value, as it runs after this lambda
                     // has returned; the result of the upload is dropped.
                     if (merge.cloud != UserRepository::ProfileMerge::Cloud::none)
                       outcome.upload = [remote, merge] { (void)UserRepository::sendToCloud(*remote, merge); };
                     return outcome;
                   });
  };
}

}  // namespace pos
