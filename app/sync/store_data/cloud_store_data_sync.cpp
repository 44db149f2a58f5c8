#include "sync/store_data/cloud_store_data_sync.h"

#include <QElapsedTimer>
#include <QSet>
#include <functional>

#include "cloud/cloud_document_store.h"
#include "cloud/cloud_layout.h"
#include "cloud/cloud_values.h"
#include "data/row_keys.h"
#include "sync/store_data/store_data_part.h"

namespace pos {
namespace {

struct PushItem {
  const QString* table;
  QString docId;
  const RowMap* row;
};

QString documentIdOf(const QVariant& key) {
  if (const auto n = readStrictInt(key)) return QString::number(*n);
  return key.toString();
}

CallOptions within(int ms) {
  CallOptions o;
  o.timeoutMs = std::max(1, ms);
  return o;
}

// Writes documents start..end-1 of a chunk in as few commits as the store
// allows: a document and its paired write (a tombstone removed or set) always
// share a commit, a commit holds at most kChunkSize writes and
// kOwnerReadsPerCommit customer accounts (each costs the rules a read of its
// owner), and all of them end within the chunk's time. tableOf(i) is the
// collection of the i-th document; write(i, batch) adds its writes.
void commitChunk(CloudDocumentStore& store, qint64 start, qint64 end, const std::function<const QString&(qint64)>& tableOf,
                 const std::function<void(qint64, CloudWriteBatch&)>& write) {
  QElapsedTimer clock;
  clock.start();
  CloudWriteBatch batch;
  auto flush = [&] {
    if (batch.isEmpty()) return;
    unwrapCloud(
        store.commit(batch, within(CloudStoreDataSync::kChunkTimeoutMs - static_cast<int>(clock.elapsed()))));
    batch = CloudWriteBatch();
  };
  int accounts = 0;  // customer accounts in the batch
  for (qint64 i = start; i < end; ++i) {
    const QString& table = tableOf(i);
    const bool paired = CloudStoreDataSync::isMirroredCollection(table);
    const bool account = table == cloud_collection::kCustomerAccount;
    if (batch.size() + (paired ? 2 : 1) > CloudStoreDataSync::kChunkSize ||
        (account && accounts == kOwnerReadsPerCommit)) {
      flush();
      accounts = 0;
    }
    if (account) ++accounts;
    write(i, batch);
  }
  flush();
}

}  // namespace

CloudStoreDataSync::CloudStoreDataSync(std::function<CloudDocumentStore&()> store) : store_(std::move(store)) {}

bool CloudStoreDataSync::isMirroredCollection(const QString& table) {
  static const QSet<QString> mirrored = {
      cloud_collection::kAccountMovement, cloud_collection::kCustomer,      cloud_collection::kTransaction,
      cloud_collection::kProduct,         cloud_collection::kSupplier,      cloud_collection::kCategory,
      cloud_collection::kExpense,         cloud_collection::kPurchase,      cloud_collection::kStockMovement,
      cloud_collection::kInventoryCount,  cloud_collection::kInventoryLine, cloud_collection::kCashCount};
  return mirrored.contains(table);
}

Result<Unit> CloudStoreDataSync::runBatched(qint64 total, const TransferProgress& progress,
                                            const std::function<Result<Unit>(qint64, qint64)>& chunk) {
  if (progress) progress(0, total);
  for (qint64 start = 0; start < total; start += kChunkSize) {
    const qint64 end = std::min<qint64>(start + kChunkSize, total);
    if (auto r = chunk(start, end); r.isFailure()) return r;
    if (progress) progress(end, total);
  }
  return Success();
}

Result<bool> CloudStoreDataSync::hasStoreData(const QString& accountId) {
  return remoteCall(QStringLiteral("hasStoreData"), [&] {
    CloudDocumentStore& store = store_();
    for (const QString& collection : {cloud_collection::kProduct, cloud_collection::kTransaction,
                                      cloud_collection::kCustomer, cloud_collection::kCategory}) {
      const auto snapshot =
          unwrapCloud(store.query(CloudQuery(collection).whereEqual(kCreatedByIdField, accountId).limit(1),
                                  ReadSource::server, within(kChunkTimeoutMs)));
      if (!snapshot.documents.isEmpty()) return true;
    }
    return false;
  });
}

Result<Unit> CloudStoreDataSync::writeStoreProfile(const RowMap& profile) {
  return remoteCall(QStringLiteral("writeStoreProfile"), [&] {
    unwrapCloud(store_().set(DocumentRef{cloud_collection::kUser, documentIdOf(profile.value(QStringLiteral("id")))},
                             profile, SetMode::merge, within(kChunkTimeoutMs)));
    return Unit{};
  });
}

Result<Unit> CloudStoreDataSync::pushUsers(const QString& accountId, const QList<RowMap>& users) {
  if (users.isEmpty()) return Success();
  return remoteCall(QStringLiteral("pushUsers"), [&] {
    CloudDocumentStore& store = store_();
    for (qsizetype start = 0; start < users.size(); start += kChunkSize) {
      CloudWriteBatch batch;
      for (qsizetype i = start; i < std::min<qsizetype>(start + kChunkSize, users.size()); ++i) {
        RowMap doc = users[i];
        doc.insert(kCreatedByIdField, accountId);
        batch.set(DocumentRef{cloud_collection::kLocalUser, documentIdOf(doc.value(QStringLiteral("id")))}, doc);
      }
      unwrapCloud(store.commit(batch, within(kChunkTimeoutMs)));
    }
    return Unit{};
  });
}

Result<Unit> CloudStoreDataSync::pushImport(const QString& storeId, const QList<QPair<QString, QList<RowMap>>>& rows,
                                            const TransferProgress& progress) {
  QList<PushItem> items;
  for (const auto& [table, tableRows] : rows)
    for (const RowMap& row : tableRows)
      items.append(PushItem{&table, documentIdOf(row.value(keyColumnOf(table))), &row});
  return runBatched(items.size(), progress, [&](qint64 start, qint64 end) {
    return remoteCall(QStringLiteral("pushImport"), [&] {
      // A restored row goes with the removal of its tombstone (left by a reset
      // before the import), in one commit: else a device that starts fresh
      // reads the tombstone and deletes the row again.
      commitChunk(
          store_(), start, end, [&](qint64 i) -> const QString& { return *items[i].table; },
          [&](qint64 i, CloudWriteBatch& batch) {
            const PushItem& item = items[i];
            RowMap doc = *item.row;
            const bool mirrored = isMirroredCollection(*item.table);
            // The other devices' mirrors resume by syncedAt; sale lines are found by owner.
            if (mirrored) doc.insert(kSyncedAtField, serverTimestampValue());
            if (*item.table == cloud_collection::kOrderedProduct) doc.insert(kCreatedByIdField, storeId);
            batch.set(DocumentRef{*item.table, item.docId}, doc);
            if (mirrored) batch.remove(DocumentRef{cloud_collection::kDeleted, tombstoneId(*item.table, item.docId)});
          });
      return Unit{};
    });
  });
}

Result<Unit> CloudStoreDataSync::deleteDocuments(const QString& storeId, const QList<QPair<QString, QStringList>>& keys,
                                                 const TransferProgress& progress) {
  QList<QPair<const QString*, const QString*>> items;
  for (const auto& [table, tableKeys] : keys)
    for (const QString& key : tableKeys) items.append(qMakePair(&table, &key));
  return runBatched(items.size(), progress, [&](qint64 start, qint64 end) {
    return remoteCall(QStringLiteral("deleteDocuments"), [&] {
      // A document and its tombstone always share a commit; with tombstones a
      // chunk of 400 documents takes two commits to stay within the limit.
      commitChunk(
          store_(), start, end, [&](qint64 i) -> const QString& { return *items[i].first; },
          [&](qint64 i, CloudWriteBatch& batch) {
            const QString& table = *items[i].first;
            const QString& key = *items[i].second;
            batch.remove(DocumentRef{table, key});
            if (isMirroredCollection(table)) {
              batch.set(DocumentRef{cloud_collection::kDeleted, tombstoneId(table, key)},
                        RowMap{{QStringLiteral("collection"), table},
                               {QStringLiteral("docId"), key},
                               {kCreatedByIdField, storeId},
                               {kSyncedAtField, serverTimestampValue()}});
            }
          });
      return Unit{};
    });
  });
}

}  // namespace pos
