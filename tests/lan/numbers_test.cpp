// Receipt letters handed out by the PC, and invoice numbers a linked device
// asks of the PC through its one counter. These PCs run on a thread of their
// own, as a real PC is another process.

#include "pairing_fixture.h"

#include <QThread>

#include "lan/lan_device_clients.h"

namespace pos::test {
namespace {

// Both lambdas given to DeviceCodeService in the cases use this key, so it holds the PC's own
// letter before and after assign.
const QString kCodeKey = QStringLiteral("receipt_device_code");

// One call of assign with the state around it. An empty `own` means the preference is not set at
// all, and an empty `expected` means that no letter could be given.
struct CodesCase {
  const char* name;
  QString own;                    // the PC's own code before
  QMap<QString, QString> stored;  // lan.host.deviceCodes before
  QString device;
  QStringList replaced;
  std::optional<QString> expected;
  QString ownAfter;
};

// The search goes upward from A and skips the PC's own letter and those already stored. With the
// PC on B and x on A, the phone gets C. A PC without a letter takes one first, so the first device
// gets B and the PC ends up with A.
TEST(DeviceCodes, LettersAreGivenOncePerDeviceAndNeverThePcsOwn) {
  QMap<QString, QString> all;
  // Fills the map with dA to dZ, so 26 other devices hold all the letters and "phone" is not among
  // them.
  for (char c = 'A'; c <= 'Z'; ++c) all.insert(QStringLiteral("d%1").arg(c), QString(QLatin1Char(c)));
  const QList<CodesCase> cases{
      {"first device", {}, {}, "phone", {}, QStringLiteral("B"), QStringLiteral("A")},
      {"PC coded B", QStringLiteral("B"), {}, "phone", {}, QStringLiteral("A"), QStringLiteral("B")},
      {"PC coded B, A taken", QStringLiteral("B"), {{"x", "A"}}, "phone", {}, QStringLiteral("C"), QStringLiteral("B")},
      {"stored code equal to the PC's",
       QStringLiteral("B"),
       {{"phone", "B"}},
       "phone",
       {},
       QStringLiteral("A"),
       QStringLiteral("B")},
      {"paired again keeps its letter",
       QStringLiteral("A"),
       {{"phone", "D"}},
       "phone",
       {},
       QStringLiteral("D"),
       QStringLiteral("A")},
      {"inherits the replaced device's letter",
       QStringLiteral("A"),
       {{"old", "E"}, {"x", "B"}},
       "phone",
       {QStringLiteral("old")},
       QStringLiteral("E"),
       QStringLiteral("A")},
      {"all 26 used", QStringLiteral("A"), all, "phone", {}, std::nullopt, QStringLiteral("A")},
      {"a hand-typed PC code", QStringLiteral("B2"), {}, "phone", {}, QStringLiteral("A"), QStringLiteral("B2")},
  };
  // Each case builds its own preferences, so a letter stored by one case cannot reach the next.
  for (const CodesCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto prefs = std::make_shared<InMemoryPreferences>();
    if (!c.own.isEmpty()) (void)prefs->setString(kCodeKey, c.own);
    QJsonObject stored;
    for (auto it = c.stored.cbegin(); it != c.stored.cend(); ++it) stored.insert(it.key(), *it);
    // An empty map leaves the key absent instead of writing an empty object, which is how a PC
    // looks before its first device.
    if (!stored.isEmpty())
      (void)prefs->setString(DeviceCodeService::kCodesKey, QString::fromUtf8(QJsonDocument(stored).toJson()));
    // The getter reads the preference at each call, so a letter written through the setter is seen
    // by the next read. Both lambdas hold a share of prefs.
    DeviceCodeService codes(
        prefs, [prefs] { return prefs->getString(kCodeKey).value_or(QString()); },
        [prefs](const QString& code) { (void)prefs->setString(kCodeKey, code); });
    EXPECT_EQ(codes.assign(c.device, c.replaced), c.expected);
    // Only the first case changes the PC's code, from unset to A. In the others it must come out
    // as it went in, even the hand-typed B2.
    EXPECT_EQ(prefs->getString(kCodeKey).value_or(QString()), c.ownAfter);
    if (c.expected) {
      EXPECT_EQ(codes.loadCodes().value(c.device), *c.expected);
      // The lookup ignores case: once B is given, "b" counts as taken too.
      EXPECT_TRUE(codes.isCodeTaken(c.expected->toLower()));
    }
    // The letter moves rather than being copied: if "old" kept its entry, E would belong to two
    // devices.
    for (const QString& r : c.replaced) EXPECT_FALSE(codes.loadCodes().contains(r));
  }
}

class DeviceCodeEndpoint : public PairingFixture {};

TEST_F(DeviceCodeEndpoint, AnswersTheDevicesLetterOrNullWhenAllAreUsed) {
  startRealHost();
  addDevice(deviceId, kToken, kStore);
  const RawReply first = raw("POST", "/api/device-code");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.json().value(QStringLiteral("code")), QJsonValue(QStringLiteral("B")));
  // Asking again is harmless: the device already has an entry, so it gets B once more and no
  // second letter is used up.
  EXPECT_EQ(raw("POST", "/api/device-code").json().value(QStringLiteral("code")), QJsonValue(QStringLiteral("B")));

  QJsonObject all;
  for (char c = 'A'; c <= 'Z'; ++c) all.insert(QStringLiteral("d%1").arg(c), QString(QLatin1Char(c)));
  // This replaces the whole map, the device's own B included. It therefore asks as a newcomer and
  // finds every letter held by another device.
  ASSERT_TRUE(hostSide.prefs->setString(DeviceCodeService::kCodesKey, QString::fromUtf8(QJsonDocument(all).toJson()))
                  .isSuccess());
  const RawReply none = raw("POST", "/api/device-code");
  // Running out of letters is not an error to the endpoint: the status stays 200 and the `code`
  // key is present with a JSON null.
  EXPECT_EQ(none.status, 200);
  EXPECT_TRUE(none.json().contains(QStringLiteral("code")));
  EXPECT_TRUE(none.json().value(QStringLiteral("code")).isNull());
}

TEST_F(DeviceCodeEndpoint, AnInvoiceNumberThatCannotBeKeptIsNeverGiven) {
  startRealHost();
  addDevice(deviceId, kToken, kStore);
  const QByteArray body = R"({"at":"2026-12-05T10:00:00.000"})";
  // While writes fail, the PC cannot record that a number was used. It must answer 500, because a
  // number given now would be given a second time after the next read.
  hostSide.prefs->setFailWrites(true);
  const RawReply refused = raw("POST", "/api/invoice-number", {}, body);
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.error(), QStringLiteral("server_error"));
  hostSide.prefs->setFailWrites(false);
  // F12260001 is F, month 12, year 26 and a four-digit count. The count of 1 shows that the
  // refused request used up no number.
  EXPECT_EQ(raw("POST", "/api/invoice-number", {}, body).json().value(QStringLiteral("number")),
            QJsonValue(QStringLiteral("F12260001")));
  EXPECT_EQ(raw("POST", "/api/invoice-number", {}, R"({"at":"yesterday"})").status, 400);
}

// A store PC with its invoice counter on a thread of its own, its
// preferences in a file that outlives it.
class PcOnThread {
 public:
  // Everything the PC consists of is built inside the lambda, so it belongs to thread_ and is
  // served by that thread's event loop. `fill` may prepare rows and settings.
  PcOnThread(const QString& folder, std::function<void(AppDatabase&, PreferencesStore&)> fill = {}) {
    // The thread has to run and own context_ before the blocking call below. Without a running
    // loop there the call would never return, and with context_ still on the calling thread it
    // would deadlock.
    thread_.start();
    context_.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &context_,
        [this, folder, fill] {
          db_ = std::make_unique<AppDatabase>();
          if (db_->openAt(folder + QStringLiteral("/app_database.db")).isFailure()) return;
          // Database and preferences are opened by path, so a second PcOnThread on the same folder
          // carries on from what the first one stored.
          auto loaded = FilePreferences::load(folder + QStringLiteral("/shared_preferences.json"));
          if (loaded.isFailure()) return;
          prefs_ = loaded.data();
          // Secrets live in memory only, so the TLS identity is put in on each start. It is the
          // one whose fingerprint deviceNumbering pins.
          auto secrets = std::make_shared<InMemorySecrets>();
          (void)secrets->write(LanClient::kTlsKey, QJsonDocument(suiteIdentity().toJson()).toJson());
          records_ = std::make_shared<LanClient>(prefs_, secrets, nullptr, std::make_shared<SystemClock>());
          // Runs before the host starts, so the counter finds the prepared rows and settings at
          // the first request.
          if (fill) fill(*db_, *prefs_);
          PairedDevice device;
          device.deviceId = QStringLiteral("phone-1");
          device.name = QStringLiteral("Phone");
          // Only the hash is kept on the PC. It has to come from the same token that
          // deviceNumbering saves in the device's link, or the requests would not be recognised.
          device.tokenHash = tokenHashOf(QStringLiteral("device-token-1"));
          device.pairedAt = QDateTime::currentDateTime();
          device.storeId = QStringLiteral("store-1");
          (void)records_->savePairedDevices({device});
          auto prefs = prefs_;
          LanHostServices services;
          // The PC's letter is fixed to A and has no setter, since the tests using this class ask
          // for invoice numbers and not for letters.
          services.numbers = std::make_shared<NumberHostService>(
              std::make_shared<DeviceCodeService>(
                  prefs, [] { return QStringLiteral("A"); }, nullptr),
              std::make_shared<InvoiceNumberService>(*prefs_, std::make_shared<DatabaseInvoiceCounterSource>(*db_)));
          LanHostDeps deps;
          deps.records = records_;
          deps.database = db_.get();
          // The probe answers with a future that is already finished, so no network is touched for
          // it.
          deps.probe = [](quint16, const QString&, int) { return QtFuture::makeReadyFuture(QString()); };
          LanHostConfig config;
          config.bindAddress = QHostAddress::LocalHost;
          port_ = freeTcpPort();
          // A range of one port leaves the host no other choice, so port() can report port_
          // without asking the host.
          config.firstPort = config.lastPort = port_;
          config.discoveryPort = 0;
          host_ = std::make_unique<LanHost>(std::move(deps), std::move(services), config);
          started_ = host_->start(QStringLiteral("store-1"), QStringLiteral("Shop"));
        },
        Qt::BlockingQueuedConnection);
    // Startup goes on in the other thread's event loop, so sleeping here does not hold it up.
    // After ten seconds the constructor gives up waiting, and isRunning() then returns false.
    QDeadlineTimer deadline(10000);
    while (!started_.isFinished() && !deadline.hasExpired()) QThread::msleep(5);
  }
  // The objects are released on the thread that made them, the host first because its services use
  // the records, preferences and database. This must happen before quit(), as the blocking call
  // needs a running loop.
  ~PcOnThread() {
    QMetaObject::invokeMethod(
        &context_,
        [this] {
          host_.reset();
          records_.reset();
          prefs_.reset();
          db_.reset();
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    // A QThread must not be destroyed while it still runs, so the destructor waits for its end.
    thread_.wait();
  }
  // isFinished() is asked first because result() would block on a future that is still pending.
  bool isRunning() const { return started_.isFinished() && started_.result().isSuccess(); }
  quint16 port() const { return port_; }

 private:
  QThread thread_;
  QObject context_;
  std::unique_ptr<AppDatabase> db_;
  std::shared_ptr<FilePreferences> prefs_;
  std::shared_ptr<LanClient> records_;
  std::unique_ptr<LanHost> host_;
  quint16 port_ = 0;
  QFuture<Result<Unit>> started_;
};

class SharedInvoiceNumbers : public ::testing::Test {
 protected:
  // The linked device's numbering, as the documents screen makes it.
  std::unique_ptr<InvoiceNumberService> deviceNumbering(quint16 port) {
    EXPECT_TRUE(device.prefs->setString(QStringLiteral("session.mode"), QStringLiteral("linked")).isSuccess());
    // The link carries the token and store id the PC has on record, and the fingerprint of its TLS
    // identity. Saving again for the same store lets a test point the device to another port.
    EXPECT_TRUE(
        device.records
            ->saveLink(HostLink{QStringLiteral("127.0.0.1"), port, QStringLiteral("device-token-1"),
                                QStringLiteral("store-1"), std::nullopt, std::nullopt, suiteIdentity().fingerprint()})
            .isSuccess());
    // Kept as a member so that a test can also ask the PC directly, without going through the
    // numbering service.
    client = std::make_shared<LanInvoiceHostClient>();
    client->attach(device.records);
    return std::make_unique<InvoiceNumberService>(
        *device.prefs, std::make_shared<DatabaseInvoiceCounterSource>(device.db), nullptr, client);
  }
  // A failure is returned as text, so a test can search the message and a failed comparison prints
  // the reason.
  QString next(InvoiceNumberService& numbering) {
    auto r = await(numbering.nextNumberLater(kAt, QStringLiteral("store-1")));
    return r.isSuccess() ? r.data()
                         : QStringLiteral("failed: ") + r.error().toString() + QLatin1Char(' ') + r.error().message;
  }

  // December 2026 decides the prefix F1226 of every number expected below.
  const QDateTime kAt{QDate(2026, 12, 5), QTime(10, 0)};
  QTemporaryDir pcFolder;
  Installation device;
  std::shared_ptr<LanInvoiceHostClient> client;
};

TEST_F(SharedInvoiceNumbers, TheDeviceGetsThePcsNextNumber) {
  struct Case {
    const char* name;
    std::function<void(AppDatabase&, PreferencesStore&)> fill;
    QString first;
  };
  // The count continues from the higher of the stored setting and the synced invoices: max(7, 12)
  // + 1 gives F12260013. The 90 of store-2 and the 50 of November (F1126) must not enter into it.
  const QList<Case> cases{
      {"nothing stored", {}, QStringLiteral("F12260001")},
      {"setting 7 and a synced F12260012",
       [](AppDatabase& db, PreferencesStore& prefs) {
         (void)prefs.setInt(QStringLiteral("invoice.last.store-1.F1226"), 7);
         db.run(
             QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount, invoiceNumber) "
                            "VALUES (1, 'store-1', 10, 'F12260012')"));
         // Another store and another month change nothing.
         db.run(
             QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount, invoiceNumber) "
                            "VALUES (2, 'store-2', 10, 'F12260090'), (3, 'store-1', 10, 'F11260050')"));
       },
       QStringLiteral("F12260013")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case gives the PC an empty database and a fresh counter.
    QTemporaryDir folder;
    PcOnThread pc(folder.path(), c.fill);
    ASSERT_TRUE(pc.isRunning());
    auto numbering = deviceNumbering(pc.port());
    EXPECT_EQ(next(*numbering), c.first);
  }
}

TEST_F(SharedInvoiceNumbers, OverlappingRequestsGetDifferentNumbers) {
  PcOnThread pc(pcFolder.path());
  ASSERT_TRUE(pc.isRunning());
  auto numbering = deviceNumbering(pc.port());
  // Dereferenced without a check because deviceNumbering has just saved the link for this store.
  const PairedHostRef ref = *client->pairedHostOf(QStringLiteral("store-1"));
  // All eight are in flight together; none holds this thread.
  QList<QFuture<Result<QString>>> asked;
  for (int i = 0; i < 8; ++i) asked << client->requestInvoiceNumber(ref, kAt);
  QSet<QString> numbers;
  for (auto& f : asked) {
    const Result<QString> r = await(f);
    ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
    numbers.insert(r.data());
  }
  // The set drops duplicates, so a size of 8 proves that all eight numbers differ.
  EXPECT_EQ(numbers.size(), 8);
  // The next number being 9 shows that the eight requests took 1 to 8 and left no gap.
  EXPECT_EQ(next(*numbering), QStringLiteral("F12260009"));
}

TEST_F(SharedInvoiceNumbers, APcStoppedRightAfterAReplyNeverRepeatsThatNumber) {
  QString given;
  {
    PcOnThread pc(pcFolder.path());
    ASSERT_TRUE(pc.isRunning());
    given = next(*deviceNumbering(pc.port()));
  }  // gone without a word: nothing is written on the way out
  // The same folder with a new PC: it knows of F12260001 only if the counter was stored before the
  // reply went out. Otherwise it would give that number again.
  PcOnThread again(pcFolder.path());
  ASSERT_TRUE(again.isRunning());
  EXPECT_EQ(given, QStringLiteral("F12260001"));
  EXPECT_EQ(next(*deviceNumbering(again.port())), QStringLiteral("F12260002"));
}

TEST_F(SharedInvoiceNumbers, WithoutALinkOrAPinTheDeviceGivesNoNumber) {
  // No PC is started in this test. The expected messages speak of the link itself, not of a failed
  // connection.
  auto numbering = deviceNumbering(1);
  // Replaces the saved link by one without a fingerprint. The same numbering object notices, so
  // the link is looked up at each request and not remembered from the start.
  ASSERT_TRUE(device.records
                  ->saveLink(HostLink{QStringLiteral("127.0.0.1"), 1, QStringLiteral("t"), QStringLiteral("store-1"),
                                      std::nullopt, std::nullopt, std::nullopt})
                  .isSuccess());
  EXPECT_TRUE(next(*numbering).contains(QStringLiteral("relink for encryption")));
  ASSERT_TRUE(device.records->removeLink(QStringLiteral("store-1")).isSuccess());
  EXPECT_TRUE(next(*numbering).contains(QStringLiteral("not linked")));
}

}  // namespace
}  // namespace pos::test
