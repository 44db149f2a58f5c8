#pragma once
// Purchase documents ("Purchase/<id>": the purchase with its lines as
// `items`). Creating one also moves the stock, purchase price and average
// cost of its products, in one cloud transaction, and is safe to replay.

#include "cloud/remote_source_base.h"
#include "data/entities/purchase.h"
#include "data/running_cost.h"

namespace pos {

class QueuedOperationTable;

class PurchaseRemoteDataSource : public RemoteSourceBase {
 public:
  static constexpr int kBackgroundTimeoutMs = 30000;

  explicit PurchaseRemoteDataSource(CloudDocumentStore& store)
      : RemoteSourceBase(store, cloud_collection::kPurchase, QStringLiteral("PurchaseRemoteDataSource")) {}

  // Gives the purchase id; writes nothing when the purchase document exists.
  // A line whose product document is missing fails the whole purchase with
  // QueuedActionError::productNotFound ("Product not found: <id>").
  Result<qint64> create(const PurchaseModel& purchase, CallOptions options = {});
  // Updates the edited fields. A purchase deleted meanwhile (on another
  // device) is written again whole as create writes it, stock and all, and
  // loses its tombstone; one the cloud never had fails ("not-found").
  Result<Unit> update(const PurchaseModel& purchase);
  Result<QList<PurchaseModel>> listForStore(const QString& ownerId);

 private:
  // The purchase and its stock moves in one transaction; false when the
  // document exists already and nothing was written.
  bool writeWhole(const PurchaseModel& purchase, CallOptions options);
};

// The queue's operations this source makes (cloud/queued_operation.h).
void registerQueuedOperations(QueuedOperationTable& table, PurchaseRemoteDataSource& source);

}  // namespace pos
