/*
 * Opens an empty database before each test and lets the test fill it with linked rows for as many
 * stores as it needs. A test calls fillStore once per store with its own id base, then runs the
 * code under test and checks the outcome through count, owned and row, which read the same db that
 * put writes to. Work that answers through a QFuture goes through settled, which keeps the event
 * loop turning while it waits.
 */
#pragma once
// A fresh store file with two stores in it, and helpers that fill every table
// of a store the way the program writes them.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFuture>
#include <QTemporaryDir>
#include <QTest>

#include "data/db/app_database.h"
#include "data/db/row_sql.h"
#include "data/row_keys.h"
#include "sync/store_data/store_data_service.h"
#include "support/temp_store.h"

namespace pos::test {

// The answer of a transfer that answers later (its cloud part on a worker),
// with the progress reports its worker queued for the UI thread delivered:
// a worker that finishes before the answer is chained has the answer made at
// once, ahead of those reports.
template <typename T>
T settled(QFuture<T> future) {
  // EXPECT rather than ASSERT, because gtest's fatal checks can only return from a void function
  // and this one returns T.
  EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 60000)) << "the transfer never answered";
  // qWaitFor tests its condition before it turns the event loop, so with a future that is already
  // finished it returns without delivering a single event. This call delivers them in that case
  // too.
  QCoreApplication::processEvents();
  return future.result();
}

inline const QString kStoreA = QStringLiteral("store-a");
inline const QString kStoreB = QStringLiteral("store-b");

// Derives from TempStoreTest for openStore() and db. The members are protected because each TEST_F
// body is a subclass of the fixture.
class StoreFixture : public TempStoreTest {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a store that
  // did not open.
  void SetUp() override { ASSERT_TRUE(openStore()); }

  void put(const QString& table, const RowMap& row) { insertRowMap(db, table, row); }
  // `where` is pasted into the SQL as it stands, and its values belong in `args`, one for each
  // `?`. The default "1" is true for every row, so it counts the whole table. The table name is
  // quoted because Transaction is also an SQL keyword.
  qint64 count(const QString& table, const QString& where = QStringLiteral("1"), const QVariantList& args = {}) {
    // COUNT(*) without GROUP BY gives one row even for an empty table, so the result is read
    // without testing for a missing row.
    return db
        .selectOne(QStringLiteral("SELECT COUNT(*) AS c FROM \"") + table + QStringLiteral("\" WHERE ") + where, args)
        ->value(QStringLiteral("c"))
        .toLongLong();
  }
  // Works only for tables that have a createdById column. OrderedProduct and CustomerAccount rows
  // are tied to a store through their sale or customer, and the LocalUser, LocalStoreRecovery and
  // DeviceLog rows through storeId; count those with a condition of their own. After one
  // fillStore, Transaction gives 2 here: the sale and its return.
  qint64 owned(const QString& table, const QString& store) {
    return count(table, QStringLiteral("createdById = ?"), {store});
  }
  // For tables with numeric ids. User and LocalUser rows have text ids, and CustomerAccount is
  // written with customerId instead of an id.
  std::optional<RowMap> row(const QString& table, qint64 id) {
    return db.selectOne(QStringLiteral("SELECT * FROM \"") + table + QStringLiteral("\" WHERE id = ?"), {id});
  }

  // One row in each of the fourteen tables (ids from `base`), plus the
  // store's profile, owner, recovery code and device log entry.
  void fillStore(const QString& store, qint64 base, const QString& name = QStringLiteral("متجر"));
};

// Uses the ids base + 1 to base + 15, each once, so the bases of two stores must lie at least 15
// apart: base 100 takes 101 to 115. The User, LocalUser and LocalStoreRecovery keys come from
// `store` alone, so another base does not make them differ.
inline void StoreFixture::fillStore(const QString& store, qint64 base, const QString& name) {
  const QString t = QStringLiteral("2025-03-05T10:00:00.000");
  // Named up front because rows point at each other, some at rows written further down: the stock
  // movement refers to the sale before the sale exists. `count` hides the member function of that
  // name in this body.
  const qlonglong cat = base + 1, prod = base + 2, cust = base + 3, sale = base + 4, ret = base + 5, count = base + 6;
  put(QStringLiteral("User"), {{"id", store}, {"name", name}, {"storeName", name}, {"createdAt", t}, {"updatedAt", t}});
  // The color is larger than a signed 32-bit integer can hold, so it must travel as a 64-bit
  // value.
  put(QStringLiteral("Category"), {{"id", cat},
                                   {"createdById", store},
                                   {"name", QStringLiteral("خضر")},
                                   {"color", 4284513675LL},
                                   {"createdAt", t},
                                   {"updatedAt", t}});
  // The price is far beyond 32 bits yet just under 2^53, so even a double holds it exactly. The
  // two empty QVariants write NULL.
  put(QStringLiteral("Product"), {{"id", prod},
                                  {"createdById", store},
                                  {"name", QStringLiteral("حليب ١ل")},
                                  {"barcode", "613"},
                                  {"stock", 40LL},
                                  {"sold", 2LL},
                                  {"price", 9000000000000000LL},
                                  {"purchasePrice", 70LL},
                                  {"categoryId", cat},
                                  {"expiryDate", QVariant()},
                                  {"description", QVariant()},
                                  {"createdAt", t},
                                  {"updatedAt", t}});
  // The quantity is signed: -2 takes out the two pieces that the sale's line below sells.
  put(QStringLiteral("StockMovement"), {{"id", base + 7},
                                        {"createdById", store},
                                        {"productId", prod},
                                        {"type", "sale"},
                                        {"quantity", -2LL},
                                        {"refId", sale},
                                        {"uploaded", 1LL},
                                        {"createdAt", t},
                                        {"updatedAt", t}});
  // scopeIds holds the category id inside JSON text, "[101]" for base 100, so code that renumbers
  // categories has to change it there as well.
  put(QStringLiteral("InventoryCount"), {{"id", count},
                                         {"createdById", store},
                                         {"scope", "categories"},
                                         {"scopeIds", QStringLiteral("[%1]").arg(cat)},
                                         {"uploaded", 1LL},
                                         {"createdAt", t},
                                         {"updatedAt", t}});
  // Expects 40, the product's stock, and counts 39, so the count is one short.
  put(QStringLiteral("InventoryLine"), {{"id", base + 8},
                                        {"createdById", store},
                                        {"countId", count},
                                        {"productId", prod},
                                        {"expected", 40LL},
                                        {"counted", 39LL},
                                        {"uploaded", 1LL},
                                        {"createdAt", t},
                                        {"updatedAt", t}});
  put(QStringLiteral("Customer"), {{"id", cust},
                                   {"createdById", store},
                                   {"name", QStringLiteral("Amine")},
                                   {"phone", QVariant()},
                                   {"createdAt", t},
                                   {"updatedAt", t}});
  // The balance equals the customer's single AccountMovement below, -1500; change both together.
  put(QStringLiteral("CustomerAccount"), {{"customerId", cust}, {"currentBalance", -1500LL}, {"updatedAt", t}});
  put(QStringLiteral("Supplier"),
      {{"id", base + 9}, {"createdById", store}, {"name", "Sarl"}, {"createdAt", t}, {"updatedAt", t}});
  // 700 is 10 pieces at the purchase price of 70. As with scopeIds, the product id sits inside
  // JSON text.
  put(QStringLiteral("Purchase"), {{"id", base + 10},
                                   {"createdById", store},
                                   {"purchaseNumber", "A1"},
                                   {"totalAmount", 700LL},
                                   {"itemsJson", QStringLiteral("[{\"productId\":%1,\"quantity\":10}]").arg(prod)},
                                   {"createdAt", t},
                                   {"updatedAt", t}});
  // The total of 200 is the line's 2 pieces at 100 each, the price kept on the OrderedProduct row
  // and not the product's own.
  put(QStringLiteral("Transaction"), {{"id", sale},
                                      {"createdById", store},
                                      {"totalAmount", 200LL},
                                      {"totalOrderedProduct", 2LL},
                                      {"customerId", cust},
                                      {"kind", "sale"},
                                      {"createdAt", t},
                                      {"updatedAt", t}});
  // Gives back one of the two pieces, so its total and quantity are negative. It names the sale in
  // sourceTransactionId and is dated an hour later, which puts it after the sale in time order.
  put(QStringLiteral("Transaction"), {{"id", ret},
                                      {"createdById", store},
                                      {"totalAmount", -100LL},
                                      {"totalOrderedProduct", -1LL},
                                      {"kind", "return"},
                                      {"sourceTransactionId", sale},
                                      {"createdAt", QStringLiteral("2025-03-05T11:00:00.000")},
                                      {"updatedAt", t}});
  put(QStringLiteral("OrderedProduct"), {{"id", base + 11},
                                         {"transactionId", sale},
                                         {"productId", prod},
                                         {"quantity", 2LL},
                                         {"price", 100LL},
                                         {"purchasePrice", 70LL},
                                         {"name", QStringLiteral("حليب")},
                                         {"createdAt", t},
                                         {"updatedAt", t}});
  put(QStringLiteral("Expense"),
      {{"id", base + 12}, {"createdById", store}, {"amount", 50LL}, {"createdAt", t}, {"updatedAt", t}});
  put(QStringLiteral("CashCount"), {{"id", base + 13},
                                    {"createdById", store},
                                    {"counted", 1000LL},
                                    {"uploaded", 1LL},
                                    {"createdAt", t},
                                    {"updatedAt", t}});
  put(QStringLiteral("AccountMovement"), {{"id", base + 14},
                                          {"createdById", store},
                                          {"customerId", cust},
                                          {"amount", -1500LL},
                                          {"type", "debt"},
                                          {"transactionId", sale},
                                          {"createdAt", t},
                                          {"updatedAt", t}});
  put(QStringLiteral("LocalUser"), {{"id", QStringLiteral("luser-") + store},
                                    {"storeId", store},
                                    {"username", "owner"},
                                    {"role", "owner"},
                                    {"passwordHash", "x"},
                                    {"salt", "y"},
                                    {"iterations", 1LL}});
  put(QStringLiteral("LocalStoreRecovery"),
      {{"storeId", store}, {"codeHash", "h"}, {"salt", "s"}, {"iterations", 1LL}});
  put(QStringLiteral("DeviceLog"), {{"id", base + 15},
                                    {"storeId", store},
                                    {"deviceId", "d"},
                                    {"action", "signIn"},
                                    {"tableName", "LocalUser"},
                                    {"rowKey", "k"}});
}

}  // namespace pos::test
