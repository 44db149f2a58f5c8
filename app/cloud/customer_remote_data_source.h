/*
 * Gives access to customer documents in the cloud: writes turn the model into a map and go through
 * the RemoteSourceBase helpers, with the customer's id naming the document.
 */
#pragma once
// Customer documents ("Customer/<id>").

#include "cloud/remote_source_base.h"
#include "data/entities/customer.h"

namespace pos {

class QueuedOperationTable;

class CustomerRemoteDataSource : public RemoteSourceBase {
 public:
  explicit CustomerRemoteDataSource(CloudDocumentStore& store)
      : RemoteSourceBase(store, cloud_collection::kCustomer, QStringLiteral("CustomerRemoteDataSource")) {}

  Result<qint64> set(const CustomerModel& customer) { return replaceDocument(customer.id, customer.toMap(), "set"); }
  // Sends the same full map as set, but through mergeDocument, and gives no id back.
  Result<Unit> update(const CustomerModel& customer) { return mergeDocument(customer.id, customer.toMap(), "update"); }
  Result<Unit> remove(qint64 id) { return deleteDocument(id, "delete"); }
  Result<std::optional<CustomerModel>> get(qint64 id);
  Result<QList<CustomerModel>> listForStore(const QString& ownerId);
  Result<QList<CustomerModel>> getPage(const CloudPage& page);
};

// The queue's operations this source makes (cloud/queued_operation.h).
void registerQueuedOperations(QueuedOperationTable& table, CustomerRemoteDataSource& source);

}  // namespace pos
