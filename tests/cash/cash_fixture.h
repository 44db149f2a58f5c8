/*
 * Sets up one store on a temporary database and hands tests two repositories, for expenses and for
 * cash counts, plus helpers that fill its tables. Movements pass through the expense repository,
 * which gets the queue's gate, so cloud mode and `online` decide where they go; sales, payments
 * and purchases are inserted directly, and counts enter through the local data source with a
 * chosen time. The callbacks read the fixture's members when they run, so a test can change
 * `online` or `actor` between two calls.
 */
#pragma once
// A fresh store database with the cash repositories over it. The cloud is
// the in-process engine behind the one offline queue; `online` is the
// network monitor's answer and cloud mode is off unless a test turns it on.
// Rows of the other subsystems are written with plain SQL, as they lie in
// the file.

#include <gtest/gtest.h>
#include <QDateTime>
#include <QTemporaryDir>
#include <memory>

#include "cash/cash_count_repository.h"
#include "cash/expense_repository.h"
#include "cloud/in_process_cloud_server.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/offline_queue.h"
#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "support/temp_store.h"

namespace pos::test {

inline ActorStamp testActor(const QString& id, const QString& name) {
  ActorStamp a;
  a.userId = id;
  a.userName = name;
  a.deviceName = QStringLiteral("PC-1");
  return a;
}

class CashFixture : public TempStoreTest {
 protected:
  // Serves both as the id of the shop's User row and as createdById of the rows the helpers write;
  // queries by owner find them through it.
  static inline const QString kStore = QStringLiteral("store-1");

  void SetUp() override {
    syncedClock->setCloudModeActive(false);
    ASSERT_TRUE(openStore());
    // The User row goes in first because the customer's createdById points at it. Customer 77 is
    // the one customerPayment() books on.
    db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES (?, ?)"), {kStore, QStringLiteral("Shop")});
    db.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name) VALUES (77, ?, 'C')"), {kStore});
    queue = std::make_unique<OfflineQueue>(
        db, store, [this] { return online; }, syncedClock);
    CloudGate gate = queue->gate();
    gate.mirrorLive = [] { return false; };
    // The data sources are declared before the repositories built on them, so at teardown each
    // repository goes first.
    expenseLocal = std::make_unique<ExpenseLocalDataSource>(db);
    expenses = std::make_unique<ExpenseRepositoryImpl>(
        *expenseLocal, gate, [this] { return store.get(); }, [this] { return actor; });
    countLocal = std::make_unique<CashCountLocalDataSource>(db);
    counts = std::make_unique<CashCountRepositoryImpl>(*countLocal, [this] { return actor; });
  }

 public:
  // A sale or return ("return" kind gives a negative received amount).
  void sale(qint64 total, qint64 received, const QString& at, std::optional<qint64> customerId = std::nullopt,
            const QString& method = QStringLiteral("cash"), const QString& kind = QStringLiteral("sale")) {
    // With no customer the column is bound as NULL, not 0. Total and received are separate, so a
    // sale of 900 with 400 received leaves 500 open in the row.
    db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount, receivedAmount, customerId, "
                          "paymentMethod, kind, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {generateRowId(), kStore, total, received, customerId ? QVariant(*customerId) : QVariant(), method, kind, at,
            at});
  }
  void customerPayment(qint64 amount, const QString& at, const QString& method = QStringLiteral("cash")) {
    db.run(QStringLiteral("INSERT INTO \"AccountMovement\" (id, customerId, amount, type, paymentMethod, createdById, "
                          "createdAt, updatedAt) VALUES (?, 77, ?, 'credit', ?, ?, ?, ?)"),
           {generateRowId(), amount, method, kStore, at, at});
  }
  // An absent `paid` is stored as NULL, which keeps an amount nobody gave apart from a paid amount
  // of 0.
  void purchase(const QString& kind, qint64 total, std::optional<qint64> paid, const QString& at,
                const QString& method = QStringLiteral("cash")) {
    db.run(QStringLiteral("INSERT INTO \"Purchase\" (id, createdById, kind, totalAmount, paidAmount, paymentMethod, "
                          "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
           {generateRowId(), kStore, kind, total, paid ? QVariant(*paid) : QVariant(), method, at, at});
  }
  // Returns the new row's id, or 0 after a recorded test failure. With no `who` the repository
  // stamps the row with `actor`, so a test that wants a row without a stamp must reset `actor` as
  // well.
  qint64 movement(const QString& kind, qint64 amount, const QString& at, std::optional<ActorStamp> who = std::nullopt) {
    Expense e;
    e.createdById = kStore;
    e.amount = amount;
    e.kind = kind;
    e.notes = QStringLiteral("note");
    e.createdAt = at;
    e.updatedAt = at;
    e.actor = who;
    const auto r = expenses->createExpense(e);
    EXPECT_TRUE(r.isSuccess()) << (r.isSuccess() ? "" : r.error().toString().toStdString());
    return r.valueOr(0);
  }
  // A count stored as it would have been at `at`.
  void countAt(qint64 counted, const QString& at, std::optional<ActorStamp> who = std::nullopt,
               const QString& kind = QStringLiteral("manual")) {
    CashCountModel m;
    m.id = generateRowId();
    m.createdById = kStore;
    m.kind = kind;
    m.counted = counted;
    // Equal to the counted amount, so the stored count shows no difference.
    m.expected = counted;
    m.actor = who;
    m.createdAt = at;
    m.updatedAt = at;
    const auto r = countLocal->applyCloudCounts({}, {m});
    ASSERT_TRUE(r.isSuccess());
  }
  qint64 scalar(const QString& sql, const QVariantList& args = {}) {
    const auto row = db.selectOne(sql, args);
    // The value comes from the row's first key, so queries should select one column. No row gives
    // -1, which a COUNT(*) can never return.
    return row ? readInt(row->value(row->keys().first())) : -1;
  }

  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  std::shared_ptr<InProcessCloudStore> store = std::make_shared<InProcessCloudStore>(server);
  bool online = false;
  std::optional<ActorStamp> actor = testActor(QStringLiteral("u1"), QStringLiteral("Amine"));
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  std::unique_ptr<OfflineQueue> queue;
  std::unique_ptr<ExpenseLocalDataSource> expenseLocal;
  std::unique_ptr<ExpenseRepositoryImpl> expenses;
  std::unique_ptr<CashCountLocalDataSource> countLocal;
  std::unique_ptr<CashCountRepositoryImpl> counts;
};

}  // namespace pos::test
