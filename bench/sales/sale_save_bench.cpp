// Saving a 20-line sale into a store of 100 000 products and 1 000 000 past
// sale lines, beside the same statements run directly through the SQLite C
// API in one transaction: the receipt number lookup, the sale row, and per
// line the line row, the product read and update and the stock movement.
// The big store is built once into a file of the temporary folder and
// reused by later runs.

#include <benchmark/benchmark.h>

#include "support/bench_size.h"
#include "support/cached_fixture.h"
#include "support/raw_sqlite.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cstdlib>
#include <memory>

#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "sales/transaction_local_data_source.h"
#include "sales/transaction_repository.h"

namespace pos {
namespace {

// Product ids are 1000000 to 1099999; the fixture's lines and randomProduct both count from that
// base.
constexpr int kProducts = 100000;
// With 20 lines each, these sales give the 1000000 past lines.
constexpr int kPastSales = 50000;
constexpr int kLinesPerSale = 20;
const QString kOwner = QStringLiteral("owner-1");
// The fixture's numbers look like "02-0013", so none starts with this prefix and the sales saved
// here have a number series of their own.
const QString kPrefix = QStringLiteral("0101-");

using bench::check;
using bench::prepare;
using bench::stepReset;

// Fills a new store with raw statements (no change capture while building).
void buildFixture(AppDatabase& store) {
  sqlite3* db = store.db();
  bench::beginFixture(store);
  bench::insertBenchProducts(db, kProducts, 1000000, false);
  sqlite3_stmt* sale = prepare(
      db,
      "INSERT INTO \"Transaction\" (id, receiptNumber, paymentMethod, createdById, receivedAmount, returnAmount, "
      "totalAmount, totalOrderedProduct, saleType, kind, createdAt, updatedAt) VALUES (?1, ?2, 'cash', 'owner-1', 0, "
      "0, "
      "0, 20, 'retail', 'sale', ?3, ?3)");
  sqlite3_stmt* line =
      prepare(db,
              "INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, stock, name, imageUrl, price, "
              "purchasePrice, saleUnit, packSize, createdAt, updatedAt) VALUES (?1, ?2, ?3, 1, 10, 'P', '', 100, 80, "
              "'unit', 1, "
              "?4, ?4)");
  sqlite3_stmt* move = prepare(db,
                               "INSERT INTO \"StockMovement\" (id, createdById, productId, productName, type, "
                               "quantity, stockBefore, stockAfter, "
                               "refType, refId, uploaded, createdAt, updatedAt) VALUES (?1, 'owner-1', ?2, 'P', "
                               "'sale', -1, 10, 9, 'transaction', "
                               "?3, 0, ?4, ?4)");
  // One counter serves all three tables. A sale uses 41 ids, one for itself and two per line, so
  // the first sale is 1 and the second is 42.
  qint64 nextId = 1;
  for (int s = 0; s < kPastSales; ++s) {
    // Sale 13 is dated 2025-02-14 and numbered 02-0013. Days stop at 28, so the date exists in
    // every month.
    const QByteArray when = QStringLiteral("2025-%1-%2T10:00:00.000")
                                .arg(1 + s % 12, 2, 10, QLatin1Char('0'))
                                .arg(1 + s % 28, 2, 10, QLatin1Char('0'))
                                .toUtf8();
    const QByteArray number =
        QStringLiteral("%1-%2").arg(1 + s % 12, 2, 10, QLatin1Char('0')).arg(s, 4, 10, QLatin1Char('0')).toUtf8();
    const qint64 saleId = nextId++;
    sqlite3_bind_int64(sale, 1, saleId);
    sqlite3_bind_text(sale, 2, number.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(sale, 3, when.constData(), -1, SQLITE_TRANSIENT);
    stepReset(sale, db);
    for (int l = 0; l < kLinesPerSale; ++l) {
      const qint64 productId = 1000000 + (s * 37 + l * 101) % kProducts;
      sqlite3_bind_int64(line, 1, nextId++);
      sqlite3_bind_int64(line, 2, saleId);
      sqlite3_bind_int64(line, 3, productId);
      sqlite3_bind_text(line, 4, when.constData(), -1, SQLITE_TRANSIENT);
      stepReset(line, db);
      sqlite3_bind_int64(move, 1, nextId++);
      sqlite3_bind_int64(move, 2, productId);
      sqlite3_bind_int64(move, 3, saleId);
      sqlite3_bind_text(move, 4, when.constData(), -1, SQLITE_TRANSIENT);
      stepReset(move, db);
    }
  }
  sqlite3_finalize(sale);
  sqlite3_finalize(line);
  sqlite3_finalize(move);
  bench::finishFixture(store);
}

// The store both benchmarks work on, so the sale and its raw twin meet the same file and indexes.
// The database is declared first and so is destroyed last, after the objects built over it.
struct Store {
  AppDatabase db;
  std::shared_ptr<TransactionLocalDataSource> local;
  std::shared_ptr<TransactionRepositoryImpl> repo;

  Store() {
    // The file is reused by later runs, so a change to what buildFixture writes needs a new name
    // here, or the old contents stay in use.
    bench::openCachedFixture(db, QStringLiteral("vyk_sales_bench_store_v1.db"), buildFixture);
    // The till's own file settings: the sale and its raw twin both run in WAL.
    if (db.selectOne(QStringLiteral("PRAGMA journal_mode"))->value(QStringLiteral("journal_mode")).toString() !=
        QLatin1String("wal"))
      std::abort();
    // The receipt counter's index a running program has built once (off the
    // UI thread for a file this size).
    if (!TransactionLocalDataSource::hasReceiptCounterIndex(db))
      db.exec(TransactionLocalDataSource::receiptCounterIndexStatement());
    // Gives no actor for the sales; the raw twin likewise writes NULL for the user and device of
    // its movements.
    local = std::make_shared<TransactionLocalDataSource>(db, [] { return std::optional<ActorStamp>(); });
    repo = std::make_shared<TransactionRepositoryImpl>(CloudGate{}, local);
  }
  // Built at the first call and kept until the process ends. Both benchmarks call it before their
  // loop, so opening or filling the store is not timed.
  static Store& get() {
    static Store store;
    return store;
  }
};

// The upper bound is exclusive, so the last id is 1099999. A sale may draw the same product twice.
qint64 randomProduct() { return 1000000 + QRandomGenerator::global()->bounded(kProducts); }

// Building the sale object is inside the timed loop and counts with the save. The sale carries no
// receipt number; the prefix is handed over with it instead.
void BM_SaveSale(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_SaveSaleRawSqlite");
  Store& s = Store::get();
  CreateTransaction create(s.repo);
  for (auto _ : state) {
    Transaction t;
    t.id = generateRowId();
    t.paymentMethod = QStringLiteral("cash");
    t.createdById = kOwner;
    QList<OrderedProduct> lines;
    for (int i = 0; i < kLinesPerSale; ++i) {
      OrderedProduct l;
      l.productId = randomProduct();
      l.quantity = 1;
      l.price = 100;
      l.purchasePrice = 80;
      l.name = QStringLiteral("P");
      lines.append(l);
    }
    t.orderedProducts = lines;
    // The raw twin has these values as literals in its SQL, 2000 for the amounts and 20 for the
    // count, so a change of the line count or price must be made there too.
    t.totalAmount = t.receivedAmount = 100 * kLinesPerSale;
    t.totalOrderedProduct = kLinesPerSale;
    const auto stored = create.store(t, kPrefix);
    if (stored.isFailure()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveSale)->Unit(benchmark::kMicrosecond);

// The statements are prepared once, outside the timing, and rebound for each sale. Each pass is
// one transaction with its own commit, and its rows stay in the store.
void BM_SaveSaleRawSqlite(benchmark::State& state) {
  Store& s = Store::get();
  sqlite3* db = s.db.db();
  // Compares the part after the prefix as a number, so 10000 ranks above 9999, which text order
  // would reverse.
  sqlite3_stmt* number = prepare(
      db,
      "SELECT MAX(CAST(substr(\"receiptNumber\", ?1) AS INTEGER)) FROM \"Transaction\" WHERE createdById = ?2 AND "
      "\"receiptNumber\" LIKE ?3 ESCAPE '\\'");
  sqlite3_stmt* sale = prepare(
      db,
      "INSERT OR REPLACE INTO \"Transaction\" (id, paymentMethod, customerName, description, createdById, "
      "receivedAmount, returnAmount, totalAmount, totalOrderedProduct, createdAt, updatedAt, customerId, saleType, "
      "receiptNumber, invoiceNumber, invoiceIssuedAt, kind, sourceTransactionId, sourceReceiptNumber) VALUES (?1, "
      "'cash', NULL, NULL, 'owner-1', 2000, 0, 2000, 20, ?2, ?2, NULL, 'retail', ?3, NULL, NULL, 'sale', NULL, NULL)");
  sqlite3_stmt* line = prepare(
      db,
      "INSERT OR REPLACE INTO \"OrderedProduct\" (id, transactionId, productId, quantity, stock, name, imageUrl, "
      "price, "
      "purchasePrice, saleUnit, packSize, createdAt, updatedAt) VALUES (?1, ?2, ?3, 1, 0, 'P', '', 100, 80, 'unit', 1, "
      "?4, ?4)");
  sqlite3_stmt* read = prepare(db, "SELECT name, stock, sold FROM \"Product\" WHERE id = ?1 LIMIT 1");
  sqlite3_stmt* update = prepare(db, "UPDATE \"Product\" SET stock = ?1, sold = ?2 WHERE id = ?3");
  sqlite3_stmt* move = prepare(
      db,
      "INSERT OR REPLACE INTO \"StockMovement\" (id, createdById, productId, productName, type, quantity, stockBefore, "
      "stockAfter, refType, refId, refNumber, reason, userId, userName, deviceId, deviceName, uploaded, createdAt, "
      "updatedAt) VALUES (?1, 'owner-1', ?2, ?3, 'sale', -1, ?4, ?5, 'transaction', ?6, ?7, NULL, NULL, NULL, NULL, "
      "NULL, 0, ?8, ?8)");
  const QByteArray prefixPattern = (kPrefix + QLatin1Char('%')).toUtf8();
  for (auto _ : state) {
    const QByteArray now = syncedNowText().toUtf8();
    const qint64 saleId = generateRowId();
    // Takes the write lock before the number is read, so no other connection can store the same
    // next number between the read and the insert.
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    // substr counts from 1: the prefix has 5 characters, so reading starts at 6 and "0101-0042"
    // gives 42.
    sqlite3_bind_int(number, 1, kPrefix.size() + 1);
    sqlite3_bind_text(number, 2, "owner-1", -1, SQLITE_STATIC);
    sqlite3_bind_text(number, 3, prefixPattern.constData(), -1, SQLITE_STATIC);
    check(sqlite3_step(number), db);
    // MAX returns one row even when nothing matches; its NULL reads as 0, so the first number is
    // 1.
    const qint64 next = sqlite3_column_int64(number, 0) + 1;
    // A stepped statement must be reset before it can be bound again in the next pass.
    sqlite3_reset(number);
    // Pads to at least four digits: 7 becomes 0101-0007, while 12345 keeps its five.
    const QByteArray receipt = (kPrefix + QString::number(next).rightJustified(4, QLatin1Char('0'))).toUtf8();
    sqlite3_bind_int64(sale, 1, saleId);
    // No copy is needed, as these byte arrays live until the end of the pass and are bound anew
    // before the next step.
    sqlite3_bind_text(sale, 2, now.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(sale, 3, receipt.constData(), -1, SQLITE_STATIC);
    stepReset(sale, db);
    for (int i = 0; i < kLinesPerSale; ++i) {
      const qint64 productId = randomProduct();
      sqlite3_bind_int64(line, 1, generateRowId());
      sqlite3_bind_int64(line, 2, saleId);
      sqlite3_bind_int64(line, 3, productId);
      sqlite3_bind_text(line, 4, now.constData(), -1, SQLITE_STATIC);
      stepReset(line, db);
      sqlite3_bind_int64(read, 1, productId);
      check(sqlite3_step(read), db);
      // Copied before the reset, which ends the life of the text SQLite returned; the movement row
      // binds it further down.
      const QByteArray name(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)));
      const qint64 stock = sqlite3_column_int64(read, 1);
      const qint64 sold = sqlite3_column_int64(read, 2);
      sqlite3_reset(read);
      // A stock of 10 becomes 9, and the movement records 10 before and 9 after. If the product
      // comes again in the same sale, the read sees this update and goes from 9 to 8.
      sqlite3_bind_int64(update, 1, stock - 1);
      sqlite3_bind_int64(update, 2, sold + 1);
      sqlite3_bind_int64(update, 3, productId);
      stepReset(update, db);
      sqlite3_bind_int64(move, 1, generateRowId());
      sqlite3_bind_int64(move, 2, productId);
      sqlite3_bind_text(move, 3, name.constData(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(move, 4, stock);
      sqlite3_bind_int64(move, 5, stock - 1);
      sqlite3_bind_int64(move, 6, saleId);
      sqlite3_bind_text(move, 7, receipt.constData(), -1, SQLITE_STATIC);
      sqlite3_bind_text(move, 8, now.constData(), -1, SQLITE_STATIC);
      stepReset(move, db);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  }
  // The connection stays open in the shared store, so the statements have to be released here.
  for (sqlite3_stmt* stmt : {number, sale, line, read, update, move}) sqlite3_finalize(stmt);
}
BENCHMARK(BM_SaveSaleRawSqlite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pos

// Nothing here waits on an event loop, so no Qt application object is created.
BENCHMARK_MAIN();
