/*
 * Runs both ends of a pairing in one process: the PC's services work on hostSide, the device's
 * link service on deviceSide, and they meet over 127.0.0.1. A test calls startRealHost first,
 * since it creates the window that autoDecide listens to and starts the host that linkNew connects
 * to. The link service is built at its first use and reports what it was told into deviceCodes and
 * enteredStores, where tests read it.
 */
#include "pairing_fixture.h"

namespace pos::test {

void PairingFixture::SetUp() {
  HostFixture::SetUp();
  api = std::make_unique<LanClientApi>(QStringLiteral("2.0.0"));
}

void PairingFixture::TearDown() {
  // The decider goes first, so nothing answers requests while the window is taken down. The link
  // service must go before api, to which it holds a plain pointer.
  QObject::disconnect(decider);
  link.reset();
  host.reset();
  window.reset();
  reads.reset();
  api.reset();
  spin(20);
}

void PairingFixture::startRealHost(std::function<void(PairingWindowDeps&)> adjust) {
  auto prefs = hostSide.prefs;
  codes = std::make_shared<DeviceCodeService>(
      prefs, [prefs] { return prefs->getString(QStringLiteral("receipt_device_code")).value_or(QString()); },
      [prefs](const QString& c) { (void)prefs->setString(QStringLiteral("receipt_device_code"), c); });
  invoices = std::make_shared<InvoiceNumberService>(*hostSide.prefs,
                                                    std::make_shared<DatabaseInvoiceCounterSource>(hostSide.db));
  hostUsers = std::make_shared<LocalUserRepository>(hostSide.db, std::make_shared<SessionStore>(hostSide.prefs));
  permitService = std::make_shared<OwnerPermitHostService>(std::make_shared<OwnerVerifier>(hostUsers), hostSide.records,
                                                           hostSide.db, std::make_shared<CountingRandom>());
  reads = ReadWorker::makeFor(hostSide.db);
  PairingWindowDeps deps;
  deps.records = hostSide.records;
  deps.clock = hostSide.clock;
  // A counter separate from the one given to the permit service, so neither shifts the other's
  // sequence of bytes.
  deps.random = std::make_shared<CountingRandom>();
  auto c = codes;
  deps.assignDeviceCode = [c](const QString& id, const QStringList& replaced) { return c->assign(id, replaced); };
  deps.fingerprint = [] { return suiteIdentity().fingerprint(); };
  deps.hostName = [] { return QStringLiteral("STORE-PC"); };
  deps.answerMs = 5000;
  // Runs after the defaults are set and before they are moved into the window, so a test's changes
  // win.
  if (adjust) adjust(deps);
  window = std::make_shared<PairingWindow>(std::move(deps));
  LanHostServices services;
  services.pairing = window;
  services.snapshot = std::make_shared<SnapshotHostService>(reads, hostSide.clock);
  services.numbers = std::make_shared<NumberHostService>(codes, invoices);
  services.log = std::make_shared<LogHostRecorder>(hostSide.db, hostSide.clock);
  services.ownerPermit = permitService;
  makeHost(services);
  startHosting();
}

void PairingFixture::autoDecide(bool approved, bool replaceSameName) {
  // Drops the earlier connection, so a second call replaces the decision instead of giving two.
  QObject::disconnect(decider);
  PairingWindow* w = window.get();
  decider = QObject::connect(w, &PairingWindow::changed, w, [w, approved, replaceSameName] {
    // The decision is posted to the event loop, so the window first finishes the work during which
    // it emitted `changed`. The number is captured, which ties the answer to this request even if
    // another is waiting by then.
    if (auto request = w->pendingRequest())
      QTimer::singleShot(0, w, [w, n = request->number, approved, replaceSameName] {
        w->decidePairRequest(n, approved, replaceSameName);
      });
  });
}

// Later calls return the same service. The lambdas read fixture members when they are called, so a
// test may still change deviceId or productsWrittenElsewhere afterwards.
LanLinkService& PairingFixture::linkService() {
  if (!link) {
    LanLinkDeps deps;
    deps.api = api.get();
    deps.records = deviceSide.records;
    deps.database = &deviceSide.db;
    deps.deviceId = [this] { return deviceId; };
    deps.deviceName = [] { return QStringLiteral("Phone"); };
    deps.setDeviceCode = [this](const QString& code) { deviceCodes << code; };
    deps.enterLinkedStore = [this](const QString& storeId) {
      enteredStores << storeId;
      return Success();
    };
    // The store entered last counts as the linked one; before any was entered there is none.
    deps.linkedStoreId = [this]() -> std::optional<QString> {
      if (enteredStores.isEmpty()) return std::nullopt;
      return enteredStores.last();
    };
    deps.productsWrittenElsewhere = [this] {
      if (productsWrittenElsewhere) productsWrittenElsewhere();
    };
    deps.readSnapshotHeader = [](const QByteArray& document) { return readSnapshotHeader(document); };
    deps.importSnapshot = [](const QString& path, const QByteArray& document) {
      return importStoreSnapshotOnWorker(path, document);
    };
    link = std::make_unique<LanLinkService>(std::move(deps));
  }
  return *link;
}

Result<Unit> PairingFixture::linkNew(const QString& code, const QString& secret) {
  return await(linkService().linkNew(QStringLiteral("127.0.0.1"), code, QString(), port, secret));
}

qint64 PairingFixture::count(AppDatabase& db, const QString& table, const QString& where) {
  // A COUNT query yields one row even for an empty table, so the result is dereferenced directly.
  // Table and condition go into the SQL unquoted or unescaped, so callers pass fixed text.
  return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"") + table + QStringLiteral("\" WHERE ") + where)
      ->value(QStringLiteral("n"))
      .toLongLong();
}

}  // namespace pos::test
