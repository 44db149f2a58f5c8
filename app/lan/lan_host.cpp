/*
 * Runs the HTTPS server through which paired devices on the local network reach one store. start
 * and startDeletedStoreOnly load the TLS identity once and bind the first free port of the
 * configured range; start then adds discovery and a repeated self check that can rebind the port.
 * A request goes through route, which finds the endpoint, authenticates the token and compares
 * sync versions where the endpoint asks for it, then calls the handler. Slow services answer
 * through futures, and their continuations reply through a guarded pointer because the exchange
 * may be gone. stop raises generation_, which is how work begun earlier learns that it is
 * outdated.
 */
#include "lan/lan_host.h"
#include "data/json_sql_value.h"

#include <algorithm>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>

#include "data/db/app_database.h"
#include "data/platform/app_context.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "lan/host_support.h"
#include "lan/lan_client_api.h"
#include "lan/lan_crypto.h"
#include "lan/lan_http_server.h"
#include "lan/sync/push_request.h"

namespace pos {
namespace {


// The answer to a handler that threw. A write that met the store file busy
// (a long write holds it) stored nothing: the device keeps its changes and
// tries again on its next round.
HttpReply failureReply() {
  try {
    // Raises the current exception again so that its type can be sorted here. It must therefore
    // run inside a catch block or a failure handler; with no exception current, a bare throw ends
    // the program.
    throw;
  } catch (const DatabaseException& e) {
    // Only the busy kind becomes 409. Another database error leaves this block and reaches the 500
    // below, like an exception of any other type.
    if (e.kind() == DatabaseError::busy) return errorReply(409, QStringLiteral("busy"));
  } catch (...) {
  }
  return errorReply(500, QStringLiteral("server_error"));
}

// Sends the reply unless the exchange is gone or already answered.
void sendSafely(const QPointer<HttpExchange>& ex, const HttpReply& reply) {
  // The pointer turns null by itself when the exchange is destroyed while a service is still
  // working, so it is tested before hasReplied is asked.
  if (ex && !ex->hasReplied()) ex->reply(reply);
}

// The text of a JSON value, as the wire reads non-text items.
QString valueText(const QJsonValue& v) { return v.isNull() ? QStringLiteral("null") : jsonValueText(v); }

// A missing, empty or non-numeric header counts as version 1: "2" gives 2, "abc" gives 1.
int syncVersionOf(const HttpRequestHead& head) {
  bool ok = false;
  const int v = head.header("x-vyk-sync").value_or(QString()).toInt(&ok);
  return ok ? v : 1;
}

QString bearerTokenOf(const HttpRequestHead& head) {
  auto it = head.headers.constFind("authorization");
  if (it == head.headers.constEnd()) return {};
  const QString value = QString::fromUtf8(*it);
  // The scheme must match exactly, with its capital letter and the space; otherwise the request
  // counts as having no token. mid(7) skips those seven characters, so "Bearer abc " gives "abc".
  if (!value.startsWith(QStringLiteral("Bearer "))) return {};
  return value.mid(7).trimmed();
}

// Asks this host's own info endpoint over loopback with a real TLS request. An empty string means
// healthy, and checkNow relies on that; otherwise the text is the reason, for example "HTTP 503"
// for a reply with status 503.
QFuture<QString> defaultProbe(quint16 port, const QString& fingerprint, int timeoutMs) {
  // The client has to outlive this function, because the request is still running when it returns.
  // The continuation disposes of it, with deleteLater since it runs on the client's own result.
  auto* api = new LanClientApi(QString(), timeoutMs);
  LanRequest request;
  request.path = QStringLiteral("/api/info");
  return api->sendRaw(QStringLiteral("127.0.0.1"), port, fingerprint, request)
      .then(appContinuationContext(), [api](Result<LanRawReply> r) {
        api->deleteLater();
        if (r.isSuccess())
          return r.data().status == 200 ? QString() : QStringLiteral("HTTP ") + QString::number(r.data().status);
        return QStringLiteral("socket: ") + r.error().message;
      });
}

}  // namespace

// Fills in the clock, address, host name and probe functions, so later code calls them without a
// test. The session store, beforeBind, dataChanged, database and log context may stay unset and
// are tested where used; records is used untested and must be given. Endpoints are registered last
// because the set depends on which services were moved in.
LanHost::LanHost(LanHostDeps deps, LanHostServices services, LanHostConfig config, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), services_(std::move(services)), config_(std::move(config)) {
  if (!deps_.clock) deps_.clock = std::make_shared<SystemClock>();
  if (!deps_.interfaceAddresses) deps_.interfaceAddresses = systemInterfaceAddresses;
  if (!deps_.hostName) deps_.hostName = [] { return QString(); };
  if (!deps_.probe) deps_.probe = defaultProbe;
  registerEndpoints();
}

// Raising the generation marks binds and probes still under way as outdated. Unlike stop, this
// emits no changed signal.
LanHost::~LanHost() {
  ++generation_;
  if (checkTimer_) checkTimer_->stop();
  if (services_.pairing) services_.pairing->closePairingWindow();
  closeServer();
  if (discovery_) discovery_->close();
}

// A server that only answers devices of a deleted store does not count as hosting, so
// onSessionChanged can still go on to a full start while it runs.
bool LanHost::isHosting() const { return server_ && !deletedStoreOnly_; }

std::optional<quint16> LanHost::boundPort() const {
  if (!server_ || !server_->isListening()) return std::nullopt;
  return server_->port();
}

// Built anew for each call and shared by the info endpoint and the discovery responder, so both
// give the same answer. With no hosted store the id is an empty string while the name is JSON
// null.
QJsonObject LanHost::infoJson() const {
  return QJsonObject{
      {QStringLiteral("app"), QStringLiteral("wexa")},
      {QStringLiteral("v"), 2},
      {QStringLiteral("port"), int(boundPort().value_or(47321))},
      {QStringLiteral("storeId"), hostedStoreId_.value_or(QString())},
      {QStringLiteral("storeName"), hostedStoreName_ ? QJsonValue(*hostedStoreName_) : QJsonValue(QJsonValue::Null)},
      {QStringLiteral("deviceName"), hostName_},
  };
}

// ---- life cycle ----------------------------------------------------------

void LanHost::onSessionChanged(const SessionState& state) {
  // A full host already running is left alone: a session change neither stops it nor moves it to
  // another store here.
  if (state.loading || isHosting()) return;
  std::optional<QString> storeId = deps_.sessionStoreId ? deps_.sessionStoreId()
                                   : state.user         ? std::optional<QString>(state.user->id)
                                                        : std::nullopt;
  // Full hosting needs standalone mode, a signed-in user and a non-empty store id equal to the
  // autostart record. If one of these is missing, only the deleted-store server is tried, and that
  // one may decide to do nothing.
  const bool wanted = state.mode == AppMode::standalone && state.user && storeId && !storeId->isEmpty() &&
                      deps_.records->autostartStore() == storeId;
  auto future = wanted ? start(*storeId, state.user->storeName.value_or(QString())) : startDeletedStoreOnly();
  thenWhileAlive(future, this, [](Result<Unit> r) {
    if (r.isFailure()) writeLog(LogLevel::warning, QStringLiteral("LAN host: ") + r.error().toString());
  });
}

// Calling this again for the store already hosted succeeds at once; for another store the running
// host is stopped first. Bind and identity errors come back in the Result.
QFuture<Result<Unit>> LanHost::start(const QString& storeId, const QString& storeName) {
  // A deleted-store bind under way is left to finish, then start runs again from the top. On that
  // second pass it finds the server in deletedStoreOnly_ state, stops it and binds one for the
  // store.
  if (pendingDeletedStart_ && !pendingDeletedStart_->isFinished()) {
    return pendingDeletedStart_
        ->then(this,
               [this, storeId, storeName](Result<Unit>) {
                 pendingDeletedStart_.reset();
                 return start(storeId, storeName);
               })
        .unwrap();
  }
  if (pendingStart_ && !pendingStart_->isFinished()) {
    // One bind at a time; the next call sees the server the first one made.
    return pendingStart_->then(this, [this, storeId, storeName](Result<Unit>) { return start(storeId, storeName); })
        .unwrap();
  }
  if (server_) {
    if (!deletedStoreOnly_ && hostedStoreId_ == storeId) return QtFuture::makeReadyFuture(Success());
    // Has to come before the store fields are set below, because stop clears them, and before
    // generation_ is copied, because stop raises it.
    stop();
  }
  hostedStoreId_ = storeId;
  hostedStoreName_ = storeName;
  try {
    // Done before the port opens: authenticate refuses a device that does not belong to the hosted
    // store, so the claim must be in place by the first request.
    auto claimed = deps_.records->claimUnassignedDevices(storeId);
    if (claimed.isFailure()) return QtFuture::makeReadyFuture(Result<Unit>::failure(claimed.error()));
  } catch (...) {
    return QtFuture::makeReadyFuture(Result<Unit>::failure(Error::fromCurrentException()));
  }
  hostName_ = deps_.hostName();
  const int gen = generation_;
  auto future = thenWhileAlive(bindServer(std::nullopt), this, [this, gen](Result<Unit> bound) {
    // stop ran while the identity was loading. The store fields are left untouched, as stop has
    // cleared them and a later start may already have set new ones.
    if (gen != generation_) return Result<Unit>::failure(QStringLiteral("stopped"));
    if (bound.isFailure()) {
      // Without a server there must be no hosted store left behind, since infoJson and
      // authenticate both read these fields.
      hostedStoreId_.reset();
      hostedStoreName_.reset();
      emit changed();
      return bound;
    }
    // Discovery comes after the bind because its answers carry the bound port.
    startDiscovery();
    restartFailed_ = false;
    startSelfCheck();
    emit changed();
    return bound;
  });
  // Kept so that an overlapping start waits for this bind and startDeletedStoreOnly stays out of
  // its way.
  pendingStart_ = future;
  return future;
}

// Runs the server with no hosted store. authenticate then refuses every token, and reject can tell
// a device with a deleted token that its store is gone. Nothing happens if a server exists, a bind
// is under way or no recent deleted token is recorded. Discovery and the self check are not
// started.
QFuture<Result<Unit>> LanHost::startDeletedStoreOnly() {
  if (server_ || (pendingDeletedStart_ && !pendingDeletedStart_->isFinished()) ||
      (pendingStart_ && !pendingStart_->isFinished()) || !deps_.records->hasRecentDeletedToken())
    return QtFuture::makeReadyFuture(Success());
  hostedStoreId_.reset();
  hostedStoreName_.reset();
  // Set before the bind, so that isHosting stays false from the moment server_ is assigned and not
  // just after the continuation has run.
  deletedStoreOnly_ = true;
  const int gen = generation_;
  auto future = thenWhileAlive(bindServer(std::nullopt), this, [this, gen](Result<Unit> bound) {
    // With an outdated generation the flag is not touched: stop has already reset it, and a newer
    // start may depend on it.
    if (gen == generation_) {
      if (bound.isFailure()) deletedStoreOnly_ = false;
      emit changed();
    }
    return bound;
  });
  pendingDeletedStart_ = future;
  return future;
}

void LanHost::stop() {
  // Raised first, so that a pending identity load, bind continuation or probe result finds a
  // different number and drops its work.
  ++generation_;
  if (checkTimer_) checkTimer_->stop();
  restartFailed_ = false;
  // Tells onServerFailed to ignore a failure reported while the server closes; otherwise a
  // deliberate stop could end in a restart.
  stopping_ = true;
  deletedStoreOnly_ = false;
  discoveryActive_ = false;
  if (services_.pairing) services_.pairing->closePairingWindow();
  emit changed();
  closeServer();
  stopping_ = false;
  if (discovery_) {
    discovery_->close();
    discovery_->deleteLater();
    discovery_.clear();
  }
  // The store fields go last, once neither the server nor discovery can ask infoJson for them.
  hostedStoreId_.reset();
  hostedStoreName_.reset();
}

void LanHost::closeServer() {
  if (!server_) return;
  LanHttpServer* s = server_;
  // The member is cleared before close, so code that is called back during closing already sees no
  // server. deleteLater is needed because this can run from the server's own failed signal,
  // through onServerFailed.
  server_.clear();
  s->close();
  s->deleteLater();
}

// The first call loads the identity asynchronously; later calls reuse it, bind at once and return
// a finished future. Without a port given, the whole configured range is tried.
QFuture<Result<Unit>> LanHost::bindServer(std::optional<quint16> onlyPort) {
  auto listen = [this, onlyPort](const TlsIdentity& identity) -> Result<Unit> {
    // The first identity loaded stays for the life of this object, so fingerprint_ keeps matching
    // the certificate that listenOn presents and the probe expects.
    if (!identity_) {
      identity_ = identity;
      fingerprint_ = identity.fingerprint();
    }
    return listenOn(onlyPort);
  };
  if (identity_) return QtFuture::makeReadyFuture(listen(*identity_));
  const int gen = generation_;
  // An exception from loading or from listen is turned into a failed Result, so callers have one
  // kind of failure to handle.
  return onFailedWhileAlive(thenWhileAlive(deps_.records->loadTlsIdentity(), this,
                                           [this, gen, listen](TlsIdentity identity) -> Result<Unit> {
                                             // Checked before listening: a stop during the load
                                             // must not be followed by a port opening.
                                             if (gen != generation_)
                                               return Result<Unit>::failure(QStringLiteral("stopped"));
                                             return listen(identity);
                                           }),
                            this, [] { return Result<Unit>::failure(Error::fromCurrentException()); });
}

// Needs identity_ to be set. restart may call this directly because a server that ran before has
// already loaded it.
Result<Unit> LanHost::listenOn(std::optional<quint16> onlyPort) {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  const QSslCertificate cert(identity_->cert.toUtf8(), QSsl::Pem);
  const QSslKey key(identity_->key.toUtf8(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
  // Qt gives a null certificate or key when the PEM text cannot be parsed. The key is read as RSA,
  // so one of another algorithm ends here too. This is kept apart from noFreePort, as trying more
  // ports would not help.
  if (cert.isNull() || key.isNull())
    return Failure(Error::of(LanHostError::identityUnreadable, QStringLiteral("TLS identity unreadable")));
  tls.setLocalCertificate(cert);
  tls.setPrivateKey(key);
  // Devices are not asked for a client certificate; they prove who they are with the bearer token
  // that authenticate checks.
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);

  // A given port serves as both ends of the range, so exactly one bind is tried. Otherwise both
  // configured ends are included.
  const quint16 first = onlyPort.value_or(config_.firstPort);
  const quint16 last = onlyPort.value_or(config_.lastPort);
  QString lastError = QStringLiteral("No free port");
  // The counter is wider than a port number: with last at 65535, a 16-bit counter would wrap to 0
  // and the loop would never end.
  for (quint32 port = first; port <= last; ++port) {
    if (deps_.beforeBind) deps_.beforeBind(quint16(port));
    auto* server = new LanHttpServer(
        tls, [this](HttpExchange& ex) { route(ex); }, config_.idleTimeoutMs, this);
    server->setLimits(config_.limits);
    if (server->listen(config_.bindAddress, quint16(port))) {
      server_ = server;
      restartPort_ = quint16(port);
      // Connected only once the server listens, so a port that was merely taken does not reach
      // onServerFailed.
      connect(server, &LanHttpServer::failed, this, &LanHost::onServerFailed);
      try {
        // The addresses are extra information. If they cannot be read the list is left empty and
        // the server still counts as started.
        addresses_ = sortHostAddresses(deps_.interfaceAddresses());
      } catch (...) {
        addresses_.clear();
      }
      return Success();
    }
    // Read before the server is deleted. If every port fails, the caller gets the message of the
    // last one tried.
    lastError = server->errorString();
    delete server;
  }
  return Failure(Error::of(LanHostError::noFreePort, lastError));
}

void LanHost::startDiscovery() {
  discoveryActive_ = false;
  // Port 0 turns discovery off. A failed bind only leaves discoveryActive_ false; the host itself
  // goes on running.
  if (config_.discoveryPort == 0) return;
  if (!discovery_) discovery_ = new DiscoveryResponder([this] { return infoJson(); }, this);
  discoveryActive_ = discovery_->bind(config_.bindAddress, config_.discoveryPort);
}

void LanHost::startSelfCheck() {
  // The timer is made and connected once and then restarted; a second connection would run
  // checkNow twice per tick.
  if (!checkTimer_) {
    checkTimer_ = new QTimer(this);
    connect(checkTimer_, &QTimer::timeout, this, &LanHost::checkNow);
  }
  checkFailures_ = 0;
  checkTimer_->start(config_.selfCheckMs);
}

void LanHost::checkNow() {
  // One probe at a time, even if it takes longer than the timer's interval. The deleted-store
  // server is not checked, and after a failed restart checks pause until start succeeds or stop
  // resets the flag.
  if (checkInProgress_ || !server_ || deletedStoreOnly_ || restartFailed_) return;
  const auto port = boundPort();
  if (!port) return;
  checkInProgress_ = true;
  const int gen = generation_;
  thenWhileAlive(deps_.probe(*port, fingerprint_, config_.probeTimeoutMs), this, [this, gen, port](QString reason) {
    // Cleared before the generation test, or a probe left over from a stopped host would block the
    // checks of the next one.
    checkInProgress_ = false;
    if (gen != generation_) return;
    if (reason.isEmpty()) {
      checkFailures_ = 0;
      return;
    }
    // One failed probe is tolerated. The first raises the count to 1 and returns; a second in a
    // row makes it 2 and restarts the server, while a good probe between them sets it back to 0.
    if (++checkFailures_ < 2) return;
    hostEvent(QStringLiteral("hostDown"), reason);
    restart(*port);
  });
}

void LanHost::restart(quint16 port) {
  // The old server must let go of the port first, because only this same port is tried and not the
  // rest of the range.
  closeServer();
  auto bound = listenOn(port);
  if (bound.isSuccess()) {
    checkFailures_ = 0;
    restartFailed_ = false;
    hostEvent(QStringLiteral("hostRestarted"), QString());
  } else {
    // No further attempt is made on its own. server_ is now empty, so isHosting is false and a
    // later start can begin afresh.
    restartFailed_ = true;
    if (checkTimer_) checkTimer_->stop();
    writeLog(LogLevel::warning, QStringLiteral("LAN host: restart failed: ") + bound.error().toString());
    // The event names the kind of error; a failed bind is a socket error.
    hostEvent(QStringLiteral("hostRestartFailed"), QStringLiteral("SocketException"));
  }
  emit changed();
}

void LanHost::onServerFailed(const QString& error) {
  if (stopping_) return;
  // A deleted-store server that fails is closed and not brought back.
  if (deletedStoreOnly_ || !restartPort_) {
    closeServer();
    emit changed();
    return;
  }
  writeLog(LogLevel::warning, QStringLiteral("LAN host: server closed: ") + error);
  hostEvent(QStringLiteral("hostDown"), QStringLiteral("closed"));
  // Restarts at once: the server itself reported the failure, so no second sign is awaited as in
  // checkNow.
  restart(*restartPort_);
}

void LanHost::hostEvent(const QString& action, const QString& reason) {
  // Without a database or a log context the event is dropped silently; hosting does not depend on
  // it being written.
  if (!deps_.database || !deps_.hostLogContext) return;
  writeHostNetworkEvent(*deps_.database, deps_.hostLogContext(), action, reason, now());
}

// ---- requests ------------------------------------------------------------

void LanHost::route(HttpExchange& ex) {
  // Method and path must both match exactly, so a known path with the wrong method also gets 404.
  // The checks run in a fixed order: endpoint, token, sync version, handler. A refusal sends its
  // answer first and then passes the unread body to discardBody.
  const HttpRequestHead& head = ex.head();
  const Endpoint* endpoint = nullptr;
  for (const Endpoint& e : endpoints_)
    if (e.method == head.method && e.path == head.path) {
      endpoint = &e;
      break;
    }
  if (!endpoint) {
    ex.reply(errorReply(404, QStringLiteral("not_found")));
    ex.discardBody(kJsonLimit);
    return;
  }
  try {
    LanCaller caller;
    if (endpoint->token) {
      auto device = authenticate(ex);
      if (!device) return reject(ex, endpoint->limit);
      // Reading hostedStoreId_ is valid here because authenticate returns a device only while a
      // store is hosted.
      caller = LanCaller{*device, *hostedStoreId_};
    }
    if (endpoint->gate) {
      const int version = syncVersionOf(head);
      // Only an equal version passes. A device one version ahead is told update_computer, one
      // version behind update_phone; a device without the header counts as version 1.
      if (version != kSyncVersion) {
        ex.reply(jsonReply(
            426, QJsonObject{{QStringLiteral("error"), version > kSyncVersion ? QStringLiteral("update_computer")
                                                                              : QStringLiteral("update_phone")},
                             {QStringLiteral("sync"), kSyncVersion},
                             {QStringLiteral("app"), config_.appVersion}}));
        ex.discardBody(endpoint->limit);
        return;
      }
    }
    // The catch below covers only what the handler throws before it returns. Callbacks that run
    // later, once the body or a service result is there, need handling of their own.
    endpoint->handle(ex, caller);
  } catch (...) {
    writeLog(LogLevel::error, QStringLiteral("LAN host: ") + Error::fromCurrentException().toString());
    if (!ex.hasReplied()) ex.reply(failureReply());
  }
}

std::optional<PairedDevice> LanHost::authenticate(HttpExchange& ex) {
  if (!hostedStoreId_) return std::nullopt;
  const QString token = bearerTokenOf(ex.head());
  if (token.isEmpty()) return std::nullopt;
  const QString hash = tokenHashOf(token);
  std::optional<PairedDevice> device;
  // The records hold hashes, so the token is hashed before the search. The constant-time
  // comparison keeps the time taken from showing how much of a hash matched.
  for (const PairedDevice& d : deps_.records->loadPairedDevices())
    if (constantTimeEquals(hash, d.tokenHash)) {
      device = d;
      break;
    }
  // A device paired with another store is refused just like an unknown one.
  if (!device || !device->belongsTo(*hostedStoreId_)) return std::nullopt;
  ex.markTrusted();

  const QDateTime at = now();
  // True for the device's first accepted request since this object was made.
  const bool isNew = !seenAt_.contains(device->deviceId);
  seenAt_.insert(device->deviceId, at);
  // The last write made by this object counts first, then the time in the device's record. With a
  // write at 10:00:00, a request at 10:00:45 only updates seenAt_, and one at 10:01:00 writes the
  // whole map. A device with neither time is written at once.
  const std::optional<QDateTime> written = lastSeenWritten_.contains(device->deviceId)
                                               ? std::optional<QDateTime>(lastSeenWritten_.value(device->deviceId))
                                               : device->lastSeenAt;
  if (!written || written->msecsTo(at) >= 60000) {
    // Every device seen goes in the same write (the preferences file is
    // written whole and flushed, off this thread): once a minute for all of
    // them, not once for each.
    for (auto it = seenAt_.cbegin(); it != seenAt_.cend(); ++it) lastSeenWritten_.insert(it.key(), at);
    deps_.records->setLastSeen(seenAt_);
  }
  const DeviceVersions versions{ex.head().header("x-vyk-app").value_or(QString()), syncVersionOf(ex.head())};
  // value gives default versions for an unknown device, which could equal the ones just sent, so
  // contains is asked as well.
  const bool versionsChanged =
      deviceVersions_.value(device->deviceId) != versions || !deviceVersions_.contains(device->deviceId);
  deviceVersions_.insert(device->deviceId, versions);
  // Emitted only for a new device or changed versions, so that ordinary requests do not make
  // listeners refresh.
  if (isNew || versionsChanged) emit changed();
  return device;
}

void LanHost::reject(HttpExchange& ex, qint64 drainLimit) {
  // Lets a device tell a deleted store (410) from a pairing that is not accepted (401). This
  // answer is what the deleted-store server runs for.
  const bool deleted = deps_.records->isDeletedToken(bearerTokenOf(ex.head()));
  ex.reply(deleted ? errorReply(410, QStringLiteral("store_deleted"))
                   : errorReply(401, QStringLiteral("unauthorized")));
  ex.discardBody(drainLimit);
}

void LanHost::readJson(HttpExchange& ex, qint64 limit,
                       std::function<void(HttpExchange&, std::optional<QJsonObject>)> next) {
  // The body may arrive after route has returned, so the callback keeps a guarded pointer and not
  // the reference. next gets an empty optional when there are no bytes or they hold no JSON
  // object, and decides itself how to answer.
  QPointer<HttpExchange> guard(&ex);
  ex.readBody(limit, [guard, next = std::move(next)](std::optional<QByteArray> bytes) {
    if (!guard) return;
    const std::optional<QJsonObject> body = bytes ? jsonBodyObject(*bytes) : std::nullopt;
    try {
      next(*guard, body);
    } catch (...) {
      writeLog(LogLevel::error, QStringLiteral("LAN host: ") + Error::fromCurrentException().toString());
      sendSafely(guard, failureReply());
    }
  });
}

namespace {

void replyOk(HttpExchange& ex, const QJsonObject& body) { ex.reply(jsonReply(200, body)); }
void replyBadRequest(HttpExchange& ex) { ex.reply(errorReply(400, QStringLiteral("bad_request"))); }

}  // namespace

// token makes route authenticate the caller, and gate makes it compare sync versions. limit is
// what route passes to discardBody on a refusal; a handler that reads the body states its own
// limit. Without token the handler receives an empty LanCaller.
void LanHost::addEndpoint(QByteArray method, const QString& path, bool token, bool gate, qint64 limit,
                          std::function<void(HttpExchange&, const LanCaller&)> handle) {
  endpoints_ << Endpoint{std::move(method), path, token, gate, limit, std::move(handle)};
}

void LanHost::dataChanged(const QSet<QString>& tables) {
  if (deps_.dataChanged) deps_.dataChanged(tables);
}

void LanHost::registerEndpoints() {
  // Needs no token, as the self check and devices that are not yet paired have none to send.
  addEndpoint("GET", QStringLiteral("/api/info"), false, false, kJsonLimit,
              [this](HttpExchange& ex, const LanCaller&) { replyOk(ex, infoJson()); });
  // A service that was not given leaves its paths unregistered, so they answer 404. The handlers
  // rely on this and use their service without testing it; only checkOwnerPermit tests, since sync
  // can be registered without owner permits.
  if (services_.pairing) registerPairing();
  if (services_.snapshot) registerSnapshot();
  if (services_.sync) registerSync();
  if (services_.images) registerImages();
  if (services_.numbers) registerNumbers();
  if (services_.log) registerLog();
  if (services_.ownerPermit) registerOwnerPermit();
}

void LanHost::registerPairing() {
  // The pairing service chooses both status and body of the answer, and it also receives an empty
  // body optional when the JSON was unusable.
  addEndpoint(
      "POST", QStringLiteral("/api/pair"), false, false, kJsonLimit, [this](HttpExchange& ex, const LanCaller&) {
        readJson(ex, kJsonLimit, [this](HttpExchange& e, std::optional<QJsonObject> b) {
          QPointer<HttpExchange> guard(&e);
          const QHostAddress peer = e.peerAddress();
          QString remote = peer.isNull() ? QString() : peer.toString();
          bool v4 = false;
          const quint32 ip4 = peer.toIPv4Address(&v4);
          // An IPv4 device can show up on an IPv6 socket in the mapped form that begins with
          // ::ffff:. It is rewritten as plain IPv4, so one device has one spelling.
          if (v4) remote = QHostAddress(ip4).toString();
          onFailedWhileAlive(
              thenWhileAlive(
                  services_.pairing->pair(b, hostedStoreId_.value_or(QString()), hostedStoreName_.value_or(QString()),
                                          remote),
                  this, [guard](std::pair<int, QJsonObject> r) { sendSafely(guard, jsonReply(r.first, r.second)); }),
              this, [guard] { sendSafely(guard, errorReply(500, QStringLiteral("server_error"))); });
        });
      });
}

void LanHost::registerSnapshot() {
  addEndpoint("GET", QStringLiteral("/api/snapshot"), true, false, kJsonLimit,
              [this](HttpExchange& ex, const LanCaller& c) {
                QPointer<HttpExchange> guard(&ex);
                // Failure and cancellation are handled apart: a cancelled QFuture runs neither its
                // then nor its onFailed handler, and without onCanceled the device would be left
                // waiting.
                onFailedWhileAlive(
                    thenWhileAlive(
                        services_.snapshot->snapshotPieces(c.storeId), this,
                        [guard](std::shared_ptr<ReplyPieces> body) {
                          // Taken out of the future's copy: each piece is freed off this
                          // thread once sent, never the whole document here.
                          QList<QByteArray> pieces = body ? std::move(body->pieces) : QList<QByteArray>();
                          // Both branches end in the same release function: replyInPieces is given
                          // it along with the pieces, and if nobody is left to answer the pieces
                          // go to it directly.
                          if (guard && !guard->hasReplied())
                            guard->replyInPieces(200, QByteArrayLiteral("application/json; charset=utf-8"),
                                                 std::move(pieces), releasePiecesOnWorkPool);
                          else
                            releasePiecesOnWorkPool(std::move(pieces));
                        }),
                    this,
                    [guard] {
                      writeLog(LogLevel::error, QStringLiteral("LAN host: snapshot failed"));
                      sendSafely(guard, errorReply(500, QStringLiteral("server_error")));
                    })
                    .onCanceled(this, [guard] { sendSafely(guard, errorReply(500, QStringLiteral("server_error"))); });
              });
}

void LanHost::registerSync() {
  addEndpoint("POST", QStringLiteral("/api/sync/push"), true, true, kPushLimit,
              [this](HttpExchange& ex, const LanCaller& caller) {
                // Taken from the head now, as a value the later callback can keep.
                const QString permit = ex.head().header("x-vyk-owner-permit").value_or(QString());
                // Read straight from the body's text: no document of it is made.
                QPointer<HttpExchange> guard(&ex);
                ex.readBody(kPushLimit, [this, guard, caller, permit](std::optional<QByteArray> bytes) {
                  if (!guard) return;
                  // Decoding can throw as well as handlePush, so both stand inside this try.
                  // Missing bytes become an empty request, which handlePush answers with 400.
                  try {
                    handlePush(*guard, caller, permit,
                               bytes ? decodePushText(*bytes, now()) : std::optional<PushRequest>());
                  } catch (...) {
                    writeLog(LogLevel::error, QStringLiteral("LAN host: ") + Error::fromCurrentException().toString());
                    sendSafely(guard, failureReply());
                  }
                });
              });
  addEndpoint("GET", QStringLiteral("/api/sync/pull"), true, true, kJsonLimit,
              [this](HttpExchange& ex, const LanCaller& caller) {
                bool good = false;
                qint64 since = ex.head().query.queryItemValue(QStringLiteral("since")).toLongLong(&good);
                // A missing or malformed since reads from the start.
                if (!good) since = 0;
                qint64 limit = ex.head().query.queryItemValue(QStringLiteral("limit")).toLongLong(&good);
                if (!good) limit = 500;
                // Keeps a page between 1 and 2000 rows: 0 becomes 1, 9999 becomes 2000, and "abc"
                // has already become 500. It also makes the narrowing to int below lossless.
                limit = std::clamp<qint64>(limit, 1, 2000);
                QPointer<HttpExchange> guard(&ex);
                onFailedWhileAlive(
                    thenWhileAlive(services_.sync->readPageLater(caller.storeId, since, int(limit)), this,
                                   [guard](QByteArray body) {
                                     sendSafely(guard,
                                                HttpReply{200, QByteArrayLiteral("application/json; charset=utf-8"),
                                                          std::move(body)});
                                   }),
                    this,
                    [guard] {
                      writeLog(LogLevel::error, QStringLiteral("LAN host: pull failed"));
                      sendSafely(guard, errorReply(500, QStringLiteral("server_error")));
                    })
                    .onCanceled(this, [guard] { sendSafely(guard, errorReply(500, QStringLiteral("server_error"))); });
              });
}

// Decode, then the sync service plans and applies the batch in one
// transaction (on its writer's thread: the server goes on answering the
// other devices); the reply (the device's acknowledgement) goes after its
// commit. The screens reload later, together for many pushes: a reload here
// would hold every device's answer for as long as the day's lists take to read.
void LanHost::handlePush(HttpExchange& ex, const LanCaller& caller, const QString& permit,
                         std::optional<PushRequest> request) {
  if (!request) return replyBadRequest(ex);
  LanPushBatch batch{caller, std::move(*request), std::nullopt};
  // Without a permit the field stays empty and the reply has no ownerPermit key. A refused permit
  // does not end the push here: it goes to the sync service as false and is reported back as
  // false.
  if (!permit.isEmpty()) batch.ownerPermit = checkOwnerPermit(caller, permit);
  // Copied before the batch is moved into the service.
  const std::optional<bool> ownerPermit = batch.ownerPermit;
  QPointer<HttpExchange> guard(&ex);
  onFailedWhileAlive(thenWhileAlive(services_.sync->applyPushLater(std::move(batch)), this,
                                    [this, guard, ownerPermit](const LanPushOutcome& outcome) {
                                      // Runs even when the device has gone, because the changes
                                      // are committed either way. A push that applied nothing
                                      // causes no reload.
                                      if (outcome.applied > 0) dataChanged(outcome.tables);
                                      QJsonObject reply{{QStringLiteral("pushedSeq"), outcome.pushedSeq},
                                                        {QStringLiteral("applied"), outcome.applied}};
                                      if (ownerPermit) reply.insert(QStringLiteral("ownerPermit"), *ownerPermit);
                                      sendSafely(guard, jsonReply(200, reply));
                                    }),
                     this,
                     [guard] {
                       // Sorts the exception that is current in this handler, so it has to be
                       // called here and not from a later callback.
                       const HttpReply reply = failureReply();
                       // Busy (a long write holds the file) stored nothing and is
                       // sent again on the device's next round: no fault to log.
                       if (reply.status != 409)
                         writeLog(LogLevel::error,
                                  QStringLiteral("LAN host: ") + Error::fromCurrentException().toString());
                       sendSafely(guard, reply);
                     })
      .onCanceled(this, [guard] { sendSafely(guard, errorReply(500, QStringLiteral("server_error"))); });
}

// A permit that no longer holds is cleared from the device's record, so the
// device asks the owner again.
bool LanHost::checkOwnerPermit(const LanCaller& caller, const QString& permit) {
  // Without a permit service no permit is valid.
  const bool valid = services_.ownerPermit && services_.ownerPermit->verifyPermit(caller, permit);
  if (!valid && caller.device.holdsOwnerPermit()) {
    auto cleared = deps_.records->setOwnerPermit(caller.device.deviceId, std::nullopt, std::nullopt, std::nullopt);
    // Thrown so that the push stops before anything is applied; the callback that called
    // handlePush catches it and answers 500.
    if (cleared.isFailure()) throw std::runtime_error(cleared.error().toString().toStdString());
  }
  return valid;
}

void LanHost::registerImages() {
  // The image endpoints need a token but have no gate, so a paired device with a different sync
  // version can still use them.
  addEndpoint("GET", QStringLiteral("/api/image"), true, false, kJsonLimit, [this](HttpExchange& ex, const LanCaller&) {
    const auto bytes = services_.images->image(ex.head().query.queryItemValue(QStringLiteral("h")));
    if (!bytes) return ex.reply(errorReply(404, QStringLiteral("image_not_found")));
    ex.reply(HttpReply{200, QByteArrayLiteral("image/jpeg"), *bytes});
  });
  addEndpoint("POST", QStringLiteral("/api/image"), true, false, kImageLimit,
              [this](HttpExchange& ex, const LanCaller&) {
                const QString hash = ex.head().query.queryItemValue(QStringLiteral("h"));
                QPointer<HttpExchange> guard(&ex);
                // The body can finish arriving after the host is destroyed, so the host is guarded
                // as well as the exchange.
                QPointer<LanHost> self(this);
                ex.readBody(kImageLimit, [guard, self, hash](std::optional<QByteArray> bytes) {
                  if (!guard || !self) return;
                  try {
                    self->saveUploadedImage(*guard, hash, bytes);
                  } catch (...) {
                    writeLog(LogLevel::error, QStringLiteral("LAN host: ") + Error::fromCurrentException().toString());
                    sendSafely(guard, errorReply(500, QStringLiteral("server_error")));
                  }
                });
              });
  addEndpoint("POST", QStringLiteral("/api/images/missing"), true, false, kJsonLimit,
              [this](HttpExchange& ex, const LanCaller&) {
                readJson(ex, kJsonLimit, [this](HttpExchange& e, std::optional<QJsonObject> body) {
                  const QJsonValue hashes = body ? body->value(QStringLiteral("hashes")) : QJsonValue();
                  // At most 500 hashes per request; 501 are refused as a whole, not cut short.
                  if (!hashes.isArray() || hashes.toArray().size() > 500) return replyBadRequest(e);
                  QStringList list;
                  // An item that is not text is turned into text and looked up like the others, so
                  // null is asked for as "null" and does not fail the request.
                  for (const QJsonValue& v : hashes.toArray()) list << valueText(v);
                  replyOk(e, QJsonObject{{QStringLiteral("missing"),
                                          QJsonArray::fromStringList(services_.images->missing(list))}});
                });
              });
}

// The picture is kept only when its bytes have the SHA-1 the device named.
void LanHost::saveUploadedImage(HttpExchange& ex, const QString& hash, const std::optional<QByteArray>& bytes) {
  // No bytes and an empty body get the same 413.
  if (!bytes || bytes->isEmpty()) return ex.reply(errorReply(413, QStringLiteral("too_large")));
  // Lower case only, which is also how toHex writes the digest it is compared with.
  static const QRegularExpression form(QStringLiteral("^[a-f0-9]{40}$"));
  const QString actual = QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha1).toHex());
  // The order matters: saveImage stands last, so it runs only after the form and the digest have
  // both matched. A failed save gets the same 400 as a wrong hash.
  if (!form.match(hash).hasMatch() || !constantTimeEquals(hash, actual) || !services_.images->saveImage(hash, *bytes))
    return ex.reply(errorReply(400, QStringLiteral("bad_image")));
  dataChanged({QStringLiteral("Product")});
  replyOk(ex, QJsonObject{{QStringLiteral("saved"), true}});
}

void LanHost::registerNumbers() {
  addEndpoint("POST", QStringLiteral("/api/invoice-number"), true, false, kJsonLimit,
              [this](HttpExchange& ex, const LanCaller& caller) {
                readJson(ex, kJsonLimit, [this, caller](HttpExchange& e, std::optional<QJsonObject> body) {
                  const QJsonValue at = body ? body->value(QStringLiteral("at")) : QJsonValue();
                  const auto when = at.isString() ? parseTimestamp(at.toString()) : std::nullopt;
                  // A time that is missing, not text or not parseable is refused; the computer's
                  // own clock does not stand in for it.
                  if (!when) return replyBadRequest(e);
                  // The store comes from the authenticated caller, not from the body.
                  replyOk(e, QJsonObject{{QStringLiteral("number"),
                                          services_.numbers->nextInvoiceNumber(caller.storeId, *when)}});
                });
              });
  addEndpoint(
      "POST", QStringLiteral("/api/device-code"), true, false, kJsonLimit,
      [this](HttpExchange& ex, const LanCaller& caller) {
        // A device without a code gets 200 with a JSON null, not an error.
        const auto code = services_.numbers->deviceCode(caller);
        replyOk(ex, QJsonObject{{QStringLiteral("code"), code ? QJsonValue(*code) : QJsonValue(QJsonValue::Null)}});
      });
}

void LanHost::registerLog() {
  addEndpoint("POST", QStringLiteral("/api/log"), true, false, kJsonLimit,
              [this](HttpExchange& ex, const LanCaller& caller) {
                readJson(ex, kJsonLimit, [this, caller](HttpExchange& e, std::optional<QJsonObject> body) {
                  const QJsonValue events = body ? body->value(QStringLiteral("events")) : QJsonValue();
                  if (!events.isArray()) return replyBadRequest(e);
                  if (services_.log->recordUploadedEvents(events.toArray(), caller) > 0)
                    dataChanged({QStringLiteral("DeviceLog")});
                  // Counts the events sent, not those stored: if 10 arrive and 3 are recorded, the
                  // answer is 10.
                  replyOk(e, QJsonObject{{QStringLiteral("received"), events.toArray().size()}});
                });
              });
}

// Five wrong passwords in a row and the device is refused until the host
// restarts.
void LanHost::registerOwnerPermit() {
  addEndpoint("POST", QStringLiteral("/api/owner-permit"), true, false, kJsonLimit,
              [this](HttpExchange& ex, const LanCaller& caller) {
                // value gives 0 for a device with no entry. After four wrong passwords the count
                // is 4 and a fifth try is still allowed; the fifth makes it 5, and the next
                // request is refused before its body is read.
                if (ownerPermitFailures_.value(caller.device.deviceId) > 4) {
                  ex.reply(errorReply(429, QStringLiteral("too_many_attempts")));
                  return ex.discardBody(kJsonLimit);
                }
                readJson(ex, kJsonLimit, [this, caller](HttpExchange& e, std::optional<QJsonObject> body) {
                  issueOwnerPermit(e, caller, body);
                });
              });
}

void LanHost::issueOwnerPermit(HttpExchange& ex, const LanCaller& caller, const std::optional<QJsonObject>& body) {
  const QString id = caller.device.deviceId;
  const QString userId = body ? valueText(body->value(QStringLiteral("userId"))).trimmed() : QString();
  const QJsonValue pw = body ? body->value(QStringLiteral("password")) : QJsonValue();
  // Only JSON text is accepted as a password; a number or null becomes empty and ends in the 400
  // below. Such a request does not count as a wrong password.
  const QString password = pw.isString() ? pw.toString() : QString();
  if (userId.isEmpty() || password.isEmpty()) return replyBadRequest(ex);
  QPointer<HttpExchange> guard(&ex);
  onFailedWhileAlive(
      thenWhileAlive(services_.ownerPermit->issuePermit(caller, userId, password), this,
                     [this, guard, id](std::optional<QString> permit) {
                       if (!permit) {
                         // Counted before the reply, so a device that hangs up early still uses up
                         // a try. An exception in the service takes the other handler and leaves
                         // the count as it was.
                         ownerPermitFailures_[id] += 1;
                         return sendSafely(guard, errorReply(403, QStringLiteral("invalid_password")));
                       }
                       // A right password clears the count, so four wrong, one right and four
                       // wrong again do not lock the device out.
                       ownerPermitFailures_.remove(id);
                       sendSafely(guard, jsonReply(200, QJsonObject{{QStringLiteral("permit"), *permit}}));
                     }),
      this, [guard] { sendSafely(guard, errorReply(500, QStringLiteral("server_error"))); });
}

}  // namespace pos
