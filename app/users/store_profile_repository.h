#pragma once
// The store profile: the one `User` row of a store account. The local table is
// read and written here; the cloud copy ("User"/<store id>) is reached through
// UserRemoteRepository, which the cloud subsystem implements. When both exist
// and the device is online, the copy with the later updatedAt wins.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "data/entities/queued_action.h"
#include "data/entities/user.h"
#include "data/result.h"
#include "data/synced_clock.h"

namespace pos {

class AppDatabase;

// The cloud document of the store profile (collection "User", document id =
// store id, the 33 columns). Provided by the cloud subsystem.
class UserRemoteRepository {
 public:
  virtual ~UserRemoteRepository() = default;
  // None when the document does not exist or has no data.
  virtual Result<std::optional<UserModel>> fetch(const QString& storeId) = 0;
  virtual Result<QString> set(const UserModel& profile) = 0;
  virtual Result<Unit> merge(const UserModel& profile) = 0;
};

// The offline queue of cloud actions (inserts only while cloud mode is active;
// otherwise records nothing and succeeds). Provided by the cloud subsystem.
using EnqueueQueuedAction = std::function<Result<qint64>(const QueuedAction&)>;

// The program's one cloud write path: runs localWrite (which throws on
// failure) and stores the action in one local transaction, then sends it
// once committed when online. Provided by the cloud subsystem.
using ProfileWritePath =
    std::function<Result<Unit>(const std::function<void()>& localWrite, const QueuedAction& action)>;

class UserRepository {
 public:
  // Without a remote (no cloud wired) or while isOnline answers false, only
  // the local row is used.
  UserRepository(AppDatabase& db, std::shared_ptr<UserRemoteRepository> remote = nullptr,
                 std::function<bool()> isOnline = nullptr);

  Result<std::optional<UserModel>> getLocal(const QString& id);
  // Insert, replacing a row with the same key.
  Result<QString> upsert(const UserModel& profile);
  // Replaces all columns of the row with this id; when no row matched, the row
  // is inserted, so a save never reports success without a stored row.
  Result<Unit> updateLocal(const UserModel& profile);
  // The local row, reconciled with the cloud copy first when online: a
  // blocking cloud call, for workers only.
  Result<std::optional<User>> getProfile(const QString& storeId);
  // The local row alone (the pulls keep it in step with the cloud's): for
  // the UI thread.
  Result<std::optional<User>> getLocalProfile(const QString& storeId);
  // Which side was written successfully (local, remote).
  std::pair<bool, bool> reconcileProfile(const std::optional<UserModel>& local, const std::optional<UserModel>& remote);

  // The reconcile split for a read made on a worker: the local half is done
  // here (the cloud copy, when newer, replaces the row); what the cloud must
  // take is given back, to be sent on a worker with sendToCloud.
  struct ProfileMerge {
    bool localWritten = false;
    enum class Cloud { none, set, merge } cloud = Cloud::none;
    UserModel row;  // for the cloud, when it takes one
  };
  ProfileMerge reconcileHere(const std::optional<UserModel>& local, const std::optional<UserModel>& remote);
  static bool sendToCloud(UserRemoteRepository& remote, const ProfileMerge& merge);

  UserRemoteRepository* remote() const { return remote_.get(); }
  // For a copy of this repository on another connection (a worker's).
  const std::shared_ptr<UserRemoteRepository>& sharedRemote() const { return remote_; }
  bool online() const { return isOnline_ && isOnline_(); }

 private:
  AppDatabase& db_;
  std::shared_ptr<UserRemoteRepository> remote_;
  std::function<bool()> isOnline_;
};

// The use case screens and services call to read the profile.
class GetUserProfile {
 public:
  explicit GetUserProfile(std::shared_ptr<UserRepository> repository) : repository_(std::move(repository)) {}
  Result<std::optional<User>> call(const QString& storeId) { return repository_->getProfile(storeId); }

 private:
  std::shared_ptr<UserRepository> repository_;
};

// Saves a changed profile: the local row first; then the cloud with merge when
// online, else (or when that fails) one queued "updateUser" action.
class UpdateUserProfile {
 public:
  // Without an enqueue function nothing can be queued: outside cloud mode that
  // is what the queue would do anyway; in cloud mode the save reports failure.
  // clock: the scope's; without an enqueue, a cloud-mode edit that could
  // not be sent fails instead of being lost.
  UpdateUserProfile(std::shared_ptr<UserRepository> repository, std::shared_ptr<const SyncedClock> clock,
                    EnqueueQueuedAction enqueue = nullptr)
      : repository_(std::move(repository)), clock_(std::move(clock)), enqueue_(std::move(enqueue)) {}
  // Through the cloud write path: the row and its "updateUser" action in one
  // transaction, sent after the commit when online.
  UpdateUserProfile(std::shared_ptr<UserRepository> repository, ProfileWritePath writePath)
      : repository_(std::move(repository)), writePath_(std::move(writePath)) {}
  Result<Unit> call(const User& profile);

 private:
  std::shared_ptr<UserRepository> repository_;
  std::shared_ptr<const SyncedClock> clock_;
  EnqueueQueuedAction enqueue_;
  ProfileWritePath writePath_;
};

// syncedNow as timestamp text: the updatedAt of profile and user edits.
QString nowIsoText();

}  // namespace pos
