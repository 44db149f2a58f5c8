// The purchases list over 50 000 purchases of 10 lines (a year's size,
// VYK_BENCH_SIZE): the screen's load
// (the repository read of the account's rows, payments left out) beside the
// raw read of the same rows through the SQLite C API, and the search filter
// that runs on every keystroke; the screen's refresh as the program runs it,
// with the UI thread's longest pause. The store is built once into a file of
// the temporary folder and reused by later runs.

#include <benchmark/benchmark.h>

#include "support/bench_main.h"
#include "support/cached_fixture.h"
#include "support/bench_size.h"
#include "support/idle_loop_side.h"
#include "support/raw_sqlite.h"
#include "support/statement_replay.h"
#include "support/ui_pause.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/platform/memory_tuning.h"
#include "data/platform/threads.h"
#include "data/row_keys.h"
#include "suppliers/purchase_list.h"
#include "suppliers/purchase_repository.h"
#include "suppliers/supplier_balance.h"

namespace pos {
namespace {

const int kPurchases = bench::scaled(50000, 500);
constexpr int kLines = 10;
const QString kOwner = QStringLiteral("owner-1");

using bench::check;
using bench::prepare;
using bench::stepReset;

void buildFixture(AppDatabase& store) {
  sqlite3* db = store.db();
  bench::beginFixture(store);
  sqlite3_stmt* purchase = prepare(
      db,
      "INSERT INTO \"Purchase\" (id, createdById, kind, purchaseNumber, supplierName, supplierInvoice, paymentMethod, "
      "notes, totalAmount, totalQuantity, itemsJson, createdAt, updatedAt) VALUES (?1, 'owner-1', ?2, ?3, ?4, ?5, "
      "'cash', ?6, 10000, 20, ?7, ?8, ?8)");
  const char* suppliers[] = {"Atlas", "Sarl El Baraka", "Grossiste Amine", "Cevital", "Ifri"};
  for (int s = 0; s < kPurchases; ++s) {
    const QByteArray when = QStringLiteral("2025-%1-%2T%3:00:00.000")
                                .arg(1 + s % 12, 2, 10, QLatin1Char('0'))
                                .arg(1 + s % 28, 2, 10, QLatin1Char('0'))
                                .arg(8 + s % 10, 2, 10, QLatin1Char('0'))
                                .toUtf8();
    const QByteArray number = QStringLiteral("P-2025-%1").arg(s + 1, 5, 10, QLatin1Char('0')).toUtf8();
    QString items = QStringLiteral("[");
    for (int l = 0; l < kLines; ++l) {
      if (l) items += QLatin1Char(',');
      items += QStringLiteral(
                   "{\"productId\":%1,\"name\":\"Produit %2\",\"quantity\":2,\"purchaseCost\":500,"
                   "\"stockBefore\":10,\"stockAfter\":12}")
                   .arg(1000000 + (s * 37 + l * 101) % 20000)
                   .arg((s * 37 + l * 101) % 20000);
    }
    items += QLatin1Char(']');
    const QByteArray json = items.toUtf8();
    const QByteArray invoice = QStringLiteral("F%1").arg(s * 7).toUtf8();
    sqlite3_bind_int64(purchase, 1, s + 1);
    sqlite3_bind_text(purchase, 2, s % 20 == 0 ? "payment" : (s % 10 == 0 ? "return" : "purchase"), -1, SQLITE_STATIC);
    sqlite3_bind_text(purchase, 3, number.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(purchase, 4, suppliers[s % 5], -1, SQLITE_STATIC);
    sqlite3_bind_text(purchase, 5, invoice.constData(), -1, SQLITE_TRANSIENT);
    if (s % 3 == 0)
      sqlite3_bind_text(purchase, 6, "livraison du matin", -1, SQLITE_STATIC);
    else
      sqlite3_bind_null(purchase, 6);
    sqlite3_bind_text(purchase, 7, json.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(purchase, 8, when.constData(), -1, SQLITE_TRANSIENT);
    stepReset(purchase, db);
  }
  sqlite3_finalize(purchase);
  bench::finishFixture(store);
}

struct Store {
  AppDatabase db;
  std::shared_ptr<PurchaseRepositoryImpl> repo;
  QList<Purchase> loaded;
  PurchaseListIndex index;

  Store() {
    // As the program does at start.
    keepFreedMemoryForReuse();
    bench::openCachedFixture(db, bench::sizedFileName(QStringLiteral("vyk_purchases_list_bench_v1.db")), buildFixture);
    auto local = std::make_shared<PurchaseLocalDataSource>(db, [] { return std::optional<ActorStamp>(); });
    local->ensureIndexes();
    repo = std::make_shared<PurchaseRepositoryImpl>(CloudGate{}, local);
    loaded = purchasesWithoutPayments(repo->getPurchasesByUser(kOwner).valueOr({}));
    index.reset(loaded, QDate::currentDate());
  }
  static Store& get() {
    static Store store;
    return store;
  }
};

// The same statements' raw run beside each of ours, untimed, in the same
// moments of a loaded machine: the counters give the two sums (ours, raw) and
// their ratio. The two take turns at running first, so neither always finds
// the caches the other warmed.
class RawBeside {
 public:
  RawBeside(sqlite3* db, const std::function<void()>& ours) : replay_(db, bench::recordStatements(db, ours)) {}
  template <typename Ours>
  void turn(benchmark::State& state, Ours&& ours) {
    const bool rawFirst = turns_++ % 2 == 0;
    if (rawFirst) runRaw(state);
    const auto start = Clock::now();
    ours();
    ours_ += Clock::now() - start;
    if (!rawFirst) runRaw(state);
  }
  void report(benchmark::State& state) const {
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    state.counters["oursBesideMs"] = benchmark::Counter(ms(ours_), benchmark::Counter::kAvgIterations);
    state.counters["rawBesideMs"] = benchmark::Counter(ms(raw_), benchmark::Counter::kAvgIterations);
    state.counters["ratioBeside"] = raw_.count() > 0 ? double(ours_.count()) / double(raw_.count()) : 0.0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  void runRaw(benchmark::State& state) {
    state.PauseTiming();
    const auto start = Clock::now();
    benchmark::DoNotOptimize(replay_.run());
    raw_ += Clock::now() - start;
    state.ResumeTiming();
  }
  bench::StatementReplay replay_;
  Clock::duration ours_{}, raw_{};
  qint64 turns_ = 0;
};

// The whole list read in place, as the purchases screen reads it when its
// rows do not come from the local table on the worker (tests, the cloud's
// list): every row of the account, newest first, payments left out. The
// list is let go within the timing, as the screen lets the one it replaces go.
void BM_LoadPurchasesList(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_LoadPurchasesRawSqlite");
  RawBeside beside(s.db.db(), [&] { (void)s.repo->getPurchasesByUser(kOwner); });
  for (auto _ : state) {
    beside.turn(state, [&] {
      auto rows = s.repo->getPurchasesByUser(kOwner);
      if (rows.isFailure()) state.SkipWithError("read failed");
      const QList<Purchase> list = purchasesWithoutPayments(std::move(rows.data()));
      benchmark::DoNotOptimize(list.size());
    });
  }
  state.counters["rows"] = s.loaded.size();
  beside.report(state);
}
BENCHMARK(BM_LoadPurchasesList)->Unit(benchmark::kMillisecond);

// What the worker reads for the screen once the first page shows: the whole
// list without payments, as entities. The worker lets the previous list go
// after the read, on a pool thread (BM_DropWholeList is what that costs), so
// each result here is freed outside the timing. The raw run goes beside each
// read (RawBeside), after the free.
void BM_LoadWholeListOnWorker(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_LoadWholeList_RawSameStatements");
  bench::reportSize(state, kPurchases);
  RawBeside beside(s.db.db(), [&] { (void)PurchaseLocalDataSource::listPurchasesOrThrow(s.db, kOwner); });
  QList<Purchase> rows;
  for (auto _ : state) {
    state.PauseTiming();
    rows = {};
    state.ResumeTiming();
    beside.turn(state, [&] {
      rows = PurchaseLocalDataSource::listPurchasesOrThrow(s.db, kOwner);
      benchmark::DoNotOptimize(rows.size());
    });
  }
  beside.report(state);
}
BENCHMARK(BM_LoadWholeListOnWorker)->Unit(benchmark::kMillisecond);

// The statements the whole list's read ran, recorded once and replayed
// through the C API, every cell read as its type.
void BM_LoadWholeList_RawSameStatements(benchmark::State& state) {
  Store& s = Store::get();
  bench::StatementReplay replay(
      s.db.db(), bench::recordStatements(s.db.db(), [&] { (void)PurchaseLocalDataSource::listPurchasesOrThrow(s.db, kOwner); }));
  for (auto _ : state) benchmark::DoNotOptimize(replay.run());
  state.counters["statements"] = double(replay.size());
}
BENCHMARK(BM_LoadWholeList_RawSameStatements)->Unit(benchmark::kMillisecond);

// What the screen does in place on opening: the first page and the totals.
void BM_FirstPageAndTotals(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_FirstPageAndTotalsRawSqlite");
  PurchaseLocalDataSource& local = s.repo->local();
  const QDate today = QDate::currentDate();
  for (auto _ : state) {
    const auto page = local.getListPage(kOwner, 100, 0);
    const auto totals = local.getListTotals(kOwner, today);
    if (page.isFailure() || totals.isFailure()) state.SkipWithError("read failed");
    QList<Purchase> rows;
    for (const PurchaseModel& m : page.data()) rows << Purchase::fromModel(m);
    benchmark::DoNotOptimize(rows.size());
    benchmark::DoNotOptimize(totals.data().netTotal);
  }
}
BENCHMARK(BM_FirstPageAndTotals)->Unit(benchmark::kMillisecond);

// The statements the page and the totals ran, recorded once and replayed
// through the C API, every cell read as its type.
void BM_FirstPageAndTotalsRawSqlite(benchmark::State& state) {
  Store& s = Store::get();
  PurchaseLocalDataSource& local = s.repo->local();
  const QDate today = QDate::currentDate();
  bench::StatementReplay replay(s.db.db(), bench::recordStatements(s.db.db(), [&] {
                                  (void)local.getListPage(kOwner, 100, 0);
                                  (void)local.getListTotals(kOwner, today);
                                }));
  for (auto _ : state) benchmark::DoNotOptimize(replay.run());
  state.counters["statements"] = double(replay.size());
}
BENCHMARK(BM_FirstPageAndTotalsRawSqlite)->Unit(benchmark::kMillisecond);

// The statement the repository ran for those rows, recorded once and
// replayed through the C API, every cell read as its type (the program reads
// numbers as numbers: reading them as text would make SQLite format each).
void BM_LoadPurchasesRawSqlite(benchmark::State& state) {
  Store& s = Store::get();
  bench::StatementReplay replay(s.db.db(),
                                bench::recordStatements(s.db.db(), [&] { (void)s.repo->getPurchasesByUser(kOwner); }));
  for (auto _ : state) benchmark::DoNotOptimize(replay.run());
  state.counters["statements"] = double(replay.size());
}
BENCHMARK(BM_LoadPurchasesRawSqlite)->Unit(benchmark::kMillisecond);

// The list's own statement (payments left out, ties by id) through the C
// API, every column taken as text: what the worker's read costs in SQLite.
void BM_LoadListStatementRawSqlite(benchmark::State& state) {
  Store& s = Store::get();
  sqlite3* db = s.db.db();
  sqlite3_stmt* read = prepare(db,
                               "SELECT * FROM \"Purchase\" WHERE createdById = ?1 AND COALESCE(kind, 'purchase') != "
                               "'payment' ORDER BY \"createdAt\" DESC, id DESC");
  for (auto _ : state) {
    sqlite3_bind_text(read, 1, "owner-1", -1, SQLITE_STATIC);
    qint64 bytes = 0;
    const int columns = sqlite3_column_count(read);
    int rc;
    while ((rc = sqlite3_step(read)) == SQLITE_ROW)
      for (int c = 0; c < columns; ++c)
        if (sqlite3_column_text(read, c)) bytes += sqlite3_column_bytes(read, c);
    check(rc == SQLITE_DONE ? SQLITE_OK : rc, db);
    sqlite3_reset(read);
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(read);
}
BENCHMARK(BM_LoadListStatementRawSqlite)->Unit(benchmark::kMillisecond);

// What the screen does with the whole list once it arrives: the search texts
// prepared for every row.
void BM_IndexWholeList(benchmark::State& state) {
  Store& s = Store::get();
  for (auto _ : state) {
    PurchaseListIndex index;
    index.reset(s.loaded, PurchaseListTotals{});
    benchmark::DoNotOptimize(index.rows().size());
  }
}
BENCHMARK(BM_IndexWholeList)->Unit(benchmark::kMillisecond);

// What a reload lets go once the new whole list is read: the list and search
// texts held so far, freed on a pool thread.
void BM_DropWholeList(benchmark::State& state) {
  Store& s = Store::get();
  for (auto _ : state) {
    state.PauseTiming();
    PurchaseListIndex index;
    index.reset(PurchaseLocalDataSource::listPurchasesOrThrow(s.db, kOwner), PurchaseListTotals{});
    state.ResumeTiming();
    index = PurchaseListIndex();
    benchmark::DoNotOptimize(index.rows().size());
  }
}
BENCHMARK(BM_DropWholeList)->Unit(benchmark::kMillisecond);

// One keystroke of the search over the loaded list (the goal is one 16 ms
// frame); the totals are computed once per load (BM_ListTotals).
void BM_SearchKeystroke(benchmark::State& state) {
  Store& s = Store::get();
  const QStringList queries = {QStringLiteral("p"), QStringLiteral("produit 19"), QStringLiteral("baraka"),
                               QStringLiteral("f7"), QStringLiteral("zzz")};
  int i = 0;
  for (auto _ : state) {
    // What the screen does: every match found, the first page of rows taken.
    const QString& q = queries.at(i++ % queries.size());
    const QList<int> hits = s.index.match(q);
    QList<Purchase> page;
    for (int r = 0; r < std::min<int>(100, hits.size()); ++r) page << s.index.rows().at(hits.at(r));
    benchmark::DoNotOptimize(page.size());
  }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// One keystroke as the screen runs it over the whole list: the search a
// slice of text per turn of the event loop (the screen's slice), the first
// page shown from the first slices. maxUiPauseMs: the longest slice.
void BM_SearchKeystrokeSliced(benchmark::State& state) {
  Store& s = Store::get();
  bench::reportSize(state, kPurchases);
  const QStringList queries = {QStringLiteral("p"), QStringLiteral("produit 19"), QStringLiteral("baraka"),
                               QStringLiteral("f7"), QStringLiteral("zzz")};
  constexpr qsizetype kSlice = qsizetype(1) << 20;
  bench::UiPauseMeter meter;
  bench::WorstPause worst;
  int i = 0;
  for (auto _ : state) {
    const QString q = PurchaseListIndex::searchQuery(queries.at(i++ % queries.size()));
    QList<int> hits;
    int from = 0;
    meter.start();
    while (from < s.index.rows().size()) {
      from = s.index.matchSome(q, from, kSlice, hits);
      meter.turn();
    }
    meter.stop();
    worst.note(meter);
    benchmark::DoNotOptimize(hits.size());
  }
  bench::reportUiPause(state, worst);
}
BENCHMARK(BM_SearchKeystrokeSliced)->Unit(benchmark::kMillisecond);

// The same without the prepared texts (every field lower-cased per keystroke).
void BM_SearchKeystrokeUnprepared(benchmark::State& state) {
  Store& s = Store::get();
  for (auto _ : state) benchmark::DoNotOptimize(filterPurchases(s.loaded, QStringLiteral("produit 19")).size());
}
BENCHMARK(BM_SearchKeystrokeUnprepared)->Unit(benchmark::kMillisecond);

void BM_ListTotals(benchmark::State& state) {
  Store& s = Store::get();
  const QDate today = QDate::currentDate();
  for (auto _ : state) benchmark::DoNotOptimize(purchaseListTotals(s.loaded, today).netTotal);
}
BENCHMARK(BM_ListTotals)->Unit(benchmark::kMillisecond);

// The screen's refresh as the program runs it: the first page read in place
// and shown, the totals and the whole list (prepared for the search) read on
// the read worker and taken in as they come, the list shown before let go on
// a pool thread. maxUiPauseMs: the UI thread's longest pause until both came,
// with an idle loop's longest gap on a thread of its own meanwhile (the loaded
// machine's share of the pause).
void BM_PurchasesRefresh(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_PurchasesRefresh_RawSameStatements");
  bench::reportSize(state, kPurchases);
  std::shared_ptr<ReadWorker> reads = ReadWorker::makeFor(s.db);
  PurchaseLocalDataSource& local = s.repo->local();
  QObject receiver;
  PurchaseListIndex shown;
  bench::UiPauseMeter meter;
  bench::WorstPause worst;
  double idle = 0;
  for (auto _ : state) {
    bool totalsIn = false, wholeIn = false;
    bench::IdleLoopSide idleSide;
    meter.start();
    auto page = local.getListPage(kOwner, 100, 0);
    if (page.isFailure()) {
      state.SkipWithError("page read failed");
      break;
    }
    QList<Purchase> first;
    first.reserve(page.data().size());
    for (PurchaseModel& m : page.data()) first << Purchase::fromModel(std::move(m));
    auto previous = std::make_shared<PurchaseListIndex>(std::move(shown));
    shown.reset(std::move(first), previous->totals());
    const QDate today = QDate::currentDate();
    reads->run(
        &receiver, QStringLiteral("purchasesTotals"),
        [today](ReadContext& c) { return PurchaseLocalDataSource::listTotalsOrThrow(c.db(), kOwner, today); },
        [&](Result<PurchaseListTotals> summed) {
          if (summed.isSuccess()) shown.setTotals(summed.data());
          totalsIn = true;
        });
    reads->run(
        &receiver, QStringLiteral("purchasesList"),
        [previous](ReadContext& c) {
          PurchaseListIndex index;
          index.reset(PurchaseLocalDataSource::listPurchasesOrThrow(c.db(), kOwner), PurchaseListTotals{});
          workPool().start([previous] { *previous = PurchaseListIndex(); });
          return index;
        },
        [&](Result<PurchaseListIndex> whole) {
          if (whole.isSuccess()) {
            const PurchaseListTotals summed = shown.totals();
            shown = std::move(whole.data());
            shown.setTotals(summed);
          }
          wholeIn = true;
        });
    previous.reset();
    if (!meter.pumpUntil([&] { return totalsIn && wholeIn; })) state.SkipWithError("the list never came");
    meter.stop();
    idleSide.stop();
    worst.note(meter);
    idle = std::max(idle, idleSide.longestMs());
  }
  state.counters["rowsShown"] = double(shown.rows().size());
  bench::reportUiPause(state, worst);
  state.counters["idleLoopMaxPauseMs"] = idle;
}
BENCHMARK(BM_PurchasesRefresh)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The refresh's reads through the C API: the statements of the first page,
// the totals and the whole list, recorded once and replayed one after the
// other on one connection, every cell read as its type. The search texts the
// worker prepares for every row (BM_IndexWholeList, a third of the refresh)
// have no raw counterpart.
void BM_PurchasesRefresh_RawSameStatements(benchmark::State& state) {
  Store& s = Store::get();
  PurchaseLocalDataSource& local = s.repo->local();
  const QDate today = QDate::currentDate();
  bench::StatementReplay replay(s.db.db(), bench::recordStatements(s.db.db(), [&] {
                                  (void)local.getListPage(kOwner, 100, 0);
                                  (void)PurchaseLocalDataSource::listTotalsOrThrow(s.db, kOwner, today);
                                  (void)PurchaseLocalDataSource::listPurchasesOrThrow(s.db, kOwner);
                                }));
  for (auto _ : state) benchmark::DoNotOptimize(replay.run());
  state.counters["statements"] = double(replay.size());
}
BENCHMARK(BM_PurchasesRefresh_RawSameStatements)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
