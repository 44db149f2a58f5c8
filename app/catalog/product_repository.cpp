/*
 * Lookups by id and barcode answer from the local table at once and may leave an ask for the
 * cloud, whose rows are merged into that table later. Writes go through writeThrough, which hands
 * the local change to the cloud write path with a queued action, or runs it in a plain transaction
 * when there is no queue. Cloud rows are merged by reconcile, reconcileOne and productMergeStep: a
 * product with a queued change is left alone, the newer row wins, and stock and sold follow the
 * cloud unless the queue is busy. CloudReads holds the waiting asks and is created on first use.
 */
#include "catalog/product_repository.h"

#include <QHash>
#include <QJsonDocument>
#include <QTimer>

#include "catalog/stock_movement_writer.h"
#include "catalog/store_barcode.h"
#include "cloud/cloud_refresh.h"
#include "cloud/cloud_write_path.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {

namespace {

QString rowJson(const ProductModel& row) { return rowMapParam(row.toMap()); }

QList<Product> toEntities(const QList<ProductModel>& rows) {
  QList<Product> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.append(Product::fromModel(r));
  return out;
}

std::optional<Product> toEntity(const std::optional<ProductModel>& row) {
  if (!row) return std::nullopt;
  return Product::fromModel(*row);
}

// Asked of the cloud at most this many at a time; more wait for the next read.
constexpr int kRowsPerCloudRead = 40;
// What may wait to be asked (an import checking codes one by one asks no more).
constexpr int kMostAskedRows = 400;

// The rows one cloud read found; a failed call ends the read (the cloud is
// away: the rest would wait for it too).
struct ProductRowsRead {
  QList<ProductModel> rows;
};

// Gives an empty function when there is nothing to upload. The function owns its rows but holds
// the store by pointer, so the store must outlive it. The delta of 0 leaves the cloud's counts
// alone. Results are dropped: a row that fails to upload is still newer here and comes up again at
// its next merge.
std::function<void()> uploadNewerHere(CloudDocumentStore* store, QList<ProductModel> rows) {
  if (rows.isEmpty()) return {};
  return [store, rows = std::move(rows)] {
    ProductRemoteDataSource remote(*store);
    for (const ProductModel& row : rows) (void)remote.updateProduct(row, 0);
  };
}

// The barcodes of these products that a store barcode may clash with.
QList<ProductModel> storeCodesOf(const QList<ProductModel>& products, const QString& prefix) {
  // Copies only the id and the two codes, so the list remembered per store does not hold whole
  // products. One code with the prefix is enough to keep a product, and both its codes go along.
  QList<ProductModel> out;
  for (const ProductModel& p : products) {
    if (!p.barcode.startsWith(prefix) && !p.barcode2.startsWith(prefix)) continue;
    ProductModel codes;
    codes.id = p.id;
    codes.barcode = p.barcode;
    codes.barcode2 = p.barcode2;
    out.append(codes);
  }
  return out;
}
}  // namespace

// The asks wait in ids and codes until a read takes them. Row reads and the store-wide barcode
// list have a CloudRefresh each, so a running list does not make the row reads busy.
struct ProductRepositoryImpl::CloudReads {
  QObject context;  // of the read started when the loop turns
  CloudRefresh rows;
  CloudRefresh storeList;
  QList<qint64> ids;
  QList<QPair<QString, QString>> codes;  // (store, code)
  bool readArmed = false;
  // Per store: the cloud's products whose codes a store barcode may clash with.
  QHash<QString, QList<ProductModel>> cloudStoreCodes;
};

ProductRepositoryImpl::ProductRepositoryImpl(CloudGate gate, std::shared_ptr<ProductLocalDataSource> local,
                                             std::shared_ptr<StockMovementLocalDataSource> stockMovements)
    : gate_(std::move(gate)), local_(std::move(local)), stockMovements_(std::move(stockMovements)) {}

// Defined here because cloud_ can only be destroyed where CloudReads is a complete type.
ProductRepositoryImpl::~ProductRepositoryImpl() = default;

ProductRepositoryImpl::CloudReads& ProductRepositoryImpl::cloudReads() {
  if (!cloud_) cloud_ = std::make_unique<CloudReads>();
  return *cloud_;
}

void ProductRepositoryImpl::listenCloud(QObject* context, std::function<void()> onChanged) {
  // The callback is needed twice: the first listen gets a copy and only the last one may move it.
  CloudReads& reads = cloudReads();
  reads.rows.listen(context, onChanged);
  reads.storeList.listen(context, std::move(onChanged));
}

void ProductRepositoryImpl::listenStoreBarcodes(QObject* context, std::function<void()> onChanged) {
  cloudReads().storeList.listen(context, std::move(onChanged));
}

int ProductRepositoryImpl::cloudReadsFinished() const {
  // Asking for the count does not create the state; without it no read has been started.
  return cloud_ ? cloud_->rows.finished() + cloud_->storeList.finished() : 0;
}

void ProductRepositoryImpl::readLater() {
  CloudReads& reads = cloudReads();
  // One timer is enough for all the asks made before the loop turns: three lookups in one handler
  // become one read with three ids.
  if (reads.readArmed) return;
  reads.readArmed = true;
  // With the context inside CloudReads, a timer still waiting is dropped when the repository goes,
  // so the function never runs on a destroyed object.
  QTimer::singleShot(0, &reads.context, [this] {
    cloud_->readArmed = false;
    readAskedRows();
  });
}

void ProductRepositoryImpl::readAskedRows() {
  CloudReads& reads = cloudReads();
  // The cloud may have gone out of use since the asks were made. They are dropped, not kept, so a
  // product is asked for again only by a new lookup.
  if (!asksCloud()) {
    reads.ids.clear();
    reads.codes.clear();
    return;
  }
  // The running read asks again when it is answered.
  if (reads.rows.busy() || (reads.ids.isEmpty() && reads.codes.isEmpty())) return;
  // Ids and codes have a limit of 40 each: 100 waiting ids leave in reads of 40, 40 and 20. They
  // are taken off the list before the answer, so a failed read does not put them back.
  const QList<qint64> ids = reads.ids.mid(0, kRowsPerCloudRead);
  reads.ids.remove(0, ids.size());
  const QList<QPair<QString, QString>> codes = reads.codes.mid(0, kRowsPerCloudRead);
  reads.codes.remove(0, codes.size());
  CloudDocumentStore* store = &gate_.queue->store();
  reads.rows.start(
      [store, ids, codes] {
        // The read works on copies and the store alone, with its own data source, and touches
        // nothing of the repository.
        ProductRemoteDataSource remote(*store);
        ProductRowsRead read;
        for (qint64 id : ids) {
          const auto row = remote.getById(id);
          // The rows found before the failure are still returned and merged. A document that does
          // not exist is no failure, and the loop goes on.
          if (row.isFailure()) return read;
          if (row.data()) read.rows.append(*row.data());
        }
        for (const auto& [ownerId, code] : codes) {
          const auto row = remote.findByBarcode(ownerId, code);
          if (row.isFailure()) return read;
          if (row.data()) read.rows.append(*row.data());
        }
        return read;
      },
      [this, store](const ProductRowsRead& read) {
        CloudMergeOutcome outcome;
        // Comes before the early returns, so that a batch that found nothing does not strand the
        // asks still waiting. It only arms the timer; the next read starts after this answer has
        // returned.
        if (!cloud_->ids.isEmpty() || !cloud_->codes.isEmpty()) readLater();
        QList<ProductModel> cloudRows;
        QSet<qint64> seen;
        // One product may be found by its id and by a code, or by both of its codes; the first
        // copy is kept.
        for (const ProductModel& row : read.rows)
          if (!seen.contains(row.id)) {
            seen.insert(row.id);
            cloudRows.append(row);
          }
        if (cloudRows.isEmpty()) return outcome;
        // The rows as they are now, not as they were when the read left.
        QList<ProductModel> localRows;
        for (const ProductModel& row : cloudRows) {
          const auto now = guarded([&] { return local_->getById(row.id); });
          if (now.isFailure()) return outcome;
          if (now.data()) localRows.append(*now.data());
        }
        QList<ProductModel> newerHere;
        // These are only the rows asked for, so a row missing among them says nothing and
        // deleteMissing is false. Rows that are newer here are collected for the upload function
        // instead of being sent from this answer.
        const auto counts = reconcile(localRows, cloudRows, false, &newerHere);
        outcome.changed = counts.isSuccess() && counts.data().changed > 0;
        outcome.upload = uploadNewerHere(store, std::move(newerHere));
        return outcome;
      });
}

// T is what localWrite returns, and both ways out give a Result of it. The return type is deduced,
// so this definition must stand above its callers.
template <typename Fn>
auto ProductRepositoryImpl::writeThrough(Fn&& localWrite, QueuedOperation op, const QString& param) {
  using T = std::decay_t<decltype(localWrite())>;
  AppDatabase& db = local_->database();
  if (gate_.queue) return CloudWritePath(db, *gate_.queue).write(localWrite, catalogQueuedAction(op, param));
  return guarded([&]() -> T { return db.transaction(localWrite); });
}

Result<std::optional<Product>> ProductRepositoryImpl::getById(qint64 id) {
  auto first = guarded([&] { return local_->getById(id); });
  if (first.isFailure()) return Failure(first.error());
  // While the mirror is live the local row is current; otherwise the cloud's copy follows.
  if (asksCloud()) {
    CloudReads& reads = cloudReads();
    // An id already waiting, or one beyond the 400, is not added; the local answer below is given
    // in any case.
    if (!reads.ids.contains(id) && reads.ids.size() < kMostAskedRows) reads.ids.append(id);
    readLater();
  }
  return Success(toEntity(first.data()));
}

Result<QList<Product>> ProductRepositoryImpl::search(const ProductSearch& query) {
  // A keystroke never waits on the network nor writes: the local rows are kept
  // current by the mirror and by the pulls, which run off the UI thread.
  auto found = guarded([&] { return local_->search(query); });
  if (found.isFailure()) return Failure(found.error());
  return Success(toEntities(found.data()));
}

Result<std::optional<Product>> ProductRepositoryImpl::findByBarcode(const QString& ownerId, const QString& code) {
  if (code.trimmed().isEmpty()) return Success(std::optional<Product>());
  auto found = guarded([&] { return local_->findByBarcode(ownerId, code); });
  if (found.isFailure()) return Failure(found.error());
  if (found.data()) return Success(toEntity(found.data()));
  // Only a miss asks the cloud, while getById asks after a hit too. The caller gets none now and
  // finds the product by looking again after the merge.
  askCloudForBarcode(ownerId, code);
  return Success(std::optional<Product>());
}

void ProductRepositoryImpl::askCloudForBarcode(const QString& ownerId, const QString& code) {
  if (code.trimmed().isEmpty() || !asksCloud()) return;
  CloudReads& reads = cloudReads();
  // The store is part of the ask: the same code in two stores makes two asks.
  const QPair<QString, QString> asked{ownerId, code};
  if (!reads.codes.contains(asked) && reads.codes.size() < kMostAskedRows) reads.codes.append(asked);
  readLater();
}

Result<QHash<QString, std::optional<Product>>> ProductRepositoryImpl::findLocalByBarcodes(const QString& ownerId,
                                                                                          const QStringList& codes) {
  auto found = guarded([&] { return local_->findByBarcodes(ownerId, codes); });
  if (found.isFailure()) return Failure(found.error());
  QHash<QString, std::optional<Product>> out;
  // Each code asked has an entry in the answer: for A, a blank and B with only A stored, the hash
  // holds three entries, two of them none. A code given twice has one entry. Misses are not asked
  // of the cloud.
  for (const QString& code : codes) {
    if (const auto it = found.data().constFind(code); !code.trimmed().isEmpty() && it != found.data().constEnd())
      out.insert(code, Product::fromModel(*it));
    else
      out.insert(code, std::nullopt);
  }
  return Success(std::move(out));
}

Result<qint64> ProductRepositoryImpl::createProduct(const Product& product) {
  const ProductModel row = ProductModel::fromEntity(product);
  AppDatabase& db = local_->database();
  return writeThrough(
      [&] {
        const qint64 id = local_->insert(row);
        // An opening stock of 0 writes no movement. The catch has to stay inside this function: an
        // exception that left it would make the product's own write fail too.
        if (stockMovements_ && row.stock != 0) {
          try {
            // Its own savepoint: a failed movement leaves the product stored.
            db.transaction([&] { stockMovements_->writeOpening(row.id, row.name, row.stock, row.createdById); });
          } catch (const std::exception& e) {
            writeLog(LogLevel::warning, QStringLiteral("Opening stock movement of product %1 failed: %2")
                                            .arg(row.id)
                                            .arg(QString::fromUtf8(e.what())));
          }
        }
        return id;
      },
      QueuedOperation::createProduct, rowJson(row));
}

Result<Unit> ProductRepositoryImpl::updateProduct(const Product& product) {
  if (!product.id) return Failure(QStringLiteral("A product without id cannot be updated"));
  ProductModel row = ProductModel::fromEntity(product);
  // Other devices take the newer row; an edit that kept the old time would be lost.
  row.updatedAt = gate_.nowText();
  // The counts of the edit are replaced before the row is stored and before it is turned into the
  // queued JSON. If the form was opened at stock 10 and a sale has since made it 8, the row keeps
  // 8 and the log tells of the ignored 10.
  const auto stored = guarded([&] { return local_->getById(row.id); });
  if (stored.isSuccess() && stored.data()) {
    const ProductModel& s = *stored.data();
    if (s.stock != row.stock) {
      writeLog(LogLevel::warning,
               QStringLiteral("«%1» %2 ignored, stays %3").arg(row.name).arg(row.stock).arg(s.stock));
    }
    // Only sales, purchases, returns, counts and applied changes move these.
    row.stock = s.stock;
    row.sold = s.sold;
  }
  return writeThrough(
      [&] {
        local_->update(row);
        return Unit{};
      },
      QueuedOperation::updateProduct, rowJson(row));
}

Result<Unit> ProductRepositoryImpl::deleteProduct(qint64 id) {
  return writeThrough(
      [&] {
        local_->remove(id);
        return Unit{};
      },
      QueuedOperation::deleteProduct, QString::number(id));
}

PendingQueuedChanges ProductRepositoryImpl::pendingQueuedChanges() {
  PendingQueuedChanges pending;
  if (!gate_.queue) return pending;
  const auto all = gate_.queue->local().getAll();
  if (all.isFailure()) {
    // A queue that cannot be read counts as busy, so a merge keeps the local counts instead of
    // taking the cloud's.
    pending.queueBusy = true;
    return pending;
  }
  const QueuedIds ids = queuedIdsOf(all.data(), queued_repo::kProduct, queuedMethod(QueuedOperation::createProduct),
                                    queuedMethod(QueuedOperation::deleteProduct));
  pending.createdOffline = ids.createdOffline;
  pending.touched = ids.touched;
  // Any queued action counts here, not just those on products, because stock is also moved by
  // sales, purchases and returns that the cloud may not have yet.
  pending.queueBusy = !all.data().isEmpty();
  return pending;
}

// The first pass walks the local rows, merging each with its cloud row or deleting it; the second
// takes the cloud rows that had no partner. A row that cannot be written is logged and not
// counted, and the others go on.
Result<ReconcileCounts> ProductRepositoryImpl::reconcile(const QList<ProductModel>& localRows,
                                                         const QList<ProductModel>& cloudRows, bool deleteMissing,
                                                         QList<ProductModel>* newerHere) {
  return guarded([&] {
    const PendingQueuedChanges pending = pendingQueuedChanges();
    // Points into cloudRows, which must stay unchanged during the merge. If an id occurs twice,
    // the last row is used.
    QHash<qint64, const ProductModel*> cloudById;
    for (const auto& c : cloudRows) cloudById.insert(c.id, &c);
    QSet<qint64> seen;
    ReconcileCounts total;
    for (const auto& l : localRows) {
      seen.insert(l.id);
      if (const auto* c = cloudById.value(l.id)) {
        const auto one = reconcileOne(l, *c, pending, newerHere);
        total.changed += one.changed;
        total.pushed += one.pushed;
      } else if (deleteMissing && !pending.createdOffline.contains(l.id)) {
        try {
          local_->remove(l.id);
          ++total.changed;
        } catch (const std::exception& e) {
          writeLog(LogLevel::warning, QStringLiteral("Reconcile delete: ") + QString::fromUtf8(e.what()));
        }
      }
    }
    for (const auto& c : cloudRows) {
      // Without the touched test, a product deleted here whose delete still waits in the queue
      // would be inserted again from the cloud.
      if (seen.contains(c.id) || pending.touched.contains(c.id)) continue;
      std::optional<ProductModel> existing;
      try {
        // localRows may be just one store's list, so the table itself is asked before the row is
        // taken as new.
        existing = local_->getById(c.id);
      } catch (const std::exception&) {
        continue;
      }
      if (!existing) {
        try {
          local_->insert(c);
          ++total.changed;
        } catch (const std::exception& e) {
          writeLog(LogLevel::warning, QStringLiteral("Reconcile insert: ") + QString::fromUtf8(e.what()));
        }
      } else {
        const auto one = reconcileOne(*existing, c, pending, newerHere);
        total.changed += one.changed;
        total.pushed += one.pushed;
      }
    }
    return total;
  });
}

// Decides without touching the table or the cloud: write is the row to store here, push says that
// the local row should go up. Both are set when the local row is newer but its counts differ from
// the cloud's.
ProductMergeStep productMergeStep(const ProductModel& local, const ProductModel& cloud, bool queueBusy) {
  // The same text is the same time, or none: neither side is newer. Most rows
  // a listener delivers again are so, and reading a time costs more than the rest.
  const NewerSide newer = local.updatedAt == cloud.updatedAt
                              ? NewerSide::none
                              : newerSide(local.updatedAt, cloud.updatedAt, UntimedRow::localLoses);
  const bool cloudNewer = newer == NewerSide::remote;
  const bool localNewer = newer == NewerSide::local;
  ProductMergeStep step;
  if (cloudNewer) {
    ProductModel row = cloud;
    // Queued changes may have moved the local counts already, so only the other columns are taken
    // from the cloud.
    if (queueBusy) {
      row.stock = local.stock;
      row.sold = local.sold;
    }
    step.write = row;
    return step;
  }
  step.push = localNewer;
  if ((local.stock == cloud.stock && local.sold == cloud.sold) || queueBusy) return step;
  // The local columns stay and the counts come from the cloud: with 8 here, 10 there and an idle
  // queue, the row is written with 10. Had the queue been busy, the return above would have kept
  // the 8, as a queued sale of 2 may explain it.
  ProductModel row = local;
  row.stock = cloud.stock;
  row.sold = cloud.sold;
  step.write = row;
  return step;
}

ReconcileCounts ProductRepositoryImpl::reconcileOne(const ProductModel& local, const ProductModel& cloud,
                                                    const PendingQueuedChanges& pending,
                                                    QList<ProductModel>* newerHere) {
  // A product with a queued change is neither written nor pushed.
  if (pending.touched.contains(local.id)) return {};
  const ProductMergeStep step = productMergeStep(local, cloud, pending.queueBusy);
  int pushed = 0;
  // With a list the row counts as pushed once it is handed over; without one it is sent right
  // here, waiting for the answer, and counts only on success.
  if (step.push && newerHere) {
    newerHere->append(local);
    pushed = 1;
  } else if (step.push && remote() && remote()->updateProduct(local, 0).isSuccess()) {
    pushed = 1;
  }
  if (!step.write) return {0, pushed};
  try {
    // replace and not update, because update leaves stock and sold unwritten and the merged counts
    // would be lost.
    local_->replace(*step.write);
    return {1, pushed};
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("Reconcile update: ") + QString::fromUtf8(e.what()));
    return {0, pushed};
  }
}

Result<int> ProductRepositoryImpl::syncStoreProducts(const QString& ownerId) {
  // Being offline is no failure: nothing was compared and nothing changed.
  if (!gate_.online()) return Success(0);
  const auto localRows = guarded([&] { return local_->listByOwner(ownerId); });
  if (localRows.isFailure()) return Failure(localRows.error());
  const auto cloudRows = remote()->listForStore(ownerId);
  // This must return before the merge. deleteMissing is true below, so a failed read passed on as
  // an empty list would delete the local products.
  if (cloudRows.isFailure()) return Failure(cloudRows.error());
  const auto counts = reconcile(localRows.data(), cloudRows.data(), true);
  if (counts.isFailure()) return Failure(counts.error());
  // A product both written here and pushed counts twice, as when a newer local row takes the
  // cloud's stock.
  return Success(counts.data().changed + counts.data().pushed);
}

Result<QString> ProductRepositoryImpl::generateStoreBarcode(const QString& ownerId) {
  auto rows = guarded([&] { return local_->listByOwner(ownerId); });
  if (rows.isFailure()) return Failure(rows.error());
  const QString prefix = storeBarcodePrefix(ownerId);
  const QList<ProductModel> local = storeCodesOf(rows.data(), prefix);
  // Holds copies of the prefix and the local codes, since the answer function below uses it after
  // this call has returned.
  auto nextWith = [prefix, local](const QList<ProductModel>& cloud) { return nextStoreBarcode(prefix, local + cloud); };
  // The code is given at once from the local codes and the cloud's as last remembered; a store's
  // first call has no remembered ones.
  const Result<QString> next = nextWith(cloud_ ? cloud_->cloudStoreCodes.value(ownerId) : QList<ProductModel>());
  if (!asksCloud()) return next;
  CloudDocumentStore* store = &gate_.queue->store();
  cloudReads().storeList.start(
      [store, ownerId, prefix]() -> Result<QList<ProductModel>> {
        const auto all = ProductRemoteDataSource(*store).listForStore(ownerId);
        if (all.isFailure()) return Failure(all.error());
        return Success(storeCodesOf(all.data(), prefix));
      },
      [this, ownerId, next, nextWith](const Result<QList<ProductModel>>& cloud) {
        CloudMergeOutcome outcome;
        // A failed read leaves the remembered codes as they were.
        if (cloud.isFailure()) return outcome;
        cloud_->cloudStoreCodes.insert(ownerId, cloud.data());
        // The code given is taken in the cloud: whoever holds it asks again.
        const Result<QString> now = nextWith(cloud.data());
        // If A was given and the fresh list leads to B, or to no code at all, changed is set; if
        // it leads to A again, it is not.
        outcome.changed = next.isSuccess() && (now.isFailure() || now.data() != next.data());
        return outcome;
      });
  return next;
}

ProductSearch toProductSearch(const ListQuery& query) {
  ProductSearch s;
  s.ownerId = query.ownerId;
  s.text = query.search;
  s.limit = query.limit;
  s.offset = query.offset;
  // The list's general filter is a category id for products.
  s.categoryId = query.filter;
  s.orderColumn = query.orderColumn;
  s.direction = query.direction;
  return s;
}

Result<QList<Product>> GetProductsUseCase::call(const ListQuery& query) {
  return repo_->search(toProductSearch(query));
}

}  // namespace pos
