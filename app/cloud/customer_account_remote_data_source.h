/*
 * Declares the cloud access for customer accounts and for their movements, one source per
 * collection. Each constructor binds its collection and its own name to RemoteSourceBase, whose
 * document helpers do the writing. Movement writes turn the model into a map and pass its id along
 * to name the document.
 */
#pragma once
// Customer accounts ("CustomerAccount/<customer id>": customerId,
// currentBalance, updatedAt; no owner, no syncedAt) and their movements
// ("AccountMovement/<id>" with syncedAt).

#include "cloud/remote_source_base.h"
#include "data/entities/account_movement.h"
#include "data/entities/customer_account.h"

namespace pos {

// A forward declaration is enough, as the table is only taken by reference.
class QueuedOperationTable;

class CustomerAccountRemoteDataSource : public RemoteSourceBase {
 public:
  explicit CustomerAccountRemoteDataSource(CloudDocumentStore& store)
      : RemoteSourceBase(store, cloud_collection::kCustomerAccount, QStringLiteral("CustomerAccountRemoteDataSource")) {
  }

  Result<Unit> set(const CustomerAccountModel& account);
  Result<Unit> upsert(const CustomerAccountModel& account);
  Result<std::optional<CustomerAccountModel>> get(qint64 customerId);
};

class AccountMovementRemoteDataSource : public RemoteSourceBase {
 public:
  explicit AccountMovementRemoteDataSource(CloudDocumentStore& store)
      : RemoteSourceBase(store, cloud_collection::kAccountMovement, QStringLiteral("AccountMovementRemoteDataSource")) {
  }

  // Goes through replaceDocument and gives back its number, while upsert sends the same map
  // through mergeDocument and reports success only.
  Result<qint64> set(const AccountMovementModel& movement) {
    return replaceDocument(movement.id, movement.toMap(), "set");
  }
  Result<Unit> upsert(const AccountMovementModel& movement) {
    return mergeDocument(movement.id, movement.toMap(), "upsert");
  }
  Result<Unit> remove(qint64 id) { return deleteDocument(id, "delete"); }
  Result<QList<AccountMovementModel>> listForStore(const QString& ownerId);
};

// The queue's operations these sources make (cloud/queued_operation.h).
void registerQueuedOperations(QueuedOperationTable& table, CustomerAccountRemoteDataSource& source);
// The overloads differ only by source type, so each source needs its own call.
void registerQueuedOperations(QueuedOperationTable& table, AccountMovementRemoteDataSource& source);

}  // namespace pos
