// Costs of the store database: opening, upgrading an old file, and what change
// capture adds to every insert. Each case runs beside raw SQLite doing the
// same statements, so the ratio shows the overhead of our layer.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "data/db/app_database.h"
#include "data/db/schema_migrations.h"
#include "support/bench_size.h"

using namespace pos;

namespace {

// Fixtures are built on first use in one temporary directory and kept for the whole run: a fresh
// file, an old-version file, and the lists of SQL that a traced AppDatabase ran. A case works on
// the fresh file itself when it only opens it, and on a copy when it changes the data. The raw
// cases replay the recorded lists through the C API, or bind the same insert by hand. Fixtures,
// copies and recordings are made outside the timed part and must stay there, or their cost would
// enter the ratio.
constexpr int kOldProducts = 100'000;
constexpr int kInserts = 10'000;

// The directory is made at the first call and deleted with its files when the program's statics
// are destroyed, so no path in it outlives the run.
QTemporaryDir& workDir() {
  static QTemporaryDir dir;
  return dir;
}
QString workFile(const QString& name) { return workDir().filePath(name); }

void rawExec(sqlite3* db, const QString& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
    // The text is copied before the free, because SQLite allocated the message and the exception
    // must outlive it.
    const std::string text = message ? message : "sqlite error";
    sqlite3_free(message);
    throw std::runtime_error(text);
  }
}

// Creates the file if it is missing. The caller owns the handle and closes it.
sqlite3* rawOpen(const QString& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open");
  return db;
}

void copyFile(const QString& from, const QString& to) {
  // QFile::copy refuses to overwrite, so the previous round's file has to go first.
  QFile::remove(to);
  if (!QFile::copy(from, to)) throw std::runtime_error("cannot copy fixture");
}

// A fresh file at version 46.
const QString& freshFile() {
  // The lambda runs once, at the first call. If it throws, the static stays unset and the next
  // call tries again.
  static const QString path = [] {
    const QString p = workFile(QStringLiteral("fresh.db"));
    AppDatabase db;
    if (!db.openAt(p).isSuccess()) throw std::runtime_error("cannot create fresh file");
    return p;
  }();
  return path;
}

// A version-2 file (the first release's tables plus the barcode) holding 100 000 products.
const QString& version2File() {
  static const QString path = [] {
    const QString p = workFile(QStringLiteral("v2.db"));
    sqlite3* db = rawOpen(p);
    // One transaction spares a commit per row. Row i gets the shifted base plus i as its id, so
    // row 1 has stock 1, sold 1, price 11 and barcode 0000000000001, and row 100000 has stock 0,
    // sold 5, price 110 and barcode 0000000100000. The user_version of 2 is set in the same
    // transaction and matches the version upgradeStatements passes to upgradeSchema.
    rawExec(db, QStringLiteral(R"SQL(
      BEGIN;
      CREATE TABLE "User" ("id" TEXT NOT NULL PRIMARY KEY, "name" TEXT, "email" TEXT,
        "createdAt" DATETIME DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME DEFAULT CURRENT_TIMESTAMP);
      CREATE TABLE "Product" ("id" INTEGER NOT NULL PRIMARY KEY, "createdById" TEXT, "name" TEXT, "imageUrl" TEXT,
        "stock" INTEGER, "sold" INTEGER, "price" INTEGER, "description" TEXT,
        "createdAt" DATETIME DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME DEFAULT CURRENT_TIMESTAMP,
        "barcode" TEXT DEFAULT '');
      CREATE TABLE "Transaction" ("id" INTEGER NOT NULL PRIMARY KEY, "paymentMethod" TEXT, "customerName" TEXT,
        "description" TEXT, "createdById" TEXT, "receivedAmount" INTEGER, "returnAmount" INTEGER,
        "totalAmount" INTEGER, "totalOrderedProduct" INTEGER,
        "createdAt" DATETIME DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME DEFAULT CURRENT_TIMESTAMP);
      CREATE TABLE "OrderedProduct" ("id" INTEGER NOT NULL PRIMARY KEY, "transactionId" INTEGER, "productId" INTEGER,
        "quantity" INTEGER, "stock" INTEGER, "name" TEXT, "imageUrl" TEXT, "price" INTEGER,
        "createdAt" DATETIME DEFAULT CURRENT_TIMESTAMP, "updatedAt" DATETIME DEFAULT CURRENT_TIMESTAMP);
      CREATE TABLE "QueuedAction" ("id" INTEGER NOT NULL, "repository" TEXT, "method" TEXT, "param" TEXT,
        "isCritical" INTEGER, "createdAt" DATETIME DEFAULT CURRENT_TIMESTAMP);
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
        INSERT INTO "Product" (id, createdById, name, stock, sold, price, barcode, createdAt, updatedAt)
        SELECT (1700000000000 << 20) + i, 'store-1', 'Product ' || i, i % 50, i % 7, 10 + i % 900,
               printf('%013d', i), '2024-01-01T10:00:00.000', '2024-01-01T10:00:00.000' FROM n;
      PRAGMA user_version = 2;
      COMMIT;
    )SQL"));
    sqlite3_close(db);
    return p;
  }();
  return path;
}

// The statements one upgrade of the version-2 file runs, recorded once so the
// raw baseline replays exactly the same SQL.
int recordStatement(unsigned, void* ctx, void* p, void* x) {
  auto* out = static_cast<QStringList*>(ctx);
  const QString text = QString::fromUtf8(static_cast<const char*>(x));
  if (text.startsWith(QLatin1String("--"))) return 0;  // trigger bodies run inside their statement
  // Expanding writes the bound values into the SQL, so a replay needs no binding. SQLite returns
  // null when memory or the length limit runs out, and the text with its placeholders is kept
  // instead.
  char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
  out->append(expanded ? QString::fromUtf8(expanded) : text);
  sqlite3_free(expanded);
  return 0;
}

// An auto extension's entry point gets no context pointer of ours, so the list it fills has to be
// reachable from a function.
QStringList& openStatementsSeen() {
  static QStringList seen;
  return seen;
}

const QStringList& upgradeStatements() {
  static const QStringList statements = [] {
    QStringList out;
    const QString p = workFile(QStringLiteral("record.db"));
    // The recording upgrades its own copy, which leaves the shared old file at version 2 for the
    // timed cases.
    copyFile(version2File(), p);
    AppDatabase db;
    if (!db.openWithoutSchema(p).isSuccess()) throw std::runtime_error("cannot open");
    sqlite3_trace_v2(db.db(), SQLITE_TRACE_STMT, recordStatement, &out);
    db.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    upgradeSchema(db, 2);
    db.exec(QStringLiteral("PRAGMA user_version = 46"));
    db.exec(QStringLiteral("COMMIT"));
    // The trace holds a pointer to the local list, so it must be off before the lambda returns.
    sqlite3_trace_v2(db.db(), 0, nullptr, nullptr);
    return out;
  }();
  return statements;
}

// The statements the program's open of the fresh file runs, as SQLite saw
// them: they run inside openAt, before a trace could be set on its
// connection, so an extension SQLite loads into every connection opened
// meanwhile sets it (the first connection only: the file's checkpointer may
// open one of its own).
std::atomic_bool openTraced{false};
int traceOpenedConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
  // The exchange hands the old value to one caller only, even if two threads open at once. The
  // flag is never reset, so one connection is traced per process.
  if (openTraced.exchange(true)) return SQLITE_OK;
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, recordStatement, &openStatementsSeen());
  return SQLITE_OK;
}

const QStringList& openStatements() {
  static const QStringList statements = [] {
    // The file must exist before the extension is registered. Creating it opens a connection too,
    // which would use up the flag and record the creation instead of a plain open.
    const QString& path = freshFile();
    // SQLite declares the parameter as a function without arguments but calls it with three, hence
    // the cast.
    const auto entry = reinterpret_cast<void (*)()>(&traceOpenedConnection);
    sqlite3_auto_extension(entry);
    {
      AppDatabase db;
      if (!db.openAt(path).isSuccess()) throw std::runtime_error("cannot open");
      // Ends the recording with the open, so nothing the connection runs while closing enters the
      // list.
      sqlite3_trace_v2(db.db(), 0, nullptr, nullptr);
    }
    sqlite3_cancel_auto_extension(entry);
    // With an empty list the raw case would time a bare open and close, and the ratio would mean
    // nothing.
    if (openStatementsSeen().isEmpty()) throw std::runtime_error("no statement recorded");
    return openStatementsSeen();
  }();
  return statements;
}

void BM_OpenVersion46(benchmark::State& state) {
  pos::bench::pairWithRaw(state, "BM_OpenVersion46_RawSqlite");
  const QString& path = freshFile();
  for (auto _ : state) {
    AppDatabase db;
    if (!db.openAt(path).isSuccess()) state.SkipWithError("open failed");
    db.close();
  }
}
BENCHMARK(BM_OpenVersion46)->Unit(benchmark::kMicrosecond);

// The same open and statements straight through the C API.
void BM_OpenVersion46_RawSqlite(benchmark::State& state) {
  const QString& path = freshFile();
  std::vector<QByteArray> statements;
  // Recording and UTF-8 conversion happen before the loop, so neither is timed.
  for (const QString& sql : openStatements()) statements.push_back(sql.toUtf8());
  for (auto _ : state) {
    sqlite3* db = rawOpen(path);
    for (const QByteArray& sql : statements) {
      sqlite3_stmt* stmt = nullptr;
      // The connection is new in each round, so each statement is compiled again and its
      // preparation is part of the time.
      if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        // Leaves only the statement loop, so the connection is still closed below.
        break;
      }
      // Rows are stepped through and dropped, so a query is run to its end.
      while (sqlite3_step(stmt) == SQLITE_ROW) {
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
  }
  state.counters["statements"] = static_cast<double>(statements.size());
}
BENCHMARK(BM_OpenVersion46_RawSqlite)->Unit(benchmark::kMicrosecond);

void BM_MigrateVersion2With100kProducts(benchmark::State& state) {
  pos::bench::pairWithRaw(state, "BM_MigrateVersion2With100kProducts_RawSqlite");
  const QString target = workFile(QStringLiteral("migrate.db"));
  for (auto _ : state) {
    state.PauseTiming();
    // An upgraded file cannot be upgraded again, so each round starts from a new copy, made while
    // the clock is stopped.
    copyFile(version2File(), target);
    state.ResumeTiming();
    AppDatabase db;
    if (!db.openAt(target).isSuccess()) state.SkipWithError("upgrade failed");
    db.close();
  }
  // The figure only labels the report. The fixture's SQL spells out its own 100000, so change both
  // together.
  state.counters["products"] = kOldProducts;
}
BENCHMARK(BM_MigrateVersion2With100kProducts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MigrateVersion2With100kProducts_RawSqlite(benchmark::State& state) {
  const QString target = workFile(QStringLiteral("migrate-raw.db"));
  const QStringList& statements = upgradeStatements();
  for (auto _ : state) {
    state.PauseTiming();
    copyFile(version2File(), target);
    state.ResumeTiming();
    sqlite3* db = rawOpen(target);
    // This is a setting of the connection, not of the file, and the recording starts after the
    // open, so the replayed list cannot be relied on to set it.
    rawExec(db, QStringLiteral("PRAGMA recursive_triggers = ON"));
    for (const QString& sql : statements) rawExec(db, sql);
    sqlite3_close(db);
  }
  state.counters["statements"] = static_cast<double>(statements.size());
}
BENCHMARK(BM_MigrateVersion2With100kProducts_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

// The twelve placeholders are filled by position, in the run call of one case and in the numbered
// binds of the other. A change of column order must reach both.
const QString kInsertProduct = QStringLiteral(
    "INSERT INTO \"Product\" (\"id\", \"createdById\", \"name\", \"barcode\", \"stock\", \"sold\", \"price\", "
    "\"purchasePrice\", \"wholesalePrice\", \"wholesaleQuantity\", \"createdAt\", \"updatedAt\") "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// Empties the table between rounds without logging the deletes.
const QString kReset = QStringLiteral(
    "UPDATE \"SyncControl\" SET \"applying\" = 1; DELETE FROM \"Product\"; "
    "UPDATE \"SyncControl\" SET \"applying\" = 0; DELETE FROM \"SyncChange\";");

// The fresh file, with (arg 1) or without (arg 0) the Product triggers.
QString insertFile(bool capture) {
  const QString p = workFile(capture ? QStringLiteral("insert-capture.db") : QStringLiteral("insert-plain.db"));
  copyFile(freshFile(), p);
  if (!capture) {
    sqlite3* db = rawOpen(p);
    // Without these three triggers the inserts log nothing, which gives the plain cost to set
    // against capture.
    rawExec(db, QStringLiteral("DROP TRIGGER \"sync_Product_ins\"; DROP TRIGGER \"sync_Product_upd\"; "
                               "DROP TRIGGER \"sync_Product_del\";"));
    sqlite3_close(db);
  }
  return p;
}

void BM_Insert10kProducts(benchmark::State& state) {
  pos::bench::pairWithRaw(state, "BM_Insert10kProducts_RawSqlite");
  const bool capture = state.range(0) != 0;
  AppDatabase db;
  if (!db.openAt(insertFile(capture)).isSuccess()) state.SkipWithError("open failed");
  qint64 base = qint64(1700000000000) << 20;
  for (auto _ : state) {
    db.transaction([&] {
      for (int i = 0; i < kInserts; ++i) {
        // Ids keep rising across rounds: the second round starts at the base plus 10001. The
        // barcode is i padded to 13 digits, so 42 gives 0000000000042.
        db.run(kInsertProduct, {++base, QStringLiteral("store-1"), QStringLiteral("Product %1").arg(i),
                                QStringLiteral("%1").arg(i, 13, 10, QLatin1Char('0')), 10, 0, 150, 100, 120, 12,
                                QStringLiteral("2025-01-01T10:00:00.000"), QStringLiteral("2025-01-01T10:00:00.000")});
      }
    });
    state.PauseTiming();
    // Runs untimed after the commit. It also clears the change log, so a later round doesn't
    // insert into a longer one.
    db.exec(kReset);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kInserts);
}
BENCHMARK(BM_Insert10kProducts)->ArgName("capture")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Insert10kProducts_RawSqlite(benchmark::State& state) {
  const bool capture = state.range(0) != 0;
  sqlite3* db = rawOpen(insertFile(capture));
  rawExec(db, QStringLiteral("PRAGMA recursive_triggers = ON"));
  sqlite3_stmt* stmt = nullptr;
  const QByteArray sql = kInsertProduct.toUtf8();
  // Prepared once for all rounds, so the loop times binding and stepping, not compiling.
  sqlite3_prepare_v3(db, sql.constData(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  sqlite3_int64 base = sqlite3_int64(1700000000000) << 20;
  const char* stamp = "2025-01-01T10:00:00.000";
  for (auto _ : state) {
    rawExec(db, QStringLiteral("BEGIN IMMEDIATE"));
    for (int i = 0; i < kInserts; ++i) {
      const QByteArray name = QStringLiteral("Product %1").arg(i).toUtf8();
      const QByteArray barcode = QStringLiteral("%1").arg(i, 13, 10, QLatin1Char('0')).toUtf8();
      sqlite3_bind_int64(stmt, 1, ++base);
      sqlite3_bind_text(stmt, 2, "store-1", -1, SQLITE_STATIC);
      // The name and barcode die at the end of this pass, so SQLite is told to copy them. The
      // literals live as long as the program and are bound without a copy.
      sqlite3_bind_text(stmt, 3, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 4, barcode.constData(), static_cast<int>(barcode.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(stmt, 5, 10);
      sqlite3_bind_int64(stmt, 6, 0);
      sqlite3_bind_int64(stmt, 7, 150);
      sqlite3_bind_int64(stmt, 8, 100);
      sqlite3_bind_int64(stmt, 9, 120);
      sqlite3_bind_int64(stmt, 10, 12);
      sqlite3_bind_text(stmt, 11, stamp, -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 12, stamp, -1, SQLITE_STATIC);
      if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError("insert failed");
      // A stepped statement must be reset before it can be bound again.
      sqlite3_reset(stmt);
    }
    rawExec(db, QStringLiteral("COMMIT"));
    state.PauseTiming();
    rawExec(db, kReset);
    state.ResumeTiming();
  }
  // The statement goes first, as sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kInserts);
}
// The argument appears in the case's name as capture:1 or capture:0, and the gap between the two
// is the price of the triggers.
BENCHMARK(BM_Insert10kProducts_RawSqlite)->ArgName("capture")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
