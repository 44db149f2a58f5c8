/*
 * Writes batches of cloud documents into the local database, one collection at a time.
 * applyDocuments picks the method by collection name; that method parses the documents, writes
 * what the local side lacks or holds in an older copy, and returns the number of rows changed.
 * Deletions arrive as bare ids, with a batch or out of tombstones, and go through the same
 * methods. For several collections, rows named by a queued action are passed over, so that an
 * unsent local change is not overwritten. Products that arrive while the queue is busy are
 * remembered in heldStock_ and read again once it is quiet.
 */
#include "sync/cloud/cloud_apply_rules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

#include "cash/cash_count_repository.h"
#include "cash/expense_repository.h"
#include "catalog/category_repository.h"
#include "catalog/product_local_data_source.h"
#include "catalog/product_repository.h"
#include "catalog/stock_movement_writer.h"
#include "cloud/cloud_layout.h"
#include "cloud/product_remote_data_source.h"
#include "cloud/queued_action_local_data_source.h"
#include "cloud/queued_action_vocabulary.h"
#include "cloud/transaction_remote_data_source.h"
#include "customers/customer_account_local_data_source.h"
#include "customers/customer_account_repository.h"
#include "customers/customer_repository.h"
#include "data/checked_amount.h"
#include "data/db/app_database.h"
#include "data/entities/cash_count.h"
#include "data/entities/inventory_count.h"
#include "data/entities/inventory_line.h"
#include "data/entities/stock_movement.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "inventory/inventory_local_data_source.h"
#include "sales/transaction_local_data_source.h"
#include "suppliers/purchase_local_data_source.h"
#include "suppliers/supplier_repository.h"

namespace pos {

namespace {

// Ends the whole batch by an exception, where attempt() and the isSuccess() checks give up one row
// only. The error's own message is added only when the error is typed and the message is not
// empty.
[[noreturn]] void failBatch(const QString& prefix, const Error& error) {
  throw std::runtime_error(
      (prefix + error.toString() +
       (error.message.isEmpty() || !error.isTyped() ? QString() : QStringLiteral(" ") + error.message))
          .toStdString());
}

// Each map through the entity's reader; an unreadable one is logged and left out.
template <typename M>
QList<M> parseDocuments(const QList<RowMap>& docs, Result<M> (*reader)(const RowMap&)) {
  QList<M> out;
  out.reserve(docs.size());
  for (const RowMap& d : docs) {
    auto r = reader(d);
    // Callers test the parsed list for emptiness, not the documents: a batch of unreadable
    // documents without removals ends there as an empty one.
    if (r.isFailure()) {
      writeLog(LogLevel::warning, QStringLiteral("CloudRealtimeSync: skipped document ") +
                                      d.value(QStringLiteral("id")).toString() + QStringLiteral(": ") +
                                      r.error().toString());
      continue;
    }
    out.append(std::move(r.data()));
  }
  return out;
}

// The column names here must stay those that sameTimeAndCounts reads; a missing one makes each
// product look changed.
const QString kBriefProduct =
    QStringLiteral("SELECT \"updatedAt\", \"stock\", \"sold\" FROM \"Product\" WHERE \"id\" = ? LIMIT 1");

// The time is compared as text, not as an instant: the same moment written in another way counts
// as different. A product without a time, or a column of another type such as NULL, also gives
// false, which only costs the full read. With equal times and sold counts, stock 5 here against 4
// in the document gives false.
bool sameTimeAndCounts(const RowMap& brief, const ProductModel& p) {
  const QVariant time = brief.value(QStringLiteral("updatedAt"));
  const QVariant stock = brief.value(QStringLiteral("stock"));
  const QVariant sold = brief.value(QStringLiteral("sold"));
  return p.updatedAt && time.typeId() == QMetaType::QString && time.toString() == *p.updatedAt &&
         stock.typeId() == QMetaType::LongLong && stock.toLongLong() == p.stock &&
         sold.typeId() == QMetaType::LongLong && sold.toLongLong() == p.sold;
}

// Turns an exception into false, so a loop can go on with its next row. Only what derives from
// std::exception is caught.
template <typename Fn>
bool attempt(Fn&& fn) {
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("CloudRealtimeSync: row passed over: ") + QString::fromUtf8(e.what()));
    return false;
  }
}

}  // namespace

// The list is built on the first call and shared afterwards. It holds kDeleted too, for which
// applyDocuments has no case: those documents need applyTombstones.
const QStringList& mirroredCollections() {
  using namespace cloud_collection;
  static const QStringList names = {kAccountMovement, kCustomer,  kTransaction, kProduct,       kSupplier,
                                    kCategory,        kExpense,   kPurchase,    kStockMovement, kInventoryCount,
                                    kInventoryLine,   kCashCount, kDeleted};
  return names;
}

PendingMovementIds pendingAccountMovementIds(QueuedActionLocalDataSource& queue) {
  const auto all = queue.getAll();
  if (all.isFailure()) {
    PendingMovementIds ids;
    // Whether something waits cannot be known when the queue is unreadable, so it is reported as
    // waiting, with no ids to name.
    ids.anyQueued = true;
    return ids;
  }
  return pendingAccountMovementIdsOf(all.data());
}

// A deletion carries the bare id as its parameter, a creation or an update a JSON object with an
// "id". A deletion with " 42 " gives touched {42}; a creation with {"id":"42"} gives touched {42}
// and created {42}. Other methods of the same repository set anyQueued only.
PendingMovementIds pendingAccountMovementIdsOf(const QList<QueuedActionModel>& actions) {
  PendingMovementIds ids;
  for (const QueuedActionModel& a : actions) {
    if (a.repository != queued_repo::kCustomerAccount) continue;
    ids.anyQueued = true;
    // Stays empty when the parameter does not parse; the action then still counts in anyQueued but
    // names no movement.
    std::optional<qint64> id;
    if (a.method == queuedMethod(QueuedOperation::deleteAccountMovement)) {
      bool ok = false;
      const qint64 n = a.param.trimmed().toLongLong(&ok);
      if (ok) id = n;
    } else if (a.method == queuedMethod(QueuedOperation::createAccountMovement) ||
               a.method == queuedMethod(QueuedOperation::updateAccountMovement)) {
      const QJsonDocument doc = QJsonDocument::fromJson(a.param.toUtf8());
      if (doc.isObject()) {
        const QJsonValue v = doc.object().value(QStringLiteral("id"));
        bool ok = false;
        qint64 n = 0;
        // The id may be text or a JSON number. Text keeps all 64 bits, whereas a double is exact
        // for whole numbers only up to 2^53.
        if (v.isString())
          n = v.toString().toLongLong(&ok);
        else if (v.isDouble())
          n = v.toVariant().toLongLong(&ok);
        if (ok) id = n;
      }
      if (id && a.method == queuedMethod(QueuedOperation::createAccountMovement)) ids.created.insert(*id);
    }
    if (id) ids.touched.insert(*id);
  }
  return ids;
}

// Members are initialised in the order of their declaration, so gate_ has to be declared after
// customers_ and products_: both are built from gate before it is moved away. products_ shares
// productLocal_ and likewise needs it first.
CloudApplyRules::CloudApplyRules(AppDatabase& db, QueuedActionLocalDataSource& queue, CloudGate gate,
                                 CloudDocumentStore& store)
    : db_(db),
      queue_(queue),
      customers_(std::make_unique<CustomerRepositoryImpl>(db, gate)),
      accounts_(std::make_unique<CustomerAccountLocalDataSource>(db)),
      productLocal_(std::make_shared<ProductLocalDataSource>(db)),
      products_(std::make_unique<ProductRepositoryImpl>(gate, productLocal_)),
      productRemote_(std::make_unique<ProductRemoteDataSource>(store)),
      sales_(std::make_unique<TransactionLocalDataSource>(db)),
      saleRemote_(std::make_unique<TransactionRemoteDataSource>(store)),
      suppliers_(std::make_unique<SupplierLocalDataSource>(db)),
      categories_(std::make_unique<CategoryLocalDataSource>(db)),
      expenses_(std::make_unique<ExpenseLocalDataSource>(db)),
      purchases_(std::make_unique<PurchaseLocalDataSource>(db)),
      movements_(std::make_unique<StockMovementLocalDataSource>(db)),
      inventory_(std::make_unique<InventoryLocalDataSource>(db)),
      cashCounts_(std::make_unique<CashCountLocalDataSource>(db)),
      gate_(std::move(gate)) {
  // The lambda keeps a plain pointer to what saleRemote_ owns, so a copy of attachLines must not
  // be called once this object is gone.
  TransactionRemoteDataSource* remote = saleRemote_.get();
  attachLines = [remote](QList<TransactionModel>& sales) { remote->attachLines(sales); };
}

CloudApplyRules::~CloudApplyRules() = default;

// With strict set, an unreadable queue ends the batch before a row is written. Without it the set
// comes back empty and the caller goes on as if nothing waited. Suppliers, categories, expenses
// and purchases ask strictly, sales do not.
QSet<qint64> CloudApplyRules::pendingIds(const QString& repository, bool strict) {
  auto ids = queue_.entityIdsFor(repository);
  if (ids.isFailure()) {
    if (strict) failBatch(QStringLiteral("Queue read failed: "), ids.error());
    return {};
  }
  return ids.data();
}

// An unknown name gives 0, and so does kDeleted, so a tombstone that names the tombstones' own
// collection does nothing. Exceptions from the chosen method pass through to the caller.
int CloudApplyRules::applyDocuments(const QString& ownerId, const QString& collection, const QList<RowMap>& documents,
                                    const QList<qint64>& removedIds) {
  using namespace cloud_collection;
  if (collection == kAccountMovement) return applyAccountMovements(ownerId, documents, removedIds);
  if (collection == kCustomer) return applyCustomers(documents, removedIds);
  if (collection == kTransaction) return applyTransactions(documents, removedIds);
  if (collection == kProduct) return applyProducts(documents, removedIds);
  if (collection == kSupplier) return applySuppliers(documents, removedIds);
  if (collection == kCategory) return applyCategories(documents, removedIds);
  if (collection == kExpense) return applyExpenses(ownerId, documents, removedIds);
  if (collection == kPurchase) return applyPurchases(documents, removedIds);
  if (collection == kStockMovement) return applyStockMovements(documents, removedIds);
  // Counts and lines share one method; each of these two calls fills its own half and leaves the
  // other empty.
  if (collection == kInventoryCount) return applyInventory(documents, removedIds, {}, {});
  if (collection == kInventoryLine) return applyInventory({}, {}, documents, removedIds);
  if (collection == kCashCount) return applyCashCounts(documents, removedIds);
  return 0;
}

// Gathers the ids by collection so that each collection is applied once. Tombstones for product 3,
// customer 7 and product 9 become products [3, 9], then customers [7]. An entry without a text
// collection or a numeric docId is skipped. When one group throws, the groups after it are not
// applied.
int CloudApplyRules::applyTombstones(const QString& ownerId, const QList<RowMap>& documents) {
  // Keeps the collections in the order they first appear, since a QHash iterates in no dependable
  // order.
  QStringList order;
  QHash<QString, QList<qint64>> groups;
  for (const RowMap& d : documents) {
    const QVariant collection = d.value(QStringLiteral("collection"));
    if (collection.typeId() != QMetaType::QString) continue;
    bool ok = false;
    const qint64 id = d.value(QStringLiteral("docId")).toString().toLongLong(&ok);
    if (!ok) continue;
    const QString name = collection.toString();
    if (!groups.contains(name)) order << name;
    groups[name].append(id);
  }
  int total = 0;
  for (const QString& name : order) total += applyDocuments(ownerId, name, {}, groups.value(name));
  return total;
}

// Compares each cloud movement with a snapshot of the owner's local ones, then recomputes the
// balances of the customers concerned once, at the end, however many of their movements changed.
int CloudApplyRules::applyAccountMovements(const QString& ownerId, const QList<RowMap>& docs,
                                           const QList<qint64>& removed) {
  const auto remote = parseDocuments<AccountMovementModel>(docs, &AccountMovementModel::fromMap);
  if (remote.isEmpty() && removed.isEmpty()) return 0;
  const PendingMovementIds pending = pendingAccountMovementIds(queue_);
  const auto localRows = accounts_->getMovementsByUser(ownerId);
  // Without the local rows nothing can be compared, so the batch changes nothing.
  if (localRows.isFailure()) return 0;
  QHash<qint64, AccountMovementModel> local;
  for (const auto& m : localRows.data()) local.insert(m.id, m);
  QList<qint64> touched;
  auto touch = [&](qint64 customerId) {
    if (!touched.contains(customerId)) touched.append(customerId);
  };
  int count = 0;
  for (const AccountMovementModel& r : remote) {
    if (pending.touched.contains(r.id)) continue;
    if (const auto it = local.constFind(r.id); it != local.constEnd()) {
      const auto lt = parseTimestamp(it->updatedAt);
      const auto rt = parseTimestamp(r.updatedAt);
      // Only a strictly older cloud copy is dropped here. With equal times the fields decide: the
      // same time but another amount still takes the cloud's row. When either time does not parse,
      // the comparison falls to the fields as well.
      if (lt && rt && *rt < *lt) continue;
      if (it->updatedAt == r.updatedAt && it->amount == r.amount && it->customerId == r.customerId &&
          it->type == r.type && it->notes == r.notes && it->createdAt == r.createdAt)
        continue;
      // The cloud's copy may name another customer. When a movement goes from customer 3 to
      // customer 8, both balances have to be recomputed, so the old one is marked here and the new
      // one after the write.
      touch(it->customerId);
    }
    if (accounts_->insertMovement(r).isSuccess()) {
      touch(r.customerId);
      ++count;
    }
  }
  for (qint64 id : removed) {
    if (pending.touched.contains(id)) continue;
    const auto it = local.constFind(id);
    if (it == local.constEnd()) continue;
    if (accounts_->deleteMovement(id).isSuccess()) {
      // The customer comes from the snapshot read before the loop, as the row itself has just been
      // deleted.
      touch(it->customerId);
      ++count;
    }
  }
  if (!touched.isEmpty()) recomputeCustomerBalances(ownerId, touched);
  return count;
}

// Adds up each balance from zero over the stored movements instead of adjusting the old figure, so
// running it twice gives the same result. Debits add and credits subtract: debits of 500 and 200
// with a credit of 300 give 400. Other types change nothing. If the movements cannot be read, the
// stored balances stay.
void CloudApplyRules::recomputeCustomerBalances(const QString& ownerId, const QList<qint64>& customers) {
  const auto all = accounts_->getMovementsByUser(ownerId);
  if (all.isFailure()) return;
  QHash<qint64, qint64> balance;
  // The zero marks which customers to add up, and is also the balance written for one whose last
  // movement was deleted.
  for (qint64 c : customers) balance.insert(c, 0);
  for (const auto& m : all.data()) {
    if (!balance.contains(m.customerId)) continue;
    qint64& b = balance[m.customerId];
    // A movement that would take the balance past 64 bits is left out.
    const std::optional<qint64> next = m.type == kDebitMovement    ? checkedSum(b, m.amount)
                                       : m.type == kCreditMovement ? checkedDifference(b, m.amount)
                                                                   : std::optional<qint64>(b);
    if (next) b = *next;
  }
  const QString now = gate_.nowText();
  for (qint64 c : customers) {
    CustomerAccountModel row;
    row.customerId = c;
    row.currentBalance = balance.value(c);
    row.updatedAt = now;
    (void)accounts_->upsert(row);
  }
}

// How documents merge is left to mergeCloudPage, of whose result only the local changes are
// counted. Removals are decided here, against the queue as it stands after that merge.
int CloudApplyRules::applyCustomers(const QList<RowMap>& docs, const QList<qint64>& removed) {
  const auto remote = parseDocuments<CustomerModel>(docs, &CustomerModel::fromMap);
  if (remote.isEmpty() && removed.isEmpty()) return 0;
  int count = 0;
  if (!remote.isEmpty()) count += customers_->mergeCloudPage({}, remote, false).localChanges;
  if (!removed.isEmpty()) {
    const QSet<qint64> pending = customers_->pendingCustomerIds().touchedIds;
    for (qint64 id : removed) {
      if (pending.contains(id)) continue;
      const auto existing = customers_->local().getById(id);
      // Looking the row up first keeps a removal of an absent customer out of the count.
      if (existing.isFailure() || !existing.data()) continue;
      if (customers_->local().remove(id).isSuccess()) ++count;
    }
  }
  return count;
}

QList<TransactionModel> CloudApplyRules::parseTransactions(const QList<RowMap>& docs) {
  return parseDocuments<TransactionModel>(docs, &TransactionModel::fromMap);
}

// attachLines fills the parsed sales in place, so it has to run before applyTransactionRows, which
// passes each sale to saveFromCloud as it is. A batch of removals alone skips it.
int CloudApplyRules::applyTransactions(const QList<RowMap>& docs, const QList<qint64>& removed) {
  auto remote = parseTransactions(docs);
  if (remote.isEmpty() && removed.isEmpty()) return 0;
  if (!remote.isEmpty()) attachLines(remote);  // a failure abandons the batch
  return applyTransactionRows(remote, removed);
}

// Expects sales that already have their lines. A queue that cannot be read does not stop it.
int CloudApplyRules::applyTransactionRows(const QList<TransactionModel>& remote, const QList<qint64>& removed) {
  if (remote.isEmpty() && removed.isEmpty()) return 0;
  const QSet<qint64> pending = pendingIds(queued_repo::kTransaction, false);
  int count = 0;
  for (const TransactionModel& r : remote) {
    if (pending.contains(r.id)) continue;
    const auto local = sales_->getById(r.id);
    // A failed read is not taken for an absent sale, which would let the cloud's copy in without
    // comparing times.
    if (local.isFailure()) continue;
    if (local.data()) {
      const auto lt = parseTimestamp(local.data()->updatedAt);
      const auto rt = parseTimestamp(r.updatedAt);
      // Equal times keep the local sale, unlike account movements, where the fields are compared
      // next. If either time does not parse, the cloud's sale is written.
      if (lt && rt && *lt >= *rt) continue;
    }
    if (sales_->saveFromCloud(r).isSuccess()) ++count;
  }
  for (qint64 id : removed) {
    if (pending.contains(id)) continue;
    const auto local = sales_->getById(id);
    if (local.isFailure() || !local.data()) continue;
    if (sales_->deleteWithLines(id).isSuccess()) ++count;
  }
  return count;
}

// Sorts the documents three ways: unchanged ones are dropped, unknown ones inserted, and the
// others collected for reconcile(), which runs after the local transaction has ended. Removals
// follow last.
int CloudApplyRules::applyProducts(const QList<RowMap>& docs, const QList<qint64>& removed) {
  const auto remote = parseDocuments<ProductModel>(docs, &ProductModel::fromMap);
  if (remote.isEmpty() && removed.isEmpty()) return 0;
  int count = 0;
  if (!remote.isEmpty()) {
    const PendingQueuedChanges pending = products_->pendingQueuedChanges();
    // Actions still waiting may move stock, so the figures in these documents may not be final.
    // Each product of the batch is held for a later read, even one that is skipped below.
    if (pending.queueBusy) {
      for (const ProductModel& p : remote) heldStock_.insert(p.id);
    }
    // Products not stored yet are inserted in one local transaction (no cloud
    // call can be due for them); the others go through the reconciliation.
    const QSet<qint64>& touched = pending.touched;
    QList<ProductModel> stored, locals;
    // The attempts inside catch a single row's failure, so it does not leave the transaction's
    // body and cost the other products their inserts. The outer one catches a failure of the
    // transaction itself.
    attempt([&] {
      db_.transaction([&] {
        for (const ProductModel& p : remote) {
          if (touched.contains(p.id)) continue;
          // A row with the document's own time text, stock and sold is left
          // as the reconciliation would leave it, without reading it whole.
          std::optional<RowMap> brief;
          if (!attempt([&] { brief = db_.selectOne(kBriefProduct, {p.id}); })) continue;
          if (brief && sameTimeAndCounts(*brief, p)) continue;
          std::optional<ProductModel> existing;
          // No brief row means the product is not stored, so the full read is skipped and it goes
          // on to the insert.
          if (brief && !attempt([&] { existing = productLocal_->getById(p.id); })) continue;
          if (existing) {
            // Both lists grow together, so that the entries at one index are the two copies of the
            // same product.
            stored.append(p);
            locals.append(*existing);
          } else if (attempt([&] { productLocal_->insert(p); })) {
            ++count;
          }
        }
      });
    });
    if (!stored.isEmpty()) {
      const auto r = products_->reconcile(locals, stored, false);
      if (r.isSuccess()) count += r.data().changed;
    }
  }
  if (!removed.isEmpty()) {
    // Read again, because the queue may have changed during the inserts and the reconciliation
    // above.
    const QSet<qint64> pending = products_->pendingQueuedChanges().touched;
    for (qint64 id : removed) {
      if (pending.contains(id)) continue;
      std::optional<ProductModel> existing;
      if (!attempt([&] { existing = productLocal_->getById(id); }) || !existing) continue;
      if (attempt([&] { productLocal_->remove(id); })) ++count;
    }
  }
  return count;
}

// Runs the three steps in one go: which products to read, their cloud copies one by one, then the
// result. The first and last are methods of their own, so the reads can also be made elsewhere in
// between.
int CloudApplyRules::resyncHeldStock() {
  HeldStockReads reads;
  for (qint64 id : heldStockToRead()) reads.append({id, productRemote_->getById(id)});
  return applyHeldStock(reads);
}

// While the queue is busy the list is empty and the ids stay held. Reading the list clears
// nothing; applyHeldStock drops an id once its product has been read.
QList<qint64> CloudApplyRules::heldStockToRead() {
  if (heldStock_.isEmpty() || products_->pendingQueuedChanges().queueBusy) return {};
  return QList<qint64>(heldStock_.cbegin(), heldStock_.cend());
}

// A failed read keeps its id for the next round, while a successful one releases it even when the
// cloud has no such product. With 4, 5 and 6 held, if 4 fails, 5 is absent and 6 is found, only 4
// stays held and only 6 is reconciled.
int CloudApplyRules::applyHeldStock(const HeldStockReads& reads) {
  QList<ProductModel> current;
  for (const auto& [id, doc] : reads) {
    if (doc.isFailure()) continue;
    heldStock_.remove(id);
    if (doc.data()) current.append(*doc.data());
  }
  if (current.isEmpty()) return 0;
  const auto r = products_->reconcile({}, current, false);
  return r.isSuccess() ? r.data().changed : 0;
}

// The queue is read before the first write, so a failure there leaves the suppliers as they were.
// After that, a failing row is passed over alone.
int CloudApplyRules::applySuppliers(const QList<RowMap>& docs, const QList<qint64>& removed) {
  const auto remote = parseDocuments<SupplierModel>(docs, &SupplierModel::fromMap);
  if (remote.isEmpty() && removed.isEmpty()) return 0;
  const QSet<qint64> pending = pendingIds(queued_repo::kSupplier, true);
  int count = 0;
  for (const SupplierModel& r : remote) {
    if (pending.contains(r.id)) continue;
    const auto local = suppliers_->getById(r.id);
    if (local.isFailure()) continue;
    if (!local.data()) {
      if (attempt([&] { suppliers_->insertInTransaction(r); })) ++count;
      continue;
    }
    // A stored supplier is replaced only when the cloud's side is judged newer; a tie keeps the
    // local row.
    if (newerSide(local.data()->updatedAt, r.updatedAt, UntimedRow::localLoses) != NewerSide::remote) continue;
    if (attempt([&] { suppliers_->updateInTransaction(r); })) ++count;
  }
  for (qint64 id : removed) {
    if (pending.contains(id)) continue;
    const auto local = suppliers_->getById(id);
    if (local.isFailure() || !local.data()) continue;
    if (attempt([&] { suppliers_->deleteInTransaction(id); })) ++count;
  }
  return count;
}

// Follows the same rules as suppliers, but reads here report failure by throwing, hence the
// attempt() around them.
int CloudApplyRules::applyCategories(const QList<RowMap>& docs, const QList<qint64>& removed) {
  const auto remote = parseDocuments<CategoryModel>(docs, &CategoryModel::fromMap);
  if (remote.isEmpty() && removed.isEmpty()) return 0;
  const QSet<qint64> pending = pendingIds(queued_repo::kCategory, true);
  int count = 0;
  for (const CategoryModel& r : remote) {
    if (pending.contains(r.id)) continue;
    std::optional<CategoryModel> local;
    if (!attempt([&] { local = categories_->getById(r.id); })) continue;
    if (!local) {
      if (attempt([&] { categories_->insert(r); })) ++count;
      continue;
    }
    if (newerSide(local->updatedAt, r.updatedAt, UntimedRow::localLoses) != NewerSide::remote) continue;
    if (attempt([&] { categories_->update(r); })) ++count;
  }
  for (qint64 id : removed) {
    if (pending.contains(id)) continue;
    std::optional<CategoryModel> local;
    // A failed read and an absent category both end here, so neither is deleted or counted.
    if (!attempt([&] { local = categories_->getById(id); }) || !local) continue;
    if (attempt([&] { categories_->remove(id); })) ++count;
  }
  return count;
}

// Reads the owner's expenses once and looks each id up in that snapshot, instead of asking the
// database row by row.
int CloudApplyRules::applyExpenses(const QString& ownerId, const QList<RowMap>& docs, const QList<qint64>& removed) {
  const auto remote = parseDocuments<ExpenseModel>(docs, &ExpenseModel::fromMap);
  if (remote.isEmpty() && removed.isEmpty()) return 0;
  const QSet<qint64> pending = pendingIds(queued_repo::kExpense, true);
  const auto all = expenses_->getByUser(ownerId);
  // Going on without the local rows would make each stored expense look absent and send it to
  // insert(), so the batch ends instead.
  if (all.isFailure()) failBatch(QStringLiteral("Local read failed: "), all.error());
  QHash<qint64, ExpenseModel> local;
  for (const auto& e : all.data()) local.insert(e.id, e);
  int count = 0;
  for (const ExpenseModel& r : remote) {
    if (pending.contains(r.id)) continue;
    const auto it = local.constFind(r.id);
    if (it == local.constEnd()) {
      if (expenses_->insert(r).isSuccess()) ++count;
      continue;
    }
    if (newerSide(it->updatedAt, r.updatedAt, UntimedRow::localLoses) != NewerSide::remote) continue;
    if (expenses_->update(r).isSuccess()) ++count;
  }
  for (qint64 id : removed) {
    // The snapshot holds this owner's expenses only, so an id outside it is ignored.
    if (pending.contains(id) || !local.contains(id)) continue;
    if (expenses_->remove(id).isSuccess()) ++count;
  }
  return count;
}

int CloudApplyRules::applyPurchases(const QList<RowMap>& docs, const QList<qint64>& removed) {
  const auto remote = parseDocuments<PurchaseModel>(docs, &PurchaseModel::fromMap);
  if (remote.isEmpty() && removed.isEmpty()) return 0;
  const QSet<qint64> pending = pendingIds(queued_repo::kPurchase, true);
  int count = 0;
  for (const PurchaseModel& r : remote) {
    if (pending.contains(r.id)) continue;
    const auto written = purchases_->upsertIfNewer(r);
    // Success alone does not mean a write: the value tells whether the row was stored, and only
    // then is it counted.
    if (written.isSuccess() && written.data()) ++count;
  }
  // A purchase deleted elsewhere goes here too, unless this device still has
  // it to send; its stock effect arrives with the product documents.
  for (qint64 id : removed) {
    if (pending.contains(id)) continue;
    const auto gone = db_.execute(QStringLiteral("DELETE FROM \"Purchase\" WHERE id = ?"), {id});
    if (gone.isSuccess()) count += static_cast<int>(gone.data());
  }
  return count;
}

// Hands the batch over in one call, without a look at the queue here. Unlike the row-by-row
// methods, a failure ends the batch by an exception.
int CloudApplyRules::applyStockMovements(const QList<RowMap>& docs, const QList<qint64>& removed) {
  const auto remote = parseDocuments<StockMovementModel>(docs, &StockMovementModel::fromMap);
  const auto r = movements_->applyRemoteMovements(removed, remote);
  if (r.isFailure()) failBatch(QStringLiteral("Stock movements apply failed: "), r.error());
  return static_cast<int>(r.data());
}

int CloudApplyRules::applyInventory(const QList<RowMap>& counts, const QList<qint64>& removedCounts,
                                    const QList<RowMap>& lines, const QList<qint64>& removedLines) {
  const auto c = parseDocuments<InventoryCountModel>(counts, &InventoryCountModel::fromMap);
  const auto l = parseDocuments<InventoryLineModel>(lines, &InventoryLineModel::fromMap);
  // The order differs from this method's own parameters: the removed lines come before the lines.
  // Both removal lists have the same type, so the compiler would not notice them swapped.
  const auto r = inventory_->applyRemoteCounts(c, removedCounts, removedLines, l);
  if (r.isFailure()) failBatch(QStringLiteral("Inventory apply failed: "), r.error());
  return static_cast<int>(r.data());
}

int CloudApplyRules::applyCashCounts(const QList<RowMap>& docs, const QList<qint64>& removed) {
  const auto remote = parseDocuments<CashCountModel>(docs, &CashCountModel::fromMap);
  // Removals go first in this call, as with stock movements and the reverse of this method's own
  // parameters.
  const auto r = cashCounts_->applyCloudCounts(removed, remote);
  if (r.isFailure()) failBatch(QStringLiteral("Cash counts apply failed: "), r.error());
  return static_cast<int>(r.data());
}

}  // namespace pos
