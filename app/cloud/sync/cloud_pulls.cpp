/*
 * Brings a store's local rows and cloud documents into line, one kind of record per pull. Each
 * pull stops early when offline, reads the local rows, then the cloud list, and fails on either
 * before anything is written. Customers, sales and products leave the merge to their repositories;
 * customer-account movements are merged here, after which the balances of the touched customers
 * are recomputed. The answer is the number of rows changed locally plus those pushed.
 */
#include "cloud/sync/cloud_pulls.h"

#include <QHash>
#include <QSet>

#include "catalog/product_local_data_source.h"
#include "catalog/product_repository.h"
#include "cloud/customer_account_remote_data_source.h"
#include "cloud/customer_remote_data_source.h"
#include "cloud/product_remote_data_source.h"
#include "cloud/sync/cloud_apply_rules.h"
#include "cloud/transaction_remote_data_source.h"
#include "customers/customer_account_local_data_source.h"
#include "customers/customer_account_repository.h"
#include "customers/customer_repository.h"
#include "data/checked_amount.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "sales/transaction_local_data_source.h"
#include "sales/transaction_repository.h"

namespace pos {

namespace {

template <typename T>
Result<int> logged(const char* what, Result<T> r) {
  if (r.isFailure()) logError(QLatin1String(what) + QStringLiteral(": ") + r.error().toString());
  return r;
}
}  // namespace

CloudPulls::CloudPulls(AppDatabase& db, QueuedActionLocalDataSource& queue, CloudGate gate, CloudDocumentStore& store)
    : gate_(gate),
      queue_(queue),
      customers_(std::make_unique<CustomerRepositoryImpl>(db, gate)),
      customerRemote_(std::make_unique<CustomerRemoteDataSource>(store)),
      accounts_(std::make_unique<CustomerAccountLocalDataSource>(db)),
      movementRemote_(std::make_unique<AccountMovementRemoteDataSource>(store)),
      accountRemote_(std::make_unique<CustomerAccountRemoteDataSource>(store)),
      saleLocal_(std::make_shared<TransactionLocalDataSource>(db)),
      sales_(std::make_unique<TransactionRepositoryImpl>(gate, saleLocal_)),
      saleRemote_(std::make_unique<TransactionRemoteDataSource>(store)),
      productLocal_(std::make_shared<ProductLocalDataSource>(db)),
      products_(std::make_unique<ProductRepositoryImpl>(gate, productLocal_)),
      productRemote_(std::make_unique<ProductRemoteDataSource>(store)) {}

// Defined here, where the classes held by unique_ptr are complete; the pointers need that to
// delete them.
CloudPulls::~CloudPulls() = default;

Result<int> CloudPulls::pullCustomers(const QString& ownerId) {
  // Being offline is a success with nothing changed, so callers cannot tell it from two sides that
  // already agree.
  if (!online()) return Success(0);
  const auto local = customers_->local().getByUser(ownerId);
  if (local.isFailure()) return Failure(local.error());
  const auto cloud = customerRemote_->listForStore(ownerId);
  if (cloud.isFailure()) return Failure(cloud.error());
  const MergeCounts c = customers_->mergeCloudPage(local.data(), cloud.data(), true);
  return Success(c.localChanges + c.cloudPushes);
}

Result<int> CloudPulls::pullTransactions(const QString& ownerId) {
  if (!online()) return Success(0);
  const auto local = saleLocal_->getByUserWithLines(ownerId);
  if (local.isFailure()) return Failure(local.error());
  const auto cloud = saleRemote_->listForStore(ownerId);
  if (cloud.isFailure()) return Failure(cloud.error());
  // Read after the cloud list, so a sale deleted while the cloud answered is also passed to the
  // merge as pending.
  const QSet<qint64> pending = sales_->pendingDeletedIds();
  const auto counts = sales_->reconcileWithCloud(local.data(), cloud.data(), true, pending);
  return Success(counts.first + counts.second);
}

Result<int> CloudPulls::pullProducts(const QString& ownerId) {
  if (!online()) return Success(0);
  auto local = guarded([&] { return productLocal_->listByOwner(ownerId); });
  if (local.isFailure()) return Failure(local.error());
  const auto cloud = productRemote_->listForStore(ownerId);
  if (cloud.isFailure()) return Failure(cloud.error());
  const auto r = products_->reconcile(local.data(), cloud.data(), true);
  if (r.isFailure()) return Failure(r.error());
  return Success(r.data().changed + r.data().pushed);
}

Result<int> CloudPulls::pullCustomerAccounts(const QString& ownerId) {
  if (!online()) return Success(0);
  const auto local = accounts_->getMovementsByUser(ownerId);
  if (local.isFailure()) return Failure(local.error());
  const auto cloud = movementRemote_->listForStore(ownerId);
  if (cloud.isFailure()) return Failure(cloud.error());
  const PendingMovementIds pending = pendingAccountMovementIds(queue_);
  QHash<qint64, AccountMovementModel> cloudById;
  for (const auto& m : cloud.data()) cloudById.insert(m.id, m);
  QSet<qint64> localIds;
  QList<qint64> changed;
  // Collects each customer once, so a balance is recomputed once however many movements changed.
  auto touch = [&](qint64 c) {
    if (!changed.contains(c)) changed.append(c);
  };
  int count = 0;
  for (const auto& l : local.data()) {
    localIds.insert(l.id);
    // A movement named by a queued action is left alone, so the local change is not overwritten
    // before the queue has sent it.
    if (pending.touched.contains(l.id)) continue;
    const auto it = cloudById.constFind(l.id);
    if (it == cloudById.constEnd()) {
      // Missing in the cloud means either not uploaded yet, which a queued create shows, or
      // deleted elsewhere, in which case the local row goes as well.
      if (pending.created.contains(l.id)) continue;
      if (accounts_->deleteMovement(l.id).isSuccess()) {
        touch(l.customerId);
        ++count;
      }
      continue;
    }
    // The later updatedAt wins: local 10:05 against cloud 10:00 is pushed, cloud 10:07 overwrites
    // local. Equal times change nothing, nor do two unreadable ones; a readable time beats an
    // unreadable one.
    const auto lt = parseTimestamp(l.updatedAt);
    const auto ct = parseTimestamp(it->updatedAt);
    const bool localNewer = lt && (!ct || *lt > *ct);
    const bool cloudNewer = ct && (!lt || *ct > *lt);
    if (localNewer) {
      if (movementRemote_->upsert(l).isSuccess()) {
        touch(l.customerId);
        ++count;
      }
    } else if (cloudNewer) {
      if (accounts_->updateMovement(*it).isSuccess()) {
        // The cloud copy may name another customer, so the balance the movement leaves and the one
        // it joins are both recomputed.
        touch(l.customerId);
        touch(it->customerId);
        ++count;
      }
    }
  }
  for (const auto& c : cloud.data()) {
    // A touched id absent from the local list, as after a local delete still waiting in the queue,
    // must not be inserted again.
    if (localIds.contains(c.id) || pending.touched.contains(c.id)) continue;
    if (accounts_->insertMovement(c).isSuccess()) {
      touch(c.customerId);
      ++count;
    }
  }
  if (!changed.isEmpty()) {
    const auto all = accounts_->getMovementsByUser(ownerId);
    if (all.isSuccess()) {
      const QString now = gate_.nowText();
      QHash<qint64, qint64> balance;
      // Starting at 0 gives a customer whose last movement was deleted a balance of 0 instead of
      // the old one.
      for (qint64 c : changed) balance.insert(c, 0);
      for (const auto& m : all.data()) {
        if (!balance.contains(m.customerId)) continue;
        qint64& b = balance[m.customerId];
        // A movement that would take the balance past 64 bits is left out.
        if (m.type == kDebitMovement) b = checkedSum(b, m.amount).value_or(b);
        // Debits add and credits subtract: a debit of 500 and a credit of 200 leave 300.
        if (m.type == kCreditMovement) b = checkedDifference(b, m.amount).value_or(b);
      }
      for (qint64 c : changed) {
        CustomerAccountModel account;
        account.customerId = c;
        account.currentBalance = balance.value(c);
        account.updatedAt = now;
        (void)accounts_->upsert(account);
        // While any customer-account action waits, the queue's own writes win.
        if (!pending.anyQueued) (void)accountRemote_->upsert(account);
      }
    }
  }
  return Success(count);
}

}  // namespace pos
