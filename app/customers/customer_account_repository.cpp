/*
 * Stores customer accounts and their movements in the local tables and pairs each write with a
 * queued action for the cloud. The repository's writes hand both to CloudWritePath, and a new or
 * edited movement is checked against the whole account inside that same write. Balances are summed
 * from the movements in 128 bits and refused once they no longer fit 64. An account that has no
 * local row is answered as none, while a background cloud read may store it and tell the
 * listeners. The update after a sale opens its own transaction, where movement, recomputed balance
 * and actions stand or fall together.
 */
#include "customers/customer_account_repository.h"

#include <limits>

#include "cloud/cloud_layout.h"
#include "cloud/cloud_refresh.h"
#include "cloud/cloud_write_path.h"
#include "cloud/customer_account_remote_data_source.h"
#include "cloud/queued_action_vocabulary.h"
#include "data/checked_amount.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {
namespace {

// Stands in for no limit: a balance needs every movement of the customer, so this has to stay
// above the largest account. It is also below the 2^20 rows for which the 128-bit sum is known to
// hold.
constexpr int kAllMovements = 1000000;

// True when v can be narrowed to qint64 without loss: 2^63 - 1 fits, 2^63 does not.
bool fits(__int128 v) { return v >= std::numeric_limits<qint64>::min() && v <= std::numeric_limits<qint64>::max(); }

__int128 signedAmount(const AccountMovement& m) {
  if (m.type == kDebitMovement) return m.amount;
  // Widened before the minus, because the smallest qint64 has no opposite in 64 bits.
  if (m.type == kCreditMovement) return -static_cast<__int128>(m.amount);
  return 0;
}

// The write callbacks report a failure by throwing; a failed Result that was merely dropped there
// would let the write go on as if the step had worked.
[[noreturn]] void rethrow(const Error& e) { throw ErrorException(e); }

// Gives the value of a local read or write, or throws its error, so that the steps after a failed
// one do not run.
template <typename T>
T unwrapLocal(Result<T> r) {
  if (r.isFailure()) rethrow(r.error());
  return std::move(r.data());
}

QList<AccountMovement> entities(const QList<AccountMovementModel>& rows) {
  QList<AccountMovement> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.append(AccountMovement::fromModel(r));
  return out;
}

// Refuses an amount below 1 and a change that would take the customer's
// balance out of 64 bits. `replacedId` is the movement being edited.
void checkMovement(CustomerAccountLocalDataSource& local, const AccountMovement& m, std::optional<qint64> replacedId) {
  // Tested before the read. The sign of a movement comes from its type, so the amount itself stays
  // positive.
  if (m.amount < 1) throw CustomerAccountException(CustomerAccountError::invalidAmount);
  QList<AccountMovement> all = entities(unwrapLocal(local.getMovements(m.customerId, kAllMovements, std::nullopt)));
  // The old version of an edited row must not count beside the new one. With a balance of 200,
  // changing a debit of 50 to 80 has to check 200 - 50 + 80 = 230, not 280.
  if (replacedId) all.removeIf([&](const AccountMovement& x) { return x.id == *replacedId; });
  all.append(m);
  // Called for its exception alone; the sum is not used here.
  accountBalanceOf(all);
}

}  // namespace

// The rows keep the order of the CustomerAccountError values, because a kind is looked up by its
// integer value.
constexpr ErrorKindText kCustomerAccountTexts[] = {{"invalidAmount", "invalidAmount"},
                                                   {"balanceOverflow", "invalidAmount"}};
constexpr ErrorKindTable kCustomerAccountErrors{"CustomerAccountException", kCustomerAccountTexts};

// The argument only selects this overload by its type; its value is not read.
const ErrorKindTable& errorKindTable(CustomerAccountError) { return kCustomerAccountErrors; }

QString customerAccountErrorName(CustomerAccountError kind) {
  return kCustomerAccountErrors.nameOf(static_cast<int>(kind));
}

qint64 checkedAdd(qint64 a, qint64 b) {
  if (const auto sum = checkedSum(a, b)) return *sum;
  throw CustomerAccountException(CustomerAccountError::balanceOverflow);
}

qint64 accountBalanceOf(const QList<AccountMovement>& movements) {
  __int128 sum = 0;
  for (const auto& m : movements) sum += signedAmount(m);  // 2^20 rows of 2^63 cannot leave 128 bits
  // The range is tested on the final sum, so the order of the rows does not matter. A debit of
  // 2^63 - 1, a debit of 1 and a credit of 1 pass through 2^63 and still give a valid 2^63 - 1.
  if (!fits(sum)) throw CustomerAccountException(CustomerAccountError::balanceOverflow);
  return static_cast<qint64>(sum);
}

// Walks back in time from the balance, undoing one movement per step. The balance must therefore
// already include the first entry, and the list may stop before the oldest movement.
QList<qint64> runningBalancesOf(const QList<AccountMovement>& newestFirst, qint64 balance) {
  QList<qint64> out;
  out.reserve(newestFirst.size());
  __int128 r = balance;
  for (const auto& m : newestFirst) {
    if (!fits(r)) throw CustomerAccountException(CustomerAccountError::balanceOverflow);
    out.append(static_cast<qint64>(r));
    // With a balance of 70, a newest credit of 30 and an older debit of 100, the list is 70, then
    // 70 + 30 = 100. What remains after the last row, here 0, is neither tested nor returned.
    r -= signedAmount(m);
  }
  return out;
}

struct CustomerAccountRepositoryImpl::CloudReads {
  CloudRefresh account;
};

CustomerAccountRepositoryImpl::CustomerAccountRepositoryImpl(AppDatabase& db, CloudGate gate, ActorStampSource actor)
    : local_(db), gate_(std::move(gate)), actor_(std::move(actor)) {}

// Defined here because the unique_ptr needs the complete CloudReads to destroy it, and the header
// only declares that type.
CustomerAccountRepositoryImpl::~CustomerAccountRepositoryImpl() = default;

CustomerAccountRepositoryImpl::CloudReads& CustomerAccountRepositoryImpl::cloudReads() {
  if (!cloud_) cloud_ = std::make_unique<CloudReads>();
  return *cloud_;
}

void CustomerAccountRepositoryImpl::listenCloud(QObject* context, std::function<void()> onChanged) {
  cloudReads().account.listen(context, std::move(onChanged));
}

// Answers 0 without creating the cloud reads, which a const method could not do through
// cloudReads().
int CustomerAccountRepositoryImpl::cloudReadsFinished() const { return cloud_ ? cloud_->account.finished() : 0; }

AccountMovement CustomerAccountRepositoryImpl::stamped(AccountMovement movement) const {
  // A stamp that came with the movement wins. Without a source, or when the source has none, the
  // movement stays unstamped.
  if (!movement.actor && actor_) movement.actor = actor_();
  return movement;
}

Result<std::optional<CustomerAccount>> CustomerAccountRepositoryImpl::getCustomerAccount(qint64 customerId) {
  const auto row = local_.getAccount(customerId);
  if (row.isFailure()) return Failure(row.error());
  if (row.data()) return Success(std::optional<CustomerAccount>(CustomerAccount::fromModel(*row.data())));
  if (!gate_.online() || gate_.live() || database().inTransaction()) return Success(std::optional<CustomerAccount>());
  // The worker's job captures this pointer and the id but not the repository, so it touches no
  // member from another thread.
  CloudDocumentStore* store = &gate_.queue->store();
  cloudReads().account.start(
      [store, customerId] {
        return remoteCall(QStringLiteral("CustomerAccountRemoteDataSource.get"),
                          [&] { return unwrapCloud(CustomerAccountRemoteDataSource(*store).get(customerId)); });
      },
      [this, customerId](const Result<std::optional<CustomerAccountModel>>& cloud) {
        CloudMergeOutcome outcome;
        // A failed read and an account the cloud does not have both end here with nothing changed.
        if (cloud.isFailure() || !cloud.data()) return outcome;
        // A sale may have written the account while the cloud answered: that one stays.
        const auto now = local_.getAccount(customerId);
        if (now.isFailure() || now.data()) return outcome;
        // Reports a change only when the row was really stored, so listeners do not read again for
        // nothing.
        outcome.changed = local_.insertAccount(*cloud.data()).isSuccess();
        return outcome;
      });
  // The caller gets none for now; a stored cloud account shows up at the next read.
  return Success(std::optional<CustomerAccount>());
}

namespace {
QueuedAction accountAction(QueuedOperation op, const QString& param) { return makeQueuedAction(op, param); }
}  // namespace

Result<Unit> CustomerAccountRepositoryImpl::createCustomerAccount(const CustomerAccount& account) {
  const CustomerAccountModel row = CustomerAccountModel::fromEntity(account);
  return CloudWritePath(database(), gate_)
      .write([&] { unwrapLocal(local_.insertAccount(row)); },
             accountAction(QueuedOperation::createCustomerAccount, queuedJsonParam(row.toMap())));
}

// The local write is an upsert, so an account without a row here is added, while the queued action
// remains an update.
Result<Unit> CustomerAccountRepositoryImpl::updateCustomerAccount(const CustomerAccount& account) {
  const CustomerAccountModel row = CustomerAccountModel::fromEntity(account);
  return CloudWritePath(database(), gate_)
      .write([&] { unwrapLocal(local_.upsert(row)); },
             accountAction(QueuedOperation::updateCustomerAccount, queuedJsonParam(row.toMap())));
}

Result<qint64> CustomerAccountRepositoryImpl::createAccountMovement(const AccountMovement& movement) {
  // Stamped once, before the write, so that the stored row and the queued action carry the same
  // actor.
  const AccountMovementModel row = AccountMovementModel::fromEntity(stamped(movement));
  const auto written = CloudWritePath(database(), gate_)
                           .write(
                               [&] {
                                 // Runs inside the write and ahead of the insert: a refused
                                 // movement throws, and neither its row nor its action is kept.
                                 checkMovement(local_, AccountMovement::fromModel(row), std::nullopt);
                                 return unwrapLocal(local_.insertMovement(row));
                               },
                               accountAction(QueuedOperation::createAccountMovement, queuedJsonParam(row.toMap())));
  if (written.isFailure()) {
    logError(QStringLiteral("CustomerAccountRepositoryImpl.createAccountMovement: ") + written.error().toString());
    return Failure(written.error());
  }
  return Success(row.id);
}

Result<Unit> CustomerAccountRepositoryImpl::updateAccountMovement(const AccountMovement& movement) {
  const AccountMovementModel row = AccountMovementModel::fromEntity(movement);
  const auto written = CloudWritePath(database(), gate_)
                           .write(
                               [&] {
                                 // Passes the row's own id, so that the stored version is left out
                                 // of the sum.
                                 checkMovement(local_, AccountMovement::fromModel(row), row.id);
                                 unwrapLocal(local_.updateMovement(row));
                               },
                               accountAction(QueuedOperation::updateAccountMovement, queuedJsonParam(row.toMap())));
  if (written.isFailure())
    logError(QStringLiteral("CustomerAccountRepositoryImpl.updateAccountMovement: ") + written.error().toString());
  return written;
}

// Like the create and update above, this leaves the cached balance in the account row alone; the
// caller has to recompute it.
Result<Unit> CustomerAccountRepositoryImpl::deleteAccountMovement(qint64 id) {
  return CloudWritePath(database(), gate_)
      .write([&] { unwrapLocal(local_.deleteMovement(id)); },
             accountAction(QueuedOperation::deleteAccountMovement, queuedIdParam(id)));
}

Result<std::optional<AccountMovement>> CustomerAccountRepositoryImpl::getMovement(qint64 id) {
  const auto row = local_.getMovement(id);
  if (row.isFailure()) return Failure(row.error());
  // A missing row is a success without a value, which callers can tell from a failed read.
  if (!row.data()) return Success(std::optional<AccountMovement>());
  return Success(std::optional<AccountMovement>(AccountMovement::fromModel(*row.data())));
}

Result<QList<AccountMovement>> CustomerAccountRepositoryImpl::getMovements(const CustomerListQuery& query) {
  // For movements the filter value is the customer id and must be a whole number. Of the other
  // query fields only page size and offset are used; order column, direction and search text have
  // no effect.
  const auto customerId = readStrictInt(query.filterValue);
  if (!customerId) return Failure(QStringLiteral("customerId required"));
  const auto rows = local_.getMovements(*customerId, query.pageSize, query.offset);
  if (rows.isFailure()) return Failure(rows.error());
  return Success(entities(rows.data()));
}

Result<QList<AccountMovement>> CustomerAccountRepositoryImpl::getMovementsByUser(const QString& ownerId) {
  const auto rows = local_.getMovementsByUser(ownerId);
  if (rows.isFailure()) return Failure(rows.error());
  return Success(entities(rows.data()));
}

Result<Unit> UpdateCustomerBalanceAfterSale::updateCustomerBalanceAfterSale(
    const QString& ownerId, qint64 customerId, const std::optional<QString>& notes, qint64 paidAmount,
    const QString& paymentMethod, qint64 totalAmount, std::optional<qint64> transactionId) {
  const std::optional<qint64> owed = checkedDifference(totalAmount, paidAmount);
  // Its opposite is taken below: the smallest value has none.
  if (!checkedNegation(owed)) {
    logError(QStringLiteral("updateCustomerBalanceAfterSale: amount out of range"));
    return Failure(QStringLiteral("invalidAmount"));
  }
  // Holds a value here, since the test above has to refuse an overflowed subtraction as well as a
  // value without an opposite.
  const qint64 difference = *owed;
  // Copies a cloud account in when this device has none yet.
  const auto existing = repo_.getCustomerAccount(customerId);
  if (existing.isFailure()) return Failure(existing.error());

  // Stays empty when the sale was paid exactly; the balance is recomputed and stored even then.
  std::optional<AccountMovementModel> movement;
  if (difference != 0) {
    AccountMovement m;
    m.id = generateRowId();
    m.customerId = customerId;
    // A total of 100 with 30 paid gives 70, a debit of 70. With 120 paid it gives -20, a credit of
    // 20.
    m.amount = difference > 0 ? difference : -difference;
    m.type = difference > 0 ? kDebitMovement : kCreditMovement;
    m.transactionId = transactionId;
    m.paymentMethod = difference > 0 ? QStringLiteral("debt") : paymentMethod;
    m.createdById = ownerId;
    m.notes = notes;
    m.createdAt = m.updatedAt = repo_.gate().nowText();
    movement = AccountMovementModel::fromEntity(repo_.stamped(m));
  }

  CustomerAccountModel account;
  account.customerId = customerId;
  auto& local = repo_.local();
  // Decides only which action is queued for the account; the local write is an upsert in both
  // cases.
  const bool create = !existing.data().has_value();
  // The transaction sits inside guarded, so an exception first leaves the transaction and only
  // then becomes a Result.
  const auto written = guarded([&] {
    return local.database().transaction([&] {
      if (movement) {
        checkMovement(local, AccountMovement::fromModel(*movement), std::nullopt);
        unwrapLocal(local.insertMovement(*movement));
      }
      // Read after the insert, so that the new movement is part of the sum.
      const auto all = entities(unwrapLocal(local.getMovements(customerId, kAllMovements, 0)));
      account.currentBalance = accountBalanceOf(all);
      account.updatedAt = repo_.gate().nowText();
      unwrapLocal(local.upsert(account));
      // The actions carry the recomputed balance, so they are built here.
      if (repo_.gate().storesActions()) {
        CloudWritePath path(local.database(), repo_.gate());
        // The movement is staged ahead of the account whose balance already counts it.
        if (movement)
          path.stage(makeQueuedAction(QueuedOperation::createAccountMovement, queuedJsonParam(movement->toMap())));
        path.stage(
            makeQueuedAction(create ? QueuedOperation::createCustomerAccount : QueuedOperation::updateCustomerAccount,
                             queuedJsonParam(account.toMap())));
      }
      return Unit{};
    });
  });
  if (written.isFailure()) {
    logError(QStringLiteral("updateCustomerBalanceAfterSale: ") + written.error().toString());
    // Both kinds of account error reach the caller as invalidAmount; other errors pass through
    // unchanged below.
    if (written.error().kindOf<CustomerAccountError>()) return Failure(Error::of(CustomerAccountError::invalidAmount));
    return written;
  }
  // Inside a sale's transaction this sends nothing: the sale's write path
  // sends after its commit. Called on its own, the actions go now.
  CloudWritePath(local.database(), repo_.gate()).sendAfterCommit();
  return Success();
}

}  // namespace pos
