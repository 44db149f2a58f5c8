#pragma once
// The HTTPS server of the LAN host: QSslServer for TLS, http-parser for the
// requests. One request per connection. The handler is called as soon as the
// headers are complete, before any body byte is read, and decides there:
// reply at once (the rest of the request is then read and dropped up to a
// limit, so the client gets the reply and not a reset), or read the body
// within a limit. The connection closes after the reply. UI thread only.

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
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
  // Reads the body: `done` gets the bytes, or none when the declared length
  // or the bytes received go over the limit (then at once, without reading).
  void readBody(qint64 limit, std::function<void(std::optional<QByteArray>)> done);
  // Reads and drops the body up to the limit (the default when the handler
  // asks for nothing).
  void discardBody(qint64 limit);

  // Closes the connection at once and releases the exchange later.
  void drop();

  std::function<void(HttpExchange&)> onHead;

 private:
  enum class BodyMode { undecided, collect, drain };
  void onReadyRead();
  void onBodyBytes(const char* data, qsizetype n);
  void onMessageComplete();
  void overLimit();
  void finishIfDone();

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
};

class LanHttpServer : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(HttpExchange&)>;
  // idleTimeoutMs: a connection silent this long is dropped (also the TLS
  // handshake time-out).
  LanHttpServer(const QSslConfiguration& tls, Handler handler, int idleTimeoutMs, QObject* parent = nullptr);
  ~LanHttpServer() override;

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
  void onPending();
  QSslServer server_;
  Handler handler_;
  int idleTimeoutMs_;
};

// "application/json; charset=utf-8" reply of a JSON object.
HttpReply jsonReply(int status, const QJsonObject& body);

}  // namespace pos
