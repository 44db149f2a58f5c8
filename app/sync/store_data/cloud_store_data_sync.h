#pragma once
// The store's data in the cloud document database, in batches: the push of
// an import plan (also the moves between modes), the deletion of a store's
// documents, the emptiness test of an account, the store profile and the
// local users of a moved store.
//
// Documents of the twelve mirrored collections are written with `syncedAt`
// (server time) so the other devices' mirrors take them; sale lines carry
// `createdById`; each deleted document of a mirrored collection gets its
// tombstone in "Deleted" in the same commit, so devices that were offline
// delete their copies too.
//
// Calls are made on the UI thread, with no local transaction open; each
// returns when the cloud answered. Chunks of at most 400 documents are
// committed one after another, each within 60 seconds; a failed chunk ends
// the run and the chunks before it stay in the cloud.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "data/result.h"
#include "data/row_map.h"

namespace pos {

class CloudDocumentStore;

// (done, total) of a cloud run; the first report is (0, total).
using TransferProgress = std::function<void(qint64 done, qint64 total)>;

class CloudStoreDataSync {
 public:
  static constexpr int kChunkSize = 400;
  static constexpr int kChunkTimeoutMs = 60000;

  explicit CloudStoreDataSync(std::function<CloudDocumentStore&()> store);

  // True when the account holds a Product, Transaction, Customer or Category
  // document (tested in that order, one document each).
  Result<bool> hasStoreData(const QString& accountId);
  // Merges the profile into User/<profile id>.
  Result<Unit> writeStoreProfile(const RowMap& profile);
  // One batch: LocalUser/<id> := the row plus createdById = accountId. Nothing
  // for an empty list.
  Result<Unit> pushUsers(const QString& accountId, const QList<RowMap>& users);

  // Sets every row of a plan as its document (table/key), in plan order, and
  // removes the tombstone of each mirrored one in the same commit.
  // storeId is the owner the documents belong to.
  Result<Unit> pushImport(const QString& storeId, const QList<QPair<QString, QList<RowMap>>>& rows,
                          const TransferProgress& progress = {});
  // Deletes table/key for every key, with tombstones where the table is mirrored.
  Result<Unit> deleteDocuments(const QString& storeId, const QList<QPair<QString, QStringList>>& keys,
                               const TransferProgress& progress = {});

  // Reports (0, total), then runs chunk(start, end) for start = 0, 400, ...
  // reporting (end, total) after each; the first failure ends the run.
  static Result<Unit> runBatched(qint64 total, const TransferProgress& progress,
                                 const std::function<Result<Unit>(qint64 start, qint64 end)>& chunk);

  // The collections the realtime mirror follows, "Deleted" aside.
  static bool isMirroredCollection(const QString& table);

 private:
  std::function<CloudDocumentStore&()> store_;
};

}  // namespace pos
