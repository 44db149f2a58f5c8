#include "sync/cloud/cloud_pulls.h"

#include <sqlite3.h>

#include <QHash>
#include <QSet>
#include <limits>

#include "catalog/catalog_links.h"
#include "catalog/product_local_data_source.h"
#include "catalog/product_repository.h"
#include "cloud/cloud_layout.h"
#include "cloud/customer_account_remote_data_source.h"
#include "cloud/customer_remote_data_source.h"
#include "cloud/product_remote_data_source.h"
#include "cloud/queued_action_local_data_source.h"
#include "cloud/queued_action_vocabulary.h"
#include "sync/cloud/cloud_apply_rules.h"
#include "cloud/transaction_remote_data_source.h"
#include "customers/customer_account_local_data_source.h"
#include "customers/customer_account_repository.h"
#include "customers/customer_repository.h"
#include "data/checked_amount.h"
#include "data/db/app_database.h"
#include "data/entities/queued_action.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "sales/transaction_local_data_source.h"
#include "sales/transaction_repository.h"

namespace pos {

namespace {

// The file as this connection sees it: another connection's commit moves
// data_version, a write on this one the connection's change count.
struct FileMark {
  qint64 dataVersion = -1;
  qint64 changes = -1;
  bool operator==(const FileMark&) const = default;
};

FileMark markOf(AppDatabase& db) {
  const auto row = db.selectOne(QStringLiteral("PRAGMA data_version"));
  return {row ? row->value(QStringLiteral("data_version")).toLongLong() : -1,
          static_cast<qint64>(sqlite3_total_changes64(db.db()))};
}

// What the queue has named since the pull began. Ids only ever join: an action
// sent while the cloud answered is gone from the queue, but the cloud copy the
// pull holds may predate it, so its row is still left alone. The queue is read
// again only when the file changed since the last read.
class QueueSeen {
 public:
  explicit QueueSeen(QueuedActionLocalDataSource& queue) : queue_(queue) {}

  // The first read, after the local rows and before the cloud's.
  Result<Unit> start() {
    return guarded([&] {
      refresh();
      return Unit{};
    });
  }
  // Throws when the queue cannot be read.
  void refresh() {
    const FileMark now = markOf(queue_.database());
    if (read_ && now == mark_) return;
    const auto all = queue_.getAll();
    if (all.isFailure()) raiseError(all.error());
    mark_ = now;
    read_ = true;
    add(all.data());
  }
  // At the end of the pull's own write, inside it: nobody else can have
  // written since refresh(), and the pull's own rows are not news.
  void settle() { mark_ = markOf(queue_.database()); }

  // Any action at all: sales and purchases move stock without naming a product.
  bool anyAction = false;
  // A customer-account action in the queue as last read (not since the pull began).
  bool accountActionNow = false;
  QSet<qint64> products;
  QSet<qint64> customers;
  QSet<qint64> movements;

 private:
  void add(const QList<QueuedActionModel>& all) {
    if (!all.isEmpty()) anyAction = true;
    products.unite(queuedIdsOf(all, queued_repo::kProduct, queuedMethod(QueuedOperation::createProduct),
                               queuedMethod(QueuedOperation::deleteProduct))
                       .touched);
    QList<QueuedAction> actions;
    actions.reserve(all.size());
    for (const auto& m : all) actions.append(QueuedAction::fromModel(m));
    customers.unite(customerQueuedIds(actions, queued_repo::kCustomer, queuedMethod(QueuedOperation::createCustomer),
                                      queuedMethod(QueuedOperation::deleteCustomer))
                        .touchedIds);
    const PendingMovementIds m = pendingAccountMovementIdsOf(all);
    accountActionNow = m.anyQueued;
    movements.unite(m.touched);
  }

  QueuedActionLocalDataSource& queue_;
  FileMark mark_;
  bool read_ = false;
};

template <typename T>
T orThrow(Result<T> r) {
  if (r.isFailure()) raiseError(r.error());
  return std::move(r.data());
}

// One row's short write, the queue read again first. Gives whether it wrote;
// a busy file ends the pull (the next one starts over), any other failure
// passes the row over.
template <typename Fn>
Result<bool> writeRow(AppDatabase& db, QueueSeen& seen, const QString& what, Fn&& body) {
  auto r = guarded([&] {
    return db.transaction([&] {
      seen.refresh();
      const bool wrote = body();
      seen.settle();
      return wrote;
    });
  });
  if (r.isSuccess() || r.error().is(DatabaseError::busy)) return r;
  writeLog(LogLevel::warning, what + QStringLiteral(": row passed over: ") + r.error().toString());
  return Success(false);
}

// Whether the cloud holds the row's tombstone; none when it could not be read
// (a cached answer does not count).
std::optional<bool> tombstoneIn(CloudDocumentStore& store, const QString& collection, qint64 id) {
  const auto r = store.get(cloudDeletionMarker(collection, id), ReadSource::server);
  if (r.isFailure()) return std::nullopt;
  return r.data().exists;
}

// A row as the pull read it here (none: absent) and the cloud's (none: absent).
template <typename Row>
struct MergeStep {
  std::optional<Row> here;
  std::optional<Row> cloud;
};

// A push to make after the commit, while the row is still `expected` here.
template <typename Row>
struct Push {
  Row row;
  Row expected;
  bool upload = false;  // the whole row, the cloud lacking it
};

}  // namespace

CloudPulls::CloudPulls(AppDatabase& db, QueuedActionLocalDataSource& queue, CloudGate gate, CloudDocumentStore& store)
    : db_(db),
      store_(store),
      gate_(gate),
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
      productRemote_(std::make_unique<ProductRemoteDataSource>(store)) {}

CloudPulls::~CloudPulls() = default;

Result<int> CloudPulls::pullCustomers(const QString& ownerId) {
  if (!online()) return Success(0);
  const auto local = customers_->local().getByUser(ownerId);
  if (local.isFailure()) return Failure(local.error());
  QueueSeen seen(queue_);
  if (const auto first = seen.start(); first.isFailure()) return Failure(first.error());
  const auto cloud = customerRemote_->listForStore(ownerId);
  if (cloud.isFailure()) return Failure(cloud.error());

  QHash<qint64, const CustomerModel*> cloudById;
  for (const auto& c : cloud.data()) cloudById.insert(c.id, &c);
  QSet<qint64> localIds;
  QList<MergeStep<CustomerModel>> steps;
  QList<Push<CustomerModel>> pushes;
  for (const auto& l : local.data()) {
    localIds.insert(l.id);
    if (seen.customers.contains(l.id)) continue;
    if (const CustomerModel* c = cloudById.value(l.id)) {
      if (customerMergeStep(l, *c) != CustomerMergeStep::none) steps.append({l, *c});
      continue;
    }
    const std::optional<bool> gone = tombstoneIn(store_, cloud_collection::kCustomer, l.id);
    if (!gone) continue;
    if (*gone)
      steps.append({l, std::nullopt});
    else
      pushes.append({l, l, true});
  }
  for (const auto& c : cloud.data())
    if (!localIds.contains(c.id) && !seen.customers.contains(c.id)) steps.append({std::nullopt, c});

  CustomersLocalDataSource& here = customers_->local();
  int changed = 0;
  for (const auto& s : steps) {
    const qint64 id = s.here ? s.here->id : s.cloud->id;
    std::optional<Push<CustomerModel>> push;
    const auto wrote = writeRow(db_, seen, QStringLiteral("pullCustomers"), [&] {
      push.reset();
      if (seen.customers.contains(id) || orThrow(here.getById(id)) != s.here) return false;
      if (!s.cloud) {
        orThrow(here.remove(id));
        return true;
      }
      if (!s.here) {
        orThrow(here.insert(*s.cloud));
        return true;
      }
      if (customerMergeStep(*s.here, *s.cloud) == CustomerMergeStep::pushLocal) {
        push = Push<CustomerModel>{*s.here, *s.here, false};
        return false;
      }
      orThrow(here.update(*s.cloud));
      return true;
    });
    if (wrote.isFailure()) return Failure(wrote.error());
    if (wrote.data()) ++changed;
    if (push) pushes.append(*push);
  }

  int pushed = 0;
  for (const auto& p : pushes) {
    const bool still = guarded([&] {
                         seen.refresh();
                         return !seen.customers.contains(p.row.id) && orThrow(here.getById(p.row.id)) == p.expected;
                       }).valueOr(false);
    if (!still) continue;
    if ((p.upload ? customerRemote_->set(p.row).isSuccess() : customerRemote_->update(p.row).isSuccess())) ++pushed;
  }
  return Success(changed + pushed);
}

Result<int> CloudPulls::pullTransactions(const QString& ownerId) {
  if (!online()) return Success(0);
  const auto local = saleLocal_->getByUserWithLines(ownerId);
  if (local.isFailure()) return Failure(local.error());
  // Read before the cloud too: a deletion sent while the cloud answered is
  // gone from the queue, and the cloud's copy may still hold the sale.
  QSet<qint64> pending = sales_->pendingDeletedIds();
  const auto cloud = saleRemote_->listForStore(ownerId);
  if (cloud.isFailure()) return Failure(cloud.error());
  pending.unite(sales_->pendingDeletedIds());
  const auto counts = sales_->reconcileWithCloud(local.data(), cloud.data(), true, pending);
  return Success(counts.first + counts.second);
}

Result<int> CloudPulls::pullProducts(const QString& ownerId) {
  if (!online()) return Success(0);
  auto local = guarded([&] { return productLocal_->listByOwner(ownerId); });
  if (local.isFailure()) return Failure(local.error());
  QueueSeen seen(queue_);
  if (const auto first = seen.start(); first.isFailure()) return Failure(first.error());
  const auto cloud = productRemote_->listForStore(ownerId);
  if (cloud.isFailure()) return Failure(cloud.error());

  QHash<qint64, const ProductModel*> cloudById;
  for (const auto& c : cloud.data()) cloudById.insert(c.id, &c);
  QSet<qint64> localIds;
  QList<MergeStep<ProductModel>> steps;
  QList<Push<ProductModel>> pushes;
  for (const auto& l : local.data()) {
    localIds.insert(l.id);
    if (seen.products.contains(l.id)) continue;
    if (const ProductModel* c = cloudById.value(l.id)) {
      if (!productMergeStep(l, *c, seen.anyAction).none()) steps.append({l, *c});
      continue;
    }
    const std::optional<bool> gone = tombstoneIn(store_, cloud_collection::kProduct, l.id);
    if (!gone) continue;
    if (*gone)
      steps.append({l, std::nullopt});
    else
      pushes.append({l, l, true});
  }
  for (const auto& c : cloud.data())
    if (!localIds.contains(c.id) && !seen.products.contains(c.id)) steps.append({std::nullopt, c});

  int changed = 0;
  for (const auto& s : steps) {
    const qint64 id = s.here ? s.here->id : s.cloud->id;
    std::optional<Push<ProductModel>> push;
    const auto wrote = writeRow(db_, seen, QStringLiteral("pullProducts"), [&] {
      push.reset();
      if (seen.products.contains(id) || productLocal_->getById(id) != s.here) return false;
      if (!s.cloud) {
        productLocal_->remove(id);
        return true;
      }
      if (!s.here) {
        productLocal_->insert(*s.cloud);
        return true;
      }
      const ProductMergeStep step = productMergeStep(*s.here, *s.cloud, seen.anyAction);
      if (step.push) push = Push<ProductModel>{*s.here, step.write.value_or(*s.here), false};
      if (!step.write) return false;
      productLocal_->replace(*step.write);
      return true;
    });
    if (wrote.isFailure()) return Failure(wrote.error());
    if (wrote.data()) ++changed;
    if (push) pushes.append(*push);
  }

  int pushed = 0;
  for (const auto& p : pushes) {
    const bool still = guarded([&] {
                         seen.refresh();
                         // A whole row carries its stock: not while an action may still move it.
                         if (p.upload && seen.anyAction) return false;
                         return !seen.products.contains(p.row.id) && productLocal_->getById(p.row.id) == p.expected;
                       }).valueOr(false);
    if (!still) continue;
    if (p.upload ? productRemote_->set(p.row).isSuccess() : productRemote_->updateProduct(p.row, 0).isSuccess())
      ++pushed;
  }
  return Success(changed + pushed);
}

Result<int> CloudPulls::pullCustomerAccounts(const QString& ownerId) {
  if (!online()) return Success(0);
  const auto local = accounts_->getMovementsByUser(ownerId);
  if (local.isFailure()) return Failure(local.error());
  QueueSeen seen(queue_);
  if (const auto first = seen.start(); first.isFailure()) return Failure(first.error());
  const auto cloud = movementRemote_->listForStore(ownerId);
  if (cloud.isFailure()) return Failure(cloud.error());

  enum class Side { none, takeCloud, pushLocal };
  auto sideOf = [](const AccountMovementModel& l, const AccountMovementModel& c) {
    switch (newerSide(l.updatedAt, c.updatedAt, UntimedRow::loses)) {
      case NewerSide::local: return Side::pushLocal;
      case NewerSide::remote: return Side::takeCloud;
      case NewerSide::none: break;
    }
    return Side::none;
  };
  QHash<qint64, const AccountMovementModel*> cloudById;
  for (const auto& m : cloud.data()) cloudById.insert(m.id, &m);
  QSet<qint64> localIds;
  QList<MergeStep<AccountMovementModel>> steps;
  QList<Push<AccountMovementModel>> pushes;
  for (const auto& l : local.data()) {
    localIds.insert(l.id);
    if (seen.movements.contains(l.id)) continue;
    if (const AccountMovementModel* c = cloudById.value(l.id)) {
      if (sideOf(l, *c) != Side::none) steps.append({l, *c});
      continue;
    }
    const std::optional<bool> gone = tombstoneIn(store_, cloud_collection::kAccountMovement, l.id);
    if (!gone) continue;
    if (*gone)
      steps.append({l, std::nullopt});
    else
      pushes.append({l, l, true});
  }
  for (const auto& c : cloud.data())
    if (!localIds.contains(c.id) && !seen.movements.contains(c.id)) steps.append({std::nullopt, c});

  QList<qint64> changedCustomers;
  auto touch = [&](qint64 c) {
    if (!changedCustomers.contains(c)) changedCustomers.append(c);
  };
  int count = 0;
  for (const auto& s : steps) {
    const qint64 id = s.here ? s.here->id : s.cloud->id;
    std::optional<Push<AccountMovementModel>> push;
    const auto wrote = writeRow(db_, seen, QStringLiteral("pullCustomerAccounts"), [&] {
      push.reset();
      if (seen.movements.contains(id) || orThrow(accounts_->getMovement(id)) != s.here) return false;
      if (!s.cloud) {
        orThrow(accounts_->deleteMovement(id));
        return true;
      }
      if (!s.here) {
        orThrow(accounts_->insertMovement(*s.cloud));
        return true;
      }
      if (sideOf(*s.here, *s.cloud) == Side::pushLocal) {
        push = Push<AccountMovementModel>{*s.here, *s.here, false};
        return false;
      }
      orThrow(accounts_->updateMovement(*s.cloud));
      return true;
    });
    if (wrote.isFailure()) return Failure(wrote.error());
    if (wrote.data()) {
      ++count;
      if (s.here) touch(s.here->customerId);
      if (s.cloud) touch(s.cloud->customerId);
    }
    if (push) pushes.append(*push);
  }

  for (const auto& p : pushes) {
    const bool still = guarded([&] {
                         seen.refresh();
                         return !seen.movements.contains(p.row.id) &&
                                orThrow(accounts_->getMovement(p.row.id)) == p.expected;
                       }).valueOr(false);
    if (!still) continue;
    if (p.upload ? movementRemote_->set(p.row).isSuccess() : movementRemote_->upsert(p.row).isSuccess()) {
      touch(p.row.customerId);
      ++count;
    }
  }

  // Each balance from the movements as they are inside its own write, so a
  // sale or payment made while the cloud answered is counted.
  QList<CustomerAccountModel> accountPushes;
  for (qint64 customerId : std::as_const(changedCustomers)) {
    std::optional<CustomerAccountModel> push;
    const auto wrote = writeRow(db_, seen, QStringLiteral("pullCustomerAccounts balance"), [&] {
      push.reset();
      const auto movements = orThrow(accounts_->getMovements(customerId, std::numeric_limits<int>::max(), std::nullopt));
      qint64 balance = 0;
      for (const auto& m : movements) {
        std::optional<qint64> next = balance;
        if (m.type == kDebitMovement) next = checkedSum(balance, m.amount);
        if (m.type == kCreditMovement) next = checkedDifference(balance, m.amount);
        if (!next) {
          writeLog(LogLevel::warning,
                   QStringLiteral("pullCustomerAccounts: the balance of customer %1 leaves the 64-bit range; kept")
                       .arg(customerId));
          return false;
        }
        balance = *next;
      }
      CustomerAccountModel account;
      account.customerId = customerId;
      account.currentBalance = balance;
      account.updatedAt = gate_.nowText();
      orThrow(accounts_->upsert(account));
      // While a customer-account action waits, the queue's own writes win. One sent
      // while the cloud answered carried an older balance than this one.
      if (!seen.accountActionNow) push = account;
      return true;
    });
    if (wrote.isFailure()) return Failure(wrote.error());
    if (push) accountPushes.append(*push);
  }
  for (const auto& account : std::as_const(accountPushes)) {
    const bool still = guarded([&] {
                         seen.refresh();
                         return !seen.accountActionNow &&
                                orThrow(accounts_->getAccount(account.customerId)) == account;
                       }).valueOr(false);
    if (still) (void)accountRemote_->upsert(account);
  }
  return Success(count);
}

}  // namespace pos
