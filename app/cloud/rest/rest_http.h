#pragma once
// A small HTTP/1.1 client for the cloud REST calls, plain TCP for loopback
// stand-ins and TLS otherwise, with a hard deadline for the whole exchange.
//
// Threads: every socket lives on one network thread of the process. A host
// keeps at most kMaxConnectionsPerHost keep-alive connections; further
// requests wait their turn (their deadline runs meanwhile) and a connection
// idle for kIdleMs, or closed by the server, is not used again.
// sendHttpAsync may be called from any thread and answers through its future;
// sendHttp waits for the network thread's outcome and so blocks its caller:
// call it from a worker thread, never from the UI thread (nor from the
// network thread).
// Work running under a CloudStop (cloud/cloud_call.h) stops waiting as soon as
// the stop is set.
//
// An answer is read as it arrives by HttpAnswerReader (http_answer_reader.h):
// in time linear in its size, its body capped by the request's
// maxAnswerBytes. One that breaks HTTP or a cap ends at once as `unknown`
// with its answerError, and its connection is dropped.
//
// Never a silent resend: a request whose connection drops after it went out is
// reported as `unknown` (it may have been applied), never sent again, so a
// commit goes out at most once per call; the offline queue's replay, which is
// safe to run twice, decides what to do.

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

#include "cloud/rest/http_answer_reader.h"

namespace pos::rest {

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // An answer whose body would pass this is refused (HttpAnswerError::bodyTooLarge).
  qint64 maxAnswerBytes = kDefaultMaxAnswerBytes;
};

struct HttpResponse {
  int status = 0;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray header(const QByteArray& name) const;
};

struct HttpOutcome {
  // unknown: the request went out and the connection dropped before the
  // whole answer came, or the answer broke HTTP or a cap, so it may have
  // been applied.
  enum class Failure { none, unreachable, timedOut, unknown };
  Failure failure = Failure::none;
  QString detail;  // why it failed, without the request's secrets
  HttpResponse response;
  // Set with unknown when the answer was refused as it came (the connection
  // is dropped then, nothing more is read).
  std::optional<HttpAnswerError> answerError = std::nullopt;
  bool ok() const { return failure == Failure::none; }
};

inline constexpr int kMaxConnectionsPerHost = 4;
inline constexpr int kIdleMs = 20000;

// Sends the request on the network thread; the future gives the outcome at
// most timeoutMs later (0: 30 s).
QFuture<HttpOutcome> sendHttpAsync(const HttpRequest& request, int timeoutMs);
// The same, waiting for the outcome (never on the UI thread: a call made
// there is counted and logged as a warning, so tests catch it).
HttpOutcome sendHttp(const HttpRequest& request, int timeoutMs);

// Blocking calls made on the UI thread since the process started.
int uiThreadCallCount();
// While one lives, a blocking call on the UI thread is not counted: tests
// that call the adapter directly, and tools without screens.
class UiThreadCallsAllowed {
 public:
  UiThreadCallsAllowed();
  ~UiThreadCallsAllowed();
  UiThreadCallsAllowed(const UiThreadCallsAllowed&) = delete;
  UiThreadCallsAllowed& operator=(const UiThreadCallsAllowed&) = delete;

 private:
  bool before_;
};

// Connections opened to the URL's host since the process started (to check
// that they are kept).
int httpConnectionsOpened(const QUrl& to);

// A copy of a text (URL, body, message) with the API key, tokens, passwords
// and codes replaced by "***". Every log line of the cloud adapter passes
// through it.
QString redactSecrets(const QString& text);
// Adds a value that must never reach a log (the configured API key).
void addRedactedValue(const QString& secret);

// Whether the URL's host is this machine (127.0.0.0/8, ::1, "localhost").
bool isLoopbackUrl(const QUrl& url);

}  // namespace pos::rest
