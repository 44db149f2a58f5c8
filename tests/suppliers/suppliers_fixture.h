/*
 * Gives supplier and purchase tests a temporary store and an in-process cloud behind one CloudGate
 * shared by the purchase, product and supplier repositories. SetUp builds from the bottom up:
 * users, queue table, queue, gate, then the repositories that take the gate. Tests steer the gate
 * through plain member flags, which its callbacks read at each call, so a test can go online
 * halfway. Some helpers write straight to the database and the cloud document, while others read
 * both sides back to compare them.
 */
#pragma once
// A fresh store database, an in-process cloud with the offline queue, and the
// purchase and supplier repositories over them. Standalone unless `cloudMode`.

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <limits>
#include <memory>

#include "catalog/product_repository.h"
#include "cloud/in_process_cloud_server.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_repository_impl.h"
#include "data/db/app_database.h"
#include "data/entities/product.h"
#include "data/row_keys.h"
#include "data/running_cost.h"
#include "suppliers/purchase_cart.h"
#include "suppliers/purchase_detail.h"
#include "suppliers/purchase_repository.h"
#include "suppliers/supplier_repository.h"
#include "suppliers/suppliers_notifier.h"
#include "support/temp_store.h"

namespace pos::test {

inline const QString kOwner = QStringLiteral("store-1");

class SuppliersFixture : public TempStoreTest {
 protected:
  void SetUp() override {
    // Each test starts standalone and opts in with setCloudModeActive(true) when it needs queued
    // actions.
    syncedClock->setCloudModeActive(false);
    ASSERT_TRUE(openStore());
    // The second account lets a test add rows that must not be counted for kOwner.
    for (const QString& id : {kOwner, QStringLiteral("store-2")})
      db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES (?, ?)"), {id, QStringLiteral("Shop")});
    queueTable = std::make_unique<QueuedActionLocalDataSource>(db);
    queue = std::make_unique<QueuedActionRepositoryImpl>(
        *queueTable, store, [this] { return online; }, syncedClock);
    // The callbacks capture this and read the flag when asked, so setting online in a test takes
    // effect without rebuilding the gate.
    gate.isConnected = [this] { return online; };
    gate.mirrorLive = [this] { return mirrorLive; };
    gate.queue = queue.get();
    gate.clock = syncedClock;
    // The actor is the same cashier and device at each call, so purchase writes need no signed-in
    // user.
    purchaseLocal = std::make_shared<PurchaseLocalDataSource>(db, [] {
      ActorStamp a;
      a.userName = QStringLiteral("cashier1");
      a.deviceId = QStringLiteral("device-1");
      return std::optional<ActorStamp>(a);
    });
    purchases = std::make_shared<PurchaseRepositoryImpl>(gate, purchaseLocal);
    numbers = std::make_shared<PurchaseNumbers>(purchases, DeviceCodeSource{});
    products = std::make_shared<ProductRepositoryImpl>(gate, std::make_shared<ProductLocalDataSource>(db));
    supplierRepo = std::make_shared<SupplierRepositoryImpl>(gate, std::make_shared<SupplierLocalDataSource>(db));
  }
  // The detail holder over the real product repository.
  std::unique_ptr<PurchaseDetailNotifier> detailHolder() {
    // The product hooks are looked up when the holder calls them, not when it is made, so a test
    // may set getProduct or updateProduct afterwards; an unset hook falls through to the real
    // repository. The lambdas capture this, so the holder must not outlive the fixture.
    PurchaseDetailServices s;
    s.purchases = purchases;
    s.numbers = numbers;
    s.getProduct = [this](qint64 id) { return getProduct ? getProduct(id) : products->getById(id); };
    s.updateProduct = [this](const Product& p) {
      return updateProduct ? updateProduct(p) : products->updateProduct(p);
    };
    s.productsChanged = [this] { ++productRefreshes; };
    return std::make_unique<PurchaseDetailNotifier>(s);
  }
  // The id must belong to a stored product, because the optional is dereferenced directly.
  Product product(qint64 id) { return *products->getById(id).data(); }

  // Only builds the model; nothing is stored until addProduct writes it.
  ProductModel productRow(const QString& name, qint64 stock, qint64 averageCost, qint64 purchasePrice = 0,
                          const QString& owner = kOwner) {
    ProductModel p;
    p.id = generateRowId();
    p.createdById = owner;
    p.name = name;
    p.stock = stock;
    p.price = 1000;
    p.averageCost = averageCost;
    p.purchasePrice = purchasePrice;
    p.createdAt = p.updatedAt = syncedNowText();
    return p;
  }
  // Puts the same map in the local table and in the cloud document, so both sides start equal
  // without going through the repository.
  qint64 addProduct(const QString& name, qint64 stock, qint64 averageCost, qint64 purchasePrice = 0,
                    const QString& owner = kOwner) {
    const ProductModel p = productRow(name, stock, averageCost, purchasePrice, owner);
    QStringList cols, marks;
    QVariantList args;
    // Column, mark and value are appended in one pass, which keeps each bound value under its own
    // column.
    for (const auto& [k, v] : p.toMap()) {
      cols << QLatin1Char('"') + k + QLatin1Char('"');
      marks << QStringLiteral("?");
      args << v;
    }
    db.run(QStringLiteral("INSERT INTO \"Product\" (%1) VALUES (%2)").arg(cols.join(u','), marks.join(u',')), args);
    server->putDocument(documentRef(QStringLiteral("Product"), p.id), p.toMap());
    return p.id;
  }
  // A missing row gives an empty map, so stockOf, averageOf and priceOf answer 0 both for a
  // missing product and for a stored zero.
  RowMap productAt(qint64 id) {
    return db.selectOne(QStringLiteral("SELECT * FROM \"Product\" WHERE id = ?"), {id}).value_or(RowMap{});
  }
  qint64 stockOf(qint64 id) { return productAt(id).value(QStringLiteral("stock")).toLongLong(); }
  qint64 averageOf(qint64 id) { return productAt(id).value(QStringLiteral("averageCost")).toLongLong(); }
  qint64 priceOf(qint64 id) { return productAt(id).value(QStringLiteral("purchasePrice")).toLongLong(); }
  RowMap cloudProduct(qint64 id) {
    return server->document(documentRef(QStringLiteral("Product"), id)).value_or(RowMap{});
  }
  qint64 count(const QString& table) {
    // COUNT(*) yields one row even for an empty table, so the result can be dereferenced.
    return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"%1\"").arg(table))
        ->value(QStringLiteral("n"))
        .toLongLong();
  }
  QList<QueuedActionModel> queued() { return queueTable->getAll().valueOr({}); }

  static PurchaseLine line(qint64 productId, qint64 quantity, qint64 cost) {
    PurchaseLine l;
    l.productId = productId;
    l.quantity = quantity;
    l.purchaseCost = cost;
    return l;
  }
  // Totals come from the lines: 100 pieces at 100 give 10000. supplierName and paidAmount are left
  // for the test to set.
  static Purchase purchaseOf(const QList<PurchaseLine>& lines, const QString& kind = QStringLiteral("purchase")) {
    Purchase p;
    p.id = generateRowId();
    p.createdById = kOwner;
    p.kind = kind;
    p.lines = lines;
    // Wrapping here would be undefined: totals that do not fit stay at the
    // largest value, for the save to refuse.
    for (const auto& l : lines) {
      qint64 amount = 0;
      // When the product overflows, || skips the addition. When the addition overflows, the
      // builtin has already stored the wrapped sum, which the assignment then replaces; a later
      // positive amount overflows again and lands on the same maximum.
      if (__builtin_mul_overflow(l.quantity, l.purchaseCost, &amount) ||
          __builtin_add_overflow(p.totalAmount, amount, &p.totalAmount))
        p.totalAmount = std::numeric_limits<qint64>::max();
      if (__builtin_add_overflow(p.totalQuantity, l.quantity, &p.totalQuantity))
        p.totalQuantity = std::numeric_limits<qint64>::max();
    }
    return p;
  }
  Result<Purchase> save(const Purchase& p, const std::optional<QString>& prefix = {}) {
    return purchases->createPurchase(p, prefix);
  }

  bool online = false;
  bool mirrorLive = false;
  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store{server};
  // Members are destroyed in reverse order, so the table stays below the queue built on it, and
  // the queue below the gate that holds a bare pointer to it.
  std::unique_ptr<QueuedActionLocalDataSource> queueTable;
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  std::unique_ptr<QueuedActionRepositoryImpl> queue;
  CloudGate gate;
  std::shared_ptr<PurchaseLocalDataSource> purchaseLocal;
  std::shared_ptr<PurchaseRepositoryImpl> purchases;
  std::shared_ptr<PurchaseNumbers> numbers;
  std::shared_ptr<ProductRepositoryImpl> products;
  std::shared_ptr<SupplierRepositoryImpl> supplierRepo;
  // Replace the detail holder's product read or write (fault injection).
  std::function<Result<std::optional<Product>>(qint64)> getProduct;
  std::function<Result<Unit>(const Product&)> updateProduct;
  int productRefreshes = 0;
};

}  // namespace pos::test
