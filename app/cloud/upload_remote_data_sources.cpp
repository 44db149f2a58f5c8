/*
 * Turns lists of stock movement, cash count and inventory models into cloud documents and writes
 * them in batches. Each upload method builds one Document list in the order given and hands it to
 * uploadDocuments with the name that labels the call. The batches are then committed one after
 * another inside a single remoteCall, so the caller gets one Result for the whole list.
 */
#include "cloud/upload_remote_data_sources.h"

#include "cloud/cloud_layout.h"

namespace pos {

Result<Unit> UploadRemoteDataSource::uploadDocuments(const QList<Document>& documents, const QString& what) {
  return remoteCall(what + QStringLiteral(".upload"), [&] {
    // With 900 documents the steps start at 0, 400 and 800, and mid() gives 400, 400 and 100
    // because it stops at the list's end. An empty list commits nothing and still succeeds.
    for (qsizetype at = 0; at < documents.size(); at += kBatchSize) {
      CloudWriteBatch batch;
      for (const Document& d : documents.mid(at, kBatchSize))
        batch.set(documentRef(d.collection, d.id), withSyncedAt(d.fields), SetMode::replace);
      unwrapCloud(store_.commit(batch, CallOptions{kCommitTimeoutMs}));
    }
    return Unit{};
  });
}

Result<Unit> StockMovementRemoteDataSource::upload(const QList<StockMovementModel>& page) {
  QList<Document> docs;
  for (const auto& m : page) docs.append({cloud_collection::kStockMovement, m.id, m.toMap()});
  return uploadDocuments(docs, QStringLiteral("StockMovementRemoteDataSource"));
}

Result<Unit> CashCountRemoteDataSource::upload(const QList<CashCountModel>& page) {
  QList<Document> docs;
  for (const auto& c : page) docs.append({cloud_collection::kCashCount, c.id, c.toMap()});
  return uploadDocuments(docs, QStringLiteral("CashCountRemoteDataSource"));
}

Result<Unit> InventoryRemoteDataSource::upload(const QList<InventoryCountModel>& counts,
                                               const QList<InventoryLineModel>& lines) {
  QList<Document> docs;
  for (const auto& c : counts) docs.append({cloud_collection::kInventoryCount, c.id, c.toMap()});
  for (const auto& l : lines) docs.append({cloud_collection::kInventoryLine, l.id, l.toMap()});
  return uploadDocuments(docs, QStringLiteral("InventoryRemoteDataSource"));
}

}  // namespace pos
