#pragma once
// The step that gives every signed-in cloud account its store profile (the
// `User` row whose id is the account id). A profile that exists, locally or
// in the cloud, is never replaced: a look-up that fails returns its failure,
// and the cloud document is only created when it does not exist yet, so the
// fields other devices put there (device letters, the LAN image key) stay.
// UI thread only; the cloud calls block.

#include <functional>
#include <memory>

#include "cloud/cloud_document_store.h"
#include "data/entities/user.h"
#include "users/store_profile_repository.h"

namespace pos {

class AppDatabase;

// The store account's record from the signed-in cloud user.
struct CloudUser;
User storeAccountRecord(const CloudUser& user);

// The store profile's cloud document as the users' repository reads it.
class CloudProfileRemote : public UserRemoteRepository {
 public:
  explicit CloudProfileRemote(std::function<CloudDocumentStore*()> store) : store_(std::move(store)) {}
  Result<std::optional<UserModel>> fetch(const QString& storeId) override;
  Result<QString> set(const UserModel& profile) override;
  Result<Unit> merge(const UserModel& profile) override;

 private:
  std::function<CloudDocumentStore*()> store_;
};

class EnsureStoreProfile {
 public:
  // store: the installed document database (null: none); isConnected: the
  // network monitor's test; enqueue: the offline queue.
  EnsureStoreProfile(AppDatabase& db, std::function<CloudDocumentStore*()> store, std::function<bool()> isConnected,
                     EnqueueQueuedAction enqueue);
  // The profile id (the account id).
  Result<QString> call(const User& account);

 private:
  AppDatabase& db_;
  std::function<CloudDocumentStore*()> store_;
  std::function<bool()> isConnected_;
  EnqueueQueuedAction enqueue_;
};

}  // namespace pos
