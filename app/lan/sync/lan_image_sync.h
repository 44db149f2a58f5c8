#pragma once
// Product pictures follow their products: a linked device downloads from its
// host the pictures its products name and it lacks, then offers the host what
// the host lacks (asked 500 hashes at a time); a device of a cloud store
// fetches what it lacks from the other devices of the store it finds. One
// picture at a time; bytes that are not their hash are never stored. UI thread.

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "catalog/product_images.h"
#include "data/result.h"
#include "lan/lan_records.h"
#include "lan/sync/lan_sync_requests.h"
#include "lan/sync/lan_sync_scheduler.h"

namespace pos {

class AppDatabase;

struct ImagePeer {
  QString address;
  int port = 0;
  bool operator==(const ImagePeer&) const = default;
};

// GET /api/image?h= of a peer, proved with the store's peer key.
using PeerImageDownload = std::function<QFuture<Result<std::optional<QByteArray>>>(
    const ImagePeer& peer, const QString& hash, const QString& key)>;

class LanImageSync : public QObject {
  Q_OBJECT
 public:
  static constexpr int kAskBatch = 500;

  LanImageSync(AppDatabase& db, ImageStore& store, LanSyncTransport send, ImageDownload download,
               QObject* parent = nullptr);

  // The well-formed hashes the store's products name, without repeats.
  QStringList listImageHashes(const QString& storeId);
  // Host side: the well-formed hashes whose picture is not here.
  QStringList missingImages(const QStringList& hashes);

  QFuture<Result<ImageSyncResult>> syncWithHost(const HostLink& link);
  // Tries the peers in order for each missing picture; a peer that fails
  // with a LAN error is dropped for the rest of the run.
  QFuture<Result<ImageSyncResult>> fetchFromPeers(const QList<ImagePeer>& peers, const QString& key,
                                                  const QString& storeId, PeerImageDownload download);

 private:
  AppDatabase& db_;
  ImageStore& store_;
  LanSyncTransport send_;
  ImageDownload download_;
};

}  // namespace pos
