/*
 * Translates between a queued operation and the repository and method texts that name it in stored
 * rows. A table indexed by the enum value gives the texts, and a hash built from that table on
 * first use gives the way back. Both are built once and kept until the program ends, so the
 * references handed out stay valid. New actions take their texts from the same table, which lets
 * the reverse lookup recognise them.
 */
#include "data/entities/queued_operation.h"

#include <QHash>
#include <array>

#include "data/row_keys.h"

namespace pos {
namespace {

struct OperationTexts {
  QString repository;
  QString method;
};

// In the order of the enum; the texts are what stored rows hold.
const std::array<OperationTexts, kQueuedOperationCount>& texts() {
  // The position of a row is the enum value, so an operation is added or moved here and in the
  // enum together: deleteUser is 2 and reads the third row. Rows in the wrong order still compile.
  static const std::array<OperationTexts, kQueuedOperationCount> table{{
      {queued_repo::kUser, QStringLiteral("createUser")},
      {queued_repo::kUser, QStringLiteral("updateUser")},
      {queued_repo::kUser, QStringLiteral("deleteUser")},
      {queued_repo::kTransaction, QStringLiteral("createTransaction")},
      {queued_repo::kTransaction, QStringLiteral("updateTransaction")},
      {queued_repo::kTransaction, QStringLiteral("deleteTransaction")},
      {queued_repo::kProduct, QStringLiteral("createProduct")},
      {queued_repo::kProduct, QStringLiteral("updateProduct")},
      {queued_repo::kProduct, QStringLiteral("deleteProduct")},
      {queued_repo::kPurchase, QStringLiteral("createPurchase")},
      {queued_repo::kPurchase, QStringLiteral("updatePurchase")},
      {queued_repo::kExpense, QStringLiteral("createExpense")},
      {queued_repo::kExpense, QStringLiteral("updateExpense")},
      {queued_repo::kExpense, QStringLiteral("deleteExpense")},
      {queued_repo::kCustomer, QStringLiteral("createCustomer")},
      {queued_repo::kCustomer, QStringLiteral("updateCustomer")},
      {queued_repo::kCustomer, QStringLiteral("deleteCustomer")},
      {queued_repo::kCustomerAccount, QStringLiteral("createCustomerAccount")},
      {queued_repo::kCustomerAccount, QStringLiteral("updateCustomerAccount")},
      {queued_repo::kCustomerAccount, QStringLiteral("createAccountMovement")},
      {queued_repo::kCustomerAccount, QStringLiteral("updateAccountMovement")},
      {queued_repo::kCustomerAccount, QStringLiteral("deleteAccountMovement")},
      {queued_repo::kSupplier, QStringLiteral("createSupplier")},
      {queued_repo::kSupplier, QStringLiteral("updateSupplier")},
      {queued_repo::kSupplier, QStringLiteral("deleteSupplier")},
      {queued_repo::kCategory, QStringLiteral("createCategory")},
      {queued_repo::kCategory, QStringLiteral("updateCategory")},
      {queued_repo::kCategory, QStringLiteral("deleteCategory")},
  }};
  return table;
}

const QHash<QString, QueuedOperation>& byTexts() {
  static const QHash<QString, QueuedOperation> index = [] {
    QHash<QString, QueuedOperation> out;
    // The key is both texts joined by a dot, so "ProductRepositoryImpl.createProduct" leads to 6,
    // the value of createProduct. If two rows held the same pair, insert() would keep only the
    // later one.
    for (int i = 0; i < kQueuedOperationCount; ++i)
      out.insert(texts()[i].repository + QLatin1Char('.') + texts()[i].method, static_cast<QueuedOperation>(i));
    return out;
  }();
  return index;
}

}  // namespace

// The index is not checked, so op must be one of the declared enumerators.
const QString& queuedRepository(QueuedOperation op) { return texts()[static_cast<std::size_t>(op)].repository; }
const QString& queuedMethod(QueuedOperation op) { return texts()[static_cast<std::size_t>(op)].method; }

std::optional<QueuedOperation> queuedOperationOf(const QString& repository, const QString& method) {
  // The key has to be joined exactly as in byTexts(). The match is exact, including upper and
  // lower case.
  const auto it = byTexts().constFind(repository + QLatin1Char('.') + method);
  if (it == byTexts().cend()) return std::nullopt;
  return *it;
}

QueuedAction makeQueuedAction(QueuedOperation op, const QString& param, bool isCritical) {
  return QueuedAction{generateRowId(), queuedRepository(op), queuedMethod(op), param, isCritical, deviceNowText()};
}

}  // namespace pos
