#pragma once
// A host and a device in one test process: each with its own data folder,
// preferences, secrets and clock; the host binds 127.0.0.1 on a port the
// test picked. Services are fakes that record what they were given.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include "data/db/app_database.h"
#include "data/platform/clock.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "lan/lan_client_api.h"
#include "lan/lan_crypto.h"
#include "lan/lan_host.h"
#include "lan/lan_records.h"
#include "support/temp_store.h"
#include "users/owner_permit.h"

namespace pos::test {

// Runs the event loop until the future is ready (the host runs on it too).
template <typename T>
T await(QFuture<T> future, int ms = 15000) {
  QDeadlineTimer deadline(ms);
  while (!future.isFinished() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if (!future.isFinished()) throw std::runtime_error("future not finished in time");
  return future.result();
}
void spin(int ms);

quint16 freeTcpPort();
quint16 freeUdpPort();
// One identity for the whole suite (key generation costs time).
const TlsIdentity& suiteIdentity();

struct RawReply {
  int status = 0;
  QByteArray head;  // the status line and headers, as sent
  QByteArray body;
  QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
  QString error() const { return json().value(QStringLiteral("error")).toString(); }
};
// Sends the bytes over TLS (any certificate) and reads until the host closes.
RawReply rawRequest(quint16 port, const QByteArray& bytes);
// A request text: method, target, headers, body with its Content-Length. It
// asks the host to close after its reply (one request on a connection, as
// rawRequest reads it).
QByteArray httpRequest(const QByteArray& method, const QByteArray& target, const QList<QByteArray>& headers = {},
                       const QByteArray& body = {});

struct FakeServices {
  struct Sync : LanSyncService {
    QList<LanPushBatch> pushes;
    QList<std::pair<qint64, int>> pulls;
    LanPushOutcome applyPush(const LanPushBatch& b) override {
      pushes << b;
      return LanPushOutcome{b.request.changes.size(), int(b.request.changes.size()), {}};
    }
    QJsonObject readPage(const QString&, qint64 since, int limit) override {
      pulls << std::make_pair(since, limit);
      return QJsonObject{{QStringLiteral("changes"),
                          QJsonArray{QJsonObject{{QStringLiteral("tableName"), QStringLiteral("Product")}}}},
                         {QStringLiteral("seq"), since + 1},
                         {QStringLiteral("hasMore"), false}};
    }
  };
  struct Snapshot : LanSnapshotService {
    bool fail = false;
    QFuture<QByteArray> snapshot(const QString& storeId) override {
      if (fail) throw std::runtime_error("snapshot broke");
      return QtFuture::makeReadyFuture(
          QJsonDocument(QJsonObject{{QStringLiteral("format"), 1}, {QStringLiteral("storeId"), storeId}})
              .toJson(QJsonDocument::Compact));
    }
  };
  struct Images : LanImageService {
    QMap<QString, QByteArray> stored;
    std::optional<QByteArray> image(const QString& h) override {
      if (!stored.contains(h)) return std::nullopt;
      return stored.value(h);
    }
    bool saveImage(const QString& h, const QByteArray& jpeg) override {
      stored.insert(h, jpeg);
      return true;
    }
    QStringList missing(const QStringList& hashes) override {
      QStringList out;
      for (const QString& h : hashes)
        if (!stored.contains(h)) out << h;
      return out;
    }
  };
  struct Numbers : LanNumberService {
    std::optional<QString> code;
    std::optional<QString> deviceCode(const LanCaller&) override { return code; }
    QString nextInvoiceNumber(const QString& storeId, const QDateTime& at) override {
      return storeId + QLatin1Char('-') + at.toString(QStringLiteral("yyyy"));
    }
  };
  struct Log : LanLogRecorder {
    int calls = 0;
    int recordUploadedEvents(const QJsonArray& events, const LanCaller&) override {
      ++calls;
      return int(std::min<qsizetype>(events.size(), 100));
    }
  };
  struct Permits : LanOwnerPermitService {
    QFuture<std::optional<QString>> issuePermit(const LanCaller&, const QString&, const QString& password) override {
      if (password == QLatin1String("secret"))
        return QtFuture::makeReadyFuture(std::optional<QString>(QString(64, QLatin1Char('a'))));
      return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    bool verifyPermit(const LanCaller&, const QString& permit) override {
      return permit == QString(64, QLatin1Char('a'));
    }
  };
  struct Pairing : LanPairingService {
    int closed = 0;
    QFuture<std::pair<int, QJsonObject>> pair(const std::optional<QJsonObject>& body, const QString& storeId,
                                              const QString&, const QString&) override {
      if (!body || body->value(QStringLiteral("deviceId")).toString().isEmpty())
        return QtFuture::makeReadyFuture(
            std::make_pair(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("bad_request")}}));
      return QtFuture::makeReadyFuture(std::make_pair(
          200, QJsonObject{{QStringLiteral("token"), QStringLiteral("t")}, {QStringLiteral("storeId"), storeId}}));
    }
    void closePairingWindow() override { ++closed; }
  };

  std::shared_ptr<Sync> sync = std::make_shared<Sync>();
  std::shared_ptr<Snapshot> snapshot = std::make_shared<Snapshot>();
  std::shared_ptr<Images> images = std::make_shared<Images>();
  std::shared_ptr<Numbers> numbers = std::make_shared<Numbers>();
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<Permits> permits = std::make_shared<Permits>();
  std::shared_ptr<Pairing> pairing = std::make_shared<Pairing>();

  LanHostServices all() const { return LanHostServices{pairing, snapshot, sync, images, numbers, log, permits}; }
};

// One installation: its data folder, database, preferences, secrets, clock.
struct Installation : TempStore {
  std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
  std::shared_ptr<InMemorySecrets> secrets = std::make_shared<InMemorySecrets>();
  std::shared_ptr<OwnerPermitStore> permits = std::make_shared<OwnerPermitStore>(secrets);
  std::shared_ptr<FixedClock> clock;
  std::shared_ptr<LanClient> records;
  Installation();
};

class HostFixture : public ::testing::Test {
 protected:
  static inline const QString kStore = QStringLiteral("store-1");
  static inline const QString kToken = QStringLiteral("device-token-1");

  void SetUp() override;
  void TearDown() override;
  // A host on a fresh port with the given services; the identity preset.
  LanHost& makeHost(LanHostServices services, std::function<void(LanHostDeps&, LanHostConfig&)> adjust = {});
  void startHosting();
  // Pairs a device of the store with kToken (or another token/store).
  void addDevice(const QString& deviceId, const QString& token, std::optional<QString> storeId);
  RawReply raw(const QByteArray& method, const QByteArray& target, QList<QByteArray> headers = {},
               const QByteArray& body = {}, bool withToken = true);
  QByteArray auth() const { return "authorization: Bearer " + kToken.toUtf8(); }
  QList<RowMap> networkEvents();

  Installation hostSide;
  FakeServices fakes;
  quint16 port = 0;
  std::unique_ptr<LanHost> host;
  QList<QString> probeResults;  // what the injected probe answers, in order
  int probes = 0;
  std::optional<HostLogContext> logContext =
      HostLogContext{QStringLiteral("store-1"), QStringLiteral("pc-1"), QStringLiteral("PC")};
};

}  // namespace pos::test
