// Saving a 50-line purchase into a store of 100 000 products and 50 000 past
// purchase rows, beside the same statements run directly through the SQLite
// C API in one transaction: the number lookup, per line the product read and
// update and the stock movement, then the purchase row with its lines as
// JSON. The big store is built once into a file of the temporary folder and
// reused by later runs.

#include <benchmark/benchmark.h>

#include "support/cached_fixture.h"
#include "support/raw_sqlite.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cstdlib>
#include <memory>

#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "data/running_cost.h"
#include "suppliers/purchase_repository.h"

namespace pos {
namespace {

// Times one purchase save two ways against the same open store, so the gap between the figures is
// what the repository adds over plain SQL. Both loops get the store from Store::get() before
// timing starts, pick their products at random and build their lines inside the timed body. The
// raw loop commits each purchase and deletes none, so later iterations look up their number among
// the rows earlier ones left. Owner, prefix, quantities and costs must stay alike in both loops
// for the figures to compare.
constexpr int kProducts = 100000;
constexpr int kPastPurchases = 50000;
constexpr int kLines = 50;
// The SQL texts below spell this owner out as 'owner-1'. The number lookup filters on it, so a
// change here must be made there too.
const QString kOwner = QStringLiteral("owner-1");
// The fixture's past rows are numbered P-2025-, so they never count towards the next number under
// this prefix.
const QString kPrefix = QStringLiteral("P-2026-");

using bench::check;
using bench::prepare;
using bench::stepReset;

void buildFixture(AppDatabase& store) {
  sqlite3* db = store.db();
  bench::beginFixture(store);
  bench::insertBenchProducts(db, kProducts, 1000, true);
  sqlite3_stmt* purchase = prepare(
      db,
      "INSERT INTO \"Purchase\" (id, createdById, kind, purchaseNumber, supplierName, paymentMethod, totalAmount, "
      "totalQuantity, itemsJson, createdAt, updatedAt) VALUES (?1, 'owner-1', 'purchase', ?2, 'Atlas', 'cash', 1000, "
      "10, ?3, ?4, ?4)");
  for (int s = 0; s < kPastPurchases; ++s) {
    // Days stop at 28 so that each month gets a valid date: s = 30 gives month 1 + 6 and day 1 +
    // 2, that is 2025-07-03.
    const QByteArray when = QStringLiteral("2025-%1-%2T10:00:00.000")
                                .arg(1 + s % 12, 2, 10, QLatin1Char('0'))
                                .arg(1 + s % 28, 2, 10, QLatin1Char('0'))
                                .toUtf8();
    const QByteArray number = QStringLiteral("P-2025-%1").arg(s + 1, 5, 10, QLatin1Char('0')).toUtf8();
    QString items = QStringLiteral("[");
    for (int l = 0; l < 5; ++l) {
      if (l) items += QLatin1Char(',');
      // The modulo keeps ids in the range randomProduct() draws from: s = 49999, l = 4 gives
      // 1850367 % 100000 = 50367, so product 1050367.
      items += QStringLiteral(
                   "{\"productId\":%1,\"name\":\"Product\",\"quantity\":2,\"purchaseCost\":100,"
                   "\"stockBefore\":10,\"stockAfter\":12}")
                   .arg(1000000 + (s * 37 + l * 101) % kProducts);
    }
    items += QLatin1Char(']');
    const QByteArray json = items.toUtf8();
    sqlite3_bind_int64(purchase, 1, s + 1);
    // SQLITE_TRANSIENT makes SQLite take its own copy, as these byte arrays die at the end of each
    // turn while the statement lives on.
    sqlite3_bind_text(purchase, 2, number.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(purchase, 3, json.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(purchase, 4, when.constData(), -1, SQLITE_TRANSIENT);
    stepReset(purchase, db);
  }
  sqlite3_finalize(purchase);
  bench::finishFixture(store);
}

// Members are destroyed in reverse order, so the repository goes before the database its data
// source was made with.
struct Store {
  AppDatabase db;
  std::shared_ptr<PurchaseRepositoryImpl> repo;

  Store() {
    bench::openCachedFixture(db, QStringLiteral("vyk_suppliers_bench_store_v1.db"), buildFixture);
    auto local = std::make_shared<PurchaseLocalDataSource>(db, [] { return std::optional<ActorStamp>(); });
    // Runs before either benchmark can write, so both pay for keeping the same indexes up to date.
    local->ensureIndexes();
    repo = std::make_shared<PurchaseRepositoryImpl>(CloudGate{}, local);
  }
  // Made on the first call and shared after that; the library may call a benchmark function
  // several times, and the store is not opened again for each.
  static Store& get() {
    static Store store;
    return store;
  }
};

// bounded() leaves out its upper end, so ids run from 1000000 to 1099999. One purchase may draw
// the same product twice.
qint64 randomProduct() { return 1000000 + QRandomGenerator::global()->bounded(kProducts); }

void BM_SavePurchase(benchmark::State& state) {
  Store& s = Store::get();
  for (auto _ : state) {
    Purchase p;
    p.id = generateRowId();
    p.createdById = kOwner;
    p.supplierName = QStringLiteral("Atlas");
    p.paymentMethod = QStringLiteral("cash");
    for (int i = 0; i < kLines; ++i) {
      PurchaseLine l;
      l.productId = randomProduct();
      l.quantity = 2;
      l.purchaseCost = 100;
      p.lines.append(l);
    }
    p.totalAmount = 200 * kLines;
    p.totalQuantity = 2 * kLines;
    const auto stored = s.repo->createPurchase(p, kPrefix);
    if (stored.isFailure()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SavePurchase)->Unit(benchmark::kMicrosecond);

void BM_SavePurchaseRawSqlite(benchmark::State& state) {
  Store& s = Store::get();
  sqlite3* db = s.db.db();
  // All five statements are prepared once, outside the loop, so parsing SQL is not in the figure.
  // The cast compares numbers as integers; as text, 99999 would sort above 100000.
  sqlite3_stmt* number = prepare(
      db,
      "SELECT MAX(CAST(substr(\"purchaseNumber\", ?1) AS INTEGER)) FROM \"Purchase\" WHERE createdById = ?2 AND "
      "\"purchaseNumber\" LIKE ?3 ESCAPE '\\'");
  sqlite3_stmt* read =
      prepare(db, "SELECT createdById, name, stock, averageCost, purchasePrice FROM \"Product\" WHERE id = ?1 LIMIT 1");
  sqlite3_stmt* update = prepare(
      db, "UPDATE \"Product\" SET stock = ?1, purchasePrice = ?2, averageCost = ?3, updatedAt = ?4 WHERE id = ?5");
  sqlite3_stmt* move = prepare(
      db,
      "INSERT OR REPLACE INTO \"StockMovement\" (id, createdById, productId, productName, type, quantity, stockBefore, "
      "stockAfter, refType, refId, refNumber, reason, userId, userName, deviceId, deviceName, uploaded, createdAt, "
      "updatedAt) VALUES (?1, 'owner-1', ?2, ?3, 'purchase', ?4, ?5, ?6, 'purchase', ?7, ?8, NULL, NULL, NULL, NULL, "
      "NULL, 0, ?9, ?9)");
  sqlite3_stmt* row = prepare(
      db,
      "INSERT OR REPLACE INTO \"Purchase\" (id, createdById, kind, sourcePurchaseId, sourcePurchaseNumber, "
      "purchaseNumber, supplierName, supplierInvoice, paidAmount, paymentMethod, notes, totalAmount, totalQuantity, "
      "itemsJson, createdAt, updatedAt) VALUES (?1, 'owner-1', 'purchase', NULL, NULL, ?2, 'Atlas', NULL, NULL, "
      "'cash', NULL, ?3, ?4, ?5, ?6, ?6)");
  const QByteArray prefixPattern = (kPrefix + QLatin1Char('%')).toUtf8();
  for (auto _ : state) {
    const QByteArray now = syncedNowText().toUtf8();
    const qint64 purchaseId = generateRowId();
    // Takes the write lock before the number is looked up, so no other connection can store the
    // same number in between. All the lines then share one commit.
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    // substr counts from 1: the prefix has 7 characters, so reading starts at 8 and P-2026-00042
    // yields 42.
    sqlite3_bind_int(number, 1, kPrefix.size() + 1);
    sqlite3_bind_text(number, 2, "owner-1", -1, SQLITE_STATIC);
    sqlite3_bind_text(number, 3, prefixPattern.constData(), -1, SQLITE_STATIC);
    check(sqlite3_step(number), db);
    // MAX without GROUP BY gives a row even when nothing matches; its NULL reads as 0, so the
    // first number is 1.
    const qint64 next = sqlite3_column_int64(number, 0) + 1;
    sqlite3_reset(number);
    // Pads to five digits and never cuts: 42 becomes 00042, while 123456 stays whole.
    const QByteArray purchaseNumber = (kPrefix + QString::number(next).rightJustified(5, QLatin1Char('0'))).toUtf8();
    QString items = QStringLiteral("[");
    for (int i = 0; i < kLines; ++i) {
      const qint64 productId = randomProduct();
      sqlite3_bind_int64(read, 1, productId);
      check(sqlite3_step(read), db);
      // Copied before the reset below, which ends the life of SQLite's own text pointer.
      const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read, 1)));
      RunningCost cost{sqlite3_column_int64(read, 2),
                       RunningCost::startAverage(sqlite3_column_int64(read, 3), sqlite3_column_int64(read, 4))};
      sqlite3_reset(read);
      // Kept before apply() changes the stock; the movement's quantity is the difference between
      // the two. A product drawn twice reads the stock its earlier line has just written.
      const qint64 before = cost.stock;
      cost.apply(false, 2, 100);
      sqlite3_bind_int64(update, 1, cost.stock);
      sqlite3_bind_int64(update, 2, 100);
      sqlite3_bind_int64(update, 3, cost.averageCost);
      sqlite3_bind_text(update, 4, now.constData(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(update, 5, productId);
      stepReset(update, db);
      const QByteArray name8 = name.toUtf8();
      sqlite3_bind_int64(move, 1, generateRowId());
      sqlite3_bind_int64(move, 2, productId);
      // SQLITE_STATIC copies nothing, so name8 must live until the statement has been stepped.
      sqlite3_bind_text(move, 3, name8.constData(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(move, 4, cost.stock - before);
      sqlite3_bind_int64(move, 5, before);
      sqlite3_bind_int64(move, 6, cost.stock);
      sqlite3_bind_int64(move, 7, purchaseId);
      sqlite3_bind_text(move, 8, purchaseNumber.constData(), -1, SQLITE_STATIC);
      sqlite3_bind_text(move, 9, now.constData(), -1, SQLITE_STATIC);
      stepReset(move, db);
      if (i) items += QLatin1Char(',');
      items += QStringLiteral(
                   "{\"productId\":%1,\"name\":\"%2\",\"quantity\":2,\"purchaseCost\":100,\"stockBefore\":%3,"
                   "\"stockAfter\":%4}")
                   .arg(productId)
                   .arg(name)
                   .arg(before)
                   .arg(cost.stock);
    }
    items += QLatin1Char(']');
    const QByteArray json = items.toUtf8();
    // Written last, because its JSON carries each line's stock before and after, known only once
    // the loop is done. The movements already refer to this id, which is why it is made up front.
    sqlite3_bind_int64(row, 1, purchaseId);
    sqlite3_bind_text(row, 2, purchaseNumber.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(row, 3, 200 * kLines);
    sqlite3_bind_int64(row, 4, 2 * kLines);
    sqlite3_bind_text(row, 5, json.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(row, 6, now.constData(), -1, SQLITE_STATIC);
    stepReset(row, db);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  }
  for (sqlite3_stmt* stmt : {number, read, update, move, row}) sqlite3_finalize(stmt);
}
BENCHMARK(BM_SavePurchaseRawSqlite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pos

BENCHMARK_MAIN();
