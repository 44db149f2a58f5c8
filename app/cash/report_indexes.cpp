#include "cash/report_indexes.h"

#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "suppliers/purchase_local_data_source.h"
#include "suppliers/supplier_ledger.h"

namespace pos {

QList<LaterIndex> reportIndexes() {
  const auto index = laterIndex;
  const QList<LaterIndex> indexes = {
      // Sales by store account and time (also made by the sales side).
      index("idx_transaction_owner_created", "Transaction", "(\"createdById\", \"createdAt\")"),
      // The line sums join on the sale and read only these columns.
      index("idx_ordered_product_sale_lines", "OrderedProduct",
            "(\"transactionId\", \"productId\", \"quantity\", \"price\", \"purchasePrice\")"),
      // The all-time sums per product read the lines in product order.
      index("idx_ordered_product_product_lines", "OrderedProduct",
            "(\"productId\", \"transactionId\", \"quantity\", \"price\", \"name\")"),
      index("idx_account_movement_owner_created", "AccountMovement", "(\"createdById\", \"createdAt\")"),
      // The customers' totals after each sale: the sum of the customers' sales and
      // the debts per customer, from the indexes alone.
      index("idx_transaction_owner_customer_total", "Transaction",
            "(\"createdById\", \"customerId\", \"totalAmount\")"),
      index("idx_account_movement_owner_customer", "AccountMovement",
            "(\"createdById\", \"customerId\", \"type\", \"amount\", \"transactionId\")"),
      // One customer's movements newest first: the account's rows, and the
      // balance checked from all of them at every movement and credit sale.
      index("idx_account_movement_customer_created", "AccountMovement", "(\"customerId\", \"createdAt\")"),
      index("idx_expense_owner_created", "Expense", "(\"createdById\", \"createdAt\")"),
      // The last count of the store (expected cash) and of one user (the drawer's filter).
      index("idx_cash_count_created", "CashCount", "(\"createdById\", \"createdAt\")"),
      index("idx_cash_count_owner_user", "CashCount", "(\"createdById\", \"userId\", \"createdAt\")"),
  };
  // Purchases by time (the totals read kind and total from it alone), the
  // list's order and next number, and the supplier pages and balances:
  // made at start with the others rather than on the list's first read,
  // which over a year of purchases held the UI for a second or more.
  return indexes + PurchaseLocalDataSource::listIndexes() + SupplierLedgerSource::indexes();
}

QStringList reportIndexStatements() { return indexStatementsOf(reportIndexes()); }

bool ensureReportIndexes(AppDatabase& db) {
  if (!db.isOpen() || db.inTransaction()) return false;
  try {
    for (const QString& sql : reportIndexStatements()) db.exec(sql);
    return true;
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("Report indexes: ") + QString::fromUtf8(e.what()));
    return false;
  }
}

void startReportIndexes(AppDatabase& db, QObject* owner, std::function<void(bool)> done, int inPlaceRows) {
  if (!db.isOpen()) {
    if (done) done(false);
    return;
  }
  ensureIndexesNowOrLater(db, owner, reportIndexes(), std::move(done), inPlaceRows);
}

}  // namespace pos
