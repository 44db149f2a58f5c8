#pragma once
// The expected cash of a store never counted sums its whole history, which
// grows with every sale. These kept sums answer it in one row read: table
// "CashRunningTotal" holds, per store account, the six sums the expected cash
// adds (cash sales, sale refunds, customer payments, supplier payments,
// deposits, withdrawals, over every row of the account). Triggers on
// "Transaction", "AccountMovement", "Purchase" and "Expense" keep them in the
// same statement as the row they follow, on whatever connection writes it,
// so a failed save rolls back its sums with it. Made once when the program
// starts, filled from the rows already there: in place for a small history;
// for a large one the triggers are made in a short write, the older rows
// summed on a read connection of its own (a snapshot taken after that
// write, less what the triggers added since) and added in a second short
// write, so no write of the till is refused meanwhile. Until then the table
// "CashRunningTotalFill" marks the sums incomplete; incomplete sums (or a
// table whose triggers are not all there) are not read, and the expected
// cash sums the history, as before they were kept.
//
// A sum that left the 64-bit range (SQLite then keeps a real) is not kept:
// the reader answers none and the expected cash sums the history, which
// refuses as before.

#include <QObject>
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
// True when the table and every one of its triggers are there and the fill
// is done: the only state whose sums are the history's.
bool cashRunningTotalsKept(AppDatabase& db);
// Drops what is there and makes the table, its triggers and its first fill,
// inside the caller's transaction.
void makeCashRunningTotals(AppDatabase& db);
// Makes what is missing in one transaction; outside any transaction (inside
// one it does nothing and answers false). A failure is logged; the expected
// cash then sums the history, only slower.
bool ensureCashRunningTotals(AppDatabase& db);
// The rows of a history filled in place at start (a few milliseconds); above
// it the older rows are summed off the UI thread.
inline constexpr int kCashRunningInPlaceRows = 5000;
// At the program's start, on the UI thread's connection: nothing when the sums
// are kept; made in place (ensureCashRunningTotals) when the four tables
// hold at most `inPlaceRows` rows together; else made to follow every row at
// once and filled off the UI thread by work that belongs to `owner` (it
// stops when that goes; a write met busy is tried again a second later).
// `done` comes with whether the sums are kept, on this thread (at once, or
// from its event loop; false: logged, made again at the next start).
void startCashRunningTotals(AppDatabase& db, QObject* owner, std::function<void(bool kept)> done = {},
                            int inPlaceRows = kCashRunningInPlaceRows);
// The kept sums of the account (zeros for an account without rows), or none
// when the file keeps none (or not all of its triggers: sums no longer
// followed) or one is not a 64-bit integer.
std::optional<CashSums> keptCashSums(AppDatabase& db, const QString& ownerId);

}  // namespace pos
