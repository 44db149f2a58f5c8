/*
 * Moves the product pictures of one store between this device and either its linked host or its
 * peers, one request at a time. Each run keeps its state in a shared ImageExchange, and the
 * pending reply handler holds a reference to it, so the state outlives the call that started it. A
 * host run goes through downloadNext, then alternates between askNext and uploadNext; a peer run
 * stays in fetchNext. Both report through finish, which completes the future the caller already
 * holds.
 */
#include "lan/sync/lan_image_sync.h"
#include "data/platform/app_context.h"

#include <QPointer>
#include <QPromise>

#include "lan/lan_error.h"
#include "lan/sync/lan_local_data_source.h"
#include "lan/sync/lan_sync_host.h"

namespace pos {
namespace {

struct ImageExchange : std::enable_shared_from_this<ImageExchange> {
  QPointer<QObject> context;
  ImageStore* store = nullptr;
  LanSyncTransport send;
  ImageDownload download;
  PeerImageDownload peerDownload;
  HostLink link;
  QList<ImagePeer> peers;
  QString key;
  QStringList hashes;
  QStringList present;
  // Position in hashes while downloading or fetching; a host run resets it to walk present
  // afterwards.
  int index = 0;
  int peerIndex = 0;
  QStringList toUpload;
  ImageSyncResult result;
  QPromise<Result<ImageSyncResult>> promise;
  bool finished = false;

  // The first outcome wins: the promise takes one result, so a later call returns without touching
  // it.
  void finish(Result<ImageSyncResult> r) {
    if (finished) return;
    finished = true;
    promise.addResult(std::move(r));
    promise.finish();
  }
  void fail(const Error& e) { finish(Result<ImageSyncResult>::failure(e)); }

  // Returns false both when the sender had no picture and when the bytes were not accepted, so
  // callers treat the two alike.
  bool store_(const QString& hash, const std::optional<QByteArray>& bytes) {
    if (!bytes) return false;
    store->ensureFolder();
    return saveReceivedProductImage(*store, hash, *bytes);
  }

  // ---- with the host ----
  void downloadNext() {
    while (index < hashes.size() && hasFullImage(*store, hashes.at(index))) ++index;
    if (index >= hashes.size()) {
      // Built only after the downloads, so pictures received in this run are offered too.
      for (const QString& h : hashes)
        if (hasFullImage(*store, h)) present << h;
      index = 0;
      return askNext();
    }
    // The index moves on before the request, so a picture that cannot be stored is counted as
    // failed and not asked for again in this run.
    const QString hash = hashes.at(index++);
    auto self = shared_from_this();
    if (!context) return fail(lanError(LanError::unreachable, QStringLiteral("stopped")));  // the runner is gone
    thenWhileAlive(download(link, hash), context, [self, hash](Result<std::optional<QByteArray>> r) {
      // A failed request ends the whole host run, while an absent or rejected picture only raises
      // the failed count.
      if (r.isFailure()) return self->fail(r.error());
      if (self->store_(hash, r.data()))
        ++self->result.downloaded;
      else
        ++self->result.failed;
      self->downloadNext();
    });
  }

  // Uploads left from the last answer go before the next question. With 1200 pictures present, the
  // batches hold 500, 500 and 200 hashes.
  void askNext() {
    if (!toUpload.isEmpty()) return uploadNext();
    if (index >= present.size()) return finish(Success(result));
    const QStringList batch = present.mid(index, LanImageSync::kAskBatch);
    index += int(batch.size());
    auto self = shared_from_this();
    if (!context) return fail(lanError(LanError::unreachable, QStringLiteral("stopped")));  // the runner is gone
    thenWhileAlive(askMissingImages(send, link, batch), context, [self](Result<QStringList> r) {
      if (r.isFailure()) return self->fail(r.error());
      self->toUpload = r.data();
      self->askNext();
    });
  }

  void uploadNext() {
    while (!toUpload.isEmpty()) {
      const QString hash = toUpload.takeFirst();
      const auto bytes = readFullImage(*store, hash);
      // A picture that can no longer be read is skipped, and the loop tries the next hash.
      if (!bytes) continue;
      auto self = shared_from_this();
      if (!context) return fail(lanError(LanError::unreachable, QStringLiteral("stopped")));  // the runner is gone
      thenWhileAlive(uploadImage(send, link, hash, *bytes), context, [self](Result<Unit> r) {
        if (r.isFailure()) return self->fail(r.error());
        self->uploadNext();
      });
      // One upload is in flight at a time; its reply calls uploadNext again.
      return;
    }
    askNext();
  }

  // ---- with peers ----
  void fetchNext() {
    if (index >= hashes.size()) {
      // Counts hashes no peer could supply, including those passed over once the peer list was
      // empty: 10 missing and 7 stored gives 3.
      result.failed = int(hashes.size()) - result.downloaded;
      return finish(Success(result));
    }
    if (peerIndex >= peers.size()) {
      ++index;
      peerIndex = 0;
      return fetchNext();
    }
    const QString hash = hashes.at(index);
    const ImagePeer peer = peers.at(peerIndex);
    auto self = shared_from_this();
    if (!context) return fail(lanError(LanError::unreachable, QStringLiteral("stopped")));  // the runner is gone
    thenWhileAlive(peerDownload(peer, hash, key), context, [self, hash, peer](Result<std::optional<QByteArray>> r) {
      if (r.isFailure()) {
        if (!lanErrorOf(r.error())) return self->fail(r.error());
        // peerIndex stays as it is, because removal moves the next peer into its place: dropping B
        // from A, B, C at index 1 leaves C at index 1.
        self->peers.removeAll(peer);
        return self->fetchNext();
      }
      if (self->store_(hash, r.data())) {
        ++self->result.downloaded;
        ++self->index;
        self->peerIndex = 0;
      } else {
        // The peer answered but had no usable picture, so it stays listed for the other hashes.
        ++self->peerIndex;
      }
      self->fetchNext();
    });
  }
};

}  // namespace

LanImageSync::LanImageSync(AppDatabase& db, ImageStore& store, LanSyncTransport send, ImageDownload download,
                           QObject* parent)
    : QObject(parent), db_(db), store_(store), send_(std::move(send)), download_(std::move(download)) {}

QStringList LanImageSync::listImageHashes(const QString& storeId) {
  QStringList out;
  for (const QString& ref : LanLocalDataSource(db_).productImageRefs(storeId)) {
    // LIKE ignores case; the prefix must be exact.
    if (!ref.startsWith(QLatin1String(kImageRefPrefix))) continue;
    // Cuts off the four characters matched by the img:% pattern in productImageRefs.
    const QString hash = ref.mid(4);
    if (isImageHash(hash) && !out.contains(hash)) out << hash;
  }
  return out;
}

QStringList LanImageSync::missingImages(const QStringList& hashes) { return missingImageHashes(store_, hashes); }

QFuture<Result<ImageSyncResult>> LanImageSync::syncWithHost(const HostLink& link) {
  auto ex = std::make_shared<ImageExchange>();
  ex->promise.start();
  auto future = ex->promise.future();
  // An unpinned link is refused before the database is read or anything is sent.
  if (!link.isPinned()) {
    ex->fail(lanError(LanError::unauthorized, QStringLiteral("relink for encryption")));
    return future;
  }
  try {
    ex->hashes = listImageHashes(link.storeId);
  } catch (...) {
    ex->fail(Error::fromCurrentException());
    return future;
  }
  if (ex->hashes.isEmpty()) {
    ex->finish(Success(ImageSyncResult{}));
    return future;
  }
  ex->context = this;
  ex->store = &store_;
  ex->send = send_;
  ex->download = download_;
  ex->link = link;
  ex->downloadNext();
  return future;
}

QFuture<Result<ImageSyncResult>> LanImageSync::fetchFromPeers(const QList<ImagePeer>& peers, const QString& key,
                                                              const QString& storeId, PeerImageDownload download) {
  auto ex = std::make_shared<ImageExchange>();
  ex->promise.start();
  auto future = ex->promise.future();
  try {
    // Only missing hashes enter the run, so fetchNext requests each one without looking in the
    // store first.
    ex->hashes = missingImages(listImageHashes(storeId));
  } catch (...) {
    ex->fail(Error::fromCurrentException());
    return future;
  }
  if (ex->hashes.isEmpty()) {
    ex->finish(Success(ImageSyncResult{}));
    return future;
  }
  ex->context = this;
  ex->store = &store_;
  ex->peers = peers;
  ex->key = key;
  ex->peerDownload = std::move(download);
  ex->fetchNext();
  return future;
}

}  // namespace pos
