/*
 * Sends a UDP probe in timed rounds, hands each JSON object that comes back to a callback, and
 * completes a future when the time is up. Each search has its own socket, timer and promise, which
 * the finish step closes or completes, at once when binding fails and otherwise from the timer.
 * The host search builds on this by gathering replies in a list that its continuation returns.
 */
#include "lan/lan_discovery.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>
#include <QUdpSocket>
#include <memory>

#include "data/platform/log.h"

namespace pos {

QFuture<void> broadcastQuery(const DiscoveryOptions& options, const QByteArray& probe,
                             std::function<void(const QString& sender, const QJsonObject& reply)> onReply) {
  // QPromise can only be moved, so it is shared to let finish be copied into the timer's slot.
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> future = promise->future();
  auto* socket = new QUdpSocket(QCoreApplication::instance());
  auto finish = [socket, promise] {
    socket->close();
    // Deletion is deferred because finish can run inside the slot of the timer, which is a child
    // of this socket.
    socket->deleteLater();
    promise->finish();
  };
  if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
    writeLog(LogLevel::warning, QStringLiteral("Discovery: ") + socket->errorString());
    finish();
    return future;
  }
  socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
  QObject::connect(socket, &QUdpSocket::readyRead, socket, [socket, onReply] {
    while (socket->hasPendingDatagrams()) {
      const QNetworkDatagram datagram = socket->receiveDatagram();
      // Stateless makes a character cut off at the datagram's end an error rather than the start
      // of more input.
      QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      const QString text = strict(datagram.data());
      if (strict.hasError()) continue;
      QJsonParseError err{};
      const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
      if (err.error != QJsonParseError::NoError || !doc.isObject()) continue;
      QHostAddress sender = datagram.senderAddress();
      // An IPv4-mapped IPv6 sender is rewritten as plain IPv4, so one host does not appear under
      // two address texts.
      bool v4 = false;
      const quint32 ip4 = sender.toIPv4Address(&v4);
      if (v4) sender = QHostAddress(ip4);
      onReply(sender.toString(), doc.object());
    }
  });
  // A socket error is only logged; the timer still decides when the search ends.
  QObject::connect(socket, &QUdpSocket::errorOccurred, socket,
                   [socket] { writeLog(LogLevel::warning, QStringLiteral("Discovery: ") + socket->errorString()); });
  auto round = std::make_shared<int>(0);
  auto* timer = new QTimer(socket);
  auto send = [socket, options, probe] {
    for (const DiscoveryTarget& t : options.targets) socket->writeDatagram(probe, t.address, t.port);
  };
  QObject::connect(timer, &QTimer::timeout, socket, [round, options, send, finish, timer] {
    // With 3 rounds of 1000 ms, probes go out at 0, 1 and 2 s and the third tick, at 3 s,
    // finishes, so the last probe gets a full wait too. The first probe is sent even when rounds
    // is 0.
    if (++*round >= options.rounds) {
      timer->stop();
      finish();
      return;
    }
    send();
  });
  send();
  timer->start(options.waitMs);
  return future;
}

QFuture<QList<DiscoveredHost>> broadcastLanDiscovery(const DiscoveryOptions& options) {
  // Shared by the reply callback and the continuation, both of which outlive this call.
  auto found = std::make_shared<QList<DiscoveredHost>>();
  return broadcastQuery(options, kLanDiscoveryProbe,
                        [found](const QString& sender, const QJsonObject& reply) {
                          auto host = DiscoveredHost::fromInfo(reply, sender);
                          if (!host) return;
                          for (DiscoveredHost& known : *found)
                            if (known.address == host->address && known.port == host->port) {
                              known = *host;
                              return;
                            }
                          *found << *host;
                        })
      .then(QtFuture::Launch::Sync, [found] { return *found; });
}

}  // namespace pos
