#pragma once
// Small pieces of the LAN host: the address list of the pairing screen, the
// clock correction of pushed rows, the host's network events in the device
// log, and the UDP discovery responder.

#include <QDateTime>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

#include "data/db/device_log.h"

class QUdpSocket;

namespace pos {

class AppDatabase;

// IPv4 addresses without loopback, link-local and duplicates, best first:
// 192.168.x, then 10.x, then 172.16-31.x, then the rest (stable within a class).
QStringList sortHostAddresses(const QList<QHostAddress>& addresses);
// The computer's interface addresses.
QList<QHostAddress> systemInterfaceAddresses();

// A "hostDown", "hostRestarted" or "hostRestartFailed" entry of the host PC
// at the given time; nothing without a host context or for another action.
// Never fails.
void writeHostNetworkEvent(AppDatabase& db, const std::optional<HostLogContext>& context, const QString& action,
                           const QString& reason, const QDateTime& at);

// Answers "WEXA_DISCOVER_V1" (trimmed) with the host's info object.
class DiscoveryResponder : public QObject {
  Q_OBJECT
 public:
  static inline const QByteArray kProbe = QByteArrayLiteral("WEXA_DISCOVER_V1");
  explicit DiscoveryResponder(std::function<QJsonObject()> info, QObject* parent = nullptr);
  bool bind(const QHostAddress& address, quint16 port);
  void close();

 private:
  void onReadyRead();
  std::function<QJsonObject()> info_;
  QUdpSocket* socket_;
};

}  // namespace pos
