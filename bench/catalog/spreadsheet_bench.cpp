// Product import and export with 10 000 rows, each beside the bare cost of the
// same work: for the import, unzipping and tokenising the XML and writing the
// same products and opening movements as plain prepared inserts; for the
// export, writing the same cells straight through libxlsxwriter.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <xlsxwriter.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>
#include <algorithm>

#include "catalog/product_local_data_source.h"
#include "catalog/spreadsheet/product_import_job.h"
#include "catalog/spreadsheet/product_import_service.h"
#include "catalog/spreadsheet/xlsx_writer.h"
#include "catalog/spreadsheet/zip_archive.h"
#include "catalog/product_search_index.h"
#include "catalog/stock_movement_writer.h"
#include "data/db/app_database.h"
#include "data/db/device_log.h"
#include "data/db/read_worker.h"
#include "data/row_keys.h"
#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/idle_loop_side.h"
#include "support/ui_pause.h"

using namespace pos;

namespace {

constexpr int kRows = 10000;

// priceStep moves every price: the sheet that updates the products of the
// one before it.
QList<Product> sampleProducts(int priceStep = 0) {
  QList<Product> out;
  for (int i = 0; i < kRows; ++i) {
    Product p;
    p.name = QStringLiteral("Produit numéro %1").arg(i);
    p.barcode = QStringLiteral("613%1").arg(i, 10, 10, QLatin1Char('0'));
    p.stock = i % 50;
    p.price = 100 + i % 900 + priceStep;
    p.purchasePrice = 80;
    p.semiWholesalePrice = 95;
    p.wholesalePrice = 90;
    p.retailUnit = QStringLiteral("piece");
    p.wholesaleUnit = QStringLiteral("carton");
    p.wholesaleQuantity = 12;
    out << p;
  }
  return out;
}

const QByteArray& sampleFile() {
  static const QByteArray bytes = encodeXlsxWorkbook(productsToWorkbook(sampleProducts())).data();
  return bytes;
}

const QByteArray& updatingFile() {
  static const QByteArray bytes = encodeXlsxWorkbook(productsToWorkbook(sampleProducts(7))).data();
  return bytes;
}

// A fresh store in its own folder and the import service over it.
struct ImportStore {
  QTemporaryDir dir;
  AppDatabase db;
  std::unique_ptr<ProductImportService> service;
  explicit ImportStore(benchmark::State& state) {
    if (db.openAt(dir.filePath(QStringLiteral("b.db"))).isFailure()) state.SkipWithError("open failed");
    service = std::make_unique<ProductImportService>(db, CloudGate{}, std::make_shared<ProductLocalDataSource>(db),
                                                     std::make_shared<StockMovementLocalDataSource>(db),
                                                     [](const QString& k) { return k; });
  }
};

void BM_ImportXlsx10k(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_RawImportFloor10k");
  const QByteArray& file = sampleFile();
  for (auto _ : state) {
    state.PauseTiming();
    ImportStore store(state);
    ProductImportService& service = *store.service;
    state.ResumeTiming();
    auto wb = ProductImportService::decode(file);
    auto plan = service.plan(wb.data(), QStringLiteral("store"));
    auto summary = service.run(plan, true);
    if (summary.added != kRows) state.SkipWithError("import incomplete");
    state.PauseTiming();
    store.db.close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportXlsx10k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The import as the screen runs it: the file read on a worker, checking in
// slices between events, writing on a worker. maxHoldMs is the longest one
// pass over the pending events took; the time the thread sleeps while a
// worker reads or writes is no pause.
void BM_ImportJob10k(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_RawImportFloor10k");
  const QByteArray& file = sampleFile();
  qint64 maxHold = 0, maxHoldNs = 0, busiestNs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    AppDatabase db;
    if (db.openAt(dir.filePath(QStringLiteral("b.db"))).isFailure()) state.SkipWithError("open failed");
    auto service = std::make_shared<ProductImportService>(db, CloudGate{}, std::make_shared<ProductLocalDataSource>(db),
                                                          std::make_shared<StockMovementLocalDataSource>(db),
                                                          [](const QString& k) { return k; });
    ProductImportJob job(service);
    state.ResumeTiming();
    bool done = false;
    int added = 0;
    job.plan(file, QStringLiteral("store"), [&](Result<ProductImportPlan> plan) {
      if (plan.isFailure()) {
        done = true;
        return;
      }
      job.apply(plan.data(), true, [&](ImportSummary s, bool) {
        added = s.added;
        done = true;
      });
    });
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
    if (added != kRows) state.SkipWithError("import incomplete");
    state.PauseTiming();
    db.close();
    state.ResumeTiming();
  }
  state.counters["maxHoldMs"] = static_cast<double>(maxHold);
  bench::reportUiPause(state, double(maxHoldNs) / 1e6, double(busiestNs) / 1e6);
}
BENCHMARK(BM_ImportJob10k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The import's steps apart: reading the file into the workbook model, and
// checking the rows against an empty store.
void BM_ImportDecode10k(benchmark::State& state) {
  const QByteArray& file = sampleFile();
  for (auto _ : state) benchmark::DoNotOptimize(ProductImportService::decode(file).isSuccess());
}
BENCHMARK(BM_ImportDecode10k)->Unit(benchmark::kMillisecond);

void BM_ImportPlan10k(benchmark::State& state) {
  ImportStore store(state);
  ProductImportService& service = *store.service;
  const auto wb = ProductImportService::decode(sampleFile());
  for (auto _ : state) benchmark::DoNotOptimize(service.plan(wb.data(), QStringLiteral("store")).rows.size());
}
BENCHMARK(BM_ImportPlan10k)->Unit(benchmark::kMillisecond);

// The floor of any import: unzip every part and read every XML token.
qint64 unzipAndTokenise(const QByteArray& file) {
  auto zip = ZipArchive::open(file);
  qint64 tokens = 0;
  for (const QString& name : zip->names()) {
    if (!name.endsWith(QLatin1String(".xml"))) continue;
    QXmlStreamReader x(*zip->read(name));
    while (!x.atEnd()) {
      x.readNext();
      ++tokens;
    }
  }
  return tokens;
}
void BM_UnzipAndTokenise10k(benchmark::State& state) {
  const QByteArray& file = sampleFile();
  for (auto _ : state) benchmark::DoNotOptimize(unzipAndTokenise(file));
}
BENCHMARK(BM_UnzipAndTokenise10k)->Unit(benchmark::kMillisecond);

// The floor of the writer: the same 10k products and opening movements as
// plain prepared inserts, a row at a time in one transaction, the change
// capture triggers firing as for ours.
void rawImport(benchmark::State& state, bool readFile) {
  const QList<Product> products = sampleProducts();
  const QByteArray& file = sampleFile();
  const QString now = QStringLiteral("2026-01-01T00:00:00.000");
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    AppDatabase db;
    if (db.openAt(dir.filePath(QStringLiteral("b.db"))).isFailure()) state.SkipWithError("open failed");
    sqlite3* h = db.db();
    sqlite3_stmt* product = nullptr;
    sqlite3_stmt* movement = nullptr;
    sqlite3_prepare_v2(
        h,
        "INSERT OR REPLACE INTO Product (id, createdById, name, barcode, barcode2, imageUrl, stock, sold, "
        "price, purchasePrice, averageCost, semiWholesalePrice, wholesalePrice, retailUnit, wholesaleUnit, "
        "wholesaleQuantity, categoryId, quantityInCarton, lowStockThreshold, expiryDate, description, "
        "createdAt, updatedAt) VALUES (?,?,?,?,?,'',?,0,?,?,0,?,?,?,?,?,NULL,0,0,NULL,NULL,?,?)",
        -1, &product, nullptr);
    sqlite3_prepare_v2(h,
                       "INSERT OR REPLACE INTO StockMovement (id, createdById, productId, productName, type, quantity, "
                       "stockBefore, stockAfter, refType, refId, createdAt, updatedAt, uploaded) VALUES "
                       "(?,?,?,?,'opening',?,0,?,'product',?,?,?,0)",
                       -1, &movement, nullptr);
    const QByteArray owner("store"), at = now.toUtf8();
    state.ResumeTiming();
    if (readFile) benchmark::DoNotOptimize(unzipAndTokenise(file));
    sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    qint64 id = qint64(1) << 60;
    for (const Product& p : products) {
      const QByteArray name = p.name.toUtf8(), code = p.barcode.toUtf8(), retail = p.retailUnit.toUtf8(),
                       wholesale = p.wholesaleUnit.toUtf8();
      const qint64 productId = ++id;
      int i = 0;
      sqlite3_bind_int64(product, ++i, productId);
      sqlite3_bind_text(product, ++i, owner.constData(), int(owner.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(product, ++i, name.constData(), int(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(product, ++i, code.constData(), int(code.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(product, ++i, "", 0, SQLITE_STATIC);
      sqlite3_bind_int64(product, ++i, p.stock);
      sqlite3_bind_int64(product, ++i, p.price);
      sqlite3_bind_int64(product, ++i, p.purchasePrice);
      sqlite3_bind_int64(product, ++i, p.semiWholesalePrice);
      sqlite3_bind_int64(product, ++i, p.wholesalePrice);
      sqlite3_bind_text(product, ++i, retail.constData(), int(retail.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(product, ++i, wholesale.constData(), int(wholesale.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(product, ++i, p.wholesaleQuantity);
      sqlite3_bind_text(product, ++i, at.constData(), int(at.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(product, ++i, at.constData(), int(at.size()), SQLITE_TRANSIENT);
      sqlite3_step(product);
      sqlite3_reset(product);
      if (p.stock == 0) continue;
      i = 0;
      sqlite3_bind_int64(movement, ++i, ++id);
      sqlite3_bind_text(movement, ++i, owner.constData(), int(owner.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(movement, ++i, productId);
      sqlite3_bind_text(movement, ++i, name.constData(), int(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(movement, ++i, p.stock);
      sqlite3_bind_int64(movement, ++i, p.stock);
      sqlite3_bind_int64(movement, ++i, productId);
      sqlite3_bind_text(movement, ++i, at.constData(), int(at.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(movement, ++i, at.constData(), int(at.size()), SQLITE_TRANSIENT);
      sqlite3_step(movement);
      sqlite3_reset(movement);
    }
    if (sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("commit failed");
    state.PauseTiming();
    sqlite3_finalize(product);
    sqlite3_finalize(movement);
    db.close();
    state.ResumeTiming();
  }
}
void BM_RawInsertsWithCapture10k(benchmark::State& state) { rawImport(state, false); }
BENCHMARK(BM_RawInsertsWithCapture10k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor of the whole import: the file unzipped and tokenised, then the
// same writes as above.
void BM_RawImportFloor10k(benchmark::State& state) { rawImport(state, true); }
BENCHMARK(BM_RawImportFloor10k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The import's writer alone, on the worker's connection as the job runs it.
void BM_ImportWrite10k(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_RawInsertsWithCapture10k");
  for (auto _ : state) {
    state.PauseTiming();
    ImportStore store(state);
    ProductImportService& service = *store.service;
    const auto plan = service.plan(ProductImportService::decode(sampleFile()).data(), QStringLiteral("store"));
    state.ResumeTiming();
    if (service.run(plan, true).added != kRows) state.SkipWithError("import incomplete");
    state.PauseTiming();
    store.db.close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportWrite10k)->Unit(benchmark::kMillisecond)->Iterations(3);

// A store holding the 10k products of sampleFile() as the till has them: the
// search index ready, price changes logged as the PC's own, and the plan of
// the sheet that updates every one of them.
struct UpdatingStore {
  QTemporaryDir dir;
  AppDatabase db;
  std::shared_ptr<ReadWorker> reads;
  std::unique_ptr<ProductSearchIndex> index;
  std::shared_ptr<ProductLocalDataSource> local;
  std::unique_ptr<ProductImportService> service;
  ProductImportPlan plan;

  explicit UpdatingStore(benchmark::State& state) {
    if (db.openAt(dir.filePath(QStringLiteral("b.db"))).isFailure()) {
      state.SkipWithError("open failed");
      return;
    }
    setHostLogContext(db, HostLogContext{QStringLiteral("store"), QStringLiteral("pc"), QStringLiteral("PC")});
    reads = ReadWorker::makeFor(db);
    index = std::make_unique<ProductSearchIndex>(db, dir.path(), reads);
    local = std::make_shared<ProductLocalDataSource>(db);
    local->useSearchIndex(index.get());
    service = std::make_unique<ProductImportService>(db, CloudGate{}, local,
                                                     std::make_shared<StockMovementLocalDataSource>(db),
                                                     [](const QString& k) { return k; });
    index->start();
    bench::UiPauseMeter waiter;
    if (!waiter.pumpUntil([&] { return index->isReady() || index->state() == ProductSearchIndex::State::off; }) ||
        !index->isReady())
      {
      state.SkipWithError("index not ready");
      return;
    }
    const auto first = service->plan(ProductImportService::decode(sampleFile()).data(), QStringLiteral("store"));
    if (service->run(first, true).added != kRows) {
      state.SkipWithError("first import incomplete");
      return;
    }
    if (!waiter.pumpUntil([&] { return index->isReady(); })) {
      state.SkipWithError("index not ready");
      return;
    }
    plan = service->plan(ProductImportService::decode(updatingFile()).data(), QStringLiteral("store"));
    if (plan.rows.size() != kRows || !plan.rows.front().existing) state.SkipWithError("plan does not update");
  }
  ~UpdatingStore() {
    index.reset();
    db.close();
  }
};

// The sheet that updates 10k stored products, written as the import's worker
// writes it: the whole time is the long write, every other writer of the file
// refused meanwhile.
void BM_ImportUpdateWrite10k(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_RawUpdatesWithCapture10k");
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<UpdatingStore>(state);
    state.ResumeTiming();
    if (store->service->run(store->plan, true).updated != kRows) state.SkipWithError("import incomplete");
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
}

// The same import as the screen runs it (checking on the UI thread in
// slices, writing on the worker), beside the floor that reads the file too:
// the UI thread's longest pause. `inLoop`
// waits in a running event loop, as the program does, instead of turning it
// by hand: there a chain of posted slices could hold back the loop's timers.
// idleLoopMaxPauseMs: the longest gap of an idle loop on a thread of its own
// meanwhile (a pause with little CPU and a long idle gap is the machine).
void importJobUpdate(benchmark::State& state, bool inLoop) {
  bench::pairWithRaw(state, "BM_RawUpdateFloor10k");
  bench::WorstPause worst;
  double idle = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<UpdatingStore>(state);
    auto service = std::shared_ptr<ProductImportService>(store->service.get(), [](ProductImportService*) {});
    ProductImportJob job(service);
    bench::UiPauseMeter meter;
    state.ResumeTiming();
    bench::IdleLoopSide idleSide;
    meter.start();
    bool done = false;
    int updated = 0;
    job.plan(updatingFile(), QStringLiteral("store"), [&](Result<ProductImportPlan> plan) {
      if (plan.isFailure()) {
        done = true;
        return;
      }
      job.apply(plan.data(), true, [&](ImportSummary s, bool) {
        updated = s.updated;
        done = true;
      });
    });
    if (inLoop) {
      QEventLoop loop;
      QTimer check;
      QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done) loop.quit();
      });
      check.start(1);
      QTimer::singleShot(600000, &loop, &QEventLoop::quit);
      loop.exec();
      meter.turn();
      if (!done) state.SkipWithError("import did not end");
    } else if (!meter.pumpUntil([&] { return done; })) state.SkipWithError("import did not end");
    idleSide.stop();
    idle = std::max(idle, idleSide.longestMs());
    worst.note(meter);
    if (updated != kRows) state.SkipWithError("import incomplete");
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  bench::reportUiPause(state, worst);
  state.counters["idleLoopMaxPauseMs"] = idle;
}

// The floor of the updating writer: the same rows brought to the sheet's
// values with one prepared statement each, setting what the sheet changes
// (the price, and the time every updated row gets), their price changes
// logged, the change capture firing, in one transaction. With `readFile`,
// the floor of the whole updating import: the sheet unzipped and tokenised
// and each stored row found by its barcode first.
void rawUpdates(benchmark::State& state, bool readFile) {
  const QList<Product> products = sampleProducts(7);
  for (auto _ : state) {
    state.PauseTiming();
    UpdatingStore store(state);
    sqlite3* h = store.db.db();
    QList<qint64> ids;
    QList<qint64> oldPrices;
    for (const PlannedImportRow& r : store.plan.rows) {
      ids << r.existing->id.value_or(0);
      oldPrices << r.existing->price;
    }
    sqlite3_stmt* find = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* log = nullptr;
    sqlite3_prepare_v2(h, "SELECT id, price FROM Product WHERE barcode = ? AND createdById = 'store'", -1, &find,
                       nullptr);
    sqlite3_prepare_v2(h, "UPDATE Product SET price = ?, updatedAt = ? WHERE id = ?", -1, &update, nullptr);
    sqlite3_prepare_v2(h,
                       "INSERT INTO DeviceLog (id, storeId, deviceId, deviceName, action, tableName, rowKey, details, "
                       "createdAt) VALUES (?, 'store', 'pc', 'PC', 'price', 'Product', ?, ?, ?)",
                       -1, &log, nullptr);
    const QByteArray at("2026-01-01T00:00:00.000");
    state.ResumeTiming();
    if (readFile) {
      benchmark::DoNotOptimize(unzipAndTokenise(updatingFile()));
      for (int r = 0; r < kRows; ++r) {
        const QByteArray code = products.at(r).barcode.toUtf8();
        sqlite3_bind_text(find, 1, code.constData(), int(code.size()), SQLITE_STATIC);
        if (sqlite3_step(find) == SQLITE_ROW) {
          ids[r] = sqlite3_column_int64(find, 0);
          oldPrices[r] = sqlite3_column_int64(find, 1);
        }
        sqlite3_reset(find);
      }
    }
    sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    qint64 logId = qint64(1) << 61;
    for (int r = 0; r < kRows; ++r) {
      const Product& p = products.at(r);
      const QByteArray name = p.name.toUtf8(), key = QByteArray::number(ids.at(r));
      sqlite3_bind_int64(update, 1, p.price);
      sqlite3_bind_text(update, 2, at.constData(), int(at.size()), SQLITE_STATIC);
      sqlite3_bind_int64(update, 3, ids.at(r));
      sqlite3_step(update);
      sqlite3_reset(update);
      const QByteArray details = "{\"field\":\"price\",\"from\":" + QByteArray::number(oldPrices.at(r)) +
                                 ",\"name\":\"" + name + "\",\"to\":" + QByteArray::number(p.price) + "}";
      sqlite3_bind_int64(log, 1, ++logId);
      sqlite3_bind_text(log, 2, key.constData(), int(key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(log, 3, details.constData(), int(details.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(log, 4, at.constData(), int(at.size()), SQLITE_STATIC);
      sqlite3_step(log);
      sqlite3_reset(log);
    }
    if (sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("commit failed");
    state.PauseTiming();
    sqlite3_finalize(find);
    sqlite3_finalize(update);
    sqlite3_finalize(log);
    state.ResumeTiming();
  }
}
void BM_RawUpdatesWithCapture10k(benchmark::State& state) { rawUpdates(state, false); }
void BM_RawUpdateFloor10k(benchmark::State& state) { rawUpdates(state, true); }
BENCHMARK(BM_RawUpdatesWithCapture10k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawUpdateFloor10k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportUpdateWrite10k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_ImportJobUpdate10k(benchmark::State& state) { importJobUpdate(state, false); }
BENCHMARK(BM_ImportJobUpdate10k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_ImportJobUpdate10kInLoop(benchmark::State& state) { importJobUpdate(state, true); }
BENCHMARK(BM_ImportJobUpdate10kInLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportXlsx10k(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_RawXlsxWrite10k");
  const QList<Product> products = sampleProducts();
  for (auto _ : state) {
    auto bytes = encodeXlsxWorkbook(productsToWorkbook(products));
    benchmark::DoNotOptimize(bytes.data().size());
  }
}
BENCHMARK(BM_ExportXlsx10k)->Unit(benchmark::kMillisecond);

// The same cells written straight through libxlsxwriter.
void BM_RawXlsxWrite10k(benchmark::State& state) {
  const QList<Product> products = sampleProducts();
  QTemporaryDir dir;
  const QByteArray path = dir.filePath(QStringLiteral("raw.xlsx")).toUtf8();
  for (auto _ : state) {
    lxw_workbook* wb = workbook_new(path.constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    int r = 1;
    for (const Product& p : products) {
      const QByteArray name = p.name.toUtf8(), code = p.barcode.toUtf8();
      worksheet_write_string(ws, r, 0, name.constData(), nullptr);
      worksheet_write_string(ws, r, 1, code.constData(), nullptr);
      for (int c = 3; c < 13; ++c) worksheet_write_number(ws, r, c, static_cast<double>(p.price), nullptr);
      ++r;
    }
    workbook_close(wb);
    QFile f(QString::fromUtf8(path));
    f.open(QIODevice::ReadOnly);
    benchmark::DoNotOptimize(f.readAll().size());
  }
}
BENCHMARK(BM_RawXlsxWrite10k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // VYK_SAMPLE_XLSX=<file>: writes the 10k-row workbook there, to import by hand.
  if (const QByteArray path = qgetenv("VYK_SAMPLE_XLSX"); !path.isEmpty()) {
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::WriteOnly) && f.write(sampleFile()) == sampleFile().size() ? 0 : 1;
  }
  return pos::bench::runBenchmarks(argc, argv);
}
