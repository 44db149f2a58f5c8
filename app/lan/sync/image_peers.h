#pragma once
// Devices of one cloud store on the same network serve their product pictures
// to each other: each runs a small HTTPS server (first free port of
// 47331-47340, the PC's own TLS identity) and a UDP responder (47323), and
// once a minute fetches the pictures it lacks from the peers it finds. A peer
// proves it belongs to the store with an HMAC of the server's certificate
// fingerprint under the store's peer key, so a proof made for another
// server is refused. The key is a secret: it lives in the secrets store.
// UI thread only.

#include <QFuture>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/product_images.h"
#include "data/platform/secrets_store.h"
#include "data/result.h"
#include "lan/lan_discovery.h"
#include "lan/sync/lan_image_sync.h"
#include "lan/tls_identity.h"

class QUdpSocket;
class QTimer;

namespace pos {

class HttpExchange;
class LanHttpServer;

inline const QByteArray kImagePeerProbe = QByteArrayLiteral("WEXA_IMG_DISCOVER_V1");

// Lower-case hex SHA-256 of the tag prefix and the store id: the store id
// itself never travels in discovery.
QString imageStoreTag(const QString& storeId);
// HMAC-SHA256 under the key of the proof prefix and the fingerprint,
// base64url without "=".
QString imagePeerProof(const QString& key, const QString& fingerprint);
// 32 secure random bytes, base64url without "=" (43 characters).
QString newImagePeerKey();

class ImagePeerKeyStore {
 public:
  static inline const QString kKeyPrefix = QStringLiteral("images.peerKey.");
  // The store's key from its cloud profile (read, or made and written when
  // missing or shorter than 32), or none when the cloud cannot be reached.
  using CloudKey = std::function<QFuture<std::optional<QString>>(const QString& storeId)>;

  ImagePeerKeyStore(std::shared_ptr<SecretsStore> secrets, CloudKey cloud)
      : secrets_(std::move(secrets)), cloud_(std::move(cloud)) {}
  // The kept key, else the cloud's (then kept); none on any failure.
  QFuture<std::optional<QString>> getKey(const QString& storeId);

 private:
  std::shared_ptr<SecretsStore> secrets_;
  CloudKey cloud_;
};

struct ImagePeerConfig {
  QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
  quint16 firstPort = 47331;
  quint16 lastPort = 47340;
  quint16 udpPort = 47323;  // 0: no responder
};

class ImagePeerServer : public QObject {
  Q_OBJECT
 public:
  ImagePeerServer(ImageStore& images, ImagePeerConfig config = {}, QObject* parent = nullptr);
  ~ImagePeerServer() override;

  // Serves the store with the key; the same store and key again does
  // nothing, another restarts. Fails with the last bind error.
  Result<Unit> start(const QString& deviceId, const QString& key, const QString& storeId, const TlsIdentity& identity);
  void stop();
  std::optional<quint16> port() const;
  bool isRunning() const;
  bool hasResponder() const;
  // The bearer token is the proof for this server's own certificate.
  bool checkProof(const QString& authorization) const;

 private:
  void handle(HttpExchange& ex);
  void answerProbes();

  ImageStore& images_;
  ImagePeerConfig config_;
  QPointer<LanHttpServer> server_;
  QPointer<QUdpSocket> udp_;
  std::optional<QString> storeId_;
  QString key_;
  QString deviceId_;
  QString fingerprint_;
};

// The peers of the store that answered the probe, other than this device,
// in the order they first answered (a later answer of one device replaces
// its address in place).
QFuture<QList<ImagePeer>> discoverImagePeers(const QString& ownDeviceId, const QString& storeTag,
                                             const DiscoveryOptions& options);

// GET /api/image?h= of a peer over TLS accepting any certificate; the proof
// is made for the certificate the peer presents, before the request is sent.
QFuture<Result<std::optional<QByteArray>>> downloadFromPeer(const ImagePeer& peer, const QString& hash,
                                                            const QString& key, int timeoutMs = 6000);

// The periodic job of a device in cloud mode: every 60 s (and when the
// network comes back) it gets the key, keeps its server running and fetches
// what it lacks.
struct ImagePeerSyncDeps {
  std::shared_ptr<ImagePeerKeyStore> keys;
  ImagePeerServer* server = nullptr;
  LanImageSync* images = nullptr;
  std::function<QFuture<TlsIdentity>()> identity;
  std::function<QString()> deviceId;
  DiscoveryOptions discovery;
  std::function<void()> refreshDataProviders;
  int intervalMs = 60000;
};

class ImagePeerSync : public QObject {
  Q_OBJECT
 public:
  explicit ImagePeerSync(ImagePeerSyncDeps deps, QObject* parent = nullptr);
  ~ImagePeerSync() override;

  // A cloud store signed in (its id), or none: stop.
  void onStoreChanged(const std::optional<QString>& cloudStoreId);
  void run();
  void stop();
  bool done() const { return done_; }

 signals:
  void runFinished(const pos::ImageSyncResult& result);

 private:
  ImagePeerSyncDeps deps_;
  QTimer* timer_ = nullptr;
  bool running_ = false;
  std::optional<QString> storeId_;
  std::optional<QString> key_;
  bool done_ = false;
  int generation_ = 0;
};

}  // namespace pos
