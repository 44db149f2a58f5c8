// The product search through the trigram index on the 100 000-product store
// (a year's size, VYK_BENCH_SIZE), beside the LIKE scan it replaces; each
// search beside its raw side, the statements it ran replayed through the C
// API (_RawSameStatements), and the FTS5 lookup alone; the index's start-up
// check and full build; product inserts and updates with the index's TEMP
// triggers beside without them; every keystroke of a typed word.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <memory>

#include "bench_store.h"
#include "catalog/product_repository.h"
#include "catalog/product_search_index.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/entities/record_reader.h"
#include "data/row_keys.h"
#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/statement_replay.h"

namespace pos {
namespace {

using catalog_bench::kOwner;
using catalog_bench::kProducts;
using catalog_bench::Store;

// Waits in the event loop until the index is ready (or gave up).
bool waitForIndex(ProductSearchIndex& index) {
  if (index.isReady()) return true;
  QEventLoop loop;
  QObject::connect(&index, &ProductSearchIndex::stateChanged, &loop, [&](ProductSearchIndex::State s) {
    if (s == ProductSearchIndex::State::ready || s == ProductSearchIndex::State::off) loop.quit();
  });
  // Two minutes a year of products: at ten years the index of a million
  // products takes longer than two minutes on a loaded machine.
  QTimer::singleShot(int(120000 * std::max(1.0, bench::benchSize().years)), &loop, &QEventLoop::quit);
  loop.exec();
  return index.isReady();
}

// The bench store with an index attached to its connection, and a product
// source and repository that search through it.
struct Indexed {
  std::shared_ptr<ReadWorker> reads;
  std::unique_ptr<ProductSearchIndex> index;
  std::shared_ptr<ProductLocalDataSource> local;
  std::shared_ptr<ProductRepositoryImpl> repo;

  Indexed() {
    Store& s = Store::get();
    reads = ReadWorker::makeFor(s.db);
    index = std::make_unique<ProductSearchIndex>(s.db, s.dir.path(), reads);
    local = std::make_shared<ProductLocalDataSource>(s.db);
    local->useSearchIndex(index.get());
    repo = std::make_shared<ProductRepositoryImpl>(CloudGate{}, local);
    index->start();
    if (!waitForIndex(*index)) std::abort();
  }
  static Indexed& get() {
    static Indexed indexed;
    return indexed;
  }
  void setIndexed(bool on) {
    if (!on) {
      index->stop();
      return;
    }
    index->start();
    if (!waitForIndex(*index)) std::abort();
  }
};

ProductSearch pageFor(const QString& text, int limit) {
  ProductSearch q;
  q.ownerId = kOwner;
  q.text = text;
  q.limit = limit;
  return q;
}

// The picker's page (40 rows) through the repository, with the index (_Index)
// and without it (_LikeScan: the name index and the walk of the newest, then
// the scan); BM_SearchPage_RawLikeScan is the plain scan's own statement.
// expected < 0: at least one row.
void searchPage(benchmark::State& state, ProductRepositoryImpl& repo, const QString& text, int expected,
                const char* raw = nullptr) {
  if (raw) bench::pairWithRaw(state, raw);
  bench::reportSize(state, kProducts);
  for (auto _ : state) {
    auto r = repo.search(pageFor(text, 40));
    if (r.isFailure() || (expected < 0 ? r.data().isEmpty() : r.data().size() != expected))
      state.SkipWithError("search failed");
    benchmark::DoNotOptimize(r);
  }
}

// The raw side of a search: the statements it ran, recorded once and
// replayed through the C API, every cell read.
void sameStatements(benchmark::State& state, ProductRepositoryImpl& repo, const QString& text) {
  sqlite3* db = Store::get().db.db();
  const auto statements = bench::recordStatements(db, [&] { (void)repo.search(pageFor(text, 40)); });
  bench::StatementReplay replay(db, statements);
  for (auto _ : state) {
    if (replay.run() == 0) state.SkipWithError("no rows");
  }
  state.counters["statements"] = double(replay.size());
}

// A number typed from a label, found in one barcode (at a year's size).
QString labelNumber() { return QString::number(qint64(kProducts) * 42424 / 100000); }
QString typedBarcode() {
  return QStringLiteral("613%1").arg(qint64(kProducts) * 42424 / 100000, 10, 10, QLatin1Char('0'));
}
void BM_SearchPage_Index(benchmark::State& state) {
  searchPage(state, *Indexed::get().repo, QStringLiteral("cola"), 40, "BM_SearchPage_Index_RawSameStatements");
}
void BM_SearchPage_Index_RawSameStatements(benchmark::State& state) {
  sameStatements(state, *Indexed::get().repo, QStringLiteral("cola"));
}
void BM_SearchPage_LikeScan(benchmark::State& state) {
  Indexed::get();
  searchPage(state, *Store::get().repo, QStringLiteral("cola"), 40, "BM_SearchPage_LikeScan_RawSameStatements");
}
void BM_SearchPage_LikeScan_RawSameStatements(benchmark::State& state) {
  Indexed::get();
  sameStatements(state, *Store::get().repo, QStringLiteral("cola"));
}
// A number typed from a label: one product.
void BM_SearchBarcode_Index(benchmark::State& state) {
  searchPage(state, *Indexed::get().repo, labelNumber(), -1, "BM_SearchBarcode_Index_RawSameStatements");
}
void BM_SearchBarcode_Index_RawSameStatements(benchmark::State& state) {
  sameStatements(state, *Indexed::get().repo, labelNumber());
}
void BM_SearchBarcode_LikeScan(benchmark::State& state) {
  Indexed::get();
  searchPage(state, *Store::get().repo, labelNumber(), -1, "BM_SearchBarcode_LikeScan_RawSameStatements");
}
void BM_SearchBarcode_LikeScan_RawSameStatements(benchmark::State& state) {
  Indexed::get();
  sameStatements(state, *Store::get().repo, labelNumber());
}
// The same search with SQLite's default 2 MB page cache instead of the 64 MB
// the store connection asks for: the 6 250 candidates are fetched by id from
// pages spread over the whole table, so the cache, not the lookup, sets the
// cost.
void BM_SearchPage_Index_DefaultCache(benchmark::State& state) {
  Indexed& ix = Indexed::get();
  Store& s = Store::get();
  s.db.exec(QStringLiteral("PRAGMA main.cache_size = -2000"));
  searchPage(state, *ix.repo, QStringLiteral("cola"), 40);
  s.db.exec(QStringLiteral("PRAGMA main.cache_size = -65536"));
}
// A word in nearly every name: the index narrows nothing.
void BM_SearchCommonWord_Index(benchmark::State& state) {
  searchPage(state, *Indexed::get().repo, QStringLiteral("brand"), 40, "BM_SearchCommonWord_Index_RawSameStatements");
}
void BM_SearchCommonWord_Index_RawSameStatements(benchmark::State& state) {
  sameStatements(state, *Indexed::get().repo, QStringLiteral("brand"));
}
void BM_SearchCommonWord_LikeScan(benchmark::State& state) {
  Indexed::get();
  searchPage(state, *Store::get().repo, QStringLiteral("brand"), 40,
             "BM_SearchCommonWord_LikeScan_RawSameStatements");
}
void BM_SearchCommonWord_LikeScan_RawSameStatements(benchmark::State& state) {
  Indexed::get();
  sameStatements(state, *Store::get().repo, QStringLiteral("brand"));
}
// A common text that starts no name: every product is walked.
void BM_SearchCommonInnerText_Index(benchmark::State& state) {
  searchPage(state, *Indexed::get().repo, QStringLiteral("rand"), 40,
             "BM_SearchCommonInnerText_Index_RawSameStatements");
}
void BM_SearchCommonInnerText_Index_RawSameStatements(benchmark::State& state) {
  sameStatements(state, *Indexed::get().repo, QStringLiteral("rand"));
}
void BM_SearchCommonInnerText_LikeScan(benchmark::State& state) {
  Indexed::get();
  searchPage(state, *Store::get().repo, QStringLiteral("rand"), 40,
             "BM_SearchCommonInnerText_LikeScan_RawSameStatements");
}
void BM_SearchCommonInnerText_LikeScan_RawSameStatements(benchmark::State& state) {
  Indexed::get();
  sameStatements(state, *Store::get().repo, QStringLiteral("rand"));
}

// The calling thread's CPU time: a loaded machine stretches wall times.
qint64 threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Typing a word letter by letter, each keystroke's page as the picker asks
// it; maxKeystrokeMs is the slowest keystroke of all iterations (wall time),
// maxKeystrokeCpuMs the same in the thread's CPU time.
void typeWord(benchmark::State& state, const QString& word) {
  ProductRepositoryImpl& repo = *Indexed::get().repo;
  qint64 slowestNs = 0;
  qint64 slowestCpuNs = 0;
  for (auto _ : state) {
    for (int n = 1; n <= word.size(); ++n) {
      QElapsedTimer t;
      t.start();
      const qint64 cpu = threadCpuNs();
      auto r = repo.search(pageFor(word.left(n), 40));
      slowestCpuNs = std::max(slowestCpuNs, threadCpuNs() - cpu);
      slowestNs = std::max(slowestNs, t.nsecsElapsed());
      if (r.isFailure()) state.SkipWithError("search failed");
      benchmark::DoNotOptimize(r);
    }
  }
  state.counters["maxKeystrokeMs"] = double(slowestNs) / 1e6;
  state.counters["maxKeystrokeCpuMs"] = double(slowestCpuNs) / 1e6;
}
void BM_SearchTyping_Cola(benchmark::State& state) { typeWord(state, QStringLiteral("cola")); }
void BM_SearchTyping_Rand(benchmark::State& state) { typeWord(state, QStringLiteral("rand")); }
void BM_SearchTyping_Barcode(benchmark::State& state) { typeWord(state, typedBarcode()); }

void stepAll(benchmark::State& state, const char* sql, const std::function<void(sqlite3_stmt*)>& bind, int expected) {
  sqlite3* db = Store::get().db.db();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    return;
  }
  for (auto _ : state) {
    bind(stmt);
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
      ++rows;
    }
    sqlite3_reset(stmt);
    if (expected >= 0 && rows != expected) state.SkipWithError("unexpected row count");
  }
  sqlite3_finalize(stmt);
}

// The FTS5 lookup alone: every candidate id of "cola".
void BM_SearchPage_RawFts5Match(benchmark::State& state) {
  Indexed::get();
  stepAll(
      state, "SELECT rowid FROM \"search_index\".\"product_search\" WHERE \"product_search\" MATCH ?1",
      [](sqlite3_stmt* s) { sqlite3_bind_text(s, 1, "\"cola\"", -1, SQLITE_STATIC); }, kProducts / 16);
}

// The FTS5 lookup alone for the common word: every candidate id of "brand".
void BM_SearchCommonWord_RawFts5Match(benchmark::State& state) {
  Indexed::get();
  stepAll(
      state, "SELECT rowid FROM \"search_index\".\"product_search\" WHERE \"product_search\" MATCH ?1",
      [](sqlite3_stmt* s) { sqlite3_bind_text(s, 1, "\"brand\"", -1, SQLITE_STATIC); }, kProducts - kProducts / 80);
}

// The FTS5 lookup alone for the slowest keystroke of a typed barcode: a long
// text of trigrams nearly every product holds, found in 1 000 products at a
// year's size.
void BM_SearchTypingBarcode_RawFts5Match(benchmark::State& state) {
  Indexed::get();
  stepAll(
      state, "SELECT rowid FROM \"search_index\".\"product_search\" WHERE \"product_search\" MATCH ?1",
      [](sqlite3_stmt* s) {
        static const QByteArray match = '"' + typedBarcode().left(10).toUtf8() + '"';
        sqlite3_bind_text(s, 1, match.constData(), -1, SQLITE_STATIC);
      },
      -1);
}

// The whole indexed statement the source runs, through the C API.
void BM_SearchPage_RawIndexedStatement(benchmark::State& state) {
  Indexed::get();
  stepAll(
      state,
      "SELECT * FROM \"Product\" WHERE +\"createdById\" = ?1 AND (\"name\" LIKE ?2 ESCAPE '\\' OR \"barcode\" LIKE ?2 "
      "ESCAPE '\\' OR \"barcode2\" LIKE ?2 ESCAPE '\\') AND \"id\" IN (SELECT rowid FROM "
      "\"search_index\".\"product_search\" "
      "WHERE \"product_search\" MATCH ?3) ORDER BY CASE WHEN \"name\" LIKE ?4 ESCAPE '\\' THEN 0 ELSE 1 END, "
      "\"createdAt\" DESC, \"id\" DESC LIMIT 40 OFFSET 0",
      [](sqlite3_stmt* s) {
        sqlite3_bind_text(s, 1, "owner-1", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, "%cola%", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, "\"cola\"", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 4, "cola%", -1, SQLITE_STATIC);
      },
      40);
}

// The LIKE scan the index replaces, through the C API.
void BM_SearchPage_RawLikeScan(benchmark::State& state) {
  Indexed::get();
  stepAll(
      state,
      "SELECT * FROM \"Product\" WHERE +\"createdById\" = ?1 AND (\"name\" LIKE ?2 ESCAPE '\\' OR \"barcode\" LIKE ?2 "
      "ESCAPE '\\' OR \"barcode2\" LIKE ?2 ESCAPE '\\') ORDER BY CASE WHEN \"name\" LIKE ?3 ESCAPE '\\' THEN 0 ELSE 1 "
      "END, \"createdAt\" DESC, \"id\" DESC LIMIT 40 OFFSET 0",
      [](sqlite3_stmt* s) {
        sqlite3_bind_text(s, 1, "owner-1", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, "%cola%", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, "cola%", -1, SQLITE_STATIC);
      },
      40);
}

// Start-up: the check of a file that matches (both sides read on the worker).
void BM_IndexCheckAtStart(benchmark::State& state) {
  Indexed& ix = Indexed::get();
  for (auto _ : state) {
    ix.index->stop();
    ix.index->start();
    if (!waitForIndex(*ix.index)) state.SkipWithError("index not ready");
  }
}

// A missing file: the whole build of the store's products on the worker.
void BM_IndexBuild(benchmark::State& state) {
  Indexed& ix = Indexed::get();
  for (auto _ : state) {
    ix.index->stop();
    QFile::remove(ix.index->filePath());
    ix.index->start();
    if (!waitForIndex(*ix.index)) state.SkipWithError("index not ready");
  }
}

// A new product as the editor stores it (its own transaction), with the
// index's triggers (1) and without (0).
void BM_ProductInsert(benchmark::State& state) {
  Indexed& ix = Indexed::get();
  ix.setIndexed(state.range(0) == 1);
  Store& s = Store::get();
  int i = 0;
  for (auto _ : state) {
    ProductModel p;
    p.id = generateRowId();
    p.createdById = kOwner;
    p.name = QStringLiteral("Bench insert %1 biscuits").arg(i);
    p.barcode = QStringLiteral("777%1").arg(i++, 9, 10, QLatin1Char('0'));
    p.price = 150;
    p.createdAt = p.updatedAt = QStringLiteral("2024-02-01T00:00:00.000");
    s.db.transaction([&] { s.local->insert(p); });
  }
  ix.setIndexed(true);
}

// A user's edit of the name (the editor's update), with and without triggers.
void BM_ProductRename(benchmark::State& state) {
  Indexed& ix = Indexed::get();
  ix.setIndexed(state.range(0) == 1);
  Store& s = Store::get();
  const auto rows = s.db.select(QStringLiteral("SELECT * FROM \"Product\" ORDER BY \"id\" LIMIT 1000"));
  QList<ProductModel> products;
  for (const auto& r : rows) products << unwrapRecord(ProductModel::fromMap(r));
  int i = 0;
  for (auto _ : state) {
    ProductModel p = products[i % products.size()];
    p.name = QStringLiteral("Renamed %1 %2").arg(i++).arg(p.name);
    s.local->update(p);
  }
  ix.setIndexed(true);
}

// A sale's stock change: the triggers watch only the indexed columns.
void BM_ProductStockUpdate(benchmark::State& state) {
  Indexed& ix = Indexed::get();
  ix.setIndexed(state.range(0) == 1);
  Store& s = Store::get();
  const qint64 id = s.db.selectOne(QStringLiteral("SELECT \"id\" FROM \"Product\" LIMIT 1"))->value("id").toLongLong();
  for (auto _ : state)
    s.db.run(QStringLiteral("UPDATE \"Product\" SET \"stock\" = \"stock\" - 1 WHERE \"id\" = ?"), {id});
  ix.setIndexed(true);
}

BENCHMARK(BM_SearchPage_Index)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPage_Index_RawSameStatements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPage_LikeScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPage_LikeScan_RawSameStatements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPage_RawFts5Match)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPage_RawIndexedStatement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPage_RawLikeScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPage_Index_DefaultCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchBarcode_Index)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchBarcode_Index_RawSameStatements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchBarcode_LikeScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchBarcode_LikeScan_RawSameStatements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonWord_Index)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonWord_Index_RawSameStatements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonWord_LikeScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonWord_LikeScan_RawSameStatements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonWord_RawFts5Match)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonInnerText_Index)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonInnerText_Index_RawSameStatements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonInnerText_LikeScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonInnerText_LikeScan_RawSameStatements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTyping_Cola)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTyping_Rand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTyping_Barcode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTypingBarcode_RawFts5Match)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexCheckAtStart)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ProductInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProductRename)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProductStockUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) {
  // The index answers through the event loop of this thread.
  return pos::bench::runBenchmarks(argc, argv);
}
