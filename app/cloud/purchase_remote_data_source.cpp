/*
 * Writes purchases to the cloud together with the stock and cost of the products they touch.
 * Creation runs as one transaction that reads the products, replays the lines over running totals,
 * then writes products and purchase together. Editing sends only a fixed set of purchase fields
 * and leaves products alone, unless the purchase was deleted meanwhile, when it falls back to the
 * whole write.
 */
#include "cloud/purchase_remote_data_source.h"

#include <QHash>

#include "cloud/queued_action_local_data_source.h"
#include "cloud/queued_operation_table.h"
#include "data/row_keys.h"

namespace pos {

// Returns true if this call wrote the purchase and false if the document was already there;
// update() relies on the difference to know whether its edit still has to be sent.
bool PurchaseRemoteDataSource::writeWhole(const PurchaseModel& purchase, CallOptions options) {
  const bool isReturn = purchase.kind == QLatin1String("return");
  bool written = false;
  unwrapCloud(store_.runTransaction(
      [&](CloudTransaction& tx) {
        // The handler can run again after a conflict, so a true left by an earlier attempt must be
        // cleared.
        written = false;
        if (tx.get(ref(purchase.id)).exists) return;  // written before: a replay writes nothing

        // Read every product first, in line order.
        QHash<qint64, DocumentSnapshot> products;
        // Holds each product once, in order of first appearance: lines for products 5, 8, 5 give
        // 5, 8 and so two product updates.
        QList<qint64> order;
        for (const auto& line : purchase.lines) {
          if (products.contains(line.productId)) continue;
          const DocumentSnapshot doc = tx.get(documentRef(cloud_collection::kProduct, line.productId));
          if (!doc.exists || doc.data.isEmpty())
            throw AppException(QueuedActionError::productNotFound,
                               QStringLiteral("Product not found: ") + QString::number(line.productId));
          products.insert(line.productId, doc);
          order.append(line.productId);
        }

        QHash<qint64, RunningCost> running;
        QHash<qint64, qint64> lastCost;
        for (qint64 id : order) {
          const RowMap& d = products[id].data;
          const qint64 average = cloudInt(d.value(QStringLiteral("averageCost"))).value_or(0);
          const qint64 price = cloudInt(d.value(QStringLiteral("purchasePrice"))).value_or(0);
          // A product without a positive average starts from its purchase price: average 0 and
          // price 250 start at 250. Missing numbers count as 0.
          running.insert(
              id, RunningCost{cloudInt(d.value(QStringLiteral("stock"))).value_or(0), average > 0 ? average : price});
        }
        QList<PurchaseLineModel> rebuilt;
        for (const auto& line : purchase.lines) {
          // Taken by reference, so lines of the same product build on each other and the second
          // line's stockBefore is the first line's stockAfter.
          RunningCost& r = running[line.productId];
          PurchaseLineModel out = line;
          out.name = products[line.productId].value(QStringLiteral("name")).toString();
          out.stockBefore = r.stock;
          // A refusal throws before the first write of the transaction, so neither products nor
          // purchase change.
          if (!r.apply(isReturn, line.quantity, line.purchaseCost))
            throw MessageException(QStringLiteral("Stock out of range: ") + QString::number(line.productId));
          out.stockAfter = r.stock;
          // A later line overwrites an earlier one: the same product at 100 and then 120 ends with
          // purchase price 120. Returns leave that price as it was.
          lastCost.insert(line.productId, line.purchaseCost);
          rebuilt.append(out);
        }

        const QString now = syncedNowText();
        for (qint64 id : order) {
          // Stock is written as a total, not an increment, which holds because it was computed
          // from the document read in this same transaction.
          RowMap change{{QStringLiteral("stock"), running[id].stock}};
          if (!isReturn) change.insert(QStringLiteral("purchasePrice"), lastCost[id]);
          change.insert(QStringLiteral("averageCost"), running[id].averageCost);
          change.insert(QStringLiteral("updatedAt"), now);
          tx.update(documentRef(cloud_collection::kProduct, id), withSyncedAt(change));
        }
        // Stores the rebuilt lines, so names and stock figures come from the cloud's products and
        // not from the caller.
        tx.set(ref(purchase.id), withSyncedAt(purchase.withItems(rebuilt).toDocument()));
        // A purchase written again after a deletion is live: its tombstone goes with it.
        tx.remove(cloudDeletionMarker(collection_, purchase.id));
        written = true;
      },
      options));
  return written;
}

// Gives back the id whether the purchase was written now or found already there, so a replayed
// creation succeeds.
Result<qint64> PurchaseRemoteDataSource::create(const PurchaseModel& purchase, CallOptions options) {
  return remoteCall(what("create"), [&] {
    writeWhole(purchase, options);
    return purchase.id;
  });
}

Result<Unit> PurchaseRemoteDataSource::update(const PurchaseModel& purchase) {
  return remoteCall(what("update"), [&] {
    const RowMap doc = purchase.toDocument();
    RowMap change;
    // Fields outside this list keep their cloud values.
    for (const char* key :
         {"items", "totalAmount", "totalQuantity", "paidAmount", "paymentMethod", "notes", "supplierName", "updatedAt"})
      change.insert(QLatin1String(key), doc.value(QLatin1String(key)));
    const auto updated = store_.update(ref(purchase.id), withSyncedAt(change));
    if (updated.isSuccess()) return Unit{};
    // Only a not-found error together with a tombstone counts as a deletion; any other failure is
    // raised as it came, and other error codes skip the tombstone lookup.
    if (!isCloudError(updated.error(), cloud_code::kNotFound) ||
        !fetchRemoteDocument(store_, cloudDeletionMarker(collection_, purchase.id)).exists)
      raiseError(updated.error());
    // Deleted elsewhere meanwhile: the purchase is still this shop's, so it is
    // written again whole, its stock with it, as a sale written after its
    // deletion is. Written again by someone else in between, it takes the edit.
    if (!writeWhole(purchase, {})) unwrapCloud(store_.update(ref(purchase.id), withSyncedAt(change)));
    return Unit{};
  });
}

Result<QList<PurchaseModel>> PurchaseRemoteDataSource::listForStore(const QString& ownerId) {
  return readOwner<PurchaseModel>(ownerId, &PurchaseModel::fromMap, "listForStore");
}

// As the handlers keep a reference, the source has to outlive the table's use of them.
void registerQueuedOperations(QueuedOperationTable& table, PurchaseRemoteDataSource& source) {
  table.add(QueuedOperation::createPurchase,
            [&source](const QueuedAction& a) { queuedCallDone(source.create(queuedModelOf<PurchaseModel>(a))); });
  table.add(QueuedOperation::updatePurchase,
            [&source](const QueuedAction& a) { queuedCallDone(source.update(queuedModelOf<PurchaseModel>(a))); });
}

}  // namespace pos
