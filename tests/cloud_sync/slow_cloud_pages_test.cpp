// The pages' cloud reads (suppliers, purchases, the drawer's movements, the
// history's list and its row details, the categories) against a slow or failing cloud behind
// the REST adapter: the page gets its local rows at once, the cloud's rows are
// read on a worker and merged later (the listeners hear of it), the till's
// loop turns meanwhile, and no blocking call runs on its thread. A failed read
// changes nothing and the next one brings every row, ids whole.

#include "slow_cloud_fixture.h"

#include <QTimer>

#include "cash/expense_repository.h"
#include "catalog/category_repository.h"
#include "cloud/category_remote_data_source.h"
#include "cloud/cloud_call.h"
#include "cloud/cloud_layout.h"
#include "cloud/expense_remote_data_source.h"
#include "cloud/purchase_remote_data_source.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/rest/rest_document_store.h"
#include "cloud/rest/rest_http.h"
#include "cloud/supplier_remote_data_source.h"
#include "cloud/transaction_remote_data_source.h"
#include "cloud_rest/rest_fixture.h"
#include "data/row_keys.h"
#include "suppliers/purchase_repository.h"
#include "suppliers/supplier_repository.h"
#include "support/screen_support.h"

namespace pos::test {
namespace {

const QString kPageRowsAt = QStringLiteral("2026-12-17T09:00:00.000");

class SlowCloudPages : public SlowCloudFixture {
 protected:
  bool inTable(const QString& table, qint64 id) {
    const auto row = db.selectOne(QStringLiteral("SELECT id FROM \"%1\" WHERE id = ?").arg(table), {id});
    return row && row->value(QStringLiteral("id")).toLongLong() == id;
  }
};

// One page: how a row lands in the cloud (the test's own calls), the page's
// read, the reads it has finished, and where its rows are stored here.
struct CloudPageCase {
  const char* what;
  QString table;
  std::function<void(qint64 id)> putInCloud;
  std::function<void(const QList<qint64>& ids)> read;
  std::function<int()> finished;
  std::function<void(QObject*, std::function<void()>)> listen;
  QString readPath;  // the request the read makes
  bool rowByRow = false;  // reads one row's details per call, each awaited
};

TEST_F(SlowCloudPages, APageShowsItsLocalRowsAtOnceAndTheCloudsLaterWithoutBlocking) {
  SupplierRepositoryImpl suppliers(gate, std::make_shared<SupplierLocalDataSource>(db));
  PurchaseRepositoryImpl purchases(gate, std::make_shared<PurchaseLocalDataSource>(db));
  ExpenseLocalDataSource expenseLocal(db);
  ExpenseRepositoryImpl expenses(expenseLocal, gate, [this]() -> CloudDocumentStore* { return &store; });
  CategoryRepositoryImpl categories(gate, std::make_shared<CategoryLocalDataSource>(db));
  QList<qint64> shown;  // the ids the last read gave at once

  const QList<CloudPageCase> pages{
      {"suppliers", QStringLiteral("Supplier"),
       [&](qint64 id) {
         SupplierModel m;
         m.id = id;
         m.createdById = kStore;
         m.name = QStringLiteral("Atlas %1").arg(id);
         m.createdAt = m.updatedAt = kPageRowsAt;
         ASSERT_TRUE(SupplierRemoteDataSource(store).create(m).isSuccess());
       },
       [&](const QList<qint64>&) {
         shown.clear();
         const auto page = suppliers.getPage(kStore, std::nullopt, 50);
         ASSERT_TRUE(page.isSuccess());
         for (const auto& s : page.data()) shown << s.id.value_or(0);
       },
       [&] { return suppliers.cloudRefresh().finished(); },
       [&](QObject* c, std::function<void()> f) { suppliers.cloudRefresh().listen(c, std::move(f)); },
       QStringLiteral(":runQuery")},
      {"purchases", QStringLiteral("Purchase"),
       [&](qint64 id) {
         PurchaseModel m;
         m.id = id;
         m.createdById = kStore;
         m.supplierName = QStringLiteral("Atlas");
         m.totalAmount = 1500;
         m.createdAt = m.updatedAt = kPageRowsAt;
         ASSERT_TRUE(PurchaseRemoteDataSource(store).create(m).isSuccess());
       },
       [&](const QList<qint64>&) {
         shown.clear();
         const auto rows = purchases.getPurchasesByUser(kStore);
         ASSERT_TRUE(rows.isSuccess());
         for (const auto& p : rows.data()) shown << p.id;
       },
       [&] { return purchases.cloudRefresh().finished(); },
       [&](QObject* c, std::function<void()> f) { purchases.cloudRefresh().listen(c, std::move(f)); },
       QStringLiteral(":runQuery")},
      {"the drawer's movements", QStringLiteral("Expense"),
       [&](qint64 id) {
         ExpenseModel m;
         m.id = id;
         m.createdById = kStore;
         m.amount = 700;
         m.kind = QStringLiteral("deposit");
         m.createdAt = m.updatedAt = kPageRowsAt;
         ASSERT_TRUE(ExpenseRemoteDataSource(store).create(m).isSuccess());
       },
       [&](const QList<qint64>&) {
         shown.clear();
         const auto rows = loadExpenses(expenses, kStore);
         ASSERT_TRUE(rows.isSuccess());
         for (const auto& e : rows.data()) shown << e.id.value_or(0);
       },
       [&] { return expenses.cloudRefresh().finished(); },
       [&](QObject* c, std::function<void()> f) { expenses.cloudRefresh().listen(c, std::move(f)); },
       QStringLiteral(":runQuery")},
      {"the history's list", QStringLiteral("Transaction"),
       [&](qint64 id) {
         Transaction t = sale({});
         t.id = id;
         t.createdAt = t.updatedAt = kPageRowsAt;
         ASSERT_TRUE(TransactionRemoteDataSource(store).setTransaction(TransactionModel::fromEntity(t)).isSuccess());
       },
       [&](const QList<qint64>&) {
         shown.clear();
         ListQuery q;
         q.ownerId = kStore;
         const auto rows = repo->getTransactions(q);
         ASSERT_TRUE(rows.isSuccess());
         for (const auto& t : rows.data()) shown << t.id;
       },
       [&] { return repo->cloudReadsFinished(); },
       [&](QObject* c, std::function<void()> f) { repo->listenCloud(c, std::move(f)); }, QStringLiteral(":runQuery")},
      {"the history's row details", QStringLiteral("Transaction"),
       [&](qint64 id) {
         Transaction t = sale({});
         t.id = id;
         t.createdAt = t.updatedAt = kPageRowsAt;
         ASSERT_TRUE(TransactionRemoteDataSource(store).setTransaction(TransactionModel::fromEntity(t)).isSuccess());
       },
       [&](const QList<qint64>& ids) {
         // The details of the row asked for, one after the other, each read when the last has answered.
         shown.clear();
         for (qint64 id : ids) {
           const int before = repo->cloudReadsFinished();
           const auto row = repo->getTransactionById(id);
           ASSERT_TRUE(row.isSuccess());
           if (row.data()) shown << row.data()->id;
           waitFor([&] { return repo->cloudReadsFinished() > before; }, 8000);
         }
       },
       [&] { return repo->cloudReadsFinished(); },
       [&](QObject* c, std::function<void()> f) { repo->listenCloud(c, std::move(f)); }, QStringLiteral("/documents/"),
       true},
      {"categories (the till's picker at start)", QStringLiteral("Category"),
       [&](qint64 id) {
         CategoryModel m;
         m.id = id;
         m.createdById = kStore;
         m.name = QStringLiteral("Drinks %1").arg(id);
         m.createdAt = m.updatedAt = kPageRowsAt;
         ASSERT_TRUE(CategoryRemoteDataSource(store).set(m).isSuccess());
       },
       [&](const QList<qint64>&) {
         shown.clear();
         // In the order the picker's list asks for (the project declares its index).
         const auto rows = categories.list(kStore, std::nullopt, 100, std::nullopt, QStringLiteral("createdAt"),
                                           QStringLiteral("DESC"));
         ASSERT_TRUE(rows.isSuccess());
         for (const auto& c : rows.data()) shown << c.id.value_or(0);
       },
       [&] { return categories.cloudRefresh().finished(); },
       [&](QObject* c, std::function<void()> f) { categories.cloudRefresh().listen(c, std::move(f)); },
       QStringLiteral(":runQuery")},
      {"a category's details (the product page's category)", QStringLiteral("Category"),
       [&](qint64 id) {
         CategoryModel m;
         m.id = id;
         m.createdById = kStore;
         m.name = QStringLiteral("Snacks %1").arg(id);
         m.createdAt = m.updatedAt = kPageRowsAt;
         ASSERT_TRUE(CategoryRemoteDataSource(store).set(m).isSuccess());
       },
       [&](const QList<qint64>& ids) {
         shown.clear();
         for (qint64 id : ids) {
           const int before = categories.rowRefresh().finished();
           const auto row = categories.getById(id);
           ASSERT_TRUE(row.isSuccess());
           if (row.data()) shown << row.data()->id.value_or(0);
           waitFor([&] { return categories.rowRefresh().finished() > before; }, 8000);
         }
       },
       [&] { return categories.rowRefresh().finished(); },
       [&](QObject* c, std::function<void()> f) { categories.listenCloud(c, std::move(f)); },
       QStringLiteral("/documents/"), true},
  };

  qint64 wide = (qint64{1} << 53) + 1;
  for (const CloudPageCase& page : pages) {
    SCOPED_TRACE(page.what);
    // A generated id and the next one, and one past 2^53.
    const qint64 generated = generateRowId();
    while (generateRowId() <= generated + 1) {
    }
    const QList<qint64> ids{wide++, generated, generated + 1};
    {
      rest::UiThreadCallsAllowed direct;  // the test fills the cloud in place
      for (qint64 id : ids) page.putInCloud(id);
    }
    QObject listener;
    int heard = 0;
    page.listen(&listener, [&] { ++heard; });
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);

    // The cloud fails: the page shows what it has, nothing is merged.
    standIn.failNext(500, 20, page.readPath);
    int before = page.finished();
    page.read(ids);
    for (qint64 id : ids) EXPECT_FALSE(shown.contains(id));
    ASSERT_TRUE(waitFor([&] { return page.finished() > before; }, 8000));
    EXPECT_EQ(heard, 0) << "a failed read changes nothing";
    for (qint64 id : ids) EXPECT_FALSE(inTable(page.table, id));
    standIn.clearSwitches();

    // Late by 300 ms: the page answers at once, the loop turns, the rows come after.
    standIn.delayNext(300, 20, page.readPath);
    ticks = 0;
    before = page.finished();
    QElapsedTimer answered;
    answered.start();
    if (!page.rowByRow) {
      page.read(ids);
      EXPECT_LT(answered.elapsed(), 250) << "the page did not wait for the cloud";
      for (qint64 id : ids) EXPECT_FALSE(shown.contains(id));
      ASSERT_TRUE(waitFor([&] { return page.finished() > before; }, 8000));
    } else {
      page.read(ids);
    }
    EXPECT_GT(ticks, 0) << "the till's loop turned while the cloud answered";
    EXPECT_GE(heard, 1) << "the page's listeners heard of the merge";
    for (qint64 id : ids) EXPECT_TRUE(inTable(page.table, id)) << id << " whole";
    standIn.clearSwitches();
    // Read again: the merged rows are shown at once.
    if (!page.rowByRow) {
      page.read(ids);
      for (qint64 id : ids) EXPECT_TRUE(shown.contains(id)) << id;
      waitFor([&] { return page.finished() > before + 1; }, 8000);
    }
  }
}

// Closing the program while a page's cloud read is stalled: the page goes at
// once, not at the read's deadline, and nothing touches the store that goes
// right after it (the sanitizer would tell).
TEST_F(SlowCloudPages, ClosingWhileAPageReadIsStalledDoesNotWaitForTheCloud) {
  CloudOptions options = standIn.options();
  options.requestTimeoutMs = 20000;
  auto closingStore = std::make_unique<RestDocumentStore>(options, nullptr);
  auto closingQueue = std::make_unique<QueuedActionRepositoryImpl>(
      queueTable, *closingStore, [] { return true; }, syncedClock);
  CloudGate closingGate = gate;
  closingGate.queue = closingQueue.get();
  auto suppliers = std::make_unique<SupplierRepositoryImpl>(closingGate, std::make_shared<SupplierLocalDataSource>(db));
  int merged = 0;
  QObject screen;
  suppliers->cloudRefresh().listen(&screen, [&] { ++merged; });

  standIn.stallNext(1, QStringLiteral(":runQuery"));
  const int asked = standIn.requestCount(QStringLiteral(":runQuery"));
  ASSERT_TRUE(suppliers->getPage(kStore, std::nullopt, 50).isSuccess());
  ASSERT_TRUE(waitFor([&] { return standIn.requestCount(QStringLiteral(":runQuery")) > asked; }, 5000));
  ASSERT_TRUE(suppliers->cloudRefresh().busy());

  QElapsedTimer closing;
  closing.start();
  suppliers.reset();
  EXPECT_LT(closing.elapsed(), 5000) << "the page waited for the stalled read";
  closingQueue.reset();
  closingStore.reset();
  // Every call ended (the pool is idle) and what it posted ran: a late answer,
  // had one been let through, would have landed.
  cloudCallPool().waitForDone();
  test::runPosted();
  EXPECT_EQ(merged, 0);
}

}  // namespace
}  // namespace pos::test
