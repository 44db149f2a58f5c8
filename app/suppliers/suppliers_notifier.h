#pragma once
// The app-wide suppliers list: the store's suppliers (searched) and the
// account of each normalised supplier name (its balance and sums, from one
// grouped read, never the rows themselves), with the supplier writes and the
// two supplier-payment operations. A supplier's rows are read when asked for
// (movementsOf). A failure goes into the state as the text key of its sentence
// (its own text to the log). UI thread only; a load drops the answer of an
// older one.

#include <QHash>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "data/entities/purchase.h"
#include "data/entities/supplier.h"
#include "data/result.h"
#include "suppliers/supplier_ledger.h"

namespace pos {

class PurchaseRepositoryImpl;
class ReadWorker;
class SupplierRepositoryImpl;

struct SuppliersState {
  QList<Supplier> suppliers;
  SupplierLedgers ledgers;                // normalised name -> account
  QHash<QString, qint64> balancesByName;  // normalised name -> balance
  QString searchText;
  bool loading = false;
  std::optional<QString> error;  // a text key

  // The balance of a supplier name (0 without rows).
  qint64 balanceOf(const QString& supplierName) const;
  // The account of a supplier name (empty without rows).
  SupplierLedger ledgerOf(const QString& supplierName) const;

  bool operator==(const SuppliersState&) const = default;
};

class SuppliersNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 1000;

  SuppliersNotifier(std::shared_ptr<SupplierRepositoryImpl> suppliers,
                    std::shared_ptr<PurchaseRepositoryImpl> purchases, std::function<std::optional<QString>()> ownerId,
                    QObject* parent = nullptr);

  const SuppliersState& state() const { return state_; }
  // With a read worker (the application's), the accounts are summed there
  // and arrive later, the list meanwhile showing the last ones; without one
  // (tests, tools) they are read in place.
  void setReads(std::shared_ptr<ReadWorker> reads) { reads_ = std::move(reads); }

  void load(const QString& query);
  // Again with the current search text.
  void reload() { load(state_.searchText); }
  bool createSupplier(const Supplier& supplier);
  bool updateSupplier(const Supplier& supplier);
  // Drops the supplier from the list without a reload.
  bool deleteSupplier(qint64 id);
  void clearError();

  // The supplier's rows as supplierMovements orders them, newest first (the
  // first `limit` when given), read through the index on the stored names
  // the last load found.
  Result<QList<Purchase>> movementsOf(const QString& supplierName, std::optional<int> limit = std::nullopt) const;
  // The same rows for receiver: with a read worker read there and answered
  // later (a newer read of receiver drops an older one's answer, and none
  // comes once receiver is gone), else read in place and answered now.
  void readMovements(QObject* receiver, const QString& supplierName, std::optional<int> limit,
                     std::function<void(Result<QList<Purchase>>)> done) const;

  // A payment row: above 0 paid to the supplier, below 0 received from it.
  // "userNotAuthenticated" without a store account, "invalidAmount" for 0 or
  // a blank supplier name.
  Result<Unit> addPayment(qint64 signedAmount, const QString& paymentMethod, const QString& notes,
                          const QString& supplierName);
  // Rewrites a payment row (amount 0 for a deletion); "failed" for another kind.
  Result<Unit> editPayment(const Purchase& payment, qint64 signedAmount, const QString& paymentMethod,
                           const QString& notes);

 signals:
  void changed();

 private:
  void setState(SuppliersState state);
  bool failWith(const Error& error);

  std::shared_ptr<SupplierRepositoryImpl> suppliers_;
  std::shared_ptr<PurchaseRepositoryImpl> purchases_;
  std::function<std::optional<QString>()> ownerId_;
  SuppliersState state_;
  int loadSerial_ = 0;
  std::shared_ptr<ReadWorker> reads_;
};

}  // namespace pos
