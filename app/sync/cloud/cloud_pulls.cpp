#include "sync/cloud/cloud_pulls.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <limits>
#include <optional>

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
    const FileChangeMark now = queue_.database().changeMark();
    if (read_ && now == mark_) return;
    const auto all = queue_.getAll();
    if (all.isFailure()) raiseError(all.error());
    mark_ = now;
    read_ = true;
    add(all.data());
  }
  // At the end of the pull's own write, inside it: nobody else can have
  // written since refresh(), and the pull's own rows are not news.
  void settle() { mark_ = queue_.database().changeMark(); }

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
  FileChangeMark mark_;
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

// What merging a row's two copies does: the row to store here (none: the
// local one stays) and whether the local one is the newer and goes up.
template <typename Row>
struct MergeOutcome {
  std::optional<Row> write;
  bool push = false;
  bool none() const { return !write && !push; }
};

// What a full pull of one collection needs: how its rows are read, merged,
// written and sent. Reads and writes here throw; sends give whether they
// were taken.
template <typename Row>
struct FullPull {
  QString name;        // for the log
  QString collection;  // where its tombstones are
  QSet<qint64> QueueSeen::* queued;
  std::function<Result<QList<Row>>()> readLocal;
  std::function<Result<QList<Row>>()> readCloud;
  std::function<MergeOutcome<Row>(const Row& here, const Row& cloud, const QueueSeen& seen)> merge;
  std::function<std::optional<Row>(qint64 id)> readHere;
  std::function<void(const Row&)> insert;
  std::function<void(const Row&)> replace;
  std::function<void(qint64 id)> remove;
  std::function<bool(const Row&)> upload;     // the whole row, the cloud lacking it
  std::function<bool(const Row&)> sendNewer;  // the local edit, newer than the cloud's
  // A whole row carries counters an action may still move: it waits for an empty queue.
  bool uploadWaitsForQueue = false;
  // Each row written here (both copies) or sent; may be empty.
  std::function<void(const Row&)> touched = {};
};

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

// Both sides read whole, the steps chosen, each written in a write of its
// own, then the pushes. Gives the rows changed here plus the rows sent.
template <typename Row>
Result<int> pullAll(AppDatabase& db, CloudDocumentStore& store, QueueSeen& seen, const FullPull<Row>& pull) {
  const auto local = pull.readLocal();
  if (local.isFailure()) return Failure(local.error());
  if (const auto first = seen.start(); first.isFailure()) return Failure(first.error());
  const auto cloud = pull.readCloud();
  if (cloud.isFailure()) return Failure(cloud.error());
  const auto leftAlone = [&](qint64 id) { return (seen.*pull.queued).contains(id); };

  QHash<qint64, const Row*> cloudById;
  for (const auto& c : cloud.data()) cloudById.insert(c.id, &c);
  QSet<qint64> localIds;
  QList<MergeStep<Row>> steps;
  QList<Push<Row>> pushes;
  for (const auto& l : local.data()) {
    localIds.insert(l.id);
    if (leftAlone(l.id)) continue;
    if (const Row* c = cloudById.value(l.id)) {
      if (!pull.merge(l, *c, seen).none()) steps.append({l, *c});
      continue;
    }
    const std::optional<bool> gone = tombstoneIn(store, pull.collection, l.id);
    if (!gone) continue;
    if (*gone)
      steps.append({l, std::nullopt});
    else
      pushes.append({l, l, true});
  }
  for (const auto& c : cloud.data())
    if (!localIds.contains(c.id) && !leftAlone(c.id)) steps.append({std::nullopt, c});

  const auto touch = [&](const Row& row) {
    if (pull.touched) pull.touched(row);
  };
  int changed = 0;
  for (const auto& s : steps) {
    const qint64 id = s.here ? s.here->id : s.cloud->id;
    std::optional<Push<Row>> push;
    const auto wrote = writeRow(db, seen, pull.name, [&] {
      push.reset();
      if (leftAlone(id) || pull.readHere(id) != s.here) return false;
      if (!s.cloud) {
        pull.remove(id);
        return true;
      }
      if (!s.here) {
        pull.insert(*s.cloud);
        return true;
      }
      const MergeOutcome<Row> m = pull.merge(*s.here, *s.cloud, seen);
      if (m.push) push = Push<Row>{*s.here, m.write.value_or(*s.here), false};
      if (!m.write) return false;
      pull.replace(*m.write);
      return true;
    });
    if (wrote.isFailure()) return Failure(wrote.error());
    if (wrote.data()) {
      ++changed;
      if (s.here) touch(*s.here);
      if (s.cloud) touch(*s.cloud);
    }
    if (push) pushes.append(*push);
  }

  int pushed = 0;
  for (const auto& p : pushes) {
    const bool still = guarded([&] {
                         seen.refresh();
                         if (p.upload && pull.uploadWaitsForQueue && seen.anyAction) return false;
                         return !leftAlone(p.row.id) && pull.readHere(p.row.id) == p.expected;
                       }).valueOr(false);
    if (!still) continue;
    if (p.upload ? pull.upload(p.row) : pull.sendNewer(p.row)) {
      touch(p.row);
      ++pushed;
    }
  }
  return Success(changed + pushed);
}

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
  CustomersLocalDataSource& here = customers_->local();
  QueueSeen seen(queue_);
  return pullAll<CustomerModel>(
      db_, store_, seen,
      {.name = QStringLiteral("pullCustomers"),
       .collection = cloud_collection::kCustomer,
       .queued = &QueueSeen::customers,
       .readLocal = [&] { return here.getByUser(ownerId); },
       .readCloud = [&] { return customerRemote_->listForStore(ownerId); },
       .merge =
           [](const CustomerModel& l, const CustomerModel& c, const QueueSeen&) -> MergeOutcome<CustomerModel> {
             const CustomerMergeStep step = customerMergeStep(l, c);
             if (step == CustomerMergeStep::takeCloud) return {c, false};
             return {std::nullopt, step == CustomerMergeStep::pushLocal};
           },
       .readHere = [&](qint64 id) { return orThrow(here.getById(id)); },
       .insert = [&](const CustomerModel& row) { orThrow(here.insert(row)); },
       .replace = [&](const CustomerModel& row) { orThrow(here.update(row)); },
       .remove = [&](qint64 id) { orThrow(here.remove(id)); },
       .upload = [&](const CustomerModel& row) { return customerRemote_->set(row).isSuccess(); },
       .sendNewer = [&](const CustomerModel& row) { return customerRemote_->update(row).isSuccess(); }});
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
  QueueSeen seen(queue_);
  return pullAll<ProductModel>(
      db_, store_, seen,
      {.name = QStringLiteral("pullProducts"),
       .collection = cloud_collection::kProduct,
       .queued = &QueueSeen::products,
       .readLocal = [&] { return guarded([&] { return productLocal_->listByOwner(ownerId); }); },
       .readCloud = [&] { return productRemote_->listForStore(ownerId); },
       .merge =
           [](const ProductModel& l, const ProductModel& c, const QueueSeen& seen) {
             const ProductMergeStep step = productMergeStep(l, c, seen.anyAction);
             return MergeOutcome<ProductModel>{step.write, step.push};
           },
       .readHere = [&](qint64 id) { return productLocal_->getById(id); },
       .insert = [&](const ProductModel& row) { productLocal_->insert(row); },
       .replace = [&](const ProductModel& row) { productLocal_->replace(row); },
       .remove = [&](qint64 id) { productLocal_->remove(id); },
       .upload = [&](const ProductModel& row) { return productRemote_->set(row).isSuccess(); },
       .sendNewer = [&](const ProductModel& row) { return productRemote_->updateProduct(row, 0).isSuccess(); },
       .uploadWaitsForQueue = true});
}

Result<int> CloudPulls::pullCustomerAccounts(const QString& ownerId) {
  if (!online()) return Success(0);
  QueueSeen seen(queue_);
  // The customers whose movements changed, here or in the cloud: their balances follow.
  QList<qint64> changedCustomers;
  const auto moved = pullAll<AccountMovementModel>(
      db_, store_, seen,
      {.name = QStringLiteral("pullCustomerAccounts"),
       .collection = cloud_collection::kAccountMovement,
       .queued = &QueueSeen::movements,
       .readLocal = [&] { return accounts_->getMovementsByUser(ownerId); },
       .readCloud = [&] { return movementRemote_->listForStore(ownerId); },
       // A movement with a time wins over one without, on either side.
       .merge =
           [](const AccountMovementModel& l, const AccountMovementModel& c,
              const QueueSeen&) -> MergeOutcome<AccountMovementModel> {
             const NewerSide newer = newerSide(l.updatedAt, c.updatedAt, UntimedRow::loses);
             if (newer == NewerSide::remote) return {c, false};
             return {std::nullopt, newer == NewerSide::local};
           },
       .readHere = [&](qint64 id) { return orThrow(accounts_->getMovement(id)); },
       .insert = [&](const AccountMovementModel& row) { orThrow(accounts_->insertMovement(row)); },
       .replace = [&](const AccountMovementModel& row) { orThrow(accounts_->updateMovement(row)); },
       .remove = [&](qint64 id) { orThrow(accounts_->deleteMovement(id)); },
       .upload = [&](const AccountMovementModel& row) { return movementRemote_->set(row).isSuccess(); },
       .sendNewer = [&](const AccountMovementModel& row) { return movementRemote_->upsert(row).isSuccess(); },
       .touched =
           [&](const AccountMovementModel& row) {
             if (!changedCustomers.contains(row.customerId)) changedCustomers.append(row.customerId);
           }});
  if (moved.isFailure()) return moved;
  const int count = moved.data();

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
