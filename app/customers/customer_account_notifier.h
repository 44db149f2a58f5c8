#pragma once
// The app-wide account of the one customer whose account is shown: its
// movements newest first with the balance after each, the marks of movements
// still waiting in the offline queue, and the manual movements. Operations
// never throw; failures land in the state's error. UI thread only.
//
// With a read worker (the application's) a load reads the account there and
// the state follows when the answer arrives; without one (tests, tools) it is
// read in place. The read after a manual movement is the worker's too: the
// account stays busy until it answers, and its balance is cached then when
// the store was not written since (else it is read again).

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>

#include "customers/customer_account_repository.h"
#include "customers/customer_session.h"
#include "customers/customers_notifier.h"
#include "data/db/app_database.h"

namespace pos {

class AppDatabase;
class ReadWorker;

// One customer's account as one read finds it.
struct CustomerAccountRead {
  QList<AccountMovement> movements;  // newest first
  qint64 balance = 0;
  QList<qint64> runningBalances;
  QSet<qint64> pendingMovementIds;
};

struct CustomerAccountState {
  std::optional<qint64> customerId;
  qint64 balance = 0;
  QList<AccountMovement> movements;
  QList<qint64> runningBalances;
  bool loading = false;
  bool busy = false;
  std::optional<QString> error;
  QSet<qint64> pendingMovementIds;

  bool operator==(const CustomerAccountState&) const = default;
};

class CustomerAccountNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMovementPage = 100;

  CustomerAccountNotifier(CustomerAccountRepositoryImpl& accounts, CustomerSession session, QObject* parent = nullptr);

  const CustomerAccountState& state() const { return state_; }
  // The list holder whose totals follow every movement change, when it exists.
  void setCustomersNotifier(CustomersNotifier* customers) { customers_ = customers; }
  void setReads(std::shared_ptr<ReadWorker> reads) { reads_ = std::move(reads); }

  // The account of customerId on any connection (the read worker's). Throws
  // the read's error, or CustomerAccountException when a balance leaves 64 bits.
  static CustomerAccountRead readAccount(AppDatabase& db, qint64 customerId);

  void load(qint64 customerId, bool showLoading = true);
  void reload();
  bool reloadAccount(qint64 customerId, int requestNumber, bool recompute = true);
  Result<QList<AccountMovement>> loadAllMovements(qint64 customerId);
  QSet<qint64> pendingMovementIds();
  void refreshPendingMovementIds();
  bool reloadAndRecompute(qint64 customerId);
  // A manual take (debit) or give (credit); needs manageCustomers.
  bool addMovement(qint64 amount, qint64 customerId, const std::optional<QString>& notes, const QString& type);
  // A sale-linked movement keeps its amount and date: only its notes change.
  // Needs manageCustomers.
  bool editMovement(const AccountMovement& movement, qint64 amount, const QString& dateText,
                    const std::optional<QString>& notes);
  // Refused for a sale-linked movement ("saleMovementLocked"). Needs manageCustomers.
  bool deleteMovement(const AccountMovement& movement);

 signals:
  void changed();

 private:
  void setState(CustomerAccountState s);
  void patch(const std::function<void(CustomerAccountState&)>& change);
  bool failBusy(const QString& error);
  // The read's answer for customerId in the state; false on a failure.
  bool applyRead(qint64 customerId, const Result<CustomerAccountRead>& read);
  // After a manual movement: the account read on the worker, its balance
  // cached when nothing was written since, and shown unless a newer load came.
  static constexpr int kReadsAfterWrite = 3;
  void readAfterWrite(qint64 customerId, int number, int tries);
  void applyReadAfterWrite(qint64 customerId, int number, const FileChangeMark& writes, int tries,
                           const Result<CustomerAccountRead>& read);
  bool cacheBalance(qint64 customerId, qint64 balance);
  // Read, cache and show in place (no worker, or the store kept changing).
  bool reloadAccountInPlace(qint64 customerId, int requestNumber);

  CustomerAccountRepositoryImpl& accounts_;
  CustomerSession session_;
  CustomerAccountState state_;
  std::optional<qint64> currentCustomerId_;
  int requestNumber_ = 0;
  QPointer<CustomersNotifier> customers_;
  std::shared_ptr<ReadWorker> reads_;
};

// Trimmed notes; none when empty.
std::optional<QString> trimmedNotes(const std::optional<QString>& notes);

}  // namespace pos
