/*
 * Builds store PCs and linked devices inside one process, with real databases, change logs and TLS
 * connections between them. Site holds what both sides share and seeds the store's row; HostSite
 * adds a running host, and DeviceSite registers with that host, saves the link and syncs through a
 * seam that can drop, repeat or edit requests. The host has to be running before a device is made,
 * because the device takes its port and is added to its records. The last two functions belong
 * together: the first pushes sales while the host's file is locked, the second checks them after
 * the lock is gone.
 */
#include "sync_fixture.h"

#include "sync/lan/store_snapshot.h"
#include "sync/lan/push_row_merge.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>

#include "data/db/read_worker.h"
#include "data/db/sync_triggers.h"
#include "lan/lan_crypto.h"
#include "lan/lan_error.h"
#include "lan/tls_identity.h"

namespace pos::test {

// Runs the event loop for the given time instead of sleeping, so that timers, sockets and queued
// calls of both sides go on meanwhile.
void spin(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Port 0 lets the system choose a free port. The probe closes when the function returns, which
// frees the port for the host to bind.
quint16 freeTcpPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// Generated on first use and then shared, since making a key is slow. DeviceSite pins this
// fingerprint, so a host made with another identity is not the one a device expects.
const TlsIdentity& suiteIdentity() {
  static const TlsIdentity identity = generateTlsIdentity(1767225600000);
  return identity;
}

// Local time with milliseconds and no zone, such as 2026-03-02T10:00:00.000. The fixed width makes
// the text sort in order of time.
QString iso(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

Site::Site(const QString& n) : name(n) {
  openStoreOrThrow();
  // A fixed start time, the same on both sides, so that stamps do not depend on when the test
  // runs; a test moves the clock itself.
  clock->setLocal(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
  records = std::make_shared<LanClient>(prefs, secrets, permits, clock);
  log = std::make_shared<SyncChangeLog>(db, clock, pushRowMerge());
  // Products and sales name this row as their creator, so it comes first. The fixed dates make it
  // the same on the PC and on the devices.
  runInDatabaseTransaction(db, [&] {
    db.run(QStringLiteral("INSERT INTO \"User\" (id, storeName, createdAt, updatedAt) VALUES (?, 'Shop', "
                          "'2026-01-01T00:00:00.000', '2026-01-01T00:00:00.000')"),
           {kStore});
  });
}

// For synced tables, whose spec gives the name of the key column. Table and column are joined into
// the text because SQL cannot bind names; the id is bound.
std::optional<RowMap> Site::row(const QString& table, const QVariant& id) {
  const auto spec = findSyncTableSpec(table);
  return db.selectOne(QStringLiteral("SELECT * FROM \"") + table + QStringLiteral("\" WHERE \"") + spec->keyColumn +
                          QStringLiteral("\" = ?"),
                      {id});
}

// First column of the first row. No row gives 0, and so does NULL, so a check for 0 cannot tell
// these from a stored zero.
qint64 Site::integer(const QString& sql, const QVariantList& args) {
  const auto r = db.selectOne(sql, args);
  return r && !r->isEmpty() ? r->begin()->second.toLongLong() : 0;
}

void Site::addProduct(qint64 id, const QString& productName, qint64 stock, qint64 price) {
  run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, sold, price, purchasePrice, "
                     "wholesalePrice, updatedAt) VALUES (?, ?, ?, ?, 0, ?, 50, 80, ?)"),
      {id, kStore, productName, stock, price, iso(clock->nowLocal())});
}

// A negative quantity is a return: -2 adds 2 to the stock, takes 2 off sold and makes the amounts
// -200. The rows and the product's figures change in one transaction, so a sync running between
// sales cannot pick up half of one.
void Site::sell(qint64 saleId, qint64 productId, qint64 quantity) {
  db.transaction([&] {
    const QString at = iso(clock->nowLocal());
    // Rows as the till writes them: the history reads every field.
    run(QStringLiteral("INSERT INTO \"Transaction\" (id, receiptNumber, paymentMethod, createdById, receivedAmount, "
                       "returnAmount, totalAmount, totalOrderedProduct, kind, createdAt, updatedAt) "
                       "VALUES (?, ?, 'cash', ?, ?, 0, ?, 1, ?, ?, ?)"),
        {saleId, QStringLiteral("R-") + QString::number(saleId), kStore, quantity * 100, quantity * 100,
         quantity > 0 ? QStringLiteral("sale") : QStringLiteral("return"), at, at});
    // The line takes the sale's id as its own, so one sale has one line, and ids must differ
    // between sites or their sales would collide.
    run(QStringLiteral("INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, stock, name, imageUrl, "
                       "price, updatedAt) VALUES (?, ?, ?, ?, 0, 'Item', '', 100, ?)"),
        {saleId, saleId, productId, quantity, at});
    // Changes the figures relative to what is stored, so sales of one product add up on a site
    // whatever stock a sync has brought in before.
    run(QStringLiteral("UPDATE \"Product\" SET stock = stock - ?, sold = sold + ?, updatedAt = ? WHERE id = ?"),
        {quantity, quantity, at, productId});
  });
}

QMap<QString, QList<RowMap>> Site::syncedRows() {
  QMap<QString, QList<RowMap>> out;
  // Sorted by key, so that the lists of two sites can be compared row by row whatever order the
  // rows were written in.
  for (const SyncTableSpec& spec : syncTableSpecs())
    out.insert(spec.table, db.select(QStringLiteral("SELECT * FROM \"") + spec.table +
                                     QStringLiteral("\" ORDER BY \"") + spec.keyColumn + QLatin1Char('"')));
  return out;
}

namespace {

struct PermitCheck : LanOwnerPermitService {
  HostSite* site;
  explicit PermitCheck(HostSite* s) : site(s) {}
  QFuture<std::optional<QString>> issuePermit(const LanCaller&, const QString&, const QString&) override {
    return QtFuture::makeReadyFuture(std::optional<QString>());
  }
  bool verifyPermit(const LanCaller&, const QString& permit) override {
    // With no acceptedPermit set, every permit is refused. The value is read at each call, so a
    // test can set or change it while the host runs.
    return site->acceptedPermit && *site->acceptedPermit == permit;
  }
};

// The document straight from the host's connection, as the read worker makes it.
struct SnapshotNow : LanSnapshotService {
  HostSite* site;
  explicit SnapshotNow(HostSite* s) : site(s) {}
  // Made on the calling thread and returned as a finished future, stamped with the site's own
  // clock.
  QFuture<QByteArray> snapshot(const QString& storeId) override {
    return QtFuture::makeReadyFuture(exportStoreSnapshot(site->db, storeId, site->clock->nowLocal()));
  }
};

}  // namespace

HostSite::HostSite(const QHostAddress& bind, const TlsIdentity& identity, const QString& storeId,
                   std::shared_ptr<const LanRowMerge> pushMerge)
    : Site(QStringLiteral("PC")) {
  // Stored before the host starts, because the identity reaches the host through these secrets and
  // not as an argument.
  secrets->write(LanClient::kTlsKey, QJsonDocument(identity.toJson()).toJson());
  imageStore.setFolder(dir.filePath(QStringLiteral("product_images")));
  QDir().mkpath(*imageStore.folder());
  // Pages are read on a read connection of their own and pushes written on a
  // writer of their own, as in the program.
  pushWriter = std::make_shared<LanPushWriter>(db.filePath(), pushMerge ? std::move(pushMerge) : pushRowMerge(), clock);
  sync = std::make_shared<LanSyncHostService>(log, LanSyncHostService::pullReadersFor(db), pushWriter);
  images = std::make_shared<LanImageHostService>(imageStore);
  LanHostServices services;
  services.sync = sync;
  services.images = images;
  services.ownerPermit = std::make_shared<PermitCheck>(this);
  services.snapshot = std::make_shared<SnapshotNow>(this);
  // Chosen before the host is configured; first and last port are both set to it below, so the
  // host takes this port or fails to start, and devices can read it from here.
  port = freeTcpPort();
  LanHostDeps deps;
  deps.records = records;
  deps.database = &db;
  deps.clock = clock;
  deps.hostLogContext = [] { return std::optional<HostLogContext>(); };
  deps.interfaceAddresses = [] { return QList<QHostAddress>{}; };
  deps.hostName = [] { return QStringLiteral("STORE-PC"); };
  deps.probe = [](quint16, const QString&, int) { return QtFuture::makeReadyFuture(QString()); };
  // Looks at the site's dataChanged at the time of the call, so a test can set it after the host
  // is already running.
  deps.dataChanged = [this](const QSet<QString>& tables) {
    if (dataChanged) dataChanged(tables);
  };
  LanHostConfig config;
  config.bindAddress = bind;
  config.firstPort = config.lastPort = port;
  config.discoveryPort = 0;
  config.selfCheckMs = 3600000;
  host = std::make_unique<LanHost>(std::move(deps), std::move(services), config);
  // Waits until the host listens, so a device can connect as soon as the constructor returns. A
  // failed start throws, as a constructor has no result to give.
  auto started = await(host->start(storeId, QStringLiteral("Shop")));
  if (started.isFailure()) throw std::runtime_error(started.error().toString().toStdString());
}

HostSite::~HostSite() {
  // Stops the host while the database and services it uses still exist, then runs the event loop
  // briefly so that calls already queued end before those members go.
  host.reset();
  spin(20);
}

// Adds to the list already saved, so devices paired earlier stay. The PC keeps a hash of the
// token, while the plain one is in the device's link.
void HostSite::addDevice(const QString& deviceId, const QString& token) {
  auto devices = records->loadPairedDevices();
  PairedDevice d;
  d.deviceId = deviceId;
  d.name = deviceId;
  d.tokenHash = tokenHashOf(token);
  d.pairedAt = clock->nowLocal();
  d.storeId = kStore;
  devices << d;
  if (records->savePairedDevices(devices).isFailure()) throw std::runtime_error("devices not saved");
}

DeviceSite::DeviceSite(const QString& n, HostSite& host, const QString& token) : Site(n) {
  host.addDevice(n, token);
  link.address = QStringLiteral("127.0.0.1");
  link.port = host.port;
  link.token = token;
  link.storeId = kStore;
  link.hostName = QStringLiteral("STORE-PC");
  // The device accepts the host by this fingerprint. A host given another identity needs the link
  // changed by the test.
  link.fingerprint = suiteIdentity().fingerprint();
  if (records->saveLink(link).isFailure()) throw std::runtime_error("link not saved");
  LanSyncTransport real = clientTransport(&api);
  // Stands between the sync runner and the real transport. The order is fixed: edit the push,
  // perhaps replay an old one, remember this one, then drop it, send it twice or lose its reply.
  // It holds this, so a device must not be moved.
  LanSyncTransport seam = [this, real](const HostLink& to, const LanRequest& asSent) -> QFuture<Result<QJsonObject>> {
    // Noted before a fault is chosen, so a request that is then dropped is in the list too.
    sent << QString::fromLatin1(asSent.method) + QLatin1Char(' ') + asSent.path;
    ++faults.requests;
    // With no generator or a chance of 0 no number is drawn, so a fault that is off does not shift
    // the sequence of a seed. At 15, a draw of 0 to 14 out of 100 triggers it.
    auto roll = [this](int pct) { return faults.random && pct > 0 && int((*faults.random)() % 100) < pct; };
    const bool isPush = asSent.path == QLatin1String("/api/sync/push");
    LanRequest request = asSent;
    // Edited before the push is remembered below, so a later replay carries the same body that was
    // sent now.
    if (isPush && editPush && request.json) editPush(*request.json);
    if (isPush && !faults.oldPushes.isEmpty() && roll(faults.replayOldPushPct)) {
      // An old push arrives late; its reply goes nowhere.
      const LanRequest old = faults.oldPushes.at(int((*faults.random)() % faults.oldPushes.size()));
      (void)await(real(to, old));
    }
    // Kept even if the next step drops it, so a replay can also be the first time the host sees
    // that push.
    if (isPush) faults.oldPushes << request;
    if (roll(faults.dropRequestPct))
      return QtFuture::makeReadyFuture(
          Result<QJsonObject>::failure(lanError(LanError::unreachable, QStringLiteral("dropped"))));
    if (roll(faults.sendTwicePct)) (void)await(real(to, request));
    // The host has applied the request, but the device gets the same error as for a dropped one.
    // It cannot tell the two apart and will send again, so the host must not count the rows twice.
    if (roll(faults.dropReplyPct)) {
      (void)await(real(to, request));
      return QtFuture::makeReadyFuture(
          Result<QJsonObject>::failure(lanError(LanError::unreachable, QStringLiteral("reply lost"))));
    }
    return real(to, request);
  };
  runner = std::make_unique<LanSyncRunner>(log, records, permits, seam, clock);
}

Result<SyncRunResult> DeviceSite::sync() { return await(runner->run(link)); }

void DeviceSite::linkBySnapshot() {
  const auto fetched = await(api.fetchSnapshot(link.address, link.port, link.fingerprint, link.token), 120000);
  if (fetched.isFailure()) throw std::runtime_error(fetched.error().toString().toStdString());
  importStoreSnapshot(db, fetched.data());
  // Read after the import, so the rows it wrote count as already pushed and are not sent back to
  // the PC. The second value is the snapshot's own position in the PC's log, from which the next
  // pull goes on.
  const SyncCursor cursor{log->maxSeq(), readSnapshotHeader(fetched.data()).seq};
  if (records->writeCursor(link.storeId, cursor).isFailure()) throw std::runtime_error("cursor not saved");
}

// The caller must already hold a write lock on the host's file, and have product 1 in step on both
// sides. Wrap the call in ASSERT_NO_FATAL_FAILURE: a failed ASSERT here returns from this function
// alone.
void pushSalesWhileTheHostIsHeld(HostSite& host, DeviceSite& device) {
  device.sell(100, 1, 2);
  device.sell(101, 1, 3);
  device.sell(102, 1, 1);
  const PendingCounts pending = device.log->pendingCounts(0);
  ASSERT_GT(pending.changes, 0);
  QElapsedTimer refused;
  refused.start();
  const auto during = device.sync();
  ASSERT_TRUE(during.isFailure());
  EXPECT_EQ(lanErrorOf(during.error()), LanError::busy) << during.error().toString().toStdString();
  EXPECT_LT(refused.elapsed(), 3000) << "the host answers at once instead of waiting for the long write";
  // Equal counts before and after mean the device still has the whole push to send; a cursor moved
  // on a refused push would lose these sales.
  EXPECT_EQ(device.log->pendingCounts(0), pending) << "nothing acknowledged";
  EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\"")), 0);
  // The host's own write is refused as well, at once: it joins nothing.
  EXPECT_THROW(host.addProduct(2, QStringLiteral("Coffee"), 5), DatabaseException);
}

void salesArriveOnceOnTheNextRound(HostSite& host, DeviceSite& device, qint64 importedProducts) {
  const auto after = device.sync();
  ASSERT_TRUE(after.isSuccess()) << after.error().toString().toStdString();
  for (qint64 sale : {100, 101, 102}) {
    EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\" WHERE id = ?"), {sale}), 1);
    EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"OrderedProduct\" WHERE transactionId = ?"), {sale}),
              1);
  }
  // The sales took 2 + 3 + 1 = 6 units, so the host must have started product 1 with a stock of
  // 50. A sale applied twice would leave less than 44.
  EXPECT_EQ(host.integer(QStringLiteral("SELECT stock FROM \"Product\" WHERE id = 1")), 44);
  EXPECT_EQ(host.integer(QStringLiteral("SELECT sold FROM \"Product\" WHERE id = 1")), 6);
  EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Product\" WHERE name LIKE 'Imported %'")),
            importedProducts);
  EXPECT_EQ(device.log->pendingCounts(0), (PendingCounts{0, 0}));
  // Once more: nothing is sent twice.
  ASSERT_TRUE(device.sync().isSuccess());
  // Three in all after another round, so a repeat that created a sale under a different id would
  // show here, where the checks by id would miss it.
  EXPECT_EQ(host.integer(QStringLiteral("SELECT COUNT(*) FROM \"Transaction\"")), 3);
}

}  // namespace pos::test
