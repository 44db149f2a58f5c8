/*
 * Saves purchases locally together with the matching cloud action, and reads them back with cloud
 * rows merged in behind. A create rewrites its model inside the transaction, so its action is
 * built there, while an update's action is built beforehand. Reads answer from the local table at
 * once, and a background read may store newer rows for a later reload. The small call classes at
 * the end work through the repository.
 */
#include "suppliers/purchase_repository.h"

#include <QSet>

#include "cloud/cloud_write_path.h"
#include "cloud/purchase_remote_data_source.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/queued_action_vocabulary.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "suppliers/purchase_numbers.h"
#include "suppliers/supplier_balance.h"

namespace pos {

PurchaseRepositoryImpl::PurchaseRepositoryImpl(CloudGate gate, std::shared_ptr<PurchaseLocalDataSource> local)
    : gate_(std::move(gate)), local_(std::move(local)) {}

Result<Purchase> PurchaseRepositoryImpl::createPurchase(const Purchase& purchase,
                                                        const std::optional<QString>& numberPrefix) {
  AppDatabase& db = local_->database();
  auto indexed = guarded([&] {
    local_->ensureIndexes();
    return Unit{};
  });
  // An index failure is logged and the save goes on, since this step runs in its own guarded call
  // outside the transaction.
  if (indexed.isFailure()) logError(QStringLiteral("PurchaseRepositoryImpl: index: ") + indexed.error().toString());
  PurchaseModel model = PurchaseModel::fromEntity(purchase);
  CloudWritePath path(db, gate_);
  auto written = guarded([&] {
    return db.transaction([&] {
      // This call changes model, so it must come before the stage and fromModel, which both read
      // the purchase as stored.
      local_->createInTransaction(model, numberPrefix);
      // The action carries the purchase as stored, lines rewritten.
      path.stage(makeQueuedAction(QueuedOperation::createPurchase, queuedJsonParam(model.toDocument())));
      return Purchase::fromModel(model);
    });
  });
  if (written.isFailure()) {
    // The local save failed, so the staged action is dropped; otherwise the cloud could be told of
    // a purchase the local table does not hold.
    path.forgetStaged();
    logError(QStringLiteral("PurchaseRepositoryImpl.createPurchase: ") + written.error().toString());
    return written;
  }
  path.sendAfterCommit();
  return written;
}

Result<Unit> PurchaseRepositoryImpl::updatePurchase(const Purchase& purchase) {
  AppDatabase& db = local_->database();
  const PurchaseModel model = PurchaseModel::fromEntity(purchase);
  return CloudWritePath(db, gate_).write(
      [&] { local_->updateInTransaction(model); },
      makeQueuedAction(QueuedOperation::updatePurchase, queuedJsonParam(model.toDocument())));
}

Result<QList<Purchase>> PurchaseRepositoryImpl::getPurchasesByUser(const QString& ownerId) {
  auto local = local_->getPurchasesByUser(ownerId);
  if (local.isFailure()) return local;
  if (gate_.online() && !gate_.live()) mergeWithCloud(ownerId);
  return local;
}

// The reading lambda captures the remote pointer and a copy of ownerId rather than this. The
// second lambda sets changed once at least one row was stored, so a merge that brings nothing
// newer reports no change.
void PurchaseRepositoryImpl::mergeWithCloud(const QString& ownerId) {
  PurchaseRemoteDataSource* remote = &gate_.queue->purchases();
  refresh_.start([remote, ownerId] { return remote->listForStore(ownerId); },
                 [this](const Result<QList<PurchaseModel>>& cloud) {
                   CloudMergeOutcome outcome;
                   if (cloud.isFailure()) return outcome;
                   // A purchase saved here whose cloud copy still waits in the queue stays as it is.
                   for (const auto& c : cloud.data()) {
                     const auto stored = local_->upsertIfNewer(c);
                     if (stored.isFailure())
                       logError(QStringLiteral("PurchaseRepositoryImpl: keep cloud row: ") + stored.error().toString());
                     else if (stored.data())
                       outcome.changed = true;
                   }
                   return outcome;
                 });
}

Result<QList<Purchase>> PurchaseRepositoryImpl::getPurchasesPage(const QString& ownerId,
                                                                 const std::optional<QString>& search) {
  auto all = getPurchasesByUser(ownerId);
  if (all.isFailure()) return all;
  QList<Purchase> out;
  for (const auto& p : all.data())
    if (!isPaymentRow(p) && purchaseMatchesText(p, search.value_or(QString()))) out.append(p);
  return Success(out);
}

QString PurchaseNumbers::prefix(const QDate& date, bool isReturn) const {
  const QString code = DocumentNumberService(nullptr, codes_).deviceCode();
  return isReturn ? supplierReturnNumberPrefix(date, code) : purchaseNumberPrefix(code, date.year());
}

// With 41 as the highest sequence under "AB-P-2026-" this gives "AB-P-2026-00042". Nothing is
// reserved, so another save can take the number before this one does.
std::optional<QString> PurchaseNumbers::nextPurchaseNumber(const QString& ownerId, const QDate& date,
                                                           bool isReturn) const {
  const QString p = prefix(date, isReturn);
  const auto seq = repo_->maxNumberSequence(ownerId, p);
  if (seq.isFailure()) return std::nullopt;
  return p + purchaseSequenceText(seq.data() + 1);
}

Result<qint64> CreatePurchase::call(const Purchase& purchase) {
  auto stored = repo_->createPurchase(purchase);
  if (stored.isFailure()) return Failure(stored.error());
  return Success(stored.data().id);
}

Result<QList<Purchase>> GetUserPurchases::call(const QString& ownerId) {
  auto all = repo_->getPurchasesByUser(ownerId);
  if (all.isFailure()) return all;
  return Success(purchasesWithoutPayments(std::move(all.data())));
}

}  // namespace pos
