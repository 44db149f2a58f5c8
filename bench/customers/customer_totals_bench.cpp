// The customers' totals that every sale, return and payment makes again on
// the UI thread (the list's refresh), in a store after a year of trading
// (VYK_BENCH_SIZE scales the sales and their movements):
// 120 000 sales, a fifth of them to 400 customers, and their 24 000 debts and
// payments. Ours (one grouped read over the covering indexes) beside the old
// way (every movement read and added one by one) and the same two grouped
// statements straight through the SQLite C API. maxHoldMs is the longest one
// refresh held the thread. The store is built once into the temporary folder.

#include <benchmark/benchmark.h>

#include "support/cached_fixture.h"
#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/raw_sqlite.h"
#include "support/ui_pause.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "cash/report_indexes.h"
#include "customers/customer_account_repository.h"
#include "customers/customer_repository.h"
#include "customers/customers_notifier.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"

namespace pos {
namespace {

const int kSales = bench::scaled(120000, 1200);
constexpr int kCustomers = 400;
const QString kOwner = QStringLiteral("owner-1");

using bench::prepare;
using bench::stepReset;

void buildFixture(AppDatabase& store) {
  sqlite3* db = store.db();
  bench::beginFixture(store);
  sqlite3_stmt* customer = prepare(db,
                                   "INSERT INTO \"Customer\" (id, createdById, name, createdAt, updatedAt) VALUES "
                                   "(?1, 'owner-1', ?2, '2025-12-01T08:00:00.000', '2025-12-01T08:00:00.000')");
  const qint64 firstCustomer = 1797000000000000000;
  for (int c = 0; c < kCustomers; ++c) {
    const QByteArray name = QStringLiteral("Client %1").arg(c).toUtf8();
    sqlite3_bind_int64(customer, 1, firstCustomer + c);
    sqlite3_bind_text(customer, 2, name.constData(), -1, SQLITE_TRANSIENT);
    stepReset(customer, db);
  }
  sqlite3_stmt* sale = prepare(db,
                               "INSERT INTO \"Transaction\" (id, receiptNumber, paymentMethod, createdById, "
                               "receivedAmount, totalAmount, customerId, totalOrderedProduct, saleType, kind, createdAt, "
                               "updatedAt) VALUES (?1, ?2, 'cash', 'owner-1', ?3, ?4, ?5, 3, 'retail', 'sale', ?6, ?6)");
  sqlite3_stmt* movement = prepare(db,
                                   "INSERT INTO \"AccountMovement\" (id, customerId, amount, type, transactionId, "
                                   "paymentMethod, createdById, createdAt, updatedAt) VALUES (?1, ?2, ?3, ?4, ?5, "
                                   "'cash', 'owner-1', ?6, ?6)");
  qint64 id = 1798000000000000000;
  for (int s = 0; s < kSales; ++s) {
    const QByteArray when = QStringLiteral("2026-%1-%2T%3:00:00.000")
                                .arg(1 + s % 12, 2, 10, QLatin1Char('0'))
                                .arg(1 + s % 28, 2, 10, QLatin1Char('0'))
                                .arg(8 + s % 12, 2, 10, QLatin1Char('0'))
                                .toUtf8();
    const QByteArray number = QStringLiteral("%1").arg(s, 6, 10, QLatin1Char('0')).toUtf8();
    const bool toCustomer = s % 5 == 0;
    const qint64 total = 500 + s % 9000;
    const qint64 paid = toCustomer && s % 10 == 0 ? total / 2 : total;
    const qint64 saleId = ++id;
    const qint64 customerId = firstCustomer + s % kCustomers;
    sqlite3_bind_int64(sale, 1, saleId);
    sqlite3_bind_text(sale, 2, number.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(sale, 3, paid);
    sqlite3_bind_int64(sale, 4, total);
    if (toCustomer)
      sqlite3_bind_int64(sale, 5, customerId);
    else
      sqlite3_bind_null(sale, 5);
    sqlite3_bind_text(sale, 6, when.constData(), -1, SQLITE_TRANSIENT);
    stepReset(sale, db);
    if (!toCustomer) continue;
    // a debt for every sale left half paid, a payment or a loan now and then
    const auto move = [&](qint64 amount, const char* type, bool ofSale) {
      sqlite3_bind_int64(movement, 1, ++id);
      sqlite3_bind_int64(movement, 2, customerId);
      sqlite3_bind_int64(movement, 3, amount);
      sqlite3_bind_text(movement, 4, type, -1, SQLITE_STATIC);
      if (ofSale)
        sqlite3_bind_int64(movement, 5, saleId);
      else
        sqlite3_bind_null(movement, 5);
      sqlite3_bind_text(movement, 6, when.constData(), -1, SQLITE_TRANSIENT);
      stepReset(movement, db);
    };
    if (paid != total) move(total - paid, "debit", true);
    if (s % 15 == 0) move(1000 + s % 4000, "credit", false);
    if (s % 35 == 0) move(2000, "debit", false);
  }
  sqlite3_finalize(customer);
  sqlite3_finalize(sale);
  sqlite3_finalize(movement);
  bench::finishFixture(store);
}

struct Store {
  AppDatabase db;
  std::unique_ptr<CustomerRepositoryImpl> customers;
  std::unique_ptr<CustomerAccountRepositoryImpl> accounts;
  std::unique_ptr<CustomersNotifier> list;

  Store() {
    bench::openCachedFixture(db, bench::sizedFileName(QStringLiteral("vyk_bench_customer_totals.db")), buildFixture);
    // As the application does at start.
    if (!ensureReportIndexes(db)) std::abort();
    customers = std::make_unique<CustomerRepositoryImpl>(db, CloudGate{});
    accounts = std::make_unique<CustomerAccountRepositoryImpl>(db, CloudGate{},
                                                               [] { return std::optional<ActorStamp>(); });
    CustomerSession session;
    session.storeAccountId = [] { return std::optional<QString>(kOwner); };
    session.hasPermission = [](LocalPermission) { return true; };
    list = std::make_unique<CustomersNotifier>(*customers, *accounts, session);
  }
  static Store& get() {
    static Store store;
    return store;
  }
};

template <typename Refresh>
void timed(benchmark::State& state, Refresh&& refresh) {
  qint64 longest = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    benchmark::DoNotOptimize(refresh());
    longest = std::max(longest, t.nsecsElapsed());
  }
  state.counters["maxHoldMs"] = double(longest) / 1e6;
}

// The grouped read in place (tests, tools; the program's before).
void BM_CustomerTotalsInPlace(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_RawGroupedTotals");
  bench::reportSize(state, kSales);
  timed(state, [&] { return s.list->computeTotals(kOwner).totalGives; });
  state.counters["maxUiPauseMs"] = state.counters["maxHoldMs"];
}
BENCHMARK(BM_CustomerTotalsInPlace)->Unit(benchmark::kMillisecond)->Iterations(20);

// The list's totals as the program refreshes them: summed on the read
// worker, answered through the event loop.
void BM_CustomerTotalsOnReadWorker(benchmark::State& state) {
  Store& s = Store::get();
  CustomerSession session;
  session.storeAccountId = [] { return std::optional<QString>(kOwner); };
  session.hasPermission = [](LocalPermission) { return true; };
  CustomersNotifier list(*s.customers, *s.accounts, session);
  bench::pairWithRaw(state, "BM_RawGroupedTotals");
  bench::reportSize(state, kSales);
  list.setReads(ReadWorker::makeFor(s.db));
  int changes = 0;
  QObject::connect(&list, &CustomersNotifier::changed, [&] { ++changes; });
  bench::UiPauseMeter meter;
  bench::WorstPause worst;
  for (auto _ : state) {
    meter.start();
    const int before = changes;
    list.reloadTotals();
    meter.turn();
    meter.pumpUntil([&] { return changes > before; });
    meter.stop();
    worst.note(meter);
  }
  const CustomerTotals inPlace = s.list->computeTotals(kOwner);
  if (list.state().totalGives != inPlace.totalGives || list.state().balances != inPlace.balances)
    state.SkipWithError("other totals");
  bench::reportUiPause(state, worst);
}
BENCHMARK(BM_CustomerTotalsOnReadWorker)->Unit(benchmark::kMillisecond)->Iterations(20);

// The old way: the sales' sum, then every movement read into its model and
// added one by one.
void BM_CustomerTotalsRowByRow(benchmark::State& state) {
  Store& s = Store::get();
  timed(state, [&] {
    CustomerTotals t;
    t.totalPurchases = s.customers->local().purchasesTotal(kOwner).valueOr(0);
    for (const AccountMovement& m : s.accounts->getMovementsByUser(kOwner).valueOr({})) {
      const bool debit = m.type == kDebitMovement;
      if (!debit && m.type != kCreditMovement) continue;
      t.balances[m.customerId] += debit ? m.amount : -m.amount;
      if (!m.transactionId) (debit ? t.totalTakes : t.totalGives) += m.amount;
    }
    return t.totalGives;
  });
}
// Five runs: at ten years each takes seconds, and no pause of the program is measured here.
BENCHMARK(BM_CustomerTotalsRowByRow)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: the same two grouped statements, prepared once, their rows
// summed in place.
void BM_RawGroupedTotals(benchmark::State& state) {
  Store& s = Store::get();
  sqlite3* db = s.db.db();
  sqlite3_stmt* purchases = prepare(db,
                                    "SELECT SUM(totalAmount) FROM \"Transaction\" WHERE createdById = 'owner-1' AND "
                                    "customerId IS NOT NULL");
  sqlite3_stmt* movements = prepare(
      db,
      "SELECT customerId, SUM(CASE WHEN type = 'debit' THEN amount ELSE -amount END), SUM(ABS(amount)), SUM(CASE WHEN "
      "transactionId IS NULL AND type = 'debit' THEN amount ELSE 0 END), SUM(CASE WHEN transactionId IS NULL AND type "
      "= 'credit' THEN amount ELSE 0 END), SUM(typeof(amount) <> 'integer' OR typeof(customerId) <> 'integer') FROM "
      "AccountMovement WHERE createdById = 'owner-1' AND type IN ('debit', 'credit') GROUP BY customerId");
  timed(state, [&] {
    qint64 sum = 0;
    if (sqlite3_step(purchases) == SQLITE_ROW) sum += sqlite3_column_int64(purchases, 0);
    sqlite3_reset(purchases);
    while (sqlite3_step(movements) == SQLITE_ROW) sum += sqlite3_column_int64(movements, 1);
    sqlite3_reset(movements);
    return sum;
  });
  sqlite3_finalize(purchases);
  sqlite3_finalize(movements);
}
BENCHMARK(BM_RawGroupedTotals)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
