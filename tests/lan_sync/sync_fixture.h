#pragma once
// Sites of one store in one test process: the store PC hosting on 127.0.0.1
// and linked devices, each with its own database, preferences, secrets and
// clock. A device's requests go through a seam the test can make faulty.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QSet>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>

#include "data/db/app_database.h"
#include "data/platform/clock.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "lan/lan_client_api.h"
#include "lan/lan_host.h"
#include "lan/lan_records.h"
#include "lan/sync/lan_row_merge.h"
#include "lan/sync/lan_sync_host.h"
#include "lan/sync/lan_sync_runner.h"
#include "lan/sync/sync_change_log.h"
#include "lan/tls_identity.h"
#include "support/temp_store.h"
#include "users/owner_permit.h"

namespace pos::test {

inline const QString kStore = QStringLiteral("store-1");

template <typename T>
T await(QFuture<T> future, int ms = 20000) {
  QDeadlineTimer deadline(ms);
  while (!future.isFinished() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (!future.isFinished()) throw std::runtime_error("future not finished in time");
  return future.result();
}
void spin(int ms);
quint16 freeTcpPort();
const TlsIdentity& suiteIdentity();
QString iso(const QDateTime& t);

// One installation with the store's profile row.
struct Site : TempStore {
  explicit Site(const QString& name);
  virtual ~Site() = default;

  QString name;
  std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
  std::shared_ptr<InMemorySecrets> secrets = std::make_shared<InMemorySecrets>();
  std::shared_ptr<OwnerPermitStore> permits = std::make_shared<OwnerPermitStore>(secrets);
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
  std::shared_ptr<LanClient> records;
  std::shared_ptr<SyncChangeLog> log;

  void run(const QString& sql, const QVariantList& args = {}) { db.run(sql, args); }
  std::optional<RowMap> row(const QString& table, const QVariant& id);
  qint64 integer(const QString& sql, const QVariantList& args = {});
  // Adds a product of the store (captured like any local write).
  void addProduct(qint64 id, const QString& name, qint64 stock, qint64 price = 100);
  // A sale (quantity > 0) or a return (quantity < 0) of one product, in one
  // transaction: the sale, its line and the product's stock and sold.
  void sell(qint64 saleId, qint64 productId, qint64 quantity);
  // Every row of the synchronised tables, table by table, key order.
  QMap<QString, QList<RowMap>> syncedRows();
};

// What the test does to a device's requests.
struct Faults {
  std::mt19937_64* random = nullptr;
  int dropRequestPct = 0;
  int dropReplyPct = 0;
  int sendTwicePct = 0;
  int replayOldPushPct = 0;
  QList<LanRequest> oldPushes;
  int requests = 0;
  bool off() const { return !dropRequestPct && !dropReplyPct && !sendTwicePct && !replayOldPushPct; }
};

struct HostSite : Site {
  // pushMerge: what the host's push writer merges with (the program's by default).
  explicit HostSite(const QHostAddress& bind = QHostAddress(QHostAddress::LocalHost),
                    const TlsIdentity& identity = suiteIdentity(), const QString& storeId = kStore,
                    std::shared_ptr<const LanRowMerge> pushMerge = {});
  ~HostSite() override;
  // Records a paired device of the store with this token.
  void addDevice(const QString& deviceId, const QString& token);
  std::unique_ptr<LanHost> host;
  quint16 port = 0;
  std::shared_ptr<LanSyncHostService> sync;
  std::shared_ptr<LanPushWriter> pushWriter;
  std::shared_ptr<LanImageHostService> images;
  ImageStore imageStore;
  // The owner permit the host accepts (none: every permit is refused).
  std::optional<QString> acceptedPermit;
  // Told of what each applied push changed, as the program's screens are.
  std::function<void(const QSet<QString>& tables)> dataChanged;
};

struct DeviceSite : Site {
  DeviceSite(const QString& name, HostSite& host, const QString& token);
  LanClientApi api{QStringLiteral("2.0.0")};
  HostLink link;
  Faults faults;
  // Changes each push body before it leaves: a device of another build.
  std::function<void(QJsonObject& body)> editPush;
  std::unique_ptr<LanSyncRunner> runner;
  // Every request the device sent: method and path.
  QStringList sent;
  Result<SyncRunResult> sync();
  // Starts from the host's snapshot over the link, as pairing does: the
  // import, then the cursors at the device's log and the document's seq.
  void linkBySnapshot();
};

// While a long write holds the host's file: the device sells three times
// (sales 100–102 of product 1) and its push is refused at once as busy,
// nothing acknowledged; the host's own write is refused too.
void pushSalesWhileTheHostIsHeld(HostSite& host, DeviceSite& device);
// The device's next round after the long write ended: each of those sales is
// on the host once, stock and sold moved once, the device's log is empty,
// and another round sends nothing twice.
void salesArriveOnceOnTheNextRound(HostSite& host, DeviceSite& device, qint64 importedProducts);

}  // namespace pos::test
