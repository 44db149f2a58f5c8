#pragma once
// Sales and returns through the local table and, in cloud mode, the cloud
// collection and the offline queue, plus the use cases of the till and the
// history. The sale, its number, stock, movements, the queued cloud action
// and whatever the caller adds (the customer's account) are ONE local
// database transaction: a crash or an error keeps all or nothing. Once that
// commits, the sale is saved; the cloud call after it may fail and its action
// then waits in the queue. No exception leaves. Used on the thread of its
// connection: the UI thread, or the sale writer's own (sales/sale_writer.h).

#include <QList>
#include <QPair>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/catalog_links.h"
#include "catalog/list_query.h"
#include "cloud/cloud_refresh.h"
#include "cloud/queued_action_repository_impl.h"
#include "data/entities/transaction.h"
#include "data/result.h"
#include "sales/transaction_local_data_source.h"

namespace pos {

// Extra work that belongs inside the write transaction. Either may throw:
// the whole write is then undone and the error is the result.
struct TransactionWriteHooks {
  // Runs first (for example: re-checking what is left to return).
  std::function<void()> before;
  // Runs after the rows, stock and movements, with the stored model (its
  // number set), before the commit (for example: the customer's account).
  std::function<void(const TransactionModel&)> after;
};

class TransactionRepositoryImpl {
 public:
  TransactionRepositoryImpl(CloudGate gate, std::shared_ptr<TransactionLocalDataSource> local);

  // The write of a sale or return; see the file comment. With a receipt
  // prefix the number is taken inside the transaction. Gives the stored
  // transaction.
  Result<TransactionModel> createTransaction(TransactionModel model, const std::optional<QString>& receiptPrefix = {},
                                             const TransactionWriteHooks& hooks = {});

  // A sale committed on another connection (sale_writer.h) with these
  // actions beside it: they go now from this repository's queue, as after
  // its own commit. Gives how many were handed over.
  int sendStaged(const QList<QueuedAction>& staged);

  Result<qint64> maxReceiptSequence(const QString& ownerId, const QString& prefix);
  // The local rows, at once. Online in cloud mode (the list: its first page
  // without search text, while the mirror is not live) the cloud's copy is
  // read on a worker and reconciled here later; listenCloud's listeners then
  // read again. What is newer here goes up afterwards, not awaited. For the
  // history's list: a sale line that does not read is left out of its sale
  // (UnreadableLines::leaveOut).
  Result<QList<TransactionModel>> getTransactions(const ListQuery& query);
  // getTransactions' cloud read alone, for a page read elsewhere (the history
  // reads its pages on the read worker). UI thread.
  void refreshFromCloud(const ListQuery& query);
  Result<std::optional<TransactionModel>> getTransactionById(qint64 id);
  // `onChanged` runs after a cloud merge changed local rows, while `context` lives.
  void listenCloud(QObject* context, std::function<void()> onChanged);
  // Reads answered so far (tests wait on them).
  int cloudReadsFinished() const { return pageRefresh_.finished() + rowRefresh_.finished(); }
  Result<QList<TransactionModel>> getSaleReturns(qint64 saleId) { return local_->getReturnsOfSale(saleId); }

  // Ids with a queued action of this repository; empty when unreadable.
  QSet<qint64> pendingDeletedIds();
  // (pulled, pushed); rows named in `pending` are left alone. In place: the
  // cloud is called on this thread (the pull worker's).
  QPair<int, int> reconcileWithCloud(const QList<TransactionModel>& local, const QList<TransactionModel>& cloud,
                                     bool syncMissing, const QSet<qint64>& pending);

  TransactionLocalDataSource& local() { return *local_; }
  const CloudGate& gate() const { return gate_; }
  // Called when the cloud refuses a sale for lack of rights.
  void setPermissionDeniedHandler(std::function<void()> handler) { onPermissionDenied_ = std::move(handler); }

 private:
  TransactionRemoteDataSource* remote() const { return gate_.queue ? &gate_.queue->transactions() : nullptr; }
  // What a reconcile does on the cloud's side; an empty one is skipped.
  struct CloudSide {
    std::function<bool(const TransactionModel&)> set;     // a row newer here
    std::function<bool(const TransactionModel&)> upload;  // a row the cloud lacks
    // A local row the cloud lacks: whether its tombstone is there (none: unread).
    // Empty: such rows are left alone.
    std::function<std::optional<bool>(qint64)> deleted;
  };
  // Logs a queued cloud write that failed; a refusal for lack of rights
  // reaches the handler. Goes by value: the answer may outlive this.
  QueuedActionRepositoryImpl::SendFailure sendFailureHandler() const;
  QPair<int, int> reconcile(const QList<TransactionModel>& local, const QList<TransactionModel>& cloud,
                            const QSet<qint64>& pending, const CloudSide& side);

  CloudGate gate_;
  std::shared_ptr<TransactionLocalDataSource> local_;
  std::function<void()> onPermissionDenied_;
  CloudRefresh pageRefresh_;
  CloudRefresh rowRefresh_;
};

// The one write of a sale or return.
class CreateTransaction {
 public:
  explicit CreateTransaction(std::shared_ptr<TransactionRepositoryImpl> repo) : repo_(std::move(repo)) {}
  // The id of the stored transaction.
  Result<qint64> call(const Transaction& transaction);
  // The stored transaction (with its number when a prefix is given).
  Result<Transaction> store(const Transaction& transaction, const std::optional<QString>& receiptPrefix = {},
                            const TransactionWriteHooks& hooks = {});

 private:
  std::shared_ptr<TransactionRepositoryImpl> repo_;
};

class GetTransactions {
 public:
  explicit GetTransactions(std::shared_ptr<TransactionRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<QList<Transaction>> call(const ListQuery& query);

 private:
  std::shared_ptr<TransactionRepositoryImpl> repo_;
};

class GetTransactionById {
 public:
  explicit GetTransactionById(std::shared_ptr<TransactionRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<std::optional<Transaction>> call(qint64 id);

 private:
  std::shared_ptr<TransactionRepositoryImpl> repo_;
};

class GetSaleReturns {
 public:
  explicit GetSaleReturns(std::shared_ptr<TransactionRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<QList<Transaction>> call(qint64 saleId);

 private:
  std::shared_ptr<TransactionRepositoryImpl> repo_;
};

QList<Transaction> toTransactions(const QList<TransactionModel>& models);

// The sales of a list query as the list shows them, read and made into sales
// a slice at a time in one transaction (one view of the file): a reload of a
// day's history asks for thousands, and only a slice of their read rows is
// held at once. Throws ErrorException when the read fails.
QList<Transaction> readTransactionsInSlices(
    TransactionLocalDataSource& local, AppDatabase& db, const ListQuery& q,
    TransactionLocalDataSource::UnreadableLines unreadable = TransactionLocalDataSource::UnreadableLines::refuse);

}  // namespace pos
