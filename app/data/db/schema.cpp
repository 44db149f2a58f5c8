/*
 * Holds the CREATE TABLE text of the store database and builds a new file from it. A hash maps
 * each table name to its statement; createTableSql looks one up, and both createSchema and the
 * upgrade steps execute what it returns, so a table first created by an upgrade gets the same
 * definition as in a new file. createSchema works in a fixed order: tables before their indexes,
 * then the actor columns, and the sync tables last. Table names are repeated in the hash, in
 * businessTables and in the create functions, and these have to be kept in step by hand.
 */
#include "data/db/schema.h"

#include <QHash>

#include "data/db/app_database.h"
#include "data/db/schema_migrations.h"
#include "data/db/sync_triggers.h"

namespace pos {
namespace {

// A macro rather than a constant, because the text is joined to its neighbours as adjacent string
// literals inside QStringLiteral. The leading space separates it from the quoted column name
// before it. SQLite applies the default, a UTC date and time, only when an INSERT leaves the
// column out: an explicit NULL stays NULL, and an UPDATE does not refresh updatedAt through it.
#define NOW " DATETIME DEFAULT CURRENT_TIMESTAMP"

// A hash has no useful order, so the creation order lives in createSchema. Transaction,
// AccountMovement, Expense and Purchase are given here without userId, userName, deviceId and
// deviceName, which addActorColumns appends; StockMovement, InventoryCount, InventoryLine and
// CashCount carry those columns in their own text. A column added here reaches only tables created
// afterwards, so existing files also need an upgrade step that adds it.
const QHash<QString, QString>& tableStatements() {
  // Some constraints decide what can be written. LocalUser compares username without ASCII case,
  // so Ana and ana cannot both exist in one store. CustomerAccount is keyed by customerId, which
  // allows one balance per customer. QueuedAction has no primary key, so SQLite accepts a repeated
  // id there. The default color 0xFF607D8B equals 4284513675, which is beyond a signed 32-bit
  // integer and has to be read into a wider or unsigned type.
  static const QHash<QString, QString> statements = {
      {QStringLiteral("User"),
       QStringLiteral(
           "CREATE TABLE IF NOT EXISTS \"User\" ("
           "\"id\" TEXT NOT NULL PRIMARY KEY, \"name\" TEXT, \"email\" TEXT, \"phone\" TEXT, "
           "\"address\" TEXT, \"gender\" TEXT, \"birthdate\" TEXT, \"imageUrl\" TEXT, \"storeName\" TEXT, "
           "\"storeNumber\" TEXT, \"storeActivity\" TEXT, \"storeSlogan\" TEXT, \"storeMobile\" TEXT, "
           "\"storeEmail\" TEXT, \"storeLogo\" TEXT, \"storeRc\" TEXT, \"storeNif\" TEXT, \"storeNis\" TEXT, "
           "\"storeAi\" TEXT, \"storeRib\" TEXT, \"receiptFooter\" TEXT, "
           "\"receiptShowBadges\" INTEGER DEFAULT 0, \"invoiceVatRate\" INTEGER DEFAULT 0, "
           "\"invoiceStampEnabled\" INTEGER DEFAULT 0, \"invoiceStampPercent\" TEXT, "
           "\"invoiceStampMax\" TEXT, \"invoiceShowSaleDate\" INTEGER DEFAULT 1, \"currencySymbol\" TEXT, "
           "\"cashCountOnLogin\" INTEGER DEFAULT 0, \"cashCountOnLogout\" INTEGER DEFAULT 0, "
           "\"authProvider\" TEXT, \"createdAt\"" NOW ", \"updatedAt\"" NOW ")")},
      {QStringLiteral("Customer"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"Customer\" ("
                      "\"id\" INTEGER NOT NULL PRIMARY KEY, \"createdById\" TEXT, \"name\" TEXT, \"phone\" TEXT, "
                      "\"address\" TEXT, \"notes\" TEXT, \"email\" TEXT, \"priceLevel\" TEXT DEFAULT 'retail', "
                      "\"rc\" TEXT, \"nif\" TEXT, \"nis\" TEXT, \"ai\" TEXT, \"createdAt\"" NOW ", \"updatedAt\"" NOW
                      ", FOREIGN KEY (\"createdById\") REFERENCES \"User\" (\"id\"))")},
      {QStringLiteral("CustomerAccount"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"CustomerAccount\" ("
                      "\"customerId\" INTEGER NOT NULL PRIMARY KEY, \"currentBalance\" INTEGER NOT NULL DEFAULT 0, "
                      "\"updatedAt\"" NOW ", FOREIGN KEY (\"customerId\") REFERENCES \"Customer\" (\"id\"))")},
      {QStringLiteral("AccountMovement"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"AccountMovement\" ("
                      "\"id\" INTEGER NOT NULL PRIMARY KEY, \"customerId\" INTEGER NOT NULL, "
                      "\"amount\" INTEGER NOT NULL, \"type\" TEXT NOT NULL, \"transactionId\" INTEGER, "
                      "\"paymentMethod\" TEXT, \"createdById\" TEXT, \"notes\" TEXT, \"createdAt\"" NOW
                      ", \"updatedAt\"" NOW ", FOREIGN KEY (\"customerId\") REFERENCES \"Customer\" (\"id\"), "
                      "FOREIGN KEY (\"transactionId\") REFERENCES \"Transaction\" (\"id\"), "
                      "FOREIGN KEY (\"createdById\") REFERENCES \"User\" (\"id\"))")},
      {QStringLiteral("Category"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"Category\" ("
                      "\"id\" INTEGER NOT NULL PRIMARY KEY, \"createdById\" TEXT, \"name\" TEXT NOT NULL, "
                      "\"color\" INTEGER NOT NULL DEFAULT 0xFF607D8B, \"createdAt\"" NOW ", \"updatedAt\"" NOW
                      ", FOREIGN KEY (\"createdById\") REFERENCES \"User\" (\"id\"))")},
      {QStringLiteral("Product"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"Product\" ("
                      "\"id\" INTEGER NOT NULL PRIMARY KEY, \"createdById\" TEXT, \"name\" TEXT, "
                      "\"barcode\" TEXT DEFAULT '', \"barcode2\" TEXT DEFAULT '', \"imageUrl\" TEXT, "
                      "\"stock\" INTEGER, \"sold\" INTEGER, \"price\" INTEGER, \"purchasePrice\" INTEGER, "
                      "\"averageCost\" INTEGER DEFAULT 0, \"semiWholesalePrice\" INTEGER DEFAULT 0, "
                      "\"wholesalePrice\" INTEGER, \"retailUnit\" TEXT DEFAULT '', \"wholesaleUnit\" TEXT DEFAULT '', "
                      "\"wholesaleQuantity\" INTEGER DEFAULT 1, \"categoryId\" INTEGER, "
                      "\"quantityInCarton\" INTEGER DEFAULT 0, \"lowStockThreshold\" INTEGER, \"expiryDate\" TEXT, "
                      "\"description\" TEXT, \"createdAt\"" NOW ", \"updatedAt\"" NOW
                      ", FOREIGN KEY (\"createdById\") REFERENCES \"User\" (\"id\"), "
                      "FOREIGN KEY (\"categoryId\") REFERENCES \"Category\" (\"id\"))")},
      {QStringLiteral("Transaction"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"Transaction\" ("
                      "\"id\" INTEGER NOT NULL PRIMARY KEY, \"receiptNumber\" TEXT, \"invoiceNumber\" TEXT, "
                      "\"invoiceIssuedAt\" TEXT, \"paymentMethod\" TEXT, \"customerName\" TEXT, \"description\" TEXT, "
                      "\"createdById\" TEXT, \"receivedAmount\" INTEGER, \"returnAmount\" INTEGER, "
                      "\"totalAmount\" INTEGER, \"customerId\" INTEGER, \"totalOrderedProduct\" INTEGER, "
                      "\"saleType\" TEXT DEFAULT 'retail', \"kind\" TEXT DEFAULT 'sale', "
                      "\"sourceTransactionId\" INTEGER, \"sourceReceiptNumber\" TEXT, \"createdAt\"" NOW
                      ", \"updatedAt\"" NOW ", FOREIGN KEY (\"createdById\") REFERENCES \"User\" (\"id\"))")},
      {QStringLiteral("OrderedProduct"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"OrderedProduct\" ("
                      "\"id\" INTEGER NOT NULL PRIMARY KEY, \"transactionId\" INTEGER, \"productId\" INTEGER, "
                      "\"quantity\" INTEGER, \"stock\" INTEGER, \"name\" TEXT, \"imageUrl\" TEXT, \"price\" INTEGER, "
                      "\"purchasePrice\" INTEGER DEFAULT 0, \"saleUnit\" TEXT DEFAULT 'unit', "
                      "\"packSize\" INTEGER DEFAULT 1, \"createdAt\"" NOW ", \"updatedAt\"" NOW
                      ", FOREIGN KEY (\"transactionId\") REFERENCES \"Transaction\" (\"id\"), "
                      "FOREIGN KEY (\"productId\") REFERENCES \"Product\" (\"id\"))")},
      {QStringLiteral("QueuedAction"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"QueuedAction\" ("
                      "\"id\" INTEGER NOT NULL, \"repository\" TEXT, \"method\" TEXT, \"param\" TEXT, "
                      "\"isCritical\" INTEGER, \"createdAt\"" NOW ")")},
      {QStringLiteral("Purchase"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"Purchase\" ("
                      "\"id\" INTEGER NOT NULL PRIMARY KEY, \"createdById\" TEXT, \"kind\" TEXT DEFAULT 'purchase', "
                      "\"sourcePurchaseId\" INTEGER, \"sourcePurchaseNumber\" TEXT, \"purchaseNumber\" TEXT, "
                      "\"supplierName\" TEXT, \"supplierInvoice\" TEXT, \"paidAmount\" INTEGER, "
                      "\"paymentMethod\" TEXT, \"notes\" TEXT, \"totalAmount\" INTEGER, \"totalQuantity\" INTEGER, "
                      "\"itemsJson\" TEXT, \"createdAt\"" NOW ", \"updatedAt\"" NOW
                      ", FOREIGN KEY (\"createdById\") REFERENCES \"User\" (\"id\"))")},
      {QStringLiteral("Supplier"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"Supplier\" ("
                      "\"id\" INTEGER NOT NULL PRIMARY KEY, \"createdById\" TEXT, \"name\" TEXT, \"phone\" TEXT, "
                      "\"address\" TEXT, \"nif\" TEXT, \"nis\" TEXT, \"rc\" TEXT, \"ai\" TEXT, \"notes\" TEXT, "
                      "\"email\" TEXT, \"createdAt\"" NOW ", \"updatedAt\"" NOW
                      ", FOREIGN KEY (\"createdById\") REFERENCES \"User\" (\"id\"))")},
      {QStringLiteral("Expense"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"Expense\" ("
                      "\"id\" INTEGER NOT NULL PRIMARY KEY, \"createdById\" TEXT, \"amount\" INTEGER NOT NULL, "
                      "\"kind\" TEXT NOT NULL DEFAULT 'withdraw', \"category\" TEXT, \"notes\" TEXT, "
                      "\"createdAt\"" NOW ", \"updatedAt\"" NOW
                      ", FOREIGN KEY (\"createdById\") REFERENCES \"User\" (\"id\"))")},
      {QStringLiteral("LocalUser"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"LocalUser\" ("
                      "\"id\" TEXT NOT NULL PRIMARY KEY, \"storeId\" TEXT NOT NULL, "
                      "\"username\" TEXT NOT NULL COLLATE NOCASE, \"displayName\" TEXT, "
                      "\"role\" TEXT NOT NULL DEFAULT 'cashier', \"passwordHash\" TEXT NOT NULL, "
                      "\"salt\" TEXT NOT NULL, \"iterations\" INTEGER NOT NULL, "
                      "\"isActive\" INTEGER NOT NULL DEFAULT 1, \"permissions\" TEXT NOT NULL DEFAULT '', "
                      "\"createdAt\"" NOW ", \"updatedAt\"" NOW ", UNIQUE (\"storeId\", \"username\"))")},
      {QStringLiteral("LocalStoreRecovery"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"LocalStoreRecovery\" ("
                      "\"storeId\" TEXT NOT NULL PRIMARY KEY, \"codeHash\" TEXT NOT NULL, \"salt\" TEXT NOT NULL, "
                      "\"iterations\" INTEGER NOT NULL, \"createdAt\"" NOW ")")},
      {QStringLiteral("DeviceLog"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"DeviceLog\" ("
                      "\"id\" INTEGER NOT NULL PRIMARY KEY, \"storeId\" TEXT NOT NULL, \"deviceId\" TEXT NOT NULL, "
                      "\"deviceName\" TEXT, \"action\" TEXT NOT NULL, \"tableName\" TEXT NOT NULL, "
                      "\"rowKey\" TEXT NOT NULL, \"details\" TEXT, \"createdAt\"" NOW ")")},
      {QStringLiteral("StockMovement"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"StockMovement\" ("
                      "\"id\" INTEGER NOT NULL PRIMARY KEY, \"createdById\" TEXT NOT NULL, "
                      "\"productId\" INTEGER NOT NULL, \"productName\" TEXT, \"type\" TEXT NOT NULL, "
                      "\"quantity\" INTEGER NOT NULL, \"stockBefore\" INTEGER, \"stockAfter\" INTEGER, "
                      "\"refType\" TEXT, \"refId\" INTEGER, \"refNumber\" TEXT, \"reason\" TEXT, "
                      "\"userId\" TEXT, \"userName\" TEXT, \"deviceId\" TEXT, \"deviceName\" TEXT, "
                      "\"uploaded\" INTEGER NOT NULL DEFAULT 0, \"createdAt\"" NOW ", \"updatedAt\"" NOW ")")},
      {QStringLiteral("InventoryCount"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"InventoryCount\" ("
                      "\"id\" INTEGER NOT NULL PRIMARY KEY, \"createdById\" TEXT NOT NULL, \"number\" TEXT, "
                      "\"scope\" TEXT NOT NULL DEFAULT 'all', \"scopeIds\" TEXT, "
                      "\"opening\" INTEGER NOT NULL DEFAULT 0, \"status\" TEXT NOT NULL DEFAULT 'open', "
                      "\"notes\" TEXT, \"userId\" TEXT, \"userName\" TEXT, \"deviceId\" TEXT, \"deviceName\" TEXT, "
                      "\"approvedByName\" TEXT, \"approvedAt\" TEXT, \"uploaded\" INTEGER NOT NULL DEFAULT 0, "
                      "\"createdAt\"" NOW ", \"updatedAt\"" NOW ")")},
      {QStringLiteral("InventoryLine"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"InventoryLine\" ("
                      "\"id\" INTEGER NOT NULL PRIMARY KEY, \"createdById\" TEXT NOT NULL, "
                      "\"countId\" INTEGER NOT NULL, \"productId\" INTEGER NOT NULL, \"productName\" TEXT, "
                      "\"expected\" INTEGER NOT NULL DEFAULT 0, \"counted\" INTEGER NOT NULL DEFAULT 0, "
                      "\"recount\" INTEGER NOT NULL DEFAULT 0, \"userId\" TEXT, \"userName\" TEXT, "
                      "\"deviceId\" TEXT, \"deviceName\" TEXT, \"uploaded\" INTEGER NOT NULL DEFAULT 0, "
                      "\"createdAt\"" NOW ", \"updatedAt\"" NOW ")")},
      {QStringLiteral("CashCount"),
       QStringLiteral("CREATE TABLE IF NOT EXISTS \"CashCount\" ("
                      "\"id\" INTEGER NOT NULL PRIMARY KEY, \"createdById\" TEXT NOT NULL, "
                      "\"kind\" TEXT NOT NULL DEFAULT 'manual', \"counted\" INTEGER NOT NULL DEFAULT 0, "
                      "\"expected\" INTEGER NOT NULL DEFAULT 0, \"auto\" INTEGER NOT NULL DEFAULT 0, "
                      "\"notes\" TEXT, \"userId\" TEXT, \"userName\" TEXT, \"deviceId\" TEXT, \"deviceName\" TEXT, "
                      "\"uploaded\" INTEGER NOT NULL DEFAULT 0, \"createdAt\"" NOW ", \"updatedAt\"" NOW ")")},
  };
  // The hash is static, so the reference stays valid after the call.
  return statements;
}

#undef NOW

}  // namespace

// Shared by createSchema and upgrade step 45, so both paths build the same index. It serves
// finding the rows that point back at one transaction. Transaction must already have
// sourceTransactionId when this is executed.
QString transactionSourceIndexSql() {
  return QStringLiteral(
      "CREATE INDEX IF NOT EXISTS \"idx_transaction_source\" ON \"Transaction\" (\"sourceTransactionId\")");
}

// productId comes first and createdAt second, so SQLite can find one product's movements and read
// them in time order without a separate sort. A filter on createdAt alone gains little from it.
// Used by createSchema and by step 39.
QString stockMovementProductIndexSql() {
  return QStringLiteral(
      "CREATE INDEX IF NOT EXISTS \"idx_stock_movement_product\" ON \"StockMovement\" (\"productId\", "
      "\"createdAt\")");
}

// The lookup is an exact, case-sensitive match, unlike table names in SQLite: Product finds its
// statement, product gives a null string. Callers here pass the result straight to exec, so the
// name has to be one of the hash keys.
QString createTableSql(const QString& table) { return tableStatements().value(table); }

// Kept by hand beside createSchema, which does not read it: a table added to one has to be added
// to the other at the same position. Parents do not always precede children. AccountMovement comes
// before the Transaction table it references, so code that copies rows in this order with foreign
// keys enforced has to allow for that.
QStringList businessTables() {
  return {QStringLiteral("User"),
          QStringLiteral("Customer"),
          QStringLiteral("CustomerAccount"),
          QStringLiteral("AccountMovement"),
          QStringLiteral("Category"),
          QStringLiteral("Product"),
          QStringLiteral("Transaction"),
          QStringLiteral("OrderedProduct"),
          QStringLiteral("QueuedAction"),
          QStringLiteral("Purchase"),
          QStringLiteral("Supplier"),
          QStringLiteral("Expense"),
          QStringLiteral("LocalUser"),
          QStringLiteral("LocalStoreRecovery"),
          QStringLiteral("DeviceLog"),
          QStringLiteral("StockMovement"),
          QStringLiteral("InventoryCount"),
          QStringLiteral("InventoryLine"),
          QStringLiteral("CashCount")};
}

// The one list behind addActorColumns, for new files and for step 40 alike. It names just the
// tables that get these columns through ALTER TABLE; the four that have them in their CREATE
// statement, StockMovement among them, are not in it.
QStringList actorColumnTables() {
  return {QStringLiteral("Transaction"), QStringLiteral("AccountMovement"), QStringLiteral("Expense"),
          QStringLiteral("Purchase")};
}

// Running it twice changes nothing more, because columns already present are skipped. ALTER TABLE
// appends, so in a new file these four follow updatedAt, while an upgraded file can have another
// column order. Rows are therefore best addressed by column name, as insertRowMap does.
void addActorColumns(AppDatabase& db) {
  // Plain TEXT with neither a default nor NOT NULL, so rows written before the columns existed
  // read NULL in all four.
  const QList<ColumnSpec> actor = {{QStringLiteral("userId"), QStringLiteral("TEXT")},
                                   {QStringLiteral("userName"), QStringLiteral("TEXT")},
                                   {QStringLiteral("deviceId"), QStringLiteral("TEXT")},
                                   {QStringLiteral("deviceName"), QStringLiteral("TEXT")}};
  for (const QString& table : actorColumnTables()) {
    // Without this test a missing table would show no columns to addMissingColumns, which would
    // then try to alter a table that is not there and fail.
    if (tableExists(db, table)) addMissingColumns(db, table, actor);
  }
}

// Called by createSchema and by step 41, which adds the sync triggers itself. Neither table
// declares a foreign key: countId and productId are plain numbers that SQLite does not check, so
// the link between a line and its count depends on the code that writes them.
void createInventoryCountTables(AppDatabase& db) {
  db.exec(createTableSql(QStringLiteral("InventoryCount")));
  db.exec(createTableSql(QStringLiteral("InventoryLine")));
  // The index is not unique, so one count may hold several lines for the same product. Because
  // countId leads, it also serves reading all lines of a count.
  db.exec(QStringLiteral(
      "CREATE INDEX IF NOT EXISTS \"idx_inventory_line_count\" ON \"InventoryLine\" (\"countId\", \"productId\")"));
}

// Shared by createSchema and step 43. IF NOT EXISTS in both statements makes a second call
// harmless, but it also means that a CashCount table of another shape is left as it is.
void createCashCountTable(AppDatabase& db) {
  db.exec(createTableSql(QStringLiteral("CashCount")));
  // createdById leads, so the counts of one creator can be read in time order, or the newest one
  // found, straight from the index.
  db.exec(QStringLiteral(
      "CREATE INDEX IF NOT EXISTS \"idx_cash_count_created\" ON \"CashCount\" (\"createdById\", \"createdAt\")"));
}

// Opens no transaction itself, so the caller's transaction is what undoes the tables already made
// when a later statement fails. It does not set the file's version number either.
void createSchema(AppDatabase& db) {
  // AccountMovement references Transaction, which is created three places later. SQLite accepts
  // this because it looks up the target of a foreign key when rows are written, not when the table
  // is created.
  const QStringList first = {QStringLiteral("User"),
                             QStringLiteral("Customer"),
                             QStringLiteral("CustomerAccount"),
                             QStringLiteral("AccountMovement"),
                             QStringLiteral("Category"),
                             QStringLiteral("Product"),
                             QStringLiteral("Transaction")};
  for (const QString& table : first) db.exec(createTableSql(table));
  // Has to wait for the first group, since the index needs the Transaction table. In a new file
  // sourceTransactionId is already part of the CREATE statement.
  db.exec(transactionSourceIndexSql());
  // These nine reference tables of the first group or nothing at all: OrderedProduct points at
  // Transaction and Product, while Purchase, Supplier and Expense point at User.
  const QStringList second = {
      QStringLiteral("OrderedProduct"),     QStringLiteral("QueuedAction"), QStringLiteral("Purchase"),
      QStringLiteral("Supplier"),           QStringLiteral("Expense"),      QStringLiteral("LocalUser"),
      QStringLiteral("LocalStoreRecovery"), QStringLiteral("DeviceLog"),    QStringLiteral("StockMovement")};
  for (const QString& table : second) db.exec(createTableSql(table));
  db.exec(stockMovementProductIndexSql());
  // Has to follow both groups: Transaction and AccountMovement come from the first, Expense and
  // Purchase from the second. A table not yet created would be passed over without an error and
  // stay without its actor columns.
  addActorColumns(db);
  createInventoryCountTables(db);
  createCashCountTable(db);
  // Runs last, when all business tables and their actor columns exist. The upgrade path differs:
  // tables that arrive after step 26 get their triggers from separate createSyncTriggersForTable
  // calls.
  createSyncTables(db);
}

}  // namespace pos
