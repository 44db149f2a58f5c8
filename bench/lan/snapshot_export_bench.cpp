// The snapshot of a store of 100 000 products and 1 000 000 sale lines
// (50 000 sales of 20 lines) at a year's size (VYK_BENCH_SIZE). The export as the PC serves it (a job on the
// read worker, JSON written straight from the rows in pieces of a megabyte,
// each dropped once sent) and in place (one document, no worker),
// beside the raw read of the same rows (every column stepped through the C
// API), the same rows written as the same JSON text by hand (the export's
// floor, its raw side) and the same SELECTs with Qt's JSON classes. The import as a new
// device runs it, in place and on a worker with the window's longest pause,
// beside the raw insert of the same rows in one transaction, with the memory
// the import adds over the document it is given. A last
// benchmark saves sales on the writing connection while an export runs, to
// show a sale is not held up.
// The store is built once into a file of the temporary folder and reused.

#include <benchmark/benchmark.h>

#include "support/cached_fixture.h"
#include "support/bench_size.h"
#include "support/raw_sqlite.h"
#include "support/idle_loop_side.h"
#include "support/sale_through_writer.h"
#include "sales/transaction_local_data_source.h"
#include "support/thread_time.h"
#include "support/ui_pause.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <limits>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/platform/clock.h"
#include "sync/lan/store_snapshot.h"
#include "lan/lan_http_server.h"
#include "lan/sync/lan_local_data_source.h"
#include "support/bench_main.h"

namespace pos {
namespace {

const int kProducts = bench::scaled(100000, 1000);
const int kSales = bench::scaled(50000, 500);
constexpr int kLinesPerSale = 20;
const QString kStore = QStringLiteral("owner-1");

using bench::prepare;
using bench::stepReset;

void buildFixture(AppDatabase& store) {
  sqlite3* db = store.db();
  bench::beginFixture(store, QStringLiteral("Shop"));
  bench::insertBenchProducts(db, kProducts, 1000, false);
  sqlite3_stmt* sale = prepare(
      db,
      "INSERT INTO \"Transaction\" (id, receiptNumber, paymentMethod, createdById, receivedAmount, returnAmount, "
      "totalAmount, totalOrderedProduct, saleType, kind, createdAt, updatedAt) VALUES (?1, ?2, 'cash', 'owner-1', 0, "
      "0, "
      "2000, 20, 'retail', 'sale', '2025-06-01T10:00:00.000', '2025-06-01T10:00:00.000')");
  sqlite3_stmt* line =
      prepare(db,
              "INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, stock, name, imageUrl, price, "
              "purchasePrice, saleUnit, packSize, createdAt, updatedAt) VALUES (?1, ?2, ?3, 1, 10, 'Product name', '', "
              "100, 80, "
              "'unit', 1, '2025-06-01T10:00:00.000', '2025-06-01T10:00:00.000')");
  qint64 nextId = 1;
  for (int s = 0; s < kSales; ++s) {
    const qint64 saleId = nextId++;
    const QByteArray number = QStringLiteral("0625-%1").arg(s, 5, 10, QLatin1Char('0')).toUtf8();
    sqlite3_bind_int64(sale, 1, saleId);
    sqlite3_bind_text(sale, 2, number.constData(), -1, SQLITE_TRANSIENT);
    stepReset(sale, db);
    for (int l = 0; l < kLinesPerSale; ++l) {
      sqlite3_bind_int64(line, 1, nextId++);
      sqlite3_bind_int64(line, 2, saleId);
      sqlite3_bind_int64(line, 3, 1000000 + (s * 37 + l * 101) % kProducts);
      stepReset(line, db);
    }
  }
  sqlite3_finalize(sale);
  sqlite3_finalize(line);
  bench::finishFixture(store);
}

struct Store {
  AppDatabase db;
  std::shared_ptr<ReadWorker> reads;
  std::unique_ptr<SnapshotHostService> service;

  Store() {
    bench::openCachedFixture(db, bench::sizedFileName(QStringLiteral("vyk_lan_snapshot_bench_v2.db")), buildFixture);
    reads = ReadWorker::makeFor(db);
    service = std::make_unique<SnapshotHostService>(reads, std::make_shared<SystemClock>());
  }
  static Store& get() {
    static Store store;
    return store;
  }
};

// What the host does with the pieces once the export is done: one handed to
// the socket per turn of the loop (the socket's pace is slower) and released
// as the host releases it, on the work pool. True when none is left.
bool sendOnePiece(QList<QByteArray>& pieces) {
  if (!pieces.isEmpty()) releasePiecesOnWorkPool(QList<QByteArray>{pieces.takeFirst()});
  return pieces.isEmpty();
}

// The UI thread's longest pause, its own CPU inside it, and the longest gap
// of an idle loop on a thread of its own at the same time (the machine's
// share of the pause).
void reportPauses(benchmark::State& state, const bench::WorstPause& worst, double idle) {
  bench::reportUiPause(state, worst);
  state.counters["idleLoopMaxPauseMs"] = idle;
}

// The host's side of a device's first snapshot: the job on the read worker
// while this thread turns the event loop, then the pieces sent and dropped
// one per turn as the socket takes them; maxUiPauseMs its longest pause.
void BM_SnapshotOnReadWorker(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_RawSnapshotRowsAsJson");
  bench::UiPauseMeter meter;
  bench::WorstPause worst;
  double idle = 0;
  qint64 bytes = 0, pieceCount = 0;
  for (auto _ : state) {
    bench::IdleLoopSide idleSide;
    meter.start();
    QFuture<std::shared_ptr<ReplyPieces>> future = s.service->snapshotPieces(kStore);
    meter.pumpUntil([&] { return future.isFinished(); });
    QList<QByteArray> pieces = std::move(future.result()->pieces);
    pieceCount = pieces.size();
    bytes = 0;
    for (const QByteArray& piece : pieces) bytes += piece.size();
    meter.pumpUntil([&] { return sendOnePiece(pieces); });
    meter.stop();
    idleSide.stop();
    worst.note(meter);
    idle = std::max(idle, idleSide.longestMs());
  }
  state.counters["MB"] = double(bytes) / 1e6;
  state.counters["pieces"] = double(pieceCount);
  bench::reportSize(state, kProducts + kSales * (1 + kLinesPerSale));
  reportPauses(state, worst, idle);
}
BENCHMARK(BM_SnapshotOnReadWorker)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(5, 2))->UseRealTime();

void BM_SnapshotInPlace(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_RawSnapshotRowsAsJson");
  for (auto _ : state) {
    s.db.exec(QStringLiteral("BEGIN"));
    benchmark::DoNotOptimize(exportStoreSnapshot(s.db, kStore, QDateTime::currentDateTime()));
    s.db.exec(QStringLiteral("COMMIT"));
  }
}
BENCHMARK(BM_SnapshotInPlace)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(5, 2));

// The same rows read through the C API, every column stepped, nothing kept.
void BM_RawReadSnapshotRows(benchmark::State& state) {
  Store& s = Store::get();
  sqlite3* db = s.db.db();
  qint64 sink = 0, rows = 0;
  for (auto _ : state) {
    s.db.exec(QStringLiteral("BEGIN"));
    for (const SnapshotTable& t : snapshotTables()) {
      const QByteArray sql = ("SELECT * FROM \"" + t.table + "\" WHERE " + t.condition).toUtf8();
      sqlite3_stmt* st = prepare(db, sql.constData());
      sqlite3_bind_text(st, 1, "owner-1", -1, SQLITE_STATIC);
      const int columns = sqlite3_column_count(st);
      while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
          if (sqlite3_column_type(st, c) == SQLITE_TEXT)
            sink += sqlite3_column_bytes(st, c);
          else
            sink += sqlite3_column_int64(st, c);
        }
      }
      sqlite3_finalize(st);
    }
    s.db.exec(QStringLiteral("COMMIT"));
  }
  benchmark::DoNotOptimize(sink);
  state.counters["rows"] = double(rows / state.iterations());
}
BENCHMARK(BM_RawReadSnapshotRows)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(5, 2));

// A text value as a JSON string: quotes, backslashes and control characters
// escaped, the runs between them copied whole.
void rawJsonString(QByteArray& out, const char* text, int size) {
  out += '"';
  int from = 0;
  for (int i = 0; i < size; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch != '"' && ch != '\\' && ch >= 0x20) continue;
    out.append(text + from, i - from);
    char escaped[7];
    if (ch < 0x20)
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(ch));
    else
      std::snprintf(escaped, sizeof escaped, "\\%c", ch);
    out += escaped;
    from = i + 1;
  }
  out.append(text + from, size - from);
  out += '"';
}

// The export's floor: the same rows read through the C API and written as
// the same JSON text by hand (every column by name, numbers as digits, text
// escaped), in pieces of a megabyte as the host sends them.
void BM_RawSnapshotRowsAsJson(benchmark::State& state) {
  Store& s = Store::get();
  sqlite3* db = s.db.db();
  qint64 bytes = 0;
  for (auto _ : state) {
    QList<QByteArray> pieces;
    QByteArray out;
    out.reserve((1 << 20) + (64 << 10));
    s.db.exec(QStringLiteral("BEGIN"));
    out += "{\"format\":1,\"storeId\":\"owner-1\",\"tables\":{";
    bool firstTable = true;
    for (const SnapshotTable& t : snapshotTables()) {
      if (!firstTable) out += ',';
      firstTable = false;
      const QByteArray table = t.table.toUtf8();
      rawJsonString(out, table.constData(), int(table.size()));
      out += ":[";
      const QByteArray sql = ("SELECT * FROM \"" + t.table + "\" WHERE " + t.condition).toUtf8();
      sqlite3_stmt* st = prepare(db, sql.constData());
      sqlite3_bind_text(st, 1, "owner-1", -1, SQLITE_STATIC);
      const int columns = sqlite3_column_count(st);
      QList<QByteArray> keys;
      for (int c = 0; c < columns; ++c) {
        QByteArray key;
        rawJsonString(key, sqlite3_column_name(st, c), int(std::strlen(sqlite3_column_name(st, c))));
        keys << key + ':';
      }
      bool firstRow = true;
      while (sqlite3_step(st) == SQLITE_ROW) {
        if (!firstRow) out += ',';
        firstRow = false;
        out += '{';
        for (int c = 0; c < columns; ++c) {
          if (c) out += ',';
          out += keys.at(c);
          switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: {
              char digits[24];
              const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(st, c)).ptr;
              out.append(digits, end - digits);
              break;
            }
            case SQLITE_FLOAT: {
              char digits[32];
              out.append(digits, std::snprintf(digits, sizeof digits, "%.17g", sqlite3_column_double(st, c)));
              break;
            }
            case SQLITE_NULL: out += "null"; break;
            default:
              rawJsonString(out, reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
          }
        }
        out += '}';
        if (out.size() >= (1 << 20)) {
          pieces.append(std::move(out));
          out = QByteArray();
          out.reserve((1 << 20) + (64 << 10));
        }
      }
      sqlite3_finalize(st);
      out += ']';
    }
    out += "}}";
    pieces.append(std::move(out));
    s.db.exec(QStringLiteral("COMMIT"));
    bytes = 0;
    for (const QByteArray& piece : pieces) bytes += piece.size();
  }
  state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_RawSnapshotRowsAsJson)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(5, 2));

// The same rows read with the C API and written with QJsonObject/QJsonDocument.
void BM_SnapshotDirectQtJson(benchmark::State& state) {
  // Every row held as Qt's JSON objects at once: past a year's store that is
  // more memory than a shared machine has (the program never does this).
  if (bench::benchSize().years > 1) {
    state.SkipWithError("the whole store as QJsonObject is over the memory at this size");
    return;
  }
  Store& s = Store::get();
  sqlite3* db = s.db.db();
  for (auto _ : state) {
    s.db.exec(QStringLiteral("BEGIN"));
    QJsonObject tables;
    for (const SnapshotTable& t : snapshotTables()) {
      const QByteArray sql = ("SELECT * FROM \"" + t.table + "\" WHERE " + t.condition).toUtf8();
      sqlite3_stmt* st = prepare(db, sql.constData());
      sqlite3_bind_text(st, 1, "owner-1", -1, SQLITE_STATIC);
      QJsonArray rows;
      const int columns = sqlite3_column_count(st);
      while (sqlite3_step(st) == SQLITE_ROW) {
        QJsonObject row;
        for (int c = 0; c < columns; ++c) {
          const QString name = QString::fromUtf8(sqlite3_column_name(st, c));
          switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: row.insert(name, qint64(sqlite3_column_int64(st, c))); break;
            case SQLITE_FLOAT: row.insert(name, sqlite3_column_double(st, c)); break;
            case SQLITE_TEXT:
              row.insert(name, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                                 sqlite3_column_bytes(st, c)));
              break;
            default: row.insert(name, QJsonValue::Null);
          }
        }
        rows.append(row);
      }
      sqlite3_finalize(st);
      tables.insert(t.table, rows);
    }
    const QJsonObject doc{
        {QStringLiteral("format"), 1}, {QStringLiteral("storeId"), kStore}, {QStringLiteral("tables"), tables}};
    benchmark::DoNotOptimize(QJsonDocument(doc).toJson(QJsonDocument::Compact));
    s.db.exec(QStringLiteral("COMMIT"));
  }
}
BENCHMARK(BM_SnapshotDirectQtJson)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(5));

qint64 statusKb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
  return 0;
}

// The kernel's high-water mark of the process, reset before the work: what
// the work added over the resident size before it.
struct PeakMemory {
  qint64 before = 0;
  void start() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
    before = statusKb("VmRSS:");
  }
  double addedMb() const { return std::max<qint64>(0, statusKb("VmHWM:") - before) / 1024.0; }
};

// The device's import is given the whole document in memory; past a year's
// store that document is gigabytes, held twice while it is joined: more than
// a shared machine has.
bool documentTooLarge(benchmark::State& state) {
  if (bench::benchSize().years <= 1) return false;
  state.SkipWithError("the whole snapshot document in memory is over the memory at this size");
  return true;
}

const QByteArray& snapshotDocument() {
  static const QByteArray document = [] {
    Store& s = Store::get();
    s.db.exec(QStringLiteral("BEGIN"));
    QByteArray d = exportStoreSnapshot(s.db, kStore, QDateTime::currentDateTime());
    s.db.exec(QStringLiteral("COMMIT"));
    return d;
  }();
  return document;
}

QString freshDevice(QTemporaryDir& dir, int n) {
  const QString path = dir.filePath(QStringLiteral("device%1.db").arg(n));
  AppDatabase db;
  if (db.openAt(path).isFailure()) std::abort();
  db.close();
  return path;
}

// A new device importing the document it downloaded (held in memory).
void BM_SnapshotDeviceImport(benchmark::State& state) {
  if (documentTooLarge(state)) return;
  bench::pairWithRaw(state, "BM_RawInsertSnapshotRows");
  const QByteArray& document = snapshotDocument();
  QTemporaryDir dir;
  int n = 0;
  PeakMemory peak;
  double peakMb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AppDatabase device;
    if (device.openAt(freshDevice(dir, n++)).isFailure()) std::abort();
    peak.start();
    state.ResumeTiming();
    importStoreSnapshot(device, document);
    state.PauseTiming();
    peakMb = std::max(peakMb, peak.addedMb());
    device.close();
    state.ResumeTiming();
  }
  state.counters["peakMB"] = peakMb;
  state.counters["documentMB"] = double(document.size()) / 1048576.0;
}
BENCHMARK(BM_SnapshotDeviceImport)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(2));

// The import as a new device runs it when it links: on a worker, one long
// write on a connection of its own, while this thread runs the event loop.
// maxHoldMs is the longest one turn of that loop took (the window's longest
// pause); the import in place above holds it for its whole time.
void BM_SnapshotImportOnWorker(benchmark::State& state) {
  if (documentTooLarge(state)) return;
  const QByteArray& document = snapshotDocument();
  QTemporaryDir dir;
  bench::pairWithRaw(state, "BM_RawInsertSnapshotRows");
  int n = 200;
  qint64 maxHold = 0, maxHoldNs = 0, busiestNs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QString path = freshDevice(dir, n++);
    state.ResumeTiming();
    QFuture<QString> done = QtConcurrent::run([&] { return importStoreSnapshotOnWorker(path, document); });
    QElapsedTimer turn;
    while (!done.isFinished()) {
      turn.start();
      const qint64 cpu = bench::UiPauseMeter::threadCpuNs();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      busiestNs = std::max(busiestNs, bench::UiPauseMeter::threadCpuNs() - cpu);
      maxHold = std::max(maxHold, turn.elapsed());
      maxHoldNs = std::max(maxHoldNs, turn.nsecsElapsed());
      QThread::msleep(1);
    }
    if (done.result() != kStore) state.SkipWithError("wrong store");
  }
  state.counters["maxHoldMs"] = double(maxHold);
  bench::reportUiPause(state, double(maxHoldNs) / 1e6, double(busiestNs) / 1e6);
}
BENCHMARK(BM_SnapshotImportOnWorker)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(2));

// The same rows straight into a new device's file in one transaction with
// capture off: read back through the C API and bound one by one.
void BM_RawInsertSnapshotRows(benchmark::State& state) {
  if (documentTooLarge(state)) return;
  Store& s = Store::get();
  QTemporaryDir dir;
  int n = 100;
  for (auto _ : state) {
    state.PauseTiming();
    const QString path = freshDevice(dir, n++);
    sqlite3* db = nullptr;
    bench::check(sqlite3_open(path.toUtf8().constData(), &db), db);
    bench::check(sqlite3_exec(db, ("ATTACH DATABASE '" + s.db.filePath().toUtf8() + "' AS src").constData(), nullptr,
                              nullptr, nullptr),
                 db);
    state.ResumeTiming();
    bench::check(sqlite3_exec(db, "BEGIN; UPDATE main.\"SyncControl\" SET applying = 1", nullptr, nullptr, nullptr),
                 db);
    for (const SnapshotTable& t : snapshotTables()) {
      QString condition = t.condition;
      condition.replace(QStringLiteral("FROM \""), QStringLiteral("FROM src.\""));
      sqlite3_stmt* read =
          prepare(db, ("SELECT * FROM src.\"" + t.table + "\" WHERE " + condition).toUtf8().constData());
      sqlite3_bind_text(read, 1, "owner-1", -1, SQLITE_STATIC);
      const int cols = sqlite3_column_count(read);
      QByteArray names, marks;
      for (int i = 0; i < cols; ++i) {
        names += QByteArray(i ? ",\"" : "\"") + sqlite3_column_name(read, i) + "\"";
        marks += i ? ",?" : "?";
      }
      sqlite3_stmt* write = prepare(
          db, ("INSERT OR REPLACE INTO main.\"" + t.table.toUtf8() + "\" (" + names + ") VALUES (" + marks + ")")
                  .constData());
      while (sqlite3_step(read) == SQLITE_ROW) {
        for (int i = 0; i < cols; ++i) sqlite3_bind_value(write, i + 1, sqlite3_column_value(read, i));
        stepReset(write, db);
      }
      sqlite3_finalize(read);
      sqlite3_finalize(write);
    }
    bench::check(sqlite3_exec(db, "UPDATE main.\"SyncControl\" SET applying = 0; COMMIT", nullptr, nullptr, nullptr),
                 db);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RawInsertSnapshotRows)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(2));

// One small sale (a sale row, five lines, five stock updates) in its own
// transaction, on the calling thread: the _InPlace variants' sale.
void saveSale(AppDatabase& db, qint64& nextId) {
  db.transaction([&] {
    const qint64 saleId = nextId++;
    db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount, createdAt, updatedAt) "
                          "VALUES (?, 'owner-2', 500, '2026-01-01T00:00:00.000', '2026-01-01T00:00:00.000')"),
           {saleId});
    for (int i = 0; i < 5; ++i) {
      db.run(QStringLiteral("INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, price) "
                            "VALUES (?, ?, ?, 1, 100)"),
             {nextId++, saleId, 1000000 + (nextId * 7) % kProducts});
      db.run(QStringLiteral("UPDATE \"Product\" SET stock = stock - 1 WHERE id = ?"),
             {1000000 + (nextId * 7) % kProducts});
    }
  });
}

// The sales below take ids from here up.
constexpr qint64 kFirstBenchSaleId = 90000000;

// Takes the kept store back to its built state: the stock the sales took is
// put back, and the sales, their lines and the changes they logged go (the
// built store logs none: it is written with capture off). Run before the
// sales too, for a run that was stopped half way.
void removeBenchSales(AppDatabase& db) {
  db.transaction([&] {
    db.run(QStringLiteral("UPDATE \"SyncControl\" SET applying = 1"));
    // Grouped once: a count per product correlated to each would step every
    // bench line again for each product (minutes after a snapshot's sales).
    db.run(QStringLiteral("UPDATE \"Product\" SET stock = stock + c.n FROM (SELECT productId, COUNT(*) AS n FROM "
                          "\"OrderedProduct\" WHERE id >= ?1 GROUP BY productId) AS c WHERE \"Product\".id = c.productId"),
           {kFirstBenchSaleId});
    // The till's sales (through the sale writer) also count what was sold and write movements.
    db.run(QStringLiteral("UPDATE \"Product\" SET sold = sold - c.n FROM (SELECT productId, COUNT(*) AS n FROM "
                          "\"OrderedProduct\" WHERE transactionId IN (SELECT id FROM \"Transaction\" WHERE id >= ?1 "
                          "AND receiptNumber IS NOT NULL) GROUP BY productId) AS c WHERE \"Product\".id = c.productId"),
           {kFirstBenchSaleId});
    db.run(QStringLiteral("DELETE FROM \"StockMovement\" WHERE refId >= ?"), {kFirstBenchSaleId});
    db.run(QStringLiteral("DELETE FROM \"OrderedProduct\" WHERE id >= ?"), {kFirstBenchSaleId});
    db.run(QStringLiteral("DELETE FROM \"Transaction\" WHERE id >= ?"), {kFirstBenchSaleId});
    db.run(QStringLiteral("DELETE FROM \"SyncChange\""));
    db.run(QStringLiteral("UPDATE \"SyncControl\" SET applying = 0"));
  });
}

// Sales saved while a device's snapshot is served: the export on the read
// worker, then its pieces sent one per turn (as the host does); beside the
// same sales without a snapshot (first argument 0). The second argument is
// the time from one sale's start to the next in ms, the event loop turning
// between them: 0 saves back to back (thousands a second: the log the
// export's read holds open grows to hundreds of megabytes, and the commit
// after the export cuts it back in one go), 50 is a till far faster than a
// cashier (20 sales a second). The slowest save
// with its own CPU time, the sales that missed a frame, the UI thread's
// longest turn (a sale and the events handled after it) with its own CPU,
// and an idle loop's longest gap on a thread of its own meanwhile: what the
// loaded machine alone takes. The kept store is left as it was built, so the
// next run (and its snapshots) starts alike.
// The sale is the till's: handed to the sale writer and answered later (a
// sale's time is from the key to its answer); _InPlace writes the sale's rows
// on the UI thread, as the till did before.
void runSaleDuringExport(benchmark::State& state, bool inPlace) {
  Store& s = Store::get();
  removeBenchSales(s.db);
  // The indexes the till's sales read (the receipt counter's too), made as
  // the till makes them when it opens, before any sale.
  (void)TransactionLocalDataSource(s.db, {}, std::numeric_limits<int>::max());
  std::optional<SaleWriter> saleWriter;
  if (!inPlace) saleWriter.emplace(s.db.filePath());
  bool failed = false;
  // Each variant starts from the same log: the one before may have grown it
  // to hundreds of megabytes behind its export.
  if (s.db.checkpoint().isFailure()) state.SkipWithError("the log could not be emptied");
  qint64 nextId = kFirstBenchSaleId;
  const bool exporting = state.range(0) == 1;
  const int paceMs = int(state.range(1));
  double slowest = 0, slowestCpu = 0, idle = 0;
  bench::WorstPause worstTurn;
  std::vector<double> saleMs;
  int saved = 0, slowNeverSlept = 0;
  double walAtEnd = 0;
  bench::SlowestStep slowestSale;
  bench::MachineSteal steal;
  steal.start();
  bench::UiPauseMeter meter;
  for (auto _ : state) {
    bench::IdleLoopSide idleSide;
    meter.start();
    auto future = exporting ? s.service->snapshotPieces(kStore) : QFuture<std::shared_ptr<ReplyPieces>>();
    QList<QByteArray> pieces;
    bool sending = false;
    QElapsedTimer window;
    window.start();
    while ((exporting && (!future.isFinished() || !pieces.isEmpty())) || (!exporting && window.elapsed() < 3000)) {
      const bench::ThreadTimes before = bench::ThreadTimes::now();
      QElapsedTimer one;
      one.start();
      const qint64 cpu = bench::UiPauseMeter::threadCpuNs();
      double ms = 0;
      if (inPlace) {
        saveSale(s.db, nextId);
        ms = one.nsecsElapsed() / 1e6;
      } else {
        const qint64 saleId = nextId;
        QList<qint64> products;
        for (int i = 0; i < 5; ++i) products << 1000000 + ((saleId + 1 + i) * 7) % kProducts;
        nextId += 6;
        const std::optional<double> answered =
            bench::sellThroughWriter(*saleWriter, bench::cashSaleJob(saleId, QStringLiteral("owner-2"), products), meter);
        failed = failed || !answered;
        ms = answered.value_or(0);
      }
      slowestCpu = std::max(slowestCpu, (bench::UiPauseMeter::threadCpuNs() - cpu) / 1e6);
      const bench::ThreadTimes spent = bench::ThreadTimes::now() - before;
      slowest = std::max(slowest, ms);
      slowestSale.note(ms, spent);
      if (ms > 16 && spent.sleeps == 0) ++slowNeverSlept;
      saleMs.push_back(ms);
      ++saved;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      if (paceMs > 0) meter.pumpUntil([&] { return one.elapsed() >= paceMs; });
      if (exporting && !sending && future.isFinished()) {
        pieces = std::move(future.result()->pieces);
        sending = true;
      } else if (sending) {
        sendOnePiece(pieces);
      }
      meter.turn();
    }
    meter.stop();
    idleSide.stop();
    worstTurn.note(meter);
    idle = std::max(idle, idleSide.longestMs());
    walAtEnd = std::max(walAtEnd, QFileInfo(s.db.filePath() + QStringLiteral("-wal")).size() / 1048576.0);
  }
  reportPauses(state, worstTurn, idle);
  // The log's size as the sales stop: bounded, however fast they came.
  state.counters["walAtEndMB"] = walAtEnd;
  // The slowest sale's own CPU time, and how many sales missed a frame.
  state.counters["slowestSaleCpuMs"] = slowestCpu;
  state.counters["salesOver16ms"] = double(std::count_if(saleMs.begin(), saleMs.end(), [](double ms) { return ms > 16; }));
  if (!saleMs.empty()) {
    std::sort(saleMs.begin(), saleMs.end());
    state.counters["p99SaleMs"] = saleMs[saleMs.size() * 99 / 100];
  }
  state.counters["slowestSaleMs"] = slowest;
  // Where the slowest sale's time went, and how many of the sales that
  // missed a frame never went to sleep (the machine took their time: its
  // scheduler, or the host's steal, stealPct of every core meanwhile).
  state.counters["slowestSaleQueuedMs"] = slowestSale.queuedMs();
  state.counters["slowestSaleSleeps"] = double(slowestSale.spent.sleeps);
  state.counters["slowestSaleRestMs"] = slowestSale.restMs();
  state.counters["salesOver16msNeverSlept"] = slowNeverSlept;
  state.counters["stealPct"] = steal.percent();
  state.counters["sales"] = saved;
  saleWriter.reset();
  if (failed) state.SkipWithError("a sale failed");
  removeBenchSales(s.db);
}
void BM_SaleDuringExport(benchmark::State& state) { runSaleDuringExport(state, false); }
void BM_SaleDuringExport_InPlace(benchmark::State& state) { runSaleDuringExport(state, true); }
// Both ways at the same four points: with and without a device's snapshot,
// back to back and one sale every 50 ms.
void saleDuringExportArgs(benchmark::internal::Benchmark* b) {
  b->Args({0, 0})->Args({1, 0})->Args({0, 50})->Args({1, 50});
  b->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(3));
}
BENCHMARK(BM_SaleDuringExport)->Apply(saleDuringExportArgs);
BENCHMARK(BM_SaleDuringExport_InPlace)->Apply(saleDuringExportArgs);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
