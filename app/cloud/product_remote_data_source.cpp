/*
 * Sends product edits to the cloud and turns queued product actions back into those calls. An edit
 * merges all fields but the stock counters, and a stock change goes along as an increment. When
 * the change has an operation id, a marker document written in the same transaction makes a replay
 * harmless, so the queue handlers supply an id for every update.
 */
#include "cloud/product_remote_data_source.h"

#include "cloud/queued_action_local_data_source.h"
#include "cloud/queued_action_vocabulary.h"
#include "cloud/queued_operation_table.h"

namespace pos {

// Product 7 with operation "42" gets the document id "7_42", so one operation id can serve several
// products without their markers colliding.
DocumentRef ProductRemoteDataSource::appliedOperationRef(qint64 productId, const QString& operationId) {
  return DocumentRef{cloud_collection::kAppliedOperation, QString::number(productId) + QLatin1Char('_') + operationId};
}

Result<Unit> ProductRemoteDataSource::updateProduct(const ProductModel& product, qint64 stockDelta,
                                                    const QString& operationId) {
  return remoteCall(what("updateProduct"), [&] {
    RowMap map = product.toMap();
    map.remove(QStringLiteral("stock"));
    map.remove(QStringLiteral("sold"));
    // Under a merge, leaving the field out keeps the cloud's count. With a cloud stock of 10 and a
    // delta of -3 the result is 7, whatever stock this device's copy holds.
    if (stockDelta != 0) map.insert(QStringLiteral("stock"), incrementValue(stockDelta));
    map = withSyncedAt(map);
    // Written again after a deletion elsewhere, the product is live: its
    // tombstone goes in the same commit, or the next pull would delete it.
    const DocumentRef tombstone = cloudDeletionMarker(collection_, product.id);
    // With no delta, repeating the merge moves no stock, so no marker is needed. A delta without
    // an id also comes this way, and repeating that call adds it again.
    if (stockDelta == 0 || operationId.isEmpty()) {
      CloudWriteBatch batch;
      batch.set(ref(product.id), map, SetMode::merge).remove(tombstone);
      unwrapCloud(store_.commit(batch));
      return Unit{};
    }
    const DocumentRef marker = appliedOperationRef(product.id, operationId);
    // Reading and writing the marker in one transaction keeps two calls with the same id from both
    // adding the delta. The handler may run again after a conflict, so it changes nothing outside
    // the transaction.
    unwrapCloud(store_.runTransaction([&](CloudTransaction& tx) {
      if (tx.get(marker).exists) return;  // applied before; its answer was lost
      tx.set(ref(product.id), map, SetMode::merge);
      tx.remove(tombstone);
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
    // The fields are tried in turn, and a hit on the first saves the second query.
    for (const QString& field : {QStringLiteral("barcode"), QStringLiteral("barcode2")}) {
      const QuerySnapshot found = unwrapCloud(store_.query(
          CloudQuery(collection_).whereEqual(kCreatedByIdField, ownerId).whereEqual(field, code).limit(1)));
      if (!found.isEmpty()) return unwrapCloud(ProductModel::fromMap(found.documents.first().data));
    }
    return std::nullopt;
  });
}

// The handlers hold the source by reference, so it must live as long as the table can run them.
void registerQueuedOperations(QueuedOperationTable& table, ProductRemoteDataSource& source) {
  table.add(QueuedOperation::createProduct,
            [&source](const QueuedAction& a) { queuedCallDone(source.set(queuedModelOf<ProductModel>(a))); });
  table.add(QueuedOperation::updateProduct, [&source](const QueuedAction& a) {
    // The two stock keys travel inside the product's map and are taken out before the model is
    // built from it.
    RowMap map = queuedMapParam(a.param);
    const QVariant deltaValue = map.value(kStockDeltaKey);
    map.remove(kStockDeltaKey);
    const QString operation = map.value(kStockOperationKey).toString();
    map.remove(kStockOperationKey);
    const qint64 delta = cloudInt(deltaValue).value_or(0);
    // A missing or null delta counts as 0, but a present value that does not convert throws, so a
    // stock change is not silently dropped. Without an operation key the action's own id becomes
    // the marker id, the same on each replay.
    if (deltaValue.isValid() && !deltaValue.isNull() && !cloudInt(deltaValue))
      throw AppException(QueuedParamError::notANumber, QStringLiteral("_stockDelta is not a number"));
    // The operation marks the stock change, so a replay after a lost answer
    // (or another device's approval of the same count) applies it once.
    queuedCallDone(source.updateProduct(unwrapCloud(ProductModel::fromMap(map)), delta,
                                        operation.isEmpty() ? QString::number(a.id) : operation));
  });
  table.add(QueuedOperation::deleteProduct,
            [&source](const QueuedAction& a) { queuedCallDone(source.remove(queuedIdOf(a.param))); });
}

}  // namespace pos
