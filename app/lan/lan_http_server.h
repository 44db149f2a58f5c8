#pragma once
// The HTTPS server of the LAN host: QSslServer for TLS, http-parser for the
// requests. The handler is called as soon as the headers are complete, before
// any body byte is read, and decides there: reply at once (the rest of the
// request is then read and dropped up to a limit, so the client gets the
// reply and not a reset), or read the body within a limit.
//
// A connection that has shown a valid credential (markTrusted) is kept open
// after its reply when the client asks for it, for up to
// maxRequestsPerConnection requests, one at a time (bytes sent ahead wait for
// the reply before them): a device that syncs every few seconds then pays
// for one TLS handshake, not one per request. Every other connection closes
// after its reply. A kept connection silent for the idle time-out is closed.
//
// Connections are limited: a fixed number at once, and fewer per address that
// has not yet shown a valid credential (markTrusted). When the server is full,
// a connection from a trusted address takes the place of the oldest idle one
// (no request yet) of an untrusted address, so a flood of silent sockets never
// locks paired devices out. UI thread only.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QTcpServer>
#include <functional>
#include <optional>

#include "lan/http_request_reader.h"

class QSslSocket;
class QTimer;

namespace pos {

struct HttpReply {
  int status = 200;
  QByteArray contentType;
  QByteArray body;
};

// What a kept connection carries from one request to the next.
struct KeptConnection {
  QByteArray unread;     // bytes of the next request read with this one
  bool trusted = false;  // a request on it showed a credential
  int requestsLeft = 0;  // after this one; none: the connection closes after it
  bool kept = false;     // a request came before on this connection
};

// One request of a connection.
class HttpExchange : public QObject {
  Q_OBJECT
 public:
  using Carried = KeptConnection;
  HttpExchange(QSslSocket* socket, int idleTimeoutMs, QObject* parent, Carried carried = {});
  ~HttpExchange() override;

  const HttpRequestHead& head() const { return head_; }
  QHostAddress peerAddress() const;
  bool hasReplied() const { return replied_; }
  // Sends the reply and, once the request is read, closes or hands the
  // connection on (onKept). Throws
  // std::logic_error("Header already sent") when a reply was already sent.
  void reply(const HttpReply& reply);
  // The same with the body in pieces, sent in order under one Content-Length
  // (the bytes on the wire are those of the joined body). Each piece goes to
  // `release` once the socket has it (the rest when the connection ends
  // first); without one it is dropped here.
  void replyInPieces(int status, const QByteArray& contentType, QList<QByteArray> pieces,
                     std::function<void(QList<QByteArray>)> release = {});
  // Reads the body: `done` gets the bytes, or none when the declared length
  // or the bytes received go over the limit (then at once, without reading).
  void readBody(qint64 limit, std::function<void(std::optional<QByteArray>)> done);
  // Reads and drops the body up to the limit (the default when the handler
  // asks for nothing).
  void discardBody(qint64 limit);

  // Closes the connection at once and releases the exchange later.
  void drop();
  // The request proved it comes from a paired device (or peer): its address
  // gets the trusted limits from now on.
  void markTrusted();

  std::function<void(HttpExchange&)> onHead;
  std::function<void(const QHostAddress&)> onTrusted;
  // The connection stays open for its next request: the socket and what it
  // carries go here, and this exchange is released.
  std::function<void(QSslSocket*, Carried)> onKept;

 private:
  enum class BodyMode { undecided, collect, drain };
  void onReadyRead();
  void onBodyBytes(const char* data, qsizetype n);
  void onMessageComplete();
  void overLimit();
  void finishIfDone();
  void sendMore();
  void handOn();

  QPointer<QSslSocket> socket_;
  QTimer* idle_ = nullptr;
  HttpRequestReader reader_;
  HttpRequestHead head_;
  BodyMode mode_ = BodyMode::undecided;
  qint64 limit_ = 65536;
  qint64 received_ = 0;
  QByteArray body_;
  std::function<void(std::optional<QByteArray>)> done_;
  bool replied_ = false;
  bool readFinished_ = false;
  bool closing_ = false;
  Carried carried_;
  bool keep_ = false;  // the reply said the connection stays open
  bool cut_ = false;   // the body went over its limit: the stream is not read to its end
  // The reply's body not yet handed to the socket: the pieces left, the
  // first from unsentAt_.
  QList<QByteArray> unsent_;
  qsizetype unsentAt_ = 0;
  std::function<void(QList<QByteArray>)> release_;
  void releaseUnsent();
};

struct LanServerLimits {
  int maxConnections = 64;         // open at once, handshakes included
  int maxPerUntrustedAddress = 8;  // from one address that has shown no credential
  int maxTrustedAddresses = 1024;  // remembered; the set starts again when full
  int maxRequestsPerConnection = 1000;  // on a kept connection
};

class LanHttpServer : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(HttpExchange&)>;
  // idleTimeoutMs: a connection silent this long is dropped (also the TLS
  // handshake time-out).
  LanHttpServer(const QSslConfiguration& tls, Handler handler, int idleTimeoutMs, QObject* parent = nullptr);
  ~LanHttpServer() override;

  void setLimits(const LanServerLimits& limits) { limits_ = limits; }
  void trustAddress(const QHostAddress& address);
  int openConnections() const { return int(connections_.size()); }

  bool listen(const QHostAddress& address, quint16 port);
  QString errorString() const;
  bool isListening() const;
  quint16 port() const;
  // Stops listening and drops every open connection.
  void close();

 signals:
  // The listening socket failed while no close was asked for.
  void failed(const QString& error);

 private:
  class Listener : public QTcpServer {
   public:
    std::function<void(qintptr)> onIncoming;

   protected:
    void incomingConnection(qintptr handle) override { onIncoming(handle); }
  };
  struct Connection {
    QString address;
    quint64 order = 0;
    bool busy = false;  // a request arrived
  };
  void onIncoming(qintptr handle);
  bool admit(const QString& address);
  void forget(QObject* socket);
  void startExchange(QSslSocket* socket, HttpExchange::Carried carried);

  Listener server_;
  QSslConfiguration tls_;
  Handler handler_;
  int idleTimeoutMs_;
  LanServerLimits limits_;
  QHash<QObject*, Connection> connections_;
  QHash<QString, int> perAddress_;
  QSet<QString> trusted_;
  quint64 nextOrder_ = 0;
};

// "application/json; charset=utf-8" reply of a JSON object.
HttpReply jsonReply(int status, const QJsonObject& body);
// The JSON reply {"error": word} every endpoint answers a refusal with.
HttpReply errorReply(int status, const QString& word);

// Drops pieces on the work pool: freeing a large body gives its pages back to
// the system, which holds the freeing thread (tens of milliseconds when a
// whole 64 MB heap of the allocator goes at once).
void releasePiecesOnWorkPool(QList<QByteArray> pieces);

}  // namespace pos
