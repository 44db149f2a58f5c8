/*
 * Lets statistics tests write table rows directly and read them back through the real data source.
 * SetUp opens the store and adds two owners; the insert helpers then write to the same db that
 * source() passes to the data source. Generated ids come from one shared counter, while products
 * take the caller's id so that sale and purchase lines can refer to them. Rows default to a moment
 * inside march(), and source() fixes the clock, so results don't depend on the day the tests run.
 */
#pragma once
// A fresh store file with rows written as they lie in the tables (plain SQL),
// and the statistics data source over it.

#include <gtest/gtest.h>
#include <QDateTime>
#include <QTemporaryDir>

#include "cash/statistics_repository.h"
#include "data/db/app_database.h"
#include "support/temp_store.h"

namespace pos::test {

class StatisticsFixture : public TempStoreTest {
 protected:
  static inline const QString kStore = QStringLiteral("store-1");
  static inline const QString kAt = QStringLiteral("2025-03-10T10:00:00.000");

  // ASSERT_TRUE ends SetUp on failure, and gtest then skips the test body, so no helper runs on a
  // store that didn't open.
  void SetUp() override {
    ASSERT_TRUE(openStore());
    for (const QString& id : {kStore, QStringLiteral("store-2")})
      db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES (?, 'Shop')"), {id});
  }

 public:
  // The first id is 1001, which leaves smaller numbers free for rows a test inserts with its own
  // ids.
  qint64 nextId() { return ++lastId; }
  // A sale or return with one line per (productId, quantity, price, purchasePrice).
  qint64 sale(qint64 total, qint64 received, const QString& method = QStringLiteral("cash"),
              const QString& kind = QStringLiteral("sale"), const QString& saleType = QStringLiteral("retail"),
              const QList<std::array<qint64, 4>>& lines = {}, const QString& at = kAt, const QString& owner = kStore) {
    // Taken before the lines are written, since each one stores it as transactionId and then draws
    // its own id.
    const qint64 id = nextId();
    db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount, receivedAmount, paymentMethod, "
                          "kind, saleType, userName, deviceName, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, "
                          "'Sara', 'PC-1', ?, ?)"),
           {id, owner, total, received, method, kind, saleType, at, at});
    for (const auto& l : lines)
      db.run(QStringLiteral("INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, name, price, "
                            "purchasePrice, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
             {nextId(), id, l[0], l[1], QStringLiteral("P%1").arg(l[0]), l[2], l[3], at});
    return id;
  }
  // A default QVariant as category is stored as NULL, which is how a test writes an expense
  // without one.
  void expense(qint64 amount, const QString& kind, const QVariant& category, const QString& at = kAt) {
    db.run(QStringLiteral("INSERT INTO \"Expense\" (id, createdById, amount, kind, category, createdAt, updatedAt) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?)"),
           {nextId(), kStore, amount, kind, category, at, at});
  }
  void product(qint64 id, const QVariant& stock, const QVariant& averageCost, const QVariant& purchasePrice,
               const QVariant& price, const QVariant& wholesalePrice, const QVariant& threshold = QVariant(),
               const QString& name = QString()) {
    db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, averageCost, purchasePrice, price, "
                          "wholesalePrice, lowStockThreshold) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {id, kStore, name.isEmpty() ? QStringLiteral("P%1").arg(id) : name, stock, averageCost, purchasePrice, price,
            wholesalePrice, threshold});
  }
  // A null paid amount is a different case from 0: the tests expect null to mean settled in full
  // and 0 to mean wholly owed.
  void purchase(const QString& kind, const QVariant& supplier, qint64 total, const QVariant& paid,
                const QString& itemsJson = QStringLiteral("[]"), const QString& at = kAt) {
    db.run(QStringLiteral("INSERT INTO \"Purchase\" (id, createdById, kind, supplierName, totalAmount, paidAmount, "
                          "itemsJson, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {nextId(), kStore, kind, supplier, total, paid, itemsJson, at, at});
  }
  // Both %1 marks are filled by the first arg call, so product 7 is named P7, as in sale().
  static QString line(qint64 productId, qint64 quantity, qint64 cost) {
    return QStringLiteral(
               "{\"productId\":%1,\"name\":\"P%1\",\"quantity\":%2,\"purchaseCost\":%3,\"stockBefore\":0,"
               "\"stockAfter\":0}")
        .arg(productId)
        .arg(quantity)
        .arg(cost);
  }
  // The end is exclusive: a row stamped 1 April 00:00 is outside.
  static StatsDateRange march() {
    return {QDateTime(QDate(2025, 3, 1), QTime(0, 0)), QDateTime(QDate(2025, 4, 1), QTime(0, 0))};
  }
  StatisticsLocalDataSource source(const QDateTime& now = QDateTime(QDate(2025, 3, 15), QTime(14, 0))) {
    // The lambda holds its own copy of now, because the parameter is gone once this returns.
    return StatisticsLocalDataSource(db, [now] { return now; });
  }

  qint64 lastId = 1000;
};

}  // namespace pos::test
