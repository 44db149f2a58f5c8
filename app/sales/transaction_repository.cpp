#include "sales/transaction_repository.h"

#include "cloud/cloud_error.h"
#include "cloud/cloud_write_path.h"
#include "cloud/queued_action_vocabulary.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "data/row_keys.h"

namespace pos {

QList<Transaction> toTransactions(const QList<TransactionModel>& models) {
  QList<Transaction> out;
  out.reserve(models.size());
  for (const auto& m : models) out.append(Transaction::fromModel(m));
  return out;
}

TransactionRepositoryImpl::TransactionRepositoryImpl(CloudGate gate, std::shared_ptr<TransactionLocalDataSource> local)
    : gate_(std::move(gate)), local_(std::move(local)) {}

Result<TransactionModel> TransactionRepositoryImpl::createTransaction(TransactionModel model,
                                                                      const std::optional<QString>& receiptPrefix,
                                                                      const TransactionWriteHooks& hooks) {
  AppDatabase& db = local_->database();
  CloudWritePath path(db, gate_);
  auto written = guarded([&] {
    return db.transaction([&] {
      if (hooks.before) hooks.before();
      local_->insertWithLinesInTransaction(model, receiptPrefix);
      // The cloud copy waits in the same transaction: a crash after the commit
      // can never leave a stored sale that the cloud will not receive. Staged
      // before the hook so the sale goes out ahead of the account movements.
      if (gate_.storesActions())
        path.stage(makeQueuedAction(kTransactionRepositoryName, QStringLiteral("createTransaction"),
                                    queuedJsonParam(model.toMap())));
      if (hooks.after) hooks.after(model);
      return model;
    });
  });
  if (written.isFailure()) {
    path.forgetStaged();
    logError(QStringLiteral("TransactionRepositoryImpl.createTransaction: ") + written.error().toString());
    return written;
  }
  // Saved. The cloud writes go now, the sale first; a failed one stays queued
  // and the replay sends it later (the cloud create writes a sale only once).
  // The answer may come after this repository is gone: the handler goes by value.
  path.sendAfterCommit([onDenied = onPermissionDenied_](const QueuedAction& action, const Error& error) {
    logError(QStringLiteral("TransactionRepositoryImpl.createTransaction: cloud write queued: ") + action.method +
             QStringLiteral(": ") + error.toString());
    if (isCloudError(error, cloud_code::kPermissionDenied) && onDenied) onDenied();
  });
  return written;
}

Result<qint64> TransactionRepositoryImpl::maxReceiptSequence(const QString& ownerId, const QString& prefix) {
  return local_->maxNumberSequence(QStringLiteral("receiptNumber"), ownerId, prefix);
}

QSet<qint64> TransactionRepositoryImpl::pendingDeletedIds() {
  if (!gate_.queue) return {};
  const auto all = gate_.queue->local().getAll();
  if (all.isFailure()) return {};
  return queuedIdsOf(all.data(), kTransactionRepositoryName, QStringLiteral("createTransaction"),
                     QStringLiteral("deleteTransaction"))
      .touched;
}

QPair<int, int> TransactionRepositoryImpl::reconcileWithCloud(const QList<TransactionModel>& local,
                                                              const QList<TransactionModel>& cloud, bool syncMissing,
                                                              const QSet<qint64>& pending) {
  int pulled = 0;
  int pushed = 0;
  TransactionRemoteDataSource* source = remote();
  QHash<qint64, const TransactionModel*> byId;
  for (const auto& c : cloud) byId.insert(c.id, &c);
  QSet<qint64> seen;
  for (const auto& row : local) {
    seen.insert(row.id);
    if (pending.contains(row.id)) continue;
    if (const TransactionModel* c = byId.value(row.id, nullptr)) {
      const auto localTime = parseTimestamp(row.updatedAt.value_or(QString()));
      const auto cloudTime = parseTimestamp(c->updatedAt.value_or(QString()));
      if (!localTime || !cloudTime) continue;
      if (*cloudTime > *localTime) {
        if (local_->saveFromCloud(*c).isSuccess()) ++pulled;
      } else if (*localTime > *cloudTime && source) {
        if (source->setTransaction(row).isSuccess()) ++pushed;
      }
    } else if (syncMissing && source) {
      if (source->isDeletedInCloud(row.id)) {
        if (local_->deleteWithLines(row.id).isSuccess()) ++pulled;
      } else if (source->uploadWithLines(row).isSuccess()) {
        ++pushed;
      }
    }
  }
  for (const auto& c : cloud) {
    if (seen.contains(c.id) || pending.contains(c.id)) continue;
    if (local_->saveFromCloud(c).isSuccess()) ++pulled;
  }
  return {pulled, pushed};
}

Result<QList<TransactionModel>> TransactionRepositoryImpl::getTransactions(const ListQuery& query) {
  auto page =
      local_->search(query.ownerId, query.search, query.limit, query.offset, query.orderColumn, query.direction);
  if (page.isFailure()) return page;
  const bool firstPage = query.offset.value_or(0) == 0;
  const bool noText = query.search.value_or(QString()).trimmed().isEmpty();
  if (!gate_.online() || !firstPage || !noText || gate_.live()) return page;
  auto consulted = guarded([&] {
    CloudPage request;
    request.ownerId = query.ownerId;
    request.orderColumn = query.orderColumn;
    request.descending = query.direction.trimmed().toUpper() == QLatin1String("DESC");
    request.limit = query.limit;
    const auto cloud = remote()->getPage(request);
    if (cloud.isFailure()) return page.data();
    const auto counts = reconcileWithCloud(page.data(), cloud.data(), false, pendingDeletedIds());
    if (counts.first > 0) {
      const auto again =
          local_->search(query.ownerId, query.search, query.limit, query.offset, query.orderColumn, query.direction);
      if (again.isSuccess()) return again.data();
    }
    return page.data();
  });
  if (consulted.isFailure()) return page;
  return consulted;
}

Result<std::optional<TransactionModel>> TransactionRepositoryImpl::getTransactionById(qint64 id) {
  auto first = local_->getById(id);
  if (first.isFailure() || !gate_.online()) return first;
  const QSet<qint64> pending = pendingDeletedIds();
  if (pending.contains(id)) return first;
  auto consulted = guarded([&]() -> std::optional<TransactionModel> {
    const auto cloud = remote()->get(id);
    if (cloud.isFailure()) return first.data();
    QList<TransactionModel> localRows;
    if (first.data()) localRows.append(*first.data());
    QList<TransactionModel> cloudRows;
    if (cloud.data()) cloudRows.append(*cloud.data());
    const auto counts = reconcileWithCloud(localRows, cloudRows, true, pending);
    if (counts.first > 0) {
      const auto again = local_->getById(id);
      if (again.isSuccess()) return again.data();
      return cloud.data();
    }
    return first.data();
  });
  if (consulted.isFailure()) return first;
  return consulted;
}

Result<qint64> CreateTransaction::call(const Transaction& transaction) {
  const auto stored = store(transaction);
  if (stored.isFailure()) return Failure(stored.error());
  return Success(stored.data().id);
}

Result<Transaction> CreateTransaction::store(const Transaction& transaction,
                                             const std::optional<QString>& receiptPrefix,
                                             const TransactionWriteHooks& hooks) {
  auto model = guarded([&] { return TransactionModel::fromEntity(transaction); });
  if (model.isFailure()) return Failure(model.error());
  const auto written = repo_->createTransaction(model.data(), receiptPrefix, hooks);
  if (written.isFailure()) return Failure(written.error());
  return Success(Transaction::fromModel(written.data()));
}

Result<QList<Transaction>> GetTransactions::call(const ListQuery& query) {
  const auto rows = repo_->getTransactions(query);
  if (rows.isFailure()) return Failure(rows.error());
  return Success(toTransactions(rows.data()));
}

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
