// The till's thread while a cloud-mode till makes 20 sales against the
// loopback stand-in with 300 ms of latency on every request and one request
// held 10 s, and pulls the products and sales every second: the longest
// pause between the ticks of a 5 ms timer (`maxUiPauseMs`), with the sends
// and pulls off the UI thread (the program's way) and made in place (the way
// before) for comparison. Also a write through the
// adapter on a kept connection beside the stand-in's own handling of it.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "cloud/cloud_layout.h"
#include "cloud/cloud_sender.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/rest/rest_document_store.h"
#include "cloud/sync/cloud_pull_worker.h"
#include "cloud/sync/cloud_pulls.h"
#include "cloud_rest/stand_in/cloud_stand_in.h"
#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "sales/transaction_repository.h"
#include "support/bench_main.h"

namespace pos {
namespace {

const QString kStore = QStringLiteral("store-1");
constexpr int kSales = 20;

struct Till {
  explicit Till(bool offUiThread) {
    syncedClock->setCloudModeActive(true);
    (void)db.openAt(dir.filePath(QStringLiteral("till.db")));
    db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES (?, ?)"), {kStore, QStringLiteral("Shop")});
    gate.isConnected = [] { return true; };
    gate.queue = &queue;
    gate.clock = syncedClock;
    local = std::make_shared<TransactionLocalDataSource>(db);
    repo = std::make_shared<TransactionRepositoryImpl>(gate, local);
    if (offUiThread) sender = std::make_unique<CloudSender>(queue);
    product = generateRowId();
    db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, price, createdAt, updatedAt) "
                          "VALUES (?, ?, 'Milk', 1000, 100, '2026-12-01T10:00:00.000', '2026-12-01T10:00:00.000')"),
           {product, kStore});
    standIn.server().putDocument(documentRef(cloud_collection::kProduct, product),
                                 {{"id", product}, {"createdById", kStore}, {"name", "Milk"}, {"stock", 1000}});
  }
  ~Till() { syncedClock->setCloudModeActive(false); }

  static CloudOptions options(const CloudOptions& o) {
    CloudOptions out = o;
    out.requestTimeoutMs = 20000;
    return out;
  }

  Result<Transaction> sell() {
    Transaction t;
    t.id = generateRowId();
    t.paymentMethod = QStringLiteral("cash");
    t.createdById = kStore;
    OrderedProduct l;
    l.productId = product;
    l.quantity = 1;
    l.price = l.retailPrice = 100;
    l.name = QStringLiteral("Milk");
    t.orderedProducts = {l};
    t.totalAmount = t.receivedAmount = 100;
    t.totalOrderedProduct = 1;
    return CreateTransaction(repo).store(t, QStringLiteral("0101-"));
  }
  qint64 queued() {
    return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM QueuedAction"))
        ->value(QStringLiteral("n"))
        .toLongLong();
  }

  test::CloudStandIn standIn;
  QTemporaryDir dir;
  AppDatabase db;
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  RestDocumentStore store{options(standIn.options()), nullptr};
  QueuedActionLocalDataSource table{db};
  QueuedActionRepositoryImpl queue{table, store, [] { return true; }, syncedClock};
  CloudGate gate;
  std::shared_ptr<TransactionLocalDataSource> local;
  std::shared_ptr<TransactionRepositoryImpl> repo;
  std::unique_ptr<CloudSender> sender;
  qint64 product = 0;
};

// One sale every 100 ms; the run ends when every sale is in the cloud.
void runSales(benchmark::State& state, bool offUiThread) {
  double worst = 0;
  double total = 0;
  for (auto _ : state) {
    Till till(offUiThread);
    till.standIn.delayNext(10000, 1, QStringLiteral(":beginTransaction"));  // the one long stall
    till.standIn.delayNext(300, 1000000);                                   // latency of every other request
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 maxGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      maxGap = std::max(maxGap, now - last);
      last = now;
    });
    tick.start(5);
    int made = 0;
    QTimer sales;
    QObject::connect(&sales, &QTimer::timeout, [&] {
      if (made < kSales && till.sell().isSuccess()) ++made;
    });
    sales.start(100);
    // The coordinator's pulls, as the program runs them when the mirror is not live.
    CloudPullWorker worker(till.db.filePath(), till.store, till.syncedClock);
    CloudPulls inPlace(till.db, till.table, till.gate, till.store);
    PullSet which;
    which.products = which.sales = true;
    bool pulling = false;
    QObject context;
    QTimer pulls;
    QObject::connect(&pulls, &QTimer::timeout, [&] {
      if (!offUiThread) {
        (void)inPlace.pullProducts(kStore);
        (void)inPlace.pullTransactions(kStore);
        return;
      }
      if (pulling) return;
      pulling = true;
      worker.run(&context, kStore, which, true, [&](const PullResults&) { pulling = false; });
    });
    pulls.start(1000);
    // Sales are made until all are done; then the replay catches what the stall left.
    while (made < kSales || (till.sender && !till.sender->idle()))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    sales.stop();
    pulls.stop();
    tick.stop();
    while (pulling) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 wall = clock.elapsed();
    (void)replayQueue(till.queue);
    if (till.queued() != 0) state.SkipWithError("sales left queued");
    if (till.standIn.server().documents(cloud_collection::kTransaction).size() != kSales)
      state.SkipWithError("a sale is missing in the cloud");
    worst = std::max(worst, double(maxGap));
    total += double(wall);
  }
  state.counters["maxUiPauseMs"] = worst;
  state.counters["wallMs"] = total / double(state.iterations());
}

void BM_TwentySalesSlowCloud_OffUiThread(benchmark::State& state) { runSales(state, true); }
BENCHMARK(BM_TwentySalesSlowCloud_OffUiThread)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TwentySalesSlowCloud_InPlace(benchmark::State& state) { runSales(state, false); }
BENCHMARK(BM_TwentySalesSlowCloud_InPlace)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One document write through the adapter on a kept connection, beside the
// stand-in's engine doing the same write with no HTTP at all.
void BM_RestWriteWarmConnection(benchmark::State& state) {
  test::CloudStandIn standIn;
  RestDocumentStore store(standIn.options(), nullptr);
  (void)store.set(documentRef(cloud_collection::kExpense, 1), {{"n", 0}});
  qint64 i = 0;
  for (auto _ : state) {
    if (store.set(documentRef(cloud_collection::kExpense, 1 + (++i % 100)), {{"n", i}}).isFailure())
      state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_RestWriteWarmConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StandInEngineWrite(benchmark::State& state) {
  auto server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store(server);
  qint64 i = 0;
  for (auto _ : state) {
    if (store.set(documentRef(cloud_collection::kExpense, 1 + (++i % 100)), {{"n", i}}).isFailure())
      state.SkipWithError("write failed");
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_StandInEngineWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
