/*
 * Builds the requests a device sends to its host for sync and pictures, and turns the replies into
 * typed results. The JSON calls go through a LanSyncTransport handed in by the caller, so they
 * depend on no particular client; clientTransport makes one from a LanClientApi. Picture downloads
 * use the client's raw send instead, because their reply is bytes and its status code has to be
 * told apart here. Failures come back as Result values: a transport's error passes through
 * unchanged, and a reply of the wrong shape becomes badResponse.
 */
#include "lan/sync/lan_sync_requests.h"
#include "data/json_sql_value.h"
#include "data/platform/app_context.h"

#include <QCoreApplication>

namespace pos {
namespace {

// Turns a JSON reply into a T once it arrives. fn runs in the application's continuation context,
// only for a successful reply, and may itself return a Failure when the content is wrong.
template <typename T, typename Fn>
QFuture<Result<T>> mapped(QFuture<Result<QJsonObject>> future, Fn&& fn) {
  return future.then(appContinuationContext(), [fn = std::forward<Fn>(fn)](Result<QJsonObject> r) -> Result<T> {
    if (r.isFailure()) return Failure(r.error());
    return fn(r.data());
  });
}

std::optional<qint64> integerOf(const QJsonValue& v) { return jsonInteger(v); }

}  // namespace

// The returned function keeps the bare pointer, so api has to outlive every copy of it.
LanSyncTransport clientTransport(LanClientApi* api) {
  return [api](const HostLink& link, const LanRequest& request) {
    return api->send(link.address, link.port, link.fingerprint, request);
  };
}

QFuture<Result<PushResult>> pushBatch(const LanSyncTransport& send, const HostLink& link, const PushBatch& batch,
                                      const std::optional<QString>& permit, const QDateTime& clock) {
  LanRequest request;
  request.method = "POST";
  request.path = QStringLiteral("/api/sync/push");
  request.token = link.token;
  request.longTimeout = true;
  request.json = QJsonObject{{QStringLiteral("changes"), batch.changes},
                             {QStringLiteral("rows"), batch.rows},
                             {QStringLiteral("clock"), clock.toString(Qt::ISODateWithMs)}};
  // An empty permit is treated like none: the header is left out, not sent blank.
  if (permit && !permit->isEmpty()) request.headers << qMakePair(QByteArray("x-vyk-owner-permit"), permit->toUtf8());
  return mapped<PushResult>(send(link, request), [](const QJsonObject& reply) -> Result<PushResult> {
    const auto seq = integerOf(reply.value(QStringLiteral("pushedSeq")));
    // Without a whole number here the device cannot tell how far the host got, so the push counts
    // as failed although a reply came.
    if (!seq) return Failure(lanError(LanError::badResponse, QStringLiteral("pushedSeq")));
    PushResult out{*seq, std::nullopt};
    const QJsonValue permitted = reply.value(QStringLiteral("ownerPermit"));
    // Anything but a boolean leaves ownerPermit empty, which keeps "the host did not say" apart
    // from a plain false.
    if (permitted.isBool()) out.ownerPermit = permitted.toBool();
    return Success(out);
  });
}

// Hands the page on as the host sent it; checking its members is left to the caller.
QFuture<Result<QJsonObject>> pullPage(const LanSyncTransport& send, const HostLink& link, qint64 since, int limit) {
  LanRequest request;
  request.path = QStringLiteral("/api/sync/pull");
  request.token = link.token;
  request.longTimeout = true;
  request.query = {{QStringLiteral("since"), QString::number(since)},
                   {QStringLiteral("limit"), QString::number(limit)}};
  return send(link, request);
}

QFuture<Result<QStringList>> askMissingImages(const LanSyncTransport& send, const HostLink& link,
                                              const QStringList& hashes) {
  LanRequest request;
  request.method = "POST";
  request.path = QStringLiteral("/api/images/missing");
  request.token = link.token;
  request.json = QJsonObject{{QStringLiteral("hashes"), QJsonArray::fromStringList(hashes)}};
  return mapped<QStringList>(send(link, request), [](const QJsonObject& reply) -> Result<QStringList> {
    const QJsonValue missing = reply.value(QStringLiteral("missing"));
    // An empty array is a good answer (nothing is missing), while an absent member or another type
    // is a failure.
    if (!missing.isArray()) return Failure(lanError(LanError::badResponse, QStringLiteral("missing")));
    QStringList out;
    // An entry that is not a string is turned into text instead of failing the list: the number 12
    // becomes "12", null an empty string.
    for (const QJsonValue& v : missing.toArray()) out << (v.isString() ? v.toString() : v.toVariant().toString());
    return Success(out);
  });
}

QFuture<Result<Unit>> uploadImage(const LanSyncTransport& send, const HostLink& link, const QString& hash,
                                  const QByteArray& jpeg) {
  LanRequest request;
  request.method = "POST";
  request.path = QStringLiteral("/api/image");
  request.token = link.token;
  request.query = {{QStringLiteral("h"), hash}};
  request.jpeg = jpeg;
  // The reply's content is ignored; the transport's success is the whole answer.
  return mapped<Unit>(send(link, request), [](const QJsonObject&) -> Result<Unit> { return Success(); });
}

QFuture<Result<Unit>> postLog(const LanSyncTransport& send, const HostLink& link, const QJsonArray& events) {
  LanRequest request;
  request.method = "POST";
  request.path = QStringLiteral("/api/log");
  request.token = link.token;
  request.json = QJsonObject{{QStringLiteral("events"), events}};
  return mapped<Unit>(send(link, request), [](const QJsonObject&) -> Result<Unit> { return Success(); });
}

// Three outcomes: a picture, a success holding none (404, the host does not have it), and a
// failure. Callers must therefore look inside a success before using it.
Result<std::optional<QByteArray>> mapImageReply(const LanRawReply& reply) {
  switch (reply.status) {
    case 200:
      // A body of exactly kMaxImageBytes is still accepted.
      if (reply.body.size() > kMaxImageBytes)
        return Failure(lanError(LanError::badResponse, QStringLiteral("too large")));
      return Success(std::optional<QByteArray>(reply.body));
    case 404: return Success(std::optional<QByteArray>());
    case 401: return Failure(lanError(LanError::unauthorized));
    case 410: return Failure(lanError(LanError::storeDeleted));
    // Other codes keep their number in the error: 500 gives "HTTP 500".
    default: return Failure(lanError(LanError::badResponse, QStringLiteral("HTTP ") + QString::number(reply.status)));
  }
}

// As with clientTransport, api is held as a bare pointer and must outlive the returned function.
ImageDownload hostImageDownload(LanClientApi* api) {
  return [api](const HostLink& link, const QString& hash) {
    LanRequest request;
    request.path = QStringLiteral("/api/image");
    request.token = link.token;
    request.query = {{QStringLiteral("h"), hash}};
    request.longTimeout = true;
    return api->sendRaw(link.address, link.port, link.fingerprint, request)
        .then(appContinuationContext(), [](Result<LanRawReply> raw) -> Result<std::optional<QByteArray>> {
          // A failure here means no reply to judge; any HTTP status that did arrive goes to
          // mapImageReply.
          if (raw.isFailure()) return Failure(raw.error());
          return mapImageReply(raw.data());
        });
  };
}

}  // namespace pos
