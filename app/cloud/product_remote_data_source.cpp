#include "cloud/product_remote_data_source.h"

namespace pos {

DocumentRef ProductRemoteDataSource::appliedOperationRef(qint64 productId, const QString& operationId) {
  return DocumentRef{cloud_collection::kAppliedOperation, QString::number(productId) + QLatin1Char('_') + operationId};
}

Result<Unit> ProductRemoteDataSource::updateProduct(const ProductModel& product, qint64 stockDelta,
                                                    const QString& operationId) {
  return remoteCall(what("updateProduct"), [&] {
    RowMap map = product.toMap();
    map.remove(QStringLiteral("stock"));
    map.remove(QStringLiteral("sold"));
    if (stockDelta != 0) map.insert(QStringLiteral("stock"), incrementValue(stockDelta));
    map = withSyncedAt(map);
    if (stockDelta == 0 || operationId.isEmpty()) {
      unwrapCloud(store_.set(ref(product.id), map, SetMode::merge));
      return Unit{};
    }
    const DocumentRef marker = appliedOperationRef(product.id, operationId);
    unwrapCloud(store_.runTransaction([&](CloudTransaction& tx) {
      if (tx.get(marker).exists) return;  // applied before; its answer was lost
      tx.set(ref(product.id), map, SetMode::merge);
      tx.set(marker, RowMap{{kCreatedByIdField, product.createdById},
                            {QStringLiteral("collection"), collection_},
                            {QStringLiteral("docId"), QString::number(product.id)},
                            {QStringLiteral("stockDelta"), stockDelta},
                            {kSyncedAtField, serverTimestampValue()}});
    }));
    return Unit{};
  });
}

Result<std::optional<ProductModel>> ProductRemoteDataSource::getById(qint64 id) {
  return readById<ProductModel>(ref(id), &ProductModel::fromMap, "getById");
}

Result<QList<ProductModel>> ProductRemoteDataSource::listForStore(const QString& ownerId) {
  return readOwner<ProductModel>(ownerId, &ProductModel::fromMap, "listForStore");
}

Result<QList<ProductModel>> ProductRemoteDataSource::getPage(const CloudPage& page) {
  return readPage<ProductModel>(page, &ProductModel::fromMap, "getPage");
}

Result<std::optional<ProductModel>> ProductRemoteDataSource::findByBarcode(const QString& ownerId,
                                                                           const QString& code) {
  return remoteCall(what("findByBarcode"), [&]() -> std::optional<ProductModel> {
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    for (const QString& field : {QStringLiteral("barcode"), QStringLiteral("barcode2")}) {
      const QuerySnapshot found = unwrapCloud(store_.query(
          CloudQuery(collection_).whereEqual(kCreatedByIdField, ownerId).whereEqual(field, code).limit(1)));
      if (!found.isEmpty()) return unwrapCloud(ProductModel::fromMap(found.documents.first().data));
    }
    return std::nullopt;
  });
}

}  // namespace pos
