/*
 * Sends HTTP/1.1 requests over pooled sockets and hands each outcome to its caller, who either
 * blocks or holds a future. A request becomes a Pending with an id, a deadline and a Reply, and is
 * posted to the network thread, where NetworkWorker queues it by host and gives it to an idle or
 * new Connection. The Connection writes it, feeds the incoming bytes to HttpAnswerReader, answers
 * the Reply and reports back so the queue can move on. Pools and sockets are used on that thread
 * alone; the connection counts and the redaction list are shared under mutexes.
 */
#include "cloud/rest/rest_http.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QPromise>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "cloud/cloud_call.h"
#include "data/platform/log.h"

namespace pos::rest {
namespace {

std::atomic<int> uiThreadCalls{0};
std::atomic<bool> uiThreadCallsAllowed{false};

// Function-local, so the mutex and the list exist even if another static object calls in during
// start-up. The list is only touched with this mutex held.
QMutex& redactMutex() {
  static QMutex m;
  return m;
}
QStringList& redactedValues() {
  static QStringList values;
  return values;
}

}  // namespace

// Only the asked name is lowercased, so a stored name has to be in lower case to be found. The
// first of several equal headers wins; a missing one gives an empty array.
QByteArray HttpResponse::header(const QByteArray& name) const {
  for (const auto& [n, v] : headers)
    if (n == name.toLower()) return v;
  return {};
}

namespace {

QByteArray requestBytes(const HttpRequest& request) {
  const QUrl& url = request.url;
  // The encoded form keeps an escaped slash in an object name as "%2F" instead of splitting the
  // path there.
  QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
  if (target.isEmpty()) target = "/";
  if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
  QByteArray head = request.method + ' ' + target + " HTTP/1.1\r\n";
  // QUrl::port() gives -1 when the URL names no port; Host is then the bare host name.
  head +=
      "Host: " + url.host().toUtf8() + (url.port() > 0 ? ':' + QByteArray::number(url.port()) : QByteArray()) + "\r\n";
  head += "Connection: keep-alive\r\n";
  bool hasType = false;
  for (const auto& [n, v] : request.headers) {
    head += n + ": " + v + "\r\n";
    if (n.toLower() == "content-type") hasType = true;
  }
  // An empty POST still states a length of 0, so the server knows no body follows. A GET without a
  // body gets neither header, and a caller's own Content-Type, in any letter case, replaces the
  // JSON default.
  if (!request.body.isEmpty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    if (!hasType) head += "Content-Type: application/json\r\n";
    head += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
  }
  head += "\r\n";
  return head + request.body;
}

// Scheme, host and port together name a pool, so TLS and plain connections are never mixed. An
// https URL without a port gives the same key as one with 443 written out.
QString hostKey(const QUrl& url) {
  const bool tls = url.scheme() == QLatin1String("https");
  return (tls ? QStringLiteral("s:") : QStringLiteral("p:")) + url.host() + QLatin1Char(':') +
         QString::number(url.port(tls ? 443 : 80));
}

// Per host: a call still running from elsewhere in the process (a poll on a
// worker) must not count against the host being checked.
QMutex connectionsMutex;
QHash<QString, int> connectionsOpened;

// Where a blocking call waits for its outcome: one lock and one wake-up (a
// QPromise's result and finish hand the caller's lock back and forth).
struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<HttpOutcome> outcome;
  // The first outcome stays and later ones are ignored. The wake-up comes after the lock is
  // released, so the woken caller does not run straight into it.
  void deliver(const HttpOutcome& out) {
    {
      std::lock_guard lock(mutex);
      if (outcome) return;
      outcome = out;
    }
    cv.notify_one();
  }
};

// A request's outcome goes to its caller once; one dropped unanswered (the
// network thread ending) answers "no answer", as a cancelled promise does.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::shared_ptr<QPromise<HttpOutcome>> promise) : promise_(std::move(promise)) {}
  explicit Reply(std::shared_ptr<Waiter> waiter) : waiter_(std::move(waiter)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& other) noexcept {
    if (this != &other) {
      // Answers a caller still waiting on the overwritten Reply, who would otherwise wait for
      // ever.
      dropped();
      promise_ = std::move(other.promise_);
      waiter_ = std::move(other.waiter_);
    }
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { dropped(); }

  // Letting go of the target after answering makes a second send(), or the later destruction, do
  // nothing.
  void send(const HttpOutcome& out) {
    if (promise_) {
      promise_->addResult(out);
      promise_->finish();
      promise_.reset();
    }
    if (waiter_) {
      waiter_->deliver(out);
      waiter_.reset();
    }
  }

 private:
  // Only the waiter needs an answer here: a QPromise destroyed unfinished cancels its future by
  // itself, which leaves that future without a result.
  void dropped() {
    if (waiter_) send(HttpOutcome{HttpOutcome::Failure::unreachable, QStringLiteral("No answer"), {}, {}});
  }
  std::shared_ptr<QPromise<HttpOutcome>> promise_;
  std::shared_ptr<Waiter> waiter_;
};

// Can be moved but not copied, because of its Reply. The id lets expire() find the request in the
// queue.
struct Pending {
  quint64 id = 0;
  HttpRequest request;
  QDeadlineTimer deadline;
  Reply reply;
};

void answer(Pending& p, const HttpOutcome& out) { p.reply.send(out); }

// One socket of the pool and the request it carries, on the network thread.
class Connection : public QObject {
 public:
  Connection(QString key, std::function<void(Connection*, HttpOutcome, bool keep)> done)
      : key_(std::move(key)), done_(std::move(done)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { onTimeout(); });
  }
  ~Connection() override {
    if (socket_) socket_->abort();
  }

  const QString& key() const { return key_; }
  bool busy() const { return busy_; }
  // Usable again: still connected, nothing unread, not idle too long.
  bool reusable() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0 &&
           idle_.isValid() && idle_.elapsed() < kIdleMs;
  }

  // Carries one request to its end. It must be called only while not busy, on a connection that is
  // either new or reusable(), as pump() makes sure.
  void start(Pending p) {
    pending_ = std::move(p);
    busy_ = true;
    wrote_ = false;
    reader_ = HttpAnswerReader(pending_.request.method == "HEAD", pending_.request.maxAnswerBytes);
    // One timer covers connecting, writing and reading, with what the queue has left of the
    // deadline: 30000 ms less 12000 ms of waiting gives 18000 ms. A deadline already past gives 1
    // ms and ends as a normal timeout.
    timer_.start(static_cast<int>(std::max<qint64>(1, pending_.deadline.remainingTime())));
    // A kept socket is already connected and will send no further connected signal, so the request
    // is written directly.
    if (socket_) {
      write();
      return;
    }
    const QUrl& url = pending_.request.url;
    const bool tls = url.scheme() == QLatin1String("https");
    const quint16 port = static_cast<quint16>(url.port(tls ? 443 : 80));
    {
      QMutexLocker lock(&connectionsMutex);
      // Counts attempts, including those that fail to connect. The lock is needed because
      // httpConnectionsOpened() reads the table from other threads.
      ++connectionsOpened[key_];
    }
    if (tls) {
      auto* ssl = new QSslSocket(this);
      socket_ = ssl;
      wire();
      // Waits for the handshake, not just the TCP connection. While wrote_ is false nothing of the
      // request was sent, so a failed handshake can be reported as unreachable.
      QObject::connect(ssl, &QSslSocket::encrypted, this, [this] { write(); });
      ssl->connectToHostEncrypted(url.host(), port);
    } else {
      socket_ = new QTcpSocket(this);
      wire();
      QObject::connect(socket_, &QTcpSocket::connected, this, [this] { write(); });
      socket_->connectToHost(url.host(), port);
    }
  }

 private:
  void wire() {
    QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] { onRead(); });
    QObject::connect(socket_, &QTcpSocket::disconnected, this, [this] { onClosed(); });
    QObject::connect(socket_, &QAbstractSocket::errorOccurred, this, [this] { onClosed(); });
  }

  void write() {
    if (!busy_ || wrote_) return;
    // Set before the bytes are handed over, so any later loss of the connection counts as possibly
    // applied, and the request cannot be written twice.
    wrote_ = true;
    if (!lowDelay_) {
      // A kept connection carries small requests one after another: no waiting to fill a segment.
      socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      lowDelay_ = true;
    }
    socket_->write(requestBytes(pending_.request));
    // Out now rather than at the event loop's next turn.
    socket_->flush();
  }

  void onRead() {
    if (!busy_) {
      // Bytes nobody asked for: the connection is no longer in step.
      socket_->readAll();
      closeIdle();
      return;
    }
    // Each read is taken once: the reader keeps its own place in the answer.
    const QByteArray bytes = socket_->readAll();
    if (reader_.feed(bytes) == HttpAnswerReader::State::reading) return;
    answered();
  }

  void onClosed() {
    if (!busy_) {
      closeIdle();
      return;
    }
    // The last bytes may still be in the buffer when the end is signalled. Reading them can
    // complete the request, hence the second look at busy_.
    if (socket_->bytesAvailable() > 0) onRead();
    if (!busy_) return;
    if (!wrote_) {
      HttpOutcome out;
      out.failure = HttpOutcome::Failure::unreachable;
      out.detail = QStringLiteral("Connecting: ") + socket_->errorString();
      complete(out, false);
      return;
    }
    // The server closing its side is also signalled as an error, possibly while the state is still
    // connected. It is let through here, since it is the normal end of a body without a stated
    // length.
    if (socket_->state() == QAbstractSocket::ConnectedState &&
        socket_->error() != QAbstractSocket::RemoteHostClosedError) {
      // A fault of the connection, not its end: what came may not be all.
      HttpOutcome out;
      out.failure = HttpOutcome::Failure::unknown;
      out.detail = QStringLiteral("The connection failed before the answer was complete: ") + socket_->errorString();
      complete(out, false);
      return;
    }
    // A body that runs to the close is complete; anything else is cut short.
    reader_.closed();
    answered();
  }

  // The reader has come to an end: the answer, or why it was refused.
  void answered() {
    HttpOutcome out;
    if (reader_.state() == HttpAnswerReader::State::failed) {
      out.failure = HttpOutcome::Failure::unknown;
      out.answerError = reader_.error();
      out.detail = reader_.detail();
      complete(out, false);
      return;
    }
    out.response.status = reader_.status();
    out.response.headers = reader_.headers();
    out.response.body = reader_.takeBody();
    // Kept only if the reader agrees and the socket is still up; an answer read after the server
    // closed fails the second test.
    const bool keep = reader_.reusable() && socket_->state() == QAbstractSocket::ConnectedState;
    complete(out, keep);
  }

  void onTimeout() {
    if (!busy_) return;
    HttpOutcome out;
    out.failure = HttpOutcome::Failure::timedOut;
    out.detail = (wrote_ ? QStringLiteral("Waiting for the answer") : QStringLiteral("Connecting")) +
                 QStringLiteral(" timed out");
    complete(out, false);
  }

  // The single end of a request: stop the timer, answer the caller, clear the request so an idle
  // connection does not hold its body, and only then tell the pool, which may discard this
  // connection.
  void complete(const HttpOutcome& out, bool keep) {
    timer_.stop();
    busy_ = false;
    answer(pending_, out);
    pending_ = Pending{};
    if (keep)
      idle_.start();
    else
      dropSocket();
    done_(this, out, keep);
  }

  // The empty outcome goes to no caller; keep being false makes the pool remove this connection.
  void closeIdle() {
    dropSocket();
    done_(this, HttpOutcome{}, false);
  }

  void dropSocket() {
    if (!socket_) return;
    lowDelay_ = false;
    QTcpSocket* s = std::exchange(socket_, nullptr);
    // Signals are cut first because abort() emits disconnected, which would lead back into
    // onClosed(). Deletion is deferred since a signal of this very socket may be running.
    s->disconnect(this);
    s->abort();
    s->deleteLater();
  }

  QString key_;
  std::function<void(Connection*, HttpOutcome, bool)> done_;
  QTcpSocket* socket_ = nullptr;
  QTimer timer_;
  QElapsedTimer idle_;
  Pending pending_;
  bool busy_ = false;
  bool wrote_ = false;
  bool lowDelay_ = false;
  HttpAnswerReader reader_;
};

// The pools of every host, on the network thread.
class NetworkWorker : public QObject {
 public:
  void submit(Pending p) {
    const QString key = hostKey(p.request.url);
    Pool& pool = pools_[key];
    // The id and the remaining time are read before the request is moved away.
    const quint64 id = p.id;
    const qint64 remaining = p.deadline.remainingTime();
    pool.waiting.push_back(std::move(p));
    pump(key);
    // Only a request left waiting for a connection needs a timer of its own;
    // a started one runs on its connection's.
    if (!pool.waiting.empty() && pool.waiting.back().id == id)
      QTimer::singleShot(std::max<qint64>(1, remaining), this, [this, key, id] { expire(key, id); });
  }

 private:
  struct Pool {
    QList<Connection*> connections;
    std::deque<Pending> waiting;
  };

  // Starts waiting requests in order of arrival until the queue is empty or the host is at its
  // limit. With four busy connections a fifth request stays queued until released() calls for
  // another round.
  void pump(const QString& key) {
    Pool& pool = pools_[key];
    while (!pool.waiting.empty()) {
      Connection* free = nullptr;
      for (Connection* c : std::as_const(pool.connections)) {
        if (c->busy()) continue;
        if (c->reusable()) {
          free = c;
          break;
        }
      }
      // Idle connections that cannot be used again make room.
      for (qsizetype i = pool.connections.size() - 1; i >= 0; --i) {
        Connection* c = pool.connections[i];
        if (!c->busy() && c != free && !c->reusable()) {
          pool.connections.removeAt(i);
          c->deleteLater();
        }
      }
      if (!free) {
        if (pool.connections.size() >= kMaxConnectionsPerHost) return;
        free = new Connection(key, [this](Connection* c, const HttpOutcome&, bool keep) { released(c, keep); });
        free->setParent(this);
        pool.connections.append(free);
      }
      Pending next = std::move(pool.waiting.front());
      pool.waiting.pop_front();
      free->start(std::move(next));
    }
  }

  // Runs inside the connection's own complete(), often within a socket signal. That is why
  // deletion is deferred and the next pump() is queued instead of called directly.
  void released(Connection* c, bool keep) {
    const QString key = c->key();
    Pool& pool = pools_[key];
    if (!keep) {
      pool.connections.removeAll(c);
      c->deleteLater();
    }
    if (!pool.waiting.empty())
      QMetaObject::invokeMethod(
          this, [this, key] { pump(key); }, Qt::QueuedConnection);
  }

  // A request that has started is no longer in the queue, so its timer finds no such id and does
  // nothing.
  void expire(const QString& key, quint64 id) {
    auto& waiting = pools_[key].waiting;
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (it->id != id) continue;
      HttpOutcome out;
      out.failure = HttpOutcome::Failure::timedOut;
      out.detail = QStringLiteral("Waiting for a connection timed out");
      answer(*it, out);
      waiting.erase(it);
      return;
    }
  }

  std::map<QString, Pool> pools_;  // its requests move only
};

class NetworkThread {
 public:
  NetworkThread() {
    thread_.setObjectName(QStringLiteral("cloud-network"));
    worker_ = new NetworkWorker();
    worker_->moveToThread(&thread_);
    // The worker is destroyed as its thread ends, and with it the pools, the sockets and the
    // requests still held, whose Replies then answer their callers.
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
  }
  ~NetworkThread() {
    thread_.quit();
    // The thread must have ended before the QThread member is destroyed.
    thread_.wait();
  }
  NetworkWorker* worker() const { return worker_; }
  QThread* thread() { return &thread_; }

 private:
  QThread thread_;
  NetworkWorker* worker_ = nullptr;
};

// The thread starts with the first use and then serves the whole process.
NetworkThread& networkThread() {
  static NetworkThread t;
  return t;
}

}  // namespace

namespace {

Pending pendingFor(const HttpRequest& request, int timeoutMs, Reply reply) {
  // Atomic, since requests are prepared on whichever thread calls.
  static std::atomic<quint64> nextId{1};
  Pending p;
  p.id = nextId++;
  p.request = request;
  // The deadline starts here, on the caller's side, so time spent in the queue counts. A timeout
  // of 0 or less means 30000 ms.
  p.deadline = QDeadlineTimer(timeoutMs > 0 ? timeoutMs : 30000);
  p.reply = std::move(reply);
  return p;
}

void submit(Pending p) {
  NetworkWorker* worker = networkThread().worker();
  // Never run (the thread ending): the box goes and its caller hears "no answer".
  auto box = std::make_shared<Pending>(std::move(p));
  QMetaObject::invokeMethod(
      worker, [worker, box] { worker->submit(std::move(*box)); }, Qt::QueuedConnection);
}

}  // namespace

QFuture<HttpOutcome> sendHttpAsync(const HttpRequest& request, int timeoutMs) {
  auto promise = std::make_shared<QPromise<HttpOutcome>>();
  promise->start();
  // The future is taken before the promise is moved into the Reply.
  QFuture<HttpOutcome> future = promise->future();
  submit(pendingFor(request, timeoutMs, Reply(std::move(promise))));
  return future;
}

HttpOutcome sendHttp(const HttpRequest& request, int timeoutMs) {
  if (const QCoreApplication* app = QCoreApplication::instance();
      app && QThread::currentThread() == app->thread() && !uiThreadCallsAllowed.load()) {
    // The screens would freeze for as long as the cloud takes: a fault of the caller.
    uiThreadCalls.fetch_add(1);
    writeLog(LogLevel::warning, QStringLiteral("Blocking cloud call on the UI thread: ") +
                                    QString::fromLatin1(request.method) + QLatin1Char(' ') +
                                    redactSecrets(request.url.path()));
  }
  // Waiting here would block the very thread that has to deliver the outcome, and the call would
  // never return.
  if (QThread::currentThread() == networkThread().thread()) {
    HttpOutcome out;
    out.failure = HttpOutcome::Failure::unreachable;
    out.detail = QStringLiteral("A blocking request on the network thread");
    return out;
  }
  const std::shared_ptr<CloudStop> stop = currentCloudStop();
  // Nothing was sent yet, so this is unreachable; a stop during the wait below is unknown, because
  // the request may already be with the server.
  if (stop && stop->stopped())
    return HttpOutcome{HttpOutcome::Failure::unreachable, QStringLiteral("Stopped before it went out"), {}, {}};
  if (stop) {
    QFuture<HttpOutcome> f = sendHttpAsync(request, timeoutMs);
    // Its answer, if it ever comes, is left to the network thread.
    if (!stop->waitFor(f))
      return HttpOutcome{HttpOutcome::Failure::unknown, QStringLiteral("Stopped while waiting for the answer"), {}, {}};
    // A promise dropped unfinished leaves no result to read, so the count is checked first.
    return f.resultCount() > 0 ? f.result()
                               : HttpOutcome{HttpOutcome::Failure::unreachable, QStringLiteral("No answer"), {}, {}};
  }
  auto waiter = std::make_shared<Waiter>();
  submit(pendingFor(request, timeoutMs, Reply(waiter)));
  std::unique_lock lock(waiter->mutex);
  // The predicate covers an outcome delivered before the wait began, and spurious wake-ups. No
  // time limit is needed here, as the request either meets its deadline on the network thread or
  // is dropped, and both answer.
  waiter->cv.wait(lock, [&waiter] { return waiter->outcome.has_value(); });
  return std::move(*waiter->outcome);
}

int httpConnectionsOpened(const QUrl& to) {
  QMutexLocker lock(&connectionsMutex);
  // Gives 0 for a host never contacted. Requests on a kept connection do not raise the number.
  return connectionsOpened.value(hostKey(to));
}

int uiThreadCallCount() { return uiThreadCalls.load(); }

// Keeps the earlier setting, so when an inner guard ends inside an outer one, calls stay allowed
// until the outer one ends. The flag holds for the whole process.
UiThreadCallsAllowed::UiThreadCallsAllowed() : before_(uiThreadCallsAllowed.exchange(true)) {}
UiThreadCallsAllowed::~UiThreadCallsAllowed() { uiThreadCallsAllowed.store(before_); }

void addRedactedValue(const QString& secret) {
  // Replacing every match of a very short value would cut into ordinary words.
  if (secret.size() < 6) return;
  QMutexLocker lock(&redactMutex());
  if (!redactedValues().contains(secret)) redactedValues().append(secret);
}

// The listed values are replaced wherever they occur, then the patterns catch tokens and codes by
// the name or scheme in front of them. The lock is held only while the list is read.
QString redactSecrets(const QString& text) {
  QString out = text;
  {
    QMutexLocker lock(&redactMutex());
    for (const QString& s : redactedValues()) out.replace(s, QStringLiteral("***"));
  }
  // Turns "?key=abc&x=1" into "?key=***&x=1"; the name stays readable and the value ends at the
  // next "&", blank or quote.
  static const QRegularExpression query(
      QStringLiteral(R"(([?&](?:key|token|refresh_token|id_token|access_token|oobCode|code)=)[^&\s"]*)"));
  out.replace(query, QStringLiteral("\\1***"));
  static const QRegularExpression json(QStringLiteral(
      R"a(("(?:idToken|refreshToken|id_token|refresh_token|access_token|password|oobCode|code|sessionInfo|downloadTokens|transaction)"\s*:\s*")[^"]*")a"));
  // The pattern takes the closing quote too, so the replacement puts it back and the JSON keeps
  // its shape.
  out.replace(json, QStringLiteral("\\1***\""));
  static const QRegularExpression bearer(QStringLiteral(R"((Bearer|Firebase)\s+[A-Za-z0-9._\-]+)"));
  out.replace(bearer, QStringLiteral("\\1 ***"));
  // A form body may begin with the name itself, without "?" or "&", which the query pattern needs.
  static const QRegularExpression form(QStringLiteral(R"(((?:^|&)(?:refresh_token|password)=)[^&\s]*)"));
  out.replace(form, QStringLiteral("\\1***"));
  return out;
}

// Only literal addresses are parsed and no name is looked up, so another name that resolves to
// this machine gives false.
bool isLoopbackUrl(const QUrl& url) {
  const QString host = url.host();
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

}  // namespace pos::rest
