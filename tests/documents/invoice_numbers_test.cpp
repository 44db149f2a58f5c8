// Invoice numbers: the cloud counter against the local highest number, the
// monthly restart, the standalone counter, the linked device's host, and a
// number that is given once and then kept.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "cloud/in_process_cloud_server.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_repository_impl.h"
#include "data/db/app_database.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"
#include "documents/invoice_number_local_data_source.h"
#include "documents/invoice_number_service.h"

using namespace pos;

namespace {

// Checks how InvoiceNumberService picks its number in cloud, standalone and linked mode, and how
// the two database classes read and store numbers in a real SQLite file. The fakes answer from
// plain fields that a test can change between calls. Numbers are issued one after another against
// shared preferences and counters, so an expected value often depends on the calls before it. The
// last test wires the writer to a queue and an in-process cloud server, and a single flag moves it
// from offline to online.
class FixedLocalMax : public LocalInvoiceCounterSource {
 public:
  QHash<QString, qint64> highest;  // prefix -> counter
  // The owner is ignored here, so filtering by owner is checked only against the real database
  // below. An unlisted prefix yields 0, which makes the first number of a month end in 0001.
  Result<qint64> highestCounter(const QString&, const QString& prefix) override {
    return Success(highest.value(prefix));
  }
};

class FakeHost : public InvoiceHostClient {
 public:
  // Read again on each call, so a test can pair the host, or add a key, while the service is
  // alive.
  std::optional<PairedHostRef> paired;
  int requests = 0;
  std::optional<PairedHostRef> pairedHostOf(const QString&) override { return paired; }
  // The future is already finished, so taking its result needs no event loop. The count shows
  // whether a refused call got as far as the host.
  QFuture<Result<QString>> requestInvoiceNumber(const PairedHostRef&, const QDateTime&) override {
    ++requests;
    return QtFuture::makeReadyFuture(Result<QString>(Success(QStringLiteral("F01260077"))));
  }
};

// The prefix is F, then month and year in two digits each: this date gives F0126 and the next one
// F0226. A four-digit counter follows it.
const QDateTime kJan(QDate(2026, 1, 20), QTime(10, 0));
const QDateTime kFeb(QDate(2026, 2, 1), QTime(8, 0));

}  // namespace

TEST(InvoiceNumbers, CloudCounterTakesTheLargerOfCloudAndLocal) {
  InMemoryPreferences prefs;
  prefs.setString(QStringLiteral("session.mode"), QStringLiteral("cloud"));
  auto local = std::make_shared<FixedLocalMax>();
  // The local highest is 9 and the cloud says 7, so the next number is max(9, 7) + 1 = 10.
  // Following the cloud alone would give 8, at or below a number already used locally.
  local->highest.insert(QStringLiteral("F0126"), 9);
  auto cloud = std::make_shared<InMemoryCloudCounterDocuments>();
  // The document id joins the owner and the prefix, so each month of a store counts in its own
  // document.
  cloud->setDocument(QStringLiteral("InvoiceCounter"), QStringLiteral("store-1_F0126"), QJsonObject{{"last", 7}});
  InvoiceNumberService service(prefs, local, cloud);

  Result<QString> n = service.nextNumber(kJan, QStringLiteral("store-1"));
  ASSERT_TRUE(n.isSuccess()) << n.error().toString().toStdString();
  EXPECT_EQ(n.data(), QStringLiteral("F01260010"));
  const QJsonObject doc = *cloud->document(QStringLiteral("InvoiceCounter"), QStringLiteral("store-1_F0126"));
  // The document holds the last number issued, not the next one to give.
  EXPECT_EQ(doc.value(QStringLiteral("last")).toInteger(), 10);
  EXPECT_EQ(doc.value(QStringLiteral("prefix")).toString(), QStringLiteral("F0126"));
  EXPECT_EQ(doc.value(QStringLiteral("createdById")).toString(), QStringLiteral("store-1"));
  // The local source still says 9, so 11 can only come from the 10 that the first call stored in
  // the cloud.
  EXPECT_EQ(service.nextNumber(kJan, QStringLiteral("store-1")).data(), QStringLiteral("F01260011"));

  // A new month has its own counter document.
  EXPECT_EQ(service.nextNumber(kFeb, QStringLiteral("store-1")).data(), QStringLiteral("F02260001"));

  // With the cloud failing, no number is given, although the local source could still answer. A
  // number made up locally might repeat one the cloud counter has already given.
  cloud->setFailure(QStringLiteral("deadline-exceeded"));
  Result<QString> failed = service.nextNumber(kJan, QStringLiteral("store-1"));
  ASSERT_TRUE(failed.isFailure());
  EXPECT_TRUE(failed.error().is(InvoiceNumberError::failed));
}

TEST(InvoiceNumbers, StandaloneCountsLocallyAndLinkedAsksTheHost) {
  InMemoryPreferences prefs;
  auto local = std::make_shared<FixedLocalMax>();
  local->highest.insert(QStringLiteral("F0126"), 3);
  auto host = std::make_shared<FakeHost>();
  // No session mode has been stored yet, so the service counts locally and works without a cloud
  // pointer.
  InvoiceNumberService service(prefs, local, nullptr, host);

  EXPECT_EQ(service.nextNumber(kJan, QStringLiteral("s")).data(), QStringLiteral("F01260004"));
  // The key carries the owner and the prefix, and the value is the last number given: 3 from the
  // local source plus 1.
  EXPECT_EQ(prefs.getInt(QStringLiteral("invoice.last.s.F0126")), 4);
  // The local source still says 3, so 5 is the saved 4 plus 1.
  EXPECT_EQ(service.nextNumber(kJan, QStringLiteral("s")).data(), QStringLiteral("F01260005"));
  // A counter that cannot be saved is refused rather than handed out twice.
  prefs.setFailWrites(true);
  EXPECT_TRUE(service.nextNumber(kJan, QStringLiteral("s")).isFailure());
  // Writes must work again before the next step, which stores the session mode through the same
  // preferences.
  prefs.setFailWrites(false);

  // The mode changes under a living service, so it has to be looked up per call and not kept from
  // construction.
  prefs.setString(QStringLiteral("session.mode"), QStringLiteral("linked"));
  auto later = [&] { return service.nextNumberLater(kJan, QStringLiteral("s")).result(); };
  EXPECT_EQ(later().error().message, QStringLiteral("not linked"));
  // The last field is the key. A pairing without one is refused before anything is sent, which is
  // why the request count stays at 0.
  host->paired = PairedHostRef{QStringLiteral("192.168.1.2"), 47321, QStringLiteral("t"), QString()};
  EXPECT_EQ(later().error().message, QStringLiteral("relink for encryption"));
  EXPECT_EQ(host->requests, 0);
  host->paired->key = QStringLiteral("k");
  EXPECT_EQ(later().data(), QStringLiteral("F01260077"));
  // The synchronous form never waits for the computer.
  EXPECT_EQ(service.nextNumber(kJan, QStringLiteral("s")).error().message, QStringLiteral("ask later"));
  // Only the call made with a key reached the host; the two refusals and the synchronous call sent
  // nothing.
  EXPECT_EQ(host->requests, 1);
}

TEST(InvoiceNumbers, DatabaseHighestNumberAndNumberGivenOnce) {
  QTemporaryDir dir;
  AppDatabase db;
  ASSERT_TRUE(db.openAt(dir.filePath(QStringLiteral("db.sqlite"))).isSuccess());
  db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES ('s', 'Owner')"));
  db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES ('other', 'Other')"));
  // The number is a QVariant so that a sale without an invoice can be stored as NULL.
  const auto insert = [&](qint64 id, const QString& owner, const QVariant& number) {
    db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, invoiceNumber, paymentMethod, receivedAmount, "
                          "returnAmount, totalAmount, totalOrderedProduct) VALUES (?, ?, ?, 'cash', 0, 0, 0, 0)"),
           {id, owner, number});
  };
  // Each row tests one rule for owner s and prefix F0126. 9 must beat 2, the 44 belongs to another
  // month, the 50 to another owner, F0126x has no numeric counter, and row 6 has no number at all.
  // The answer is therefore 9.
  insert(1, QStringLiteral("s"), QStringLiteral("F01260009"));
  insert(2, QStringLiteral("s"), QStringLiteral("F01260002"));
  insert(3, QStringLiteral("s"), QStringLiteral("F12250044"));
  insert(4, QStringLiteral("other"), QStringLiteral("F01260050"));
  insert(5, QStringLiteral("s"), QStringLiteral("F0126x"));
  insert(6, QStringLiteral("s"), QVariant());

  DatabaseInvoiceCounterSource source(db);
  EXPECT_EQ(source.highestCounter(QStringLiteral("s"), QStringLiteral("F0126")).data(), 9);
  // A month without invoices is a success with 0, not a failure, so counting can start at 1.
  EXPECT_EQ(source.highestCounter(QStringLiteral("s"), QStringLiteral("F0226")).data(), 0);

  DatabaseInvoiceNumberWriter writer(db);
  // The returned text is the number the sale ends up with. A caller must use that one, since it
  // can differ from the number passed in.
  EXPECT_EQ(writer
                .assign(6, QStringLiteral("F01260010"), QStringLiteral("2026-01-20T10:00:00.000"),
                        QStringLiteral("2026-01-20T10:00:00.000"))
                .data(),
            QStringLiteral("F01260010"));
  // Asked again, the sale keeps the number it has.
  EXPECT_EQ(writer.assign(6, QStringLiteral("F01260011"), QStringLiteral("x"), QStringLiteral("x")).data(),
            QStringLiteral("F01260010"));
  const auto row =
      db.selectOne(QStringLiteral("SELECT invoiceNumber, invoiceIssuedAt FROM \"Transaction\" WHERE id = 6"));
  EXPECT_EQ(row->value(QStringLiteral("invoiceNumber")).toString(), QStringLiteral("F01260010"));
  // The second call passed "x" as its date, so this also shows that the first issue date is left
  // alone.
  EXPECT_EQ(row->value(QStringLiteral("invoiceIssuedAt")).toString(), QStringLiteral("2026-01-20T10:00:00.000"));
  // No sale has id 99. An update that finds no row has to be reported, or the caller would print a
  // number that was never stored.
  EXPECT_TRUE(writer.assign(99, QStringLiteral("F01260012"), QString(), QString()).isFailure());
}

// In a cloud store the number reaches the cloud's copy of the sale: at once
// when online, else through one queued "updateTransaction" that carries it.
TEST(InvoiceNumbers, ACloudStoresNumberGoesToTheCloudOrWaitsQueued) {
  QTemporaryDir dir;
  AppDatabase db;
  ASSERT_TRUE(db.openAt(dir.filePath(QStringLiteral("db.sqlite"))).isSuccess());
  db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES ('s', 'Owner')"));
  // Both sales start without an invoice number, so the first assignment to each really writes.
  for (qint64 id : {7, 8})
    db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, paymentMethod, receivedAmount, returnAmount, "
                          "totalAmount, totalOrderedProduct) VALUES (?, 's', 'cash', 0, 0, 500, 0)"),
           {id});
  auto server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store{server};
  // The queue and the gate both capture this flag by reference, so changing it switches both at
  // the same moment.
  bool online = false;
  auto syncedClock = std::make_shared<SyncedClock>();
  QueuedActionLocalDataSource queueTable{db};
  QueuedActionRepositoryImpl queue{queueTable, store, [&] { return online; }, syncedClock};
  CloudGate gate;
  gate.isConnected = [&] { return online; };
  gate.mirrorLive = [] { return false; };
  // The gate keeps a plain pointer, so the queue must outlive the writer that uses the gate.
  gate.queue = &queue;
  gate.clock = syncedClock;
  syncedClock->setCloudModeActive(true);
  DatabaseInvoiceNumberWriter writer(db, gate);
  // The cloud document id is the sale id as text. An empty result means either no such document or
  // a document without a number.
  const auto cloudNumberOf = [&](qint64 id) {
    for (const auto& d : server->documents(QStringLiteral("Transaction")))
      if (d.ref.id == QString::number(id)) return d.data.value(QStringLiteral("invoiceNumber")).toString();
    return QString();
  };
  const auto queued = [&] {
    return db.select(QStringLiteral("SELECT method, param FROM QueuedAction ORDER BY createdAt, id"));
  };

  // Being offline does not make the assignment fail: the number is stored locally and the cloud's
  // share waits in the queue.
  ASSERT_EQ(writer
                .assign(7, QStringLiteral("F01260001"), QStringLiteral("2026-01-20T10:00:00.000"),
                        QStringLiteral("2026-01-20T10:00:00.000"))
                .data(),
            QStringLiteral("F01260001"));
  auto waiting = queued();
  ASSERT_EQ(waiting.size(), 1);
  EXPECT_EQ(waiting[0].value(QStringLiteral("method")).toString(), QStringLiteral("updateTransaction"));
  EXPECT_TRUE(waiting[0].value(QStringLiteral("param")).toString().contains(QStringLiteral("F01260001")));
  EXPECT_TRUE(cloudNumberOf(7).isEmpty());
  // A sale numbered already queues nothing more.
  writer.assign(7, QStringLiteral("F01260002"), QString(), QString());
  EXPECT_EQ(queued().size(), 1);

  online = true;
  ASSERT_TRUE(writer
                  .assign(8, QStringLiteral("F01260002"), QStringLiteral("2026-01-20T11:00:00.000"),
                          QStringLiteral("2026-01-20T11:00:00.000"))
                  .isSuccess());
  // Sale 7 was offered F01260002 but kept its first number, so giving it to sale 8 creates no
  // duplicate.
  EXPECT_EQ(cloudNumberOf(8), QStringLiteral("F01260002"));
  EXPECT_EQ(queued().size(), 1);  // only the offline one waits
  syncedClock->setCloudModeActive(false);
}
