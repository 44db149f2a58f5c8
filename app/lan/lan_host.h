#pragma once
// The LAN host: makes a store PC in standalone mode the host of its linked
// devices. It binds the HTTPS server on the first free port of its range with
// the PC's own TLS identity, answers discovery probes, lists the PC's
// addresses, checks its own server every 30 seconds and restarts it after two
// failed checks, authenticates every token request and routes it to the
// services it was given. After a store was deleted it may run a reduced
// server that only tells that store's devices so (410) for 90 days.
//
// Nothing here reaches a process-wide object: the database, records, clock,
// addresses, host name and services are given. UI thread only.

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "data/db/device_log.h"
#include "data/platform/clock.h"
#include "data/result.h"
#include "lan/lan_http_server.h"
#include "lan/lan_records.h"
#include "lan/lan_services.h"
#include "users/session_state.h"

class QTimer;

namespace pos {

class AppDatabase;
class DiscoveryResponder;
class HttpExchange;
class LanHttpServer;

struct DeviceVersions {
  QString appVersion;
  int syncVersion = 1;
  bool operator==(const DeviceVersions&) const = default;
};

struct LanHostConfig {
  QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
  quint16 firstPort = 47321;
  quint16 lastPort = 47330;
  quint16 discoveryPort = 47322;  // 0: no discovery responder
  int selfCheckMs = 30000;
  int probeTimeoutMs = 5000;
  int idleTimeoutMs = 30000;  // a silent connection is dropped
  LanServerLimits limits;
  QString appVersion;
};

struct LanHostServices {
  std::shared_ptr<LanPairingService> pairing;
  std::shared_ptr<LanSnapshotService> snapshot;
  std::shared_ptr<LanSyncService> sync;
  std::shared_ptr<LanImageService> images;
  std::shared_ptr<LanNumberService> numbers;
  std::shared_ptr<LanLogRecorder> log;
  std::shared_ptr<LanOwnerPermitService> ownerPermit;
};

struct LanHostDeps {
  std::shared_ptr<LanClient> records;
  AppDatabase* database = nullptr;  // for the host's network events
  std::shared_ptr<const Clock> clock;
  std::function<std::optional<HostLogContext>()> hostLogContext;
  std::function<QList<QHostAddress>()> interfaceAddresses;
  std::function<QString()> hostName;
  // Tells the screens of what a device changed (a push, a picture, uploaded
  // events), by table: they refresh later, on their own turn. Called on the
  // answering path, so it must return at once (AppScope::refreshLater).
  std::function<void(const QSet<QString>& tables)> dataChanged;
  // The session's store id ("session.storeId"); defaults to the profile's id.
  std::function<std::optional<QString>()> sessionStoreId;
  // The self-check: an empty text when healthy, else the reason. The default
  // asks GET /api/info of 127.0.0.1 pinned to the host's own fingerprint.
  std::function<QFuture<QString>(quint16 port, const QString& fingerprint, int timeoutMs)> probe;
  // Called right before each bind attempt (tests take the port there).
  std::function<void(quint16 port)> beforeBind;
};

class LanHost : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSyncVersion = 1;
  static constexpr qint64 kPushLimit = 67108864;
  static constexpr qint64 kImageLimit = 3145728;
  static constexpr qint64 kJsonLimit = 65536;

  LanHost(LanHostDeps deps, LanHostServices services, LanHostConfig config = {}, QObject* parent = nullptr);
  ~LanHost() override;

  // Starts hosting when the session wants it (standalone store named by the
  // autostart setting), else the reduced server when needed. Errors are logged.
  void onSessionChanged(const SessionState& state);
  // Starts hosting the store; the future fails with the bind error.
  QFuture<Result<Unit>> start(const QString& storeId, const QString& storeName);
  QFuture<Result<Unit>> startDeletedStoreOnly();
  // Stops server, responder, self-check and pairing window.
  void stop();
  // One self-check now (the timer calls it).
  void checkNow();

  bool isHosting() const;
  bool isDeletedStoreOnly() const { return deletedStoreOnly_; }
  std::optional<quint16> boundPort() const;
  std::optional<QString> hostedStoreId() const { return hostedStoreId_; }
  QStringList addresses() const { return addresses_; }
  QString hostName() const { return hostName_; }
  QString fingerprint() const { return fingerprint_; }
  bool discoveryActive() const { return discoveryActive_; }
  bool restartFailed() const { return restartFailed_; }
  int checkFailures() const { return checkFailures_; }
  QHash<QString, QDateTime> seenAt() const { return seenAt_; }
  QHash<QString, DeviceVersions> deviceVersions() const { return deviceVersions_; }
  QJsonObject infoJson() const;

 signals:
  void changed();

 private:
  struct Endpoint {
    QByteArray method;
    QString path;
    bool token = false;
    bool gate = false;
    qint64 limit = kJsonLimit;
    std::function<void(HttpExchange&, const LanCaller&)> handle;
  };
  void registerEndpoints();
  void addEndpoint(QByteArray method, const QString& path, bool token, bool gate, qint64 limit,
                   std::function<void(HttpExchange&, const LanCaller&)> handle);
  void registerPairing();
  void registerSnapshot();
  void registerSync();
  void registerImages();
  void registerNumbers();
  void registerLog();
  void registerOwnerPermit();
  // The request decoded from the body, none for a body that is no push.
  void handlePush(HttpExchange& ex, const LanCaller& caller, const QString& permit,
                  std::optional<PushRequest> request);
  // The outcome of the permit a push carried.
  bool checkOwnerPermit(const LanCaller& caller, const QString& permit);
  void saveUploadedImage(HttpExchange& ex, const QString& hash, const std::optional<QByteArray>& bytes);
  void issueOwnerPermit(HttpExchange& ex, const LanCaller& caller, const std::optional<QJsonObject>& body);
  void dataChanged(const QSet<QString>& tables);
  void route(HttpExchange& ex);
  std::optional<PairedDevice> authenticate(HttpExchange& ex);
  void reject(HttpExchange& ex, qint64 drainLimit);
  // Reads a JSON object body (none when absent, too large or malformed) and
  // continues; errors of the continuation become 500.
  void readJson(HttpExchange& ex, qint64 limit, std::function<void(HttpExchange&, std::optional<QJsonObject>)> next);

  QFuture<Result<Unit>> bindServer(std::optional<quint16> onlyPort);
  Result<Unit> listenOn(std::optional<quint16> onlyPort);
  void startDiscovery();
  void startSelfCheck();
  void restart(quint16 port);
  void onServerFailed(const QString& error);
  void hostEvent(const QString& action, const QString& reason);
  void closeServer();
  QDateTime now() const { return deps_.clock->nowLocal(); }

  LanHostDeps deps_;
  LanHostServices services_;
  LanHostConfig config_;
  QList<Endpoint> endpoints_;

  std::optional<QString> hostedStoreId_;
  std::optional<QString> hostedStoreName_;
  QString hostName_;
  QStringList addresses_;
  std::optional<TlsIdentity> identity_;
  QString fingerprint_;
  QPointer<LanHttpServer> server_;
  std::optional<quint16> restartPort_;
  QPointer<DiscoveryResponder> discovery_;
  bool discoveryActive_ = false;
  bool deletedStoreOnly_ = false;
  std::optional<QFuture<Result<Unit>>> pendingStart_;
  std::optional<QFuture<Result<Unit>>> pendingDeletedStart_;
  bool stopping_ = false;
  bool restartFailed_ = false;
  QTimer* checkTimer_ = nullptr;
  bool checkInProgress_ = false;
  int checkFailures_ = 0;
  int generation_ = 0;  // bumps on stop so late continuations do nothing
  QHash<QString, QDateTime> seenAt_;
  QHash<QString, QDateTime> lastSeenWritten_;
  QHash<QString, DeviceVersions> deviceVersions_;
  QHash<QString, int> ownerPermitFailures_;
};

}  // namespace pos
