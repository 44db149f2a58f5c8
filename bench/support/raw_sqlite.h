/*
 * Small helpers that abort the process when a prepare or step they make fails, so a benchmark does
 * not go on to time a broken run. prepare() and stepReset() pass their result codes through
 * check(), and insertBenchProducts() compiles one INSERT with them and runs it once per product.
 * The caller keeps the connection, and must finalize each statement it gets from prepare().
 */
#pragma once
// The raw side of the save benchmarks: statements straight through the SQLite
// C API, and the 100 000-product store they share.

#include <sqlite3.h>
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace pos::bench {

inline void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

inline sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db);
  return stmt;
}

// One step is enough for a statement that returns no rows. The reset makes the statement ready for
// new bindings.
inline void stepReset(sqlite3_stmt* stmt, sqlite3* db) {
  check(sqlite3_step(stmt), db);
  sqlite3_reset(stmt);
}

// Products 1000000.. of 'owner-1' with barcodes "613" + ten digits, prices
// 100..999 and purchase prices 80..779 (also as average cost when asked).
inline void insertBenchProducts(sqlite3* db, int count, long long stock, bool withAverageCost) {
  sqlite3_stmt* product = prepare(
      db, withAverageCost
              ? "INSERT INTO \"Product\" (id, createdById, name, barcode, stock, sold, price, purchasePrice, "
                "averageCost, createdAt, updatedAt) VALUES (?1, 'owner-1', ?2, ?3, ?6, 0, ?4, ?5, ?5, "
                "'2024-01-01T00:00:00.000', '2024-01-01T00:00:00.000')"
              : "INSERT INTO \"Product\" (id, createdById, name, barcode, stock, sold, price, purchasePrice, "
                "createdAt, updatedAt) VALUES (?1, 'owner-1', ?2, ?3, ?6, 0, ?4, ?5, '2024-01-01T00:00:00.000', "
                "'2024-01-01T00:00:00.000')");
  // No transaction is opened here: unless the caller has begun one, each row commits on its own.
  for (int i = 0; i < count; ++i) {
    const QByteArray name = QStringLiteral("Product %1").arg(i).toUtf8();
    // Zero-padded to ten digits, so i = 42 gives 6130000000042.
    const QByteArray barcode = QStringLiteral("613%1").arg(i, 10, 10, QLatin1Char('0')).toUtf8();
    sqlite3_bind_int64(product, 1, 1000000 + i);
    sqlite3_bind_text(product, 2, name.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(product, 3, barcode.constData(), -1, SQLITE_TRANSIENT);
    // The two prices wrap at different periods: i = 750 gives price 850 and purchase price 130.
    sqlite3_bind_int64(product, 4, 100 + i % 900);
    sqlite3_bind_int64(product, 5, 80 + i % 700);
    sqlite3_bind_int64(product, 6, stock);
    stepReset(product, db);
  }
  sqlite3_finalize(product);
}

}  // namespace pos::bench
