#include "catalog/category_repository.h"

#include <QHash>
#include <QJsonDocument>

#include "catalog/catalog_input.h"
#include "data/db/app_database.h"
#include "data/entities/record_reader.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {

namespace {
const QString kCollection = QStringLiteral("Category");
const QString kRepo = QString::fromLatin1(kCategoryRepositoryName);

QString rowJson(const CategoryModel& row) {
  return QString::fromUtf8(QJsonDocument(row.toMap().toJson()).toJson(QJsonDocument::Compact));
}

QList<CategoryModel> readRows(const QList<RowMap>& rows) {
  QList<CategoryModel> out;
  for (const auto& row : rows) out.append(unwrapRecord(CategoryModel::fromMap(row)));
  return out;
}

QList<Category> toEntities(const QList<CategoryModel>& rows) {
  QList<Category> out;
  for (const auto& r : rows) out.append(Category::fromModel(r));
  return out;
}

std::optional<QDateTime> timeOf(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return parseTimestamp(*text);
}

Result<Unit> asUnit(const Result<Unit>& r) { return r; }
}  // namespace

// ---- local ----

qint64 CategoryLocalDataSource::insert(const CategoryModel& row) {
  const RowMap m = row.toMap();
  db_.run(QStringLiteral("INSERT OR REPLACE INTO \"Category\" (\"id\", \"createdById\", \"name\", \"color\", "
                         "\"createdAt\", \"updatedAt\") VALUES (?, ?, ?, ?, ?, ?)"),
          {m["id"], m["createdById"], m["name"], m["color"], m["createdAt"], m["updatedAt"]});
  return row.id;
}

std::optional<CategoryModel> CategoryLocalDataSource::getById(qint64 id) {
  const auto row = db_.selectOne(QStringLiteral("SELECT * FROM \"Category\" WHERE \"id\" = ? LIMIT 1"), {id});
  if (!row) return std::nullopt;
  return unwrapRecord(CategoryModel::fromMap(*row));
}

void CategoryLocalDataSource::update(const CategoryModel& row) {
  const RowMap m = row.toMap();
  db_.run(QStringLiteral("UPDATE \"Category\" SET \"createdById\" = ?, \"name\" = ?, \"color\" = ?, "
                         "\"createdAt\" = ?, \"updatedAt\" = ? WHERE \"id\" = ?"),
          {m["createdById"], m["name"], m["color"], m["createdAt"], m["updatedAt"], m["id"]});
}

void CategoryLocalDataSource::remove(qint64 id) {
  db_.run(QStringLiteral("DELETE FROM \"Category\" WHERE \"id\" = ?"), {id});
}

QList<CategoryModel> CategoryLocalDataSource::search(const QString& ownerId, const std::optional<QString>& text,
                                                     int limit, std::optional<int> offset,
                                                     const QString& orderColumn, const QString& direction) {
  const auto order = orderClause(orderColumn, direction, categoryOrderColumns());
  if (order.isFailure()) throw MessageException(order.error().message);
  return readRows(db_.select(QStringLiteral("SELECT * FROM \"Category\" WHERE \"createdById\" = ? AND \"name\" LIKE ? "
                                            "ESCAPE '\\' ORDER BY %1, \"id\" %2 LIMIT ? OFFSET ?")
                                 .arg(order.data(), order.data().section(u' ', -1)),
                             {ownerId, containsPattern(text.value_or(QString())), limit, offset.value_or(0)}));
}

// ---- remote ----

Result<std::optional<CategoryModel>> CategoryRemoteDataSource::getById(qint64 id) {
  return guarded([&]() -> std::optional<CategoryModel> {
    const auto data = catalog_cloud::fetchDocument(store_(), documentRef(kCollection, id));
    if (!data) return std::nullopt;
    return unwrapRecord(CategoryModel::fromMap(*data));
  });
}

Result<QList<CategoryModel>> CategoryRemoteDataSource::listByOwner(const QString& ownerId,
                                                                   const std::optional<QString>& text, int limit,
                                                                   std::optional<int> offset,
                                                                   const QString& orderColumn,
                                                                   const QString& direction) {
  return guarded([&] {
    return readRows(catalog_cloud::pageByOwner(store_(), kCollection, ownerId, text, {QStringLiteral("name")}, limit,
                                               offset, orderColumn, direction));
  });
}

Result<Unit> CategoryRemoteDataSource::update(const CategoryModel& row) {
  return guarded([&] {
    const auto r =
        store_().set(documentRef(kCollection, row.id), catalog_cloud::withSyncedAt(row.toMap()), SetMode::merge);
    if (r.isFailure()) throw AppException(r.error().className, r.error().kind, r.error().message);
    return Unit{};
  });
}

Result<qint64> CategoryRemoteDataSource::set(const CategoryModel& row) {
  return guarded([&] {
    const auto r = store_().set(documentRef(kCollection, row.id), catalog_cloud::withSyncedAt(row.toMap()));
    if (r.isFailure()) throw AppException(r.error().className, r.error().kind, r.error().message);
    return row.id;
  });
}

Result<Unit> CategoryRemoteDataSource::remove(qint64 id, const QString& ownerId) {
  return guarded([&] {
    catalog_cloud::deleteWithTombstone(store_(), kCollection, QString::number(id), ownerId);
    return Unit{};
  });
}

// ---- repository ----

CategoryRepositoryImpl::CategoryRepositoryImpl(CloudGate gate, std::shared_ptr<CategoryLocalDataSource> local,
                                               std::shared_ptr<CategoryRemoteDataSource> remote,
                                               std::shared_ptr<QueuedActionSink> queue)
    : gate_(std::move(gate)), local_(std::move(local)), remote_(std::move(remote)), queue_(std::move(queue)) {}

Result<QList<Category>> CategoryRepositoryImpl::list(const QString& ownerId, const std::optional<QString>& text,
                                                     int limit, std::optional<int> offset,
                                                     const QString& orderColumn, const QString& direction) {
  auto first = guarded([&] { return local_->search(ownerId, text, limit, offset, orderColumn, direction); });
  if (first.isFailure()) return Failure(first.error());
  if (!gate_.online() || gate_.live() || !remote_) return Success(toEntities(first.data()));
  return guarded([&] {
    const auto cloud = remote_->listByOwner(ownerId, text, limit, offset, orderColumn, direction);
    if (cloud.isFailure()) return toEntities(first.data());
    // Only a complete first page without text proves a category is gone.
    const bool deleteMissing = offset.value_or(0) == 0 && text.value_or(QString()).trimmed().isEmpty() &&
                               cloud.data().size() < limit;
    const auto counts = reconcile(first.data(), cloud.data(), deleteMissing);
    if (counts.isSuccess() && counts.data().changed > 0) {
      const auto again = guarded([&] { return local_->search(ownerId, text, limit, offset, orderColumn, direction); });
      if (again.isSuccess()) return toEntities(again.data());
    }
    return toEntities(first.data());
  });
}

Result<std::optional<Category>> CategoryRepositoryImpl::getById(qint64 id) {
  auto first = guarded([&] { return local_->getById(id); });
  if (first.isFailure()) return Failure(first.error());
  auto entity = [](const std::optional<CategoryModel>& m) -> std::optional<Category> {
    if (!m) return std::nullopt;
    return Category::fromModel(*m);
  };
  if (!gate_.online() || !remote_) return Success(entity(first.data()));
  return guarded([&] {
    const auto cloud = remote_->getById(id);
    if (cloud.isFailure()) return entity(first.data());
    QList<CategoryModel> l, c;
    if (first.data()) l.append(*first.data());
    if (cloud.data()) c.append(*cloud.data());
    const auto counts = reconcile(l, c, true);
    if (counts.isSuccess() && counts.data().changed > 0) {
      const auto again = guarded([&] { return local_->getById(id); });
      if (again.isSuccess()) return entity(again.data());
    }
    return entity(first.data());
  });
}

PendingCategoryChanges CategoryRepositoryImpl::pendingQueuedChanges() {
  PendingCategoryChanges pending;
  if (!queue_) return pending;
  const auto all = queue_->getAll();
  if (all.isFailure()) return pending;
  const QueuedIds ids =
      queuedIdsOf(all.data(), kRepo, QStringLiteral("createCategory"), QStringLiteral("deleteCategory"));
  pending.createdOffline = ids.createdOffline;
  pending.touched = ids.touched;
  return pending;
}

Result<ReconcileCounts> CategoryRepositoryImpl::reconcile(const QList<CategoryModel>& localRows,
                                                          const QList<CategoryModel>& cloudRows, bool deleteMissing) {
  return guarded([&] {
    const PendingCategoryChanges pending = pendingQueuedChanges();
    QHash<qint64, const CategoryModel*> cloudById;
    for (const auto& c : cloudRows) cloudById.insert(c.id, &c);
    QSet<qint64> seen;
    ReconcileCounts total;
    auto add = [&](const ReconcileCounts& one) {
      total.changed += one.changed;
      total.pushed += one.pushed;
    };
    for (const auto& l : localRows) {
      seen.insert(l.id);
      if (const auto* c = cloudById.value(l.id)) {
        add(reconcileOne(l, *c, pending));
      } else if (deleteMissing && !pending.createdOffline.contains(l.id)) {
        try {
          local_->remove(l.id);
          ++total.changed;
        } catch (const std::exception& e) {
          writeLog(LogLevel::warning, QStringLiteral("Category reconcile delete: ") + QString::fromUtf8(e.what()));
        }
      }
    }
    for (const auto& c : cloudRows) {
      if (seen.contains(c.id) || pending.touched.contains(c.id)) continue;
      std::optional<CategoryModel> existing;
      try {
        existing = local_->getById(c.id);
      } catch (const std::exception&) {
        continue;
      }
      if (existing) {
        add(reconcileOne(*existing, c, pending));
        continue;
      }
      try {
        local_->insert(c);
        ++total.changed;
      } catch (const std::exception& e) {
        writeLog(LogLevel::warning, QStringLiteral("Category reconcile insert: ") + QString::fromUtf8(e.what()));
      }
    }
    return total;
  });
}

ReconcileCounts CategoryRepositoryImpl::reconcileOne(const CategoryModel& local, const CategoryModel& cloud,
                                                     const PendingCategoryChanges& pending) {
  if (pending.touched.contains(local.id)) return {};
  const auto localTime = timeOf(local.updatedAt);
  const auto cloudTime = timeOf(cloud.updatedAt);
  if (cloudTime && (!localTime || *localTime < *cloudTime)) {
    try {
      local_->update(cloud);
      return {1, 0};
    } catch (const std::exception& e) {
      writeLog(LogLevel::warning, QStringLiteral("Category reconcile update: ") + QString::fromUtf8(e.what()));
      return {};
    }
  }
  if (cloudTime && localTime && *localTime > *cloudTime && remote_)
    return {0, remote_->update(local).isSuccess() ? 1 : 0};
  return {};
}

Result<Unit> CategoryRepositoryImpl::enqueue(const QString& method, const QString& param) {
  if (!queue_) return Success();
  const auto r = queue_->enqueue(makeQueuedAction(kRepo, method, param));
  if (r.isFailure()) return Failure(r.error());
  return Success();
}

// ---- use cases ----

Result<qint64> CreateCategoryUseCase::call(const Category& category) {
  const CategoryModel row = CategoryModel::fromEntity(category);
  const auto inserted = guarded([&] { return repo_->local().insert(row); });
  if (inserted.isFailure()) return Failure(inserted.error());
  if (repo_->gate().online() && repo_->remote() && repo_->remote()->set(row).isSuccess()) return Success(row.id);
  const auto queued = repo_->enqueue(QStringLiteral("createCategory"), rowJson(row));
  if (queued.isFailure()) return Failure(queued.error());
  return Success(row.id);
}

Result<Unit> UpdateCategoryUseCase::call(const Category& category) {
  if (!category.id) return Failure(QStringLiteral("A category without id cannot be updated"));
  CategoryModel row = CategoryModel::fromEntity(category);
  row.updatedAt = syncedNowText();
  const auto written = guarded([&] {
    repo_->local().update(row);
    return Unit{};
  });
  if (written.isFailure()) return written;
  if (repo_->gate().online() && repo_->remote() && repo_->remote()->update(row).isSuccess()) return Success();
  return asUnit(repo_->enqueue(QStringLiteral("updateCategory"), rowJson(row)));
}

Result<Unit> DeleteCategoryUseCase::call(qint64 id) {
  const auto stored = guarded([&] { return repo_->local().getById(id); });
  const auto removed = guarded([&] {
    repo_->local().remove(id);
    return Unit{};
  });
  if (removed.isFailure()) return removed;
  if (repo_->gate().online() && repo_->remote()) {
    const QString owner = stored.isSuccess() && stored.data() ? stored.data()->createdById : QString();
    if (repo_->remote()->remove(id, owner).isSuccess()) return Success();
  }
  return repo_->enqueue(QStringLiteral("deleteCategory"), QString::number(id));
}

}  // namespace pos
