#include "cash/report_indexes.h"

#include "data/db/app_database.h"
#include "data/platform/log.h"

namespace pos {

QStringList reportIndexStatements() {
  return {
      // Sales by store account and time (also made by the sales side).
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_transaction_owner_created\" ON \"Transaction\" "
                     "(\"createdById\", \"createdAt\")"),
      // The line sums join on the sale and read only these columns.
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_ordered_product_sale_lines\" ON \"OrderedProduct\" "
                     "(\"transactionId\", \"productId\", \"quantity\", \"price\", \"purchasePrice\")"),
      // The all-time sums per product read the lines in product order.
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_ordered_product_product_lines\" ON \"OrderedProduct\" "
                     "(\"productId\", \"transactionId\", \"quantity\", \"price\", \"name\")"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_account_movement_owner_created\" ON \"AccountMovement\" "
                     "(\"createdById\", \"createdAt\")"),
      // The customers' totals after each sale: the sum of the customers' sales and
      // the debts per customer, from the indexes alone.
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_transaction_owner_customer_total\" ON \"Transaction\" "
                     "(\"createdById\", \"customerId\", \"totalAmount\")"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_account_movement_owner_customer\" ON \"AccountMovement\" "
                     "(\"createdById\", \"customerId\", \"type\", \"amount\", \"transactionId\")"),
      // One customer's movements newest first: the account's rows, and the
      // balance checked from all of them at every movement and credit sale.
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_account_movement_customer_created\" ON \"AccountMovement\" "
                     "(\"customerId\", \"createdAt\")"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_expense_owner_created\" ON \"Expense\" "
                     "(\"createdById\", \"createdAt\")"),
      // Purchases by time; the list's totals read kind and total from it alone.
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_purchase_owner_created\" ON \"Purchase\" "
                     "(\"createdById\", \"createdAt\", \"kind\", \"totalAmount\")"),
      // The purchases list's order and the next purchase number: made with the
      // store rather than on the list's first read, when a store filled
      // meanwhile would have them built under the UI for a second or more.
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_purchase_owner_time\" ON \"Purchase\" "
                     "(\"createdById\", \"createdAt\")"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_purchase_owner_number\" ON \"Purchase\" "
                     "(\"createdById\", \"purchaseNumber\")"),
      // One supplier's rows newest first (the supplier's page).
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_purchase_owner_supplier_time\" ON \"Purchase\" "
                     "(\"createdById\", \"supplierName\", \"createdAt\", \"kind\", \"totalAmount\")"),
      // Supplier balances without the purchases' lines.
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_purchase_owner_supplier\" ON \"Purchase\" "
                     "(\"createdById\", \"supplierName\", \"kind\", \"totalAmount\", \"paidAmount\")"),
      // The last count of the store (expected cash) and of one user (the drawer's filter).
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_cash_count_created\" ON \"CashCount\" "
                     "(\"createdById\", \"createdAt\")"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS \"idx_cash_count_owner_user\" ON \"CashCount\" "
                     "(\"createdById\", \"userId\", \"createdAt\")"),
  };
}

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

}  // namespace pos
