#pragma once
// What every store transfer (import, data deletion, the moves between modes)
// checks before it writes: the owner's password and an empty offline queue.
// The error of a refused transfer is cloudTransferError(code)
// (users/service_errors.h), shown as "cloudTransfer_" + code.

#include <QFuture>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

#include "data/entities/session_state.h"
#include "data/result.h"
#include "sync/store_data/cloud_store_data_sync.h"
#include "sync/store_data/store_data_service.h"
#include "users/service_errors.h"

namespace pos {

class AppDatabase;
class CloudAuth;
class LocalUserRepository;
class QueuedActionLocalDataSource;

inline constexpr CloudTransferError kPendingCloudActions = CloudTransferError::pendingCloudActions;

// True when the offline queue holds at least one action; a queue that cannot
// be read counts as empty.
bool hasPendingCloudActions(QueuedActionLocalDataSource& queue);

// Where a transfer refused for pending actions leads the owner: the page of
// the unsent changes, with how many wait and how many were set aside. Set by
// the cloud wiring for the application's one window; empty without a cloud.
struct PendingActionsLink {
  std::function<QPair<qint64, qint64>()> counts;  // (queued, of which parked)
  std::function<void()> open;
};
void setPendingActionsLink(PendingActionsLink link);
const PendingActionsLink& pendingActionsLink();
// Whether the error is the refusal of a transfer for pending actions.
bool isPendingCloudActionsError(const Error& error);

// True when the password proves the store owner: in cloud mode by
// re-authenticating the signed-in cloud user on a cloud worker (auth may be
// null: false); in the other modes through the signed-in local owner's login.
// Never fails. Call on the UI thread; continue there with thenWhileAlive.
QFuture<bool> verifyStoreOwnerPassword(const SessionState& session, const QString& storeId, const QString& password,
                                       LocalUserRepository& users, CloudAuth* auth);

// Where a transfer runs: the writing connection, the session's store, and in
// cloud mode the cloud sync and the queue test.
struct StoreTransferContext {
  AppDatabase* db = nullptr;
  QString storeId;
  bool cloudMode = false;
  CloudStoreDataSync* cloud = nullptr;      // required in cloud mode
  std::function<bool()> hasPendingActions;  // empty: none pending
  PreferencesStore* preferences = nullptr;  // the deleted-sales sums
  std::function<QString()> now;             // local ISO time; empty: the clock
  // Runs the local write (a "Please wait" around it in the program); empty: in place.
  std::function<void(const std::function<void()>& write)> runWrite;
};

// Each transfer below is called on the UI thread and answers later, there
// (continue with thenWhileAlive): its cloud calls run on a cloud worker, the
// local reads and writes on the UI thread. `progress` runs on the UI thread.

// The cloud half of an import: in cloud mode with rows, the queue must be
// empty and the rows go to the cloud; otherwise nothing to do. The plan must
// stay unchanged until the answer.
QFuture<Result<Unit>> pushPlanToCloud(const StoreTransferContext& context, std::shared_ptr<const StoreImportPlan> plan,
                                      TransferProgress progress = {});

// The write of an import: in cloud mode (and only with rows) the queue must be
// empty and the rows go to the cloud first; then one local transaction. A
// cloud failure writes nothing locally.
QFuture<Result<Unit>> pushAndWritePlan(const StoreTransferContext& context, StoreImportPlan plan,
                                       TransferProgress progress = {});

// One deletion of parts: in cloud mode the queue must be empty and the
// documents go first; then the local rows in one transaction and the
// deleted-sales sums. `transactions` without every part is refused.
QFuture<Result<DeletedSalesStats>> deleteStoreParts(const StoreTransferContext& context, const StoreDataParts& parts,
                                                    TransferProgress progress = {});

}  // namespace pos
