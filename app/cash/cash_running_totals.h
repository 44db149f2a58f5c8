#pragma once
// The expected cash of a store never counted sums its whole history, which
// grows with every sale. These kept sums answer it in one row read: table
// "CashRunningTotal" holds, per store account, the six sums the expected cash
// adds (cash sales, sale refunds, customer payments, supplier payments,
// deposits, withdrawals, over every row of the account). Triggers on
// "Transaction", "AccountMovement", "Purchase" and "Expense" keep them in the
// same statement as the row they follow, on whatever connection writes it,
// so a failed save rolls back its sums with it. Made once when the program
// starts, filled from the rows already there in the same transaction.
//
// A sum that left the 64-bit range (SQLite then keeps a real) is not kept:
// the reader answers none and the expected cash sums the history, which
// refuses as before.

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include <QtGlobal>

namespace pos {

class AppDatabase;

// The order of the six sums, as the expected cash's statements give them.
enum class CashSum { cashSales, saleRefunds, customerPayments, supplierPayments, deposits, withdrawals };
using CashSums = std::array<qint64, 6>;

// The table, its triggers and its first fill; none when already there.
QStringList cashRunningTotalStatements();
// Makes what is missing in one transaction; outside any transaction (inside
// one it does nothing and answers false). A failure is logged; the expected
// cash then sums the history, only slower.
bool ensureCashRunningTotals(AppDatabase& db);
// The kept sums of the account (zeros for an account without rows), or none
// when the file keeps none or one is not a 64-bit integer.
std::optional<CashSums> keptCashSums(AppDatabase& db, const QString& ownerId);

}  // namespace pos
