/*
 * Keeps suppliers in the local database and in step with their cloud copies. A create, update or
 * delete sends its local statement and its queued cloud action through CloudWritePath together,
 * and an update that renames a supplier rewrites its Purchase rows in the same write. A page is
 * answered from the local table, while an online gate that is not live may also start a background
 * read of the cloud's page. The worker half of that read collects facts from the document store,
 * and mergeCloudRead later applies them to the local rows. The queue must hold no supplier action,
 * both when the read starts and when it is merged.
 */
#include "suppliers/supplier_repository.h"

#include <QHash>
#include <QSet>

#include "cloud/cloud_write_path.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/queued_action_vocabulary.h"
#include "cloud/supplier_remote_data_source.h"
#include "data/db/app_database.h"
#include "data/like_pattern.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "suppliers/purchase_repository.h"
#include "suppliers/supplier_balance.h"
#include "suppliers/supplier_names.h"

namespace pos {

namespace {

// The order must stay that of SupplierModel::toMap, whose values are bound by position: a column
// added in one place alone makes the insert fail, and two swapped names would store values under
// the wrong columns.
const QString kColumns = QStringLiteral(
    "\"id\",\"createdById\",\"name\",\"phone\",\"address\",\"nif\",\"nis\",\"rc\",\"ai\",\"notes\",\"email\","
    "\"createdAt\",\"updatedAt\"");

// Takes the values in the map's own iteration order, the same order in which the placeholders are
// counted in insertInTransaction.
QVariantList valuesOf(const SupplierModel& m) {
  QVariantList args;
  for (const auto& [key, value] : m.toMap()) args << value;
  return args;
}

// One row the model refuses fails the whole read, so a caller gets the complete list or an
// exception, never a list with rows silently dropped.
QList<SupplierModel> readSupplierRows(const QList<RowMap>& rows) {
  QList<SupplierModel> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    auto m = SupplierModel::fromMap(row);
    if (m.isFailure()) throw MessageException(m.error().toString());
    out.append(m.data());
  }
  return out;
}

// For writes whose single cloud action is known beforehand. T cannot be deduced from a lambda
// passed as std::function, so callers name it, as in writeLocalAndQueue<Unit>.
template <typename T>
Result<T> writeLocalAndQueue(AppDatabase& db, const CloudGate& gate, const std::function<T()>& localWrite,
                             const QueuedAction& action) {
  return CloudWritePath(db, gate).write(localWrite, action);
}

}  // namespace

// OR REPLACE makes this serve a new supplier and an overwrite alike: with an id already stored,
// the old row is replaced as a whole. The merge relies on that to put a newer cloud version over
// the local one.
void SupplierLocalDataSource::insertInTransaction(const SupplierModel& model) {
  QString sql = QStringLiteral("INSERT OR REPLACE INTO \"Supplier\" (") + kColumns + QStringLiteral(") VALUES (");
  for (const auto& entry : model.toMap()) {
    Q_UNUSED(entry);
    sql += QStringLiteral("?,");
  }
  // The loop leaves a trailing comma, so three entries give "?,?,?," and the last character must
  // go before the bracket closes.
  sql.chop(1);
  sql += QLatin1Char(')');
  // toMap gives the columns in table order.
  db_.run(sql, valuesOf(model));
}

// Rewrites the whole row from the model, so a field left empty in the model overwrites the stored
// one. The id is bound once more at the end for the WHERE clause. Matching no row throws, which
// keeps a cloud action from being queued for a supplier that is not stored here.
void SupplierLocalDataSource::updateInTransaction(const SupplierModel& model) {
  QString sets;
  QVariantList args;
  for (const auto& [key, value] : model.toMap()) {
    if (!sets.isEmpty()) sets += QLatin1Char(',');
    sets += QLatin1Char('"') + key + QStringLiteral("\" = ?");
    args << value;
  }
  args << model.id;
  if (db_.run(QStringLiteral("UPDATE \"Supplier\" SET %1 WHERE id = ?").arg(sets), args) == 0)
    throw MessageException(QStringLiteral("Supplier not found: ") + QString::number(model.id));
}

// The number of deleted rows is not looked at: an id that is already gone counts as deleted.
void SupplierLocalDataSource::deleteInTransaction(qint64 id) {
  db_.run(QStringLiteral("DELETE FROM \"Supplier\" WHERE id = ?"), {id});
}

// A blank search adds no condition and gives the owner's newest suppliers. Otherwise the text may
// stand anywhere in one of six columns; escapeLikeText goes with the ESCAPE clauses, so that a
// typed "%" is looked for as a character and does not match everything.
QList<SupplierModel> SupplierLocalDataSource::readPageOrThrow(AppDatabase& db, const QString& ownerId,
                                                              const QString& search, int limit) {
  const QString text = search.trimmed();
  QString sql = QStringLiteral("SELECT * FROM \"Supplier\" WHERE createdById = ?");
  QVariantList args{ownerId};
  if (!text.isEmpty()) {
    sql += QStringLiteral(
        " AND (name LIKE ? ESCAPE '\\' OR phone LIKE ? ESCAPE '\\' OR email LIKE ? ESCAPE '\\' OR nif LIKE ? "
        "ESCAPE '\\' OR nis LIKE ? ESCAPE '\\' OR rc LIKE ? ESCAPE '\\')");
    const QString pattern = QLatin1Char('%') + escapeLikeText(text) + QLatin1Char('%');
    // One pattern for each of the six LIKE placeholders above. The count must change with the
    // conditions, or the limit bound after them lands on the wrong placeholder.
    for (int i = 0; i < 6; ++i) args << pattern;
  }
  sql += QStringLiteral(" ORDER BY \"createdAt\" DESC LIMIT ?");
  args << limit;
  return readSupplierRows(db.select(sql, args));
}

Result<QList<SupplierModel>> SupplierLocalDataSource::getPage(const QString& ownerId, const QString& search,
                                                              int limit) {
  return guarded([&] { return readPageOrThrow(db_, ownerId, search, limit); });
}

// An unknown id is a success holding nothing; a failure means the database or the row could not be
// read. Callers have to test both before using the model.
Result<std::optional<SupplierModel>> SupplierLocalDataSource::getById(qint64 id) {
  return guarded([&]() -> std::optional<SupplierModel> {
    const auto row = db_.selectOne(QStringLiteral("SELECT * FROM \"Supplier\" WHERE id = ? LIMIT 1"), {id});
    if (!row) return std::nullopt;
    return readSupplierRows({*row}).first();
  });
}

SupplierRepositoryImpl::SupplierRepositoryImpl(CloudGate gate, std::shared_ptr<SupplierLocalDataSource> local)
    : gate_(std::move(gate)), local_(std::move(local)) {}

Result<qint64> SupplierRepositoryImpl::createSupplier(const Supplier& supplier) {
  const SupplierModel model = SupplierModel::fromEntity(supplier);
  return writeLocalAndQueue<qint64>(
      local_->database(), gate_,
      [&] {
        local_->insertInTransaction(model);
        return model.id;
      },
      makeQueuedAction(QueuedOperation::createSupplier, queuedJsonParam(model.toMap())));
}

// The purchase actions a rename needs are known only once the rows have been found, so actions are
// staged on the path during the local write and the list handed to write stays empty. The
// purchases are staged before the supplier itself.
Result<Unit> SupplierRepositoryImpl::updateSupplier(const Supplier& supplier) {
  const SupplierModel model = SupplierModel::fromEntity(supplier);
  CloudWritePath path(local_->database(), gate_);
  return path.write(
      [&] {
        // Read before the update, which overwrites the old name that the purchases are searched
        // by. If this read fails, the supplier is still updated but no purchase is moved.
        const auto before = local_->getById(model.id);
        local_->updateInTransaction(model);
        if (before.isSuccess() && before.data())
          renamePurchasesInTransaction(model.createdById, before.data()->name, model, path);
        path.stage(makeQueuedAction(QueuedOperation::updateSupplier, queuedJsonParam(model.toMap())));
      },
      QList<QueuedAction>{});
}

// Purchases, returns and payments name their supplier, and balances are summed
// by that name: a renamed supplier takes its rows along, or its debt would stay
// under the old name. Each moved row is an ordinary write (captured for linked
// devices, queued for the cloud). Rows stay where they are when another
// supplier of the store still bears the old name, since they may be its.
void SupplierRepositoryImpl::renamePurchasesInTransaction(const QString& ownerId, const QString& oldName,
                                                          const SupplierModel& renamed, CloudWritePath& path) {
  AppDatabase& db = local_->database();
  const QString from = normalizedSupplierName(oldName);
  // A change of case or outer spaces keeps the same normal form, so "ACME " renamed to "Acme" is
  // "acme" on both sides and its account needs no move. A blank old name has no account to move.
  if (from.isEmpty() || from == normalizedSupplierName(renamed.name)) return;
  for (const RowMap& other : db.select(
           QStringLiteral("SELECT name FROM \"Supplier\" WHERE createdById = ? AND id <> ?"), {ownerId, renamed.id}))
    if (normalizedSupplierName(other.value(QStringLiteral("name")).toString()) == from) return;
  // All moved rows share one time, the supplier's own updatedAt when it has one, so that they
  // count as changed together with it.
  const QString at = renamed.updatedAt.value_or(syncedNowText());
  const auto rows = db.select(
      QStringLiteral("SELECT id, supplierName FROM \"Purchase\" WHERE createdById = ? AND supplierName IS NOT NULL"),
      {ownerId});
  for (const RowMap& row : rows) {
    // Compared here and not in the SQL because the normal form is made in C++: rows stored as
    // "Acme" and "ACME " both have to move.
    if (normalizedSupplierName(row.value(QStringLiteral("supplierName")).toString()) != from) continue;
    const QVariant id = row.value(QStringLiteral("id"));
    db.run(QStringLiteral("UPDATE \"Purchase\" SET supplierName = ?, updatedAt = ? WHERE id = ?"),
           {renamed.name, at, id});
    // Read back after the update, so that the queued document is the full row with its new name
    // and time. A row that cannot be turned into a model throws and abandons the rename together
    // with the supplier's update.
    const auto stored = db.selectOne(QStringLiteral("SELECT * FROM \"Purchase\" WHERE id = ?"), {id});
    auto purchase = PurchaseModel::fromMap(*stored);
    if (purchase.isFailure()) throw MessageException(purchase.error().toString());
    path.stage(makeQueuedAction(QueuedOperation::updatePurchase, queuedJsonParam(purchase.data().toDocument())));
  }
}

// Removes the supplier's row alone. Its purchases and payments keep the name, so the account
// summed from them outlives the supplier.
Result<Unit> SupplierRepositoryImpl::deleteSupplier(qint64 id) {
  return writeLocalAndQueue<Unit>(
      local_->database(), gate_,
      [&] {
        local_->deleteInTransaction(id);
        return Unit{};
      },
      makeQueuedAction(QueuedOperation::deleteSupplier, queuedIdParam(id)));
}

// The cloud is asked first, but its answer is merged later: the list returned here is the local
// one, and a failed cloud read does not make it fail.
Result<QList<Supplier>> SupplierRepositoryImpl::getPage(const QString& ownerId, const std::optional<QString>& search,
                                                        int limit) {
  askCloudPage(ownerId, limit);
  auto page = local_->getPage(ownerId, search.value_or(QString()), limit);
  if (page.isFailure()) return Failure(page.error());
  QList<Supplier> out;
  for (const auto& m : page.data()) out.append(Supplier::fromModel(m));
  return Success(out);
}

void SupplierRepositoryImpl::askCloudPage(const QString& ownerId, int limit) {
  if (gate_.online() && !gate_.live()) mergeWithCloud(ownerId, limit);
}

// A local supplier the cloud's page did not hold, as the cloud knows it.
enum class SupplierCloudAbsence { unread, deleted, missing, elsewhere };

struct SupplierCloudRead {
  // Starts as a failure, so a result that was never filled in cannot pass for an empty cloud page.
  Result<QList<SupplierModel>> page = Failure(QStringLiteral("not read"));
  QHash<qint64, SupplierCloudAbsence> absent;
};

// The first function given to refresh_ runs on the worker and uses copies and the document store,
// not the local database. The second receives its result and does the database work. A refresh
// still running makes this call do nothing.
void SupplierRepositoryImpl::mergeWithCloud(const QString& ownerId, int limit) {
  // A queued supplier action (or a queue that cannot be read) means the cloud
  // is behind this device: the replay comes first.
  if (supplierActionsWait() || refresh_.busy()) return;
  const auto before = local_->getPage(ownerId, QString(), limit);
  if (before.isFailure()) return;
  // The worker needs these ids to ask about local suppliers absent from the cloud's page.
  QList<qint64> localIds;
  for (const auto& l : before.data()) localIds.append(l.id);
  CloudDocumentStore* store = &gate_.queue->store();
  CloudPage request;
  request.ownerId = ownerId;
  request.limit = limit;
  refresh_.start(
      [store, request, localIds] {
        SupplierCloudRead read;
        SupplierRemoteDataSource remote(*store);
        read.page = remote.getPage(request);
        if (read.page.isFailure()) return read;
        QSet<qint64> inCloud;
        for (const auto& c : read.page.data()) inCloud.insert(c.id);
        for (qint64 id : localIds) {
          if (inCloud.contains(id)) continue;
          // Stays unread when a lookup fails, and unread leads to neither a deletion nor an
          // upload. The deletion marker is asked for before the document: a supplier with a marker
          // must not be taken for one the cloud has yet to receive.
          SupplierCloudAbsence state = SupplierCloudAbsence::unread;
          const auto marker = store->get(cloudDeletionMarker(cloud_collection::kSupplier, id));
          if (marker.isSuccess() && marker.data().exists) {
            state = SupplierCloudAbsence::deleted;
          } else if (marker.isSuccess()) {
            const auto doc = store->get(documentRef(cloud_collection::kSupplier, id));
            if (doc.isSuccess())
              state = doc.data().exists ? SupplierCloudAbsence::elsewhere : SupplierCloudAbsence::missing;
          }
          read.absent.insert(id, state);
        }
        return read;
      },
      [this, store, ownerId, limit](const SupplierCloudRead& read) {
        return mergeCloudRead(store, ownerId, limit, read);
      });
}

// A queue that cannot be read counts as one with waiting actions, which holds the merge back
// instead of risking an overwrite of an unsent change.
bool SupplierRepositoryImpl::supplierActionsWait() {
  const auto waiting = gate_.queue->local().entityIdsFor(queued_repo::kSupplier);
  return waiting.isFailure() || !waiting.data().isEmpty();
}

// For a supplier on both pages the newer updatedAt wins: a newer cloud row is written here, a
// newer local one is gathered for upload. Rows are written in separate transactions, so an error
// part way keeps the earlier ones, and the outcome still reports them as changed.
CloudMergeOutcome SupplierRepositoryImpl::mergeCloudRead(CloudDocumentStore* store, const QString& ownerId, int limit,
                                                         const SupplierCloudRead& read) {
  const Result<QList<SupplierModel>>& cloud = read.page;
  CloudMergeOutcome outcome;
  if (cloud.isFailure()) {
    logError(QStringLiteral("SupplierRepositoryImpl.getPage: cloud merge: ") + cloud.error().toString());
    return outcome;
  }
  // A supplier written here while the cloud answered waits in the queue: the replay comes first.
  if (supplierActionsWait()) return outcome;
  QList<SupplierModel> toUpdate;
  QList<SupplierModel> toCreate;
  auto done = guarded([&]() -> Unit {
    // The rows as they are now, not as they were when the read left.
    const auto local = local_->getPage(ownerId, QString(), limit);
    if (local.isFailure()) return Unit{};
    QHash<qint64, SupplierModel> localById;
    for (const auto& l : local.data()) localById.insert(l.id, l);
    AppDatabase& db = local_->database();
    for (const auto& c : cloud.data()) {
      const auto it = localById.constFind(c.id);
      if (it == localById.constEnd()) {
        db.transaction([&] { local_->insertInTransaction(c); });
        outcome.changed = true;
        continue;
      }
      const NewerSide newer = newerSide(it->updatedAt, c.updatedAt);
      if (newer == NewerSide::remote) {
        db.transaction([&] { local_->insertInTransaction(c); });
        outcome.changed = true;
      } else if (newer == NewerSide::local) {
        // Uploads are gathered and not sent here, so no cloud call is made while the local rows
        // are being merged.
        toUpdate.append(*it);
      }
      // Whatever is left in the map after the loop is a local supplier missing from the cloud's
      // page.
      localById.remove(c.id);
    }
    // Local suppliers the cloud page does not hold; one made since the read is left for the next.
    for (const auto& l : std::as_const(localById)) {
      // An id the worker was not asked about has no entry and falls back to unread, so it is left
      // alone.
      switch (read.absent.value(l.id, SupplierCloudAbsence::unread)) {
        case SupplierCloudAbsence::deleted:
          db.transaction([&] { local_->deleteInTransaction(l.id); });
          outcome.changed = true;
          break;
        case SupplierCloudAbsence::missing: toCreate.append(l); break;
        case SupplierCloudAbsence::unread:
        case SupplierCloudAbsence::elsewhere:  // beyond the page: left to the mirror
          break;
      }
    }
    return Unit{};
  });
  if (done.isFailure())
    logError(QStringLiteral("SupplierRepositoryImpl.getPage: cloud merge: ") + done.error().toString());
  if (!toUpdate.isEmpty() || !toCreate.isEmpty()) {
    // Called after this function has returned, hence the lists are captured by value. A failed
    // upload is not reported and leaves the local row as it is.
    outcome.upload = [store, toUpdate, toCreate] {
      SupplierRemoteDataSource remote(*store);
      for (const auto& m : toUpdate) (void)remote.update(m);
      for (const auto& m : toCreate) (void)remote.create(m);
    };
  }
  return outcome;
}

}  // namespace pos
