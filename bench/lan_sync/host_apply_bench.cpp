// The store PC applying one push of 2,000 changes (product stock, customer
// balances, account movements, sales with their lines) to a store of 10 000
// products (a year's size, VYK_BENCH_SIZE: 1 000 to 100 000), beside the raw
// cost of the same upserts through the SQLite C API in one transaction, on
// the same schema with the same change-capture triggers.
//
// The host's side starts from the body's JSON text as it came over the wire
// and decodes, plans and writes it; the raw side binds the same values to
// its statements and writes the same rows. Each side is one function kept
// out of line (applyHostPush, writeRawPush) and both are measured the same
// way, in one process: each benchmark on a fresh store of the same size for
// the same number of pushes (kPushes), as every push grows its store and its
// change log. Instructions: both functions counted in that one run, each
// alone (collection on only inside it), its inclusive count divided by its
// calls:
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='*applyHostPush*' --toggle-collect='*writeRawPush*'
//     lan_sync_bench
//   callgrind_annotate --inclusive=yes callgrind.out.<pid>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

#include "data/db/app_database.h"
#include "data/db/sync_triggers.h"
#include "sync/lan/push_row_merge.h"
#include "lan/sync/sync_change_log.h"
#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/raw_sqlite.h"

namespace pos::bench {
namespace {

constexpr int kProducts = 400;  // the products a push changes
const int kStoreProducts = scaled(10000, 1000);
// The n-th product a push changes, spread over the whole catalogue.
qint64 pushedProduct(int n) { return 1 + qint64(n) * (kStoreProducts / kProducts); }
constexpr int kAccounts = 100;
constexpr int kSales = 500;      // each with one line
constexpr int kMovements = 500;  // 400 + 100 + 500 + 500 + 500 = 2000
const QString kStore = QStringLiteral("store-1");
const QString kAt = QStringLiteral("2026-03-02T10:00:00.000");

struct Store {
  QTemporaryDir dir;
  AppDatabase db;
  Store() {
    if (db.openAt(dir.filePath(QStringLiteral("app_database.db"))).isFailure()) std::abort();
    db.transaction([&] {
      db.run(QStringLiteral("INSERT INTO \"User\" (id, storeName) VALUES (?, 'Shop')"), {kStore});
      for (int i = 0; i < kStoreProducts; ++i)
        db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, sold, price, updatedAt) "
                              "VALUES (?, ?, ?, 1000000, 0, 100, '2026-01-01T00:00:00.000')"),
               {1 + i, kStore, QStringLiteral("P") + QString::number(i)});
      for (int i = 0; i < kAccounts; ++i) {
        db.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name) VALUES (?, ?, 'C')"), {1 + i, kStore});
        db.run(QStringLiteral("INSERT INTO \"CustomerAccount\" (customerId, currentBalance) VALUES (?, 0)"), {1 + i});
      }
    });
  }
};

// One device's push: new sales, lines and movements (ids from `base`), and
// updates of the existing products and accounts.
PushApplyInput makePush(qint64 base, int round) {
  PushApplyInput in;
  in.storeId = kStore;
  in.deviceId = QStringLiteral("device-") + QString::number(round);
  qint64 seq = 0;
  auto add = [&](const QString& table, const QString& key, const QJsonObject& row, qint64 d1 = 0, qint64 d2 = 0) {
    in.changes.append(QJsonObject{{QStringLiteral("seq"), ++seq},
                                  {QStringLiteral("tableName"), table},
                                  {QStringLiteral("rowKey"), key},
                                  {QStringLiteral("op"), QStringLiteral("upsert")},
                                  {QStringLiteral("delta1"), d1},
                                  {QStringLiteral("delta2"), d2}});
    in.rows.insert(rowKeyText(table, key), row);
  };
  for (int i = 0; i < kProducts; ++i)
    add(QStringLiteral("Product"), QString::number(pushedProduct(i)),
        QJsonObject{{QStringLiteral("id"), pushedProduct(i)},
                    {QStringLiteral("createdById"), kStore},
                    {QStringLiteral("name"), QStringLiteral("P") + QString::number(i)},
                    {QStringLiteral("stock"), 999999},
                    {QStringLiteral("sold"), 1},
                    {QStringLiteral("price"), 100},
                    {QStringLiteral("updatedAt"), kAt}},
        -1, 1);
  for (int i = 0; i < kAccounts; ++i)
    add(QStringLiteral("CustomerAccount"), QString::number(1 + i),
        QJsonObject{{QStringLiteral("customerId"), 1 + i},
                    {QStringLiteral("currentBalance"), 10},
                    {QStringLiteral("updatedAt"), kAt}},
        10);
  for (int i = 0; i < kSales; ++i) {
    const qint64 id = base + i;
    add(QStringLiteral("Transaction"), QString::number(id),
        QJsonObject{{QStringLiteral("id"), id},
                    {QStringLiteral("createdById"), kStore},
                    {QStringLiteral("receiptNumber"), QStringLiteral("R") + QString::number(id)},
                    {QStringLiteral("paymentMethod"), QStringLiteral("cash")},
                    {QStringLiteral("totalAmount"), 100},
                    {QStringLiteral("receivedAmount"), 100},
                    {QStringLiteral("returnAmount"), 0},
                    {QStringLiteral("totalOrderedProduct"), 1},
                    {QStringLiteral("createdAt"), kAt},
                    {QStringLiteral("updatedAt"), kAt}});
    add(QStringLiteral("OrderedProduct"), QString::number(id),
        QJsonObject{{QStringLiteral("id"), id},
                    {QStringLiteral("transactionId"), id},
                    {QStringLiteral("productId"), pushedProduct(i % kProducts)},
                    {QStringLiteral("name"), QStringLiteral("P") + QString::number(i % kProducts)},
                    {QStringLiteral("imageUrl"), QString()},
                    {QStringLiteral("quantity"), 1},
                    {QStringLiteral("stock"), 999999},
                    {QStringLiteral("price"), 100},
                    {QStringLiteral("updatedAt"), kAt}});
    add(QStringLiteral("AccountMovement"), QString::number(id),
        QJsonObject{{QStringLiteral("id"), id},
                    {QStringLiteral("customerId"), 1 + i % kAccounts},
                    {QStringLiteral("amount"), 10},
                    {QStringLiteral("type"), QStringLiteral("debt")},
                    {QStringLiteral("createdById"), kStore},
                    {QStringLiteral("updatedAt"), kAt}});
  }
  return in;
}

// The device's body as it crosses the wire.
QByteArray pushBody(const PushApplyInput& push) {
  return QJsonDocument(QJsonObject{{QStringLiteral("changes"), push.changes}, {QStringLiteral("rows"), push.rows}})
      .toJson(QJsonDocument::Compact);
}

// One push as the host takes it: the body decoded, then planned and written
// in one transaction. Kept out of line so that an instruction count can be
// taken of it alone.
[[gnu::noinline]] PushApplyResult applyHostPush(SyncChangeLog& log, const PushSender& sender, const QByteArray& body,
                                                const QDateTime& at) {
  const std::optional<PushRequest> request = decodePushText(body, at);
  if (!request) std::abort();
  return log.applyPushed(sender, *request);
}

void BM_HostApplyPush2000(benchmark::State& state) {
  pairWithRaw(state, "BM_RawUpserts2000");
  reportSize(state, kStoreProducts);
  Store store;
  SyncChangeLog log(store.db, {}, pushRowMerge());
  int round = 0;
  // Made outside the timing: the device's body, like the raw side's values,
  // is given; its decoding is the host's and is timed.
  QByteArray body;
  PushSender sender;
  const QDateTime at = QDateTime::fromString(kAt, Qt::ISODateWithMs);
  for (auto _ : state) {
    state.PauseTiming();
    {
      const PushApplyInput push = makePush(1000000 + qint64(round) * 10000, round);
      sender = push;
      body = pushBody(push);
    }
    ++round;
    state.ResumeTiming();
    const PushApplyResult r = applyHostPush(log, sender, body, at);
    if (r.applied != 2000) {
      std::fprintf(stderr, "applied %d of 2000, %d refused (see the device log)\n", r.applied, r.refused);
      std::abort();
    }
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}

// The raw side's statements, prepared once.
struct RawStatements {
  sqlite3_stmt* product = nullptr;
  sqlite3_stmt* account = nullptr;
  sqlite3_stmt* sale = nullptr;
  sqlite3_stmt* line = nullptr;
  sqlite3_stmt* movement = nullptr;
};

// One push's rows as raw upserts in one transaction. Kept out of line so that
// an instruction count can be taken of it alone.
[[gnu::noinline]] void writeRawPush(AppDatabase& store, const RawStatements& s, qint64 base) {
  sqlite3* db = store.db();
  const QByteArray storeId = kStore.toUtf8();
  const QByteArray at = kAt.toUtf8();
  // Committed to the disk before the device would be answered, as the host's.
  const AppDatabase::DurableCommits durable(store);
  check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
  for (int i = 0; i < kProducts; ++i) {
    const QByteArray name = "P" + QByteArray::number(i);
    sqlite3_bind_int64(s.product, 1, pushedProduct(i));
    sqlite3_bind_text(s.product, 2, storeId.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s.product, 3, name.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.product, 4, 999999);
    sqlite3_bind_int64(s.product, 5, 1);
    sqlite3_bind_int64(s.product, 6, 100);
    sqlite3_bind_text(s.product, 7, at.constData(), -1, SQLITE_STATIC);
    stepReset(s.product, db);
  }
  for (int i = 0; i < kAccounts; ++i) {
    sqlite3_bind_int64(s.account, 1, 1 + i);
    sqlite3_bind_int64(s.account, 2, 10);
    sqlite3_bind_text(s.account, 3, at.constData(), -1, SQLITE_STATIC);
    stepReset(s.account, db);
  }
  for (int i = 0; i < kSales; ++i) {
    const qint64 id = base + i;
    const QByteArray receipt = "R" + QByteArray::number(id);
    sqlite3_bind_int64(s.sale, 1, id);
    sqlite3_bind_text(s.sale, 2, storeId.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s.sale, 3, receipt.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.sale, 4, at.constData(), -1, SQLITE_STATIC);
    stepReset(s.sale, db);
    sqlite3_bind_int64(s.line, 1, id);
    sqlite3_bind_int64(s.line, 2, pushedProduct(i % kProducts));
    sqlite3_bind_text(s.line, 3, at.constData(), -1, SQLITE_STATIC);
    const QByteArray lineName = "P" + QByteArray::number(i % kProducts);
    sqlite3_bind_text(s.line, 4, lineName.constData(), -1, SQLITE_TRANSIENT);
    stepReset(s.line, db);
    sqlite3_bind_int64(s.movement, 1, id);
    sqlite3_bind_int64(s.movement, 2, 1 + i % kAccounts);
    sqlite3_bind_text(s.movement, 3, storeId.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s.movement, 4, at.constData(), -1, SQLITE_STATIC);
    stepReset(s.movement, db);
  }
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

void BM_RawUpserts2000(benchmark::State& state) {
  Store store;
  sqlite3* db = store.db.db();
  RawStatements s;
  s.product = prepare(
      db,
      "INSERT INTO \"Product\" (id, createdById, name, stock, sold, price, updatedAt) VALUES (?1, ?2, ?3, ?4, ?5, "
      "?6, ?7) ON CONFLICT(id) DO UPDATE SET createdById = ?2, name = ?3, stock = stock - 1, sold = sold + 1, "
      "price = ?6, updatedAt = ?7");
  s.account =
      prepare(db,
              "INSERT INTO \"CustomerAccount\" (customerId, currentBalance, updatedAt) VALUES (?1, ?2, ?3) "
              "ON CONFLICT(customerId) DO UPDATE SET currentBalance = currentBalance + 10, updatedAt = ?3");
  s.sale =
      prepare(db,
              "INSERT INTO \"Transaction\" (id, createdById, receiptNumber, paymentMethod, totalAmount, "
              "receivedAmount, returnAmount, totalOrderedProduct, createdAt, updatedAt) "
              "VALUES (?1, ?2, ?3, 'cash', 100, 100, 0, 1, ?4, ?4) ON CONFLICT(id) DO UPDATE SET totalAmount = 100");
  s.line =
      prepare(db,
              "INSERT INTO \"OrderedProduct\" (id, transactionId, productId, name, imageUrl, quantity, stock, price, "
              "updatedAt) VALUES (?1, ?1, ?2, ?4, '', 1, 999999, 100, ?3) ON CONFLICT(id) DO UPDATE SET quantity = 1");
  s.movement =
      prepare(db,
              "INSERT INTO \"AccountMovement\" (id, customerId, amount, type, createdById, updatedAt) "
              "VALUES (?1, ?2, 10, 'debt', ?3, ?4) ON CONFLICT(id) DO UPDATE SET amount = 10");
  int round = 0;
  for (auto _ : state) {
    writeRawPush(store.db, s, 1000000 + qint64(round) * 10000);
    ++round;
  }
  for (sqlite3_stmt* stmt : {s.product, s.account, s.sale, s.line, s.movement}) sqlite3_finalize(stmt);
  state.SetItemsProcessed(state.iterations() * 2000);
}

// The same number of pushes on each side: each store grows by every push,
// so the two sides are compared at the same sizes.
constexpr int kPushes = 20;
BENCHMARK(BM_HostApplyPush2000)->Unit(benchmark::kMillisecond)->Iterations(kPushes);
BENCHMARK(BM_RawUpserts2000)->Unit(benchmark::kMillisecond)->Iterations(kPushes);

}  // namespace
}  // namespace pos::bench

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
