// A data refresh at a year's size (VYK_BENCH_SIZE: 50 000 purchases of 10
// lines, 8 suppliers under 20 stored names, 120 000 sales of 3 lines): the suppliers list's reload now (one grouped read)
// beside the whole-list reload it replaced and beside the grouped statement
// alone through the SQLite C API; one supplier's newest rows beside the same
// statement raw; and the UI thread's longest pause while the suppliers list
// and the history refresh, wired as the application wires them, and read in
// place as before. The store is built once into a file of the temporary
// folder and reused by later runs.

#include <benchmark/benchmark.h>

#include "support/bench_main.h"
#include "support/ui_pause.h"
#include "support/cached_fixture.h"
#include "support/bench_size.h"
#include "support/raw_sqlite.h"
#include "support/statement_replay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/platform/app_context.h"
#include "data/platform/threads.h"
#include "sales/screens/activity_list_notifier.h"
#include "sales/transaction_local_data_source.h"
#include "sales/transaction_repository.h"
#include "suppliers/purchase_repository.h"
#include "suppliers/supplier_balance.h"
#include "suppliers/supplier_ledger.h"
#include "suppliers/supplier_repository.h"
#include "suppliers/suppliers_notifier.h"
#include "suppliers/wiring/purchase_activity_link.h"

namespace pos {
namespace {

const int kPurchases = bench::scaled(50000, 500);
constexpr int kLines = 10;
const int kSales = bench::scaled(120000, 1200);
const QString kOwner = QStringLiteral("owner-1");

using bench::prepare;
using bench::stepReset;

// Eight suppliers; some rows carry another case or outer spaces of the name.
const char* const kSuppliers[] = {"Atlas Alimentation", "Bimo Biscuits",      "Cevital Distribution",
                                  "Grossiste Amine",    "Ifri Boissons",      "Laiterie Soummam",
                                  "Sarl El Baraka",     "مؤسسة النور للتوزيع"};
const char* const kVariants[] = {"atlas alimentation ", "BIMO BISCUITS", " Cevital Distribution", "grossiste amine"};

void buildFixture(AppDatabase& store) {
  sqlite3* db = store.db();
  bench::beginFixture(store);
  sqlite3_stmt* purchase = prepare(
      db,
      "INSERT INTO \"Purchase\" (id, createdById, kind, purchaseNumber, supplierName, paidAmount, paymentMethod, "
      "totalAmount, totalQuantity, itemsJson, createdAt, updatedAt) VALUES (?1, 'owner-1', ?2, ?3, ?4, ?5, 'cash', "
      "?6, 20, ?7, ?8, ?8)");
  for (int s = 0; s < kPurchases; ++s) {
    const QByteArray when = QStringLiteral("2025-%1-%2T%3:%4:00.000")
                                .arg(1 + s % 12, 2, 10, QLatin1Char('0'))
                                .arg(1 + s % 28, 2, 10, QLatin1Char('0'))
                                .arg(8 + s % 10, 2, 10, QLatin1Char('0'))
                                .arg(s % 60, 2, 10, QLatin1Char('0'))
                                .toUtf8();
    const QByteArray number = QStringLiteral("P-2025-%1").arg(s + 1, 5, 10, QLatin1Char('0')).toUtf8();
    QString items = QStringLiteral("[");
    for (int l = 0; l < kLines; ++l) {
      if (l) items += QLatin1Char(',');
      items += QStringLiteral(
                   "{\"productId\":%1,\"name\":\"Produit %2\",\"quantity\":2,\"purchaseCost\":500,"
                   "\"stockBefore\":10,\"stockAfter\":12}")
                   .arg(1000000 + (s * 37 + l * 101) % 10000)
                   .arg((s * 37 + l * 101) % 10000);
    }
    items += QLatin1Char(']');
    const QByteArray json = items.toUtf8();
    const bool payment = s % 20 == 0;
    sqlite3_bind_int64(purchase, 1, 1800000000000000000LL + s);
    sqlite3_bind_text(purchase, 2, payment ? "payment" : (s % 10 == 0 ? "return" : "purchase"), -1, SQLITE_STATIC);
    sqlite3_bind_text(purchase, 3, number.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(purchase, 4, s % 7 == 0 ? kVariants[s % 4] : kSuppliers[s % 8], -1, SQLITE_STATIC);
    if (s % 3 == 0)
      sqlite3_bind_int64(purchase, 5, 5000);
    else
      sqlite3_bind_null(purchase, 5);
    sqlite3_bind_int64(purchase, 6, payment ? 3000 : 10000 + s % 997);
    sqlite3_bind_text(purchase, 7, payment ? "[]" : json.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(purchase, 8, when.constData(), -1, SQLITE_TRANSIENT);
    stepReset(purchase, db);
  }
  sqlite3_finalize(purchase);
  sqlite3_stmt* supplier =
      prepare(db,
              "INSERT INTO \"Supplier\" (id, createdById, name, createdAt, updatedAt) VALUES (?1, 'owner-1', ?2, "
              "'2025-01-01T00:00:00.000', '2025-01-01T00:00:00.000')");
  for (int i = 0; i < 8; ++i) {
    sqlite3_bind_int64(supplier, 1, 1700000000000000000LL + i);
    sqlite3_bind_text(supplier, 2, kSuppliers[i], -1, SQLITE_STATIC);
    stepReset(supplier, db);
  }
  sqlite3_finalize(supplier);
  // The year's sales the history's first page shows above the purchases.
  sqlite3_stmt* sale = prepare(
      db,
      "INSERT INTO \"Transaction\" (id, createdById, receiptNumber, paymentMethod, totalAmount, receivedAmount, "
      "returnAmount, totalOrderedProduct, saleType, kind, createdAt, updatedAt) VALUES (?1, 'owner-1', ?2, 'cash', 750, "
      "750, 0, 3, 'retail', 'sale', ?3, ?3)");
  sqlite3_stmt* line = prepare(
      db,
      "INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, stock, name, price, purchasePrice, "
      "createdAt, updatedAt) VALUES (?1, ?2, ?3, 1, 50, 'Produit', 250, 200, ?4, ?4)");
  for (int s = 0; s < kSales; ++s) {
    const QByteArray when = QStringLiteral("2025-%1-%2T%3:%4:%5.000")
                                .arg(1 + s % 12, 2, 10, QLatin1Char('0'))
                                .arg(1 + s % 28, 2, 10, QLatin1Char('0'))
                                .arg(8 + s % 12, 2, 10, QLatin1Char('0'))
                                .arg(s % 60, 2, 10, QLatin1Char('0'))
                                .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
                                .toUtf8();
    const QByteArray receipt = QStringLiteral("0101-%1").arg(s + 1).toUtf8();
    const qint64 saleId = 1810000000000000000LL + s;
    sqlite3_bind_int64(sale, 1, saleId);
    sqlite3_bind_text(sale, 2, receipt.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(sale, 3, when.constData(), -1, SQLITE_TRANSIENT);
    stepReset(sale, db);
    for (int l = 0; l < 3; ++l) {
      sqlite3_bind_int64(line, 1, 1820000000000000000LL + qint64(s) * 3 + l);
      sqlite3_bind_int64(line, 2, saleId);
      sqlite3_bind_int64(line, 3, 1000000 + (s * 3 + l) % 10000);
      sqlite3_bind_text(line, 4, when.constData(), -1, SQLITE_TRANSIENT);
      stepReset(line, db);
    }
  }
  sqlite3_finalize(sale);
  sqlite3_finalize(line);
  bench::finishFixture(store);
}

struct Store {
  AppDatabase db;
  std::shared_ptr<PurchaseRepositoryImpl> purchases;
  std::shared_ptr<SupplierRepositoryImpl> suppliers;
  std::shared_ptr<TransactionRepositoryImpl> sales;
  std::unique_ptr<SuppliersNotifier> list;

  Store() {
    bench::openCachedFixture(db, bench::sizedFileName(QStringLiteral("vyk_supplier_refresh_bench_v3.db")), buildFixture);
    auto local = std::make_shared<PurchaseLocalDataSource>(db, [] { return std::optional<ActorStamp>(); });
    local->ensureIndexes();
    purchases = std::make_shared<PurchaseRepositoryImpl>(CloudGate{}, local);
    suppliers = std::make_shared<SupplierRepositoryImpl>(CloudGate{}, std::make_shared<SupplierLocalDataSource>(db));
    sales = std::make_shared<TransactionRepositoryImpl>(CloudGate{}, std::make_shared<TransactionLocalDataSource>(db));
    // Makes the list's indexes, as the program does at start.
    list = std::make_unique<SuppliersNotifier>(suppliers, purchases, [] { return std::optional<QString>(kOwner); });
  }
  static Store& get() {
    static Store store;
    return store;
  }
};


// A page of the history's sales as the till reads it on the read worker.
QList<Transaction> historySalesRows(ReadContext& context, const ListQuery& q) {
  TransactionLocalDataSource local(context.db());
  const auto page = local.search(q.ownerId, q.search, q.limit, q.offset, q.orderColumn, q.direction,
                                 TransactionLocalDataSource::UnreadableLines::leaveOut);
  if (page.isFailure()) throw ErrorException(page.error());
  return toTransactions(page.data());
}

// The suppliers list's reload read in place (tests, tools; the program's
// before): the supplier page and one grouped read, all on the UI thread.
void BM_SuppliersReloadInPlace(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_SupplierLedgersRawSqlite");
  bench::reportSize(state, kPurchases);
  qint64 longest = 0, busiest = 0;
  for (auto _ : state) {
    QElapsedTimer held;
    held.start();
    const qint64 cpu = bench::UiPauseMeter::threadCpuNs();
    s.list->reload();
    busiest = std::max(busiest, bench::UiPauseMeter::threadCpuNs() - cpu);
    longest = std::max(longest, held.nsecsElapsed());
    benchmark::DoNotOptimize(s.list->state().balancesByName.size());
  }
  state.counters["suppliers"] = double(s.list->state().balancesByName.size());
  bench::reportUiPause(state, double(longest) / 1e6, double(busiest) / 1e6);
}
BENCHMARK(BM_SuppliersReloadInPlace)->Unit(benchmark::kMillisecond);


// The reload it replaced: the page, every row of the account and the
// balances computed from them.
void BM_SuppliersReloadWholeListBefore(benchmark::State& state) {
  Store& s = Store::get();
  for (auto _ : state) {
    const auto page = s.suppliers->getPage(kOwner, std::nullopt, SuppliersNotifier::kPageSize);
    const auto rows = s.purchases->getPurchasesByUser(kOwner);
    if (page.isFailure() || rows.isFailure()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(supplierBalancesByName(rows.data()).size());
  }
}
BENCHMARK(BM_SuppliersReloadWholeListBefore)->Unit(benchmark::kMillisecond);

// The statements the reload ran (the supplier page and the grouped sums),
// recorded once and replayed through the C API, every cell read as its type.
void BM_SupplierLedgersRawSqlite(benchmark::State& state) {
  Store& s = Store::get();
  s.list->reload();
  bench::StatementReplay replay(s.db.db(), bench::recordStatements(s.db.db(), [&] { s.list->reload(); }));
  for (auto _ : state) benchmark::DoNotOptimize(replay.run());
  state.counters["statements"] = double(replay.size());
}
BENCHMARK(BM_SupplierLedgersRawSqlite)->Unit(benchmark::kMillisecond);

// A supplier's account page: its ten newest rows, all its stored names.
void BM_SupplierAccountRows(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_SupplierAccountRowsRawSqlite");
  s.list->reload();
  for (auto _ : state) {
    const auto rows = s.list->movementsOf(QStringLiteral("Atlas Alimentation"), 10);
    if (rows.isFailure() || rows.data().size() != 10) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(rows.data().size());
  }
}
BENCHMARK(BM_SupplierAccountRows)->Unit(benchmark::kMillisecond);

// The same through the C API: each stored name's newest ids from the
// supplier index, merged, then the ten rows by key, every column as text.
void BM_SupplierAccountRowsRawSqlite(benchmark::State& state) {
  Store& s = Store::get();
  sqlite3* db = s.db.db();
  sqlite3_stmt* ids = prepare(
      db,
      "SELECT id, \"createdAt\" FROM \"Purchase\" INDEXED BY \"idx_purchase_owner_supplier_time\" WHERE "
      "\"createdById\" = ?1 AND \"supplierName\" = ?2 AND NOT (kind IS 'payment' AND COALESCE(\"totalAmount\", 0) = "
      "0) ORDER BY \"createdAt\" DESC, id DESC LIMIT 10");
  sqlite3_stmt* row = prepare(db, "SELECT * FROM \"Purchase\" WHERE id = ?1");
  for (auto _ : state) {
    std::vector<std::pair<std::string, sqlite3_int64>> found;
    for (const char* name : {"Atlas Alimentation", "atlas alimentation "}) {
      sqlite3_bind_text(ids, 1, "owner-1", -1, SQLITE_STATIC);
      sqlite3_bind_text(ids, 2, name, -1, SQLITE_STATIC);
      while (sqlite3_step(ids) == SQLITE_ROW)
        found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(ids, 1)), sqlite3_column_int64(ids, 0));
      sqlite3_reset(ids);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a > b; });
    qint64 bytes = 0;
    for (size_t i = 0; i < found.size() && i < 10; ++i) {
      sqlite3_bind_int64(row, 1, found[i].second);
      if (sqlite3_step(row) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(row); ++c)
          if (sqlite3_column_text(row, c)) bytes += sqlite3_column_bytes(row, c);
      sqlite3_reset(row);
    }
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(ids);
  sqlite3_finalize(row);
}
BENCHMARK(BM_SupplierAccountRowsRawSqlite)->Unit(benchmark::kMillisecond);

// The history's sources as the till has them (till_env.cpp): the sales' pages
// and the purchases' pages read on the read worker, the list made on the work
// pool. inPlace: the sales' pages read and the list made on the UI thread, as
// before.
ActivitySources historySources(Store& s, const std::shared_ptr<ReadWorker>& reads,
                               const std::unique_ptr<ActivityListNotifier>& history, bool inPlace) {
  ActivitySources sources;
  sources.ownerId = [] { return std::optional<QString>(kOwner); };
  sources.transactions = [&s](const ListQuery& q) { return GetTransactions(s.sales).call(q); };
  if (!inPlace) {
    // As the till reads them (its historySalesPage).
    sources.transactionsLater = [&history, reads](const ListQuery& q,
                                                  std::function<void(Result<ActivitySalesPage>)> reply) {
      reads->run(
          history.get(), QStringLiteral("historySales"),
          [q](ReadContext& context) { return activitySalesPage(historySalesRows(context, q)); }, std::move(reply));
    };
    sources.buildLater = [&history](std::function<void()> work, std::function<void()> done) {
      auto run = runOnWorkPool(std::move(work));
      if (done) (void)thenWhileAlive(std::move(run), history.get(), std::move(done));
    };
  }
  sources.purchasePagesLater = [&history, reads](const QString& owner, const std::optional<QString>& search,
                                                 const ActivityPurchasePageQuery& page,
                                                 std::function<void(Result<ActivityPurchasePage>)> reply) {
    reads->run(
        history.get(), QStringLiteral("historyPurchases"),
        [owner, search, page](ReadContext& context) {
          return activityPurchasePageOrThrow(context.db(), owner, search, page, &context);
        },
        std::move(reply));
  };
  return sources;
}

// A refresh as the program runs it after a store import, a return or a
// pushed change: the suppliers list reloads and the history loads again;
// then events are handled until the history shows its purchases.
// maxHoldMs is the longest one turn of the UI thread took (the reloads'
// own turn included); the time the thread sleeps while the worker reads is
// no pause. Way 2 (BM_RefreshLongestPause): the program's path, the
// suppliers list's accounts summed on the read worker as the application has
// it, and the history wired as the till wires it (historySources): its
// sales' and purchases' pages read on the read worker, the list made on the
// work pool; measured until both have arrived. Ways 1 and 0 are the old
// ways, kept to compare: 1 (_InPlaceList), the suppliers list read in place,
// every purchase read on the read worker and held as an entry, the sales'
// page read on the UI thread; 0 (_InPlaceAll), as at first, the suppliers'
// balances from every row and the history's sales and purchases read in
// place.
void refreshLongestPause(benchmark::State& state, int way) {
  Store& s = Store::get();
  const bool onWorker = way >= 1;
  const bool paged = way == 2;
  std::shared_ptr<ReadWorker> reads = ReadWorker::makeFor(s.db);
  std::unique_ptr<ActivityListNotifier> history;
  // The suppliers list as the application has it: its accounts summed on
  // the read worker.
  SuppliersNotifier listLater(s.suppliers, s.purchases, [] { return std::optional<QString>(kOwner); });
  listLater.setReads(reads);
  QObject fenceOwner;
  ActivitySources sources;
  if (paged) {
    sources = historySources(s, reads, history, false);
  } else {
    sources.ownerId = [] { return std::optional<QString>(kOwner); };
    // The history's sales page read on the UI thread, as before.
    sources.transactions = [&s](const ListQuery& q) { return GetTransactions(s.sales).call(q); };
    if (onWorker) {
      sources.purchasesLater = [&](const QString& owner, const std::optional<QString>& search,
                                   std::function<void(Result<QList<ActivityEntry>>)> reply) {
        reads->run(
            history.get(), QStringLiteral("historyPurchases"),
            [owner, search](ReadContext& context) {
              return activityPurchaseEntries(
                  activityPurchaseRows(Success(PurchaseLocalDataSource::accountRowsOrThrow(context.db(), owner)),
                                       search)
                      .data());
            },
            std::move(reply));
      };
    } else {
      sources.purchases = [&s](const QString& owner, const std::optional<QString>& search) {
        return activityPurchaseRows(s.purchases->getPurchasesByUser(owner), search);
      };
    }
  }
  history = std::make_unique<ActivityListNotifier>(sources);
  qint64 maxHold = 0, maxHoldNs = 0;
  qint64 historyHold = 0;  // the history's own turns, without the suppliers list's reload
  double historyHoldCpu = 0;  // the same in the UI thread's CPU time: the machine's load swings the wall time
  double busiestCpu = 0;  // the UI thread's CPU in its busiest turn, the suppliers list's reload included
  const auto cpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  };
  for (auto _ : state) {
    QElapsedTimer turn;
    turn.start();
    const double firstTurnCpu = cpuMs();
    if (paged) {
      listLater.reload();
    } else if (onWorker) {
      s.list->reload();
    } else {  // the suppliers list's reload before: every row, balances in C++
      const auto rows = s.purchases->getPurchasesByUser(kOwner);
      benchmark::DoNotOptimize(supplierBalancesByName(rows.valueOr({})).size());
    }
    QElapsedTimer own;
    own.start();
    double cpu = cpuMs();
    history->load();
    historyHoldCpu = std::max(historyHoldCpu, cpuMs() - cpu);
    busiestCpu = std::max(busiestCpu, cpuMs() - firstTurnCpu);
    historyHold = std::max(historyHold, own.elapsed());
    maxHold = std::max(maxHold, turn.elapsed());
    maxHoldNs = std::max(maxHoldNs, turn.nsecsElapsed());
    // The worker runs its jobs in turn: once this one answers, the suppliers'
    // accounts have arrived too.
    bool fenced = !paged;
    if (paged)
      reads->run(
          &fenceOwner, QStringLiteral("fence"), [](ReadContext&) { return 0; }, [&fenced](Result<int>) { fenced = true; });
    while (history->state().loading || !fenced) {
      turn.start();
      cpu = cpuMs();
      QCoreApplication::processEvents();
      historyHoldCpu = std::max(historyHoldCpu, cpuMs() - cpu);
      busiestCpu = std::max(busiestCpu, cpuMs() - cpu);
      maxHold = std::max(maxHold, turn.elapsed());
      maxHoldNs = std::max(maxHoldNs, turn.nsecsElapsed());
      historyHold = std::max(historyHold, turn.elapsed());
      if (history->state().loading || !fenced) QThread::msleep(1);
    }
    if (paged && listLater.state().balancesByName.isEmpty()) state.SkipWithError("no suppliers' accounts");
    // The first page shows at least its newest whole day, sales and purchases.
    if (history->state().error || history->state().entryCount() < 100) state.SkipWithError("history incomplete");
  }
  state.counters["maxHoldMs"] = double(maxHold);
  state.counters["historyHoldMs"] = double(historyHold);
  state.counters["historyHoldCpuMs"] = historyHoldCpu;
  state.counters["entries"] = double(history->state().entryCount());
  bench::reportUiPause(state, double(maxHoldNs) / 1e6, busiestCpu);
  bench::reportSize(state, kPurchases + kSales);
}

void checkShown(benchmark::State& state, const ActivityListNotifier& history, int atLeast) {
  if (history.state().error || history.state().entryCount() < atLeast)
    state.SkipWithError(
        ("history incomplete: " + history.state().error.value_or(QString::number(history.state().entryCount())))
            .toStdString()
            .c_str());
}

// The history's first page opened with a year of sales and purchases, as the
// till shows it; the UI thread's longest pause (with its own CPU inside that
// pause, and its busiest turn) until it shows. _InPlace: as before.
void historyFirstPage(benchmark::State& state, bool inPlace) {
  Store& s = Store::get();
  std::shared_ptr<ReadWorker> reads = ReadWorker::makeFor(s.db);
  std::unique_ptr<ActivityListNotifier> history;
  const ActivitySources sources = historySources(s, reads, history, inPlace);
  bench::UiPauseMeter meter;
  bench::WorstPause worst;
  for (auto _ : state) {
    history = std::make_unique<ActivityListNotifier>(sources);
    meter.start();
    history->load();
    if (!meter.pumpUntil([&] { return !history->state().loading; })) state.SkipWithError("never loaded");
    meter.stop();
    worst.note(meter);
    checkShown(state, *history, 40);
  }
  state.counters["entries"] = double(history->state().entryCount());
  bench::reportSize(state, kPurchases + kSales);
  bench::reportUiPause(state, worst);
}
void BM_HistoryFirstPage(benchmark::State& state) { historyFirstPage(state, false); }
void BM_HistoryFirstPage_InPlace(benchmark::State& state) { historyFirstPage(state, true); }
BENCHMARK(BM_HistoryFirstPage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_HistoryFirstPage_InPlace)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

QList<ActivityEntry> shownEntries(const ActivityListNotifier& history) {
  QList<ActivityEntry> out;
  for (const auto& g : history.state().groups.value_or(QList<ActivityDayGroup>())) out << g.entries;
  return out;
}

// Empty when the list after a refresh kept what it promises of the list
// before: every entry shown then that is newer than the oldest sale held now
// (all of them when no page follows), and at least `heldBefore` sales held;
// else what it lost.
QString keptAfterRefresh(const ActivityListNotifier& history, const QList<ActivityEntry>& before,
                         qsizetype heldBefore) {
  if (history.state().error) return QStringLiteral("history failed: ") + *history.state().error;
  const QList<Transaction>& held = history.loadedTransactions();
  if (held.size() < heldBefore)
    return QStringLiteral("history holds fewer sales: %1 / %2").arg(held.size()).arg(heldBefore);
  const qint64 floor = history.state().hasMore && !held.isEmpty()
                           ? activityTime(held.last().createdAt).toMSecsSinceEpoch()
                           : std::numeric_limits<qint64>::min();
  QSet<QString> now;
  for (const auto& e : shownEntries(history)) now.insert(e.key());
  for (const auto& e : before) {
    if (e.time.toMSecsSinceEpoch() > floor && !now.contains(e.key()))
      return QStringLiteral("history dropped %1 shown before (%2 shown, %3 before)")
          .arg(e.key())
          .arg(now.size())
          .arg(before.size());
  }
  return {};
}

// The history open on its first page when a sale is made or pushed: the
// reload as the till makes it after a change (its reloadOnWorker): the first
// page, as long as the list, read on the read worker, the list made on the
// work pool, until the new sale shows. _InPlace: load() reading and making
// the list on the UI thread, as before. The sale is written outside the
// measure and taken out again after it: the cached store stays as built.
// The count shown is not what a refresh keeps: the new sale pushes the
// oldest one held out, and the sales at the oldest time held wait for the
// next page (one time's sales go by key), so the count moves with how many
// share that time. What is checked is what the list promises: the entries
// shown before that are newer than the oldest sale held still show, and the
// till's reload holds as many sales as before.
void historyRefresh(benchmark::State& state, bool inPlace) {
  Store& s = Store::get();
  std::shared_ptr<ReadWorker> reads = ReadWorker::makeFor(s.db);
  std::unique_ptr<ActivityListNotifier> history;
  history = std::make_unique<ActivityListNotifier>(historySources(s, reads, history, inPlace));
  history->load();
  bench::UiPauseMeter meter;
  if (!meter.pumpUntil([&] { return !history->state().loading; })) state.SkipWithError("never loaded");
  sqlite3* db = s.db.db();
  sqlite3_stmt* add = prepare(
      db,
      "INSERT INTO \"Transaction\" (id, createdById, receiptNumber, paymentMethod, totalAmount, receivedAmount, "
      "returnAmount, totalOrderedProduct, saleType, kind, createdAt, updatedAt) VALUES (?1, 'owner-1', ?2, 'cash', 750, "
      "750, 0, 0, 'retail', 'sale', '2025-12-28T23:59:59.000', '2025-12-28T23:59:59.000')");
  sqlite3_stmt* remove = prepare(db, "DELETE FROM \"Transaction\" WHERE id >= 1819000000000000000 AND id < 1820000000000000000");
  stepReset(remove, db);
  bench::WorstPause worst;
  qint64 next = 1819000000000000000LL;
  for (auto _ : state) {
    state.PauseTiming();
    const QList<ActivityEntry> before = shownEntries(*history);
    const qsizetype heldBefore = history->loadedTransactions().size();
    const QByteArray receipt = QStringLiteral("0101-new-%1").arg(next).toUtf8();
    sqlite3_bind_int64(add, 1, next++);
    sqlite3_bind_text(add, 2, receipt.constData(), -1, SQLITE_TRANSIENT);
    stepReset(add, db);
    state.ResumeTiming();
    meter.start();
    if (inPlace) {
      history->load();
    } else {
      const std::optional<ListQuery> first = history->firstSalesQuery();
      if (!first) state.SkipWithError("no sales to read");
      reads->run(
          history.get(), QStringLiteral("historyFirstPage"),
          [q = *first](ReadContext& context) { return activitySalesPage(historySalesRows(context, q)); },
          [&history, q = *first](Result<ActivitySalesPage> page) {
            if (page.isSuccess()) history->loadWithFirstPage(q, std::move(page));
          });
    }
    // The list holds what it shows: the new sale takes the place of the
    // oldest one held, the count may stay.
    const QString added = QStringLiteral("t%1").arg(next - 1);
    // Walked in place: this runs at each turn measured.
    const auto showsAdded = [&] {
      for (const auto& g : history->state().groups.value_or(QList<ActivityDayGroup>()))
        for (const auto& e : g.entries)
          if (e.key() == added) return true;
      return false;
    };
    const bool shown = meter.pumpUntil([&] { return !history->state().loading && showsAdded(); }, 60000);
    meter.stop();
    worst.note(meter);
    if (!shown) state.SkipWithError("the new sale never showed");
    // No timing is paused or resumed after an error.
    if (state.error_occurred()) break;
    state.PauseTiming();
    const QString kept = keptAfterRefresh(*history, before, inPlace ? 0 : heldBefore);
    if (!kept.isEmpty()) {
      state.SkipWithError(kept.toStdString().c_str());
      break;
    }
    state.ResumeTiming();
  }
  stepReset(remove, db);
  sqlite3_finalize(add);
  sqlite3_finalize(remove);
  state.counters["entries"] = double(history->state().entryCount());
  bench::reportSize(state, kPurchases + kSales);
  bench::reportUiPause(state, worst);
}
void BM_HistoryRefresh(benchmark::State& state) { historyRefresh(state, false); }
void BM_HistoryRefresh_InPlace(benchmark::State& state) { historyRefresh(state, true); }
BENCHMARK(BM_HistoryRefresh)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_HistoryRefresh_InPlace)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
void BM_RefreshLongestPause(benchmark::State& state) { refreshLongestPause(state, 2); }
void BM_RefreshLongestPause_InPlaceList(benchmark::State& state) { refreshLongestPause(state, 1); }
void BM_RefreshLongestPause_InPlaceAll(benchmark::State& state) { refreshLongestPause(state, 0); }
BENCHMARK(BM_RefreshLongestPause)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RefreshLongestPause_InPlaceList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RefreshLongestPause_InPlaceAll)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
