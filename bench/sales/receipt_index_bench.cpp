// The receipt counter's index on a file an older copy made (1 200 000 sales
// a year of a busy shop, 100 000 a month): built off the UI thread in one
// long write, with the UI thread's longest pause and how long the file's
// other writes were refused meanwhile, beside the same CREATE INDEX run
// straight on the connection; and the next number's lookup by text (before
// the index) and through the index.

#include <benchmark/benchmark.h>

#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/cached_fixture.h"
#include "support/raw_sqlite.h"
#include "support/ui_pause.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <algorithm>
#include <optional>

#include "data/db/app_database.h"
#include "sales/transaction_local_data_source.h"

namespace pos {
namespace {

// Also the answer nextNumber expects: a full month's numbers run from 1 to this value, so the
// highest one equals it.
constexpr int kSalesPerMonth = 100000;
const QString kOwner = QStringLiteral("owner-1");
// The month buildFixture fills first: sale 0 falls in month 12 of year 26.
const QString kBusiestPrefix = QStringLiteral("AB-1226-");

// Half a year gives 600000 sales; the lower bound of 1 keeps the store from being empty.
int salesCount() { return std::max(1, int(1200000 * bench::readBenchSize().years)); }

// Sales as an older copy stored them: numbered per month ("AB-MMYY-NNNN"),
// with every index but the counter's.
void buildFixture(AppDatabase& store) {
  sqlite3* db = store.db();
  bench::beginFixture(store);
  sqlite3_stmt* sale = bench::prepare(
      db,
      "INSERT INTO \"Transaction\" (id, receiptNumber, paymentMethod, createdById, receivedAmount, returnAmount, "
      "totalAmount, totalOrderedProduct, saleType, kind, createdAt, updatedAt) VALUES (?1, ?2, 'cash', 'owner-1', "
      "100, 0, 100, 1, 'retail', 'sale', ?3, ?3)");
  const int sales = salesCount();
  for (int s = 0; s < sales; ++s) {
    // Sales go backwards in time, one month per 100000. Sale 250000 gets month 10 of year 26 and
    // number AB-1026-50001; sale 1200000 starts year 25 as AB-1225-0001.
    const int month = 12 - (s / kSalesPerMonth) % 12;
    const int year = 26 - s / (kSalesPerMonth * 12);
    // Four digits is a minimum width, so numbers past 9999 grow longer. Text order then differs
    // from number order: "99999" sorts after "100000".
    const QByteArray number = QStringLiteral("AB-%1%2-%3")
                                  .arg(month, 2, 10, QLatin1Char('0'))
                                  .arg(year, 2, 10, QLatin1Char('0'))
                                  .arg(s % kSalesPerMonth + 1, 4, 10, QLatin1Char('0'))
                                  .toUtf8();
    const QByteArray when =
        QStringLiteral("20%1-%2-01T10:00:00.000").arg(year).arg(month, 2, 10, QLatin1Char('0')).toUtf8();
    sqlite3_bind_int64(sale, 1, s + 1);
    // SQLite must copy the text, as the byte arrays die at the end of each turn while the prepared
    // statement lives on.
    sqlite3_bind_text(sale, 2, number.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(sale, 3, when.constData(), -1, SQLITE_TRANSIENT);
    bench::stepReset(sale, db);
  }
  sqlite3_finalize(sale);
  // Made after the rows, so each index is built in one go instead of being updated at each insert.
  for (const QString& sql : TransactionLocalDataSource::indexStatements()) store.exec(sql);
  bench::finishFixture(store);
}

// One connection shared by the benchmarks here. An index made or dropped by one is still so for
// the next, which is why each sets the state it needs first.
AppDatabase& store() {
  static AppDatabase db;
  if (!db.isOpen()) {
    bench::openCachedFixture(db, QStringLiteral("vyk_receipt_index_bench_%1_v1.db").arg(bench::readBenchSize().name),
                             buildFixture);
  }
  return db;
}

// Accepts an index already gone. The checkpoint follows the drop so that its pages are not left
// for the timed work; if it fails, the run aborts rather than time a different starting state.
void dropCounterIndex(AppDatabase& db) {
  db.exec(QStringLiteral("DROP INDEX IF EXISTS \"idx_transaction_owner_receipt_counter\""));
  if (db.checkpoint().isFailure()) std::abort();
}

// Brings the index into the asked state before the data source is created, then times the lookup
// alone.
void nextNumber(benchmark::State& state, bool indexed) {
  AppDatabase& db = store();
  if (indexed && !TransactionLocalDataSource::hasReceiptCounterIndex(db))
    db.exec(TransactionLocalDataSource::receiptCounterIndexStatement());
  if (!indexed) dropCounterIndex(db);
  TransactionLocalDataSource local(db, {}, 0);
  // Stops a lookup from being reported under the wrong name if the data source sees another index
  // state.
  if (local.receiptCounterIndexed() != indexed) state.SkipWithError("the index is not as asked");
  for (auto _ : state) {
    const auto last = local.maxNumberSequence(QStringLiteral("receiptNumber"), kOwner, kBusiestPrefix);
    if (last.isFailure() || last.data() != kSalesPerMonth) state.SkipWithError("wrong number");
  }
  bench::reportSize(state, salesCount());
}

void BM_NextReceiptNumber_ByText(benchmark::State& state) { nextNumber(state, false); }
void BM_NextReceiptNumber_Indexed(benchmark::State& state) { nextNumber(state, true); }

// Each pass drops the index untimed, starts the build, then runs the event loop until the callback
// answers, trying short writes in between.
void BM_ReceiptCounterIndexLater(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_RawReceiptCounterIndex");
  AppDatabase& db = store();
  bench::UiPauseMeter meter;
  bench::WorstPause worst;
  double longestRefusedMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    dropCounterIndex(db);
    state.ResumeTiming();
    meter.start();
    // Empty means no answer yet, which ends the wait only once set; false is an answer too, and is
    // reported as an error below.
    std::optional<bool> made;
    QObject owner;
    TransactionLocalDataSource::buildReceiptCounterIndexLater(db, &owner, [&](bool there) { made = there; });
    // A short write of the till every 20 ms: refused busy while the index is built.
    QElapsedTimer sinceWrite, refused;
    sinceWrite.start();
    // Measures from the first refusal to the next write that succeeds. Refused at 20, 40 and 60 ms
    // and accepted at 80 ms, it notes about 60 ms, so the figure is only as fine as the interval
    // between tries.
    const auto tryWrite = [&] {
      try {
        db.run(QStringLiteral("UPDATE \"User\" SET name = 'Shop' WHERE id = ?"), {kOwner});
        if (refused.isValid()) longestRefusedMs = std::max(longestRefusedMs, double(refused.nsecsElapsed()) / 1e6);
        refused.invalidate();
      } catch (const DatabaseException& e) {
        // Only a busy file is expected here; another database error ends the run.
        if (e.kind() != DatabaseError::busy) throw;
        if (!refused.isValid()) refused.start();
      }
    };
    // The condition also does the writing, so the tries share this thread with the event loop and
    // count in its pauses.
    if (!meter.pumpUntil([&] {
          if (sinceWrite.elapsed() >= 20) {
            sinceWrite.restart();
            tryWrite();
          }
          return made.has_value();
        }))
      state.SkipWithError("the build never answered");
    // Closes a refusal still open when the build answers; without it that last span would not be
    // counted.
    tryWrite();
    meter.stop();
    worst.note(meter);
    if (!made.value_or(false) || !TransactionLocalDataSource::hasReceiptCounterIndex(db))
      state.SkipWithError("no index");
  }
  bench::reportUiPause(state, worst);
  // The longest span over all passes, since the value is not reset between them.
  state.counters["refusedWritesMs"] = longestRefusedMs;
  bench::reportSize(state, salesCount());
}

// Runs the same statement text on this thread, with the drop kept out of the timing.
void BM_RawReceiptCounterIndex(benchmark::State& state) {
  AppDatabase& db = store();
  const QByteArray sql = TransactionLocalDataSource::receiptCounterIndexStatement().toUtf8();
  for (auto _ : state) {
    state.PauseTiming();
    dropCounterIndex(db);
    state.ResumeTiming();
    bench::check(sqlite3_exec(db.db(), sql.constData(), nullptr, nullptr, nullptr), db.db());
  }
  bench::reportSize(state, salesCount());
}

BENCHMARK(BM_NextReceiptNumber_ByText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NextReceiptNumber_Indexed)->Unit(benchmark::kMicrosecond);
// A fixed count, as each pass has to drop and rebuild the whole index.
BENCHMARK(BM_ReceiptCounterIndexLater)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawReceiptCounterIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace pos

// The wait for the index build pumps events, which needs an application object but no screen.
int main(int argc, char** argv) { return pos::bench::runBenchmarks<QCoreApplication>(argc, argv); }
