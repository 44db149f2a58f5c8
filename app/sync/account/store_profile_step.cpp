/*
 * Settles which copy of a store profile counts when an account signs in, and brings the device and
 * the cloud to it. The plan holds what this device knew, cloudPart compares that with the cloud
 * document and writes only to the cloud, and apply turns the answer into local writes. The two
 * plain structs carry everything between the steps, so cloudPart can be static and touch neither
 * members nor the local database. CloudProfileRemote reaches the same document through the users'
 * repository interface and asks for the document store anew at each call.
 */
#include "sync/account/store_profile_step.h"

#include "cloud/cloud_auth.h"
#include "cloud/cloud_error.h"
#include "cloud/queued_action_vocabulary.h"
#include "cloud/rest/cloud_user_providers.h"
#include "sync/cloud/cloud_seller_sync.h"
#include "cloud/user_remote_repository.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {

User storeAccountRecord(const CloudUser& user) {
  User u = userFromCloudUser(user);
  u.authProvider = AuthProvider::google;
  return u;
}

Result<std::optional<UserModel>> CloudProfileRemote::fetch(const QString& storeId) {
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
  if (created.isFailure()) return Failure(created.error());
  // Also reached when createIfMissing found a document and wrote nothing (created.data() is
  // false): the caller gets the id either way.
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

Result<StoreProfilePlan> EnsureStoreProfile::plan(const User& account, bool pullSellers) {
  // A failed read leaves the lambda through raiseError, so a plan never claims "no local row"
  // because the read went wrong.
  return guarded([&] {
    StoreProfilePlan p;
    p.account = UserModel::fromEntity(account);
    UserRepository profiles(db_);
    auto local = profiles.getLocal(account.id);
    if (local.isFailure()) raiseError(local.error());
    p.local = local.data();
    // A missing document store or a missing connection test counts as offline, which sends
    // cloudPart down its queueing path.
    p.online = store() && isConnected_ && isConnected_();
    p.pullSellers = pullSellers;
    return p;
  });
}

Result<StoreProfileCloud> EnsureStoreProfile::cloudPart(CloudDocumentStore* store, const StoreProfilePlan& plan) {
  StoreProfileCloud out;
  if (!plan.online || !store) {
    // Offline: this device's row stands; a new one is queued.
    out.queueCreate = !plan.local.has_value();
    // With no local row both fields are set: apply then inserts the account's profile and queues
    // its creation.
    if (!plan.local) out.keepLocal = plan.account;
    return Success(out);
  }
  CloudUserRemoteRepository remote(*store);
  // A failed look-up says nothing about the cloud copy: making a new
  // profile then could wipe the real one.
  auto found = remote.fetch(plan.account.id);
  if (found.isFailure()) return Failure(found.error());
  const std::optional<UserModel>& theirs = found.data();
  const std::optional<UserModel>& local = plan.local;
  if (local && !theirs) {
    (void)remote.createIfMissing(*local);
  } else if (!local && theirs) {
    out.keepLocal = theirs;
  } else if (local && theirs) {
    // The later updatedAt wins. A newer cloud copy goes to apply as keepLocal; a newer local row
    // is merged into the cloud and keepLocal stays empty, so apply leaves the row alone. Any other
    // answer changes neither side.
    const NewerSide newer = newerSide(local->updatedAt, theirs->updatedAt);
    if (newer == NewerSide::remote) out.keepLocal = theirs;
    if (newer == NewerSide::local) (void)remote.merge(*local);
  } else {
    // Set before the cloud write, so the device gets a profile even when that write fails; only
    // another device's document replaces it below.
    out.keepLocal = plan.account;
    auto created = remote.createIfMissing(plan.account);
    if (created.isSuccess() && !created.data()) {
      // Another device made it between the look-up and the write: keep theirs.
      auto again = remote.fetch(plan.account.id);
      if (again.isSuccess() && again.data()) out.keepLocal = again.data();
    } else if (created.isFailure()) {
      writeLog(LogLevel::warning,
               QStringLiteral("store profile cloud write failed, queued: ") + created.error().toString());
      // The step still succeeds here: the failed create becomes a queued action instead of an
      // error.
      out.queueCreate = true;
    }
  }
  if (plan.pullSellers) {
    // A failed read leaves sellers unset, which differs from an empty list: apply then skips the
    // seller rows altogether.
    auto read = store->query(CloudSellerSync::query(plan.account.id), ReadSource::serverThenCache,
                             CallOptions{CloudSellerSync::kTimeoutMs});
    // Without them the owner signs in to the cloud session only, as before.
    if (read.isSuccess()) out.sellers = CloudSellerSync::rowsOfStore(read.data().documents, plan.account.id);
  }
  return Success(std::move(out));
}

// Runs in a fixed order, profile row, queued create, sellers, and the first failure ends it. A
// refused enqueue, for example, means no seller rows are written.
Result<QString> EnsureStoreProfile::apply(const StoreProfilePlan& plan, const Result<StoreProfileCloud>& cloud) {
  if (cloud.isFailure()) return Failure(cloud.error());
  try {
    UserRepository profiles(db_);
    const StoreProfileCloud& c = cloud.data();
    if (c.keepLocal) {
      // The plan's row decides between update and upsert; the table is not read again here.
      if (plan.local) {
        auto written = profiles.updateLocal(*c.keepLocal);
        if (written.isFailure()) return Failure(written.error());
      } else {
        auto written = profiles.upsert(*c.keepLocal);
        if (written.isFailure()) return Failure(written.error());
      }
    }
    if (c.queueCreate) {
      if (!enqueue_) return Failure(QStringLiteral("offlineQueueUnavailable"));
      auto queued =
          enqueue_(makeQueuedAction(QueuedOperation::createUser, queuedJsonParam(plan.account.toMap()), false));
      if (queued.isFailure()) return Failure(queued.error());
    }
    if (c.sellers) upsertSellerRows(db_, *c.sellers);
    return Success(plan.account.id);
  } catch (...) {
    return Failure(Error::fromCurrentException());
  }
}

}  // namespace pos
