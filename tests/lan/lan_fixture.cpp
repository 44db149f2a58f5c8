#include "lan_fixture.h"

#include <QSslSocket>
#include <QTcpServer>
#include <QUdpSocket>

#include "data/row_keys.h"

namespace pos::test {

void spin(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

quint16 freeTcpPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

quint16 freeUdpPort() {
  QUdpSocket probe;
  probe.bind(QHostAddress::LocalHost, 0);
  return probe.localPort();
}

const TlsIdentity& suiteIdentity() {
  static const TlsIdentity identity = generateTlsIdentity(1767225600000);
  return identity;
}

QByteArray httpRequest(const QByteArray& method, const QByteArray& target, const QList<QByteArray>& headers,
                       const QByteArray& body) {
  QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const QByteArray& h : headers) out += h + "\r\n";
  if (!body.isEmpty() || method == "POST") out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  return out + "\r\n" + body;
}

RawReply rawRequest(quint16 port, const QByteArray& bytes) {
  QSslSocket socket;
  socket.setPeerVerifyMode(QSslSocket::VerifyNone);
  QByteArray received;
  bool closed = false;
  QObject::connect(&socket, &QSslSocket::encrypted, [&] { socket.write(bytes); });
  QObject::connect(&socket, &QSslSocket::readyRead, [&] { received += socket.readAll(); });
  QObject::connect(&socket, &QSslSocket::disconnected, [&] { closed = true; });
  QObject::connect(&socket, &QSslSocket::errorOccurred, [&](QAbstractSocket::SocketError) { closed = true; });
  socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
  RawReply reply;
  QDeadlineTimer deadline(15000);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end >= 0) {
      const QByteArray head = received.left(end);
      qsizetype length = -1;
      for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
      if (length >= 0 && received.size() - end - 4 >= length) break;
    }
    if (closed) break;
  }
  received += socket.readAll();
  const qsizetype end = received.indexOf("\r\n\r\n");
  if (end < 0) return reply;
  reply.status = received.mid(9, 3).toInt();
  reply.head = received.left(end);
  reply.body = received.mid(end + 4);
  return reply;
}

Installation::Installation() {
  openStoreOrThrow();
  clock = std::make_shared<FixedClock>();
  clock->setLocal(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
  records = std::make_shared<LanClient>(prefs, secrets, permits, clock);
}

void HostFixture::SetUp() {
  hostSide.secrets->write(LanClient::kTlsKey, QJsonDocument(suiteIdentity().toJson()).toJson());
}

void HostFixture::TearDown() {
  host.reset();
  spin(20);
}

LanHost& HostFixture::makeHost(LanHostServices services, std::function<void(LanHostDeps&, LanHostConfig&)> adjust) {
  port = freeTcpPort();
  LanHostDeps deps;
  deps.records = hostSide.records;
  deps.database = &hostSide.db;
  deps.clock = hostSide.clock;
  deps.hostLogContext = [this] { return logContext; };
  deps.interfaceAddresses = [] { return QList<QHostAddress>{QHostAddress(QStringLiteral("10.0.0.5"))}; };
  deps.hostName = [] { return QStringLiteral("STORE-PC"); };
  deps.probe = [this](quint16, const QString&, int) {
    ++probes;
    return QtFuture::makeReadyFuture(probeResults.isEmpty() ? QString() : probeResults.takeFirst());
  };
  LanHostConfig config;
  config.bindAddress = QHostAddress::LocalHost;
  config.firstPort = config.lastPort = port;
  config.discoveryPort = 0;
  config.appVersion = QStringLiteral("2.0.0");
  if (adjust) adjust(deps, config);
  host = std::make_unique<LanHost>(std::move(deps), std::move(services), config);
  return *host;
}

void HostFixture::startHosting() {
  auto started = await(host->start(kStore, QStringLiteral("Shop")));
  ASSERT_TRUE(started.isSuccess()) << started.error().toString().toStdString();
}

void HostFixture::addDevice(const QString& deviceId, const QString& token, std::optional<QString> storeId) {
  auto devices = hostSide.records->loadPairedDevices();
  PairedDevice d;
  d.deviceId = deviceId;
  d.name = deviceId;
  d.tokenHash = tokenHashOf(token);
  d.pairedAt = hostSide.clock->nowLocal();
  d.storeId = std::move(storeId);
  devices << d;
  ASSERT_TRUE(hostSide.records->savePairedDevices(devices).isSuccess());
}

RawReply HostFixture::raw(const QByteArray& method, const QByteArray& target, QList<QByteArray> headers,
                          const QByteArray& body, bool withToken) {
  if (withToken) headers.prepend(auth());
  return rawRequest(port, httpRequest(method, target, headers, body));
}

QList<RowMap> HostFixture::networkEvents() {
  return hostSide.db.select(
      QStringLiteral("SELECT action, tableName, rowKey, details, storeId, createdAt FROM \"DeviceLog\" WHERE tableName "
                     "= 'Network' ORDER BY rowid"));
}

}  // namespace pos::test
