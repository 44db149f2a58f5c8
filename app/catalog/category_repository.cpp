/*
 * Keeps the store's categories in the local database and brings them into line with the cloud.
 * Reads answer from the local table first, then may start a cloud read whose rows are merged later
 * by reconcile, with listeners told through listenCloud. Writes from the use cases pass through
 * writeThrough, which pairs the local change with a queued action when there is a queue. Merges
 * compare updatedAt row by row and consult the queue, so that a change still waiting to go up
 * isn't overwritten by the cloud's row.
 */
#include "catalog/category_repository.h"

#include <QHash>
#include <QJsonDocument>

#include "catalog/catalog_input.h"
#include "cloud/cloud_write_path.h"
#include "data/db/app_database.h"
#include "data/entities/record_reader.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {

namespace {

// Rows newer here than in the cloud go back up on the cloud worker; none: nothing to send.
std::function<void()> uploadNewerHere(CloudDocumentStore* store, QList<CategoryModel> rows) {
  // The task owns its rows and builds its own remote source, so it doesn't depend on the
  // repository; the store must outlive it. A failed update is ignored: the row stays newer here,
  // and a later merge that meets it will find it again.
  if (rows.isEmpty()) return {};
  return [store, rows = std::move(rows)] {
    CategoryRemoteDataSource remote(*store);
    for (const CategoryModel& row : rows) (void)remote.update(row);
  };
}

const QString kCollection = QStringLiteral("Category");

QString rowJson(const CategoryModel& row) { return rowMapParam(row.toMap()); }

QList<CategoryModel> readCategoryRows(const QList<RowMap>& rows) {
  QList<CategoryModel> out;
  for (const auto& row : rows) out.append(unwrapRecord(CategoryModel::fromMap(row)));
  return out;
}

QList<Category> toEntities(const QList<CategoryModel>& rows) {
  QList<Category> out;
  for (const auto& r : rows) out.append(Category::fromModel(r));
  return out;
}

std::optional<QDateTime> categoryTimeOf(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return parseTimestamp(*text);
}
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
                                                     int limit, std::optional<int> offset, const QString& orderColumn,
                                                     const QString& direction) {
  const auto order = orderClause(orderColumn, direction, categoryOrderColumns());
  if (order.isFailure()) throw MessageException(order.error().message);
  // The id follows as a second key in the same direction, so rows with equal values keep a fixed
  // order and pages of an unchanged table don't repeat or skip them. Column name with "desc"
  // becomes ORDER BY "name" DESC, "id" DESC; section takes the last word of the checked clause.
  // Owner and search text are bound as values, not pasted in.
  return readCategoryRows(
      db_.select(QStringLiteral("SELECT * FROM \"Category\" WHERE \"createdById\" = ? AND \"name\" LIKE ? "
                                "ESCAPE '\\' ORDER BY %1, \"id\" %2 LIMIT ? OFFSET ?")
                     .arg(order.data(), order.data().section(u' ', -1)),
                 {ownerId, containsPattern(text.value_or(QString())), limit, offset.value_or(0)}));
}

// ---- repository ----

CategoryRepositoryImpl::CategoryRepositoryImpl(CloudGate gate, std::shared_ptr<CategoryLocalDataSource> local)
    : gate_(std::move(gate)), local_(std::move(local)) {
  // Without a queue there is no remote source, and the repository works on the local database
  // alone.
  if (gate_.queue) remote_ = std::make_unique<CategoryRemoteDataSource>(gate_.queue->products().store());
}

Result<Unit> CategoryRepositoryImpl::writeThrough(const std::function<void()>& localWrite, QueuedOperation op,
                                                  const QString& param) {
  auto write = [&] {
    localWrite();
    return Unit{};
  };
  // With a queue, the local write and its action are handed over together. A row removed outside
  // this path would have no queued action, and a later merge could insert it again from the cloud.
  if (gate_.queue) return CloudWritePath(local_->database(), *gate_.queue).write(write, catalogQueuedAction(op, param));
  return guarded([&] { return local_->database().transaction(write); });
}

Result<QList<Category>> CategoryRepositoryImpl::list(const QString& ownerId, const std::optional<QString>& text,
                                                     int limit, std::optional<int> offset, const QString& orderColumn,
                                                     const QString& direction) {
  auto first = guarded([&] { return local_->search(ownerId, text, limit, offset, orderColumn, direction); });
  if (first.isFailure()) return Failure(first.error());
  // Asked after the local read, so a failed read starts nothing. The rows returned are the ones
  // already read; merged changes reach the screen through the listeners.
  askCloudPage(ownerId, text, limit, offset, orderColumn, direction);
  return Success(toEntities(first.data()));
}

QList<Category> CategoryRepositoryImpl::readLocal(AppDatabase& db, const QString& ownerId,
                                                  const std::optional<QString>& text, int limit,
                                                  std::optional<int> offset, const QString& orderColumn,
                                                  const QString& direction) {
  return toEntities(CategoryLocalDataSource(db).search(ownerId, text, limit, offset, orderColumn, direction));
}

void CategoryRepositoryImpl::askCloudPage(const QString& ownerId, const std::optional<QString>& text, int limit,
                                          std::optional<int> offset, const QString& orderColumn,
                                          const QString& direction) {
  if (gate_.online() && !gate_.live() && remote_) mergeWithCloud(ownerId, text, limit, offset, orderColumn, direction);
}

void CategoryRepositoryImpl::mergeWithCloud(const QString& ownerId, const std::optional<QString>& text, int limit,
                                            std::optional<int> offset, const QString& orderColumn,
                                            const QString& direction) {
  // A page asked for while another page merge runs is dropped, not queued.
  if (refresh_.busy()) return;
  CloudPage page;
  page.ownerId = ownerId;
  page.orderColumn = orderColumn;
  page.descending = direction.trimmed().toUpper() == QLatin1String("DESC");
  page.limit = limit;
  page.offset = offset.value_or(0);
  const QString q = text.value_or(QString()).trimmed().toLower();
  CloudDocumentStore* store = &remote_->store();
  const QString collection = remote_->collection();
  // The first function just fetches and filters; it captures values and the store pointer, not
  // this, so keep local_ out of it. The second one reads and changes the local table.
  refresh_.start(
      [store, collection, page, q] {
        return remoteCall(QStringLiteral("CategoryRepositoryImpl.list"), [&] {
          QList<CategoryModel> rows;
          for (const auto& doc : fetchOwnerPage(*store, collection, page)) {
            const CategoryModel m = unwrapRecord(CategoryModel::fromMap(doc.data));
            if (q.isEmpty() || m.name.toLower().contains(q)) rows.append(m);
          }
          return rows;
        });
      },
      [this, store, ownerId, text, limit, offset, orderColumn, direction](const Result<QList<CategoryModel>>& cloud) {
        CloudMergeOutcome outcome;
        if (cloud.isFailure()) return outcome;
        // The rows as they are now, not as they were when the read left.
        const auto local =
            guarded([&] { return local_->search(ownerId, text, limit, offset, orderColumn, direction); });
        if (local.isFailure()) return outcome;
        // Only a complete first page without text proves a category is gone.
        const bool deleteMissing =
            offset.value_or(0) == 0 && text.value_or(QString()).trimmed().isEmpty() && cloud.data().size() < limit;
        // With limit 100, 37 cloud rows are the full set, and a local row missing from them may
        // go; 100 rows could have more behind them, so nothing is deleted.
        QList<CategoryModel> newerHere;
        const auto counts = reconcile(local.data(), cloud.data(), deleteMissing, &newerHere);
        outcome.changed = counts.isSuccess() && counts.data().changed > 0;
        outcome.upload = uploadNewerHere(store, std::move(newerHere));
        return outcome;
      });
}

Result<std::optional<Category>> CategoryRepositoryImpl::getById(qint64 id) {
  auto first = guarded([&] { return local_->getById(id); });
  if (first.isFailure()) return Failure(first.error());
  auto entity = [](const std::optional<CategoryModel>& m) -> std::optional<Category> {
    if (!m) return std::nullopt;
    return Category::fromModel(*m);
  };
  if (gate_.online() && remote_) mergeOneWithCloud(id);
  return Success(entity(first.data()));
}

void CategoryRepositoryImpl::mergeOneWithCloud(qint64 id) {
  CloudDocumentStore* store = &remote_->store();
  rowRefresh_.start([store, id] { return CategoryRemoteDataSource(*store).get(id); },
                    [this, store, id](const Result<std::optional<CategoryModel>>& cloud) {
                      CloudMergeOutcome outcome;
                      if (cloud.isFailure()) return outcome;
                      // The row as it is now, not as it was when the read left.
                      const auto now = guarded([&] { return local_->getById(id); });
                      if (now.isFailure()) return outcome;
                      // reconcile takes lists, so a row becomes a list of one and a missing row an
                      // empty list. If the cloud has none, the local row counts as missing there;
                      // if this device has none, the cloud's row is inserted unless a queued
                      // action names it.
                      QList<CategoryModel> l, c;
                      if (now.data()) l.append(*now.data());
                      if (cloud.data()) c.append(*cloud.data());
                      // A category the cloud no longer has is gone (unless made here offline).
                      QList<CategoryModel> newerHere;
                      const auto counts = reconcile(l, c, true, &newerHere);
                      outcome.changed = counts.isSuccess() && counts.data().changed > 0;
                      outcome.upload = uploadNewerHere(store, std::move(newerHere));
                      return outcome;
                    });
}

void CategoryRepositoryImpl::listenCloud(QObject* context, std::function<void()> onChanged) {
  // One callback serves both refreshers, so it is copied for the first and moved into the second;
  // moving it in the first call would leave the second an emptied function.
  refresh_.listen(context, onChanged);
  rowRefresh_.listen(context, std::move(onChanged));
}

// Read afresh for each reconcile, since the queue may have changed while the cloud read was under
// way. Without a queue no row is held back.
PendingCategoryChanges CategoryRepositoryImpl::pendingQueuedChanges() {
  PendingCategoryChanges pending;
  if (!gate_.queue) return pending;
  const auto all = gate_.queue->local().getAll();
  if (all.isFailure()) return pending;
  const QueuedIds ids = queuedIdsOf(all.data(), queued_repo::kCategory, queuedMethod(QueuedOperation::createCategory),
                                    queuedMethod(QueuedOperation::deleteCategory));
  pending.createdOffline = ids.createdOffline;
  pending.touched = ids.touched;
  return pending;
}

Result<ReconcileCounts> CategoryRepositoryImpl::reconcile(const QList<CategoryModel>& localRows,
                                                          const QList<CategoryModel>& cloudRows, bool deleteMissing,
                                                          QList<CategoryModel>* newerHere) {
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
        add(reconcileOne(l, *c, pending, newerHere));
      } else if (deleteMissing && !pending.createdOffline.contains(l.id)) {
        // A row made offline may not have reached the cloud yet, so its absence there proves
        // nothing. Failures are logged row by row so that one bad row doesn't stop the rest, and
        // the count rises after the delete has gone through.
        try {
          local_->remove(l.id);
          ++total.changed;
        } catch (const std::exception& e) {
          writeLog(LogLevel::warning, QStringLiteral("Category reconcile delete: ") + QString::fromUtf8(e.what()));
        }
      }
    }
    for (const auto& c : cloudRows) {
      // A queued action outranks the cloud here: a category deleted offline is absent from the
      // local rows, and without the touched test the cloud's copy would bring it back.
      if (seen.contains(c.id) || pending.touched.contains(c.id)) continue;
      std::optional<CategoryModel> existing;
      try {
        // Not being in localRows doesn't mean the row isn't stored: it may lie on another page, or
        // its local name may not match the searched text. Inserting without this look could
        // replace a row that is newer here.
        existing = local_->getById(c.id);
      } catch (const std::exception&) {
        continue;
      }
      if (existing) {
        add(reconcileOne(*existing, c, pending, newerHere));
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
                                                     const PendingCategoryChanges& pending,
                                                     QList<CategoryModel>* newerHere) {
  // A row with a waiting action keeps its local values whatever the times say, as its change is
  // still to be sent.
  if (pending.touched.contains(local.id)) return {};
  const auto localTime = categoryTimeOf(local.updatedAt);
  const auto cloudTime = categoryTimeOf(cloud.updatedAt);
  // A strictly newer cloud row wins, and a readable cloud time beats a missing local one. With
  // 10:00 here and 10:05 in the cloud the row is updated and {1, 0} returned; with equal times, or
  // without a cloud time, nothing moves.
  if (cloudTime && (!localTime || *localTime < *cloudTime)) {
    try {
      local_->update(cloud);
      return {1, 0};
    } catch (const std::exception& e) {
      writeLog(LogLevel::warning, QStringLiteral("Category reconcile update: ") + QString::fromUtf8(e.what()));
      return {};
    }
  }
  // Newer here: with a list given, the row is collected for the caller to upload later, and it
  // counts as pushed before that has happened. Without a list, the branch below uploads at once
  // and counts a success.
  if (cloudTime && localTime && *localTime > *cloudTime && newerHere) {
    newerHere->append(local);
    return {0, 1};
  }
  if (cloudTime && localTime && *localTime > *cloudTime && remote_)
    return {0, remote_->update(local).isSuccess() ? 1 : 0};
  return {};
}

// ---- use cases ----

Result<qint64> CreateCategoryUseCase::call(const Category& category) {
  // One model serves the insert, the queued JSON and the returned id, so the three can't differ.
  const CategoryModel row = CategoryModel::fromEntity(category);
  const auto written =
      repo_->writeThrough([&] { repo_->local().insert(row); }, QueuedOperation::createCategory, rowJson(row));
  if (written.isFailure()) return Failure(written.error());
  return Success(row.id);
}

Result<Unit> UpdateCategoryUseCase::call(const Category& category) {
  if (!category.id) return Failure(QStringLiteral("A category without id cannot be updated"));
  CategoryModel row = CategoryModel::fromEntity(category);
  // Stamped before the row is written and turned into JSON, so both carry the same time.
  // reconcileOne compares this field; without a new time, a later merge couldn't tell the edit
  // from the version in the cloud.
  row.updatedAt = repo_->gate().nowText();
  return repo_->writeThrough([&] { repo_->local().update(row); }, QueuedOperation::updateCategory, rowJson(row));
}

Result<Unit> DeleteCategoryUseCase::call(qint64 id) {
  // The param is the bare id, 42 as "42", because queuedIdsOf reads delete actions with
  // parseWholeNumber and not as JSON.
  return repo_->writeThrough([&] { repo_->local().remove(id); }, QueuedOperation::deleteCategory, QString::number(id));
}

}  // namespace pos
