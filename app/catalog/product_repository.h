#pragma once
// Every read and write of a product: the local table first and always, the
// cloud collection while the device is online in cloud mode, and the offline
// queue for cloud writes that cannot be made now. No exception leaves it:
// every call answers a Result. UI thread only.

#include <QHash>
#include <QList>
#include <QSet>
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

  Result<std::optional<Product>> getById(qint64 id);
  // At most query.limit products; the cloud is merged in only without a
  // category filter, online, and while the mirror is not live.
  Result<QList<Product>> search(const ProductSearch& query);
  // Local first; online, a product found only in the cloud is stored locally.
  Result<std::optional<Product>> findByBarcode(const QString& ownerId, const QString& code);
  // findByBarcode's answers for many codes from a few local reads: every
  // code found locally, and the missing ones while the cloud is not asked.
  // Codes left out need findByBarcode (the cloud may have them).
  Result<QHash<QString, std::optional<Product>>> findLocalByBarcodes(const QString& ownerId, const QStringList& codes);
  // Stores the product (with its opening stock movement when its stock is not
  // 0) and answers its id.
  Result<qint64> createProduct(const Product& product);
  // A user's edit: stamps a new updatedAt and never writes stock or sold.
  Result<Unit> updateProduct(const Product& product);
  Result<Unit> deleteProduct(qint64 id);

  Result<ReconcileCounts> reconcile(const QList<ProductModel>& local, const QList<ProductModel>& cloud,
                                    bool deleteMissing);
  PendingQueuedChanges pendingQueuedChanges();
  // The store-wide sync of cloud mode: 0 offline, else changed + pushed.
  Result<int> syncStoreProducts(const QString& ownerId);
  // The next free store barcode (local products, and the cloud's when online).
  Result<QString> generateStoreBarcode(const QString& ownerId);

  ProductLocalDataSource& local() { return *local_; }

 private:
  ReconcileCounts reconcileOne(const ProductModel& local, const ProductModel& cloud,
                               const PendingQueuedChanges& pending);
  ProductRemoteDataSource* remote() const { return gate_.queue ? &gate_.queue->products() : nullptr; }
  // The local write and its queued cloud action in one transaction, then the
  // cloud call when online (the action is dropped when it succeeds).
  template <typename Fn>
  auto writeThrough(Fn&& localWrite, const QString& method, const QString& param);

  CloudGate gate_;
  std::shared_ptr<ProductLocalDataSource> local_;
  std::shared_ptr<StockMovementLocalDataSource> stockMovements_;
};

class GetProductByIdUseCase {
 public:
  explicit GetProductByIdUseCase(std::shared_ptr<ProductRepositoryImpl> repo) : repo_(std::move(repo)) {}
  Result<std::optional<Product>> call(qint64 id) { return repo_->getById(id); }

 private:
  std::shared_ptr<ProductRepositoryImpl> repo_;
};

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
