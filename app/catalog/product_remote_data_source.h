#pragma once
// The cloud collection "Product": one document per product, the product id
// as document id and the row map as fields. Every call answers a Result.

#include <QList>
#include <optional>

#include "catalog/catalog_cloud.h"
#include "data/entities/product.h"
#include "data/result.h"

namespace pos {

class ProductRemoteDataSource {
 public:
  explicit ProductRemoteDataSource(CloudStoreAccess store) : store_(std::move(store)) {}

  Result<std::optional<ProductModel>> getById(qint64 id);
  // Merges the row without stock and sold; a stock delta other than 0 becomes
  // an atomic increment. So an update never overwrites the cloud's counts.
  Result<Unit> updateProduct(const ProductModel& row, qint64 stockDelta = 0);
  Result<QList<ProductModel>> listByOwner(const QString& ownerId, const std::optional<QString>& text, int limit,
                                          std::optional<int> offset, const QString& orderColumn,
                                          const QString& direction);
  // The whole document (creates carry the full counts).
  Result<qint64> set(const ProductModel& row);
  Result<Unit> remove(qint64 id, const QString& ownerId);
  // None for a blank code; "barcode" first, then "barcode2".
  Result<std::optional<ProductModel>> findByBarcode(const QString& ownerId, const QString& code);
  Result<QList<ProductModel>> listForStore(const QString& ownerId);

 private:
  CloudStoreAccess store_;
};

}  // namespace pos
