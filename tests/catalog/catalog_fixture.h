/*
 * Wires the product and category repositories to one opened database and one gate that answers
 * from the fixture's own flags. A test changes conditions by assigning a flag, acts through
 * create() or the repositories, then reads the local tables back with stored(), queued() or
 * count(). The helpers need SetUp to have run, because the table sources are built on the opened
 * database.
 */
#pragma once
// A fresh store database, an in-process cloud and the catalog repositories
// over them. Cloud mode is on; `online` switches the device on and off line.

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <memory>

#include "catalog/category_repository.h"
#include "catalog/product_repository.h"
#include "catalog/stock_movement_writer.h"
#include "cloud/in_process_cloud_server.h"
#include "cloud/in_process_cloud_store.h"
#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "support/temp_store.h"

namespace pos::test {

class CatalogFixture : public TempStoreTest {
 protected:
  static inline const QString kOwner = QStringLiteral("owner-1");

  void SetUp() override {
    syncedClock->setCloudModeActive(true);
    ASSERT_TRUE(openStore());
    queueTable = std::make_unique<QueuedActionLocalDataSource>(db);
    queue = std::make_unique<QueuedActionRepositoryImpl>(
        *queueTable, store, [this] { return online; }, syncedClock);
    CloudGate gate;
    gate.isConnected = [this] { return online; };
    gate.mirrorLive = [this] { return mirrorLive; };
    // The lambdas above read their flags at every call, so a test may flip them at any time.
    // cloudStore is read just here: a derived fixture has to change it before this SetUp runs.
    gate.queue = cloudStore ? queue.get() : nullptr;
    gate.clock = syncedClock;
    productLocal = std::make_shared<ProductLocalDataSource>(db);
    products =
        std::make_shared<ProductRepositoryImpl>(gate, productLocal, std::make_shared<StockMovementLocalDataSource>(db));
    categories = std::make_shared<CategoryRepositoryImpl>(gate, std::make_shared<CategoryLocalDataSource>(db));
  }

  // A product of the store as the editor or an import would hand it in.
  Product product(const QString& name, const QString& barcode = {}, qint64 stock = 0) {
    Product p;
    p.createdById = kOwner;
    p.name = name;
    p.barcode = barcode;
    p.stock = stock;
    p.price = 100;
    return p;
  }
  // A failed save is recorded but does not stop the test, which goes on with 0 as the id.
  qint64 create(const Product& p) {
    const auto r = products->createProduct(p);
    EXPECT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
    return r.isSuccess() ? r.data() : 0;
  }
  // A missing row reads as a default ProductModel.
  ProductModel stored(qint64 id) { return productLocal->getById(id).value_or(ProductModel{}); }
  QStringList names(const ProductSearch& q) {
    QStringList out;
    const auto r = products->search(q);
    EXPECT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
    if (r.isSuccess())
      for (const auto& p : r.data()) out << p.name;
    return out;
  }
  ProductSearch searchFor(const QString& text) {
    ProductSearch q;
    q.ownerId = kOwner;
    q.text = text;
    q.limit = 40;
    return q;
  }
  QList<QueuedActionModel> queued() { return queueTable->getAll().valueOr({}); }
  // The query has to name its result n. No row, no such column and a real zero all read as 0.
  qint64 count(const QString& sql, const QVariantList& args = {}) {
    return db.selectOne(sql, args).value_or(RowMap{}).value(QStringLiteral("n")).toLongLong();
  }
  void putCloudProduct(const ProductModel& p) {
    server->putDocument(documentRef(QStringLiteral("Product"), p.id), p.toMap());
  }

  bool cloudStore = true;
  bool online = false;
  bool mirrorLive = false;
  // Declared ahead of store, whose initialiser uses it. queue likewise follows what it is built
  // from, so it is destroyed first.
  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store{server};
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  std::unique_ptr<QueuedActionLocalDataSource> queueTable;
  std::unique_ptr<QueuedActionRepositoryImpl> queue;
  std::shared_ptr<ProductLocalDataSource> productLocal;
  std::shared_ptr<ProductRepositoryImpl> products;
  std::shared_ptr<CategoryRepositoryImpl> categories;
};

}  // namespace pos::test
