#include "cloud/rest/rest_http.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutex>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>
#include <memory>

namespace pos::rest {
namespace {

QMutex& redactMutex() {
  static QMutex m;
  return m;
}
QStringList& redactedValues() {
  static QStringList values;
  return values;
}

struct Parsed {
  bool headersDone = false;
  int status = 0;
  QList<QPair<QByteArray, QByteArray>> headers;
  qsizetype bodyStart = 0;
  std::optional<qsizetype> contentLength;
  bool chunked = false;
};

bool parseHeaders(const QByteArray& buffer, Parsed& p) {
  const qsizetype end = buffer.indexOf("\r\n\r\n");
  if (end < 0) return false;
  const QList<QByteArray> lines = buffer.left(end).split('\n');
  const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
  p.status = status.value(1).toInt();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    p.headers.append({name, value});
    if (name == "content-length") p.contentLength = value.toLongLong();
    if (name == "transfer-encoding" && value.toLower().contains("chunked")) p.chunked = true;
  }
  p.bodyStart = end + 4;
  p.headersDone = true;
  return true;
}

// The decoded body when the chunked body is complete; none while more is due.
std::optional<QByteArray> dechunk(const QByteArray& raw) {
  QByteArray out;
  qsizetype pos = 0;
  while (true) {
    const qsizetype lineEnd = raw.indexOf("\r\n", pos);
    if (lineEnd < 0) return std::nullopt;
    bool ok = false;
    const qsizetype size = raw.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
    if (!ok) return std::nullopt;
    pos = lineEnd + 2;
    if (size == 0) return out;
    if (raw.size() < pos + size + 2) return std::nullopt;
    out += raw.mid(pos, size);
    pos += size + 2;
  }
}

}  // namespace

QByteArray HttpResponse::header(const QByteArray& name) const {
  for (const auto& [n, v] : headers)
    if (n == name.toLower()) return v;
  return {};
}

HttpOutcome sendHttp(const HttpRequest& request, int timeoutMs) {
  HttpOutcome out;
  const QDeadlineTimer deadline(timeoutMs > 0 ? timeoutMs : 30000);
  const QUrl& url = request.url;
  const bool tls = url.scheme() == QLatin1String("https");
  const quint16 port = static_cast<quint16>(url.port(tls ? 443 : 80));
  std::unique_ptr<QTcpSocket> socket;
  auto timedOut = [&](const QString& what) {
    out.failure = HttpOutcome::Failure::timedOut;
    out.detail = what + QStringLiteral(" timed out");
    return out;
  };
  auto unreachable = [&](const QString& what) {
    out.failure = HttpOutcome::Failure::unreachable;
    out.detail = what + QStringLiteral(": ") + (socket ? socket->errorString() : QString());
    return out;
  };
  if (tls) {
    auto* ssl = new QSslSocket();
    socket.reset(ssl);
    ssl->connectToHostEncrypted(url.host(), port);
    if (!ssl->waitForEncrypted(static_cast<int>(deadline.remainingTime())))
      return deadline.hasExpired() ? timedOut(QStringLiteral("Connecting")) : unreachable(QStringLiteral("Connecting"));
  } else {
    socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(url.host(), port);
    if (!socket->waitForConnected(static_cast<int>(deadline.remainingTime())))
      return deadline.hasExpired() ? timedOut(QStringLiteral("Connecting")) : unreachable(QStringLiteral("Connecting"));
  }

  QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
  if (target.isEmpty()) target = "/";
  if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
  QByteArray head = request.method + ' ' + target + " HTTP/1.1\r\n";
  head +=
      "Host: " + url.host().toUtf8() + (url.port() > 0 ? ':' + QByteArray::number(url.port()) : QByteArray()) + "\r\n";
  head += "Connection: close\r\n";
  bool hasType = false;
  for (const auto& [n, v] : request.headers) {
    head += n + ": " + v + "\r\n";
    if (n.toLower() == "content-type") hasType = true;
  }
  if (!request.body.isEmpty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    if (!hasType) head += "Content-Type: application/json\r\n";
    head += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
  }
  head += "\r\n";
  socket->write(head + request.body);
  while (socket->bytesToWrite() > 0) {
    if (!socket->waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
      return deadline.hasExpired() ? timedOut(QStringLiteral("Sending")) : unreachable(QStringLiteral("Sending"));
  }

  QByteArray buffer;
  Parsed p;
  const bool headOnly = request.method == "HEAD";
  while (true) {
    buffer += socket->readAll();
    if (!p.headersDone) parseHeaders(buffer, p);
    if (p.headersDone) {
      const QByteArray raw = buffer.mid(p.bodyStart);
      const bool noBody = headOnly || p.status == 204 || p.status == 304 || (p.status >= 100 && p.status < 200);
      if (noBody || (p.contentLength && raw.size() >= *p.contentLength)) {
        out.response.body = noBody ? QByteArray() : raw.left(*p.contentLength);
        break;
      }
      if (p.chunked) {
        if (auto body = dechunk(raw)) {
          out.response.body = *body;
          break;
        }
      }
    }
    if (socket->state() != QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) {
      // Closed by the server: complete only for a body that runs to the close.
      if (p.headersDone && !p.contentLength && !p.chunked) {
        out.response.body = buffer.mid(p.bodyStart);
        break;
      }
      out.failure = HttpOutcome::Failure::unreachable;
      out.detail = QStringLiteral("The connection closed before the answer was complete");
      return out;
    }
    if (deadline.hasExpired()) return timedOut(QStringLiteral("Waiting for the answer"));
    if (!socket->waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
      if (deadline.hasExpired()) return timedOut(QStringLiteral("Waiting for the answer"));
    }
  }
  out.response.status = p.status;
  out.response.headers = p.headers;
  socket->abort();
  return out;
}

void addRedactedValue(const QString& secret) {
  if (secret.size() < 6) return;
  QMutexLocker lock(&redactMutex());
  if (!redactedValues().contains(secret)) redactedValues().append(secret);
}

QString redactSecrets(const QString& text) {
  QString out = text;
  {
    QMutexLocker lock(&redactMutex());
    for (const QString& s : redactedValues()) out.replace(s, QStringLiteral("***"));
  }
  static const QRegularExpression query(
      QStringLiteral(R"(([?&](?:key|token|refresh_token|id_token|access_token|oobCode|code)=)[^&\s"]*)"));
  out.replace(query, QStringLiteral("\\1***"));
  static const QRegularExpression json(QStringLiteral(
      R"a(("(?:idToken|refreshToken|id_token|refresh_token|access_token|password|oobCode|code|sessionInfo|downloadTokens|transaction)"\s*:\s*")[^"]*")a"));
  out.replace(json, QStringLiteral("\\1***\""));
  static const QRegularExpression bearer(QStringLiteral(R"((Bearer|Firebase)\s+[A-Za-z0-9._\-]+)"));
  out.replace(bearer, QStringLiteral("\\1 ***"));
  static const QRegularExpression form(QStringLiteral(R"(((?:^|&)(?:refresh_token|password)=)[^&\s]*)"));
  out.replace(form, QStringLiteral("\\1***"));
  return out;
}

bool isLoopbackUrl(const QUrl& url) {
  const QString host = url.host();
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

}  // namespace pos::rest
