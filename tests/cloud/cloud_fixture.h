/*
 * Gives each test an empty in-process server, a new database file in a temporary folder and an
 * action queue that joins the two. Tests put rows straight on the server and read them back there,
 * past the store and the queue. Setting `online` to false changes what the queue is told about the
 * connection, but does not make the store unreachable.
 */
#pragma once
// A store in the cloud (in-process engine) and a fresh local database.

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "cloud/cloud_layout.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_repository_impl.h"
#include "data/db/app_database.h"
#include "data/row_keys.h"

namespace pos::test {

class CloudFixture : public ::testing::Test {
 protected:
  static inline const QString kOwner = QStringLiteral("owner-uid");

  void SetUp() override {
    syncedClock->setCloudModeActive(true);
    ASSERT_TRUE(dir.isValid());
    const auto opened = db.openAt(dir.filePath(QStringLiteral("app_database.db")));
    ASSERT_TRUE(opened.isSuccess()) << opened.error().toString().toStdString();
  }

  ProductModel product(qint64 id, qint64 stock, qint64 averageCost = 0, qint64 purchasePrice = 0) {
    ProductModel p;
    p.id = id;
    p.createdById = kOwner;
    p.name = QStringLiteral("Product %1").arg(id);
    p.stock = stock;
    p.averageCost = averageCost;
    p.purchasePrice = purchasePrice;
    p.createdAt = p.updatedAt = QStringLiteral("2024-06-01T10:00:00.000");
    return p;
  }
  // Writes on the server itself, as if the row had come from elsewhere.
  void putProduct(const ProductModel& p) {
    server->putDocument(documentRef(cloud_collection::kProduct, p.id), withSyncedAt(p.toMap()));
  }
  // A missing document reads as an empty map, so `field` gives 0 both for it and for a missing
  // field.
  RowMap doc(const QString& collection, qint64 id) {
    return server->document(documentRef(collection, id)).value_or(RowMap());
  }
  qint64 field(const QString& collection, qint64 id, const char* name) {
    return doc(collection, id).value(QLatin1String(name)).toLongLong();
  }

  // Declared before the database, so the database is destroyed before its folder is removed.
  QTemporaryDir dir;
  AppDatabase db;
  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store{server};
  bool online = true;
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  QueuedActionLocalDataSource queueTable{db};
  QueuedActionRepositoryImpl queue{queueTable, store, [this] { return online; }, syncedClock};
};

}  // namespace pos::test
