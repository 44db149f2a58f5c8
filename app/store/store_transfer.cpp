/*
 * Checks the owner's password and carries out imports and deletions, in the cloud first and in the
 * local database second. A refused or failed cloud step returns before the local write, so the
 * local rows stay as they were. Waiting queued actions block cloud work, because both cloud paths
 * ask the context about them first. The import and delete functions do not ask for the password
 * themselves.
 */
#include "store/store_transfer.h"

#include "cloud/cloud_auth.h"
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
// Built on first use, so the link can be set or read whatever the order of static initialisation.
PendingActionsLink& linkSlot() {
  static PendingActionsLink link;
  return link;
}
}  // namespace

void setPendingActionsLink(PendingActionsLink link) { linkSlot() = std::move(link); }
const PendingActionsLink& pendingActionsLink() { return linkSlot(); }

bool isPendingCloudActionsError(const Error& error) { return error.is(kPendingCloudActions); }

QFuture<bool> verifyStoreOwnerPassword(const SessionState& session, const QString& storeId, const QString& password,
                                       LocalUserRepository& users, CloudAuth* auth) {
  if (password.isEmpty()) return readyFuture(false);
  if (session.mode == AppMode::cloud) {
    if (!auth) return readyFuture(false);
    const auto user = auth->currentUser();
    if (!user || user->email.isEmpty()) return readyFuture(false);
    // The cloud client answers on this thread; any error is a wrong password.
    return readyFuture(auth->reauthenticate(user->email, password).isSuccess());
  }
  if (!session.localUser || session.localUser->role != LocalUserRole::owner || storeId.isEmpty())
    return readyFuture(false);
  // A failed result becomes false in the first continuation and an exception becomes false in the
  // second, so the caller only has to handle a bool.
  return users.verifyLogin(password, storeId, session.localUser->username)
      .then(appContinuationContext(), [](Result<LocalUser> r) { return r.isSuccess(); })
      .onFailed(appContinuationContext(), [] { return false; });
}

namespace {
// A context without this callback counts as having nothing pending.
bool pending(const StoreTransferContext& c) { return c.hasPendingActions && c.hasPendingActions(); }
// runWrite has to call the write before it returns: the lambdas capture locals by reference, and
// deleteStoreParts reads its statistics straight afterwards.
void runLocal(const StoreTransferContext& c, const std::function<void()>& write) {
  if (c.runWrite) {
    c.runWrite(write);
  } else {
    write();
  }
}
}  // namespace

Result<Unit> pushPlanToCloud(const StoreTransferContext& context, const StoreImportPlan& plan,
                             const TransferProgress& progress) {
  // Tested before the queue, so an empty plan or a local mode succeeds even while actions are
  // pending.
  if (!context.cloudMode || plan.rowCount() == 0) return Success();
  if (pending(context)) return Failure(cloudTransferError(kPendingCloudActions));
  if (!context.cloud) return Failure(cloudTransferError(CloudTransferError::cloudOnly));
  return context.cloud->pushImport(context.storeId, plan.rows, progress);
}

Result<Unit> pushAndWritePlan(const StoreTransferContext& context, const StoreImportPlan& plan,
                              const TransferProgress& progress) {
  if (!context.db) return Failure(QStringLiteral("No database"));
  if (auto r = pushPlanToCloud(context, plan, progress); r.isFailure()) return r;
  return guarded([&] {
    runLocal(context, [&] { StoreDataService::writePlan(*context.db, plan); });
    return Unit{};
  });
}

Result<DeletedSalesStats> deleteStoreParts(const StoreTransferContext& context, const StoreDataParts& parts,
                                           const TransferProgress& progress) {
  if (!context.db || context.storeId.isEmpty() || parts.isEmpty()) return Failure(QStringLiteral("Nothing to delete"));
  // A full reset is recognised by the number of parts alone, so a new part must also raise
  // kStoreDataPartCount.
  const bool fullReset = parts.size() == kStoreDataPartCount;
  // Sales go only with everything else (a return undoes one sale).
  if (parts.contains(StoreDataPart::transactions) && !fullReset)
    return Failure(QStringLiteral("Sales only in a full reset"));
  if (context.cloudMode) {
    if (pending(context)) return Failure(cloudTransferError(kPendingCloudActions));
    if (!context.cloud) return Failure(cloudTransferError(CloudTransferError::cloudOnly));
    // The keys come from the local rows, so they must be collected before deleteParts removes
    // those rows.
    auto keys = guarded([&] { return StoreDataService::cloudKeysOf(*context.db, parts, context.storeId); });
    if (keys.isFailure()) return Failure(keys.error());
    if (auto r = context.cloud->deleteDocuments(context.storeId, keys.data(), progress); r.isFailure())
      return Failure(r.error());
  }
  auto stats = guarded([&] {
    DeletedSalesStats out;
    runLocal(context, [&] { out = StoreDataService::deleteParts(*context.db, parts, context.storeId); });
    return out;
  });
  if (stats.isFailure()) return stats;
  // The rows are already gone here, so a failure to save the statistics does not mean that the
  // deletion was undone.
  if (context.preferences) {
    const QString now = context.now ? context.now() : deviceNowText();
    if (auto r = saveDeletedSalesStats(*context.preferences, stats.data(), fullReset, now); r.isFailure())
      return Failure(r.error());
  }
  return stats;
}

}  // namespace pos
