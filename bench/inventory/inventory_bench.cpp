// Approving a count that corrects 5 000 (and 10 000) products of a
// 100 000-product store (a year's size, VYK_BENCH_SIZE), beside the same
// work through the SQLite C API in one transaction: the count and its lines
// read, each stock read and written, one movement each, the count marked. The review's approval runs on
// a worker; its benchmark reports the UI thread's longest pause
// (`maxUiPauseMs`) from the click to the reloaded review, beside the old way
// (`_InPlace`), which holds the thread for the whole write.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "inventory/inventory_notifiers.h"
#include "inventory/inventory_repository.h"
#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/raw_sqlite.h"
#include "support/ui_pause.h"

namespace pos {
namespace {

const int kProducts = bench::scaled(100000, 10000);
constexpr int kCounted = 5000;
const QString kOwner = QStringLiteral("owner-1");

struct Store {
  QTemporaryDir dir;
  AppDatabase db;
  QList<qint64> ids;
  std::shared_ptr<InventoryLocalDataSource> local;
  std::unique_ptr<InventoryRepositoryImpl> repo;

  Store() {
    if (db.openAt(dir.filePath(QStringLiteral("bench.db"))).isFailure()) std::abort();
    local = std::make_shared<InventoryLocalDataSource>(db, [] {
      return std::optional<ActorStamp>(ActorStamp{"u1", "Amine", "dev-1", "Till"});
    });
    repo = std::make_unique<InventoryRepositoryImpl>(local);
    db.transaction([&] {
      for (int i = 0; i < kProducts; ++i) {
        const qint64 id = generateRowId();
        ids << id;
        db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, barcode, stock, price, averageCost, "
                              "createdAt, updatedAt) VALUES (?,?,?,?,?,?,?,?,?)"),
               {id, kOwner, QStringLiteral("Product %1").arg(i), QStringLiteral("613%1").arg(i), 50, 100, 60,
                QStringLiteral("2024-01-01T00:00:00.000"), QStringLiteral("2024-01-01T00:00:00.000")});
      }
    });
    db.exec(QStringLiteral("ANALYZE"));
  }

  // An open count whose every line differs from its expected stock.
  qint64 openCount(int counted = kCounted) {
    InventoryCount c;
    c.createdById = kOwner;
    c.number = QStringLiteral("I-2026-001");
    const qint64 count = repo->createCount(c).data();
    db.transaction([&] {
      for (int i = 0; i < counted; ++i) {
        const qint64 pid = ids[i * (kProducts / counted)];
        db.run(QStringLiteral("INSERT INTO \"InventoryLine\" (id, createdById, countId, productId, productName, "
                              "expected, counted, recount, deviceId, uploaded, createdAt, updatedAt) "
                              "VALUES (?,?,?,?,?,?,?,0,'dev-1',0,?,?)"),
               {generateRowId(), kOwner, count, pid, QStringLiteral("Product"), 50, 40 + i % 7,
                QStringLiteral("2026-01-01T00:00:00.000"), QStringLiteral("2026-01-01T00:00:00.000")});
      }
    });
    return count;
  }

  static Store& get() {
    static Store store;
    return store;
  }
};

// The old way: the whole write on the UI thread, which waits for all of it.
void BM_ApproveCountInPlace(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_RawApproveCount");
  bench::reportSize(state, kProducts);
  const int counted = int(state.range(0));
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const qint64 count = s.openCount(counted);
    state.ResumeTiming();
    QElapsedTimer held;
    held.start();
    const auto r = ApproveInventoryCountUseCase(*s.repo, nullptr).call(count);
    worst = std::max(worst, double(held.nsecsElapsed()) / 1e6);
    if (r.isFailure() || r.data() != counted) state.SkipWithError("approval failed");
  }
  state.counters["maxUiPauseMs"] = worst;
}
BENCHMARK(BM_ApproveCountInPlace)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The review's approval as a shop makes it: started from the UI thread, written
// on its worker, answered through the event loop, the review read again. The
// longest gap between turns of the UI thread's event loop, a 1 ms timer's
// ticks and the wait loop's own turns, from the click to the answer.
void BM_ApproveCountOnWorker(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_RawApproveCount");
  bench::reportSize(state, kProducts);
  const int counted = int(state.range(0));
  InventoryPorts ports;
  ports.repository = std::shared_ptr<InventoryRepositoryImpl>(s.repo.get(), [](InventoryRepositoryImpl*) {});
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const qint64 count = s.openCount(counted);
    CountReviewNotifier notifier(ports, count);
    state.ResumeTiming();
    QElapsedTimer sinceTurn;
    qint64 maxGapNs = 0;
    const auto turn = [&] {
      maxGapNs = std::max(maxGapNs, sinceTurn.nsecsElapsed());
      sinceTurn.restart();
    };
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, turn);
    tick.start(1);
    std::optional<Result<int>> answer;
    sinceTurn.start();
    notifier.approve([&](const Result<int>& r) { answer = r; });
    while (!answer) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      turn();
    }
    turn();
    tick.stop();
    worst = std::max(worst, double(maxGapNs) / 1e6);
    if (answer->isFailure() || answer->data() != counted) state.SkipWithError("approval failed");
  }
  state.counters["maxUiPauseMs"] = worst;
}
BENCHMARK(BM_ApproveCountOnWorker)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor, as the approval's own work through the C API in one
// transaction: the count read, its lines read with their products (the
// review's statement), then for each line that differs its stock read and
// written back and one movement inserted, and the count marked approved. Its
// commit waits for the disk's flush as the approval's own does (a long
// write's connection keeps synchronous at FULL; the till's, used here, is at
// NORMAL and would skip it).
void BM_RawApproveCount(benchmark::State& state) {
  Store& s = Store::get();
  const int counted = int(state.range(0));
  sqlite3* db = s.db.db();
  sqlite3_stmt* count = bench::prepare(db, "SELECT * FROM \"InventoryCount\" WHERE \"id\" = ? LIMIT 1");
  sqlite3_stmt* lines = bench::prepare(
      db,
      "SELECT l.\"productId\", l.\"productName\", l.\"expected\", l.\"counted\", l.\"recount\", "
      "l.\"userName\", l.\"deviceName\", l.\"deviceId\", l.\"updatedAt\", p.\"name\" AS \"currentName\", "
      "p.\"averageCost\" AS \"averageCost\", p.\"purchasePrice\" AS \"purchasePrice\" "
      "FROM \"InventoryLine\" l LEFT JOIN \"Product\" p ON p.\"id\" = l.\"productId\" "
      "WHERE l.\"countId\" = ? ORDER BY l.\"updatedAt\" DESC, l.\"id\" DESC");
  sqlite3_stmt* read =
      bench::prepare(db, "SELECT \"stock\", \"name\" FROM \"Product\" WHERE \"id\" = ? AND \"createdById\" = ? LIMIT 1");
  sqlite3_stmt* update = bench::prepare(db, "UPDATE \"Product\" SET \"stock\" = ? WHERE \"id\" = ?");
  sqlite3_stmt* insert = bench::prepare(
      db,
      "INSERT INTO StockMovement (id, createdById, productId, productName, type, quantity, stockBefore, "
      "stockAfter, refType, refId, refNumber, userId, userName, deviceId, deviceName, uploaded, "
      "createdAt, updatedAt) VALUES (?,?,?,?,'inventory',?,?,?,'inventory',?,'I-2026-001','u1','Amine',"
      "'dev-1','Till',0,?,?)");
  sqlite3_stmt* mark = bench::prepare(db,
                                      "UPDATE \"InventoryCount\" SET \"status\" = 'approved', \"approvedByName\" = ?, "
                                      "\"approvedAt\" = ?, \"updatedAt\" = ?, \"uploaded\" = 0 WHERE \"id\" = ?");
  const QByteArray owner = kOwner.toUtf8();
  sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    const qint64 countId = s.openCount(counted);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(count, 1, countId);
    bench::stepReset(count, db);
    struct Line {
      qint64 product, expected, counted;
      std::string name;
    };
    std::vector<Line> found;
    found.reserve(size_t(counted));
    sqlite3_bind_int64(lines, 1, countId);
    while (sqlite3_step(lines) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(lines, 1));
      for (int c = 5; c < sqlite3_column_count(lines); ++c) benchmark::DoNotOptimize(sqlite3_column_text(lines, c));
      found.push_back({sqlite3_column_int64(lines, 0), sqlite3_column_int64(lines, 2), sqlite3_column_int64(lines, 3),
                       name ? name : ""});
    }
    sqlite3_reset(lines);
    const QByteArray now = syncedNowText().toUtf8();
    for (const Line& line : found) {
      if (line.counted == line.expected) continue;
      sqlite3_bind_int64(read, 1, line.product);
      sqlite3_bind_text(read, 2, owner.constData(), int(owner.size()), SQLITE_STATIC);
      if (sqlite3_step(read) != SQLITE_ROW) {
        sqlite3_reset(read);
        continue;
      }
      const qint64 before = sqlite3_column_int64(read, 0);
      const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(read, 1));
      sqlite3_reset(read);
      const qint64 change = line.counted - line.expected;
      sqlite3_bind_int64(update, 1, before + change);
      sqlite3_bind_int64(update, 2, line.product);
      bench::stepReset(update, db);
      sqlite3_bind_int64(insert, 1, generateRowId());
      sqlite3_bind_text(insert, 2, owner.constData(), int(owner.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 3, line.product);
      sqlite3_bind_text(insert, 4, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 5, change);
      sqlite3_bind_int64(insert, 6, before);
      sqlite3_bind_int64(insert, 7, before + change);
      sqlite3_bind_int64(insert, 8, countId);
      sqlite3_bind_text(insert, 9, now.constData(), int(now.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 10, now.constData(), int(now.size()), SQLITE_STATIC);
      bench::stepReset(insert, db);
    }
    sqlite3_bind_text(mark, 1, "Amine • Till", -1, SQLITE_STATIC);
    sqlite3_bind_text(mark, 2, now.constData(), int(now.size()), SQLITE_STATIC);
    sqlite3_bind_text(mark, 3, now.constData(), int(now.size()), SQLITE_STATIC);
    sqlite3_bind_int64(mark, 4, countId);
    bench::stepReset(mark, db);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  for (sqlite3_stmt* st : {count, lines, read, update, insert, mark}) sqlite3_finalize(st);
}
BENCHMARK(BM_RawApproveCount)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
