#pragma once
// The expected cash of a store never counted sums its whole history, which
// grows with every sale. These kept sums answer it in one row read: table
// "CashRunningTotal" holds, per store account, the six sums the expected cash
// adds (cash sales, sale refunds, customer payments, supplier payments,
// deposits, withdrawals, over every row of the account). Triggers on
// "Transaction", "AccountMovement", "Purchase" and "Expense" keep them in the
// same statement as the row they follow, on whatever connection writes it,
// so a failed save rolls back its sums with it. Made once when the program
// starts, filled from the rows already there in the same transaction: in
// place for a small history, as a long write on its worker for a large one
// (the whole history is read to fill them). Until that commits the table or
// one of its triggers is missing, the sums are not trusted and the expected
// cash sums the history, as before they were kept.
//
// A sum that left the 64-bit range (SQLite then keeps a real) is not kept:
// the reader answers none and the expected cash sums the history, which
// refuses as before.

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

#include <QtGlobal>

namespace pos {

class AppDatabase;

// The order of the six sums, as the expected cash's statements give them.
enum class CashSum { cashSales, saleRefunds, customerPayments, supplierPayments, deposits, withdrawals };
using CashSums = std::array<qint64, 6>;

// The table, its triggers and its first fill; none when already there.
QStringList cashRunningTotalStatements();
// True when the table and every one of its triggers are there: the only
// state whose sums follow every row.
bool cashRunningTotalsKept(AppDatabase& db);
// Drops what is there and makes the table, its triggers and its first fill,
// inside the caller's transaction (a long write's).
void makeCashRunningTotals(AppDatabase& db);
// Makes what is missing in one transaction; outside any transaction (inside
// one it does nothing and answers false). A failure is logged; the expected
// cash then sums the history, only slower.
bool ensureCashRunningTotals(AppDatabase& db);
// The rows of a history filled in place at start; above it the fill is a
// long write (a few milliseconds of the UI thread at most).
inline constexpr int kCashRunningInPlaceRows = 5000;
// At the program's start, on the UI thread's connection: nothing when the sums
// are kept; made in place (ensureCashRunningTotals) when the four tables
// hold at most `inPlaceRows` rows together; else filled by a long write on
// its worker (data/db/long_write_runner.h), during which other writes of the
// file are refused busy. `done` comes on this thread's event loop with
// whether the sums are kept (false: logged, they are made at the next start).
void startCashRunningTotals(AppDatabase& db, std::function<void(bool kept)> done = {},
                            int inPlaceRows = kCashRunningInPlaceRows);
// The kept sums of the account (zeros for an account without rows), or none
// when the file keeps none (or not all of its triggers: sums no longer
// followed) or one is not a 64-bit integer.
std::optional<CashSums> keptCashSums(AppDatabase& db, const QString& ownerId);

}  // namespace pos
