/*
 * Serves stored images to other devices of the same store over TLS and downloads images from them.
 * ImagePeerSync repeats a run on a timer: it gets the store's key, starts the server, finds peers
 * with a UDP probe and passes them, with a download function, to the image store. Requests carry a
 * proof derived from the key and the server's certificate, not the key itself. Stopping raises a
 * generation number that the steps of a run compare with their own, so late replies for an earlier
 * store are dropped.
 */
#include "lan/sync/image_peers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkDatagram>
#include <QPromise>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QUrlQuery>

#include "data/platform/app_context.h"
#include "data/platform/clock.h"
#include "data/platform/log.h"
#include "lan/lan_crypto.h"
#include "lan/lan_error.h"
#include "lan/lan_http_server.h"
#include "lan/sync/lan_sync_host.h"

namespace pos {
namespace {

// Fixed parts of the tag and of the proof, the same on every device.
const QByteArray kTagPrefix = QByteArrayLiteral("vykimgst");             // 8 characters
const QByteArray kProofPrefix = QByteArrayLiteral("vyk-image-proof-1");  // 17 characters

// The URL alphabet without padding, so 32 bytes become 43 characters that fit a header unchanged.
QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

// Peers announce this hash in place of the store id. discoverImagePeers() compares the texts, so
// every device has to build it from the same prefix and id.
QString imageStoreTag(const QString& storeId) {
  return QString::fromLatin1(
      QCryptographicHash::hash(kTagPrefix + storeId.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// An HMAC with the store's key over the prefix and a certificate fingerprint. The client uses the
// certificate it was shown, the server its own, so the two agree only when both hold the same key
// and mean the same certificate.
QString imagePeerProof(const QString& key, const QString& fingerprint) {
  return base64Url(
      QMessageAuthenticationCode::hash(kProofPrefix + fingerprint.toUtf8(), key.toUtf8(), QCryptographicHash::Sha256));
}

// Gives 43 characters, above the 32 that getKey() asks of a key from the cloud.
QString newImagePeerKey() { return base64Url(appRandom().bytes(32)); }

// ---- key ----

QFuture<std::optional<QString>> ImagePeerKeyStore::getKey(const QString& storeId) {
  const QString name = kKeyPrefix + storeId;
  const auto kept = secrets_->read(name);
  // An empty stored value counts as none and leads to the cloud lookup.
  if (kept && !kept->isEmpty()) return QtFuture::makeReadyFuture(std::optional<QString>(QString::fromUtf8(*kept)));
  if (!cloud_) return QtFuture::makeReadyFuture(std::optional<QString>());
  // A local copy, so that the continuation does not capture this and can run after the key store
  // is gone.
  auto secrets = secrets_;
  return cloud_(storeId)
      .then(appContinuationContext(),
            [secrets, name](std::optional<QString> key) -> std::optional<QString> {
              // A key that is too short, or that cannot be stored in the next step, is reported as
              // none; nothing is kept, so the next call asks the cloud again.
              if (!key || key->size() < 32) return std::nullopt;
              if (secrets->write(name, key->toUtf8()).isFailure()) return std::nullopt;
              return key;
            })
      .onFailed([] { return std::optional<QString>(); });
}

// ---- server ----

ImagePeerServer::ImagePeerServer(ImageStore& images, ImagePeerConfig config, QObject* parent)
    : QObject(parent), images_(images), config_(std::move(config)) {}

ImagePeerServer::~ImagePeerServer() { stop(); }

std::optional<quint16> ImagePeerServer::port() const {
  if (!server_ || !server_->isListening()) return std::nullopt;
  return server_->port();
}

bool ImagePeerServer::isRunning() const { return server_ && server_->isListening(); }
bool ImagePeerServer::hasResponder() const { return udp_ != nullptr; }

Result<Unit> ImagePeerServer::start(const QString& deviceId, const QString& key, const QString& storeId,
                                    const TlsIdentity& identity) {
  // Lets each sync run call start() without dropping connections. Only the store and the key are
  // compared; a change of either goes through stop() and builds a new server.
  if (isRunning() && storeId_ == storeId && key_ == key) return Success();
  stop();
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  const QSslCertificate cert(identity.cert.toUtf8(), QSsl::Pem);
  const QSslKey privateKey(identity.key.toUtf8(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
  if (cert.isNull() || privateKey.isNull()) return Failure(QStringLiteral("TLS identity unreadable"));
  tls.setLocalCertificate(cert);
  tls.setPrivateKey(privateKey);
  // Clients are not asked for a certificate; they identify themselves with the proof that
  // checkProof() tests.
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  QString lastError = QStringLiteral("No free port");
  // The counter is 32 bits wide because a 16-bit one would wrap to 0 after 65535 and never pass a
  // lastPort of that value.
  for (quint32 p = config_.firstPort; p <= config_.lastPort; ++p) {
    auto* server = new LanHttpServer(
        tls, [this](HttpExchange& ex) { handle(ex); }, 30000, this);
    if (server->listen(config_.bindAddress, quint16(p))) {
      server_ = server;
      break;
    }
    // Taken before the server is deleted. The last port's error is the one reported; an empty port
    // range leaves the text set above.
    lastError = server->errorString();
    delete server;
  }
  if (!server_) return Failure(lastError);
  // Compares with the server that sent the signal, so a late failure of a replaced one cannot
  // clear its successor. Once server_ is empty, isRunning() is false and the next start() builds a
  // new server. deleteLater() is used because the sender is still executing.
  connect(server_, &LanHttpServer::failed, this, [this, s = server_.data()] {
    if (server_ == s) {
      server_.clear();
      s->deleteLater();
    }
  });
  storeId_ = storeId;
  key_ = key;
  deviceId_ = deviceId;
  fingerprint_ = identity.fingerprint();
  // The responder is optional: port 0 leaves it out, and a failed bind does not fail start().
  // Images are still served then, but this device does not answer probes.
  if (config_.udpPort != 0) {
    auto* udp = new QUdpSocket(this);
    if (udp->bind(config_.bindAddress, config_.udpPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
      udp_ = udp;
      connect(udp, &QUdpSocket::readyRead, this, &ImagePeerServer::answerProbes);
    } else {
      delete udp;
    }
  }
  return Success();
}

// Also the first step of a fresh start(), so it has to cope with a server that never ran. The
// pointers are cleared before close(), so a signal raised while closing no longer finds the server
// as the current one.
void ImagePeerServer::stop() {
  storeId_.reset();
  key_.clear();
  if (server_) {
    LanHttpServer* s = server_;
    server_.clear();
    s->close();
    s->deleteLater();
  }
  if (udp_) {
    QUdpSocket* u = udp_;
    udp_.clear();
    u->close();
    u->deleteLater();
  }
}

bool ImagePeerServer::checkProof(const QString& authorization) const {
  // After stop() the key is empty, and no proof is accepted.
  if (key_.isEmpty() || fingerprint_.isEmpty()) return false;
  if (!authorization.startsWith(QStringLiteral("Bearer "))) return false;
  // Skips the 7 characters of "Bearer " with its space.
  const QString token = authorization.mid(7).trimmed();
  const QString expected = imagePeerProof(key_, fingerprint_);
  // The comparison takes the same time wherever the texts differ, so its duration does not tell
  // how much of a token was right.
  return token.size() == expected.size() && constantTimeEquals(token, expected);
}

// Tests the route, then the proof, and only then looks for the image, so a caller without a valid
// proof does not learn which images exist here.
void ImagePeerServer::handle(HttpExchange& ex) {
  try {
    const HttpRequestHead& head = ex.head();
    if (head.method != "GET" || head.path != QLatin1String("/api/image")) {
      ex.reply(errorReply(404, QStringLiteral("not_found")));
      return ex.discardBody(65536);
    }
    if (!checkProof(head.header("authorization").value_or(QString()))) {
      ex.reply(errorReply(401, QStringLiteral("unauthorized")));
      return ex.discardBody(65536);
    }
    ex.markTrusted();
    const auto bytes = readFullImage(images_, head.query.queryItemValue(QStringLiteral("h")));
    if (!bytes) return ex.reply(errorReply(404, QStringLiteral("image_not_found")));
    ex.reply(HttpReply{200, QByteArrayLiteral("image/jpeg"), *bytes});
  } catch (...) {
    // The error reply can throw as well, hence the inner try: no exception may leave this handler.
    // hasReplied() prevents a second reply when the failure came after the first.
    try {
      if (!ex.hasReplied()) ex.reply(errorReply(500, QStringLiteral("server_error")));
    } catch (...) {
    }
  }
}

void ImagePeerServer::answerProbes() {
  // One readyRead can stand for several datagrams, and Qt does not signal again while one is left
  // unread, so the queue is drained.
  while (udp_ && udp_->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = udp_->receiveDatagram();
    if (datagram.data().trimmed() != kImagePeerProbe) continue;
    // The port announced is that of the image server, not of this socket; while no server listens,
    // probes stay unanswered.
    const auto p = port();
    if (!storeId_ || !p) continue;
    const QJsonObject reply{{QStringLiteral("app"), QStringLiteral("wexa")},
                            {QStringLiteral("kind"), QStringLiteral("img")},
                            {QStringLiteral("store"), imageStoreTag(*storeId_)},
                            {QStringLiteral("port"), int(*p)},
                            {QStringLiteral("deviceId"), deviceId_}};
    if (udp_->writeDatagram(QJsonDocument(reply).toJson(QJsonDocument::Compact), datagram.senderAddress(),
                            quint16(datagram.senderPort())) < 0)
      writeLog(LogLevel::warning, QStringLiteral("Image peers: ") + udp_->errorString());
  }
}

// ---- discovery and download ----

QFuture<QList<ImagePeer>> discoverImagePeers(const QString& ownDeviceId, const QString& storeTag,
                                             const DiscoveryOptions& options) {
  // The two lists run in parallel: the key at an index belongs to the peer at the same index.
  struct Found {
    QStringList keys;
    QList<ImagePeer> peers;
  };
  auto found = std::make_shared<Found>();
  return broadcastQuery(options, kImagePeerProbe,
                        [found, ownDeviceId, storeTag](const QString& sender, const QJsonObject& reply) {
                          // A whole JSON number becomes an integer variant; a port sent as text or
                          // with a fraction has another type, and the reply is dropped.
                          const QVariant port = reply.value(QStringLiteral("port")).toVariant();
                          if (reply.value(QStringLiteral("app")).toString() != QLatin1String("wexa") ||
                              reply.value(QStringLiteral("kind")).toString() != QLatin1String("img") ||
                              reply.value(QStringLiteral("store")).toString() != storeTag ||
                              (port.typeId() != QMetaType::LongLong && port.typeId() != QMetaType::Int))
                            return;
                          const QJsonValue id = reply.value(QStringLiteral("deviceId"));
                          const QString deviceId = id.isString() ? id.toString() : QString();
                          // A broadcast can come back to the device that sent it, so its own
                          // answer is left out.
                          if (!deviceId.isEmpty() && deviceId == ownDeviceId) return;
                          const ImagePeer peer{sender, int(port.toLongLong())};
                          // A device may answer more than once, for instance through two network
                          // interfaces. Its id makes these one entry, in which the latest answer
                          // replaces the earlier; without an id, address and port together serve
                          // as the key.
                          const QString key =
                              deviceId.isEmpty() ? sender + QLatin1Char(':') + QString::number(peer.port) : deviceId;
                          const qsizetype at = found->keys.indexOf(key);
                          if (at >= 0) {
                            found->peers[at] = peer;
                          } else {
                            found->keys << key;
                            found->peers << peer;
                          }
                        })
      .then(appContinuationContext(), [found] { return found->peers; });
}

// Sends one GET over a plain TLS socket. Every outcome goes through finish(), which fulfils the
// future once. The socket is parent of the timer and context of the connections, so deleting it
// ends them all.
QFuture<Result<std::optional<QByteArray>>> downloadFromPeer(const ImagePeer& peer, const QString& hash,
                                                            const QString& key, int timeoutMs) {
  struct State {
    QPromise<Result<std::optional<QByteArray>>> promise;
    QByteArray received;
    bool done = false;
  };
  auto state = std::make_shared<State>();
  state->promise.start();
  auto future = state->promise.future();
  auto* socket = new QSslSocket();
  // The certificate is not checked against an authority; it goes into the proof instead.
  socket->setPeerVerifyMode(QSslSocket::VerifyNone);
  auto* timer = new QTimer(socket);
  timer->setSingleShot(true);

  auto finish = [state, socket](Result<std::optional<QByteArray>> r) {
    // abort() below can raise disconnected, which leads back here through tryComplete(). done is
    // set first, so no second result is added.
    if (state->done) return;
    state->done = true;
    state->promise.addResult(std::move(r));
    state->promise.finish();
    socket->abort();
    socket->deleteLater();
  };
  // The reply is complete once its declared length arrived (or the peer closed).
  auto tryComplete = [state, finish](bool closed) {
    const qsizetype end = state->received.indexOf("\r\n\r\n");
    if (end < 0) {
      if (closed) finish(Failure(lanError(LanError::unreachable, QStringLiteral("closed"))));
      return;
    }
    const QByteArray head = state->received.left(end);
    qint64 length = -1;
    // Lines still end in a carriage return, which trimmed() removes. mid(15) skips the name with
    // its colon, so "Content-Length: 2048" gives 2048.
    for (const QByteArray& line : head.split('\n'))
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    const QByteArray body = state->received.mid(end + 4);
    // Measures what has arrived, whatever length was declared, so an oversized body stops the
    // download before it is complete.
    if (body.size() > kMaxImageBytes)
      return finish(Failure(lanError(LanError::badResponse, QStringLiteral("too large"))));
    // With 500 bytes declared and 300 received, an open connection waits for more. Without a
    // declared length, only the closing of the connection marks the end.
    if (!closed && (length < 0 || body.size() < length)) return;
    LanRawReply reply;
    // The status follows "HTTP/1.1 ", which is 9 characters: "HTTP/1.1 200 OK" gives 200.
    reply.status = head.mid(9, 3).toInt();
    reply.body = length >= 0 ? body.left(length) : body;
    finish(mapImageReply(reply));
  };

  // The request has to wait for the handshake, because the proof is built from the peer's
  // certificate.
  QObject::connect(socket, &QSslSocket::encrypted, socket, [socket, hash, key, finish, timer, timeoutMs] {
    const QSslCertificate cert = socket->peerCertificate();
    if (cert.isNull()) return finish(Failure(lanError(LanError::untrustedHost, QStringLiteral("no certificate"))));
    const QString proof = imagePeerProof(key, certificateFingerprint(cert.toDer()));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("h"), hash);
    socket->write("GET /api/image?" + query.toString(QUrl::FullyEncoded).toUtf8() +
                  " HTTP/1.1\r\nHost: " + socket->peerName().toUtf8() + "\r\nauthorization: Bearer " + proof.toUtf8() +
                  "\r\nConnection: close\r\n\r\n");
    // Connecting has timeoutMs; from here the limit is ten times that and starts again with each
    // read. It bounds a silence, not the whole transfer: 3000 ms allow gaps of up to 30 s.
    timer->start(timeoutMs * 10);
  });
  QObject::connect(socket, &QSslSocket::readyRead, socket, [socket, state, tryComplete, timer, timeoutMs] {
    state->received += socket->readAll();
    if (timer->isActive()) timer->start(timeoutMs * 10);
    tryComplete(false);
  });
  QObject::connect(socket, &QSslSocket::disconnected, socket, [tryComplete] { tryComplete(true); });
  QObject::connect(socket, &QSslSocket::errorOccurred, socket, [socket, state, finish, tryComplete](auto error) {
    // A peer that closes after replying is reported as an error; with data at hand this may be the
    // normal end of the reply, so tryComplete() decides.
    if (error == QAbstractSocket::RemoteHostClosedError && !state->received.isEmpty()) return tryComplete(true);
    if (error == QAbstractSocket::SslHandshakeFailedError)
      return finish(Failure(lanError(LanError::untrustedHost, socket->errorString())));
    finish(Failure(lanError(LanError::unreachable, socket->errorString())));
  });
  QObject::connect(timer, &QTimer::timeout, socket,
                   [finish] { finish(Failure(lanError(LanError::unreachable, QStringLiteral("timeout")))); });
  timer->start(timeoutMs);
  socket->connectToHostEncrypted(peer.address, quint16(peer.port));
  return future;
}

// ---- the job ----

ImagePeerSync::ImagePeerSync(ImagePeerSyncDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

ImagePeerSync::~ImagePeerSync() {
  ++generation_;
  if (timer_) timer_->stop();
  if (deps_.server) deps_.server->stop();
}

void ImagePeerSync::onStoreChanged(const std::optional<QString>& cloudStoreId) {
  if (!cloudStoreId || cloudStoreId->isEmpty()) return stop();
  // A repeated notice of the same store leaves the timer and a run in progress alone.
  if (storeId_ == cloudStoreId && timer_ && timer_->isActive()) return;
  stop();
  storeId_ = cloudStoreId;
  // Created and connected once, then reused; a second connection would call run() twice per tick.
  if (!timer_) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &ImagePeerSync::run);
  }
  timer_->start(deps_.intervalMs);
  run();
}

void ImagePeerSync::stop() {
  // This is what ends a run in progress: its steps see another number, and its end() returns
  // without touching running_, which may by then belong to a newer run.
  ++generation_;
  running_ = false;
  if (timer_) timer_->stop();
  storeId_.reset();
  key_.reset();
  if (deps_.server) deps_.server->stop();
  done_ = false;
}

void ImagePeerSync::run() {
  if (running_ || !storeId_) return;
  running_ = true;
  const int gen = generation_;
  const QString store = *storeId_;
  // Every path of a run has to come through here, or running_ stays true and later ticks do
  // nothing. An empty result means the run broke off; the next tick tries again.
  auto end = [this, gen](std::optional<ImageSyncResult> result) {
    if (gen != generation_) return;
    running_ = false;
    if (!result) return;
    done_ = true;
    if (result->downloaded > 0 && deps_.refreshDataProviders) deps_.refreshDataProviders();
    emit runFinished(*result);
  };
  // Once obtained, the key is kept until stop(), so later runs do not ask the key store again.
  auto keyFuture = key_ ? QtFuture::makeReadyFuture(key_) : deps_.keys->getKey(store);
  thenWhileAlive(keyFuture, this, [this, gen, store, end](std::optional<QString> key) {
    if (gen != generation_ || !key) return end(std::nullopt);
    key_ = key;
    onFailedWhileAlive(
        thenWhileAlive(deps_.identity(), this,
                       [this, gen, store, key, end](TlsIdentity identity) {
                         if (gen != generation_) return end(std::nullopt);
                         const QString deviceId = deps_.deviceId();
                         // Comes before the discovery, so this device can serve others even when
                         // it finds no peer itself.
                         if (auto started = deps_.server->start(deviceId, *key, store, identity); started.isFailure()) {
                           writeLog(LogLevel::warning, QStringLiteral("Image peers: ") + started.error().toString());
                           return end(std::nullopt);
                         }
                         thenWhileAlive(
                             discoverImagePeers(deviceId, imageStoreTag(store), deps_.discovery), this,
                             [this, gen, store, key, end](QList<ImagePeer> peers) {
                               if (gen != generation_) return end(std::nullopt);
                               thenWhileAlive(
                                   deps_.images->fetchFromPeers(
                                       peers, *key, store,
                                       [](const ImagePeer& p, const QString& h, const QString& k) {
                                         return downloadFromPeer(p, h, k);
                                       }),
                                   this, [end](Result<ImageSyncResult> r) {
                                     end(r.isSuccess() ? std::optional<ImageSyncResult>(r.data()) : std::nullopt);
                                   });
                             });
                       }),
        this, [end] { end(std::nullopt); });
  });
}

}  // namespace pos
