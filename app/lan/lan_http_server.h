#pragma once
// The HTTPS server of the LAN host: QSslServer for TLS, http-parser for the
// requests. One request per connection. The handler is called as soon as the
// headers are complete, before any body byte is read, and decides there:
// reply at once (the rest of the request is then read and dropped up to a
// limit, so the client gets the reply and not a reset), or read the body
// within a limit. The connection closes after the reply.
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

// One connection and its one request.
class HttpExchange : public QObject {
  Q_OBJECT
 public:
  HttpExchange(QSslSocket* socket, int idleTimeoutMs, QObject* parent);
  ~HttpExchange() override;

  const HttpRequestHead& head() const { return head_; }
  QHostAddress peerAddress() const;
  bool hasReplied() const { return replied_; }
  // Sends the reply and closes once the request is read. Throws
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

 private:
  enum class BodyMode { undecided, collect, drain };
  void onReadyRead();
  void onBodyBytes(const char* data, qsizetype n);
  void onMessageComplete();
  void overLimit();
  void finishIfDone();
  void sendMore();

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
  void startExchange(QSslSocket* socket);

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

// Drops pieces on the work pool: freeing a large body gives its pages back to
// the system, which holds the freeing thread (tens of milliseconds when a
// whole 64 MB heap of the allocator goes at once).
void releasePiecesOnWorkPool(QList<QByteArray> pieces);

}  // namespace pos
