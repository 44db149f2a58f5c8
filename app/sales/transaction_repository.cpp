/*
 * Stores sales in the local database together with their queued cloud write, and reads them back
 * while merging in what the cloud holds. Reads answer from local rows at once; a background fetch
 * then runs, and its result goes through reconcile, which decides row by row which copy wins. Rows
 * that must go up are collected during the merge and sent afterwards. The ids with queued cloud
 * writes are shared by these paths: a merge leaves them alone. The use-case classes at the end
 * turn entities into models and back, and pass failures on as Result.
 */
#include "sales/transaction_repository.h"

#include "cloud/cloud_error.h"
#include "cloud/cloud_layout.h"
#include "cloud/cloud_write_path.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/queued_action_vocabulary.h"
#include "cloud/transaction_remote_data_source.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "data/sliced_read.h"

namespace pos {

// Each creator is compared with the last one seen, so only neighbouring rows share: creators A, A,
// B, A give three objects, not two. A row without a creator does not break a run.
QList<Transaction> toTransactions(const QList<TransactionModel>& models) {
  QList<Transaction> out;
  out.reserve(models.size());
  // A page of a day's sales carries the same profile on each: made once and
  // shared, a row holds a pointer to it instead of a copy.
  const UserModel* lastProfile = nullptr;
  SharedOptional<User> lastCreator;
  for (const auto& m : models) {
    Transaction t = Transaction::fromModel(m);
    if (m.createdBy) {
      if (lastProfile && *lastProfile == *m.createdBy)
        t.createdBy = lastCreator;
      else
        lastCreator = t.createdBy;
      // Points into `models`, which outlives the loop. It moves on only after the comparison
      // above, otherwise each profile would be compared with itself.
      lastProfile = &*m.createdBy;
    }
    out.append(std::move(t));
  }
  return out;
}

// Throws instead of returning a Result: a failed slice leaves the database transaction as an
// exception and reaches the caller.
QList<Transaction> readTransactionsInSlices(TransactionLocalDataSource& local, AppDatabase& db, const ListQuery& q,
                                            TransactionLocalDataSource::UnreadableLines unreadable) {
  constexpr int kSlice = 256;
  // One transaction spans all slices, because each is found by offset: a sale added between two
  // reads would shift the rows and repeat one at the slice border.
  return db.transaction([&] {
    return readInSlices(q.limit, q.offset.value_or(0), kSlice, [&](int count, int from) {
      const auto page = local.search(q.ownerId, q.search, count, from, q.orderColumn, q.direction, unreadable);
      if (page.isFailure()) throw ErrorException(page.error());
      return toTransactions(page.data());
    });
  });
}

TransactionRepositoryImpl::TransactionRepositoryImpl(CloudGate gate, std::shared_ptr<TransactionLocalDataSource> local)
    : gate_(std::move(gate)), local_(std::move(local)) {}

// `model` is taken by value because the insert writes the receipt number into it; the copy
// returned is the one that carries that number.
Result<TransactionModel> TransactionRepositoryImpl::createTransaction(TransactionModel model,
                                                                      const std::optional<QString>& receiptPrefix,
                                                                      const TransactionWriteHooks& hooks) {
  AppDatabase& db = local_->database();
  CloudWritePath path(db, gate_);
  // The insert and both hooks may throw. Inside guarded this becomes a failed Result, and since
  // the hooks run within the transaction, a throw from either one also gives up the sale.
  auto written = guarded([&] {
    return db.transaction([&] {
      if (hooks.before) hooks.before();
      local_->insertWithLinesInTransaction(model, receiptPrefix);
      // The cloud copy waits in the same transaction: a crash after the commit
      // can never leave a stored sale that the cloud will not receive. Staged
      // before the hook so the sale goes out ahead of the account movements.
      if (gate_.storesActions())
        path.stage(makeQueuedAction(QueuedOperation::createTransaction, queuedJsonParam(model.toMap())));
      // Runs after the insert, so the hook sees the receipt number already set, and before the
      // commit, so its own writes stand or fall with the sale.
      if (hooks.after) hooks.after(model);
      return model;
    });
  });
  if (written.isFailure()) {
    // The staged action describes a sale that was not stored; it must be dropped so that the cloud
    // never gets it.
    path.forgetStaged();
    logError(QStringLiteral("TransactionRepositoryImpl.createTransaction: ") + written.error().toString());
    return written;
  }
  // Saved. The cloud writes go now, the sale first; a failed one stays queued
  // and the replay sends it later (the cloud create writes a sale only once).
  // The answer may come after this repository is gone: the handler goes by value.
  path.sendAfterCommit(sendFailureHandler());
  return written;
}

// Logs each failed send, and calls the denial callback only for a permission error and only when
// one was set. The callback is copied when the handler is made, so a later change of the member
// does not reach handlers already given out.
QueuedActionRepositoryImpl::SendFailure TransactionRepositoryImpl::sendFailureHandler() const {
  return [onDenied = onPermissionDenied_](const QueuedAction& action, const Error& error) {
    logError(QStringLiteral("TransactionRepositoryImpl.createTransaction: cloud write queued: ") + action.method +
             QStringLiteral(": ") + error.toString());
    if (isCloudError(error, cloud_code::kPermissionDenied) && onDenied) onDenied();
  };
}

// For actions staged elsewhere: the path made here has staged nothing itself, so each action is
// first handed to the queue and then sent with the same failure handling as a new sale. Returns 0
// without a queue or with an empty list.
int TransactionRepositoryImpl::sendStaged(const QList<QueuedAction>& staged) {
  if (!gate_.queue || staged.isEmpty()) return 0;
  for (const QueuedAction& action : staged) gate_.queue->holdUntilCommit(action);
  return CloudWritePath(local_->database(), gate_).sendAfterCommit(sendFailureHandler());
}

Result<qint64> TransactionRepositoryImpl::maxReceiptSequence(const QString& ownerId, const QString& prefix) {
  return local_->maxNumberSequence(QStringLiteral("receiptNumber"), ownerId, prefix);
}

// Covers more than the name says: the queue is searched with both the create and the delete
// method, and the touched ids are taken. Without a queue nothing is pending and the set is empty.
QSet<qint64> TransactionRepositoryImpl::pendingDeletedIds() {
  if (!gate_.queue) return {};
  const auto all = gate_.queue->local().getAll();
  if (all.isFailure()) return {};
  return queuedIdsOf(all.data(), queued_repo::kTransaction, queuedMethod(QueuedOperation::createTransaction),
                     queuedMethod(QueuedOperation::deleteTransaction))
      .touched;
}

// Returns rows changed here and rows accepted by the other side. With local ids 1, 2, 3, cloud ids
// 2, 3, 4 and 3 pending: 2 is compared by update time, 3 is skipped, 4 is saved here, and 1 goes
// to `side.deleted`. A callback left empty in `side` switches its step off.
QPair<int, int> TransactionRepositoryImpl::reconcile(const QList<TransactionModel>& local,
                                                     const QList<TransactionModel>& cloud, const QSet<qint64>& pending,
                                                     const CloudSide& side) {
  int pulled = 0;
  int pushed = 0;
  QHash<qint64, const TransactionModel*> byId;
  // Holds pointers into `cloud`, so that list must stay unchanged until the merge ends.
  for (const auto& c : cloud) byId.insert(c.id, &c);
  QSet<qint64> seen;
  for (const auto& row : local) {
    seen.insert(row.id);
    if (pending.contains(row.id)) continue;
    if (const TransactionModel* c = byId.value(row.id, nullptr)) {
      // When neither side is newer, both copies stay as they are and nothing is counted.
      const NewerSide newer = newerSide(row.updatedAt, c->updatedAt);
      if (newer == NewerSide::remote) {
        if (local_->saveFromCloud(*c).isSuccess()) ++pulled;
      } else if (newer == NewerSide::local && side.set) {
        if (side.set(row)) ++pushed;
      }
    } else if (side.deleted) {
      // Absence from the cloud list does not prove a deletion, as the list may be just one page,
      // so the cloud's own answer decides. True removes the local row and counts as pulled; false
      // sends the row up with its lines.
      const std::optional<bool> gone = side.deleted(row.id);
      if (!gone) continue;  // unread: neither dropped nor sent back
      if (*gone) {
        if (local_->deleteWithLines(row.id).isSuccess()) ++pulled;
      } else if (side.upload && side.upload(row)) {
        ++pushed;
      }
    }
  }
  for (const auto& c : cloud) {
    // The pending check matters here too: a sale deleted locally whose cloud delete still waits
    // would otherwise be brought back.
    if (seen.contains(c.id) || pending.contains(c.id)) continue;
    if (local_->saveFromCloud(c).isSuccess()) ++pulled;
  }
  return {pulled, pushed};
}

// Unlike the refreshes below, this makes its cloud calls during the merge itself, on the calling
// thread. Without a remote source it still saves newer cloud rows locally but sends nothing.
QPair<int, int> TransactionRepositoryImpl::reconcileWithCloud(const QList<TransactionModel>& local,
                                                              const QList<TransactionModel>& cloud, bool syncMissing,
                                                              const QSet<qint64>& pending) {
  TransactionRemoteDataSource* source = remote();
  CloudSide side;
  if (source) {
    side.set = [source](const TransactionModel& row) { return source->setTransaction(row).isSuccess(); };
    side.upload = [source](const TransactionModel& row) { return source->uploadWithLines(row).isSuccess(); };
    // With `syncMissing` false, rows found only here are left alone: the upload callback is
    // reached only after a deletion answer.
    if (syncMissing) side.deleted = [source](qint64 id) { return source->isDeletedInCloud(id); };
  }
  return reconcile(local, cloud, pending, side);
}

namespace {

// The rows a merge on the UI thread found newer here, sent afterwards on a worker.
struct TransactionPushes {
  QList<TransactionModel> set;
  // Rows the cloud neither has nor reports as deleted; they go up with their lines, while those in
  // `set` go through setTransaction.
  QList<TransactionModel> upload;
};

// Gives an empty function when there is nothing to send. The rows are copied into the returned
// one, since it runs after the merge's own lists are gone. Send results are ignored: a row that
// stays newer here is picked again by a later merge.
std::function<void()> sendPushes(TransactionRemoteDataSource* source, const TransactionPushes& pushes) {
  if (!source || (pushes.set.isEmpty() && pushes.upload.isEmpty())) return {};
  return [source, pushes] {
    for (const auto& row : pushes.set) (void)source->setTransaction(row);
    for (const auto& row : pushes.upload) (void)source->uploadWithLines(row);
  };
}

struct TransactionRowRead {
  // Starts as a failure, so a read that was never filled in makes the merge stop instead of
  // passing for "no such row".
  Result<std::optional<TransactionModel>> row = Failure(QStringLiteral("not read"));
  std::optional<bool> deleted;  // read only when the cloud has no such row
};

}  // namespace

// The page returned is the local one from before the refresh; later changes are announced through
// listenCloud. A failed local read starts no refresh.
Result<QList<TransactionModel>> TransactionRepositoryImpl::getTransactions(const ListQuery& query) {
  // A sale line that does not read leaves the rest of the history shown; the
  // merge with the cloud below reads strictly, so such a sale is neither
  // sent nor replaced.
  auto page = local_->search(query.ownerId, query.search, query.limit, query.offset, query.orderColumn,
                             query.direction, TransactionLocalDataSource::UnreadableLines::leaveOut);
  if (page.isFailure()) return page;
  refreshFromCloud(query);
  return page;
}

void TransactionRepositoryImpl::refreshFromCloud(const ListQuery& query) {
  const bool firstPage = query.offset.value_or(0) == 0;
  const bool noText = query.search.value_or(QString()).trimmed().isEmpty();
  // The cloud request carries neither offset nor search text, so it can only be matched with the
  // first unfiltered page. An offset of 50 or the text "12" skips the refresh; a search of blanks
  // counts as none.
  if (!gate_.online() || !firstPage || !noText || gate_.live() || !remote()) return;
  CloudPage request;
  request.ownerId = query.ownerId;
  request.orderColumn = query.orderColumn;
  request.descending = query.direction.trimmed().toUpper() == QLatin1String("DESC");
  request.limit = query.limit;
  TransactionRemoteDataSource* source = remote();
  // The fetch captures only the source and a copy of the request, not this object; the merge,
  // which needs the local database, comes in the second function.
  pageRefresh_.start([source, request] { return source->getPage(request); },
                     [this, source, query](const Result<QList<TransactionModel>>& cloud) {
                       CloudMergeOutcome outcome;
                       if (cloud.isFailure()) return outcome;
                       // The page as it is now: a sale made while the cloud answered is in it.
                       const auto now = local_->search(query.ownerId, query.search, query.limit, query.offset,
                                                       query.orderColumn, query.direction);
                       if (now.isFailure()) return outcome;
                       TransactionPushes pushes;
                       CloudSide side;
                       // Only collects the row, so true means "taken", not "sent". No deletion
                       // callback is set: a local row absent from this limited page is left as it
                       // is.
                       side.set = [&pushes](const TransactionModel& row) {
                         pushes.set.append(row);
                         return true;
                       };
                       const auto counts = reconcile(now.data(), cloud.data(), pendingDeletedIds(), side);
                       // Only rows pulled in alter what is shown here; pushes leave the local data
                       // as it was.
                       outcome.changed = counts.first > 0;
                       outcome.upload = sendPushes(source, pushes);
                       return outcome;
                     });
}

Result<std::optional<TransactionModel>> TransactionRepositoryImpl::getTransactionById(qint64 id) {
  auto first = local_->getById(id);
  if (first.isFailure() || !gate_.online() || !remote()) return first;
  // With a queued write for this id the cloud copy may be behind, so the local row is final for
  // now.
  if (pendingDeletedIds().contains(id)) return first;
  TransactionRemoteDataSource* source = remote();
  rowRefresh_.start(
      [source, id] {
        TransactionRowRead read;
        read.row = source->get(id);
        // The deletion question costs a second request, so it is asked only when the cloud
        // answered and had no such row.
        if (read.row.isSuccess() && !read.row.data()) read.deleted = source->isDeletedInCloud(id);
        return read;
      },
      [this, source, id](const TransactionRowRead& read) {
        CloudMergeOutcome outcome;
        if (read.row.isFailure()) return outcome;
        // Read again because an action for this id may have been queued while the cloud was
        // answering.
        const QSet<qint64> pending = pendingDeletedIds();
        if (pending.contains(id)) return outcome;
        const auto now = local_->getById(id);
        if (now.isFailure()) return outcome;
        // Lists of zero or one row let a single sale follow the same rules as a page. A local row
        // with no cloud row is deleted here when `deleted` is true, uploaded when false, and kept
        // untouched when the answer is missing.
        QList<TransactionModel> localRows;
        if (now.data()) localRows.append(*now.data());
        QList<TransactionModel> cloudRows;
        if (read.row.data()) cloudRows.append(*read.row.data());
        TransactionPushes pushes;
        CloudSide side;
        side.set = [&pushes](const TransactionModel& row) {
          pushes.set.append(row);
          return true;
        };
        side.upload = [&pushes](const TransactionModel& row) {
          pushes.upload.append(row);
          return true;
        };
        const std::optional<bool> deleted = read.deleted;
        // The answer was already fetched with the row, so the merge makes no cloud call; the id
        // can be ignored as there is just one row.
        side.deleted = [deleted](qint64) { return deleted; };
        const auto counts = reconcile(localRows, cloudRows, pending, side);
        outcome.changed = counts.first > 0;
        outcome.upload = sendPushes(source, pushes);
        return outcome;
      });
  return first;
}

void TransactionRepositoryImpl::listenCloud(QObject* context, std::function<void()> onChanged) {
  // Copied here and moved on the next line; the other order would leave this listener with an
  // emptied function.
  pageRefresh_.listen(context, onChanged);
  rowRefresh_.listen(context, std::move(onChanged));
}

Result<qint64> CreateTransaction::call(const Transaction& transaction) {
  const auto stored = store(transaction);
  if (stored.isFailure()) return Failure(stored.error());
  return Success(stored.data().id);
}

Result<Transaction> CreateTransaction::store(const Transaction& transaction,
                                             const std::optional<QString>& receiptPrefix,
                                             const TransactionWriteHooks& hooks) {
  // The conversion may throw, so it is guarded and ends the call before any database transaction
  // is opened.
  auto model = guarded([&] { return TransactionModel::fromEntity(transaction); });
  if (model.isFailure()) return Failure(model.error());
  const auto written = repo_->createTransaction(model.data(), receiptPrefix, hooks);
  if (written.isFailure()) return Failure(written.error());
  // Built from the written model, not from the argument, so the caller gets the receipt number
  // taken during the insert.
  return Success(Transaction::fromModel(written.data()));
}

Result<QList<Transaction>> GetTransactions::call(const ListQuery& query) {
  const auto rows = repo_->getTransactions(query);
  if (rows.isFailure()) return Failure(rows.error());
  return Success(toTransactions(rows.data()));
}

// A missing sale is a success holding no value; failure is kept for a read that went wrong.
Result<std::optional<Transaction>> GetTransactionById::call(qint64 id) {
  const auto row = repo_->getTransactionById(id);
  if (row.isFailure()) return Failure(row.error());
  if (!row.data()) return Success(std::optional<Transaction>());
  return Success(std::optional<Transaction>(Transaction::fromModel(*row.data())));
}

Result<QList<Transaction>> GetSaleReturns::call(qint64 saleId) {
  const auto rows = repo_->getSaleReturns(saleId);
  if (rows.isFailure()) return Failure(rows.error());
  return Success(toTransactions(rows.data()));
}

}  // namespace pos
