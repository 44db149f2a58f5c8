// Applying one pushed batch of 10 000 Product documents through the realtime
// mirror (apply rules, cursor), beside the raw SQLite upsert (INSERT ... ON
// CONFLICT DO UPDATE) of the same rows. Also a large pull: 10 000 products at
// a year's size (VYK_BENCH_SIZE) pulled into an empty till as the coordinator
// runs it (on the pull worker, the UI thread turning its event loop:
// maxUiPauseMs), beside the same rows upserted raw, each in a transaction of
// its own flushed to the disk, as the pull writes them.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <optional>

#include "cloud/cloud_layout.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_repository_impl.h"
#include "sync/cloud/cloud_pull_worker.h"
#include "sync/cloud/cloud_realtime_mirror.h"
#include "data/db/app_database.h"
#include "data/entities/product.h"
#include "data/row_keys.h"
#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/raw_sqlite.h"
#include "support/ui_pause.h"

namespace pos {
namespace {

constexpr int kDocuments = 10000;
const QString kOwner = QStringLiteral("owner-1");

QList<DocumentChange> productChanges() {
  QList<DocumentChange> changes;
  changes.reserve(kDocuments);
  for (int i = 0; i < kDocuments; ++i) {
    ProductModel p;
    p.id = 1000000 + i;
    p.createdById = kOwner;
    p.name = QStringLiteral("Product %1").arg(i);
    p.barcode = QStringLiteral("613%1").arg(i, 10, 10, QLatin1Char('0'));
    p.stock = 50;
    p.price = 100 + i % 900;
    p.purchasePrice = 80 + i % 700;
    p.createdAt = p.updatedAt = QStringLiteral("2024-01-01T00:00:00.000");
    RowMap doc = p.toMap();
    doc.insert(kSyncedAtField, QVariant::fromValue(CloudTimestamp{1717236000 + i, 0}));
    DocumentChange c;
    c.document.ref = documentRef(cloud_collection::kProduct, p.id);
    c.document.exists = true;
    c.document.data = doc;
    changes.append(c);
  }
  return changes;
}

struct Device {
  Device() {
    syncedClock->setCloudModeActive(true);
    dir = std::make_unique<QTemporaryDir>();
    (void)db.openAt(dir->filePath(QStringLiteral("bench.db")));
    mirror.start(kOwner);
  }
  std::unique_ptr<QTemporaryDir> dir;
  AppDatabase db;
  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store{server};
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  QueuedActionLocalDataSource table{db};
  QueuedActionRepositoryImpl queue{table, store, [] { return false; }, syncedClock};
  CloudGate gate{[] { return false; }, [] { return true; }, &queue, syncedClock};
  CloudApplyRules rules{db, table, gate, store};
  ManualSyncScheduler scheduler;
  InMemoryPreferences prefs;
  CloudRealtimeMirror mirror{store, prefs, rules, scheduler};
};

// New products: every document becomes a row.
void BM_ApplyProductBatch(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_RawProductUpsert");
  Device d;
  const QList<DocumentChange> changes = productChanges();
  for (auto _ : state) {
    state.PauseTiming();
    d.db.exec(QStringLiteral("DELETE FROM \"Product\""));
    (void)d.prefs.remove(CloudRealtimeMirror::cursorKey(kOwner, QStringLiteral("Product")));
    state.ResumeTiming();
    const int n = d.mirror.applyBatch(kOwner, cloud_collection::kProduct, changes, false);
    if (n != kDocuments) state.SkipWithError("not every document was applied");
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
}
BENCHMARK(BM_ApplyProductBatch)->Unit(benchmark::kMillisecond);

// The same batch again: every document is compared and nothing is written.
void BM_ApplyProductBatchAgain(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_RawProductUpsertExisting");
  Device d;
  const QList<DocumentChange> changes = productChanges();
  d.mirror.applyBatch(kOwner, cloud_collection::kProduct, changes, false);
  for (auto _ : state) {
    const int n = d.mirror.applyBatch(kOwner, cloud_collection::kProduct, changes, false);
    if (n != 0) state.SkipWithError("a repeated document changed a row");
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
}
BENCHMARK(BM_ApplyProductBatchAgain)->Unit(benchmark::kMillisecond);

// The raw side: the same 10 000 rows through one INSERT ... ON CONFLICT
// upsert, under the rules the apply keeps (a newer time replaces the row,
// else only a different stock or sold count is written), in one transaction.
void upsertBenchProducts(sqlite3* db) {
  sqlite3_stmt* upsert = bench::prepare(
      db,
      "INSERT INTO \"Product\" (id, createdById, name, barcode, stock, sold, price, purchasePrice, createdAt, "
      "updatedAt) VALUES (?1, 'owner-1', ?2, ?3, ?6, 0, ?4, ?5, '2024-01-01T00:00:00.000', "
      "'2024-01-01T00:00:00.000') ON CONFLICT(id) DO UPDATE SET createdById = excluded.createdById, name = "
      "excluded.name, barcode = excluded.barcode, stock = excluded.stock, sold = excluded.sold, price = "
      "excluded.price, purchasePrice = excluded.purchasePrice, createdAt = excluded.createdAt, updatedAt = "
      "excluded.updatedAt WHERE excluded.updatedAt > \"Product\".updatedAt OR excluded.stock IS NOT "
      "\"Product\".stock OR excluded.sold IS NOT \"Product\".sold");
  bench::check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  for (int i = 0; i < kDocuments; ++i) {
    const QByteArray name = QStringLiteral("Product %1").arg(i).toUtf8();
    const QByteArray barcode = QStringLiteral("613%1").arg(i, 10, 10, QLatin1Char('0')).toUtf8();
    sqlite3_bind_int64(upsert, 1, 1000000 + i);
    sqlite3_bind_text(upsert, 2, name.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(upsert, 3, barcode.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(upsert, 4, 100 + i % 900);
    sqlite3_bind_int64(upsert, 5, 80 + i % 700);
    sqlite3_bind_int64(upsert, 6, 50);
    bench::stepReset(upsert, db);
  }
  bench::check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_finalize(upsert);
}

// New rows: every upsert inserts (the pair of BM_ApplyProductBatch).
void BM_RawProductUpsert(benchmark::State& state) {
  Device d;
  sqlite3* db = d.db.db();
  for (auto _ : state) {
    state.PauseTiming();
    d.db.exec(QStringLiteral("DELETE FROM \"Product\""));
    state.ResumeTiming();
    upsertBenchProducts(db);
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
}
BENCHMARK(BM_RawProductUpsert)->Unit(benchmark::kMillisecond);

// The rows already stored: every upsert meets its row and writes nothing
// (the pair of BM_ApplyProductBatchAgain).
void BM_RawProductUpsertExisting(benchmark::State& state) {
  Device d;
  sqlite3* db = d.db.db();
  upsertBenchProducts(db);
  for (auto _ : state) upsertBenchProducts(db);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}
BENCHMARK(BM_RawProductUpsertExisting)->Unit(benchmark::kMillisecond);

// The products pulled at once: as many as one pushed batch at a year's size.
// Each row is a commit flushed to the disk (a few ms on a busy disk), so a
// whole catalogue of 100 000 takes minutes; these sizes keep the run short.
int pulledProducts() { return bench::scaled(kDocuments, 1000); }

// A till whose cloud holds the store's catalogue and whose own file has none
// of it: the first pull after linking, or after the cloud was filled by
// another device's import.
struct PullingTill {
  PullingTill() {
    syncedClock->setCloudModeActive(true);
    if (db.openAt(dir.filePath(QStringLiteral("till.db"))).isFailure()) std::abort();
    for (int i = 0; i < pulledProducts(); ++i) {
      const qint64 id = 1000000 + i;
      server->putDocument(documentRef(cloud_collection::kProduct, id),
                          {{"id", id},
                           {"createdById", kOwner},
                           {"name", QStringLiteral("Product %1").arg(i)},
                           {"barcode", QStringLiteral("613%1").arg(i, 10, 10, QLatin1Char('0'))},
                           {"stock", 50},
                           {"price", 100 + i % 900},
                           {"purchasePrice", 80 + i % 700},
                           {"createdAt", "2024-01-01T00:00:00.000"},
                           {"updatedAt", "2024-01-01T00:00:00.000"}});
    }
  }
  ~PullingTill() { syncedClock->setCloudModeActive(false); }
  // Back to a till without the catalogue, no change logged.
  void emptyProducts() {
    db.transaction([&] {
      db.exec(QStringLiteral("UPDATE \"SyncControl\" SET applying = 1"));
      db.exec(QStringLiteral("DELETE FROM \"Product\""));
      db.exec(QStringLiteral("DELETE FROM \"SyncChange\""));
      db.exec(QStringLiteral("UPDATE \"SyncControl\" SET applying = 0"));
    });
  }

  QTemporaryDir dir;
  AppDatabase db;
  std::shared_ptr<InProcessCloudServer> server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store{server};
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
};

void BM_LargeProductPullOnWorker(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_RawPulledProductUpserts");
  PullingTill till;
  CloudPullWorker worker(till.db.filePath(), till.store, till.syncedClock);
  PullSet products;
  products.products = true;
  QObject context;
  bench::UiPauseMeter meter;
  bench::WorstPause worst;
  for (auto _ : state) {
    state.PauseTiming();
    till.emptyProducts();
    state.ResumeTiming();
    std::optional<PullResults> answer;
    meter.start();
    worker.run(&context, kOwner, products, true, [&](const PullResults& r) { answer = r; });
    if (!meter.pumpUntil([&] { return answer.has_value(); })) state.SkipWithError("the pull never answered");
    meter.stop();
    worst.note(meter);
    if (!answer || !answer->products || answer->products->isFailure()) {
      state.SkipWithError("the pull failed");
      break;
    }
  }
  const auto rows = till.db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"Product\""));
  if (!rows || rows->value(QStringLiteral("n")).toLongLong() != pulledProducts())
    state.SkipWithError("not every product was pulled");
  bench::reportSize(state, pulledProducts());
  bench::reportUiPause(state, worst);
}
BENCHMARK(BM_LargeProductPullOnWorker)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same rows into the same empty till through the C API, as the pull
// writes them: each one read by its id, then upserted, in a transaction of
// its own.
// On a connection of its own, set as the pull's own (synchronous left FULL:
// each commit waits for the disk); the till's connection gives way to its
// checkpoints, which a raw write would meet as "locked".
void BM_RawPulledProductUpserts(benchmark::State& state) {
  PullingTill till;
  sqlite3* db = nullptr;
  bench::check(sqlite3_open(till.db.filePath().toUtf8().constData(), &db), db);
  bench::check(sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr), db);
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* read = bench::prepare(db, "SELECT * FROM \"Product\" WHERE id = ?1");
  sqlite3_stmt* upsert = bench::prepare(
      db,
      "INSERT INTO \"Product\" (id, createdById, name, barcode, stock, sold, price, purchasePrice, createdAt, "
      "updatedAt) VALUES (?1, 'owner-1', ?2, ?3, 50, 0, ?4, ?5, '2024-01-01T00:00:00.000', "
      "'2024-01-01T00:00:00.000') ON CONFLICT(id) DO UPDATE SET createdById = excluded.createdById, name = "
      "excluded.name, barcode = excluded.barcode, stock = excluded.stock, sold = excluded.sold, price = "
      "excluded.price, purchasePrice = excluded.purchasePrice, createdAt = excluded.createdAt, updatedAt = "
      "excluded.updatedAt");
  sqlite3_stmt* begin = bench::prepare(db, "BEGIN");
  sqlite3_stmt* commit = bench::prepare(db, "COMMIT");
  for (auto _ : state) {
    state.PauseTiming();
    till.emptyProducts();
    state.ResumeTiming();
    for (int i = 0; i < pulledProducts(); ++i) {
      const QByteArray name = QStringLiteral("Product %1").arg(i).toUtf8();
      const QByteArray barcode = QStringLiteral("613%1").arg(i, 10, 10, QLatin1Char('0')).toUtf8();
      bench::stepReset(begin, db);
      sqlite3_bind_int64(read, 1, 1000000 + i);
      while (sqlite3_step(read) == SQLITE_ROW) {
      }
      sqlite3_reset(read);
      sqlite3_bind_int64(upsert, 1, 1000000 + i);
      sqlite3_bind_text(upsert, 2, name.constData(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(upsert, 3, barcode.constData(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(upsert, 4, 100 + i % 900);
      sqlite3_bind_int64(upsert, 5, 80 + i % 700);
      bench::stepReset(upsert, db);
      bench::stepReset(commit, db);
    }
  }
  for (sqlite3_stmt* st : {read, upsert, begin, commit}) sqlite3_finalize(st);
  sqlite3_close(db);
  bench::reportSize(state, pulledProducts());
}
BENCHMARK(BM_RawPulledProductUpserts)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
