#pragma once
// The operations the offline queue carries, as one closed set. Each keeps the
// repository and method texts its stored rows hold ("TransactionRepositoryImpl",
// "createTransaction"): a row written by any earlier release reads as the same
// operation, and a new row is written with the same texts.
// The cloud queue dispatches them through cloud/queued_operation_table.h.

#include <QString>
#include <optional>

#include "data/entities/queued_action.h"

namespace pos {

// The repository texts, for code that looks at every operation of one
// repository (the ids a repository's queued rows name).
namespace queued_repo {
inline const QString kUser = QStringLiteral("UserRepositoryImpl");
inline const QString kTransaction = QStringLiteral("TransactionRepositoryImpl");
inline const QString kProduct = QStringLiteral("ProductRepositoryImpl");
inline const QString kPurchase = QStringLiteral("PurchaseRepositoryImpl");
inline const QString kExpense = QStringLiteral("ExpenseRepositoryImpl");
inline const QString kCustomer = QStringLiteral("CustomerRepositoryImpl");
inline const QString kCustomerAccount = QStringLiteral("CustomerAccountRepositoryImpl");
inline const QString kSupplier = QStringLiteral("SupplierRepositoryImpl");
inline const QString kCategory = QStringLiteral("CategoryRepositoryImpl");
}  // namespace queued_repo

enum class QueuedOperation {
  createUser,
  updateUser,
  deleteUser,
  createTransaction,
  updateTransaction,
  deleteTransaction,
  createProduct,
  updateProduct,
  deleteProduct,
  createPurchase,
  updatePurchase,
  createExpense,
  updateExpense,
  deleteExpense,
  createCustomer,
  updateCustomer,
  deleteCustomer,
  createCustomerAccount,
  updateCustomerAccount,
  createAccountMovement,
  updateAccountMovement,
  deleteAccountMovement,
  createSupplier,
  updateSupplier,
  deleteSupplier,
  createCategory,
  updateCategory,
  deleteCategory,
};
inline constexpr int kQueuedOperationCount = static_cast<int>(QueuedOperation::deleteCategory) + 1;

// The texts a stored row holds for the operation.
const QString& queuedRepository(QueuedOperation op);
const QString& queuedMethod(QueuedOperation op);
// The operation stored rows name with these texts; none for texts no release wrote.
std::optional<QueuedOperation> queuedOperationOf(const QString& repository, const QString& method);
inline std::optional<QueuedOperation> queuedOperationOf(const QueuedAction& action) {
  return queuedOperationOf(action.repository, action.method);
}
inline bool isQueued(const QueuedAction& action, QueuedOperation op) {
  return action.method == queuedMethod(op) && action.repository == queuedRepository(op);
}

// A new action of the operation: a fresh row id and the device's local time.
QueuedAction makeQueuedAction(QueuedOperation op, const QString& param, bool isCritical = true);

}  // namespace pos
