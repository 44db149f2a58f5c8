#pragma once
// A small blocking HTTP/1.1 client for the cloud REST calls. One connection
// per request ("Connection: close"), plain TCP for loopback stand-ins and TLS
// otherwise, a hard deadline for the whole exchange, and never a silent
// resend: a request whose connection drops is reported, not retried, so a
// commit is sent at most once per call. No event loop is entered; the calling
// thread waits on the socket. Any thread; one call per object at a time.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

namespace pos::rest {

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
};

struct HttpResponse {
  int status = 0;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray header(const QByteArray& name) const;
};

struct HttpOutcome {
  enum class Failure { none, unreachable, timedOut };
  Failure failure = Failure::none;
  QString detail;  // why it failed, without the request's secrets
  HttpResponse response;
  bool ok() const { return failure == Failure::none; }
};

// Sends the request and waits at most timeoutMs for the whole answer.
HttpOutcome sendHttp(const HttpRequest& request, int timeoutMs);

// A copy of a text (URL, body, message) with the API key, tokens, passwords
// and codes replaced by "***". Every log line of the cloud adapter passes
// through it.
QString redactSecrets(const QString& text);
// Adds a value that must never reach a log (the configured API key).
void addRedactedValue(const QString& secret);

// Whether the URL's host is this machine (127.0.0.0/8, ::1, "localhost").
bool isLoopbackUrl(const QUrl& url);

}  // namespace pos::rest
