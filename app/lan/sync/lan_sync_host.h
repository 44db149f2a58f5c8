#pragma once
// The host PC's side of sync and picture exchange, served by LanHost: pushed
// batches merged into the store, pages of the host's changes, and the product
// pictures of its image store. UI thread only; with a read worker, pages are
// read and written on its thread and connection; with a push writer, pushed
// batches are applied on its thread and connection (lan_push_writer.h).

#include <memory>
#include <vector>

#include "catalog/product_images.h"
#include "data/db/read_worker.h"
#include "lan/lan_services.h"
#include "lan/sync/lan_push_writer.h"
#include "lan/sync/sync_change_log.h"

namespace pos {

class LanSyncHostService : public LanSyncService {
 public:
  // The read connections pages are served from: after an import every
  // device reads the same thousands of rows at once, and one connection
  // would make each page wait for all the others' before it.
  static constexpr int kPullReaders = 3;

  // reads: where pages are read for readPageLater (the LAN's own, so an
  // export or a year's statistics on the scope's worker never hold a pull),
  // each page on the one with the fewest waiting; none reads them on the UI
  // thread. writer: where applyPushLater applies the batches (on the same
  // store file as the log's connection); none applies them on the UI thread.
  explicit LanSyncHostService(std::shared_ptr<SyncChangeLog> log, std::vector<std::shared_ptr<ReadWorker>> reads = {},
                              std::shared_ptr<LanPushWriter> writer = {})
      : log_(std::move(log)), reads_(std::move(reads)), writer_(std::move(writer)) {}
  // kPullReaders workers on the file of db.
  static std::vector<std::shared_ptr<ReadWorker>> pullReadersFor(const AppDatabase& db);
  LanPushOutcome applyPush(const LanPushBatch& batch) override;
  QFuture<LanPushOutcome> applyPushLater(LanPushBatch batch) override;
  QJsonObject readPage(const QString& storeId, qint64 since, int limit) override;
  QFuture<QByteArray> readPageLater(const QString& storeId, qint64 since, int limit) override;

 private:
  std::shared_ptr<SyncChangeLog> log_;
  std::vector<std::shared_ptr<ReadWorker>> reads_;
  std::shared_ptr<LanPushWriter> writer_;
  qint64 pulls_ = 0;  // each pull its own job: none supersedes another
};

class LanImageHostService : public LanImageService {
 public:
  explicit LanImageHostService(ImageStore& store) : store_(store) {}
  std::optional<QByteArray> image(const QString& hash) override;
  bool saveImage(const QString& hash, const QByteArray& jpeg) override;
  QStringList missing(const QStringList& hashes) override;

 private:
  ImageStore& store_;
};

// The full picture of a well-formed hash when its file exists.
std::optional<QByteArray> readFullImage(const ImageStore& store, const QString& hash);
bool hasFullImage(const ImageStore& store, const QString& hash);
// The well-formed hashes of the list whose picture is not here, in order.
QStringList missingImageHashes(const ImageStore& store, const QStringList& hashes);

}  // namespace pos
