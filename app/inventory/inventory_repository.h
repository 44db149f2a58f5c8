#pragma once
// The Result-returning layer over the count SQL: it never lets an exception
// out, writes the log lines of counts, and approves counts, staging in cloud
// mode one queued "updateProduct" action per changed product inside the
// approval transaction and sending them once it is committed.

#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

#include "data/entities/inventory_count.h"
#include "data/entities/inventory_line.h"
#include "data/entities/queued_action.h"
#include "data/result.h"
#include "inventory/count_review.h"
#include "inventory/inventory_local_data_source.h"

namespace pos {

class QueuedActionRepositoryImpl;

class InventoryRepositoryImpl {
 public:
  explicit InventoryRepositoryImpl(std::shared_ptr<InventoryLocalDataSource> local) : local_(std::move(local)) {}

  InventoryLocalDataSource& local() { return *local_; }

  // The next number under this device's code and the year; none when it
  // cannot be worked out (the count is then created without one).
  std::optional<QString> nextInventoryCountNumber(const QString& ownerId, const QString& deviceCode, int year);

  Result<qint64> createCount(const InventoryCount& count);
  Result<QList<InventoryCount>> listCounts(const QString& ownerId, int limit, int offset);
  Result<std::optional<InventoryCount>> getCount(qint64 countId);
  Result<QList<InventoryLine>> listLinesForDevice(qint64 countId, const QString& deviceId);
  Result<InventoryLine> saveCountLine(bool add, qint64 countId, qint64 productId, qint64 quantity,
                                      const QString& ownerId);
  Result<qint64> requestRecount(qint64 countId, qint64 productId);
  Result<bool> cancelCount(qint64 countId);
  Result<QList<QPair<InventoryLine, std::optional<QString>>>> listOpenLinesForProduct(qint64 productId);
  Result<std::optional<CountReview>> getCountReview(qint64 countId) { return local_->getCountReview(countId); }
  Result<StockChanges> approveCount(qint64 countId, const StockChangedHook& onChanged = {},
                                    const ApprovalProgress& progress = {});

 private:
  std::shared_ptr<InventoryLocalDataSource> local_;
};

// Approves a count. With a queue (cloud stores), each stock change becomes a
// critical queued "updateProduct" action carrying the product and its
// `_stockDelta`, written in the approval transaction; after the commit each
// is sent at once through the queue's replay, which applies a delta once per
// product and count (the count is its operation), however often it is sent
// and on however many devices the count was approved. A failed send stays
// queued.
class ApproveInventoryCountUseCase {
 public:
  struct Outcome {
    int changed = 0;              // products whose stock changed
    QList<QueuedAction> staged;   // actions written beside the rows
  };
  // The approval's writes on `local`'s connection, on the thread that owns it
  // (a LongWrite's worker, or the UI thread for call()). With stageActions,
  // each change's action is written on that same connection, in the same
  // transaction. Throws; nothing is written on a throw.
  // With inOpenTransaction (a LongWrite's), the writes take no savepoint of
  // their own and a throw leaves the caller to roll back.
  static Outcome write(InventoryLocalDataSource& local, qint64 countId, bool stageActions,
                       const ApprovalProgress& progress = {}, bool inOpenTransaction = false);
  // After the approval's commit, on the UI thread: the staged actions go out
  // through the queue's replay (a failed send stays queued).
  static void sendStaged(AppDatabase& db, QueuedActionRepositoryImpl* queue, const QList<QueuedAction>& staged);

  ApproveInventoryCountUseCase(InventoryRepositoryImpl& repository, QueuedActionRepositoryImpl* queue)
      : repository_(repository), queue_(queue) {}
  // The number of products whose stock changed.
  Result<int> call(qint64 countId);
  // The actions the last call staged (tests).
  const QList<QueuedAction>& lastStaged() const { return staged_; }

 private:
  InventoryRepositoryImpl& repository_;
  QueuedActionRepositoryImpl* queue_;
  QList<QueuedAction> staged_;
};

}  // namespace pos
