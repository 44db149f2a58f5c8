#pragma once
// The rows only ever written on the device that made them (stock movements,
// inventory counts and lines, cash counts) go up by their uploaded flag, not
// through the offline queue: each is set whole ("<table>/<id>", the row's
// fields plus `syncedAt`), 400 documents a batch, each batch committed within
// 60 s. The first failing batch ends the upload; batches before it stay.

#include <QList>

#include "cloud/cloud_document_store.h"
#include "data/entities/cash_count.h"
#include "data/entities/inventory_count.h"
#include "data/entities/inventory_line.h"
#include "data/entities/stock_movement.h"

namespace pos {

class UploadRemoteDataSource {
 public:
  static constexpr int kBatchSize = 400;
  static constexpr int kCommitTimeoutMs = 60000;

  explicit UploadRemoteDataSource(CloudDocumentStore& store) : store_(store) {}
  // (collection, id, fields) in order.
  struct Document {
    QString collection;
    qint64 id = 0;
    RowMap fields;
  };
  Result<Unit> uploadDocuments(const QList<Document>& documents, const QString& what);

 protected:
  CloudDocumentStore& store_;
};

class StockMovementRemoteDataSource : public UploadRemoteDataSource {
 public:
  using UploadRemoteDataSource::UploadRemoteDataSource;
  Result<Unit> upload(const QList<StockMovementModel>& page);
};

class CashCountRemoteDataSource : public UploadRemoteDataSource {
 public:
  using UploadRemoteDataSource::UploadRemoteDataSource;
  Result<Unit> upload(const QList<CashCountModel>& page);
};

class InventoryRemoteDataSource : public UploadRemoteDataSource {
 public:
  using UploadRemoteDataSource::UploadRemoteDataSource;
  // All counts first, then all lines.
  Result<Unit> upload(const QList<InventoryCountModel>& counts, const QList<InventoryLineModel>& lines);
};

}  // namespace pos
