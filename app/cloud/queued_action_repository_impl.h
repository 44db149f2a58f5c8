#pragma once
// Replays queued actions through the remote data sources. A replay that
// succeeds deletes its row; a failing one stays for the next replay and is
// reported, with whether it can ever succeed as it stands. One that cannot is
// parked with its error: it stays queued but the replays pass it by, so it
// never holds up the actions behind it, until the owner retries or drops it.
//
// Threads (data/platform/threads.h): the queue belongs to the thread that made
// it, the UI thread, and every member runs there, except dispatch(): the
// remote call alone, which touches no database and may run on the cloud pool
// (CloudSender sends that way). Entering another member off the owning thread
// fails an assertion, and so does a dispatch that reaches the database.

#include <QList>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/category_remote_data_source.h"
#include "cloud/customer_account_remote_data_source.h"
#include "cloud/customer_remote_data_source.h"
#include "cloud/expense_remote_data_source.h"
#include "cloud/product_remote_data_source.h"
#include "cloud/purchase_remote_data_source.h"
#include "cloud/queued_action_local_data_source.h"
#include "cloud/queued_action_vocabulary.h"
#include "cloud/queued_operation_table.h"
#include "cloud/supplier_remote_data_source.h"
#include "cloud/transaction_remote_data_source.h"
#include "cloud/user_remote_repository.h"
#include "data/platform/threads.h"
#include "data/synced_clock.h"

namespace pos {

// Why a replay failed, for the owner: a fault that may pass (network,
// time-out, refusal), or one that replaying the same action cannot mend (the
// document it needs is gone, the action cannot be read or is unknown).
enum class ReplayFailureKind { transient, permanent };
ReplayFailureKind classifyReplayFailure(const Error& error);

struct QueuedActionFailure {
  QueuedAction action;
  Error error;
  ReplayFailureKind kind = ReplayFailureKind::transient;
};

struct QueueReplayReport {
  int sent = 0;
  int failed = 0;
  int skipped = 0;   // left queued because the device was offline
  int parked = 0;    // of the failed, set aside by this replay
  int passedBy = 0;  // parked before, not sent
  QList<QueuedActionFailure> failures;
};

// An action as the owner's page lists it.
struct QueuedActionEntry {
  QueuedAction action;
  std::optional<ParkedQueuedAction> parked;
};

class CloudSender;

class QueuedActionRepositoryImpl {
 public:
  using OnlineTest = std::function<bool()>;

  // clock: the scope's; actions are stored only while it is in cloud mode.
  QueuedActionRepositoryImpl(QueuedActionLocalDataSource& local, CloudDocumentStore& store, OnlineTest isOnline,
                             std::shared_ptr<const SyncedClock> clock);
  // The operations' handlers hold this queue's sources.
  QueuedActionRepositoryImpl(const QueuedActionRepositoryImpl&) = delete;
  QueuedActionRepositoryImpl& operator=(const QueuedActionRepositoryImpl&) = delete;

  // All actions in replay order.
  Result<QList<QueuedAction>> getAll();
  // The remote call of the operation the action's repository and method
  // texts name; an unknown one fails as QueuedActionError::unsupported.
  Result<Unit> dispatch(const QueuedAction& action);
  // Dispatch, then delete the row. True on success. Refused while the local
  // database has a transaction open: nothing goes out before the commit.
  Result<bool> replayOne(const QueuedAction& action);
  // Replays every given action in order; offline ones are skipped and stay.
  // A failure never stops the loop.
  QueueReplayReport replay(const QList<QueuedAction>& actions);
  // The owner gives up an action (one that fails for good).
  Result<Unit> drop(qint64 actionId);
  // Sets the action aside with the error that cannot pass.
  Result<Unit> park(const QueuedAction& action, const Error& error);
  // The owner sends a parked action again: it goes with the next replay.
  Result<Unit> unpark(qint64 actionId) {
    POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
    return local_.unpark(actionId);
  }
  // Every queued action in replay order, with its parking.
  Result<QList<QueuedActionEntry>> entries();
  bool isOnline() const { return isOnline_ && isOnline_(); }
  // Whether a write stores its actions now (cloud mode of the scope's clock).
  bool storesActions() const { return clock_ && clock_->cloudModeActive(); }
  const std::shared_ptr<const SyncedClock>& clock() const { return clock_; }

  // Actions stored inside a caller's still-open transaction wait here until
  // it has committed. sendHeld sends those whose rows were committed (a
  // rolled-back one is gone from the table and is forgotten, never sent);
  // it does nothing while a transaction is open. Offline, or when a call
  // fails, the rows simply stay queued for the replay; after a failure that
  // may pass (network) the rest wait too. Gives how many went; each failed
  // call is told to onFailure.
  using SendFailure = std::function<void(const QueuedAction&, const Error&)>;
  void holdUntilCommit(const QueuedAction& action);
  int sendHeld(const SendFailure& onFailure = {});
  void forgetHeld() { held_.clear(); }
  const QList<QueuedAction>& held() const { return held_; }
  int heldCount() const { return static_cast<int>(held_.size()); }

  QueuedActionLocalDataSource& local() {
    POS_ASSERT_OWNING_THREAD(owner_, "QueuedActionRepositoryImpl");
    return local_;
  }
  // The sender that sends this queue's actions after their commit, null
  // while they are sent in place (cloud/cloud_sender.h sets and clears it).
  CloudSender* sender() const { return sender_; }
  void setSender(CloudSender* sender) { sender_ = sender; }
  CloudDocumentStore& store() { return product_.store(); }
  ProductRemoteDataSource& products() { return product_; }
  TransactionRemoteDataSource& transactions() { return transaction_; }
  PurchaseRemoteDataSource& purchases() { return purchase_; }

 private:
  QueuedActionLocalDataSource& local_;
  ThreadOwner owner_;
  CloudSender* sender_ = nullptr;
  OnlineTest isOnline_;
  std::shared_ptr<const SyncedClock> clock_;
  QList<QueuedAction> held_;
  CloudUserRemoteRepository user_;
  TransactionRemoteDataSource transaction_;
  ProductRemoteDataSource product_;
  PurchaseRemoteDataSource purchase_;
  ExpenseRemoteDataSource expense_;
  CustomerRemoteDataSource customer_;
  CustomerAccountRemoteDataSource customerAccount_;
  AccountMovementRemoteDataSource accountMovement_;
  SupplierRemoteDataSource supplier_;
  CategoryRemoteDataSource category_;
  QueuedOperationTable operations_;
};

// The use cases the sync coordinator runs.
class GetQueuedActions {
 public:
  explicit GetQueuedActions(QueuedActionRepositoryImpl& repo) : repo_(repo) {}
  Result<QList<QueuedAction>> call() { return repo_.getAll(); }

 private:
  QueuedActionRepositoryImpl& repo_;
};

class SendQueuedActions {
 public:
  explicit SendQueuedActions(QueuedActionRepositoryImpl& repo) : repo_(repo) {}
  // One success flag per replayed action (skipped ones have none).
  Result<QList<bool>> call(const QList<QueuedAction>& actions);

 private:
  QueuedActionRepositoryImpl& repo_;
};

// Reads and replays the whole queue: (sent, failed) and the failures. An
// unreadable queue counts as empty.
QueueReplayReport replayQueue(QueuedActionRepositoryImpl& repo);

}  // namespace pos
