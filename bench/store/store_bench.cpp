// Export and import of a store of 100 000 products and 200 000 sale lines
// (50 000 sales of 4 lines) at a year's size (VYK_BENCH_SIZE), beside the raw
// SQLite read plus deflate and the raw insert of the same rows, with the peak memory each run adds; the store's own file imported
// again over its rows ("replace existing") beside the raw replace of them; and
// a sale saved on the UI thread while the export runs on the read worker.
//
// The export streams rows into the gzip stream; the import scans the file and
// then writes it as it inflates, on the import's worker and connection, while
// this thread runs the event loop: maxUiPauseMs is the longest one turn of
// that loop took (the window's longest pause). The export runs as the dialog
// runs it, on the read worker, the same.
//
// Peak memory: the kernel's high-water mark of the process is reset before the
// timed work (/proc/self/clear_refs) and read after it; "peakMB" is that mark
// less the resident size before the work.

#include <benchmark/benchmark.h>

#include "support/raw_sqlite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/db/app_database.h"
#include "sync/store_data/store_data_part.h"
#include "sync/store_data/store_data_service.h"
#include "sync/store_data/store_export_file.h"
#include "sync/store_data/store_import_runner.h"
#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/cached_fixture.h"
#include "support/idle_loop_side.h"
#include "support/sale_through_writer.h"
#include "sales/transaction_local_data_source.h"
#include "support/thread_time.h"
#include "support/ui_pause.h"
#include "data/db/read_worker.h"
#include "documents/document_files.h"

namespace pos {
namespace {

const int kProducts = bench::scaled(100000, 1000);
const int kSales = bench::scaled(50000, 500);
constexpr int kLinesPerSale = 4;
const QString kOwner = QStringLiteral("owner-1");
constexpr qint64 kWalBoundOfADay = qint64(64) << 20;

using bench::check;
using bench::prepare;
using bench::stepReset;

qint64 statusKb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
  return 0;
}
struct PeakMemory {
  qint64 before = 0;
  void start() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
    before = statusKb("VmRSS:");
  }
  double addedMb() const { return std::max<qint64>(0, statusKb("VmHWM:") - before) / 1024.0; }
};

struct Fixture {
  QTemporaryDir dir;
  QString source;
  QString filePath;
  QByteArray file;
  Fixture() {
    source = dir.filePath(QStringLiteral("source.db"));
    AppDatabase store;
    if (store.openAt(source).isFailure()) std::abort();
    sqlite3* db = store.db();
    bench::beginFixture(store, QStringLiteral("متجر"));
    bench::insertBenchProducts(db, kProducts, 50, true);
    sqlite3_stmt* sale = prepare(
        db,
        "INSERT INTO \"Transaction\" (id, createdById, receiptNumber, paymentMethod, totalAmount, "
        "totalOrderedProduct, kind, createdAt, updatedAt) VALUES (?1, 'owner-1', ?2, 'cash', 1000, 4, 'sale', ?3, ?3)");
    sqlite3_stmt* line = prepare(
        db,
        "INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, stock, name, price, purchasePrice, "
        "createdAt, updatedAt) VALUES (?1, ?2, ?3, 1, 50, 'Product', 250, 200, ?4, ?4)");
    for (int s = 0; s < kSales; ++s) {
      const QByteArray receipt = QStringLiteral("0101-%1").arg(s).toUtf8();
      const QByteArray at = QStringLiteral("2025-%1-%2T10:00:00.000")
                                .arg(1 + s % 12, 2, 10, QLatin1Char('0'))
                                .arg(1 + s % 28, 2, 10, QLatin1Char('0'))
                                .toUtf8();
      sqlite3_bind_int64(sale, 1, 5000000 + s);
      sqlite3_bind_text(sale, 2, receipt.constData(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(sale, 3, at.constData(), -1, SQLITE_TRANSIENT);
      stepReset(sale, db);
      for (int l = 0; l < kLinesPerSale; ++l) {
        sqlite3_bind_int64(line, 1, 9000000 + s * kLinesPerSale + l);
        sqlite3_bind_int64(line, 2, 5000000 + s);
        sqlite3_bind_int64(line, 3, 1000000 + (s * kLinesPerSale + l) % kProducts);
        sqlite3_bind_text(line, 4, at.constData(), -1, SQLITE_TRANSIENT);
        stepReset(line, db);
      }
    }
    sqlite3_finalize(sale);
    sqlite3_finalize(line);
    store.exec(QStringLiteral("UPDATE \"SyncControl\" SET applying = 0"));
    store.exec(QStringLiteral("COMMIT"));
    file =
        encodeStoreExport(StoreDataService::exportStore(store, everyStoreDataPart(), kOwner, QStringLiteral("متجر")));
    store.close();
    filePath = dir.filePath(QStringLiteral("store.wexa"));
    QFile out(filePath);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) std::abort();
  }
  // A copy of the source store (every row of the file already there).
  QString copyOfSource(int n) {
    const QString path = dir.filePath(QStringLiteral("copy%1.db").arg(n));
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
    if (!QFile::copy(source, path)) std::abort();
    return path;
  }
  // A new empty store file for one import.
  QString freshTarget(int n) {
    const QString path = dir.filePath(QStringLiteral("target%1.db").arg(n));
    QFile::remove(path);
    AppDatabase db;
    if (db.openAt(path).isFailure()) std::abort();
    db.close();
    return path;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

const char* const kTables[] = {"Product", "Transaction", "OrderedProduct"};

// The file as the export dialog makes it: rows streamed into the gzip stream.
void BM_ExportStore(benchmark::State& state) {
  Fixture& f = fixture();
  AppDatabase db;
  if (db.openAt(f.source).isFailure()) std::abort();
  PeakMemory peak;
  peak.start();
  qint64 bytes = 0;
  for (auto _ : state) {
    db.exec(QStringLiteral("BEGIN"));
    bytes = StoreDataService::exportStoreFile(db, everyStoreDataPart(), kOwner, std::nullopt).size();
    db.exec(QStringLiteral("COMMIT"));
  }
  state.counters["peakMB"] = peak.addedMb();
  state.counters["fileMB"] = bytes / 1048576.0;
  state.counters["rows"] = kProducts + kSales + kSales * kLinesPerSale;
  bench::pairWithRaw(state, "BM_RawReadAndDeflate");
}

// Starts the export as the dialog does: on the read worker, progress and the
// answer through the event loop of receiver's thread.
void startExport(ReadWorker& reads, QObject* receiver, std::function<void(Result<QByteArray>)> answered) {
  reads.run(
      receiver, QStringLiteral("export"),
      [](ReadContext& c) {
        return StoreDataService::exportStoreFile(c.db(), everyStoreDataPart(), kOwner, std::nullopt, std::nullopt,
                                                 [&c](qint64 done, qint64 total) {
                                                   c.progress(done, total);
                                                   return !c.isCancelled();
                                                 });
      },
      std::move(answered), [](qint64, qint64) {});
}

// The export as the dialog starts it: on the read worker, answered through
// the event loop, which this thread turns meanwhile; idleLoopMaxPauseMs the
// longest gap of an idle loop on a thread of its own meanwhile.
void BM_ExportStoreOnReadWorker(benchmark::State& state) {
  Fixture& f = fixture();
  AppDatabase db;
  if (db.openAt(f.source).isFailure()) std::abort();
  std::shared_ptr<ReadWorker> reads = ReadWorker::makeFor(db);
  QObject receiver;
  bench::UiPauseMeter meter;
  bench::WorstPause worst;
  double idle = 0;
  qint64 bytes = 0;
  for (auto _ : state) {
    std::optional<Result<QByteArray>> answer;
    bench::IdleLoopSide idleSide;
    meter.start();
    startExport(*reads, &receiver, [&](Result<QByteArray> r) { answer = std::move(r); });
    if (!meter.pumpUntil([&] { return answer.has_value(); })) state.SkipWithError("export never answered");
    meter.stop();
    idleSide.stop();
    worst.note(meter);
    idle = std::max(idle, idleSide.longestMs());
    if (!answer || answer->isFailure()) state.SkipWithError("export failed");
    else bytes = answer->data().size();
  }
  state.counters["fileMB"] = bytes / 1048576.0;
  bench::reportSize(state, kProducts + kSales + kSales * kLinesPerSale);
  bench::reportUiPause(state, worst);
  state.counters["idleLoopMaxPauseMs"] = idle;
  bench::pairWithRaw(state, "BM_RawReadAndDeflate");
}

// The in-memory export map and its encoding (the moves between modes).
void BM_ExportStoreMap(benchmark::State& state) {
  Fixture& f = fixture();
  AppDatabase db;
  if (db.openAt(f.source).isFailure()) std::abort();
  PeakMemory peak;
  peak.start();
  for (auto _ : state) {
    const StoreExportMap map = StoreDataService::exportStore(db, everyStoreDataPart(), kOwner, std::nullopt);
    benchmark::DoNotOptimize(encodeStoreExport(map).size());
  }
  state.counters["peakMB"] = peak.addedMb();
}

// Steps a statement to its end, taking every cell once (text as its size).
qint64 readEveryCell(sqlite3_stmt* s) {
  qint64 sink = 0;
  const int n = sqlite3_column_count(s);
  while (sqlite3_step(s) == SQLITE_ROW)
    for (int i = 0; i < n; ++i)
      sink += sqlite3_column_type(s, i) == SQLITE_TEXT ? sqlite3_column_bytes(s, i) : sqlite3_column_int64(s, i);
  return sink;
}

// The export's own statements through the C API (each table's rows of the
// store, sales in time order, as the file needs them), every cell read once.
qint64 readExportStatements(sqlite3* db) {
  const QByteArray owner = kOwner.toUtf8();
  qint64 sink = 0;
  for (StoreDataPart part : everyStoreDataPart())
    for (const StorePartTable& t : storePartTables(part)) {
      QByteArray sql = "SELECT * FROM \"" + t.table.toUtf8() + "\" WHERE " + t.condition.toUtf8();
      if (t.table == QLatin1String("Transaction")) sql += " ORDER BY createdAt";
      sqlite3_stmt* s = prepare(db, sql.constData());
      for (int i = 1; i <= sqlite3_bind_parameter_count(s); ++i)
        sqlite3_bind_text(s, i, owner.constData(), int(owner.size()), SQLITE_STATIC);
      sink += readEveryCell(s);
      sqlite3_finalize(s);
    }
  return sink;
}

// Every column of every row stepped through, nothing kept.
void BM_RawReadSameRows(benchmark::State& state) {
  Fixture& f = fixture();
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(f.source.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), db);
  qint64 sink = 0;
  for (auto _ : state) {
    for (const char* t : kTables) {
      const QByteArray sql = QByteArray("SELECT * FROM \"") + t + "\"";
      sqlite3_stmt* s = prepare(db, sql.constData());
      sink += readEveryCell(s);
      sqlite3_finalize(s);
    }
  }
  benchmark::DoNotOptimize(sink);
  sqlite3_close(db);
}

// The export's own statements, every cell read once: what the export's
// reading costs in SQLite.
void BM_RawReadExportStatements(benchmark::State& state) {
  Fixture& f = fixture();
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(f.source.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), db);
  qint64 sink = 0;
  for (auto _ : state) sink += readExportStatements(db);
  benchmark::DoNotOptimize(sink);
  sqlite3_close(db);
}

// The export's whole text deflated by zlib in one call, as the file's format
// fixes it (level 6, window bits 15 + 16, memory level 8): what the export
// cannot go below, as deflating the text costs more than reading its rows.
void BM_RawDeflateSameText(benchmark::State& state) {
  Fixture& f = fixture();
  QFile in(f.filePath);
  if (!in.open(QIODevice::ReadOnly)) std::abort();
  const auto text = gunzipBytes(in.readAll(), kMaxStoreFileText);
  if (!text) std::abort();
  QByteArray out(qsizetype(compressBound(uLong(text->size()))), Qt::Uninitialized);
  qint64 made = 0;
  for (auto _ : state) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text->constData()));
    z.avail_in = uInt(text->size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    made = qint64(z.total_out);
    deflateEnd(&z);
  }
  state.counters["textMB"] = text->size() / 1048576.0;
  state.counters["fileMB"] = made / 1048576.0;
}

// The export dialog's last step, the file written where the user chose:
// in place on the UI thread as before (_InPlace), and as now, written on a
// pool thread while this thread turns the event loop.
const QByteArray& exportBytes() {
  static const QByteArray bytes = [] {
    AppDatabase db;
    if (db.openAt(fixture().source).isFailure()) std::abort();
    return StoreDataService::exportStoreFile(db, everyStoreDataPart(), kOwner, std::nullopt);
  }();
  return bytes;
}
void BM_SaveExportFile_InPlace(benchmark::State& state) {
  const QByteArray& bytes = exportBytes();
  const QString path = fixture().dir.filePath(QStringLiteral("saved-in-place.wexa"));
  double worst = 0;
  for (auto _ : state) {
    QFile::remove(path);
    QElapsedTimer held;
    held.start();
    const auto r = saveWholeFile(path, bytes, nullptr);
    worst = std::max(worst, held.nsecsElapsed() / 1e6);
    if (r.isFailure() || !r.data().saved) state.SkipWithError("not saved");
  }
  state.counters["fileMB"] = bytes.size() / 1048576.0;
  bench::reportUiPause(state, worst);
}
void BM_SaveExportFileOffUiThread(benchmark::State& state) {
  const QByteArray& bytes = exportBytes();
  const QString path = fixture().dir.filePath(QStringLiteral("saved-later.wexa"));
  QObject context;
  bench::UiPauseMeter meter;
  double worst = 0, busiest = 0;
  for (auto _ : state) {
    QFile::remove(path);
    std::optional<bool> saved;
    meter.start();
    saveWholeFileLater(path, bytes, nullptr, &context,
                       [&](Result<PdfSaveOutcome> r) { saved = r.isSuccess() && r.data().saved; });
    if (!meter.pumpUntil([&] { return saved.has_value(); }) || !*saved) state.SkipWithError("not saved");
    meter.stop();
    worst = std::max(worst, meter.longestMs());
    busiest = std::max(busiest, meter.busiestMs());
  }
  state.counters["fileMB"] = bytes.size() / 1048576.0;
  bench::reportUiPause(state, worst, busiest);
}

// The export's floor: its own statements stepped through the C API, every
// cell read, and the export's text deflated by zlib as the file's format
// fixes it, streamed in the export's chunks: the same reading and the same
// deflating, without the rows' text being made.
void BM_RawReadAndDeflate(benchmark::State& state) {
  Fixture& f = fixture();
  QFile in(f.filePath);
  if (!in.open(QIODevice::ReadOnly)) std::abort();
  const auto text = gunzipBytes(in.readAll(), kMaxStoreFileText);
  if (!text) std::abort();
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(f.source.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), db);
  QByteArray out(1 << 16, Qt::Uninitialized);
  qint64 sink = 0, made = 0;
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sink += readExportStatements(db);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    made = 0;
    constexpr qsizetype kChunk = 1 << 16;
    for (qsizetype at = 0; at < text->size(); at += kChunk) {
      const qsizetype n = std::min(kChunk, text->size() - at);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text->constData() + at));
      z.avail_in = uInt(n);
      const int flush = at + n >= text->size() ? Z_FINISH : Z_NO_FLUSH;
      do {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        made += out.size() - qsizetype(z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
  }
  benchmark::DoNotOptimize(sink);
  sqlite3_close(db);
  state.counters["fileMB"] = made / 1048576.0;
}

// The scan the import tile runs before the dialog opens: header and row
// counts, no row kept.
void BM_ScanStoreFile(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const auto summary = scanStoreFile(f.filePath);
    if (summary.isFailure()) state.SkipWithError("scan failed");
  }
}

// The rows of the change log in the store file at `path`: the same work on
// both sides leaves the same number.
qint64 changeRowsOf(const QString& path) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), db);
  sqlite3_stmt* count = prepare(db, "SELECT COUNT(*) FROM \"SyncChange\"");
  const qint64 rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
  sqlite3_finalize(count);
  sqlite3_close(db);
  return rows;
}

// The import as the dialog runs it: the file planned and written as it
// inflates, on the import's worker and connection, while this thread runs
// the event loop. `target(n)` gives the store file of the n-th run.
void runImport(benchmark::State& state, bool replace, const std::function<QString(int)>& target) {
  Fixture& f = fixture();
  const auto summary = scanStoreFile(f.filePath);
  if (summary.isFailure()) std::abort();
  StoreImportRequest request;
  request.fileStoreId = summary.data().storeId;
  request.parts = everyStoreDataPart();
  request.storeId = replace ? kOwner : QStringLiteral("target");
  request.replace = replace;
  for (const QString& t : StoreDataService::importTableOrder(request.parts))
    request.totalRows += summary.data().rowsOf(t);
  int n = 0;
  PeakMemory peak;
  qint64 maxHold = 0, maxHoldNs = 0, busiestNs = 0, written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QString into = target(n++);
    if (n == 1) peak.start();  // the mark only rises: the first import sets it
    state.ResumeTiming();
    bool done = false;
    const QString path = f.filePath;
    new StoreImportRunner(
        into,
        [path, request](AppDatabase& db, const StoreWorkProgress& progress) {
          QFile in(path);
          if (!in.open(QIODevice::ReadOnly)) throw MessageException(in.errorString());
          return StoreDataService::importStoreFile(
              db, [&in](char* into, qint64 room) { return in.read(into, room); }, request, progress);
        },
        [&](Result<StoreImportOutcome> r) {
          written = r.isSuccess() ? r.data().rowsWritten : -1;
          done = true;
        },
        [](qint64, qint64) {});
    QElapsedTimer turn;
    while (!done) {
      turn.start();
      const qint64 cpu = bench::UiPauseMeter::threadCpuNs();
      QCoreApplication::processEvents();
      busiestNs = std::max(busiestNs, bench::UiPauseMeter::threadCpuNs() - cpu);
      maxHold = std::max(maxHold, turn.elapsed());
      maxHoldNs = std::max(maxHoldNs, turn.nsecsElapsed());
      if (!done) QThread::msleep(1);
    }
    if (written != kProducts + kSales + kSales * kLinesPerSale) state.SkipWithError("import incomplete");
    state.PauseTiming();
    state.counters["changeRows"] = double(changeRowsOf(into));
    state.ResumeTiming();
  }
  state.counters["peakMB"] = peak.addedMb();
  state.counters["maxHoldMs"] = static_cast<double>(maxHold);
  bench::reportUiPause(state, double(maxHoldNs) / 1e6, double(busiestNs) / 1e6);
  bench::reportSize(state, kProducts + kSales + kSales * kLinesPerSale);
}

// The same rows read back through the C API and bound one by one, as an
// import would, into `target(n)` in one transaction.
void runRawCopy(benchmark::State& state, const std::function<QString(int)>& target) {
  Fixture& f = fixture();
  int n = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    const QString path = target(n++);
    sqlite3* db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db);
    // As the program's connections are set: with recursive triggers a row
    // that replaces another fires the delete capture for the old one too,
    // so the change log gets what the import's gets.
    check(sqlite3_exec(db, "PRAGMA recursive_triggers = ON; PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr),
          db);
    sqlite3_exec(db, "ATTACH DATABASE '" + f.source.toUtf8() + "' AS src", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (const char* t : kTables) {
      sqlite3_stmt* read = prepare(db, (QByteArray("SELECT * FROM src.\"") + t + "\"").constData());
      const int cols = sqlite3_column_count(read);
      QByteArray marks;
      for (int i = 0; i < cols; ++i) marks += i ? ",?" : "?";
      sqlite3_stmt* write =
          prepare(db, (QByteArray("INSERT OR REPLACE INTO main.\"") + t + "\" VALUES (" + marks + ")").constData());
      while (sqlite3_step(read) == SQLITE_ROW) {
        for (int i = 0; i < cols; ++i) sqlite3_bind_value(write, i + 1, sqlite3_column_value(read, i));
        stepReset(write, db);
      }
      sqlite3_finalize(read);
      sqlite3_finalize(write);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    state.PauseTiming();
    sqlite3_close(db);
    state.counters["changeRows"] = double(changeRowsOf(path));
    state.ResumeTiming();
  }
}

// Another store's file into a fresh store. maxHoldMs is the longest one pass
// over the pending events took (the window's longest pause); the time the
// thread sleeps while the worker writes is no pause.
void BM_ImportStore(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_RawInsertSameRows");
  runImport(state, false, [](int n) { return fixture().freshTarget(n); });
}

// The same rows straight into a fresh store in one transaction.
void BM_RawInsertSameRows(benchmark::State& state) {
  runRawCopy(state, [](int n) { return fixture().freshTarget(n); });
}

// The store's own file again, "replace existing", into a copy of the store:
// every row of the file replaces the same row.
void BM_ImportStoreReplacingItsRows(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_RawReplaceSameRows");
  runImport(state, true, [](int n) { return fixture().copyOfSource(n); });
}

// The same rows replacing themselves in a copy of the store, one transaction.
void BM_RawReplaceSameRows(benchmark::State& state) {
  runRawCopy(state, [](int n) { return fixture().copyOfSource(n); });
}

// A sale (one row and four lines, one transaction) rung up again and again
// while the export runs as the dialog starts it (on the read
// worker, progress answered through the event loop, which turns after each
// sale), and after it until the log behind the export's long read is cut
// back under 64 MB (at most 30 s). The argument is the time from one sale's start to the
// next in ms: 0 back to back, 50 a till far faster than a cashier. The
// slowest sale with its own CPU time, during the export and after it (the
// first commits once the log can start again); maxUiPauseMs the longest turn
// with its own CPU (maxUiPauseCpuMs); walPeakMB the log's largest size,
// cutBackMs how long after the export's answer it was back under 64 MB (-1:
// not within the 30 s; walAtEndMB its size then);
// idleLoopMaxPauseMs the longest gap of an idle loop on a thread of its own
// meanwhile: what the loaded machine alone takes.
// The sale is the till's: handed to the sale writer and answered later, so
// a sale's time is the time from the key to its answer; _InPlace writes the
// same sale's rows on the UI thread, as the till did before.
void runSaleDuringExport(benchmark::State& state, bool inPlace) {
  Fixture& f = fixture();
  AppDatabase writer;
  if (writer.openAt(f.source).isFailure()) std::abort();
  // The indexes the till's sales read (the receipt counter's too), made as
  // the till makes them when it opens, before any sale.
  (void)TransactionLocalDataSource(writer, {}, std::numeric_limits<int>::max());
  std::optional<SaleWriter> saleWriter;
  if (!inPlace) saleWriter.emplace(f.source);
  bool failed = false;
  std::shared_ptr<ReadWorker> reads = ReadWorker::makeFor(writer);
  QObject receiver;
  bench::UiPauseMeter meter;
  struct Sales {
    double worstMs = 0, worstCpuMs = 0;
    qint64 count = 0, over16 = 0, over16NeverSlept = 0;
    std::vector<double> ms;
  } during, after;
  double exportMs = 0, idle = 0, walPeak = 0, cutBackMs = 0, walAtEnd = 0;
  bool notCutBack = false;
  bench::MachineSteal steal;
  steal.start();
  bench::WorstPause worstTurn;
  qint64 id = 90000000;
  const int paceMs = int(state.range(0));
  const QFileInfo wal(f.source + QStringLiteral("-wal"));
  const auto walBytes = [&wal] {
    QFileInfo now(wal);
    now.refresh();
    return now.size();
  };
  for (auto _ : state) {
    std::optional<Result<QByteArray>> answer;
    QElapsedTimer whole;
    whole.start();
    bench::IdleLoopSide idleSide;
    meter.start();
    startExport(*reads, &receiver, [&](Result<QByteArray> r) {
      exportMs = whole.elapsed();
      answer = std::move(r);
    });
    const auto sell = [&](Sales& into, const std::function<bool()>& stop) {
      const bench::ThreadTimes before = bench::ThreadTimes::now();
      QElapsedTimer t;
      t.start();
      const qint64 cpu = bench::UiPauseMeter::threadCpuNs();
      id += 10;
      double ms = 0;
      if (inPlace) {
        writer.transaction([&] {
          writer.run(
              QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount) VALUES (?, 'owner-1', 10)"),
              {id});
          for (int l = 1; l <= 4; ++l)
            writer.run(QStringLiteral("INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity) "
                                      "VALUES (?, ?, 1000000, 1)"),
                       {id + l, id});
        });
        ms = t.nsecsElapsed() / 1e6;
      } else {
        const std::optional<double> answered = bench::sellThroughWriter(
            *saleWriter, bench::cashSaleJob(id, QStringLiteral("owner-1"), {1000000, 1000001, 1000002, 1000003}),
            meter);
        failed = failed || !answered;
        ms = answered.value_or(0);
      }
      into.worstMs = std::max(into.worstMs, ms);
      into.worstCpuMs = std::max(into.worstCpuMs, (bench::UiPauseMeter::threadCpuNs() - cpu) / 1e6);
      into.over16 += ms > 16;
      into.over16NeverSlept += ms > 16 && (bench::ThreadTimes::now() - before).sleeps == 0;
      into.ms.push_back(ms);
      ++into.count;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      if (paceMs > 0) meter.pumpUntil([&] { return stop() || t.elapsed() >= paceMs; });
      meter.turn();
    };
    qint64 sold = 0;
    while (!answer) {
      sell(during, [&] { return answer.has_value(); });
      if (++sold % 64 == 0) walPeak = std::max(walPeak, walBytes() / 1048576.0);
    }
    walPeak = std::max(walPeak, walBytes() / 1048576.0);
    QElapsedTimer since;
    since.start();
    // Back-to-back sales fill more than the size limit between two starts of
    // the log: back under the bound of a day's writes.
    const auto cutBack = [&] { return walBytes() <= kWalBoundOfADay; };
    while (!cutBack() && since.elapsed() < 30000) sell(after, cutBack);
    cutBackMs = std::max(cutBackMs, double(since.elapsed()));
    notCutBack = notCutBack || !cutBack();
    walAtEnd = std::max(walAtEnd, walBytes() / 1048576.0);
    meter.stop();
    idleSide.stop();
    worstTurn.note(meter);
    idle = std::max(idle, idleSide.longestMs());
    if (answer->isFailure()) state.SkipWithError("export failed");
  }
  saleWriter.reset();
  if (failed) state.SkipWithError("a sale failed");
  // The store as it was built: the writer's sales moved stock and wrote movements.
  if (!inPlace)
    writer.run(QStringLiteral("UPDATE \"Product\" SET stock = stock + c.n, sold = sold - c.n FROM (SELECT productId, "
                              "COUNT(*) AS n FROM \"OrderedProduct\" WHERE transactionId >= 90000000 GROUP BY "
                              "productId) AS c WHERE \"Product\".id = c.productId"));
  writer.run(QStringLiteral("DELETE FROM \"StockMovement\" WHERE refId >= 90000000"));
  writer.run(QStringLiteral("DELETE FROM \"OrderedProduct\" WHERE transactionId >= 90000000"));
  writer.run(QStringLiteral("DELETE FROM \"Transaction\" WHERE id >= 90000000"));
  // The slowest sale's own CPU time: the rest of its wall time is a wait
  // (the commit's sync to disk, a loaded machine's scheduler).
  const auto report = [&state](Sales& sales, const char* suffix) {
    const auto name = [suffix](const char* counter) { return std::string(counter) + suffix; };
    state.counters[name("worstSaleMs")] = sales.worstMs;
    state.counters[name("worstSaleCpuMs")] = sales.worstCpuMs;
    state.counters[name("salesOver16ms")] = double(sales.over16);
    // Those the machine took (its scheduler or the host's steal): they never slept.
    state.counters[name("salesOver16msNeverSlept")] = double(sales.over16NeverSlept);
    state.counters[name("salesSaved")] = double(sales.count);
    if (!sales.ms.empty()) {
      std::sort(sales.ms.begin(), sales.ms.end());
      state.counters[name("p99SaleMs")] = sales.ms[sales.ms.size() * 99 / 100];
    }
  };
  report(during, "");
  report(after, "After");
  bench::reportUiPause(state, worstTurn);
  state.counters["idleLoopMaxPauseMs"] = idle;
  state.counters["exportMs"] = exportMs;
  state.counters["walPeakMB"] = walPeak;
  state.counters["cutBackMs"] = notCutBack ? -1.0 : cutBackMs;
  state.counters["walAtEndMB"] = walAtEnd;
  state.counters["stealPct"] = steal.percent();
}

void BM_SaleDuringExport(benchmark::State& state) { runSaleDuringExport(state, false); }
void BM_SaleDuringExport_InPlace(benchmark::State& state) { runSaleDuringExport(state, true); }

BENCHMARK(BM_ExportStore)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(2));
BENCHMARK(BM_ExportStoreOnReadWorker)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(2))->UseRealTime();
BENCHMARK(BM_RawReadAndDeflate)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(2));
BENCHMARK(BM_SaveExportFile_InPlace)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveExportFileOffUiThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportStoreMap)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawReadSameRows)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(2));
BENCHMARK(BM_RawReadExportStatements)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(2));
BENCHMARK(BM_RawDeflateSameText)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(2));
BENCHMARK(BM_ScanStoreFile)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(2));
BENCHMARK(BM_ImportStore)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(2));
BENCHMARK(BM_RawInsertSameRows)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(2));
BENCHMARK(BM_ImportStoreReplacingItsRows)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(2));
BENCHMARK(BM_RawReplaceSameRows)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(2));
BENCHMARK(BM_SaleDuringExport)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(3))->UseRealTime();
BENCHMARK(BM_SaleDuringExport_InPlace)
    ->Arg(0)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::runsAtSize(3))
    ->UseRealTime();

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
