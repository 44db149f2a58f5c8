// The customers' totals that every sale, return and payment makes again on
// the UI thread (the list's refresh), in a store after a year of trading
// (VYK_BENCH_SIZE scales the sales and their movements):
// 120 000 sales, a fifth of them to 400 customers, and their 24 000 debts and
// payments. Ours (one grouped read over the covering indexes) beside the old
// way (every movement read and added one by one) and the same two grouped
// statements straight through the SQLite C API. maxHoldMs is the longest one
// refresh held the thread. The store is built once into the temporary folder.

#include <benchmark/benchmark.h>

#include "customer_year_store.h"
#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/raw_sqlite.h"
#include "support/ui_pause.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "cash/report_indexes.h"
#include "customers/customer_account_repository.h"
#include "customers/customer_repository.h"
#include "customers/customers_notifier.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"

namespace pos {
namespace {

using bench::prepare;
using customer_bench::kOwner;
using customer_bench::kSales;
using customer_bench::Store;

template <typename Refresh>
void timed(benchmark::State& state, Refresh&& refresh) {
  qint64 longest = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    benchmark::DoNotOptimize(refresh());
    longest = std::max(longest, t.nsecsElapsed());
  }
  state.counters["maxHoldMs"] = double(longest) / 1e6;
}

// The grouped read in place (tests, tools; the program's before).
void BM_CustomerTotalsInPlace(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_RawGroupedTotals");
  bench::reportSize(state, kSales);
  timed(state, [&] { return s.list->computeTotals(kOwner).totalGives; });
  state.counters["maxUiPauseMs"] = state.counters["maxHoldMs"];
}
BENCHMARK(BM_CustomerTotalsInPlace)->Unit(benchmark::kMillisecond)->Iterations(20);

// The list's totals as the program refreshes them: summed on the read
// worker, answered through the event loop.
void BM_CustomerTotalsOnReadWorker(benchmark::State& state) {
  Store& s = Store::get();
  CustomerSession session;
  session.storeAccountId = [] { return std::optional<QString>(kOwner); };
  session.hasPermission = [](LocalPermission) { return true; };
  CustomersNotifier list(*s.customers, *s.accounts, session);
  bench::pairWithRaw(state, "BM_RawGroupedTotals");
  bench::reportSize(state, kSales);
  list.setReads(ReadWorker::makeFor(s.db));
  int changes = 0;
  QObject::connect(&list, &CustomersNotifier::changed, [&] { ++changes; });
  bench::UiPauseMeter meter;
  bench::WorstPause worst;
  for (auto _ : state) {
    meter.start();
    const int before = changes;
    list.reloadTotals();
    meter.turn();
    meter.pumpUntil([&] { return changes > before; });
    meter.stop();
    worst.note(meter);
  }
  const CustomerTotals inPlace = s.list->computeTotals(kOwner);
  if (list.state().totalGives != inPlace.totalGives || list.state().balances != inPlace.balances)
    state.SkipWithError("other totals");
  bench::reportUiPause(state, worst);
}
BENCHMARK(BM_CustomerTotalsOnReadWorker)->Unit(benchmark::kMillisecond)->Iterations(20);

// The old way: the sales' sum, then every movement read into its model and
// added one by one.
void BM_CustomerTotalsRowByRow(benchmark::State& state) {
  Store& s = Store::get();
  timed(state, [&] {
    CustomerTotals t;
    t.totalPurchases = s.customers->local().purchasesTotal(kOwner).valueOr(0);
    for (const AccountMovement& m : s.accounts->getMovementsByUser(kOwner).valueOr({})) {
      const bool debit = m.type == kDebitMovement;
      if (!debit && m.type != kCreditMovement) continue;
      t.balances[m.customerId] += debit ? m.amount : -m.amount;
      if (!m.transactionId) (debit ? t.totalTakes : t.totalGives) += m.amount;
    }
    return t.totalGives;
  });
}
// Five runs: at ten years each takes seconds, and no pause of the program is measured here.
BENCHMARK(BM_CustomerTotalsRowByRow)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: the same two grouped statements, prepared once, their rows
// summed in place.
void BM_RawGroupedTotals(benchmark::State& state) {
  Store& s = Store::get();
  sqlite3* db = s.db.db();
  sqlite3_stmt* purchases = prepare(db,
                                    "SELECT SUM(totalAmount) FROM \"Transaction\" WHERE createdById = 'owner-1' AND "
                                    "customerId IS NOT NULL");
  sqlite3_stmt* movements = prepare(
      db,
      "SELECT customerId, SUM(CASE WHEN type = 'debit' THEN amount ELSE -amount END), SUM(ABS(amount)), SUM(CASE WHEN "
      "transactionId IS NULL AND type = 'debit' THEN amount ELSE 0 END), SUM(CASE WHEN transactionId IS NULL AND type "
      "= 'credit' THEN amount ELSE 0 END), SUM(typeof(amount) <> 'integer' OR typeof(customerId) <> 'integer') FROM "
      "AccountMovement WHERE createdById = 'owner-1' AND type IN ('debit', 'credit') GROUP BY customerId");
  timed(state, [&] {
    qint64 sum = 0;
    if (sqlite3_step(purchases) == SQLITE_ROW) sum += sqlite3_column_int64(purchases, 0);
    sqlite3_reset(purchases);
    while (sqlite3_step(movements) == SQLITE_ROW) sum += sqlite3_column_int64(movements, 1);
    sqlite3_reset(movements);
    return sum;
  });
  sqlite3_finalize(purchases);
  sqlite3_finalize(movements);
}
BENCHMARK(BM_RawGroupedTotals)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
