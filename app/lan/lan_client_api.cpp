#include "lan/lan_client_api.h"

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
#include <memory>

#include "lan/lan_crypto.h"

namespace pos {
namespace {

struct Exchange {
  QPromise<Result<LanRawReply>> promise;
  bool pinFailed = false;
  bool timedOut = false;
  QString observed;
};

Error transportError(QNetworkReply::NetworkError code, const QString& message) {
  switch (code) {
    case QNetworkReply::SslHandshakeFailedError: return lanError(LanError::untrustedHost, message);
    default: return lanError(LanError::unreachable, message);
  }
}

}  // namespace

LanClientApi::LanClientApi(QString appVersion, int baseTimeoutMs, QObject* parent)
    : QObject(parent), appVersion_(std::move(appVersion)), baseTimeoutMs_(baseTimeoutMs) {}

QFuture<Result<LanRawReply>> LanClientApi::sendRaw(const QString& address, int port,
                                                   const std::optional<QString>& fingerprint,
                                                   const LanRequest& request) {
  auto state = std::make_shared<Exchange>();
  state->promise.start();
  QFuture<Result<LanRawReply>> future = state->promise.future();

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
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  req.setSslConfiguration(tls);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (request.token) req.setRawHeader("authorization", "Bearer " + request.token->toUtf8());
  req.setRawHeader("X-Vyk-Sync", QByteArray::number(kSyncVersion));
  if (!appVersion_.isEmpty()) req.setRawHeader("X-Vyk-App", appVersion_.toUtf8());
  for (const auto& [name, value] : request.headers) req.setRawHeader(name, value);
  QByteArray body;
  if (request.json) {
    body = QJsonDocument(*request.json).toJson(QJsonDocument::Compact);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
  } else if (request.jpeg) {
    body = *request.jpeg;
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("image/jpeg"));
    req.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
  }

  auto* nam = new QNetworkAccessManager(this);
  nam->setStrictTransportSecurityEnabled(false);
  nam->setAutoDeleteReplies(false);
  QNetworkReply* reply = nam->sendCustomRequest(req, request.method, body);
  const QString expected = fingerprint.value_or(QString());
  auto observer = request.fingerprintObserver;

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
    if (judge(cert))
      reply->ignoreSslErrors();
    else
      state->pinFailed = true;
  });
  // Runs before the request is written; aborting here sends nothing.
  connect(reply, &QNetworkReply::encrypted, reply, [reply, state, judge] {
    if (!judge(reply->sslConfiguration().peerCertificate())) {
      state->pinFailed = true;
      reply->abort();
    }
  });

  const int timeout = request.timeoutMs.value_or(request.longTimeout ? baseTimeoutMs_ * 10 : baseTimeoutMs_);
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, reply, [reply, state] {
    state->timedOut = true;
    reply->abort();
  });
  timer->start(timeout);
  auto progress = [timer, timeout](qint64, qint64) { timer->start(timeout); };
  connect(reply, &QNetworkReply::downloadProgress, timer, progress);
  connect(reply, &QNetworkReply::uploadProgress, timer, progress);

  connect(reply, &QNetworkReply::finished, this, [reply, nam, state] {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    Result<LanRawReply> out = Result<LanRawReply>::failure(Error{});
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
    reply->deleteLater();
    nam->deleteLater();
  });
  return future;
}

Result<QJsonObject> LanClientApi::mapReply(const LanRawReply& reply) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder(reply.body);
  if (decoder.hasError()) return Failure(lanError(LanError::badResponse, QStringLiteral("not UTF-8")));
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
  if (err.error != QJsonParseError::NoError)
    return Failure(lanError(LanError::badResponse, err.errorString()));
  const QJsonObject obj = doc.isObject() ? doc.object() : QJsonObject();
  const QString word = obj.value(QStringLiteral("error")).toString();
  switch (reply.status) {
    case 200: return Success(obj);
    case 401: return Failure(lanError(LanError::unauthorized));
    case 403:
      if (word == QLatin1String("rejected")) return Failure(lanError(LanError::rejected));
      if (word == QLatin1String("pairing_closed")) return Failure(lanError(LanError::pairingClosed));
      if (word == QLatin1String("invalid_password")) return Failure(lanError(LanError::invalidPassword));
      return Failure(lanError(LanError::invalidCode));
    case 409: return Failure(lanError(LanError::busy));
    case 410: return Failure(lanError(LanError::storeDeleted));
    case 426: {
      const QJsonValue app = obj.value(QStringLiteral("app"));
      const QString detail = app.isUndefined() || app.isNull() ? QString() : app.toVariant().toString();
      return Failure(lanError(word == QLatin1String("update_computer") ? LanError::updateComputer
                                                                       : LanError::updateThisDevice,
                              detail));
    }
    case 429: return Failure(lanError(LanError::tooManyAttempts));
    default: return Failure(lanError(LanError::badResponse, QStringLiteral("HTTP ") + QString::number(reply.status)));
  }
}

QFuture<Result<QJsonObject>> LanClientApi::send(const QString& address, int port,
                                                const std::optional<QString>& fingerprint, const LanRequest& request) {
  return sendRaw(address, port, fingerprint, request).then(this, [](Result<LanRawReply> raw) -> Result<QJsonObject> {
    if (raw.isFailure()) return Failure(raw.error());
    return mapReply(raw.data());
  });
}

QFuture<Result<DiscoveredHost>> LanClientApi::fetchInfo(const QString& address, int port,
                                                        const std::optional<QString>& fingerprint) {
  auto seen = std::make_shared<QString>();
  LanRequest request;
  request.path = QStringLiteral("/api/info");
  request.fingerprintObserver = [seen](const QString& fp) { *seen = fp; };
  return send(address, port, fingerprint, request)
      .then(this, [address, fingerprint, seen](Result<QJsonObject> r) -> Result<DiscoveredHost> {
        if (r.isFailure()) return Failure(r.error());
        const QJsonObject& info = r.data();
        const QJsonValue storeId = info.value(QStringLiteral("storeId"));
        const QJsonValue port = info.value(QStringLiteral("port"));
        if (info.value(QStringLiteral("app")) != QJsonValue(QStringLiteral("wexa")) || !storeId.isString() ||
            !port.isDouble() || port.toDouble() != double(port.toInt()))
          return Failure(lanError(LanError::badResponse, QStringLiteral("not a VYK host")));
        if (storeId.toString().isEmpty()) return Failure(lanError(LanError::notHosting));
        auto host = DiscoveredHost::fromInfo(info, address);
        if (!host) return Failure(lanError(LanError::badResponse));
        host->fingerprint = seen->isEmpty() ? fingerprint : std::optional<QString>(*seen);
        return Success(*host);
      });
}

}  // namespace pos
