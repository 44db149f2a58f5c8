#pragma once
// Customer accounts and their movements: local tables first, the cloud when
// online. In cloud mode each write stores its rows and queued actions in one
// transaction (CloudWritePath) and sends them after the commit when online. The balance is always the sum over the
// movements; CustomerAccount only caches it.

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "cloud/cloud_gate.h"
#include "customers/customer_account_local_data_source.h"
#include "customers/customer_list_query.h"
#include "data/entities/account_movement.h"
#include "data/entities/actor_stamp.h"
#include "data/entities/customer_account.h"

namespace pos {

inline const QString kDebitMovement = QStringLiteral("debit");
inline const QString kCreditMovement = QStringLiteral("credit");

// Why an amount or a balance is refused.
enum class CustomerAccountError { invalidAmount, balanceOverflow };
// Both read "invalidAmount" to the person.
const ErrorKindTable& errorKindTable(CustomerAccountError);
QString customerAccountErrorName(CustomerAccountError kind);
class CustomerAccountException : public AppException {
 public:
  explicit CustomerAccountException(CustomerAccountError kind) : AppException(kind), kind_(kind) {}
  CustomerAccountError kind() const { return kind_; }

 private:
  CustomerAccountError kind_;
};

// Debits less credits; other types count for nothing. Throws
// CustomerAccountException(balanceOverflow) when a sum leaves 64 bits.
qint64 accountBalanceOf(const QList<AccountMovement>& movements);
// The balance right after each movement of a newest-first list (the first
// entry is the balance). Throws like accountBalanceOf.
QList<qint64> runningBalancesOf(const QList<AccountMovement>& newestFirst, qint64 balance);
// a + b, or CustomerAccountException(balanceOverflow).
qint64 checkedAdd(qint64 a, qint64 b);

// The signed-in user and this device, for new movements; none before a session.
using ActorStampSource = std::function<std::optional<ActorStamp>()>;

class CustomerAccountRepositoryImpl {
 public:
  // A gate without a queue: local only.
  CustomerAccountRepositoryImpl(AppDatabase& db, CloudGate gate, ActorStampSource actor = {});
  // Stops the cloud read still running and waits for it to unwind.
  ~CustomerAccountRepositoryImpl();
  CustomerAccountRepositoryImpl(const CustomerAccountRepositoryImpl&) = delete;
  CustomerAccountRepositoryImpl& operator=(const CustomerAccountRepositoryImpl&) = delete;

  // The local row, at once. When there is none, online while the realtime
  // mirror is not live and outside an open transaction, the cloud document
  // is read on a cloud worker and kept here later (one read at a time; one
  // asked meanwhile is dropped); listenCloud's listeners then read again.
  Result<std::optional<CustomerAccount>> getCustomerAccount(qint64 customerId);
  // `onChanged` runs after a cloud account was kept here, while `context` lives.
  void listenCloud(QObject* context, std::function<void()> onChanged);
  // Cloud reads answered so far (tests wait on them).
  int cloudReadsFinished() const;
  Result<Unit> createCustomerAccount(const CustomerAccount& account);
  Result<Unit> updateCustomerAccount(const CustomerAccount& account);
  // A movement without a stamp gets the current one; gives the id.
  Result<qint64> createAccountMovement(const AccountMovement& movement);
  // Leaves the stored actor columns as they are.
  Result<Unit> updateAccountMovement(const AccountMovement& movement);
  Result<Unit> deleteAccountMovement(qint64 id);
  Result<std::optional<AccountMovement>> getMovement(qint64 id);
  // Local only, newest first (ties: larger id first).
  Result<QList<AccountMovement>> getMovements(const CustomerListQuery& query);
  Result<QList<AccountMovement>> getMovementsByUser(const QString& ownerId);

  // The movement with the current stamp when it has none.
  AccountMovement stamped(AccountMovement movement) const;

  CustomerAccountLocalDataSource& local() { return local_; }
  const CloudGate& gate() const { return gate_; }
  AppDatabase& database() const { return local_.database(); }

 private:
  struct CloudReads;
  CloudReads& cloudReads();

  CustomerAccountLocalDataSource local_;
  CloudGate gate_;
  ActorStampSource actor_;
  // Made on first use, on the UI thread.
  std::unique_ptr<CloudReads> cloud_;
};

// The account update that the sale path runs after every sale, wholesale sale
// and return that names a customer. Usable inside the caller's open database
// transaction: its local writes (movement, recomputed balance) and their
// queued actions form one nested transaction; nothing is sent before the
// outermost commit (the sale's write path sends them then).
class UpdateCustomerBalanceAfterSale {
 public:
  explicit UpdateCustomerBalanceAfterSale(CustomerAccountRepositoryImpl& repo) : repo_(repo) {}

  // difference = total - paid: above 0 a debit "debt", below 0 a credit with
  // the given method, 0 no movement; the cached balance is then recomputed
  // from every movement of the customer and written. An amount whose
  // difference or balance leaves 64 bits is refused ("invalidAmount") and
  // nothing is written.
  Result<Unit> updateCustomerBalanceAfterSale(const QString& ownerId, qint64 customerId,
                                              const std::optional<QString>& notes, qint64 paidAmount,
                                              const QString& paymentMethod, qint64 totalAmount,
                                              std::optional<qint64> transactionId);

 private:
  CustomerAccountRepositoryImpl& repo_;
};

// The read that documents and sale screens use for a customer's cached balance.
class GetCustomerAccount {
 public:
  explicit GetCustomerAccount(CustomerAccountRepositoryImpl& repo) : repo_(repo) {}
  Result<std::optional<CustomerAccount>> operator()(qint64 customerId) const {
    return repo_.getCustomerAccount(customerId);
  }

 private:
  CustomerAccountRepositoryImpl& repo_;
};

}  // namespace pos
