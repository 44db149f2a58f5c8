#pragma once
// The step that gives every signed-in cloud account its store profile (the
// `User` row whose id is the account id). A profile that exists, locally or
// in the cloud, is never replaced: a look-up that fails returns its failure,
// and the cloud document is only created when it does not exist yet, so the
// fields other devices put there (device letters, the LAN image key) stay.
// Three steps, so that the cloud part runs on a worker: plan and apply on the
// UI thread (they read and write this device's rows), cloudPart anywhere.

#include <functional>
#include <memory>
#include <optional>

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

// What the step found on this device before asking the cloud.
struct StoreProfilePlan {
  UserModel account;               // the profile to make when none exists
  std::optional<UserModel> local;  // this device's row
  bool online = false;             // the network monitor's answer, taken on the UI thread
  bool pullSellers = false;        // the store has no active owner here yet
};

// What the cloud said, for apply.
struct StoreProfileCloud {
  std::optional<UserModel> keepLocal;    // write over (or as) this device's row
  bool queueCreate = false;              // the create did not reach the cloud
  std::optional<QList<RowMap>> sellers;  // the store's sellers, when pulled
};

class EnsureStoreProfile {
 public:
  // store: the installed document database (null: none); isConnected: the
  // network monitor's test; enqueue: the offline queue.
  EnsureStoreProfile(AppDatabase& db, std::function<CloudDocumentStore*()> store, std::function<bool()> isConnected,
                     EnqueueQueuedAction enqueue);

  // UI thread. pullSellers: the store has no owner on this device yet, so its
  // sellers are read from the cloud too.
  Result<StoreProfilePlan> plan(const User& account, bool pullSellers = false);
  // Any thread; only the cloud. A failed look-up is returned as it is.
  static Result<StoreProfileCloud> cloudPart(CloudDocumentStore* store, const StoreProfilePlan& plan);
  // UI thread: the local row, the queued create and the sellers; the profile id.
  Result<QString> apply(const StoreProfilePlan& plan, const Result<StoreProfileCloud>& cloud);
  CloudDocumentStore* store() const { return store_ ? store_() : nullptr; }

 private:
  AppDatabase& db_;
  std::function<CloudDocumentStore*()> store_;
  std::function<bool()> isConnected_;
  EnqueueQueuedAction enqueue_;
};

}  // namespace pos
