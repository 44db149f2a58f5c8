/*
 * Fills a SQLite file with repeatable customers, sales and account movements, and keeps it open
 * behind one process-wide object. The first Store::get() opens the file with buildFixture as its
 * builder, ensures the report indexes, then sets the two repositories and the list notifier on
 * that database. Row values are constants or come from the loop counters, with no clock or random
 * number, so the same size gives the same rows. Callers share one database, so a benchmark that
 * changes rows has to put them back.
 */
#pragma once
// A store after a year of trading (VYK_BENCH_SIZE scales the sales and their
// movements): 120 000 sales, a fifth of them to 400 customers ("Client 0" to
// "Client 399"), and their debts and payments. Built once into the temporary
// folder and shared by the customers' benchmarks.

#include "support/bench_size.h"
#include "support/cached_fixture.h"
#include "support/raw_sqlite.h"

#include <memory>

#include "cash/report_indexes.h"
#include "customers/customer_account_repository.h"
#include "customers/customer_repository.h"
#include "customers/customers_notifier.h"
#include "data/db/app_database.h"

namespace pos::customer_bench {

inline const int kSales = bench::scaled(120000, 1200);
inline constexpr int kCustomers = 400;
// The SQL in buildFixture spells this out as 'owner-1', so both must change together or reads by
// this owner find no rows.
inline const QString kOwner = QStringLiteral("owner-1");

using bench::prepare;
using bench::stepReset;

inline void buildFixture(AppDatabase& store) {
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
  // Sales and movements draw from this one counter, so no id repeats across the two tables: sale 0
  // takes the start plus 1, its three movements plus 2 to 4.
  qint64 id = 1798000000000000000;
  for (int s = 0; s < kSales; ++s) {
    // The day stops at 28 so that it exists in every month; s = 30 gives 2026-07-03T14:00:00.000.
    const QByteArray when = QStringLiteral("2026-%1-%2T%3:00:00.000")
                                .arg(1 + s % 12, 2, 10, QLatin1Char('0'))
                                .arg(1 + s % 28, 2, 10, QLatin1Char('0'))
                                .arg(8 + s % 12, 2, 10, QLatin1Char('0'))
                                .toUtf8();
    const QByteArray number = QStringLiteral("%1").arg(s, 6, 10, QLatin1Char('0')).toUtf8();
    const bool toCustomer = s % 5 == 0;
    const qint64 total = 500 + s % 9000;
    // Every second customer sale is half paid: s = 10 totals 510 with 255 paid, while s = 5 is
    // paid in full at 505.
    const qint64 paid = toCustomer && s % 10 == 0 ? total / 2 : total;
    const qint64 saleId = ++id;
    // A customer sale has s divisible by 5, as 400 is, so these sales fall on customers 0, 5, 10
    // and so on up to 395.
    const qint64 customerId = firstCustomer + s % kCustomers;
    sqlite3_bind_int64(sale, 1, saleId);
    sqlite3_bind_text(sale, 2, number.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(sale, 3, paid);
    sqlite3_bind_int64(sale, 4, total);
    // sqlite3_reset keeps bound values, so without the explicit null a sale to nobody would carry
    // the previous customer's id.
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
      // The type is a string literal that outlives the statement, so SQLite need not copy it,
      // unlike the date, which lasts one pass.
      sqlite3_bind_text(movement, 4, type, -1, SQLITE_STATIC);
      if (ofSale)
        sqlite3_bind_int64(movement, 5, saleId);
      else
        sqlite3_bind_null(movement, 5);
      sqlite3_bind_text(movement, 6, when.constData(), -1, SQLITE_TRANSIENT);
      stepReset(movement, db);
    };
    if (paid != total) move(total - paid, "debit", true);
    // A null transactionId sets these apart from a sale's debt. Multiples of 15 and 35 are also
    // multiples of 5, so the continue above drops none; s = 0 gets all three movements: debit 250,
    // credit 1000, debit 2000.
    if (s % 15 == 0) move(1000 + s % 4000, "credit", false);
    if (s % 35 == 0) move(2000, "debit", false);
  }
  sqlite3_finalize(customer);
  sqlite3_finalize(sale);
  sqlite3_finalize(movement);
  bench::finishFixture(store);
}

struct Store {
  // Declared first so that it is destroyed last, after the repositories and the notifier built on
  // it.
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
    // Built on the first call only; later calls return the same object.
    static Store store;
    return store;
  }
};

}  // namespace pos::customer_bench
