/*
 * Brings an existing store file to a newer schema by running numbered steps in list order.
 * upgradeSchema picks the steps above the file's version, and these create tables from the current
 * statements in schema.cpp or add columns, indexes and sync triggers. A table created by an early
 * step already has the columns that later steps introduce, so those steps go through
 * addMissingColumns, which first reads what the table has. Steps build on earlier ones, so their
 * order matters.
 */
#include "data/db/schema_migrations.h"

#include <QSet>
#include "data/db/row_sql.h"

#include "data/db/app_database.h"
#include "data/db/schema.h"
#include "data/db/sync_triggers.h"

namespace pos {
namespace {

// Each name becomes a nullable TEXT column without a default, a form ALTER TABLE accepts on a
// table with rows; existing rows read NULL.
QList<ColumnSpec> textColumns(const QStringList& names) {
  QList<ColumnSpec> columns;
  for (const QString& name : names) columns.append({name, QStringLiteral("TEXT")});
  return columns;
}

// Uses the current statement, not the one of the step's own version. Purchase made by step 4
// therefore already has kind and paidAmount, and steps 34 and 36 find nothing to add.
void createTable(AppDatabase& db, const char* table) { db.exec(createTableSql(QString::fromLatin1(table))); }

void guarded(AppDatabase& db, const char* table, const QList<ColumnSpec>& columns) {
  addMissingColumns(db, QString::fromLatin1(table), columns);
}

// One upgrade step: the version it brings the file to and its work.
struct Step {
  int number;
  // A plain function pointer, so the step lambdas cannot capture anything and work only through
  // the database they are given.
  void (*work)(AppDatabase&);
};

// Kept in rising order of version, because upgradeSchema does not sort; a new step belongs at the
// end. A file already past a step does not run it again, so a further change needs a new number.
const QList<Step>& steps() {
  static const QList<Step> all = {
      {2,
       [](AppDatabase& db) {
         // Added without looking first, so it fails if the column exists. No step creates Product,
         // so no earlier step can have supplied the column.
         addColumn(db, QStringLiteral("Product"), {QStringLiteral("barcode"), QStringLiteral("TEXT DEFAULT ''")});
       }},
      {3,
       [](AppDatabase& db) {
         const QString product = QStringLiteral("Product");
         addColumn(db, product, {QStringLiteral("purchasePrice"), QStringLiteral("INTEGER DEFAULT 0")});
         addColumn(db, product, {QStringLiteral("wholesalePrice"), QStringLiteral("INTEGER DEFAULT 0")});
         addColumn(db, product, {QStringLiteral("lowStockThreshold"), QStringLiteral("INTEGER DEFAULT 0")});
         addColumn(db, product, {QStringLiteral("expiryDate"), QStringLiteral("TEXT")});
       }},
      {4, [](AppDatabase& db) { createTable(db, "Purchase"); }},
      {5, [](AppDatabase& db) { createTable(db, "Supplier"); }},
      {7,
       [](AppDatabase& db) {
         // Does real work for a file at version 5 or 6 that lacks these columns; a file from below
         // 5 got them when step 5 created Supplier.
         guarded(db, "Supplier",
                 textColumns({QStringLiteral("address"), QStringLiteral("nif"), QStringLiteral("nis"),
                              QStringLiteral("rc"), QStringLiteral("notes"), QStringLiteral("email")}));
       }},
      {8,
       [](AppDatabase& db) {
         guarded(db, "Product", {{QStringLiteral("quantityInCarton"), QStringLiteral("INTEGER DEFAULT 0")}});
       }},
      {9,
       [](AppDatabase& db) {
         guarded(db, "Product",
                 {{QStringLiteral("retailUnit"), QStringLiteral("TEXT DEFAULT ''")},
                  {QStringLiteral("wholesaleUnit"), QStringLiteral("TEXT DEFAULT ''")},
                  {QStringLiteral("wholesaleQuantity"), QStringLiteral("INTEGER DEFAULT 1")}});
       }},
      {10, [](AppDatabase& db) { createTable(db, "Customer"); }},
      {11,
       [](AppDatabase& db) {
         createTable(db, "CustomerAccount");
         createTable(db, "AccountMovement");
       }},
      {12, [](AppDatabase& db) { guarded(db, "AccountMovement", textColumns({QStringLiteral("notes")})); }},
      {13,
       [](AppDatabase& db) {
         createTable(db, "Category");
         // Added without a REFERENCES clause, so in a Product table altered here SQLite does not
         // check categoryId against Category.
         guarded(db, "Product", {{QStringLiteral("categoryId"), QStringLiteral("INTEGER")}});
       }},
      {14,
       [](AppDatabase& db) {
         // ALTER TABLE accepts NOT NULL only with a non-null default, which existing categories
         // then take.
         guarded(db, "Category", {{QStringLiteral("color"), QStringLiteral("INTEGER NOT NULL DEFAULT 0xFF607D8B")}});
       }},
      {15,
       [](AppDatabase& db) {
         guarded(db, "User",
                 textColumns({QStringLiteral("gender"), QStringLiteral("birthdate"), QStringLiteral("imageUrl"),
                              QStringLiteral("authProvider")}));
       }},
      {16,
       [](AppDatabase& db) {
         // Same list as step 15: a file that has just run that step gains nothing here, while a
         // file marked 15 that lacks one of the four still gets it.
         guarded(db, "User",
                 textColumns({QStringLiteral("gender"), QStringLiteral("birthdate"), QStringLiteral("imageUrl"),
                              QStringLiteral("authProvider")}));
       }},
      {17,
       [](AppDatabase& db) {
         guarded(db, "Transaction", {{QStringLiteral("customerId"), QStringLiteral("INTEGER")}});
       }},
      {18,
       [](AppDatabase& db) {
         guarded(db, "OrderedProduct", {{QStringLiteral("purchasePrice"), QStringLiteral("INTEGER DEFAULT 0")}});
       }},
      {19,
       [](AppDatabase& db) {
         guarded(db, "Transaction", {{QStringLiteral("customerId"), QStringLiteral("INTEGER")}});
       }},
      {20, [](AppDatabase& db) { createTable(db, "Expense"); }},
      {21,
       [](AppDatabase& db) {
         guarded(db, "User",
                 textColumns({QStringLiteral("phone"), QStringLiteral("storeName"), QStringLiteral("storeNumber")}));
       }},
      {22,
       [](AppDatabase& db) {
         guarded(db, "User", textColumns({QStringLiteral("storeName"), QStringLiteral("storeNumber")}));
       }},
      {23,
       [](AppDatabase& db) {
         guarded(db, "Product", {{QStringLiteral("barcode2"), QStringLiteral("TEXT DEFAULT ''")}});
       }},
      {24, [](AppDatabase& db) { createTable(db, "LocalUser"); }},
      {25, [](AppDatabase& db) { createTable(db, "LocalStoreRecovery"); }},
      {26, [](AppDatabase& db) { createSyncTables(db); }},
      {27,
       [](AppDatabase& db) {
         guarded(db, "LocalUser", {{QStringLiteral("permissions"), QStringLiteral("TEXT NOT NULL DEFAULT ''")}});
       }},
      {29, [](AppDatabase& db) { applyPriceLevelColumns(db); }},
      {29,
       [](AppDatabase& db) {
         QList<ColumnSpec> columns =
             textColumns({QStringLiteral("address"), QStringLiteral("storeActivity"), QStringLiteral("storeSlogan"),
                          QStringLiteral("storeMobile"), QStringLiteral("storeEmail"), QStringLiteral("storeLogo"),
                          QStringLiteral("storeRc"), QStringLiteral("storeNif"), QStringLiteral("storeNis"),
                          QStringLiteral("storeAi"), QStringLiteral("storeRib"), QStringLiteral("receiptFooter")});
         columns.append({QStringLiteral("receiptShowBadges"), QStringLiteral("INTEGER DEFAULT 0")});
         guarded(db, "User", columns);
       }},
      {30, [](AppDatabase& db) { guarded(db, "Transaction", textColumns({QStringLiteral("receiptNumber")})); }},
      {31,
       [](AppDatabase& db) {
         guarded(db, "Transaction", textColumns({QStringLiteral("invoiceNumber")}));
         guarded(
             db, "Customer",
             textColumns({QStringLiteral("rc"), QStringLiteral("nif"), QStringLiteral("nis"), QStringLiteral("ai")}));
         guarded(db, "User",
                 {{QStringLiteral("invoiceVatRate"), QStringLiteral("INTEGER DEFAULT 0")},
                  {QStringLiteral("invoiceStampEnabled"), QStringLiteral("INTEGER DEFAULT 0")},
                  {QStringLiteral("invoiceStampPercent"), QStringLiteral("TEXT")},
                  {QStringLiteral("invoiceStampMax"), QStringLiteral("TEXT")}});
       }},
      {32,
       [](AppDatabase& db) {
         guarded(db, "Purchase", textColumns({QStringLiteral("purchaseNumber"), QStringLiteral("supplierInvoice")}));
       }},
      {33, [](AppDatabase& db) { guarded(db, "Supplier", textColumns({QStringLiteral("ai")})); }},
      {34,
       [](AppDatabase& db) {
         guarded(db, "Purchase",
                 {{QStringLiteral("kind"), QStringLiteral("TEXT DEFAULT 'purchase'")},
                  {QStringLiteral("sourcePurchaseId"), QStringLiteral("INTEGER")},
                  {QStringLiteral("sourcePurchaseNumber"), QStringLiteral("TEXT")}});
       }},
      {35,
       [](AppDatabase& db) {
         guarded(db, "Product", {{QStringLiteral("averageCost"), QStringLiteral("INTEGER DEFAULT 0")}});
       }},
      {36,
       [](AppDatabase& db) {
         // No default on paidAmount, so older purchases read NULL, which stays distinct from a
         // payment of 0.
         guarded(db, "Purchase",
                 {{QStringLiteral("paidAmount"), QStringLiteral("INTEGER")},
                  {QStringLiteral("paymentMethod"), QStringLiteral("TEXT")}});
       }},
      {37,
       [](AppDatabase& db) {
         createTable(db, "DeviceLog");
         // The table has to exist first, as SQLite refuses a trigger on a missing table.
         createSyncTriggersForTable(db, QStringLiteral("DeviceLog"));
       }},
      {38,
       [](AppDatabase& db) {
         guarded(db, "Transaction", textColumns({QStringLiteral("invoiceIssuedAt")}));
         // Existing users read 1 here, whereas invoiceStampEnabled from step 31 starts at 0.
         guarded(db, "User", {{QStringLiteral("invoiceShowSaleDate"), QStringLiteral("INTEGER DEFAULT 1")}});
       }},
      {39,
       [](AppDatabase& db) {
         createTable(db, "StockMovement");
         db.exec(stockMovementProductIndexSql());
         createSyncTriggersForTable(db, QStringLiteral("StockMovement"));
       }},
      {40, [](AppDatabase& db) { addActorColumns(db); }},
      {41,
       [](AppDatabase& db) {
         createInventoryCountTables(db);
         createSyncTriggersForTable(db, QStringLiteral("InventoryCount"));
         createSyncTriggersForTable(db, QStringLiteral("InventoryLine"));
       }},
      {42,
       [](AppDatabase& db) {
         guarded(db, "InventoryLine", {{QStringLiteral("recount"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")}});
       }},
      {43,
       [](AppDatabase& db) {
         // Altering a missing Expense table would fail, hence the test. Rows already there become
         // 'withdraw'.
         if (tableExists(db, QStringLiteral("Expense"))) {
           guarded(db, "Expense", {{QStringLiteral("kind"), QStringLiteral("TEXT NOT NULL DEFAULT 'withdraw'")}});
         }
         createCashCountTable(db);
         createSyncTriggersForTable(db, QStringLiteral("CashCount"));
       }},
      {44,
       [](AppDatabase& db) {
         guarded(db, "User",
                 {{QStringLiteral("cashCountOnLogin"), QStringLiteral("INTEGER DEFAULT 0")},
                  {QStringLiteral("cashCountOnLogout"), QStringLiteral("INTEGER DEFAULT 0")}});
       }},
      {45,
       [](AppDatabase& db) {
         guarded(db, "Transaction",
                 {{QStringLiteral("kind"), QStringLiteral("TEXT DEFAULT 'sale'")},
                  {QStringLiteral("sourceTransactionId"), QStringLiteral("INTEGER")},
                  {QStringLiteral("sourceReceiptNumber"), QStringLiteral("TEXT")}});
         // The index names sourceTransactionId, so it can only be made once that column has been
         // added.
         db.exec(transactionSourceIndexSql());
       }},
      {46, [](AppDatabase& db) { guarded(db, "User", textColumns({QStringLiteral("currencySymbol")})); }},
  };
  return all;
}

}  // namespace

// Counts only entries of type table, so a view of the same name does not match. The comparison is
// case-sensitive: product does not find Product.
bool tableExists(AppDatabase& db, const QString& table) {
  return db.selectOne(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? LIMIT 1"), {table})
      .has_value();
}

// Names and types cannot be bound in ALTER TABLE, so they are written into the text. The names are
// quoted, but the declaration goes in as it is and must be valid SQL. SQLite refuses PRIMARY KEY
// or UNIQUE here, and a CURRENT_TIMESTAMP default on a table with rows.
void addColumn(AppDatabase& db, const QString& table, const ColumnSpec& column) {
  db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
              .arg(quotedIdentifier(table), quotedIdentifier(column.name), column.declaration));
}

// Compares by name alone: an existing column with another type or default is left as it is.
// Spelling must match the table's, since the set is case-sensitive and SQLite is not. The set is
// not updated while adding, so a list must not name a column twice.
void addMissingColumns(AppDatabase& db, const QString& table, const QList<ColumnSpec>& columns) {
  QSet<QString> present;
  const auto rows = db.select(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
  for (const RowMap& row : rows) {
    const QVariant name = row.value(QStringLiteral("name"));
    if (name.isValid()) present.insert(name.toString());
  }
  for (const ColumnSpec& column : columns) {
    if (!present.contains(column.name)) addColumn(db, table, column);
  }
}

// Needs quantityInCarton and wholesaleQuantity from steps 8 and 9. The two updates must keep their
// order, because the second divides by the quantity that the first may just have filled in.
void applyPriceLevelColumns(AppDatabase& db) {
  guarded(db, "Product", {{QStringLiteral("semiWholesalePrice"), QStringLiteral("INTEGER DEFAULT 0")}});
  guarded(db, "Customer", {{QStringLiteral("priceLevel"), QStringLiteral("TEXT DEFAULT 'retail'")}});
  guarded(db, "Transaction", {{QStringLiteral("saleType"), QStringLiteral("TEXT DEFAULT 'retail'")}});
  guarded(db, "OrderedProduct",
          {{QStringLiteral("saleUnit"), QStringLiteral("TEXT DEFAULT 'unit'")},
           {QStringLiteral("packSize"), QStringLiteral("INTEGER DEFAULT 1")}});
  // Takes the carton size where no wholesale quantity was set: 1 or NULL with a carton of 12
  // becomes 12, while 6 stays 6.
  db.exec(
      QStringLiteral("UPDATE 'Product' SET wholesaleQuantity = quantityInCarton "
                     "WHERE COALESCE(wholesaleQuantity, 1) <= 1 AND COALESCE(quantityInCarton, 0) > 1"));
  // A wholesale price above the unit price is taken as the price of a whole pack and turned into a
  // price per unit. With price 100, quantity 12 and wholesalePrice 1090, 1090 / 12 = 90.83 is
  // rounded to 91; the 1.0 keeps integer division from cutting it to 90. A wholesalePrice of 90 or
  // NULL is left alone, as are products without a positive price to compare with.
  db.exec(QStringLiteral(
      "UPDATE 'Product' SET wholesalePrice = CAST(ROUND(wholesalePrice * 1.0 / wholesaleQuantity) AS INTEGER) "
      "WHERE wholesaleQuantity > 1 AND COALESCE(price, 0) > 0 AND wholesalePrice > price"));
}

// The file's own version is excluded and the target included: from 43 to 46, steps 44, 45 and 46
// run. Equal versions or a lower target run nothing. It neither opens a transaction nor stores the
// new version, so both are left to the caller.
void upgradeSchema(AppDatabase& db, int oldVersion, int targetVersion) {
  for (const Step& step : steps()) {
    if (oldVersion < step.number && step.number <= targetVersion) step.work(db);
  }
}

}  // namespace pos
