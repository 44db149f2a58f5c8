#pragma once
// How one batch of remote documents of a collection merges into the local
// tables. Rows named by a queued action of their repository are neither
// written nor deleted; an older remote row does not win; rows that travel by
// their uploaded flag (stock movements, counts and lines, cash counts) come
// in with uploaded = 1 and a local row still waiting for its upload is kept.
// Each call gives the number of local rows changed and throws when the whole
// batch must be abandoned (its cursor then stays). UI thread only.

#include <QList>
#include <QSet>
#include <QString>
#include <memory>

#include "cloud/cloud_document_store.h"
#include "cloud/cloud_gate.h"
#include "data/entities/queued_action.h"
#include "data/row_map.h"

namespace pos {

class AppDatabase;
class CategoryLocalDataSource;
class CashCountLocalDataSource;
class CustomerAccountLocalDataSource;
class CustomerRepositoryImpl;
class ExpenseLocalDataSource;
class InventoryLocalDataSource;
class ProductLocalDataSource;
class ProductRepositoryImpl;
class ProductRemoteDataSource;
class PurchaseLocalDataSource;
class QueuedActionLocalDataSource;
class StockMovementLocalDataSource;
class SupplierLocalDataSource;
class TransactionLocalDataSource;
class TransactionRemoteDataSource;
struct TransactionModel;
struct ProductModel;

// The thirteen collections the mirror listens to, in listening order.
const QStringList& mirroredCollections();

class CloudApplyRules {
 public:
  // Builds its own repositories over the database and the gate's queue; the
  // sale line look-up uses `store`.
  CloudApplyRules(AppDatabase& db, QueuedActionLocalDataSource& queue, CloudGate gate, CloudDocumentStore& store);
  ~CloudApplyRules();

  int applyDocuments(const QString& ownerId, const QString& collection, const QList<RowMap>& documents,
                     const QList<qint64>& removedIds);
  int applyTombstones(const QString& ownerId, const QList<RowMap>& documents);

  // Product documents applied while this device's queue was busy keep the
  // local stock; once the queue is empty their current documents are read
  // again so the stock takes the cloud's value (an older document is never
  // delivered again by the listeners). Gives the rows changed.
  int resyncHeldStock();
  // The same in two steps, for a caller that reads off the UI thread: the
  // held products to read again (none while the queue is busy), then the
  // cloud's answers applied here (a product read leaves the held set).
  using HeldStockReads = QList<QPair<qint64, Result<std::optional<ProductModel>>>>;
  QList<qint64> heldStockToRead();
  int applyHeldStock(const HeldStockReads& reads);
  int heldStockCount() const { return static_cast<int>(heldStock_.size()); }

  // Replaced in tests to count or fail the line look-up of remote sales
  // (a cloud read: any thread; a failure throws and abandons the batch).
  std::function<void(QList<TransactionModel>&)> attachLines;

  // The sales of a batch in two steps, for a caller that reads their lines
  // off the UI thread: the documents parsed (lines not read), then the sales
  // with their lines applied here. Gives the rows changed.
  static QList<TransactionModel> parseTransactions(const QList<RowMap>& docs);
  int applyTransactionRows(const QList<TransactionModel>& remote, const QList<qint64>& removed);

 private:
  int applyAccountMovements(const QString& ownerId, const QList<RowMap>& docs, const QList<qint64>& removed);
  void recomputeCustomerBalances(const QString& ownerId, const QList<qint64>& customers);
  int applyCustomers(const QList<RowMap>& docs, const QList<qint64>& removed);
  int applyTransactions(const QList<RowMap>& docs, const QList<qint64>& removed);
  int applyProducts(const QList<RowMap>& docs, const QList<qint64>& removed);
  int applySuppliers(const QList<RowMap>& docs, const QList<qint64>& removed);
  int applyCategories(const QList<RowMap>& docs, const QList<qint64>& removed);
  int applyExpenses(const QString& ownerId, const QList<RowMap>& docs, const QList<qint64>& removed);
  int applyPurchases(const QList<RowMap>& docs, const QList<qint64>& removed);
  int applyStockMovements(const QList<RowMap>& docs, const QList<qint64>& removed);
  int applyInventory(const QList<RowMap>& counts, const QList<qint64>& removedCounts, const QList<RowMap>& lines,
                     const QList<qint64>& removedLines);
  int applyCashCounts(const QList<RowMap>& docs, const QList<qint64>& removed);
  // Ids named by the repository's queued actions; an unreadable queue throws
  // "Queue read failed: ..." when `strict`, else gives none.
  QSet<qint64> pendingIds(const QString& repository, bool strict);

  AppDatabase& db_;
  QueuedActionLocalDataSource& queue_;
  std::unique_ptr<CustomerRepositoryImpl> customers_;
  std::unique_ptr<CustomerAccountLocalDataSource> accounts_;
  std::shared_ptr<ProductLocalDataSource> productLocal_;
  std::unique_ptr<ProductRepositoryImpl> products_;
  std::unique_ptr<ProductRemoteDataSource> productRemote_;
  QSet<qint64> heldStock_;
  std::unique_ptr<TransactionLocalDataSource> sales_;
  std::unique_ptr<TransactionRemoteDataSource> saleRemote_;
  std::unique_ptr<SupplierLocalDataSource> suppliers_;
  std::unique_ptr<CategoryLocalDataSource> categories_;
  std::unique_ptr<ExpenseLocalDataSource> expenses_;
  std::unique_ptr<PurchaseLocalDataSource> purchases_;
  std::unique_ptr<StockMovementLocalDataSource> movements_;
  std::unique_ptr<InventoryLocalDataSource> inventory_;
  std::unique_ptr<CashCountLocalDataSource> cashCounts_;
  CloudGate gate_;  // its clock stamps recomputed balances
};

// The account-movement ids of queued customer-account actions.
struct PendingMovementIds {
  QSet<qint64> created;
  bool anyQueued = false;
  QSet<qint64> touched;
};
// An unreadable queue counts as busy.
PendingMovementIds pendingAccountMovementIds(QueuedActionLocalDataSource& queue);
PendingMovementIds pendingAccountMovementIdsOf(const QList<QueuedActionModel>& actions);

}  // namespace pos
