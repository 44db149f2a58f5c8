#pragma once
// SQL on "AccountMovement" and "CustomerAccount". Every call returns a Result;
// a database that is not open yet gives a Failure.

#include <QHash>
#include <QList>
#include <optional>

#include "data/entities/account_movement.h"
#include "data/entities/customer_account.h"
#include "data/result.h"

namespace pos {

class AppDatabase;

struct AccountMovementTotals {
  QHash<qint64, qint64> balances;  // by customer id
  qint64 takes = 0;                // debits of no sale
  qint64 gives = 0;                // credits of no sale
};

class CustomerAccountLocalDataSource {
 public:
  explicit CustomerAccountLocalDataSource(AppDatabase& db) : db_(db) {}

  // One customer's movements newest first; equal times put the larger id
  // first, so consecutive pages neither skip nor repeat a row.
  Result<QList<AccountMovementModel>> getMovements(qint64 customerId, int limit, std::optional<int> offset);
  // Every movement of the store account, newest first.
  Result<QList<AccountMovementModel>> getMovementsByUser(const QString& ownerId);
  // The store account's debits less credits per customer, and the debits and
  // credits of no sale (money lent and paid back), in one grouped read. Nothing
  // (std::nullopt) when a row holds an amount or customer that is not a whole
  // number, or when the amounts together leave the 64-bit range: the caller
  // then adds the movements one by one.
  Result<std::optional<AccountMovementTotals>> movementTotals(const QString& ownerId);
  Result<std::optional<AccountMovementModel>> getMovement(qint64 id);
  Result<qint64> insertMovement(const AccountMovementModel& row);
  Result<Unit> updateMovement(const AccountMovementModel& row);
  // With the device-log entry of a standalone store, in one transaction.
  Result<Unit> deleteMovement(qint64 id);
  Result<std::optional<CustomerAccountModel>> getAccount(qint64 customerId);
  Result<Unit> insertAccount(const CustomerAccountModel& row);
  // Update, or insert when no row was changed.
  Result<Unit> upsert(const CustomerAccountModel& row);

  AppDatabase& database() const { return db_; }

 private:
  AppDatabase& db_;
};

}  // namespace pos
