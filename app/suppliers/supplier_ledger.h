#pragma once
// The supplier accounts read straight from table Purchase, without reading
// every row: one grouped statement gives each stored supplier name's sums, and
// the rows of one supplier are read through an index on its names. Names are
// folded in C++ by normalizedSupplierName (SQLite knows no full Unicode case
// mapping), on the few grouped rows. The figures are those supplier_balance.h
// computes from the whole list of rows. Any connection (the read worker's
// too); the Result forms catch, the OrThrow forms throw on a database error.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "data/db/later_indexes.h"
#include "data/entities/purchase.h"
#include "data/result.h"

namespace pos {

class AppDatabase;

// One supplier's account: every row whose name has one normal form.
struct SupplierLedger {
  qint64 balance = 0;         // purchaseRowBalanceEffect summed
  qint64 movementCount = 0;   // rows but the deleted payments (amount 0)
  qint64 purchaseCount = 0;   // purchases only (no returns, no payments)
  qint64 purchasesTotal = 0;  // signedPurchaseAmount summed
  QStringList storedNames;    // the names as the rows store them, sorted
  bool operator==(const SupplierLedger&) const = default;
};

// Normalised name -> ledger; names that normalise to nothing are left out,
// as supplierBalancesByName leaves them.
using SupplierLedgers = QHash<QString, SupplierLedger>;

// Normalised name -> balance, as supplierBalancesByName gives it.
QHash<QString, qint64> supplierBalancesOf(const SupplierLedgers& ledgers);

class SupplierLedgerSource {
 public:
  explicit SupplierLedgerSource(AppDatabase& db) : db_(db) {}

  // The indexes the rows of one supplier and the balances are read through.
  static QList<LaterIndex> indexes();
  // Makes them when their table is small; idempotent, does nothing inside a
  // transaction (a rollback would drop them unseen). A large table's are the
  // store's start to build, off the UI thread (cash/report_indexes.h). A
  // failure is logged: the reads stay right, only slower.
  static void ensureIndexes(AppDatabase& db);

  // Every supplier of the account. A value of a kind the row reader refuses
  // (an amount that is no whole number, a name or kind that is no text) fails
  // the read, as reading the rows themselves would.
  static SupplierLedgers ledgersOrThrow(AppDatabase& db, const QString& ownerId);
  Result<SupplierLedgers> ledgers(const QString& ownerId);

  // The supplier's movements (the rows of the stored names, deleted payments
  // left out) in supplierMovements' order, newest first; the first `limit`
  // only when given.
  static QList<Purchase> movementsOrThrow(AppDatabase& db, const QString& ownerId, const QStringList& storedNames,
                                          std::optional<int> limit = std::nullopt);
  Result<QList<Purchase>> movements(const QString& ownerId, const QStringList& storedNames,
                                    std::optional<int> limit = std::nullopt);

  // The purchases (no returns, no payments) of the supplier named `name` in
  // any of its stored forms: what supplierProductIds reads.
  static QList<Purchase> purchasesOfOrThrow(AppDatabase& db, const QString& ownerId, const QString& name);

 private:
  AppDatabase& db_;
};

}  // namespace pos
