#include "catalog/product_repository.h"

#include <QHash>
#include <QJsonDocument>

#include "catalog/stock_movement_writer.h"
#include "catalog/store_barcode.h"
#include "cloud/cloud_write_path.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {

namespace {
const QString kRepo = QStringLiteral("ProductRepositoryImpl");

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

std::optional<QDateTime> timeOf(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return parseTimestamp(*text);
}
}  // namespace

ProductRepositoryImpl::ProductRepositoryImpl(CloudGate gate, std::shared_ptr<ProductLocalDataSource> local,
                                             std::shared_ptr<StockMovementLocalDataSource> stockMovements)
    : gate_(std::move(gate)), local_(std::move(local)), stockMovements_(std::move(stockMovements)) {}

template <typename Fn>
auto ProductRepositoryImpl::writeThrough(Fn&& localWrite, const QString& method, const QString& param) {
  using T = std::decay_t<decltype(localWrite())>;
  AppDatabase& db = local_->database();
  if (gate_.queue) return CloudWritePath(db, *gate_.queue).write(localWrite, catalogQueuedAction(kRepo, method, param));
  return guarded([&]() -> T { return db.transaction(localWrite); });
}

Result<std::optional<Product>> ProductRepositoryImpl::getById(qint64 id) {
  auto first = guarded([&] { return local_->getById(id); });
  if (first.isFailure()) return Failure(first.error());
  // While the mirror is live the local row is current: no wait on the cloud.
  if (!gate_.online() || gate_.live()) return Success(toEntity(first.data()));
  return guarded([&] {
    const auto cloud = remote()->getById(id);
    if (cloud.isFailure()) return toEntity(first.data());
    QList<ProductModel> localRows;
    if (first.data()) localRows.append(*first.data());
    QList<ProductModel> cloudRows;
    if (cloud.data()) cloudRows.append(*cloud.data());
    const auto counts = reconcile(localRows, cloudRows, true);
    if (counts.isSuccess() && counts.data().changed > 0) {
      const auto again = guarded([&] { return local_->getById(id); });
      if (again.isSuccess()) return toEntity(again.data());
    }
    return toEntity(first.data());
  });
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
  if (!gate_.online() || gate_.live()) return Success(std::optional<Product>());
  const auto cloud = remote()->findByBarcode(ownerId, code);
  if (cloud.isFailure()) return Failure(cloud.error());
  if (!cloud.data()) return Success(std::optional<Product>());
  const auto stored = guarded([&] { return local_->insert(*cloud.data()); });
  if (stored.isFailure()) return Failure(stored.error());
  return Success(toEntity(cloud.data()));
}

Result<QHash<QString, std::optional<Product>>> ProductRepositoryImpl::findLocalByBarcodes(const QString& ownerId,
                                                                                          const QStringList& codes) {
  auto found = guarded([&] { return local_->findByBarcodes(ownerId, codes); });
  if (found.isFailure()) return Failure(found.error());
  const bool cloudAsked = gate_.online() && !gate_.live();
  QHash<QString, std::optional<Product>> out;
  for (const QString& code : codes) {
    if (code.trimmed().isEmpty()) {
      out.insert(code, std::nullopt);
    } else if (const auto it = found.data().constFind(code); it != found.data().constEnd()) {
      out.insert(code, Product::fromModel(*it));
    } else if (!cloudAsked) {
      out.insert(code, std::nullopt);
    }
  }
  return Success(std::move(out));
}

Result<qint64> ProductRepositoryImpl::createProduct(const Product& product) {
  const ProductModel row = ProductModel::fromEntity(product);
  AppDatabase& db = local_->database();
  return writeThrough(
      [&] {
        const qint64 id = local_->insert(row);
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
      QStringLiteral("createProduct"), rowJson(row));
}

Result<Unit> ProductRepositoryImpl::updateProduct(const Product& product) {
  if (!product.id) return Failure(QStringLiteral("A product without id cannot be updated"));
  ProductModel row = ProductModel::fromEntity(product);
  // Other devices take the newer row; an edit that kept the old time would be lost.
  row.updatedAt = gate_.nowText();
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
      QStringLiteral("updateProduct"), rowJson(row));
}

Result<Unit> ProductRepositoryImpl::deleteProduct(qint64 id) {
  return writeThrough(
      [&] {
        local_->remove(id);
        return Unit{};
      },
      QStringLiteral("deleteProduct"), QString::number(id));
}

PendingQueuedChanges ProductRepositoryImpl::pendingQueuedChanges() {
  PendingQueuedChanges pending;
  if (!gate_.queue) return pending;
  const auto all = gate_.queue->local().getAll();
  if (all.isFailure()) {
    pending.queueBusy = true;
    return pending;
  }
  const QueuedIds ids =
      queuedIdsOf(all.data(), kRepo, QStringLiteral("createProduct"), QStringLiteral("deleteProduct"));
  pending.createdOffline = ids.createdOffline;
  pending.touched = ids.touched;
  pending.queueBusy = !all.data().isEmpty();
  return pending;
}

Result<ReconcileCounts> ProductRepositoryImpl::reconcile(const QList<ProductModel>& localRows,
                                                         const QList<ProductModel>& cloudRows, bool deleteMissing) {
  return guarded([&] {
    const PendingQueuedChanges pending = pendingQueuedChanges();
    QHash<qint64, const ProductModel*> cloudById;
    for (const auto& c : cloudRows) cloudById.insert(c.id, &c);
    QSet<qint64> seen;
    ReconcileCounts total;
    for (const auto& l : localRows) {
      seen.insert(l.id);
      if (const auto* c = cloudById.value(l.id)) {
        const auto one = reconcileOne(l, *c, pending);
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
      if (seen.contains(c.id) || pending.touched.contains(c.id)) continue;
      std::optional<ProductModel> existing;
      try {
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
        const auto one = reconcileOne(*existing, c, pending);
        total.changed += one.changed;
        total.pushed += one.pushed;
      }
    }
    return total;
  });
}

ProductMergeStep productMergeStep(const ProductModel& local, const ProductModel& cloud, bool queueBusy) {
  // The same text is the same time, or none: neither side is newer. Most rows
  // a listener delivers again are so, and reading a time costs more than the rest.
  const bool sameText = local.updatedAt == cloud.updatedAt;
  const auto localTime = sameText ? std::nullopt : timeOf(local.updatedAt);
  const auto cloudTime = sameText ? std::nullopt : timeOf(cloud.updatedAt);
  const bool cloudNewer = cloudTime && (!localTime || *localTime < *cloudTime);
  const bool localNewer = cloudTime && localTime && *localTime > *cloudTime;
  ProductMergeStep step;
  if (cloudNewer) {
    ProductModel row = cloud;
    if (queueBusy) {
      row.stock = local.stock;
      row.sold = local.sold;
    }
    step.write = row;
    return step;
  }
  step.push = localNewer;
  if ((local.stock == cloud.stock && local.sold == cloud.sold) || queueBusy) return step;
  ProductModel row = local;
  row.stock = cloud.stock;
  row.sold = cloud.sold;
  step.write = row;
  return step;
}

ReconcileCounts ProductRepositoryImpl::reconcileOne(const ProductModel& local, const ProductModel& cloud,
                                                    const PendingQueuedChanges& pending) {
  if (pending.touched.contains(local.id)) return {};
  const ProductMergeStep step = productMergeStep(local, cloud, pending.queueBusy);
  int pushed = 0;
  if (step.push && remote() && remote()->updateProduct(local, 0).isSuccess()) pushed = 1;
  if (!step.write) return {0, pushed};
  try {
    local_->replace(*step.write);
    return {1, pushed};
  } catch (const std::exception& e) {
    writeLog(LogLevel::warning, QStringLiteral("Reconcile update: ") + QString::fromUtf8(e.what()));
    return {0, pushed};
  }
}

Result<int> ProductRepositoryImpl::syncStoreProducts(const QString& ownerId) {
  if (!gate_.online()) return Success(0);
  const auto localRows = guarded([&] { return local_->listByOwner(ownerId); });
  if (localRows.isFailure()) return Failure(localRows.error());
  const auto cloudRows = remote()->listForStore(ownerId);
  if (cloudRows.isFailure()) return Failure(cloudRows.error());
  const auto counts = reconcile(localRows.data(), cloudRows.data(), true);
  if (counts.isFailure()) return Failure(counts.error());
  return Success(counts.data().changed + counts.data().pushed);
}

Result<QString> ProductRepositoryImpl::generateStoreBarcode(const QString& ownerId) {
  auto rows = guarded([&] { return local_->listByOwner(ownerId); });
  if (rows.isFailure()) return Failure(rows.error());
  QList<ProductModel> all = rows.data();
  if (gate_.online()) {
    const auto cloud = remote()->listForStore(ownerId);
    if (cloud.isFailure()) return Failure(cloud.error());
    all.append(cloud.data());
  }
  return nextStoreBarcode(storeBarcodePrefix(ownerId), all);
}

Result<QList<Product>> GetProductsUseCase::call(const ListQuery& query) {
  ProductSearch s;
  s.ownerId = query.ownerId;
  s.text = query.search;
  s.limit = query.limit;
  s.offset = query.offset;
  s.categoryId = query.filter;
  s.orderColumn = query.orderColumn;
  s.direction = query.direction;
  return repo_->search(s);
}

}  // namespace pos
