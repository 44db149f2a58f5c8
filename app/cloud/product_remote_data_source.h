#pragma once
// Product documents ("Product/<id>"). Edits never send `stock` and `sold`, so
// one device's edit cannot overwrite another's stock; a stock change travels
// as an atomic increment.

#include "cloud/remote_source_base.h"
#include "data/entities/product.h"

namespace pos {

class QueuedOperationTable;

class ProductRemoteDataSource : public RemoteSourceBase {
 public:
  explicit ProductRemoteDataSource(CloudDocumentStore& store)
      : RemoteSourceBase(store, cloud_collection::kProduct, QStringLiteral("ProductRemoteDataSource")) {}

  Result<qint64> set(const ProductModel& product) { return replaceDocument(product.id, product.toMap(), "set"); }
  // Merges the product without `stock` and `sold`; a non-zero delta becomes an
  // increment of `stock`. With an operation id the change is applied at most
  // once: a marker document of that id is written in the same cloud
  // transaction, and a later call that finds it writes nothing.
  Result<Unit> updateProduct(const ProductModel& product, qint64 stockDelta = 0, const QString& operationId = {});
  Result<Unit> remove(qint64 id) { return deleteDocument(id, "delete"); }
  Result<std::optional<ProductModel>> getById(qint64 id);
  Result<QList<ProductModel>> listForStore(const QString& ownerId);
  Result<QList<ProductModel>> getPage(const CloudPage& page);
  // By `barcode`, then by `barcode2`; none for a blank code (no query made).
  Result<std::optional<ProductModel>> findByBarcode(const QString& ownerId, const QString& code);

  // The marker of an applied stock change: "AppliedOperation/<product id>_<operation id>".
  static DocumentRef appliedOperationRef(qint64 productId, const QString& operationId);
};

// The queue's operations this source makes (cloud/queued_operation.h).
void registerQueuedOperations(QueuedOperationTable& table, ProductRemoteDataSource& source);

}  // namespace pos
