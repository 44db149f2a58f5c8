/*
 * Builds a SQLite store in a temporary folder, fills it with products when Store is constructed
 * and hands out one shared instance through get(). addTradeHistory reads the product ids back from
 * that store, so it depends on the products being there, then writes sales, customers, purchases
 * and expenses over the same connection. Rows follow from loop counters by modulo, so the
 * proportions are the same on each run, while dates are spread back from the current time. The ids
 * of the trade rows restart from fixed numbers at each call, so call it once per store. A failed
 * open, prepare, step or commit aborts the process.
 */
#pragma once
// The store both catalog benchmarks search: 100 000 products at a year's
// size (VYK_BENCH_SIZE), whose names mix sixteen common words, one in sixteen
// a "cola", built once per process.
// The statistics benchmark grows the same store with two years of trade
// (addTradeHistory), in its own process only.

#include <sqlite3.h>
#include <QDateTime>
#include <QTemporaryDir>
#include <QVector>
#include <cstdlib>
#include <memory>

#include "catalog/product_repository.h"
#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "support/bench_size.h"

namespace pos::catalog_bench {

// A multiple of 80: every word and every starting "cola" is in the same share.
inline const int kProducts = bench::scaled(100000 / 80, 1) * 80;
// catalog_bench.cpp binds this same text as a literal in its raw barcode lookup, so change both
// together or that lookup finds no row.
inline const QString kOwner = QStringLiteral("owner-1");

// Members are destroyed in reverse order: the repositories go first, then the database, and last
// the folder that holds its file.
struct Store {
  QTemporaryDir dir;
  AppDatabase db;
  std::shared_ptr<ProductLocalDataSource> local;
  std::shared_ptr<ProductRepositoryImpl> repo;

  Store() {
    if (db.openAt(dir.filePath(QStringLiteral("bench.db"))).isFailure()) std::abort();
    local = std::make_shared<ProductLocalDataSource>(db);
    repo = std::make_shared<ProductRepositoryImpl>(CloudGate{}, local);
    // "cola" must stay at index 0: both i % 16 == 0 and i % 80 == 0 select it.
    static const char* words[] = {"cola",  "water", "juice", "rice", "sugar", "tea",   "coffee", "milk",
                                  "bread", "oil",   "soap",  "salt", "pasta", "flour", "jam",    "beans"};
    // One transaction for the whole fill; otherwise SQLite would commit after each insert.
    db.transaction([&] {
      for (int i = 0; i < kProducts; ++i) {
        ProductModel p;
        p.id = generateRowId();
        p.createdById = kOwner;
        // Every 16th product is a "cola", a fifth of those start with the word.
        const QString word = QString::fromLatin1(words[i % 16]);
        // Product 80 becomes "cola 80", product 16 "Brand 16 cola 1L" and product 17 "Brand 17
        // water 1L".
        p.name =
            (i % 80 == 0) ? word + QStringLiteral(" %1").arg(i) : QStringLiteral("Brand %1 %2 1L").arg(i).arg(word);
        // Product 42 gets "6130000000042". The barcode benchmarks rebuild codes with this same
        // pattern, so the prefix and the padding must match theirs.
        p.barcode = QStringLiteral("613%1").arg(i, 10, 10, QLatin1Char('0'));
        if (i % 7 == 0) p.barcode2 = QStringLiteral("99%1").arg(i, 8, 10, QLatin1Char('0'));
        p.stock = i % 50;
        p.price = 100 + i % 900;
        p.createdAt = p.updatedAt = QStringLiteral("2024-01-01T00:00:%1.000").arg(i % 60, 2, 10, QLatin1Char('0'));
        local->insert(p);
      }
    });
    // Gives the query planner statistics on the filled tables before anything is measured.
    db.exec(QStringLiteral("ANALYZE"));
  }
  // The first call pays for the whole fill, so benchmarks call it before their timed loop.
  static Store& get() {
    static Store store;
    return store;
  }
};

// Two years of trade up to now in the store's account: sales of `linesPerSale`
// lines over the products (one in 40 a return, one in 5 wholesale, one in 6
// on credit), `customers` customers with four account movements each,
// `purchases` purchases of 10 lines (one in 20 a return), one expense a day.
// Rows go in through the SQLite C API in one transaction.
inline void addTradeHistory(Store& store, int saleLines, int linesPerSale = 4, int customers = 5000,
                            int purchases = 20000) {
  sqlite3* raw = store.db.db();
  // The ids are generated, not 0 to n-1, so rows pick a product by its position in this sorted
  // list.
  QVector<qint64> productIds;
  for (const RowMap& r : store.db.select(QStringLiteral("SELECT id FROM \"Product\" ORDER BY id")))
    productIds << r.value(QStringLiteral("id")).toLongLong();
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime first = now.addDays(-730);
  const qint64 spanMs = first.msecsTo(now);
  const QByteArray owner = kOwner.toUtf8();
  // Spreads n events evenly over the span. For i from 0 to n-1 the result lies strictly between
  // both ends: with n = 730, i = 0 falls 1/731 of the way in, just under a day after the start.
  auto when = [&](qint64 i, qint64 n) {
    return first.addMSecs(spanMs * (i + 1) / (n + 1)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8();
  };
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
    return st;
  };
  // Reset makes the statement reusable but keeps its bindings, so each row must bind every
  // parameter that can differ from the row before.
  auto step = [&](sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_reset(st);
  };
  // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because many callers pass a temporary
  // that is gone before the step.
  auto text = [](sqlite3_stmt* st, int i, const QByteArray& v) {
    sqlite3_bind_text(st, i, v.constData(), v.size(), SQLITE_TRANSIENT);
  };
  sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* sale = prepare(
      "INSERT INTO \"Transaction\" (id, createdById, totalAmount, receivedAmount, customerId, paymentMethod, kind, "
      "saleType, userName, deviceName, createdAt, updatedAt) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'PC-1', "
      "?10, ?10)");
  sqlite3_stmt* line = prepare(
      "INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, name, price, purchasePrice, createdAt) "
      "VALUES (?1, ?2, ?3, ?4, 'Item', ?5, ?6, ?7)");
  // Integer division: 1 000 000 lines at 4 each give 250 000 sales, and a remainder is dropped.
  const qint64 sales = saleLines / linesPerSale;
  qint64 lineId = 1;
  static const char* sellers[] = {"Owner", "Sara", "Noor"};
  for (qint64 i = 0; i < sales; ++i) {
    const QByteArray at = when(i, sales);
    const bool ret = i % 40 == 0;
    const qint64 sign = ret ? -1 : 1;
    qint64 total = 0;
    // Lines are written before their sale because its total is summed here; they already carry i +
    // 1, the id the sale takes below.
    for (int l = 0; l < linesPerSale; ++l) {
      const qint64 product = productIds[(i * 7 + l * 13) % productIds.size()];
      const qint64 price = 100 + (product % 900);
      // Returns have negative quantities, and so a negative total: sale 40 has quantities -2, -3,
      // -1 and -2.
      const qint64 qty = sign * (1 + (i + l) % 3);
      total += price * qty;
      sqlite3_bind_int64(line, 1, lineId++);
      sqlite3_bind_int64(line, 2, i + 1);
      sqlite3_bind_int64(line, 3, product);
      sqlite3_bind_int64(line, 4, qty);
      sqlite3_bind_int64(line, 5, price);
      sqlite3_bind_int64(line, 6, price * 3 / 4);
      text(line, 7, at);
      step(line);
    }
    sqlite3_bind_int64(sale, 1, i + 1);
    text(sale, 2, owner);
    sqlite3_bind_int64(sale, 3, total);
    // A credit sale is half paid, rounded towards zero; a return counts as settled in full even
    // when it has a customer.
    sqlite3_bind_int64(sale, 4, i % 6 == 0 && !ret ? total / 2 : total);
    // The explicit null matters: without it the customer of an earlier sale would stay bound.
    if (i % 6 == 0)
      sqlite3_bind_int64(sale, 5, 1 + i % customers);
    else
      sqlite3_bind_null(sale, 5);
    text(sale, 6, i % 4 == 0 ? QByteArray("bank") : QByteArray("cash"));
    text(sale, 7, ret ? QByteArray("return") : QByteArray("sale"));
    text(sale, 8, i % 5 == 0 ? QByteArray("wholesale") : QByteArray("retail"));
    text(sale, 9, sellers[i % 3]);
    text(sale, 10, at);
    step(sale);
  }
  sqlite3_finalize(sale);
  sqlite3_finalize(line);
  sqlite3_stmt* customer = prepare("INSERT INTO \"Customer\" (id, createdById, name) VALUES (?1, ?2, ?3)");
  sqlite3_stmt* movement = prepare(
      "INSERT INTO \"AccountMovement\" (id, customerId, amount, type, createdById, createdAt) VALUES (?1, ?2, ?3, ?4, "
      "?5, ?6)");
  for (int c = 1; c <= customers; ++c) {
    sqlite3_bind_int64(customer, 1, c);
    text(customer, 2, owner);
    text(customer, 3, QStringLiteral("Customer %1").arg(c).toUtf8());
    step(customer);
    for (int m = 0; m < 4; ++m) {
      // Four ids per customer without overlap: customer 1 takes 4 to 7, customer 2 takes 8 to 11.
      sqlite3_bind_int64(movement, 1, c * 4 + m);
      sqlite3_bind_int64(movement, 2, c);
      sqlite3_bind_int64(movement, 3, 100 * (1 + (c + m) % 30));
      text(movement, 4, m % 2 == 0 ? QByteArray("debit") : QByteArray("credit"));
      text(movement, 5, owner);
      text(movement, 6, when(c * 4 + m, customers * 4));
      step(movement);
    }
  }
  sqlite3_finalize(customer);
  sqlite3_finalize(movement);
  sqlite3_stmt* purchase = prepare(
      "INSERT INTO \"Purchase\" (id, createdById, kind, supplierName, totalAmount, paidAmount, totalQuantity, "
      "itemsJson, createdAt, updatedAt) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)");
  for (int p = 0; p < purchases; ++p) {
    QByteArray items = "[";
    qint64 total = 0;
    for (int l = 0; l < 10; ++l) {
      const qint64 product = productIds[(p * 11 + l * 17) % productIds.size()];
      const qint64 cost = 50 + product % 500;
      const qint64 qty = 1 + (p + l) % 12;
      total += cost * qty;
      if (l) items += ',';
      // Each arg() fills every occurrence of the lowest marker left, so the order must be product,
      // quantity, cost. The quantity also serves as stockAfter, since stockBefore is 0.
      items += QStringLiteral(
                   "{\"productId\":%1,\"name\":\"Item %1\",\"quantity\":%2,\"purchaseCost\":%3,"
                   "\"stockBefore\":0,\"stockAfter\":%2}")
                   .arg(product)
                   .arg(qty)
                   .arg(cost)
                   .toUtf8();
    }
    items += ']';
    sqlite3_bind_int64(purchase, 1, p + 1);
    text(purchase, 2, owner);
    // Unlike sales, a returned purchase keeps positive quantities and total; only its kind marks
    // it.
    text(purchase, 3, p % 20 == 0 ? QByteArray("return") : QByteArray("purchase"));
    text(purchase, 4, QStringLiteral("Supplier %1").arg(p % 200).toUtf8());
    sqlite3_bind_int64(purchase, 5, total);
    // Every third purchase is half paid; the others store null, not zero.
    if (p % 3 == 0)
      sqlite3_bind_int64(purchase, 6, total / 2);
    else
      sqlite3_bind_null(purchase, 6);
    sqlite3_bind_int64(purchase, 7, 0);
    text(purchase, 8, items);
    text(purchase, 9, when(p, purchases));
    step(purchase);
  }
  sqlite3_finalize(purchase);
  sqlite3_stmt* expense = prepare(
      "INSERT INTO \"Expense\" (id, createdById, amount, kind, category, createdAt, updatedAt) VALUES (?1, ?2, ?3, "
      "?4, ?5, ?6, ?6)");
  for (int d = 0; d < 730; ++d) {
    sqlite3_bind_int64(expense, 1, d + 1);
    text(expense, 2, owner);
    // Amounts cycle weekly from 500 to 1100: day 8 gives 500 + 1 * 100 = 600.
    sqlite3_bind_int64(expense, 3, 500 + d % 7 * 100);
    text(expense, 4, d % 10 == 0 ? QByteArray("ownerDraw") : QByteArray("withdraw"));
    text(expense, 5, d % 3 == 0 ? QByteArray("Rent") : QByteArray("Power"));
    text(expense, 6, when(d, 730));
    step(expense);
  }
  sqlite3_finalize(expense);
  if (sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  // Run again because the constructor's statistics were taken before these rows existed.
  store.db.exec(QStringLiteral("ANALYZE"));
}

}  // namespace pos::catalog_bench
