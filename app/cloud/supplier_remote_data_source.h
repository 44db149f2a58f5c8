/*
 * Reads and writes supplier documents by handing model maps, parsers and call labels to the shared
 * helpers of RemoteSourceBase.
 */
#pragma once
// Supplier documents ("Supplier/<id>").

#include "cloud/remote_source_base.h"
#include "data/entities/supplier.h"

namespace pos {

// Declared here without its header, since the table is used just by reference.
class QueuedOperationTable;

class SupplierRemoteDataSource : public RemoteSourceBase {
 public:
  explicit SupplierRemoteDataSource(CloudDocumentStore& store)
      : RemoteSourceBase(store, cloud_collection::kSupplier, QStringLiteral("SupplierRemoteDataSource")) {}

  // Replaces the whole document, so fields missing from the map are dropped; update merges and
  // keeps them.
  Result<qint64> create(const SupplierModel& supplier) {
    return replaceDocument(supplier.id, supplier.toMap(), "create");
  }
  Result<Unit> update(const SupplierModel& supplier) { return mergeDocument(supplier.id, supplier.toMap(), "update"); }
  Result<Unit> remove(qint64 id) { return deleteDocument(id, "delete"); }
  Result<QList<SupplierModel>> listForStore(const QString& ownerId);
  Result<QList<SupplierModel>> getPage(const CloudPage& page);
};

// The queue's operations this source makes (cloud/queued_operation.h).
void registerQueuedOperations(QueuedOperationTable& table, SupplierRemoteDataSource& source);

}  // namespace pos
