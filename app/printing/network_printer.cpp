/*
 * Sends a block of bytes over a TCP connection of its own, or only tests whether one opens.
 * Results arrive through a callback driven by socket and timer signals, so the calling thread
 * needs a running event loop. Each request lives on the heap and deletes itself once its outcome
 * is known. Several signals can report the same ending, so a finished flag lets only the first
 * reach the callback.
 */
#include "printing/network_printer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace pos {

QString NetworkPrinterError::address() const {
  return port == 9100 ? host : host + QLatin1Char(':') + QString::number(port);
}

QString NetworkPrinterError::toString() const {
  return QStringLiteral("NetworkPrinterException(%1, unreachable: %2, cause: %3)")
      .arg(address(), unreachable ? QStringLiteral("true") : QStringLiteral("false"), cause);
}

namespace {

// One job on one socket; deletes itself when done.
class NetworkJob : public QObject {
 public:
  NetworkJob(QString host, int port, QByteArray bytes, NetworkTimeouts t,
             std::function<void(std::optional<NetworkPrinterError>)> done)
      : host_(std::move(host)), port_(port), bytes_(std::move(bytes)), t_(t), done_(std::move(done)) {
    // One timer serves both phases: it starts with connectMs and is restarted with closeMs once
    // connected. opened_ tells which limit ran out.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
      finish(NetworkPrinterError{host_, port_, !opened_,
                                 opened_ ? QStringLiteral("close timed out") : QStringLiteral("connect timed out")});
    });
    connect(&socket_, &QTcpSocket::connected, this, [this] {
      opened_ = true;
      timer_.start(t_.closeMs);
      if (!bytes_.isEmpty()) socket_.write(bytes_);
      socket_.disconnectFromHost();  // flushes what is pending, then closes
      // With nothing left to flush, the socket may already have closed inside the call above;
      // finish ignores a second report.
      if (socket_.state() == QAbstractSocket::UnconnectedState) finish(std::nullopt);
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
      // An empty write buffer means the bytes were handed to the system, not that they have been
      // printed.
      if (opened_ && socket_.bytesToWrite() == 0)
        finish(std::nullopt);
      else
        finish(NetworkPrinterError{host_, port_, !opened_, QStringLiteral("connection closed while sending")});
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
      // Qt reports a hang-up by the other side as an error, but with nothing left to write the job
      // counts as sent.
      if (opened_ && socket_.error() == QAbstractSocket::RemoteHostClosedError && socket_.bytesToWrite() == 0) {
        finish(std::nullopt);
        return;
      }
      finish(NetworkPrinterError{host_, port_, !opened_, socket_.errorString()});
    });
  }

  void start() {
    timer_.start(t_.connectMs);
    socket_.connectToHost(host_, static_cast<quint16>(port_));
  }

 private:
  void finish(std::optional<NetworkPrinterError> e) {
    if (finished_) return;
    // Set before abort, which can emit disconnected at once and lead back in here.
    finished_ = true;
    timer_.stop();
    socket_.abort();  // the socket never stays open
    auto done = std::move(done_);
    // Deferred because this runs inside signals of the job's own socket and timer; the job still
    // exists while done runs.
    deleteLater();
    if (done) done(std::move(e));
  }

  QString host_;
  int port_;
  QByteArray bytes_;
  NetworkTimeouts t_;
  std::function<void(std::optional<NetworkPrinterError>)> done_;
  QTcpSocket socket_;
  QTimer timer_;
  bool opened_ = false;
  bool finished_ = false;
};

}  // namespace

void sendToNetworkPrinter(const QString& host, const QByteArray& bytes, int port,
                          std::function<void(std::optional<NetworkPrinterError>)> done, NetworkTimeouts t) {
  auto* job = new NetworkJob(host, port, bytes, t, std::move(done));
  job->start();
}

void isPrinterReachable(const QString& host, int port, int timeoutMs, std::function<void(bool)> done) {
  auto* socket = new QTcpSocket();
  auto* timer = new QTimer(socket);
  timer->setSingleShot(true);
  // Shared because the closure is copied into every connection, and all copies must see the same
  // flag.
  auto finished = std::make_shared<bool>(false);
  // done must hold a function here, whereas NetworkJob skips an empty one.
  auto finish = [socket, finished, done = std::move(done)](bool ok) {
    if (*finished) return;
    *finished = true;
    socket->abort();
    socket->deleteLater();
    done(ok);
  };
  QObject::connect(timer, &QTimer::timeout, socket, [finish] { finish(false); });
  QObject::connect(socket, &QTcpSocket::connected, socket, [finish] { finish(true); });
  QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                   [finish](QAbstractSocket::SocketError) { finish(false); });
  timer->start(timeoutMs);
  // Without this check the cast would turn 65537 into port 1. The answer goes through the event
  // loop, so done does not run before this function returns.
  if (port < 1 || port > 65535) {
    QTimer::singleShot(0, socket, [finish] { finish(false); });
    return;
  }
  socket->connectToHost(host, static_cast<quint16>(port));
}

}  // namespace pos
