/*
 * Runs store imports and deletions that may touch both the cloud and the local database, and
 * checks the owner's password. In cloud mode the cloud changes first, and the local step follows
 * only if that succeeded; otherwise only the local step runs. Cloud work goes to a worker, and its
 * continuation returns to the app's context for the database write. Refusals come back as finished
 * futures holding an error.
 */
#include "sync/store_data/store_transfer.h"

#include "cloud/cloud_auth.h"
#include "cloud/cloud_call.h"
#include "cloud/queued_action_local_data_source.h"
#include "data/db/app_database.h"
#include "data/platform/app_context.h"
#include "data/row_keys.h"
#include "users/async_support.h"
#include "users/local_user_repository.h"
#include "users/service_errors.h"

namespace pos {

bool hasPendingCloudActions(QueuedActionLocalDataSource& queue) {
  const auto n = queue.count();
  return n.isSuccess() && n.data() > 0;
}

namespace {
// One slot, built on first use, serves both the setter and the getter, so a reference from the
// getter also shows a link set later.
PendingActionsLink& linkSlot() {
  static PendingActionsLink link;
  return link;
}
}  // namespace

void setPendingActionsLink(PendingActionsLink link) { linkSlot() = std::move(link); }
const PendingActionsLink& pendingActionsLink() { return linkSlot(); }

bool isPendingCloudActionsError(const Error& error) { return error.is(kPendingCloudActions); }

// Cloud mode checks the password against the signed-in account's email; otherwise the session must
// belong to an owner and the login uses that user's name. Each refused precondition gives a
// finished future holding false, so callers need no separate error path.
QFuture<bool> verifyStoreOwnerPassword(const SessionState& session, const QString& storeId, const QString& password,
                                       LocalUserRepository& users, CloudAuth* auth) {
  if (password.isEmpty()) return readyFuture(false);
  if (session.mode == AppMode::cloud) {
    if (!auth) return readyFuture(false);
    const auto user = auth->currentUser();
    if (!user || user->email.isEmpty()) return readyFuture(false);
    // Any error is a wrong password.
    const QString email = user->email;
    // The worker gets its own copies of email and password but only the pointer auth, which must
    // outlive the call.
    return runOnCloudPool([auth, email, password] { return auth->reauthenticate(email, password).isSuccess(); });
  }
  if (!session.localUser || session.localUser->role != LocalUserRole::owner || storeId.isEmpty())
    return readyFuture(false);
  return users.verifyLogin(password, storeId, session.localUser->username)
      .then(appContinuationContext(), [](Result<LocalUser> r) { return r.isSuccess(); })
      .onFailed(appContinuationContext(), [] { return false; });
}

namespace {
bool pending(const StoreTransferContext& c) { return c.hasPendingActions && c.hasPendingActions(); }
// runWrite must call write before it returns: the closures capture locals by reference, and
// deleteLocalParts reads its result straight afterwards.
void runLocal(const StoreTransferContext& c, const std::function<void()>& write) {
  if (c.runWrite) {
    c.runWrite(write);
  } else {
    write();
  }
}
}  // namespace

QFuture<Result<Unit>> pushPlanToCloud(const StoreTransferContext& context, std::shared_ptr<const StoreImportPlan> plan,
                                      TransferProgress progress) {
  // Nothing to push counts as success, which lets pushAndWritePlan carry on to the local write.
  if (!context.cloudMode || plan->rowCount() == 0) return readyFuture(Result<Unit>(Success()));
  if (pending(context)) return readyFailure<Unit>(cloudTransferError(kPendingCloudActions));
  if (!context.cloud) return readyFailure<Unit>(cloudTransferError(CloudTransferError::cloudOnly));
  CloudStoreDataSync* cloud = context.cloud;
  const QString storeId = context.storeId;
  const CloudProgress shown = progressOnUiThread(appContinuationContext(), std::move(progress));
  // The captured shared pointer keeps the plan's rows alive while the worker reads them.
  return cloudFuture([cloud, storeId, plan, shown] { return cloud->pushImport(storeId, plan->rows, shown); });
}

QFuture<Result<Unit>> pushAndWritePlan(const StoreTransferContext& context, StoreImportPlan plan,
                                       TransferProgress progress) {
  if (!context.db) return readyFailure<Unit>(Error::fromMessage(QStringLiteral("No database")));
  // Push and local write share this one constant plan, so both work from the same rows.
  auto shared = std::make_shared<const StoreImportPlan>(std::move(plan));
  return thenWhileAlive(pushPlanToCloud(context, shared, std::move(progress)), appContinuationContext(),
                        [context, shared](const Result<Unit>& pushed) -> Result<Unit> {
                          // A failed push ends here, before any row of the plan is written
                          // locally.
                          if (pushed.isFailure()) return pushed;
                          return guarded([&] {
                            runLocal(context, [&] { StoreDataService::writePlan(*context.db, *shared); });
                            return Unit{};
                          });
                        });
}

namespace {
Result<DeletedSalesStats> deleteLocalParts(const StoreTransferContext& context, const StoreDataParts& parts) {
  const bool fullReset = parts.size() == kStoreDataPartCount;
  auto stats = guarded([&] {
    DeletedSalesStats out;
    runLocal(context, [&] { out = StoreDataService::deleteParts(*context.db, parts, context.storeId); });
    return out;
  });
  if (stats.isFailure()) return stats;
  // The statistics are saved only after the deletion succeeded, and skipped when the context has
  // no preferences.
  if (context.preferences) {
    const QString now = context.now ? context.now() : deviceNowText();
    if (auto r = saveDeletedSalesStats(*context.preferences, stats.data(), fullReset, now); r.isFailure())
      return Failure(r.error());
  }
  return stats;
}
}  // namespace

QFuture<Result<DeletedSalesStats>> deleteStoreParts(const StoreTransferContext& context, const StoreDataParts& parts,
                                                    TransferProgress progress) {
  if (!context.db || context.storeId.isEmpty() || parts.isEmpty())
    return readyFailure<DeletedSalesStats>(Error::fromMessage(QStringLiteral("Nothing to delete")));
  const bool fullReset = parts.size() == kStoreDataPartCount;
  // Sales go only with everything else (a return undoes one sale).
  if (parts.contains(StoreDataPart::transactions) && !fullReset)
    return readyFailure<DeletedSalesStats>(Error::fromMessage(QStringLiteral("Sales only in a full reset")));
  // The local deletion runs before this function returns, so the future is already finished.
  if (!context.cloudMode) return readyFuture(deleteLocalParts(context, parts));
  if (pending(context)) return readyFailure<DeletedSalesStats>(cloudTransferError(kPendingCloudActions));
  if (!context.cloud) return readyFailure<DeletedSalesStats>(cloudTransferError(CloudTransferError::cloudOnly));
  // The keys are read from the local database, so they must be collected before the local rows are
  // deleted.
  auto keys = guarded([&] { return StoreDataService::cloudKeysOf(*context.db, parts, context.storeId); });
  if (keys.isFailure()) return readyFailure<DeletedSalesStats>(keys.error());
  CloudStoreDataSync* cloud = context.cloud;
  const QString storeId = context.storeId;
  const CloudProgress shown = progressOnUiThread(appContinuationContext(), std::move(progress));
  auto removed =
      cloudFuture([cloud, storeId, keys = keys.data(), shown] { return cloud->deleteDocuments(storeId, keys, shown); });
  return thenWhileAlive(removed, appContinuationContext(),
                        [context, parts](const Result<Unit>& r) -> Result<DeletedSalesStats> {
                          // A cloud failure leaves the local rows in place, so their keys can be
                          // collected again on another try.
                          if (r.isFailure()) return Failure(r.error());
                          return deleteLocalParts(context, parts);
                        });
}

}  // namespace pos
