/*
 * Checks whether a stored row can be read by its table's model, by running that model's own
 * fromMap and keeping only the error. A fixed map from table name to reader function picks the
 * model, so the check applies the same rules as a real read. The model that was read is thrown
 * away.
 */
#include "data/entities/row_models.h"

#include <QHash>

#include "data/db/device_log.h"
#include "data/entities/account_movement.h"
#include "data/entities/cash_count.h"
#include "data/entities/category.h"
#include "data/entities/customer.h"
#include "data/entities/customer_account.h"
#include "data/entities/expense.h"
#include "data/entities/inventory_count.h"
#include "data/entities/inventory_line.h"
#include "data/entities/local_user.h"
#include "data/entities/ordered_product.h"
#include "data/entities/product.h"
#include "data/entities/purchase.h"
#include "data/entities/record_reader.h"
#include "data/entities/stock_movement.h"
#include "data/entities/supplier.h"
#include "data/entities/transaction.h"
#include "data/entities/user.h"

namespace pos {
namespace {

// Gives the models one signature, whatever type their fromMap returns, so that the readers fit in
// a map of plain function pointers. M needs a static fromMap that takes a RowMap and returns a
// Result of M.
template <typename M>
std::optional<Error> readError(const RowMap& row) {
  Result<M> read = M::fromMap(row);
  if (read.isSuccess()) return std::nullopt;
  return read.error();
}

}  // namespace

std::optional<Error> rowModelError(const QString& table, const RowMap& row) {
  using Reader = std::optional<Error> (*)(const RowMap&);
  // Built once, on the first call, and only read afterwards. Names match exactly and by case:
  // "Product" finds its reader, "product" finds none. A table left out of this list has its rows
  // pass without a check.
  static const QHash<QString, Reader> readers = {
      {QStringLiteral("User"), &readError<UserModel>},
      {QStringLiteral("LocalUser"), &readError<LocalUser>},
      {QStringLiteral("Category"), &readError<CategoryModel>},
      {QStringLiteral("Product"), &readError<ProductModel>},
      {QStringLiteral("Customer"), &readError<CustomerModel>},
      {QStringLiteral("CustomerAccount"), &readError<CustomerAccountModel>},
      {QStringLiteral("AccountMovement"), &readError<AccountMovementModel>},
      {QStringLiteral("Supplier"), &readError<SupplierModel>},
      {QStringLiteral("Purchase"), &readError<PurchaseModel>},
      {QStringLiteral("Expense"), &readError<ExpenseModel>},
      {QStringLiteral("Transaction"), &readError<TransactionModel>},
      {QStringLiteral("OrderedProduct"), &readError<OrderedProductModel>},
      {QStringLiteral("DeviceLog"), &readError<DeviceLog>},
      {QStringLiteral("StockMovement"), &readError<StockMovementModel>},
      {QStringLiteral("InventoryCount"), &readError<InventoryCountModel>},
      {QStringLiteral("InventoryLine"), &readError<InventoryLineModel>},
      {QStringLiteral("CashCount"), &readError<CashCountModel>},
  };
  // An unlisted table gives a null pointer, which has to be tested before the call.
  const Reader reader = readers.value(table, nullptr);
  return reader ? reader(row) : std::nullopt;
}

bool isMissingValue(const Error& error) { return error.is(RecordError::missingField); }

}  // namespace pos
