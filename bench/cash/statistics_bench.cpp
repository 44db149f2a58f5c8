// The statistics report of a busy store: 1 000 000 sale lines over two years
// (a year's size, VYK_BENCH_SIZE), 100 000 products, 5 000 customers and
// 20 000 purchases of 10 lines, for the current month and for all time (also
// on the read worker, with the UI thread's longest pause); beside the same statements (captured from
// one run, values written in) stepped through the SQLite C API, the passes'
// own aggregate replaced by one that only reads each cell. Also the save of a
// sale on the writing connection while the report runs as a read job.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include "../catalog/bench_store.h"
#include "cash/report_indexes.h"
#include "cash/statistics_notifier.h"
#include "cash/statistics_repository.h"
#include "data/db/read_worker.h"
#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/idle_loop_side.h"
#include "support/ui_pause.h"

namespace pos {
namespace {

using catalog_bench::kOwner;

// A million sale lines at a year's size (VYK_BENCH_SIZE).
int saleLines() { return bench::scaled(1000000, 10000); }

catalog_bench::Store& store() {
  static catalog_bench::Store& s = []() -> catalog_bench::Store& {
    catalog_bench::Store& base = catalog_bench::Store::get();
    catalog_bench::addTradeHistory(base, saleLines());
    // As the program makes them at start.
    if (!ensureReportIndexes(base.db)) std::abort();
    base.db.exec(QStringLiteral("ANALYZE"));
    return base;
  }();
  return s;
}

// The statements one report runs, with their values written in.
QStringList capturedStatements(StatisticsPeriod period) {
  static QStringList captured;
  captured.clear();
  sqlite3* raw = store().db.db();
  sqlite3_trace_v2(
      raw, SQLITE_TRACE_STMT,
      [](unsigned, void*, void* p, void*) -> int {
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
        if (sql) captured << QString::fromUtf8(sql);
        sqlite3_free(sql);
        return 0;
      },
      nullptr);
  StatisticsLocalDataSource local(store().db);
  StatisticsRepositoryImpl repo(local);
  const auto r = loadStatisticsReport(repo, period, QDateTime::currentDateTime(), {}, {}, kOwner);
  sqlite3_trace_v2(raw, 0, nullptr, nullptr);
  if (r.isFailure()) std::abort();
  return captured;
}

void runReport(benchmark::State& state, StatisticsPeriod period) {
  bench::pairWithRaw(state, period == StatisticsPeriod::month ? "BM_RawSqlite_Month" : "BM_RawSqlite_All");
  StatisticsLocalDataSource local(store().db);
  StatisticsRepositoryImpl repo(local);
  for (auto _ : state) {
    const auto r = loadStatisticsReport(repo, period, QDateTime::currentDateTime(), {}, {}, kOwner);
    if (r.isFailure()) state.SkipWithError(r.error().toString().toUtf8().constData());
    benchmark::DoNotOptimize(r);
  }
  state.counters["saleLines"] = saleLines();
}

// The report's passes hand their rows to an aggregate of ours; here the
// same rows go to one that only reads every cell.
void rawFoldStep(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto* sink = static_cast<qint64*>(sqlite3_user_data(context));
  for (int c = 1; c < argc; ++c)
    *sink += sqlite3_value_type(argv[c]) == SQLITE_TEXT ? sqlite3_value_bytes(argv[c]) : sqlite3_value_int64(argv[c]);
}

void runRaw(benchmark::State& state, StatisticsPeriod period) {
  sqlite3* raw = store().db.db();
  static qint64 folded = 0;
  sqlite3_create_function_v2(raw, "raw_fold", -1, SQLITE_UTF8, &folded, nullptr, rawFoldStep,
                             [](sqlite3_context* c) { sqlite3_result_null(c); }, nullptr);
  QList<sqlite3_stmt*> statements;
  for (QString sql : capturedStatements(period)) {
    sql.replace(QStringLiteral("stats_fold("), QStringLiteral("raw_fold("));
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) std::abort();
    statements << st;
  }
  for (auto _ : state) {
    qint64 sink = 0;
    for (sqlite3_stmt* st : statements) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
          if (sqlite3_column_type(st, c) == SQLITE_TEXT)
            sink += sqlite3_column_bytes(st, c);
          else
            sink += sqlite3_column_int64(st, c);
        }
      }
      sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(sink);
  }
  benchmark::DoNotOptimize(folded);
  for (sqlite3_stmt* st : statements) sqlite3_finalize(st);
  state.counters["statements"] = statements.size();
}

void BM_LoadStatisticsReport_Month(benchmark::State& s) { runReport(s, StatisticsPeriod::month); }
void BM_RawSqlite_Month(benchmark::State& s) { runRaw(s, StatisticsPeriod::month); }
void BM_LoadStatisticsReport_All(benchmark::State& s) { runReport(s, StatisticsPeriod::all); }
void BM_RawSqlite_All(benchmark::State& s) { runRaw(s, StatisticsPeriod::all); }
BENCHMARK(BM_LoadStatisticsReport_Month)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSqlite_Month)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStatisticsReport_All)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(3, 2));
BENCHMARK(BM_RawSqlite_All)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(3, 2));

// The all-time report as the screen asks it: on the read worker, answered
// through the event loop; the UI thread's longest pause meanwhile, with its
// own CPU inside that pause.
void BM_StatisticsAllOnReadWorker(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_RawSqlite_All");
  auto reads = ReadWorker::makeFor(store().db);
  QObject receiver;
  const StatisticsReportRunner runner = readWorkerStatisticsRunner(reads);
  bench::UiPauseMeter meter;
  bench::WorstPause worst;
  double idle = 0;
  for (auto _ : state) {
    bool answered = false;
    bench::IdleLoopSide idleSide;
    meter.start();
    StatisticsLoadRequest request{StatisticsPeriod::all, QDateTime::currentDateTime(), {}, {}, kOwner};
    runner(&receiver, request, [&](Result<StatisticsReport> r) {
      if (r.isFailure()) state.SkipWithError("report failed");
      answered = true;
    });
    if (!meter.pumpUntil([&] { return answered; })) state.SkipWithError("no answer");
    meter.stop();
    idleSide.stop();
    worst.note(meter);
    idle = std::max(idle, idleSide.longestMs());
  }
  state.counters["saleLines"] = saleLines();
  bench::reportUiPause(state, worst);
  // An idle loop's longest gap on a thread of its own meanwhile: the
  // loaded machine's share of the pause.
  state.counters["idleLoopMaxPauseMs"] = idle;
}
BENCHMARK(BM_StatisticsAllOnReadWorker)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(3, 2))->UseRealTime();

// One sale of four lines saved on the writing connection, alone or while the
// all-time report runs on the read worker (posted again whenever it ends).
void saveSale(AppDatabase& db, qint64 id) {
  const QString at = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  db.transaction([&] {
    db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount, receivedAmount, kind, createdAt) "
                          "VALUES (?, ?, 400, 400, 'sale', ?)"),
           {id, kOwner, at});
    for (int l = 0; l < 4; ++l)
      db.run(QStringLiteral("INSERT INTO \"OrderedProduct\" (transactionId, productId, quantity, price) VALUES (?, 1, "
                            "1, 100)"),
             {id});
    return 0;
  });
}

void BM_SaleAlone(benchmark::State& state) {
  static qint64 id = 900000000;
  for (auto _ : state) saveSale(store().db, ++id);
}
BENCHMARK(BM_SaleAlone)->Unit(benchmark::kMicrosecond);

void BM_SaleWhileReportRuns(benchmark::State& state) {
  static qint64 id = 800000000;
  auto reads = ReadWorker::makeFor(store().db);
  QObject receiver;
  const StatisticsReportRunner runner = readWorkerStatisticsRunner(reads);
  int reports = 0;
  std::function<void()> post = [&] {
    StatisticsLoadRequest request{StatisticsPeriod::all, QDateTime::currentDateTime(), {}, {}, kOwner};
    runner(&receiver, request, [&](Result<StatisticsReport>) {
      ++reports;
      post();
    });
  };
  post();
  for (auto _ : state) {
    saveSale(store().db, ++id);
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  reads->cancel(&receiver, QStringLiteral("statistics"));
  state.counters["reportsMeanwhile"] = reports;
}
BENCHMARK(BM_SaleWhileReportRuns)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
