#pragma once
// The full pulls of the sync coordinator: every row of the store account on
// both sides, reconciled. Offline each pull succeeds with 0 without reading
// anything. Each gives the number of rows changed locally plus the rows pushed.
//
// The cloud read takes seconds; meanwhile the till writes and the sender sends
// queued actions and drops their rows, so what was read before the cloud
// answered is stale by the merge. Each row (and each recomputed balance) is
// therefore written in a short transaction of its own, inside which the row
// and the queue are read again: a row that any queued action named since the
// pull began, or that changed here since the pull read it, is left to the
// next pull. A local row the cloud lacks is deleted only when the cloud holds
// its tombstone; without one it is sent up, and while the tombstone cannot be
// read it stays as it is. Pushes go after the commit, each only while its row
// is still as the pull left it. A busy file (a long write) ends the pull with
// that failure; the next one starts over.
// On the thread of the connection it is given (the pull worker's; tests: the
// UI thread's).

#include <memory>

#include "cloud/cloud_document_store.h"
#include "cloud/cloud_gate.h"
#include "data/result.h"

namespace pos {

class AppDatabase;
class AccountMovementRemoteDataSource;
class CustomerAccountLocalDataSource;
class CustomerAccountRemoteDataSource;
class CustomerRemoteDataSource;
class CustomerRepositoryImpl;
class ProductLocalDataSource;
class ProductRemoteDataSource;
class QueuedActionLocalDataSource;
class TransactionLocalDataSource;
class TransactionRemoteDataSource;
class TransactionRepositoryImpl;

class CloudPulls {
 public:
  CloudPulls(AppDatabase& db, QueuedActionLocalDataSource& queue, CloudGate gate, CloudDocumentStore& store);
  ~CloudPulls();

  Result<int> pullCustomers(const QString& ownerId);
  Result<int> pullCustomerAccounts(const QString& ownerId);
  Result<int> pullTransactions(const QString& ownerId);
  Result<int> pullProducts(const QString& ownerId);

 private:
  bool online() const { return gate_.isConnected && gate_.isConnected(); }

  AppDatabase& db_;
  CloudDocumentStore& store_;
  CloudGate gate_;
  QueuedActionLocalDataSource& queue_;
  std::unique_ptr<CustomerRepositoryImpl> customers_;
  std::unique_ptr<CustomerRemoteDataSource> customerRemote_;
  std::unique_ptr<CustomerAccountLocalDataSource> accounts_;
  std::unique_ptr<AccountMovementRemoteDataSource> movementRemote_;
  std::unique_ptr<CustomerAccountRemoteDataSource> accountRemote_;
  std::shared_ptr<TransactionLocalDataSource> saleLocal_;
  std::unique_ptr<TransactionRepositoryImpl> sales_;
  std::unique_ptr<TransactionRemoteDataSource> saleRemote_;
  std::shared_ptr<ProductLocalDataSource> productLocal_;
  std::unique_ptr<ProductRemoteDataSource> productRemote_;
};

}  // namespace pos
