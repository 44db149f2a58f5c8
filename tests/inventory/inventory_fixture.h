/*
 * Gives inventory tests an opened temporary store, short helpers to fill and query it, and a
 * repository to act on. SetUp opens the store and signs in dev-A; from there a test adds products,
 * opens a count and saves lines. Products are inserted by plain SQL, while counts and lines pass
 * through the repository.
 */
#pragma once
// A fresh store: products of one owner, a device actor that tests switch,
// and the inventory repository over them.

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "inventory/inventory_repository.h"
#include "support/temp_store.h"

namespace pos::test {

class InventoryFixture : public TempStoreTest {
 protected:
  static inline const QString kOwner = QStringLiteral("owner-uid");

  void SetUp() override {
    ASSERT_TRUE(openStore());
    setDevice(QStringLiteral("dev-A"), QStringLiteral("Till A"), QStringLiteral("Samir"));
  }

  void setDevice(const QString& id, const QString& name, const QString& user) {
    actor = ActorStamp{QStringLiteral("u-") + user, user, id, name};
  }

  qint64 addProduct(const QString& name, qint64 stock, qint64 averageCost = 0, qint64 purchasePrice = 0,
                    std::optional<qint64> categoryId = std::nullopt, std::optional<qint64> id = std::nullopt) {
    const qint64 pid = id.value_or(generateRowId());
    // The barcode is BC plus the id modulo 1000000, without padding, so ids a multiple of a
    // million apart share one.
    db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, barcode, stock, averageCost, purchasePrice, "
                          "categoryId, createdAt, updatedAt) VALUES (?,?,?,?,?,?,?,?,?,?)"),
           {pid, kOwner, name, QStringLiteral("BC") + QString::number(pid % 1000000), stock, averageCost, purchasePrice,
            categoryId ? QVariant(*categoryId) : QVariant(), QStringLiteral("2026-01-01T10:00:00.000"),
            QStringLiteral("2026-01-01T10:00:00.000")});
    return pid;
  }
  qint64 stockOf(qint64 pid) {
    return db.selectOne(QStringLiteral("SELECT stock FROM Product WHERE id = ?"), {pid})->value("stock").toLongLong();
  }
  qint64 rows(const QString& table) {
    return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"%1\"").arg(table))->value("n").toLongLong();
  }
  // Counts made with the defaults all carry the same number; pass one where numbers matter. A
  // failed creation is reported and returns 0.
  qint64 newCount(const QString& scope = QStringLiteral("all"), QList<qint64> ids = {}, bool opening = false,
                  std::optional<QString> number = QStringLiteral("I-2026-001")) {
    InventoryCount c;
    c.createdById = kOwner;
    c.number = number;
    c.scope = scope;
    c.scopeIds = ids;
    c.opening = opening;
    c.notes = QStringLiteral("spring");
    auto r = repo.createCount(c);
    EXPECT_TRUE(r.isSuccess());
    return r.valueOr(0);
  }
  InventoryLine save(qint64 countId, qint64 pid, qint64 qty, bool add = false) {
    auto r = repo.saveCountLine(add, countId, pid, qty, kOwner);
    // The error is read on failure alone, because the message is built for that case.
    EXPECT_TRUE(r.isSuccess()) << (r.isFailure() ? r.error().toString().toStdString() : "");
    return r.valueOr(InventoryLine{});
  }

  std::optional<ActorStamp> actor;
  // The lambda reads actor at each call, which is how setDevice affects a repository already
  // built. This member must stay declared before repo, which is initialised from it.
  std::shared_ptr<InventoryLocalDataSource> local =
      std::make_shared<InventoryLocalDataSource>(db, [this] { return actor; });
  InventoryRepositoryImpl repo{local};
};

}  // namespace pos::test
