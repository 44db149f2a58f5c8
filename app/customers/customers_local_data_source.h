#pragma once
// SQL on the "Customer" table. Every call returns a Result; a database that is
// not open yet gives a Failure. Rows come back as row models.

#include <QList>
#include <optional>

#include "data/entities/customer.h"
#include "data/result.h"

namespace pos {

class AppDatabase;

class CustomersLocalDataSource {
 public:
  explicit CustomersLocalDataSource(AppDatabase& db) : db_(db) {}

  // The owner's customers; a search text (trimmed, none or blank = no search)
  // matches name, phone or e-mail literally. Only known columns may order the
  // page; the row id breaks ties so pages never overlap.
  Result<QList<CustomerModel>> getPage(const QString& ownerId, const std::optional<QString>& searchText, int limit,
                                       std::optional<int> offset, const QString& orderColumn, const QString& direction);
  Result<std::optional<CustomerModel>> getById(qint64 id);
  Result<qint64> insert(const CustomerModel& row);
  Result<Unit> update(const CustomerModel& row);
  // Writes the device-log entry of a standalone store in the same transaction.
  Result<Unit> remove(qint64 id);
  Result<QList<CustomerModel>> getByUser(const QString& ownerId);
  // The sum of totalAmount over the store account's transactions that name a
  // customer (returns included); a failed read gives a Failure.
  Result<qint64> purchasesTotal(const QString& storeAccountId);

  AppDatabase& database() const { return db_; }

 private:
  AppDatabase& db_;
};

// The ORDER BY text of a page: a known column and ASC/DESC, then the id.
QString customerOrderClause(const QString& orderColumn, const QString& direction);

}  // namespace pos
