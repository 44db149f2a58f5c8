/*
 * Uploads, lists and deletes bucket objects by building a REST address for each and passing it to
 * send(), through which the HTTP traffic goes. send() adds the ID token and the answer cap,
 * repeats a call once after a refreshed sign-in, and turns transport failures and refusals into
 * Errors, so its callers only read the JSON of a successful answer. Each call blocks its thread
 * until the outcome is there.
 */
#include "cloud/rest/rest_file_storage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cloud/cloud_error.h"
#include "data/platform/log.h"

namespace pos {
namespace {

// Also escapes "/", "?" and "&", so an object path stays one URL segment: "menu/a b.png" becomes
// "menu%2Fa%20b.png".
QByteArray enc(const QString& s) { return QUrl::toPercentEncoding(s); }

// A body that is not JSON, or has no error.message, gives an empty message; the kind comes from
// the status alone.
Error storageError(int status, const QByteArray& body) {
  const QString message = QJsonDocument::fromJson(body)
                              .object()
                              .value(QLatin1String("error"))
                              .toObject()
                              .value(QLatin1String("message"))
                              .toString();
  switch (status) {
    case 400: return cloudError(cloud_code::kInvalidArgument, message);
    case 401: return cloudError(cloud_code::kUnauthenticated, message);
    case 403: return cloudError(cloud_code::kPermissionDenied, message);
    case 404: return cloudError(QStringLiteral("object-not-found"), message);
    case 429: return cloudError(cloud_code::kResourceExhausted, message);
    case 503: return cloudError(cloud_code::kUnavailable, message);
    // 503 is taken above, so 500 or 502 becomes kInternal, while 302 or 409 becomes kUnknown.
    default: return cloudError(status >= 500 ? cloud_code::kInternal : cloud_code::kUnknown, message);
  }
}

}  // namespace

RestFileStorage::RestFileStorage(CloudOptions options, std::shared_ptr<IdTokenSource> tokens)
    : options_(std::move(options)), tokens_(std::move(tokens)) {
  // Reads the member, since the parameter has already been moved from.
  rest::addRedactedValue(options_.apiKey);
}

QByteArray RestFileStorage::objectsUrl() const {
  QByteArray base = options_.storageUrl.toUtf8();
  // Avoids a double slash before "v0" when the configured address ends in one.
  if (base.endsWith('/')) base.chop(1);
  return base + "/v0/b/" + enc(options_.storageBucket) + "/o";
}

Result<rest::HttpResponse> RestFileStorage::send(rest::HttpRequest request) {
  if (options_.storageBucket.isEmpty())
    return Failure(cloudError(cloud_code::kFailedPrecondition, QStringLiteral("No storage bucket is configured.")));
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A fresh copy for each round, so the second does not carry the first round's Authorization
    // header as well.
    rest::HttpRequest r = request;
    r.maxAnswerBytes = options_.maxAnswerBytes;
    // Without a token the request still goes out, just with no Authorization header.
    const auto token = tokens_ ? tokens_->idToken() : std::nullopt;
    if (token) r.headers.append({"Authorization", "Bearer " + token->toUtf8()});
    // The time limit holds for one round, so a call repeated after a refresh can take up to twice
    // as long, plus the refresh.
    const rest::HttpOutcome out = rest::sendHttp(r, options_.requestTimeoutMs);
    if (out.failure == rest::HttpOutcome::Failure::timedOut)
      return Failure(cloudError(cloud_code::kDeadlineExceeded, QStringLiteral("Deadline exceeded.")));
    // Both unreachable and unknown end here as kUnavailable; after unknown, an upload or deletion
    // may still have been applied.
    if (!out.ok())
      return Failure(
          cloudError(cloud_code::kUnavailable, QStringLiteral("The service is currently unavailable. ") + out.detail));
    // The refused token is handed over for the refresh. If that fails, or the second round gets
    // 401 too, the 401 is reported like any other refusal.
    if (out.response.status == 401 && attempt == 0 && token && tokens_->refreshIdToken(*token)) continue;
    if (out.response.status >= 200 && out.response.status < 300) return Success(out.response);
    const Error e = storageError(out.response.status, out.response.body);
    writeLog(LogLevel::warning,
             rest::redactSecrets(QStringLiteral("CloudStorage: %1 %2: %3")
                                     .arg(QString::fromLatin1(request.method), request.url.toString(), e.kind)));
    return Failure(e);
  }
  return Failure(cloudError(cloud_code::kUnauthenticated, QStringLiteral("The sign-in has expired.")));
}

Result<QString> RestFileStorage::putFile(const QString& path, const QString& localFile, const QString& contentType) {
  QFile file(localFile);
  if (!file.open(QIODevice::ReadOnly))
    return Failure(cloudError(cloud_code::kInvalidArgument, QStringLiteral("The file cannot be read: ") + localFile));
  rest::HttpRequest request;
  request.method = "POST";
  request.url = QUrl::fromEncoded(objectsUrl() + "?uploadType=media&name=" + enc(path));
  // Given explicitly because requestBytes() would otherwise declare the body as application/json.
  request.headers.append({"Content-Type", contentType.toUtf8()});
  // The whole file is held in memory, and send() copies the request for each round.
  request.body = file.readAll();
  const auto r = send(request);
  if (r.isFailure()) return Failure(r.error());
  const QJsonObject meta = QJsonDocument::fromJson(r.data().body).object();
  // The tokens come as a comma-separated list; "t1,t2" gives "t1".
  const QString token = meta.value(QLatin1String("downloadTokens")).toString().section(QLatin1Char(','), 0, 0);
  QByteArray url = objectsUrl() + '/' + enc(path) + "?alt=media";
  if (!token.isEmpty()) url += "&token=" + enc(token);
  return Success(QString::fromUtf8(url));
}

Result<CloudStorageListing> RestFileStorage::listAll(const QString& folder) {
  QString prefix = folder;
  // The closing slash keeps "menu" from also matching "menu2/x.png". An empty folder stays empty
  // and lists the top level of the bucket.
  if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
  CloudStorageListing out;
  QString pageToken;
  do {
    rest::HttpRequest request;
    request.method = "GET";
    QByteArray url = objectsUrl() + "?prefix=" + enc(prefix) + "&delimiter=" + enc(QStringLiteral("/"));
    if (!pageToken.isEmpty()) url += "&pageToken=" + enc(pageToken);
    request.url = QUrl::fromEncoded(url);
    const auto r = send(request);
    // A failure on a later page drops what the earlier pages gave; the caller gets the full
    // listing or an error.
    if (r.isFailure()) return Failure(r.error());
    const QJsonObject page = QJsonDocument::fromJson(r.data().body).object();
    for (const QJsonValue& p : page.value(QLatin1String("prefixes")).toArray()) {
      QString f = p.toString();
      // Prefixes end in the delimiter, so "menu/drinks/" is listed as "menu/drinks", a form that
      // can be passed back in as a folder.
      if (f.endsWith(QLatin1Char('/'))) f.chop(1);
      out.folders << f;
    }
    for (const QJsonValue& i : page.value(QLatin1String("items")).toArray())
      out.files << i.toObject().value(QLatin1String("name")).toString();
    // Empty on the last page, and also when the body is not JSON, so the loop ends in both cases.
    pageToken = page.value(QLatin1String("nextPageToken")).toString();
  } while (!pageToken.isEmpty());
  return Success(out);
}

Result<Unit> RestFileStorage::deleteFile(const QString& path) {
  rest::HttpRequest request;
  request.method = "DELETE";
  request.url = QUrl::fromEncoded(objectsUrl() + '/' + enc(path));
  // A missing object comes back as the "object-not-found" failure, not as success.
  const auto r = send(request);
  if (r.isFailure()) return Failure(r.error());
  return Success();
}

}  // namespace pos
