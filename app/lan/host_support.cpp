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
  std::stable_sort(unique.begin(), unique.end(), [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
  return unique;
}

QList<QHostAddress> systemInterfaceAddresses() { return QNetworkInterface::allAddresses(); }

namespace {

// The digits after the milliseconds of a time text ("…:05.123456" -> 456);
// Qt's own reading stops at the milliseconds.
int extraMicrosOf(const QString& text) {
  static const QRegularExpression fraction(QStringLiteral("\\.\\d{3}(\\d{1,3})"));
  const auto m = fraction.match(text);
  if (!m.hasMatch()) return 0;
  return m.captured(1).leftJustified(3, QLatin1Char('0')).toInt();
}

qint64 microsOf(const QDateTime& at, const QString& text) {
  return at.toMSecsSinceEpoch() * 1000 + extraMicrosOf(text);
}

}  // namespace

void shiftPushedClock(QJsonObject& rows, const QJsonValue& deviceClock, const QDateTime& hostNow) {
  if (!deviceClock.isString()) return;
  const auto device = parseTimestamp(deviceClock.toString());
  if (!device) return;
  const qint64 diffUs = hostNow.toMSecsSinceEpoch() * 1000 - microsOf(*device, deviceClock.toString());
  if (diffUs / 1000000 >= -1 && diffUs / 1000000 <= 1) return;  // equal below 2 seconds
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    if (!it.value().isObject()) continue;
    QJsonObject row = it.value().toObject();
    const QJsonValue updated = row.value(QStringLiteral("updatedAt"));
    if (!updated.isString()) continue;
    const QString text = updated.toString().trimmed();
    const auto at = parseTimestamp(text);
    if (!at) continue;
    // Whole microseconds: rows written within one millisecond keep their order.
    const qint64 movedUs = microsOf(*at, text) + diffUs;
    const qint64 micros = ((movedUs % 1000) + 1000) % 1000;
    QDateTime moved =
        QDateTime::fromMSecsSinceEpoch((movedUs - micros) / 1000, at->timeSpec() == Qt::UTC ? Qt::UTC : Qt::LocalTime);
    // Keep the row's own time basis: UTC stays UTC, local stays local.
    QString out;
    if (at->timeSpec() == Qt::UTC && text.endsWith(QLatin1Char('Z'))) {
      out = moved.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
      if (micros > 0) out += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
      out += QLatin1Char('Z');
    } else {
      out = timestampText(moved, int(micros));
    }
    row.insert(QStringLiteral("updatedAt"), out);
    it.value() = row;
  }
}

void writeHostNetworkEvent(AppDatabase& db, const std::optional<HostLogContext>& context, const QString& action,
                           const QString& reason, const QDateTime& at) {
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
  while (socket_->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = socket_->receiveDatagram();
    if (!datagram.isValid()) continue;
    const QString text = QString::fromUtf8(datagram.data()).trimmed();  // malformed bytes allowed
    if (text != QLatin1String(kProbe)) continue;
    const QByteArray reply = QJsonDocument(info_()).toJson(QJsonDocument::Compact);
    if (socket_->writeDatagram(reply, datagram.senderAddress(), quint16(datagram.senderPort())) < 0)
      writeLog(LogLevel::warning, QStringLiteral("LAN discovery: reply not sent: ") + socket_->errorString());
  }
}

}  // namespace pos
