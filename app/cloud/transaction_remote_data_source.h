#pragma once
// Sale documents ("Transaction/<id>", without lines and creator) and their
// lines ("OrderedProduct/<line id>" with `transactionId` and `createdById`, no
// syncedAt). Creating and deleting a sale move the stock and sold counts of
// its products in the same cloud transaction.

#include <QSet>
#include <memory>

#include "cloud/cloud_realtime_sync.h"
#include "cloud/remote_source_base.h"
#include "data/entities/transaction.h"

namespace pos {

class QueuedOperationTable;

class TransactionRemoteDataSource : public RemoteSourceBase {
 public:
  static constexpr int kLineChunk = CloudQuery::kMaxInValues;

  explicit TransactionRemoteDataSource(CloudDocumentStore& store)
      : RemoteSourceBase(store, cloud_collection::kTransaction, QStringLiteral("TransactionRemoteDataSource")) {}

  // The realtime flags of the scope (linesMayLackOwner); until set, lines may
  // lack their owner.
  void setRealtimeFlags(std::shared_ptr<const CloudRealtimeFlags> flags) { flags_ = std::move(flags); }

  // Writes the sale, its lines and the stock changes; when the sale document
  // exists already nothing is written (a replayed sale is written once).
  // Gives the sale id.
  Result<qint64> create(const TransactionModel& sale, CallOptions options = {});
  // Merges the sale's fields; the lines stay as they are.
  Result<Unit> setTransaction(const TransactionModel& sale);
  // Gives the stock back, deletes the lines and the sale, writes its tombstone.
  // Lines past what one commit takes are removed after the sale; a deletion
  // that stopped half-way is finished by calling it again.
  Result<Unit> remove(qint64 id);
  // With lines and creator; none when missing.
  Result<std::optional<TransactionModel>> get(qint64 id);
  Result<QList<TransactionModel>> listForStore(const QString& ownerId);
  Result<QList<TransactionModel>> getPage(const CloudPage& page);
  // One batch: the lines, then the sale (replacing both).
  Result<Unit> uploadWithLines(const TransactionModel& sale);
  // Whether the sale's tombstone exists; none when it could not be read, so
  // a caller neither drops the row nor sends it back on a failed read.
  std::optional<bool> isDeletedInCloud(qint64 id);

  // Fills every sale's lines from the cloud. Throws on error.
  void attachLines(QList<TransactionModel>& sales);
  // Line documents of the sales, 30 ids a query; with an owner, by owner and
  // id, plus (while lines may lack their owner) the ids still without lines
  // by id alone, keeping only documents without an owner. Throws on error.
  QList<DocumentSnapshot> getLinesForTransactions(const QList<qint64>& ids, const QString& ownerId);

 private:
  std::shared_ptr<const CloudRealtimeFlags> flags_;
  QList<TransactionModel> readSales(const QList<DocumentSnapshot>& docs, const QString& ownerId);
};

// The queue's operations this source makes (cloud/queued_operation.h).
void registerQueuedOperations(QueuedOperationTable& table, TransactionRemoteDataSource& source);

}  // namespace pos
