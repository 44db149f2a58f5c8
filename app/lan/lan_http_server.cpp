/*
 * Accepts TLS connections and serves HTTP requests on them, one at a time per connection. The
 * server admits and counts a socket, waits for its handshake and passes it to an exchange, which
 * owns it for a single request. The exchange feeds the bytes to the request reader, lets the
 * handler decide once the head is in, and finishes when the reply is sent and the request is read
 * or cut. It then closes the socket or returns it to the server, which builds the next exchange
 * around it. The socket's QObject parent shows who must release it.
 */
#include "lan/lan_http_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "data/platform/log.h"
#include "data/platform/threads.h"

namespace pos {
namespace {

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

HttpReply jsonReply(int status, const QJsonObject& body) {
  return HttpReply{status, QByteArrayLiteral("application/json; charset=utf-8"),
                   QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

HttpReply errorReply(int status, const QString& word) {
  return jsonReply(status, QJsonObject{{QStringLiteral("error"), word}});
}

// The lambda is mutable so that clear() frees its own list on the pool thread. A QByteArray frees
// its bytes only with the last reference, so a piece still shared elsewhere stays in memory.
void releasePiecesOnWorkPool(QList<QByteArray> pieces) {
  if (pieces.isEmpty()) return;
  (void)runOnWorkPool([pieces = std::move(pieces)]() mutable { pieces.clear(); });
}

HttpExchange::HttpExchange(QSslSocket* socket, int idleTimeoutMs, QObject* parent, Carried carried)
    : QObject(parent), socket_(socket), idle_(new QTimer(this)), carried_(std::move(carried)) {
  socket->setParent(this);
  idle_->setSingleShot(true);
  idle_->setInterval(idleTimeoutMs);
  connect(idle_, &QTimer::timeout, this, [this] {
    if (!socket_) return;
    // A kept connection with no new request is closed in order, so the
    // client sees the end and does not send on it.
    if (carried_.kept && carried_.unread.isEmpty() && !reader_.headComplete() && received_ == 0)
      socket_->disconnectFromHost();
    else
      socket_->abort();
  });
  idle_->start();
  reader_.onHead = [this](const HttpRequestHead& head) {
    head_ = head;
    try {
      // Only what is thrown while the head is handled is caught here. After a reply it is just
      // logged, since a second reply would throw again.
      if (onHead) onHead(*this);
    } catch (const std::exception& e) {
      writeLog(LogLevel::error, QStringLiteral("LAN server: ") + QString::fromUtf8(e.what()));
      if (!replied_) reply(jsonReply(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("server_error")}}));
    }
    // A handler that chose neither readBody nor discardBody gets the default drain of 65536 bytes.
    // Left undecided, the body would be read without a limit.
    if (mode_ == BodyMode::undecided) discardBody(limit_);
  };
  reader_.onBody = [this](const char* data, qsizetype n) { onBodyBytes(data, n); };
  reader_.onComplete = [this] { onMessageComplete(); };
  connect(socket, &QSslSocket::readyRead, this, &HttpExchange::onReadyRead);
  connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
  connect(socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
    if (socket_ && socket_->state() == QAbstractSocket::UnconnectedState) deleteLater();
  });
  // Bytes may already wait after the handshake.
  QMetaObject::invokeMethod(this, &HttpExchange::onReadyRead, Qt::QueuedConnection);
}

HttpExchange::~HttpExchange() { releaseUnsent(); }

// Gives back what the socket has not fully taken; a piece sent in part goes back whole. The
// destructor calls this even after a complete reply, so a release function must accept an empty
// list.
void HttpExchange::releaseUnsent() {
  unsentAt_ = 0;
  if (release_)
    release_(std::exchange(unsent_, {}));
  else
    unsent_.clear();
}

// Must come before the reply: keeping the connection is decided when the header is written, and a
// later mark cannot change it.
void HttpExchange::markTrusted() {
  carried_.trusted = true;
  if (onTrusted && socket_) onTrusted(socket_->peerAddress());
}

// A waiting readBody callback is discarded without being called. The object lives on until control
// is back in the event loop, so its own handler may cause the drop.
void HttpExchange::drop() {
  onHead = nullptr;
  done_ = nullptr;
  readFinished_ = true;
  if (socket_) socket_->abort();
  deleteLater();
}

QHostAddress HttpExchange::peerAddress() const { return socket_ ? socket_->peerAddress() : QHostAddress(); }

void HttpExchange::onReadyRead() {
  if (!socket_) return;
  const QByteArray bytes = std::exchange(carried_.unread, {}) + socket_->readAll();
  if (bytes.isEmpty()) return;
  idle_->start();
  if (readFinished_) {
    // The next request of a kept connection waits for this reply, within a
    // bound; otherwise everything after the request is ignored.
    constexpr qsizetype kMaxAhead = 1 << 20;
    if (keep_ && reader_.messageComplete() && reader_.unreadSize() + bytes.size() <= kMaxAhead)
      reader_.feed(bytes);
    else
      keep_ = false;
    return;
  }
  if (!reader_.feed(bytes)) {
    // Not HTTP: nothing sensible to answer.
    readFinished_ = true;
    if (!replied_)
      socket_->abort();
    else
      finishIfDone();
  }
}

// `done` can run before this returns: with a limit of 65536 and a declared length of 70000 it gets
// none at once. A length equal to the limit passes. A body without a declared length is checked as
// its bytes arrive.
void HttpExchange::readBody(qint64 limit, std::function<void(std::optional<QByteArray>)> done) {
  mode_ = BodyMode::collect;
  limit_ = limit;
  done_ = std::move(done);
  if (head_.contentLength && *head_.contentLength > quint64(limit)) overLimit();
}

void HttpExchange::discardBody(qint64 limit) {
  mode_ = BodyMode::drain;
  limit_ = limit;
  finishIfDone();
}

// cut_ is set before `done` runs, because that callback may reply and the reply must then announce
// a close. Moving done_ out first keeps it from being called twice.
void HttpExchange::overLimit() {
  cut_ = true;
  mode_ = BodyMode::drain;
  body_.clear();
  auto done = std::move(done_);
  done_ = nullptr;
  if (done) done(std::nullopt);
  finishIfDone();
}

void HttpExchange::onBodyBytes(const char* data, qsizetype n) {
  received_ += n;
  if (mode_ == BodyMode::collect) {
    if (received_ > limit_) return overLimit();
    body_.append(data, n);
    return;
  }
  // Going over the limit counts as the end of reading although the message is incomplete, so a
  // reply already sent can now close the connection.
  if (mode_ == BodyMode::drain && received_ > limit_) {
    // Enough read; the client has its reply (or gets none).
    readFinished_ = true;
    finishIfDone();
  }
}

void HttpExchange::onMessageComplete() {
  readFinished_ = true;
  // The request is in; a reply may wait (pairing waits for the owner).
  idle_->stop();
  if (mode_ == BodyMode::collect) {
    mode_ = BodyMode::drain;
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(body_));
  }
  finishIfDone();
}

void HttpExchange::reply(const HttpReply& r) {
  QList<QByteArray> pieces;
  if (!r.body.isEmpty()) pieces.append(r.body);
  replyInPieces(r.status, r.contentType, std::move(pieces));
}

void HttpExchange::replyInPieces(int status, const QByteArray& contentType, QList<QByteArray> pieces,
                                 std::function<void(QList<QByteArray>)> release) {
  if (replied_) throw std::logic_error("Header already sent");
  // Set before the socket is checked: a reply to a connection that is gone counts as given, and a
  // second one still throws.
  replied_ = true;
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
    if (release) release(std::move(pieces));
    return;
  }
  qint64 length = 0;
  for (const QByteArray& piece : pieces) length += piece.size();
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
  if (!contentType.isEmpty()) out += "Content-Type: " + contentType + "\r\n";
  // Decided once, here. With the default limit of 1000 the first request starts with requestsLeft
  // at 999 and each hand-over takes one off, so the thousandth has 0 and is answered with a close.
  keep_ = onKept && carried_.trusted && carried_.requestsLeft > 0 && head_.keepAlive && !cut_;
  out += "Content-Length: " + QByteArray::number(length) +
         (keep_ ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
  socket_->write(out);
  if (head_.method != "HEAD" && length > 0) {
    // For an empty piece write() returns 0, which sendMore takes for a closing socket; the rest of
    // the body would be given up.
    pieces.removeIf([](const QByteArray& piece) { return piece.isEmpty(); });
    unsent_ = std::move(pieces);
    unsentAt_ = 0;
    release_ = std::move(release);
    connect(socket_, &QSslSocket::encryptedBytesWritten, this, &HttpExchange::sendMore);
    sendMore();
  } else if (release) {
    release(std::move(pieces));
  }
  finishIfDone();
}

void HttpExchange::sendMore() {
  // A slice at a time as the socket drains: a year's snapshot is encrypted
  // and sent over many turns of the host's loop, not in one.
  constexpr qsizetype kSlice = 256 * 1024;
  if (!socket_ || unsent_.isEmpty()) return;
  // Plain bytes waiting for encryption and encrypted bytes waiting for the network both count. A
  // 600 KiB piece goes as 256, 256 and 88 KiB, each slice once the backlog is under 256 KiB, so
  // about 512 KiB is queued at most.
  while (!unsent_.isEmpty() && socket_->bytesToWrite() + socket_->encryptedBytesToWrite() < kSlice) {
    const QByteArray& piece = unsent_.constFirst();
    const qint64 written = socket_->write(piece.constData() + unsentAt_, std::min(kSlice, piece.size() - unsentAt_));
    if (written <= 0) {  // the socket is closing: the rest goes nowhere
      releaseUnsent();
      return;
    }
    unsentAt_ += written;
    if (unsentAt_ == piece.size()) {  // the socket copied it: the piece goes now
      QByteArray sent = unsent_.takeFirst();
      unsentAt_ = 0;
      if (release_) release_(QList<QByteArray>{std::move(sent)});
    }
  }
  if (!unsent_.isEmpty()) return;
  finishIfDone();
}

// Reply, body sending and request reading can end in different orders, so each calls this and the
// last one passes the test. closing_ lets it pass only once.
void HttpExchange::finishIfDone() {
  if (closing_ || !replied_ || !readFinished_ || !socket_ || !unsent_.isEmpty()) return;
  closing_ = true;
  // A body cut at its limit leaves the stream in the middle of a request.
  if (keep_ && reader_.messageComplete()) {
    // Later: this may run inside the reader's own callback.
    QMetaObject::invokeMethod(this, &HttpExchange::handOn, Qt::QueuedConnection);
    return;
  }
  // Qt still sends what is buffered before it closes, so the end of the reply is not lost.
  socket_->disconnectFromHost();
}

void HttpExchange::handOn() {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState || !keep_) {
    if (socket_) socket_->disconnectFromHost();
    return;
  }
  QSslSocket* socket = socket_;
  // Only the links to this exchange are cut. The server's own link to the socket's destruction
  // must stay, as it keeps the connection count right.
  socket->disconnect(this);
  disconnect(socket);
  idle_->stop();
  socket_ = nullptr;
  Carried next{reader_.takeUnread(), carried_.trusted, carried_.requestsLeft - 1, true};
  auto kept = std::move(onKept);
  onKept = nullptr;
  onHead = nullptr;
  // The deletion has to be deferred: the socket is this object's child until kept() gives it a new
  // parent, and would be destroyed with it.
  deleteLater();
  kept(socket, std::move(next));
}

LanHttpServer::LanHttpServer(const QSslConfiguration& tls, Handler handler, int idleTimeoutMs, QObject* parent)
    : QObject(parent), tls_(tls), handler_(std::move(handler)), idleTimeoutMs_(idleTimeoutMs) {
  server_.onIncoming = [this](qintptr handle) { onIncoming(handle); };
  connect(&server_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
    // An accept error that leaves the listener running is ignored; the signal reports only a
    // listener that has stopped.
    if (server_.isListening()) return;
    emit failed(server_.errorString());
  });
}

LanHttpServer::~LanHttpServer() { close(); }

bool LanHttpServer::listen(const QHostAddress& address, quint16 port) { return server_.listen(address, port); }
QString LanHttpServer::errorString() const { return server_.errorString(); }
bool LanHttpServer::isListening() const { return server_.isListening(); }
quint16 LanHttpServer::port() const { return server_.serverPort(); }

void LanHttpServer::close() {
  server_.close();
  // Deferred: close() may run inside a handler of one of these exchanges.
  const auto exchanges = findChildren<HttpExchange*>(Qt::FindDirectChildrenOnly);
  for (HttpExchange* e : exchanges) e->drop();
  // A socket that is a direct child is still in its handshake; the others belong to exchanges and
  // go with them.
  const auto handshakes = findChildren<QSslSocket*>(Qt::FindDirectChildrenOnly);
  for (QSslSocket* socket : handshakes) {
    socket->abort();
    socket->deleteLater();
  }
}

void LanHttpServer::trustAddress(const QHostAddress& address) {
  // After this reset, earlier addresses count as untrusted until their next markTrusted; their
  // open connections stay.
  if (trusted_.size() >= limits_.maxTrustedAddresses) trusted_.clear();
  trusted_.insert(address.toString());
}

// With the default limits an untrusted address with 8 open connections is refused a ninth. A
// trusted one has no cap of its own and is refused only when the server is full and no idle
// untrusted connection can be closed.
bool LanHttpServer::admit(const QString& address) {
  const bool trusted = trusted_.contains(address);
  if (!trusted && perAddress_.value(address) >= limits_.maxPerUntrustedAddress) return false;
  if (connections_.size() < limits_.maxConnections) return true;
  if (!trusted) return false;
  // Full: a paired device takes the place of the oldest idle stranger.
  QObject* oldest = nullptr;
  quint64 oldestOrder = 0;
  for (auto it = connections_.cbegin(); it != connections_.cend(); ++it) {
    // busy is set by the first request and never cleared, so a kept connection between two
    // requests is not a candidate.
    if (it->busy || trusted_.contains(it->address)) continue;
    if (!oldest || it->order < oldestOrder) {
      oldest = it.key();
      oldestOrder = it->order;
    }
  }
  if (!oldest) return false;
  // The socket is destroyed later, so its place is freed now; the destroyed signal then finds no
  // entry and changes nothing.
  forget(oldest);
  auto* socket = static_cast<QSslSocket*>(oldest);
  if (auto* exchange = qobject_cast<HttpExchange*>(socket->parent())) {
    exchange->drop();
  } else {
    socket->abort();
    socket->deleteLater();
  }
  return true;
}

// When called from the destroyed signal the object is no longer a QSslSocket, so the pointer
// serves only as a key. Counts that reach 0 are erased, so the table holds only addresses with
// open connections.
void LanHttpServer::forget(QObject* socket) {
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  auto count = perAddress_.find(it->address);
  if (count != perAddress_.end() && --*count <= 0) perAddress_.erase(count);
  connections_.erase(it);
}

void LanHttpServer::onIncoming(qintptr handle) {
  auto* socket = new QSslSocket(this);
  if (!socket->setSocketDescriptor(handle)) {
    delete socket;
    return;
  }
  const QString address = socket->peerAddress().toString();
  // Checked before encryption starts, so a refused connection costs no TLS handshake.
  if (!admit(address)) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  connections_.insert(socket, Connection{address, nextOrder_++, false});
  ++perAddress_[address];
  connect(socket, &QObject::destroyed, this, [this](QObject* gone) { forget(gone); });

  auto* handshake = new QTimer(socket);
  handshake->setSingleShot(true);
  connect(handshake, &QTimer::timeout, socket, &QSslSocket::abort);
  handshake->start(idleTimeoutMs_);
  connect(socket, &QSslSocket::encrypted, this, [this, socket, handshake] {
    handshake->deleteLater();
    startExchange(socket, HttpExchange::Carried{{}, false, limits_.maxRequestsPerConnection - 1, false});
  });
  // A connection that ends in its handshake is released here; after it, the
  // exchange owns the socket.
  connect(socket, &QSslSocket::disconnected, socket, [socket] {
    if (socket->parent() && !qobject_cast<HttpExchange*>(socket->parent())) socket->deleteLater();
  });
  connect(socket, &QSslSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError) {
    if (socket->state() == QAbstractSocket::UnconnectedState && !qobject_cast<HttpExchange*>(socket->parent()))
      socket->deleteLater();
  });
  socket->setSslConfiguration(tls_);
  socket->startServerEncryption();
}

// The constructor only queues its first read, so the callbacks set below are in place before a
// byte is parsed. A kept connection passes here again with its old table entry and is not counted
// twice.
void LanHttpServer::startExchange(QSslSocket* socket, HttpExchange::Carried carried) {
  auto* exchange = new HttpExchange(socket, idleTimeoutMs_, this, std::move(carried));
  exchange->onHead = [this, socket](HttpExchange& ex) {
    auto it = connections_.find(socket);
    if (it != connections_.end()) it->busy = true;
    handler_(ex);
  };
  exchange->onTrusted = [this](const QHostAddress& address) { trustAddress(address); };
  exchange->onKept = [this](QSslSocket* kept, HttpExchange::Carried next) {
    // The entry may be gone or the listener closed by now. The socket is then ended and taken from
    // the old exchange, which is about to be deleted.
    if (!connections_.contains(kept) || !server_.isListening()) {
      kept->abort();
      kept->setParent(this);
      kept->deleteLater();
      return;
    }
    startExchange(kept, std::move(next));
  };
}

}  // namespace pos
