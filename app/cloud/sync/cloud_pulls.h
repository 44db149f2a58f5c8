#pragma once
// The full pulls of the sync coordinator: every row of the store account on
// both sides, reconciled. Rows named by a queued action are left alone.
// Offline each pull succeeds with 0 without reading anything. Each gives the
// number of rows changed locally plus the rows pushed. UI thread only.

#include <functional>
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
class ProductRepositoryImpl;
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
  std::unique_ptr<ProductRepositoryImpl> products_;
  std::unique_ptr<ProductRemoteDataSource> productRemote_;
};

}  // namespace pos
