#pragma once
// Every read and write of a product: the local table first and always, the
// cloud collection while the device is online in cloud mode, and the offline
// queue for cloud writes that cannot be made now. No exception leaves it:
// every call answers a Result. UI thread only.
//
// Reads answer from the local table at once and never wait on the cloud.
// Online while the realtime mirror is not live (start-up, after a failed
// poll) the cloud's answer is read on a cloud worker and merged here later;
// listenCloud's listeners then read again. What the merge finds newer here
// goes up on a worker; absence from the cloud deletes nothing here (the pulls
// bring deletions).

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/catalog_links.h"
#include "catalog/list_query.h"
#include "catalog/product_local_data_source.h"
#include "data/entities/product.h"
#include "data/result.h"

namespace pos {

class StockMovementLocalDataSource;

// What the offline queue says about products, read once per reconciliation.
struct PendingQueuedChanges {
  QSet<qint64> createdOffline;  // ids of queued creates
  bool queueBusy = false;       // the queue could not be read, or holds any action
  QSet<qint64> touched;         // ids of queued creates, updates and deletes
};

// What merging one product does, from its local and cloud rows alone.
struct ProductMergeStep {
  std::optional<ProductModel> write;  // the row to store here (every column)
  bool push = false;                  // the local edit is newer: it goes up (never its stock)
  bool none() const { return !write && !push; }
};
// The newer `updatedAt` wins; the cloud's stock and sold are taken unless
// `queueBusy` (an action waiting may still move them here).
ProductMergeStep productMergeStep(const ProductModel& local, const ProductModel& cloud, bool queueBusy);

struct ReconcileCounts {
  int changed = 0;  // rows changed in the local table
  int pushed = 0;   // rows pushed to the cloud
  bool operator==(const ReconcileCounts&) const = default;
};

class ProductRepositoryImpl {
 public:
  // `stockMovements` may be null (the realtime mirror's own repository):
  // products created then get no opening movement.
  ProductRepositoryImpl(CloudGate gate, std::shared_ptr<ProductLocalDataSource> local,
                        std::shared_ptr<StockMovementLocalDataSource> stockMovements = nullptr);
  // Stops the cloud reads still running and waits for them to unwind.
  ~ProductRepositoryImpl();
  ProductRepositoryImpl(const ProductRepositoryImpl&) = delete;
  ProductRepositoryImpl& operator=(const ProductRepositoryImpl&) = delete;

  // The local row; the cloud's copy follows (see the file comment). The ids
  // asked in one turn of the event loop are read together.
  Result<std::optional<Product>> getById(qint64 id);
  // At most query.limit products; the cloud is merged in only without a
  // category filter, online, and while the mirror is not live.
  Result<QList<Product>> search(const ProductSearch& query);
  // The local product of this code. A code not found here is looked up in
  // the cloud afterwards (see the file comment): a product found there is
  // stored here, and the next lookup finds it.
  Result<std::optional<Product>> findByBarcode(const QString& ownerId, const QString& code);
  // findByBarcode's cloud half, for a code a read elsewhere (the till's read
  // worker) did not find in the local rows.
  void askCloudForBarcode(const QString& ownerId, const QString& code);
  // The local answers for many codes from a few reads; the cloud is not asked
  // (an import's check of thousands of codes).
  Result<QHash<QString, std::optional<Product>>> findLocalByBarcodes(const QString& ownerId, const QStringList& codes);
  // Stores the product (with its opening stock movement when its stock is not
  // 0) and answers its id.
  Result<qint64> createProduct(const Product& product);
  // A user's edit: stamps a new updatedAt and never writes stock or sold.
  Result<Unit> updateProduct(const Product& product);
  Result<Unit> deleteProduct(qint64 id);

  // With newerHere, rows newer here are added to it instead of being sent
  // in place (the caller sends them from a worker).
  Result<ReconcileCounts> reconcile(const QList<ProductModel>& local, const QList<ProductModel>& cloud,
                                    bool deleteMissing, QList<ProductModel>* newerHere = nullptr);
  PendingQueuedChanges pendingQueuedChanges();
  // The store-wide sync of cloud mode: 0 offline, else changed + pushed.
  Result<int> syncStoreProducts(const QString& ownerId);
  // The next free store barcode among the local products and the cloud's
  // barcodes as last read. While the mirror is not live the cloud's list is
  // read again on a worker; the listeners hear when it takes a code that
  // was free here, and the next call gives another.
  Result<QString> generateStoreBarcode(const QString& ownerId);

  // `onChanged` runs after a cloud answer changed local rows or the store
  // barcodes known, while `context` lives.
  void listenCloud(QObject* context, std::function<void()> onChanged);
  // The same for the store barcodes only (a code given may be taken).
  void listenStoreBarcodes(QObject* context, std::function<void()> onChanged);
  // Cloud reads answered so far (tests wait on them).
  int cloudReadsFinished() const;

  ProductLocalDataSource& local() { return *local_; }

 private:
  struct CloudReads;
  ReconcileCounts reconcileOne(const ProductModel& local, const ProductModel& cloud,
                               const PendingQueuedChanges& pending, QList<ProductModel>* newerHere);
  bool asksCloud() const { return gate_.online() && !gate_.live() && gate_.queue; }
  CloudReads& cloudReads();
  // Reads what was asked of the cloud since, once the event loop turns.
  void readLater();
  void readAskedRows();
  ProductRemoteDataSource* remote() const { return gate_.queue ? &gate_.queue->products() : nullptr; }
  // The local write and its queued cloud action in one transaction, then the
  // cloud call when online (the action is dropped when it succeeds).
  template <typename Fn>
  auto writeThrough(Fn&& localWrite, QueuedOperation op, const QString& param);

  CloudGate gate_;
  std::shared_ptr<ProductLocalDataSource> local_;
  std::shared_ptr<StockMovementLocalDataSource> stockMovements_;
  // Made on first use, on the UI thread (the pulls' own repositories never
  // read the cloud this way).
  std::unique_ptr<CloudReads> cloud_;
};

class GetProductByIdUseCase {
 public:
  explicit GetProductByIdUseCase(std::shared_ptr<ProductRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<std::optional<Product>> call(qint64 id) { return repo_->getById(id); }

 private:
  std::shared_ptr<ProductRepositoryImpl> repo_;
};

// The repository's search of a page asked as a list query.
ProductSearch toProductSearch(const ListQuery& query);

class GetProductsUseCase {
 public:
  explicit GetProductsUseCase(std::shared_ptr<ProductRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<QList<Product>> call(const ListQuery& query);

 private:
  std::shared_ptr<ProductRepositoryImpl> repo_;
};

class CreateProductUseCase {
 public:
  explicit CreateProductUseCase(std::shared_ptr<ProductRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<qint64> call(const Product& product) { return repo_->createProduct(product); }

 private:
  std::shared_ptr<ProductRepositoryImpl> repo_;
};

class UpdateProductUseCase {
 public:
  explicit UpdateProductUseCase(std::shared_ptr<ProductRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<Unit> call(const Product& product) { return repo_->updateProduct(product); }

 private:
  std::shared_ptr<ProductRepositoryImpl> repo_;
};

class DeleteProductUseCase {
 public:
  explicit DeleteProductUseCase(std::shared_ptr<ProductRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<Unit> call(qint64 id) { return repo_->deleteProduct(id); }

 private:
  std::shared_ptr<ProductRepositoryImpl> repo_;
};

}  // namespace pos
