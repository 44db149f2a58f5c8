// The catalog's hot reads on a store of 100 000 products (a year's size,
// VYK_BENCH_SIZE), each beside the raw SQLite cost of the same work: the
// picker's search page (40 rows), the product list's page (30 rows) for a
// common word (the statements the search ran, replayed through the C API),
// and a barcode lookup.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "bench_store.h"
#include "catalog/product_repository.h"
#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "support/bench_size.h"
#include "support/statement_replay.h"

namespace pos {
namespace {

using catalog_bench::kOwner;
using catalog_bench::kProducts;
using catalog_bench::Store;

ProductSearch pageFor(const QString& text, int limit) {
  ProductSearch q;
  q.ownerId = kOwner;
  q.text = text;
  q.limit = limit;
  return q;
}

// The statements the search of a page ran, recorded once and replayed
// through the C API, every cell read.
void rawSearch(benchmark::State& state, int limit) {
  Store& s = Store::get();
  sqlite3* db = s.db.db();
  const auto statements = bench::recordStatements(db, [&] { (void)s.repo->search(pageFor(QStringLiteral("cola"), limit)); });
  bench::StatementReplay replay(db, statements);
  for (auto _ : state) {
    if (replay.run() < limit) state.SkipWithError("short page");
  }
  state.counters["statements"] = double(replay.size());
}

void BM_PickerSearchPage(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_PickerSearchPage_RawSqlite");
  bench::reportSize(state, kProducts);
  for (auto _ : state) {
    auto r = s.repo->search(pageFor(QStringLiteral("cola"), 40));
    if (r.isFailure() || r.data().size() != 40) state.SkipWithError("search failed");
    benchmark::DoNotOptimize(r);
  }
}
void BM_PickerSearchPage_RawSqlite(benchmark::State& state) { rawSearch(state, 40); }

void BM_ListPage(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_ListPage_RawSqlite");
  bench::reportSize(state, kProducts);
  for (auto _ : state) {
    auto r = s.repo->search(pageFor(QStringLiteral("cola"), 30));
    if (r.isFailure() || r.data().size() != 30) state.SkipWithError("search failed");
    benchmark::DoNotOptimize(r);
  }
}
void BM_ListPage_RawSqlite(benchmark::State& state) { rawSearch(state, 30); }

void BM_ListPageNoText(benchmark::State& state) {
  Store& s = Store::get();
  for (auto _ : state) {
    auto r = s.repo->search(pageFor(QString(), 30));
    benchmark::DoNotOptimize(r);
  }
}

void BM_BarcodeLookup(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_BarcodeLookup_RawSqlite");
  bench::reportSize(state, kProducts);
  int i = 0;
  for (auto _ : state) {
    const QString code = QStringLiteral("613%1").arg((i++ * 7919) % kProducts, 10, 10, QLatin1Char('0'));
    auto r = s.repo->findByBarcode(kOwner, code);
    if (r.isFailure() || !r.data()) state.SkipWithError("not found");
    benchmark::DoNotOptimize(r);
  }
}

// The same lookup through the program's own statement (each code column
// probed through its own index), prepared once, reading every column.
void BM_BarcodeLookup_RawSqlite(benchmark::State& state) {
  Store& s = Store::get();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(s.db.db(),
                     "WITH \"found\" AS MATERIALIZED (SELECT * FROM \"Product\" WHERE \"createdById\" = ?1 AND "
                     "\"barcode\" = ?2 UNION ALL SELECT * FROM \"Product\" WHERE \"createdById\" = ?1 AND \"barcode2\" = "
                     "?2) SELECT * FROM \"found\" ORDER BY \"name\" COLLATE NOCASE, \"createdAt\", \"categoryId\", \"id\" "
                     "LIMIT 1",
                     -1, &stmt, nullptr);
  int i = 0;
  for (auto _ : state) {
    const QByteArray code = QStringLiteral("613%1").arg((i++ * 7919) % kProducts, 10, 10, QLatin1Char('0')).toUtf8();
    sqlite3_bind_text(stmt, 1, "owner-1", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, code.constData(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) != SQLITE_ROW) state.SkipWithError("not found");
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}

// The plainest indexed point query: one row by primary key.
void BM_PointQueryById_RawSqlite(benchmark::State& state) {
  Store& s = Store::get();
  QList<qint64> ids;
  for (const auto& row : s.db.select(QStringLiteral("SELECT \"id\" FROM \"Product\" LIMIT 1000")))
    ids << row.value(QStringLiteral("id")).toLongLong();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(s.db.db(), "SELECT * FROM \"Product\" WHERE \"id\" = ?1", -1, &stmt, nullptr);
  int i = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(stmt, 1, ids[i++ % ids.size()]);
    if (sqlite3_step(stmt) != SQLITE_ROW) state.SkipWithError("not found");
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}

BENCHMARK(BM_PickerSearchPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickerSearchPage_RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPage_RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPageNoText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarcodeLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarcodeLookup_RawSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointQueryById_RawSqlite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pos

BENCHMARK_MAIN();
