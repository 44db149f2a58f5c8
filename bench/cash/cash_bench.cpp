// The expected cash of a busy store: 1 000 000 sales, 300 000 account
// movements, 100 000 cash movements and 50 000 purchase rows over a year (a
// year's size, VYK_BENCH_SIZE), with the last count this morning or no count
// at all (then the sums kept beside the rows are read); beside the same
// statements prepared and stepped through the SQLite C API. And the first
// start's fill of those sums from that history.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "cash/cash_count_repository.h"
#include "cash/cash_running_totals.h"
#include "cash/report_indexes.h"
#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/ui_pause.h"

namespace pos {
namespace {

const QString kStore = QStringLiteral("store-1");
// The fills and the reported sizes both use these counts, so a change here keeps them in step.
const int kSales = bench::scaled(1000000, 10000);
const int kAccountMovements = bench::scaled(300000, 3000);
const int kCashMovements = bench::scaled(100000, 1000);
const int kPurchases = bench::scaled(50000, 500);

// The statements below compare createdAt as text, so the rows, the morning count and the later
// sales all take their time from this one format.
QString at(const QDateTime& t) { return timestampText(t); }

// The folder is declared before the database, so on destruction the database goes first and its
// file is no longer open when the folder is removed.
struct Store {
  QTemporaryDir dir;
  AppDatabase db;
  QString morning;  // today 08:00, the time of the morning count

  explicit Store(bool withMorningCount) {
    // Aborts instead of going on, because timings over a missing or partly filled store would mean
    // nothing.
    if (!db.openAt(dir.filePath(QStringLiteral("bench.db"))).isSuccess()) std::abort();
    const QDateTime now = QDateTime::currentDateTime();
    // The factor is a double, so a size may be a fraction of a year; one year gives 31 536 000 000
    // ms.
    const QDateTime start = now.addMSecs(-qint64(365.0 * 86400000.0 * bench::benchSize().years));
    const qint64 spanMs = start.msecsTo(now);
    morning = at(QDateTime(now.date(), QTime(8, 0)));
    db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES (?, 'Shop')"), {kStore});
    // Customer 1 must exist for the rows below: every account movement and every seventh sale
    // point to it.
    db.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name) VALUES (1, ?, 'C')"), {kStore});
    sqlite3* raw = db.db();
    // One transaction holds all the rows; otherwise SQLite would commit after each insert, which
    // takes far longer at this size.
    sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
    // Prepares the statement once and steps it n times; bind gets the row's number and its time as
    // text, and sets all the parameters.
    auto fill = [&](const char* sql, int n, const std::function<void(sqlite3_stmt*, int, const QByteArray&)>& bind) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(raw, sql, -1, &st, nullptr);
      // With n = 3 the times fall at 1/4, 2/4 and 3/4 of the span, so no row sits on either end.
      // The product is 64-bit: a year's span times 1 000 000 rows is about 3.2e16, well within
      // range.
      for (int i = 0; i < n; ++i) {
        // Spread over the year, in time order, the last rows after this morning.
        const QByteArray when = at(start.addMSecs(spanMs * (i + 1) / (n + 1))).toUtf8();
        bind(st, i, when);
        sqlite3_step(st);
        sqlite3_reset(st);
      }
      sqlite3_finalize(st);
    };
    // The fills share this counter, so an id is not used twice even across tables.
    qint64 id = 1;
    const QByteArray owner = kStore.toUtf8();
    fill(
        "INSERT INTO \"Transaction\" (id, createdById, totalAmount, receivedAmount, customerId, paymentMethod, kind, "
        "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        kSales, [&](sqlite3_stmt* st, int i, const QByteArray& w) {
          // Every fiftieth row is a return, and as 50 is a multiple of 10 each return is also a
          // bank row. The refund sum has no payment filter, so it still counts them.
          const bool ret = i % 50 == 0;
          sqlite3_bind_int64(st, 1, id++);
          sqlite3_bind_text(st, 2, owner.constData(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int64(st, 3, ret ? -300 : 900);
          // A sale of 900 with 1000 received tests both branches of the cash sales sum: without a
          // customer the smaller amount, 900, counts, with a customer the whole 1000.
          sqlite3_bind_int64(st, 4, ret ? -300 : 1000);
          // sqlite3_reset keeps the bound values, so the other rows must bind null or they would
          // inherit customer 1 from an earlier row.
          if (i % 7 == 0)
            sqlite3_bind_int64(st, 5, 1);
          else
            sqlite3_bind_null(st, 5);
          sqlite3_bind_text(st, 6, i % 10 == 0 ? "bank" : "cash", -1, SQLITE_STATIC);
          sqlite3_bind_text(st, 7, ret ? "return" : "sale", -1, SQLITE_STATIC);
          sqlite3_bind_text(st, 8, w.constData(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(st, 9, w.constData(), -1, SQLITE_TRANSIENT);
        });
    fill(
        "INSERT INTO \"AccountMovement\" (id, customerId, amount, type, paymentMethod, createdById, createdAt, "
        "updatedAt) VALUES (?, 1, ?, ?, 'cash', ?, ?, ?)",
        kAccountMovements, [&](sqlite3_stmt* st, int i, const QByteArray& w) {
          sqlite3_bind_int64(st, 1, id++);
          sqlite3_bind_int64(st, 2, 500);
          // Only credits enter the expected cash, so half the rows count and the other half must
          // be filtered out: 300 000 movements of 500 give 75 000 000 over the whole history.
          sqlite3_bind_text(st, 3, i % 2 ? "credit" : "debit", -1, SQLITE_STATIC);
          sqlite3_bind_text(st, 4, owner.constData(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(st, 5, w.constData(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(st, 6, w.constData(), -1, SQLITE_TRANSIENT);
        });
    fill("INSERT INTO \"Expense\" (id, createdById, amount, kind, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?)",
         kCashMovements, [&](sqlite3_stmt* st, int i, const QByteArray& w) {
           sqlite3_bind_int64(st, 1, id++);
           sqlite3_bind_text(st, 2, owner.constData(), -1, SQLITE_TRANSIENT);
           sqlite3_bind_int64(st, 3, 150);
           // The sums know two groups only, deposits and everything else, so both other kinds
           // count as withdrawals.
           sqlite3_bind_text(st, 4, i % 3 == 0 ? "deposit" : (i % 3 == 1 ? "withdraw" : "ownerDraw"), -1,
                             SQLITE_STATIC);
           sqlite3_bind_text(st, 5, w.constData(), -1, SQLITE_TRANSIENT);
           sqlite3_bind_text(st, 6, w.constData(), -1, SQLITE_TRANSIENT);
         });
    fill(
        "INSERT INTO \"Purchase\" (id, createdById, kind, totalAmount, paidAmount, paymentMethod, createdAt, "
        "updatedAt) VALUES (?, ?, ?, ?, ?, 'cash', ?, ?)",
        kPurchases, [&](sqlite3_stmt* st, int i, const QByteArray& w) {
          sqlite3_bind_int64(st, 1, id++);
          sqlite3_bind_text(st, 2, owner.constData(), -1, SQLITE_TRANSIENT);
          // Of five rows the payment counts its total of 10 000, the three purchases their paid 4
          // 000 each, and the return nothing: 22 000 leaves the till.
          sqlite3_bind_text(st, 3, i % 5 == 0 ? "payment" : (i % 5 == 1 ? "return" : "purchase"), -1, SQLITE_STATIC);
          sqlite3_bind_int64(st, 4, 10000);
          sqlite3_bind_int64(st, 5, 4000);
          sqlite3_bind_text(st, 6, w.constData(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(st, 7, w.constData(), -1, SQLITE_TRANSIENT);
        });
    if (withMorningCount) {
      // The count's 5000 becomes the opening amount, and only rows later than this time are added
      // to it.
      const QByteArray m = morning.toUtf8();
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(raw,
                         "INSERT INTO \"CashCount\" (id, createdById, kind, counted, expected, createdAt, updatedAt) "
                         "VALUES (?, ?, 'login', 5000, 5000, ?, ?)",
                         -1, &st, nullptr);
      sqlite3_bind_int64(st, 1, id++);
      sqlite3_bind_text(st, 2, owner.constData(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, m.constData(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 4, m.constData(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_finalize(st);
    }
    // The indexes and kept sums are made after the commit, so the inserts above do not have to
    // maintain them and the sums are filled from the complete history.
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    // As the program makes them at start.
    if (!ensureReportIndexes(db) || !ensureCashRunningTotals(db)) std::abort();
    // Comes after the indexes, so that the query planner has statistics for them too.
    sqlite3_exec(raw, "ANALYZE", nullptr, nullptr, nullptr);
  }

  // A copy of `other`'s file with this morning's count added: at ten years a
  // store takes minutes to make, a copy seconds.
  Store(Store& other, bool withMorningCount) : morning(other.morning) {
    // Only the main database file is copied, so rows still in the write-ahead log must be moved
    // into it first.
    if (other.db.checkpoint().isFailure()) std::abort();
    const QString path = dir.filePath(QStringLiteral("bench.db"));
    // The copy must come before the open: QFile::copy refuses to overwrite, and opening first
    // would already have made a file at this path.
    if (!QFile::copy(other.db.filePath(), path) || !db.openAt(path).isSuccess()) std::abort();
    // The id 2^40, about 1.1e12, lies far above the ids that the fills counted up from 1.
    if (withMorningCount)
      db.run(QStringLiteral("INSERT INTO \"CashCount\" (id, createdById, kind, counted, expected, createdAt, "
                            "updatedAt) VALUES (?, ?, 'login', 5000, 5000, ?, ?)"),
             {qint64(1) << 40, kStore, morning, morning});
  }
};

// The first call makes both stores, whichever is asked for. The copy is thus taken before any
// benchmark can drop the kept sums or add sales to the first store, and its order after that store
// is required.
Store& store(bool morning) {
  static Store without(false);
  static Store withCount(without, true);
  return morning ? withCount : without;
}

void expectedCashThroughRepository(benchmark::State& state) {
  // The raw side is found by name, so this text must follow when that function is renamed.
  bench::pairWithRaw(state, "expectedCashRawSqlite");
  Store& s = store(state.range(0) != 0);
  CashCountLocalDataSource local(s.db);
  CashCountRepositoryImpl repo(local, [] { return std::optional<ActorStamp>(); });
  qint64 total = 0;
  for (auto _ : state) {
    const auto b = GetExpectedCash(repo).call(kStore);
    if (b.isFailure()) state.SkipWithError("failed");
    total = expectedCashAmount(b.data()).value_or(0);
    benchmark::DoNotOptimize(total);
  }
  // Both sides report this counter; different values mean that they no longer compute the same
  // amount.
  state.counters["expected"] = double(total);
  bench::reportSize(state, kSales);
}

// The same last-count read and six sums (never counted: the check that the
// kept sums are complete and their row), prepared once, bound and stepped.
void expectedCashRawSqlite(benchmark::State& state) {
  Store& s = store(state.range(0) != 0);
  sqlite3* db = s.db.db();
  const char* lastSql = "SELECT * FROM \"CashCount\" WHERE createdById = ? ORDER BY createdAt DESC, id DESC LIMIT 1";
  // Chooses the path: with a count the six sums run over the rows after it, without one the single
  // row of kept sums is read.
  const bool since = state.range(0) != 0;
  const std::string base = since ? "createdById = ? AND createdAt > ?" : "createdById = ?";
  // The order is cash sales, refunds, customer payments, supplier payments, deposits, withdrawals.
  // It matches the columns of the kept row below, so v[i] means the same on both paths.
  const std::string sums[6] = {
      "SELECT SUM(CASE WHEN customerId IS NOT NULL THEN receivedAmount ELSE MIN(receivedAmount, totalAmount) END) AS "
      "s FROM \"Transaction\" WHERE " +
          base + " AND COALESCE(paymentMethod, 'cash') != 'bank' AND COALESCE(kind, 'sale') != ?",
      "SELECT SUM(receivedAmount) AS s FROM \"Transaction\" WHERE " + base + " AND kind = ?",
      "SELECT SUM(amount) AS s FROM \"AccountMovement\" WHERE " + base +
          " AND type = 'credit' AND transactionId IS NULL AND COALESCE(paymentMethod, 'cash') != 'bank'",
      "SELECT SUM(CASE WHEN kind = 'payment' THEN totalAmount ELSE COALESCE(paidAmount, totalAmount) END) AS s FROM "
      "\"Purchase\" WHERE " +
          base + " AND kind IN ('purchase', 'payment') AND COALESCE(paymentMethod, 'cash') != 'bank'",
      "SELECT SUM(amount) AS s FROM \"Expense\" WHERE " + base + " AND kind = ?",
      "SELECT SUM(amount) AS s FROM \"Expense\" WHERE " + base + " AND kind != ?"};
  // The value of each statement's last parameter, in the order of the sums; null marks a statement
  // that has none.
  const char* extras[6] = {"return", "return", nullptr, nullptr, "deposit", "deposit"};
  sqlite3_stmt* last = nullptr;
  sqlite3_prepare_v2(db, lastSql, -1, &last, nullptr);
  sqlite3_stmt* complete = nullptr;
  // Each SUM counts the rows for which its comparison holds. The underscores are escaped because
  // LIKE would otherwise take them for any character.
  sqlite3_prepare_v2(db,
                     "SELECT SUM(type = 'table' AND name = ?1) AS tables, SUM(type = 'table' AND name = ?2) AS fill, "
                     "SUM(type = 'trigger') AS triggers FROM sqlite_schema WHERE (type = 'table' AND name IN (?1, ?2)) "
                     "OR (type = 'trigger' AND name LIKE 'cash\\_running\\_%' ESCAPE '\\')",
                     -1, &complete, nullptr);
  sqlite3_stmt* kept = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT cashSales, saleRefunds, customerPayments, supplierPayments, deposits, withdrawals FROM "
                     "\"CashRunningTotal\" WHERE createdById = ?",
                     -1, &kept, nullptr);
  sqlite3_stmt* st[6];
  for (int i = 0; i < 6; ++i) sqlite3_prepare_v2(db, sums[i].c_str(), -1, &st[i], nullptr);
  const QByteArray owner = kStore.toUtf8();
  qint64 total = 0;
  for (auto _ : state) {
    sqlite3_bind_text(last, 1, owner.constData(), -1, SQLITE_STATIC);
    QByteArray lastAt;
    qint64 opening = 0;
    if (sqlite3_step(last) == SQLITE_ROW) {
      // SELECT * promises no fixed positions, so the two columns needed are found by their names.
      for (int c = 0; c < sqlite3_column_count(last); ++c) {
        const std::string name = sqlite3_column_name(last, c);
        // The text is copied because SQLite's own pointer ends with the reset below, while the
        // sums still need the time.
        if (name == "createdAt") lastAt = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(last, c)));
        if (name == "counted") opening = sqlite3_column_int64(last, c);
      }
    }
    sqlite3_reset(last);
    qint64 v[6];
    // Never counted: the kept sums' row, as the program reads it.
    if (!since) {
      sqlite3_bind_text(complete, 1, "CashRunningTotal", -1, SQLITE_STATIC);
      sqlite3_bind_text(complete, 2, "CashRunningTotalFill", -1, SQLITE_STATIC);
      // The kept sums count as complete only with the sums table present, no fill table and
      // exactly 12 triggers.
      if (sqlite3_step(complete) != SQLITE_ROW || sqlite3_column_int64(complete, 0) != 1 ||
          sqlite3_column_int64(complete, 1) != 0 || sqlite3_column_int64(complete, 2) != 12)
        state.SkipWithError("no kept sums");
      sqlite3_reset(complete);
      sqlite3_bind_text(kept, 1, owner.constData(), -1, SQLITE_STATIC);
      const bool found = sqlite3_step(kept) == SQLITE_ROW;
      // A store without a row has no sums yet, which is read as six zeros.
      for (int i = 0; i < 6; ++i) v[i] = found ? sqlite3_column_int64(kept, i) : 0;
      sqlite3_reset(kept);
    }
    for (int i = 0; i < 6 && since; ++i) {
      int p = 1;
      sqlite3_bind_text(st[i], p++, owner.constData(), -1, SQLITE_STATIC);
      // Bound without a copy, so lastAt must live until the step; it is made anew in each pass and
      // therefore bound anew as well.
      if (since) sqlite3_bind_text(st[i], p++, lastAt.constData(), -1, SQLITE_STATIC);
      if (extras[i]) sqlite3_bind_text(st[i], p++, extras[i], -1, SQLITE_STATIC);
      // SUM over no rows still returns one row, holding NULL, which SQLite reads out as 0.
      v[i] = sqlite3_step(st[i]) == SQLITE_ROW ? sqlite3_column_int64(st[i], 0) : 0;
      sqlite3_reset(st[i]);
    }
    // Refunds are added, not taken off, because returns are stored with negative amounts: an
    // opening 5000, a sale of 900 and a return of -300 give 5600.
    total = opening + v[0] + v[2] + v[4] - v[3] - v[5] + v[1];
    benchmark::DoNotOptimize(total);
  }
  sqlite3_finalize(last);
  sqlite3_finalize(complete);
  sqlite3_finalize(kept);
  for (auto* s2 : st) sqlite3_finalize(s2);
  state.counters["expected"] = double(total);
}

// The first start of a release that keeps the sums, on a store of that
// size: the table, its triggers and the fill from the whole history. The
// program's path sums the older rows on a read connection while the UI
// thread turns, selling meanwhile (a sale every 50 ms, a till far faster
// than a cashier: none is refused); _InPlace is the old way, on the UI thread's
// connection; the raw side runs the same statements in one transaction
// through the C API.
void dropKeptSums(Store& s) {
  s.db.transaction([&] { s.db.exec(QStringLiteral("DROP TABLE IF EXISTS \"CashRunningTotal\"")); });
  // SQLite drops a trigger with the table it is attached to, not with a table it writes to.
  // Triggers on the history tables therefore survive the drop above and are removed by name.
  for (const auto& row : s.db.select(QStringLiteral(
           "SELECT name FROM sqlite_schema WHERE type = 'trigger' AND name LIKE 'cash\\_running\\_%' ESCAPE '\\'")))
    s.db.exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(row.value(QStringLiteral("name")).toString()));
  // Empties the log here, so that the work of dropping is not left over for the timed part.
  if (s.db.checkpoint().isFailure()) std::abort();
}

// A cash sale of 100, saved on the UI thread's connection.
void sell(Store& s) {
  // Starts above the ids of the fills, and being static goes on through all passes, because the
  // sales stay in the store.
  static qint64 id = qint64(1) << 50;
  s.db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount, receivedAmount, paymentMethod, "
                          "kind, createdAt) VALUES (?, ?, 100, 100, 'cash', 'sale', ?)"),
           {++id, kStore, at(QDateTime::currentDateTime())});
}

// Each pass drops the sums untimed, times the fill in one of the two ways, and then checks the
// result untimed. The pause meter covers the fill alone, and the worst pass is reported.
void firstStartFill(benchmark::State& state, bool inPlace) {
  bench::pairWithRaw(state, "BM_RawFirstStartCashSums");
  Store& s = store(false);
  bench::UiPauseMeter meter;
  bench::WorstPause worst;
  for (auto _ : state) {
    state.PauseTiming();
    dropKeptSums(s);
    state.ResumeTiming();
    meter.start();
    // Empty means no answer yet; true or false is the fill's own result.
    std::optional<bool> kept;
    QObject owner;
    if (inPlace) {
      kept = ensureCashRunningTotals(s.db);
    } else {
      startCashRunningTotals(s.db, &owner, [&](bool k) { kept = k; });
      QElapsedTimer sinceSale;
      sinceSale.start();
      // The sales are made inside the condition, on this same thread, while the fill is still
      // unanswered. The clock restarts before the sale, so the time a sale takes is part of the 50
      // ms: a fill of 2 s gets at most 40 sales.
      if (!meter.pumpUntil([&] {
            if (!kept && sinceSale.elapsed() >= 50) {
              sinceSale.restart();
              sell(s);
            }
            return kept.has_value();
          }))
        state.SkipWithError("the fill never answered");
    }
    meter.stop();
    worst.note(meter);
    state.PauseTiming();
    const std::optional<CashSums> sums = keptCashSums(s.db, kStore);
    // Sums the cash sales again from the rows. Sales made during the fill must be in both figures,
    // so one that was missed or counted twice fails the check.
    const qint64 whole = CashCountLocalDataSource(s.db)
                             .expectedOrThrow(kStore, QStringLiteral("9999-12-31T23:59:59.999"))
                             .cashSales;
    if (!kept.value_or(false) || !sums || (*sums)[size_t(CashSum::cashSales)] != whole)
      state.SkipWithError("the sums were not the history's");
    // The clock must be running when a pass ends, because the library stops it itself after the
    // last one.
    state.ResumeTiming();
  }
  bench::reportUiPause(state, worst);
  // The size is the total of all four kinds of rows, since the sums are built from all of them.
  bench::reportSize(state, kSales + kAccountMovements + kCashMovements + kPurchases);
}

void BM_FirstStartCashSums(benchmark::State& state) { firstStartFill(state, false); }
void BM_FirstStartCashSums_InPlace(benchmark::State& state) { firstStartFill(state, true); }

void BM_RawFirstStartCashSums(benchmark::State& state) {
  Store& s = store(false);
  // Takes the program's own statements, so the two sides cannot drift apart when the sums change.
  const QStringList statements = cashRunningTotalStatements();
  for (auto _ : state) {
    state.PauseTiming();
    dropKeptSums(s);
    state.ResumeTiming();
    sqlite3* raw = s.db.db();
    // IMMEDIATE takes the write lock at the start, not at the first statement that writes.
    sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const QString& sql : statements)
      if (sqlite3_exec(raw, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        state.SkipWithError(sqlite3_errmsg(raw));
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  }
  bench::reportSize(state, kSales + kAccountMovements + kCashMovements + kPurchases);
}

// Argument 1 is the store with a count this morning, 0 the one never counted.
BENCHMARK(expectedCashThroughRepository)->Arg(1)->Arg(0)->ArgNames({"morningCount"})->Unit(benchmark::kMillisecond);
BENCHMARK(expectedCashRawSqlite)->Arg(1)->Arg(0)->ArgNames({"morningCount"})->Unit(benchmark::kMillisecond);
// Real time is measured because part of the fill runs on another thread, which the CPU time of
// this thread would leave out. The number of passes is fixed, so the library does not choose its
// own for so slow a step.
BENCHMARK(BM_FirstStartCashSums)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(3, 1))->UseRealTime();
BENCHMARK(BM_FirstStartCashSums_InPlace)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(3, 1))->UseRealTime();
BENCHMARK(BM_RawFirstStartCashSums)->Unit(benchmark::kMillisecond)->Iterations(bench::runsAtSize(3, 1))->UseRealTime();

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
