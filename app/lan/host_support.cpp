/*
 * Supports the LAN host with address ranking, network log entries and a UDP discovery answer.
 * DiscoveryResponder binds its socket, waits for the probe text and sends the info object back to
 * whoever asked. The other functions keep no state between calls, and failures in logging or
 * replying end as warnings in the log.
 */
#include "lan/host_support.h"

#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUdpSocket>
#include <algorithm>

#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "users/log_contexts.h"

namespace pos {

QStringList sortHostAddresses(const QList<QHostAddress>& addresses) {
  // Matches a second number from 16 to 31: 172.16. and 172.31. fit, while 172.15. and 172.32. do
  // not and fall into the last rank.
  static const QRegularExpression private172(QStringLiteral("^172\\.(1[6-9]|2\\d|3[01])\\."));
  QStringList unique;
  for (const QHostAddress& a : addresses) {
    if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
    const QString text = a.toString();
    if (text.startsWith(QStringLiteral("127.")) || text.startsWith(QStringLiteral("169.254."))) continue;
    if (!unique.contains(text)) unique << text;
  }
  auto rank = [](const QString& a) {
    if (a.startsWith(QStringLiteral("192.168."))) return 0;
    if (a.startsWith(QStringLiteral("10."))) return 1;
    if (private172.match(a).hasMatch()) return 2;
    return 3;
  };
  // A stable sort keeps the system's order within a rank: 10.x, 192.168.x (first), 192.168.x
  // (second) becomes first, second, 10.x.
  std::stable_sort(unique.begin(), unique.end(), [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
  return unique;
}

QList<QHostAddress> systemInterfaceAddresses() { return QNetworkInterface::allAddresses(); }

void writeHostNetworkEvent(AppDatabase& db, const std::optional<HostLogContext>& context, const QString& action,
                           const QString& reason, const QDateTime& at) {
  // Checked before anything is written, so the context can be dereferenced below.
  if (!context || !networkActions().contains(action)) return;
  try {
    insertDeviceLog(db, action, QVariantMap{{QStringLiteral("reason"), truncateLogName(reason)}}, context->deviceId,
                    context->deviceName, QStringLiteral("host"), context->storeId, QStringLiteral("Network"), at);
  } catch (...) {
    writeLog(LogLevel::warning,
             QStringLiteral("LAN host: event not logged: ") + Error::fromCurrentException().toString());
  }
}

DiscoveryResponder::DiscoveryResponder(std::function<QJsonObject()> info, QObject* parent)
    : QObject(parent), info_(std::move(info)), socket_(new QUdpSocket(this)) {
  connect(socket_, &QUdpSocket::readyRead, this, &DiscoveryResponder::onReadyRead);
  connect(socket_, &QUdpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
    writeLog(LogLevel::warning, QStringLiteral("LAN discovery: ") + socket_->errorString());
  });
}

bool DiscoveryResponder::bind(const QHostAddress& address, quint16 port) { return socket_->bind(address, port); }

void DiscoveryResponder::close() { socket_->close(); }

void DiscoveryResponder::onReadyRead() {
  // Every waiting datagram must be read: Qt does not emit readyRead again while earlier ones are
  // left pending.
  while (socket_->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = socket_->receiveDatagram();
    if (!datagram.isValid()) continue;
    const QString text = QString::fromUtf8(datagram.data()).trimmed();  // malformed bytes allowed
    // Other traffic on the port gets no answer at all.
    if (text != QLatin1String(kProbe)) continue;
    const QByteArray reply = QJsonDocument(info_()).toJson(QJsonDocument::Compact);
    // The reply goes to the sender's own address and port. A failed send is only logged, and the
    // loop goes on with the next probe.
    if (socket_->writeDatagram(reply, datagram.senderAddress(), quint16(datagram.senderPort())) < 0)
      writeLog(LogLevel::warning, QStringLiteral("LAN discovery: reply not sent: ") + socket_->errorString());
  }
}

}  // namespace pos
