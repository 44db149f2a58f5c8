/*
 * Sends HTTPS requests from a device to the store's host and turns replies into typed results. The
 * calls build a LanRequest, send or sendRaw runs it on a manager from managerFor, and mapReply
 * turns status and JSON into an object or a LanError. The host is recognised by its certificate
 * fingerprint, judged during the handshake; fetchInfo and pair may run without one and use the
 * fingerprint they saw, while calls on a HostLink refuse to run unpinned. Futures carry the
 * results, with expected failures as Result values.
 */
#include "lan/lan_client_api.h"
#include "data/platform/app_context.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <memory>

#include "data/row_keys.h"
#include "lan/lan_crypto.h"

namespace pos {
namespace {

// A kept manager pushed out by others: it goes when its last reply ends.
constexpr char kRetired[] = "vykRetired";

// Shared by the signal handlers of one request. The flags are set before the reply fails or is
// aborted, so the finished handler can tell a refused certificate or a time-out from an ordinary
// network error. observed holds the last fingerprint seen, as a handshake may be judged twice.
struct Exchange {
  QPromise<Result<LanRawReply>> promise;
  bool pinFailed = false;
  bool timedOut = false;
  QString observed;
};

// Only a failed handshake counts as untrustedHost; a refused connection or an unknown host becomes
// unreachable. sendRaw calls this only when no HTTP status arrived, so a 404 does not come here.
Error transportError(QNetworkReply::NetworkError code, const QString& message) {
  switch (code) {
    case QNetworkReply::SslHandshakeFailedError: return lanError(LanError::untrustedHost, message);
    default: return lanError(LanError::unreachable, message);
  }
}

// The HTTPS request with the device's headers, pinned by the caller rather
// than by any authority; `body` gets the bytes to send.
QNetworkRequest networkRequestOf(const QString& address, int port, const LanRequest& request, const QString& appVersion,
                                 QByteArray& body) {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(address);
  url.setPort(port);
  url.setPath(request.path);
  if (!request.query.isEmpty()) {
    QUrlQuery q;
    q.setQueryItems(request.query);
    url.setQuery(q);
  }
  QNetworkRequest req(url);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setCaCertificates({});  // no authority: the pin decides
  // With no authority to end at, the host's certificate chain cannot verify, so Qt raises
  // sslErrors and sendRaw gets to compare the fingerprint.
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  req.setSslConfiguration(tls);
  // A redirect comes back as its own 3xx status instead of being followed, so the token is not
  // carried on to another address. mapReply makes it a badResponse.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (request.token) req.setRawHeader("authorization", "Bearer " + request.token->toUtf8());
  req.setRawHeader("X-Vyk-Sync", QByteArray::number(LanClientApi::kSyncVersion));
  if (!appVersion.isEmpty()) req.setRawHeader("X-Vyk-App", appVersion.toUtf8());
  // These come after the fixed headers, and setRawHeader replaces one of the same name, so a
  // request can override them. The content type set below wins in turn over one given here.
  for (const auto& [name, value] : request.headers) req.setRawHeader(name, value);
  // JSON wins when both kinds of body are set; with neither, the body stays empty.
  if (request.json) {
    body = QJsonDocument(*request.json).toJson(QJsonDocument::Compact);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
  } else if (request.jpeg) {
    body = *request.jpeg;
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("image/jpeg"));
    req.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
  }
  return req;
}

}  // namespace

LanClientApi::LanClientApi(QString appVersion, int baseTimeoutMs, QObject* parent)
    : QObject(parent), appVersion_(std::move(appVersion)), baseTimeoutMs_(baseTimeoutMs) {}

// Keeps one manager per address, port and fingerprint so that later requests can reuse an open
// connection. The fingerprint belongs in the key because a reused connection has no new handshake
// and thus no new check: a connection accepted for one pin must not serve another.
QNetworkAccessManager* LanClientApi::managerFor(const QString& address, int port, const QString& fingerprint) {
  auto make = [this] {
    auto* nam = new QNetworkAccessManager(this);
    nam->setStrictTransportSecurityEnabled(false);
    // Replies must outlive the finished signal handling, as sendRaw reads them there and deletes
    // them itself.
    nam->setAutoDeleteReplies(false);
    return nam;
  };
  // Without a pin the manager serves a single request and is not kept; sendRaw deletes it when the
  // reply ends.
  if (fingerprint.isEmpty()) return make();
  // A few hosts at most (the linked PC, image peers); the least used goes.
  constexpr size_t kMaxKept = 8;
  const QString key = address + QLatin1Char('|') + QString::number(port) + QLatin1Char('|') + fingerprint;
  auto it = kept_.find(key);
  if (it == kept_.end()) {
    // With 8 kept, a ninth key drops one first, so the map does not grow past 8. Asking for a key
    // already kept drops nothing.
    if (kept_.size() >= kMaxKept) {
      // used is a stamp from a rising counter, not a number of uses. Among stamps 12, 40 and 41
      // the entry with 12 goes, as it was untouched the longest.
      auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                     [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
      // Its replies under way keep going: the manager goes once they end.
      QNetworkAccessManager* retired = oldest->second.manager;
      kept_.erase(oldest);
      retired->setProperty(kRetired, true);
      // While a reply is running, the finished handler in sendRaw deletes the manager later. With
      // no reply left no such signal will come, so it is done here.
      if (retired->findChildren<QNetworkReply*>().isEmpty()) retired->deleteLater();
    }
    it = kept_.emplace(key, Kept{make(), 0}).first;
  }
  it->second.used = ++uses_;
  return it->second.manager;
}

// Runs one request to its end. Any HTTP status counts as success here; only a refused certificate,
// a time-out or a missing status is a failure. Aborting also makes the reply finish, so the
// promise is completed in one place, the finished handler.
QFuture<Result<LanRawReply>> LanClientApi::sendRaw(const QString& address, int port,
                                                   const std::optional<QString>& fingerprint,
                                                   const LanRequest& request) {
  auto state = std::make_shared<Exchange>();
  state->promise.start();
  QFuture<Result<LanRawReply>> future = state->promise.future();

  QByteArray body;
  const QNetworkRequest req = networkRequestOf(address, port, request, appVersion_, body);

  const QString expected = fingerprint.value_or(QString());
  QNetworkAccessManager* nam = managerFor(address, port, expected);
  const bool ownManager = expected.isEmpty();
  QNetworkReply* reply = nam->sendCustomRequest(req, request.method, body);
  auto observer = request.fingerprintObserver;

  // Decides whether a certificate may be used. Without a pin any will do, even none; with a pin a
  // missing certificate is refused and the fingerprint must match. The observer is told before the
  // comparison, so it also hears of a refused one, but not twice in a row of the same.
  auto judge = [state, expected, observer](const QSslCertificate& cert) {
    if (cert.isNull()) return expected.isEmpty();
    const QString fp = certificateFingerprint(cert.toDer());
    if (observer && fp != state->observed) observer(fp);
    state->observed = fp;
    return expected.isEmpty() || constantTimeEquals(fp, expected);
  };
  connect(reply, &QNetworkReply::sslErrors, reply, [reply, state, judge](const QList<QSslError>& errors) {
    QSslCertificate cert = reply->sslConfiguration().peerCertificate();
    if (cert.isNull() && !errors.isEmpty()) cert = errors.first().certificate();
    // Accepting ignores all TLS errors of this reply, such as a wrong name or an unknown issuer,
    // because the fingerprint alone identifies the host. On refusal nothing is ignored, so Qt ends
    // the handshake and pinFailed keeps the reason.
    if (judge(cert))
      reply->ignoreSslErrors();
    else
      state->pinFailed = true;
  });
  // An explicit timeoutMs wins over longTimeout. With a base of 5000 ms a plain request gets 5000,
  // a long one 50000, and pair its own 75000.
  const int timeout = request.timeoutMs.value_or(request.longTimeout ? baseTimeoutMs_ * 10 : baseTimeoutMs_);
  // A child of the reply, so it is deleted with it and cannot fire for a reply that is gone.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, reply, [reply, state] {
    // Set before abort, which can emit finished at once; otherwise the handler would report a
    // plain network error.
    state->timedOut = true;
    reply->abort();
  });
  // A frozen computer still accepts the connection in its kernel but never
  // finishes the handshake: that part gets the normal time-out, and only a
  // request under way waits the long one.
  timer->start(std::min(timeout, baseTimeoutMs_));
  auto encrypted = std::make_shared<bool>(false);
  // Runs before the request is written; aborting here sends nothing.
  connect(reply, &QNetworkReply::encrypted, reply, [reply, state, judge, timer, timeout, encrypted] {
    // sslErrors comes only when Qt found something wrong, so the pin is checked here as well for a
    // certificate Qt had no objection to.
    if (!judge(reply->sslConfiguration().peerCertificate())) {
      state->pinFailed = true;
      reply->abort();
      return;
    }
    *encrypted = true;
    timer->start(timeout);
  });
  // Each sign of progress restarts the timer, so the limit bounds silence and not the whole
  // transfer: at 50000 ms a large download may take minutes as long as data keeps coming. Before
  // the request is under way progress is ignored, so it cannot stretch the handshake limit.
  auto progress = [timer, timeout, encrypted](qint64, qint64) {
    if (*encrypted) timer->start(timeout);
  };
  // A kept connection has no handshake: the request is under way once sent.
  connect(reply, &QNetworkReply::requestSent, timer, [timer, timeout, encrypted] {
    // On a new connection the encrypted handler has already started the full time-out.
    if (*encrypted) return;
    *encrypted = true;
    timer->start(timeout);
  });
  connect(reply, &QNetworkReply::downloadProgress, timer, progress);
  connect(reply, &QNetworkReply::uploadProgress, timer, progress);

  connect(reply, &QNetworkReply::finished, this, [reply, nam, ownManager, state] {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    Result<LanRawReply> out = Result<LanRawReply>::failure(Error{});
    // The order matters: an abort of our own also leaves a network error behind, so the flags are
    // asked first. A valid status means the host answered, even with 401 or 500, and Qt's own
    // error for such codes is not used.
    if (state->pinFailed)
      out = Failure(lanError(LanError::untrustedHost, QStringLiteral("certificate fingerprint mismatch")));
    else if (state->timedOut)
      out = Failure(lanError(LanError::unreachable, QStringLiteral("timeout")));
    else if (!status.isValid())
      out = Failure(transportError(reply->error(), reply->errorString()));
    else
      out = Success(LanRawReply{status.toInt(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                                reply->readAll()});
    state->promise.addResult(std::move(out));
    state->promise.finish();
    // Deletion is deferred because this handler runs inside a signal of the reply itself.
    reply->deleteLater();
    if (ownManager) {
      nam->deleteLater();
    } else if (nam->property(kRetired).toBool()) {
      const auto replies = nam->findChildren<QNetworkReply*>();
      // The reply just handled is still a child, since its deletion waits for the event loop. That
      // is why the test asks whether all are finished and not whether the list is empty.
      if (std::all_of(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isFinished(); }))
        nam->deleteLater();
    }
  });
  return future;
}

// Turns a reply into an object or a LanError. The body is checked before the status, so the host
// must send JSON with its errors too: a 401 with an empty body ends as badResponse, not as
// unauthorized.
Result<QJsonObject> LanClientApi::mapReply(const LanRawReply& reply) {
  // Stateless makes a character cut off at the end of the body an error instead of a piece waiting
  // for more bytes.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding happens on conversion to QString, so hasError has a meaning only after this line;
  // with auto nothing would be decoded yet.
  const QString text = decoder(reply.body);
  if (decoder.hasError()) return Failure(lanError(LanError::badResponse, QStringLiteral("not UTF-8")));
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
  if (err.error != QJsonParseError::NoError) return Failure(lanError(LanError::badResponse, err.errorString()));
  // Valid JSON that is no object, such as a list, reads as an empty object. With status 200 that
  // is a success, so callers must check the fields they need.
  const QJsonObject obj = doc.isObject() ? doc.object() : QJsonObject();
  const QString word = obj.value(QStringLiteral("error")).toString();
  switch (reply.status) {
    case 200: return Success(obj);
    case 401: return Failure(lanError(LanError::unauthorized));
    case 403:
      if (word == QLatin1String("rejected")) return Failure(lanError(LanError::rejected));
      if (word == QLatin1String("pairing_closed")) return Failure(lanError(LanError::pairingClosed));
      if (word == QLatin1String("invalid_password")) return Failure(lanError(LanError::invalidPassword));
      // A 403 without one of the words above, or with no word at all, counts as a wrong code.
      return Failure(lanError(LanError::invalidCode));
    case 409: return Failure(lanError(LanError::busy));
    case 410: return Failure(lanError(LanError::storeDeleted));
    case 426: {
      // The detail is the app field as text, empty when the field is absent or null. The error
      // word then decides which side has to update; anything but "update_computer" points to this
      // device.
      const QJsonValue app = obj.value(QStringLiteral("app"));
      const QString detail = app.isUndefined() || app.isNull() ? QString() : app.toVariant().toString();
      return Failure(lanError(
          word == QLatin1String("update_computer") ? LanError::updateComputer : LanError::updateThisDevice, detail));
    }
    case 429: return Failure(lanError(LanError::tooManyAttempts));
    default: return Failure(lanError(LanError::badResponse, QStringLiteral("HTTP ") + QString::number(reply.status)));
  }
}

QFuture<Result<QJsonObject>> LanClientApi::send(const QString& address, int port,
                                                const std::optional<QString>& fingerprint, const LanRequest& request) {
  return thenWhileAlive(sendRaw(address, port, fingerprint, request), this,
                        [](Result<LanRawReply> raw) -> Result<QJsonObject> {
                          if (raw.isFailure()) return Failure(raw.error());
                          return mapReply(raw.data());
                        });
}

// Asks a host who it is. The observer notes the fingerprint shown in the handshake, so a first
// contact without a pin still returns one that pairing can use.
QFuture<Result<DiscoveredHost>> LanClientApi::fetchInfo(const QString& address, int port,
                                                        const std::optional<QString>& fingerprint) {
  auto seen = std::make_shared<QString>();
  LanRequest request;
  request.path = QStringLiteral("/api/info");
  request.fingerprintObserver = [seen](const QString& fp) { *seen = fp; };
  return thenWhileAlive(send(address, port, fingerprint, request), this,
                        [address, fingerprint, seen](Result<QJsonObject> r) -> Result<DiscoveredHost> {
                          if (r.isFailure()) return Failure(r.error());
                          const QJsonObject& info = r.data();
                          const QJsonValue storeId = info.value(QStringLiteral("storeId"));
                          const QJsonValue port = info.value(QStringLiteral("port"));
                          // The port must be a whole number: for 8443.5 toInt gives 0, the two
                          // differ and the reply is refused.
                          if (info.value(QStringLiteral("app")) != QJsonValue(QStringLiteral("wexa")) ||
                              !storeId.isString() || !port.isDouble() || port.toDouble() != double(port.toInt()))
                            return Failure(lanError(LanError::badResponse, QStringLiteral("not a VYK host")));
                          // The host runs but names no store, which gets its own error so that it
                          // is not mistaken for a bad reply.
                          if (storeId.toString().isEmpty()) return Failure(lanError(LanError::notHosting));
                          auto host = DiscoveredHost::fromInfo(info, address);
                          if (!host) return Failure(lanError(LanError::badResponse));
                          // On a reused connection no handshake takes place and nothing is
                          // observed; the pin given by the caller then stands, as that connection
                          // was opened under it.
                          host->fingerprint = seen->isEmpty() ? fingerprint : std::optional<QString>(*seen);
                          return Success(*host);
                        });
}

namespace {
// A link made before pinning would trust any certificate; it must pair again.
template <typename T>
std::optional<QFuture<Result<T>>> unpinned(const HostLink& link) {
  // An empty optional means the link is pinned and the call may go on. Otherwise it holds a
  // finished future that the caller returns, and no request is built.
  if (link.isPinned()) return std::nullopt;
  return QtFuture::makeReadyFuture(
      Result<T>::failure(lanError(LanError::unauthorized, QStringLiteral("relink for encryption"))));
}

// A value of another type reads as absent, so a token sent as a number makes pair fail just like a
// missing one.
std::optional<QString> optionalText(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
}  // namespace

// Pairs with a host and gives back what a link needs. The result carries the fingerprint seen in
// this very handshake, or the caller's pin when none was observed, and not simply the one the
// reply claims.
QFuture<Result<PairResult>> LanClientApi::pair(const QString& address, int port, const QString& code,
                                               const QString& deviceId, const QString& deviceName,
                                               const std::optional<QString>& fingerprint, const QString& secret) {
  QJsonObject body{{QStringLiteral("code"), code.trimmed()}};
  // Left out when empty, so the host gets no "secret" field instead of a blank one.
  if (!secret.isEmpty()) body.insert(QStringLiteral("secret"), secret);
  body.insert(QStringLiteral("deviceId"), deviceId);
  body.insert(QStringLiteral("deviceName"), deviceName);
  auto seen = std::make_shared<QString>();
  LanRequest request;
  request.method = "POST";
  request.path = QStringLiteral("/api/pair");
  request.json = body;
  // Replaces the normal limit once the request is under way; the handshake still gets no more than
  // the base time-out.
  request.timeoutMs = 75000;
  request.fingerprintObserver = [seen](const QString& fp) { *seen = fp; };
  return thenWhileAlive(send(address, port, fingerprint, request), this,
                        [seen, fingerprint](Result<QJsonObject> r) -> Result<PairResult> {
                          if (r.isFailure()) return Failure(r.error());
                          const QJsonObject& o = r.data();
                          const auto token = optionalText(o, "token");
                          const auto storeId = optionalText(o, "storeId");
                          if (!token || !storeId) return Failure(lanError(LanError::badResponse));
                          const QString trusted = !seen->isEmpty() ? *seen : fingerprint.value_or(QString());
                          const QJsonValue claimed = o.value(QStringLiteral("fingerprint"));
                          const QString claimedText = claimed.isString() ? claimed.toString() : QString();
                          // The host names its own fingerprint in the reply, and it must equal the
                          // one of the connection. A missing claim reads as empty and fails, and
                          // so does a pairing where no fingerprint is known at all, since later
                          // calls could not be pinned.
                          if (trusted.isEmpty() || !constantTimeEquals(trusted, claimedText))
                            return Failure(lanError(LanError::untrustedHost));
                          PairResult result;
                          result.token = *token;
                          result.storeId = *storeId;
                          result.storeName = optionalText(o, "storeName");
                          result.hostDeviceName = optionalText(o, "deviceName");
                          const auto code = optionalText(o, "deviceCode");
                          // An empty code is treated like none, so deviceCode is either unset or
                          // has text.
                          if (code && !code->isEmpty()) result.deviceCode = code;
                          result.fingerprint = trusted;
                          return Success(result);
                        });
}

// Tries the addresses one after another in the given order and returns the first host that
// answers. The step function holds a pointer to itself so that each reply can start the next
// attempt; clearing it at the end frees it.
QFuture<Result<DiscoveredHost>> LanClientApi::probeQrAddresses(const QStringList& addresses, int port,
                                                               const std::optional<QString>& fingerprint) {
  struct Probe {
    QStringList left;
    std::optional<Error> last;
    QPromise<Result<DiscoveredHost>> promise;
  };
  auto probe = std::make_shared<Probe>();
  probe->left = addresses;
  probe->promise.start();
  auto next = std::make_shared<std::function<void()>>();
  *next = [this, probe, next, port, fingerprint] {
    // Reached when every address failed, or at once for an empty list. The error is that of the
    // last address tried, or unreachable when there was none.
    if (probe->left.isEmpty()) {
      probe->promise.addResult(Failure(probe->last.value_or(lanError(LanError::unreachable))));
      probe->promise.finish();
      *next = nullptr;  // breaks the cycle
      // Nothing captured may be used after the function was cleared, as its captures went with it.
      return;
    }
    const QString address = probe->left.takeFirst();
    thenWhileAlive(fetchInfo(address, port, fingerprint), this, [probe, next](Result<DiscoveredHost> r) {
      // A success ends the search, and so does an error that lanErrorOf does not know. LAN errors
      // move on to the next address, including a wrong certificate, since another device may
      // answer at this one.
      if (r.isSuccess() || !lanErrorOf(r.error())) {
        probe->promise.addResult(std::move(r));
        probe->promise.finish();
        *next = nullptr;
        return;
      }
      probe->last = r.error();
      (*next)();
    });
  };
  (*next)();
  return probe->promise.future();
}

// Uses sendRaw rather than send, so the body comes back as the bytes received and is not parsed
// here. longTimeout gives ten times the base limit between two signs of progress.
QFuture<Result<QByteArray>> LanClientApi::fetchSnapshot(const QString& address, int port,
                                                        const std::optional<QString>& fingerprint,
                                                        const QString& token) {
  LanRequest request;
  request.path = QStringLiteral("/api/snapshot");
  request.token = token;
  request.longTimeout = true;
  return thenWhileAlive(sendRaw(address, port, fingerprint, request), this,
                        [](Result<LanRawReply> raw) -> Result<QByteArray> {
                          if (raw.isFailure()) return Failure(raw.error());
                          if (raw.data().status != 200) {
                            const Result<QJsonObject> mapped = mapReply(raw.data());
                            // mapReply succeeds for status 200 alone, so here it normally yields
                            // the error; the badResponse only keeps the failure from being empty.
                            return Failure(mapped.isFailure() ? mapped.error() : lanError(LanError::badResponse));
                          }
                          // The body skipped mapReply and its UTF-8 check, so the check is made
                          // here.
                          if (!QByteArrayView(raw.data().body).isValidUtf8())
                            return Failure(lanError(LanError::badResponse, QStringLiteral("not UTF-8")));
                          return Success(std::move(raw.data().body));
                        });
}

// Gets the next number from the host's counter. The device sends its own time for the invoice, and
// an empty number is refused so that no invoice can go out without one.
QFuture<Result<QString>> LanClientApi::requestInvoiceNumber(const HostLink& link, const QDateTime& at) {
  if (auto refused = unpinned<QString>(link)) return *refused;
  LanRequest request;
  request.method = "POST";
  request.path = QStringLiteral("/api/invoice-number");
  request.token = link.token;
  request.json = QJsonObject{{QStringLiteral("at"), timestampText(at)}};
  return thenWhileAlive(send(link.address, link.port, link.fingerprint, request), this,
                        [](Result<QJsonObject> r) -> Result<QString> {
                          if (r.isFailure()) return Failure(r.error());
                          const QJsonValue number = r.data().value(QStringLiteral("number"));
                          if (!number.isString() || number.toString().isEmpty())
                            return Failure(lanError(LanError::badResponse));
                          return Success(number.toString());
                        });
}

// Success has two forms: a letter, or none when the host sent null, nothing or an empty text. Only
// a value of another type, such as a number, is a badResponse.
QFuture<Result<std::optional<QString>>> LanClientApi::requestDeviceCode(const HostLink& link) {
  if (auto refused = unpinned<std::optional<QString>>(link)) return *refused;
  LanRequest request;
  request.method = "POST";
  request.path = QStringLiteral("/api/device-code");
  request.token = link.token;
  return thenWhileAlive(send(link.address, link.port, link.fingerprint, request), this,
                        [](Result<QJsonObject> r) -> Result<std::optional<QString>> {
                          if (r.isFailure()) return Failure(r.error());
                          const QJsonValue code = r.data().value(QStringLiteral("code"));
                          if (code.isString() && !code.toString().isEmpty())
                            return Success(std::optional<QString>(code.toString()));
                          if (code.isNull() || code.isUndefined() || code.isString())
                            return Success(std::optional<QString>());
                          return Failure(lanError(LanError::badResponse));
                        });
}

QFuture<Result<QString>> LanClientApi::postOwnerPermit(const HostLink& link, const QString& userId,
                                                       const QString& password) {
  // Comes first because the request below carries the owner's password: without a pin it is not
  // even built.
  if (auto refused = unpinned<QString>(link)) return *refused;
  LanRequest request;
  request.method = "POST";
  request.path = QStringLiteral("/api/owner-permit");
  request.token = link.token;
  request.json = QJsonObject{{QStringLiteral("userId"), userId}, {QStringLiteral("password"), password}};
  return thenWhileAlive(send(link.address, link.port, link.fingerprint, request), this,
                        [](Result<QJsonObject> r) -> Result<QString> {
                          if (r.isFailure()) return Failure(r.error());
                          const QJsonValue permit = r.data().value(QStringLiteral("permit"));
                          // Only the type is checked. The permit is passed on unchanged, because
                          // the host compares the hash of exactly this text.
                          if (!permit.isString()) return Failure(lanError(LanError::badResponse));
                          return Success(permit.toString());
                        });
}

}  // namespace pos
