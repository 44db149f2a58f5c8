#pragma once
// What documents read of the store's data, from the local database.
//
// Threads: the thread that owns the database connection; each read is one
// quick indexed statement.

#include "documents/document_build_service.h"

namespace pos {

class AppDatabase;

// Reads the store profile, products, customers and sales from their tables.
class DatabaseDocumentDataSource : public DocumentDataSource {
 public:
  explicit DatabaseDocumentDataSource(AppDatabase& db) : db_(db) {}
  Result<std::optional<User>> storeProfile(const QString& storeId) override;
  Result<std::optional<Product>> product(qint64 productId) override;
  Result<std::optional<Customer>> customer(qint64 customerId) override;
  Result<qint64> customerBalance(qint64 customerId) override;
  Result<std::optional<Transaction>> transaction(qint64 transactionId) override;
  Result<QList<Transaction>> returnsOfSale(qint64 saleId) override;

 private:
  AppDatabase& db_;
};

}  // namespace pos
