/*
 * Keeps a store user's expense rows in the local "Expense" table and reconciles them with the
 * cloud copy. A list request is answered from local rows alone; a cloud merge may be started
 * beside it, and what it changes shows in a later read. A merge compares rows by id and update
 * time, writes the cloud's newer rows locally and uploads the local ones the cloud lacks or holds
 * in an older state. Creating, updating and deleting go through one helper that pairs the local
 * write with a queued cloud action when there is a queue. Merging holds off while expense actions
 * are queued, so those have to be replayed first.
 */
#include "cash/expense_repository.h"

#include <QHash>
#include <QSet>

#include "cloud/cloud_layout.h"
#include "cloud/cloud_write_path.h"
#include "cloud/expense_remote_data_source.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/queued_action_vocabulary.h"
#include "data/db/app_database.h"
#include "data/db/row_delete.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "users/log_contexts.h"

namespace pos {

namespace {

const QString kTable = QStringLiteral("Expense");

// Columns are listed in the map's iteration order and valuesOf walks the same map, so marks and
// values pair up only if the map is unchanged between the two calls. A map walked as id, kind
// gives ("id", "kind") VALUES (?, ?).
QString insertSql(const RowMap& map, const QString& verb) {
  QStringList cols;
  QStringList marks;
  for (auto it = map.begin(); it != map.end(); ++it) {
    cols << QLatin1Char('"') + it->first + QLatin1Char('"');
    marks << QStringLiteral("?");
  }
  return verb + QStringLiteral(" INTO \"Expense\" (") + cols.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
         marks.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QVariantList valuesOf(const RowMap& map) {
  QVariantList values;
  for (auto it = map.begin(); it != map.end(); ++it) values << it->second;
  return values;
}

// Hands the result back unchanged, so it can wrap a return value; only a failure is written to the
// log, under the given method name.
template <typename T>
Result<T> logged(const char* what, Result<T> r) {
  if (r.isFailure())
    logError(QStringLiteral("ExpenseRepositoryImpl.") + QLatin1String(what) + QStringLiteral(": ") +
             r.error().toString());
  return r;
}

QList<Expense> toEntities(const QList<ExpenseModel>& models) {
  QList<Expense> out;
  out.reserve(models.size());
  for (const auto& m : models) out.append(Expense::fromModel(m));
  return out;
}

}  // namespace

Result<QList<ExpenseModel>> ExpenseLocalDataSource::getByUser(const QString& ownerId) {
  return guarded([&] {
    const auto rows = db_.select(
        QStringLiteral("SELECT * FROM \"Expense\" WHERE createdById = ? ORDER BY createdAt DESC"), {ownerId});
    QList<ExpenseModel> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
      auto m = ExpenseModel::fromMap(row);
      // A row that cannot be read is left out rather than failing the list.
      if (m.isSuccess()) out.append(m.data());
    }
    return out;
  });
}

// The replace form lets the merge use one call both for a cloud row that is new here and for one
// that overwrites an older local copy with the same id.
void ExpenseLocalDataSource::insertOrThrow(const ExpenseModel& model) {
  const RowMap map = model.toMap();
  db_.run(insertSql(map, QStringLiteral("INSERT OR REPLACE")), valuesOf(map));
}

void ExpenseLocalDataSource::updateOrThrow(const ExpenseModel& model) {
  const RowMap map = model.toMap();
  QStringList sets;
  QVariantList values;
  for (auto it = map.begin(); it != map.end(); ++it) {
    sets << QLatin1Char('"') + it->first + QStringLiteral("\" = ?");
    values << it->second;
  }
  // The id is bound last because the WHERE mark follows the marks of the SET list.
  values << model.id;
  db_.run(QStringLiteral("UPDATE \"Expense\" SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id = ?"),
          values);
}

void ExpenseLocalDataSource::removeOrThrow(qint64 id) { deleteRowById(db_, kTable, id); }

Result<qint64> ExpenseLocalDataSource::insert(const ExpenseModel& model) {
  return guarded([&] {
    insertOrThrow(model);
    return model.id;
  });
}

Result<Unit> ExpenseLocalDataSource::update(const ExpenseModel& model) {
  return guarded([&] {
    updateOrThrow(model);
    return Unit{};
  });
}

Result<Unit> ExpenseLocalDataSource::remove(qint64 id) {
  return guarded([&] {
    removeOrThrow(id);
    return Unit{};
  });
}

ExpenseRepositoryImpl::ExpenseRepositoryImpl(ExpenseLocalDataSource& local, CloudGate gate,
                                             std::function<CloudDocumentStore*()> cloudStore,
                                             std::function<std::optional<ActorStamp>()> actor)
    : local_(local), gate_(std::move(gate)), cloudStore_(std::move(cloudStore)), actor_(std::move(actor)) {
  // The default captures the database's address rather than this object, so the database behind
  // the local source must outlive the repository.
  if (!actor_) actor_ = [db = &local_.database()] { return currentActorStamp(*db); };
}

ExpenseRepositoryImpl::~ExpenseRepositoryImpl() = default;

CloudDocumentStore* ExpenseRepositoryImpl::cloudStore() const { return cloudStore_ ? cloudStore_() : nullptr; }

ExpenseRemoteDataSource* ExpenseRepositoryImpl::remote() {
  CloudDocumentStore* store = cloudStore();
  if (!store) return nullptr;
  // The data source is bound to one store, so it is rebuilt when the getter returns a different
  // store pointer; otherwise the cached one is reused.
  if (store != remoteStore_) {
    remote_ = std::make_unique<ExpenseRemoteDataSource>(*store);
    remoteStore_ = store;
  }
  return remote_.get();
}

bool ExpenseRepositoryImpl::hasQueuedExpenseActions() {
  if (!gate_.queue) return false;
  const auto all = gate_.queue->local().getAll();
  // An unreadable queue counts as holding expense actions, which puts the merge off. Merging past
  // a queued delete would do harm: the row is gone here but still in the cloud, so it would be
  // inserted again.
  if (all.isFailure()) return true;
  for (const auto& a : all.data()) {
    if (a.repository == queued_repo::kExpense) return true;
  }
  return false;
}

// Three answers: true when the tombstone exists, false when it does not, none when it could not be
// read. Without a store the answer is false.
std::optional<bool> ExpenseRepositoryImpl::deletedInCloud(CloudDocumentStore* store, qint64 id) {
  if (!store) return false;
  const auto marker = store->get(cloudDeletionMarker(kTable, id));
  if (marker.isFailure()) return std::nullopt;
  return marker.data().exists;
}

// Changes local rows only; uploads are collected for the caller to send. With local rows 1 and 2,
// cloud rows 2 (newer) and 3, and no tombstone for 1: row 1 goes to upload, 2 is overwritten and 3
// inserted, giving written 2 and one upload.
ExpenseRepositoryImpl::Merged ExpenseRepositoryImpl::applyCloudExpenses(
    const QList<ExpenseModel>& localRows, const QList<ExpenseModel>& cloudRows,
    const QHash<qint64, std::optional<bool>>& deleted) {
  Merged out;
  // Holds pointers into cloudRows, which must stay unchanged while this runs. When an id comes
  // twice the first row counts, and the seen set below applies the same rule to rows new here.
  QHash<qint64, const ExpenseModel*> cloudById;
  for (const auto& c : cloudRows) {
    if (!cloudById.contains(c.id)) cloudById.insert(c.id, &c);
  }
  QSet<qint64> seen;
  for (const auto& row : localRows) {
    seen.insert(row.id);
    const ExpenseModel* cloud = cloudById.value(row.id, nullptr);
    if (!cloud) {
      // Deleted on another device: the tombstone wins over the stale local copy.
      // Unread (or made here since the read), it might exist: the row waits for
      // the next merge rather than bringing a deleted movement back.
      const std::optional<bool> gone = deleted.value(row.id, std::nullopt);
      if (!gone) continue;
      if (*gone) {
        if (local_.remove(row.id).isSuccess()) ++out.written;
      } else {
        out.upload.append(row);
      }
      continue;
    }
    // When neither side is named newer, the row is left alone on both.
    const NewerSide newer = newerSide(row.updatedAt, cloud->updatedAt);
    if (newer == NewerSide::remote) {
      if (local_.insert(*cloud).isSuccess()) ++out.written;
    } else if (newer == NewerSide::local) {
      out.upload.append(row);
    }
  }
  for (const auto& c : cloudRows) {
    if (seen.contains(c.id)) continue;
    seen.insert(c.id);
    if (local_.insert(c).isSuccess()) ++out.written;
  }
  return out;
}

// Does the whole merge before returning, with one tombstone read for each local row the cloud did
// not give. Returns the rows written locally, then the rows uploaded; failed writes are not
// counted.
QPair<int, int> ExpenseRepositoryImpl::mergeCloudExpenses(const QList<ExpenseModel>& localRows,
                                                          const QList<ExpenseModel>& cloudRows) {
  CloudDocumentStore* store = cloudStore_ ? cloudStore_() : nullptr;
  QSet<qint64> inCloud;
  for (const auto& c : cloudRows) inCloud.insert(c.id);
  QHash<qint64, std::optional<bool>> deleted;
  for (const auto& row : localRows)
    if (!inCloud.contains(row.id)) deleted.insert(row.id, deletedInCloud(store, row.id));
  const Merged merged = applyCloudExpenses(localRows, cloudRows, deleted);
  int uploaded = 0;
  if (ExpenseRemoteDataSource* source = remote()) {
    for (const auto& row : merged.upload)
      if (source->create(row).isSuccess()) ++uploaded;
  }
  return {merged.written, uploaded};
}

Result<QList<Expense>> ExpenseRepositoryImpl::getExpenses(const ExpenseListRead& localRead,
                                                          const ExpenseListRead& remoteRead) {
  return takeExpenses(localRead(), localRead, remoteRead);
}

Result<QList<Expense>> ExpenseRepositoryImpl::takeExpenses(const Result<QList<ExpenseModel>>& first,
                                                           const ExpenseListRead& localRead,
                                                           const ExpenseListRead& remoteRead) {
  if (first.isFailure()) return logged("getExpenses", Result<QList<Expense>>(Failure(first.error())));
  // The queue is checked last, so it is read only when the cheaper conditions already allow a
  // merge.
  if (gate_.online() && !gate_.live() && remoteRead && !refresh_.busy() && !hasQueuedExpenseActions())
    mergeLater(first.data(), localRead, remoteRead);
  return Success(toEntities(first.data()));
}

namespace {

// Carries the worker's answers to the step that applies them. It starts as a failure, so a read
// that did not happen cannot pass for an empty cloud.
struct ExpenseCloudRead {
  Result<QList<ExpenseModel>> rows = Failure(QStringLiteral("not read"));
  // The local rows the cloud did not give: whether their tombstone is there (none: unread).
  QHash<qint64, std::optional<bool>> deleted;
};

}  // namespace

void ExpenseRepositoryImpl::mergeLater(const QList<ExpenseModel>& localRows, ExpenseListRead localRead,
                                       ExpenseListRead remoteRead) {
  CloudDocumentStore* store = cloudStore_ ? cloudStore_() : nullptr;
  QList<qint64> localIds;
  // Only the ids travel to the worker, to tell which tombstones to look up; the rows themselves
  // are read again before merging.
  for (const auto& row : localRows) localIds.append(row.id);
  // The first function only reads the cloud and captures no repository; the second works on the
  // local table and the queue through this object.
  refresh_.start(
      [store, localIds, remoteRead] {
        ExpenseCloudRead read;
        read.rows = remoteRead();
        if (read.rows.isFailure()) return read;
        QSet<qint64> inCloud;
        for (const auto& c : read.rows.data()) inCloud.insert(c.id);
        for (qint64 id : localIds)
          if (!inCloud.contains(id)) read.deleted.insert(id, deletedInCloud(store, id));
        return read;
      },
      [this, store, localRead](const ExpenseCloudRead& read) {
        CloudMergeOutcome outcome;
        // An expense written here while the cloud answered waits in the queue: the replay comes first.
        if (read.rows.isFailure() || hasQueuedExpenseActions()) return outcome;
        // Local rows may have changed during the cloud read, so the comparison uses them as they
        // are now. A row added meanwhile has no tombstone answer and is skipped this time.
        const auto now = localRead();
        if (now.isFailure()) return outcome;
        const Merged merged = applyCloudExpenses(now.data(), read.rows.data(), read.deleted);
        outcome.changed = merged.written > 0;
        if (store && !merged.upload.isEmpty()) {
          // Owns a copy of the rows and builds its own data source, so it does not touch the
          // cached one. Results are dropped: a row that failed to upload is still missing or older
          // in the cloud and can be picked up by a later merge.
          outcome.upload = [store, rows = merged.upload] {
            ExpenseRemoteDataSource source(*store);
            for (const auto& row : rows) (void)source.create(row);
          };
        }
        return outcome;
      });
}

// localWrite must throw on failure, hence the OrThrow methods: insert, update and remove turn the
// error into a result, which the lambda would drop, and the transaction would not learn of it.
template <typename Fn>
Result<Unit> ExpenseRepositoryImpl::writeWithAction(Fn&& localWrite, QueuedOperation op, const QString& param) {
  if (!gate_.queue) {
    // No cloud for this store: the local row is the whole write.
    return guarded([&] {
      local_.database().transaction([&] { localWrite(); });
      return Unit{};
    });
  }
  CloudWritePath path(local_.database(), *gate_.queue);
  return path.write([&] { localWrite(); }, makeQueuedAction(op, param));
}

Result<qint64> ExpenseRepositoryImpl::createExpense(const Expense& expense) {
  auto model = guarded([&] { return ExpenseModel::fromEntity(expense); });
  if (model.isFailure()) return logged("createExpense", Result<qint64>(Failure(model.error())));
  ExpenseModel m = model.data();
  // Set before the row is written and the parameter built, so the local row and the queued action
  // carry the same actor. One already on the expense is kept.
  if (!m.actor) m.actor = actor_();
  const auto written =
      writeWithAction([&] { local_.insertOrThrow(m); }, QueuedOperation::createExpense, queuedJsonParam(m.toMap()));
  if (written.isFailure()) return logged("createExpense", Result<qint64>(Failure(written.error())));
  return Success(m.id);
}

// An expense without an id is refused up front, as the update finds its row by id. Unlike
// creating, this adds no actor.
Result<Unit> ExpenseRepositoryImpl::updateExpense(const Expense& expense) {
  if (!expense.id) return Failure(QStringLiteral("ExpenseRepositoryImpl.updateExpense: no id"));
  auto model = guarded([&] { return ExpenseModel::fromEntity(expense); });
  if (model.isFailure()) return logged("updateExpense", Result<Unit>(Failure(model.error())));
  const ExpenseModel m = model.data();
  return logged("updateExpense", writeWithAction([&] { local_.updateOrThrow(m); }, QueuedOperation::updateExpense,
                                                 queuedJsonParam(m.toMap())));
}

// The id is enough for the queued action, since the row's content is no longer needed.
Result<Unit> ExpenseRepositoryImpl::deleteExpense(qint64 id) {
  return logged("deleteExpense",
                writeWithAction([&] { local_.removeOrThrow(id); }, QueuedOperation::deleteExpense, queuedIdParam(id)));
}

namespace {

ExpenseListRead cloudExpensesOf(ExpenseRepositoryImpl& repository, const QString& ownerId) {
  // The cloud read runs on a worker: it takes the store as it is now, not the repository.
  CloudDocumentStore* store = repository.cloudStore();
  return [store, ownerId]() -> Result<QList<ExpenseModel>> {
    // A failure, not an empty list: an empty list would make the local rows look missing from the
    // cloud and send them to upload.
    if (!store) return Failure(QStringLiteral("no cloud"));
    return ExpenseRemoteDataSource(*store).getByUser(ownerId);
  };
}

}  // namespace

// The lambda keeps a reference to the local source and may be called again when a merge finishes,
// so that source must live until then.
Result<QList<Expense>> loadExpenses(ExpenseRepositoryImpl& repository, const QString& ownerId) {
  ExpenseLocalDataSource& local = repository.local();
  return repository.getExpenses([&local, ownerId] { return local.getByUser(ownerId); },
                                cloudExpensesOf(repository, ownerId));
}

// For a caller that has already read the rows: they are not read again for the answer, but the
// local read is still passed on for the merge.
Result<QList<Expense>> takeExpenses(ExpenseRepositoryImpl& repository, const QString& ownerId,
                                    const Result<QList<ExpenseModel>>& localRows) {
  ExpenseLocalDataSource& local = repository.local();
  return repository.takeExpenses(
      localRows, [&local, ownerId] { return local.getByUser(ownerId); }, cloudExpensesOf(repository, ownerId));
}

}  // namespace pos
