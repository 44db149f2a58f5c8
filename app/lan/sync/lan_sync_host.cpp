/*
 * Answers a LAN host's sync and picture calls by passing them to the change log, the push writer,
 * the read workers or the image store. A push or a page takes one of two paths: the direct one on
 * the log's own connection, or the "Later" one, which hands the work to another thread and returns
 * a future, falling back to the base class when no writer or reader was given. Picture calls check
 * the hash's form before they look at a file.
 */
#include "lan/sync/lan_sync_host.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPromise>
#include <stdexcept>

#include "data/db/app_database.h"
#include "data/platform/log.h"

namespace pos {

namespace {

// Reads the caller and the permit, never batch.request, so applyPushLater can call it in the same
// expression that moves the request away. An empty device name leaves deviceName at its default,
// and a batch without a permit answer counts as not permitted.
PushSender senderOf(const LanPushBatch& batch) {
  PushSender sender;
  sender.storeId = batch.caller.storeId;
  sender.deviceId = batch.caller.device.deviceId;
  if (!batch.caller.device.name.isEmpty()) sender.deviceName = batch.caller.device.name;
  sender.ownerPermitValid = batch.ownerPermit.value_or(false);
  return sender;
}

LanPushOutcome outcomeOf(const PushApplyResult& r) { return LanPushOutcome{r.pushedSeq, r.applied, r.tables}; }

}  // namespace

LanPushOutcome LanSyncHostService::applyPush(const LanPushBatch& batch) {
  return outcomeOf(log_->applyPushed(senderOf(batch), batch.request));
}

QFuture<LanPushOutcome> LanSyncHostService::applyPushLater(LanPushBatch batch) {
  if (!writer_) return LanSyncService::applyPushLater(std::move(batch));
  // Sync runs the conversion on the thread that ends the writer's future, which does for a plain
  // copy of fields. A failed or cancelled batch skips it and reaches the caller as it is.
  return writer_->apply(senderOf(batch), std::move(batch.request), log_->database().logContexts())
      .then(QtFuture::Launch::Sync, [](const PushApplyResult& r) { return outcomeOf(r); });
}

QJsonObject LanSyncHostService::readPage(const QString& storeId, qint64 since, int limit) {
  return log_->readPullPage(since, storeId, limit);
}

QFuture<QByteArray> LanSyncHostService::readPageLater(const QString& storeId, qint64 since, int limit) {
  if (reads_.empty()) return LanSyncService::readPageLater(storeId, since, limit);
  ReadWorker* reads = reads_.front().get();
  // The strict comparison keeps the earlier worker on a tie: with 2, 1 and 1 jobs waiting the
  // second one is taken.
  for (const auto& worker : reads_)
    if (worker->pendingJobs() < reads->pendingJobs()) reads = worker.get();
  // Dropped with the worker: the promise goes unfinished, the future is cancelled.
  auto promise = std::make_shared<QPromise<QByteArray>>();
  promise->start();
  QFuture<QByteArray> future = promise->future();
  reads->run(
      nullptr, QStringLiteral("pull-%1").arg(++pulls_),
      [storeId, since, limit](ReadContext& context) {
        // A log object of its own on the worker's connection; log_ belongs to another thread's
        // connection. The JSON text is made here too, so a large page costs the calling thread
        // nothing.
        const QJsonObject page = SyncChangeLog(context.db()).readPullPageInSnapshot(since, storeId, limit);
        return QJsonDocument(page).toJson(QJsonDocument::Compact);
      },
      [promise](Result<QByteArray> body) {
        if (body.isSuccess()) {
          promise->addResult(std::move(body.data()));
        } else {
          // The cause goes to the host's log; the future carries only a general text.
          writeLog(LogLevel::error, QStringLiteral("LAN host: pull page not read: ") + body.error().toString());
          promise->setException(std::make_exception_ptr(std::runtime_error("pull page not read")));
        }
        promise->finish();
      });
  return future;
}

std::vector<std::shared_ptr<ReadWorker>> LanSyncHostService::pullReadersFor(const AppDatabase& db) {
  std::vector<std::shared_ptr<ReadWorker>> out;
  for (int i = 0; i < kPullReaders; ++i) out.push_back(ReadWorker::makeFor(db));
  return out;
}

bool hasFullImage(const ImageStore& store, const QString& hash) {
  if (!isImageHash(hash)) return false;
  const auto file = store.fileFor(QString::fromLatin1(kImageRefPrefix) + hash, false);
  return file && QFileInfo::exists(*file);
}

std::optional<QByteArray> readFullImage(const ImageStore& store, const QString& hash) {
  if (!hasFullImage(store, hash)) return std::nullopt;
  QFile f(*store.fileFor(QString::fromLatin1(kImageRefPrefix) + hash, false));
  // The file can vanish between the check and the open, which then counts as no picture. An empty
  // file still gives an empty array, not none.
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

std::optional<QByteArray> LanImageHostService::image(const QString& hash) { return readFullImage(store_, hash); }

bool LanImageHostService::saveImage(const QString& hash, const QByteArray& jpeg) {
  store_.ensureFolder();
  return saveReceivedProductImage(store_, hash, jpeg);
}

// A malformed hash is left out rather than reported missing, and a missing hash listed twice comes
// out twice.
QStringList missingImageHashes(const ImageStore& store, const QStringList& hashes) {
  QStringList out;
  for (const QString& h : hashes)
    if (isImageHash(h) && !hasFullImage(store, h)) out << h;
  return out;
}

QStringList LanImageHostService::missing(const QStringList& hashes) { return missingImageHashes(store_, hashes); }

}  // namespace pos
