// Invoice numbers: the cloud counter against the local highest number, the
// monthly restart, the standalone counter, the linked device's host, and a
// number that is given once and then kept.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "data/db/app_database.h"
#include "data/platform/preferences_store.h"
#include "documents/invoice_number_service.h"

using namespace pos;

namespace {

class FixedLocalMax : public LocalInvoiceCounterSource {
 public:
  QHash<QString, qint64> highest;  // prefix -> counter
  Result<qint64> highestCounter(const QString&, const QString& prefix) override { return Success(highest.value(prefix)); }
};

class FakeHost : public InvoiceHostClient {
 public:
  std::optional<PairedHostRef> paired;
  int requests = 0;
  std::optional<PairedHostRef> pairedHostOf(const QString&) override { return paired; }
  Result<QString> requestInvoiceNumber(const PairedHostRef&, const QDateTime&) override {
    ++requests;
    return Success(QStringLiteral("F01260077"));
  }
};

const QDateTime kJan(QDate(2026, 1, 20), QTime(10, 0));
const QDateTime kFeb(QDate(2026, 2, 1), QTime(8, 0));

}  // namespace

TEST(InvoiceNumbers, CloudCounterTakesTheLargerOfCloudAndLocal) {
  InMemoryPreferences prefs;
  prefs.setString(QStringLiteral("session.mode"), QStringLiteral("cloud"));
  auto local = std::make_shared<FixedLocalMax>();
  local->highest.insert(QStringLiteral("F0126"), 9);
  auto cloud = std::make_shared<InMemoryCloudCounterDocuments>();
  cloud->setDocument(QStringLiteral("InvoiceCounter"), QStringLiteral("store-1_F0126"), QJsonObject{{"last", 7}});
  InvoiceNumberService service(prefs, local, cloud);

  Result<QString> n = service.nextNumber(kJan, QStringLiteral("store-1"));
  ASSERT_TRUE(n.isSuccess()) << n.error().toString().toStdString();
  EXPECT_EQ(n.data(), QStringLiteral("F01260010"));
  const QJsonObject doc = *cloud->document(QStringLiteral("InvoiceCounter"), QStringLiteral("store-1_F0126"));
  EXPECT_EQ(doc.value(QStringLiteral("last")).toInteger(), 10);
  EXPECT_EQ(doc.value(QStringLiteral("prefix")).toString(), QStringLiteral("F0126"));
  EXPECT_EQ(doc.value(QStringLiteral("createdById")).toString(), QStringLiteral("store-1"));
  EXPECT_EQ(service.nextNumber(kJan, QStringLiteral("store-1")).data(), QStringLiteral("F01260011"));

  // A new month has its own counter document.
  EXPECT_EQ(service.nextNumber(kFeb, QStringLiteral("store-1")).data(), QStringLiteral("F02260001"));

  cloud->setFailure(QStringLiteral("deadline-exceeded"));
  Result<QString> failed = service.nextNumber(kJan, QStringLiteral("store-1"));
  ASSERT_TRUE(failed.isFailure());
  EXPECT_EQ(failed.error().className, QStringLiteral("InvoiceNumberException"));
}

TEST(InvoiceNumbers, StandaloneCountsLocallyAndLinkedAsksTheHost) {
  InMemoryPreferences prefs;
  auto local = std::make_shared<FixedLocalMax>();
  local->highest.insert(QStringLiteral("F0126"), 3);
  auto host = std::make_shared<FakeHost>();
  InvoiceNumberService service(prefs, local, nullptr, host);

  EXPECT_EQ(service.nextNumber(kJan, QStringLiteral("s")).data(), QStringLiteral("F01260004"));
  EXPECT_EQ(prefs.getInt(QStringLiteral("invoice.last.s.F0126")), 4);
  EXPECT_EQ(service.nextNumber(kJan, QStringLiteral("s")).data(), QStringLiteral("F01260005"));
  // A counter that cannot be saved is refused rather than handed out twice.
  prefs.setFailWrites(true);
  EXPECT_TRUE(service.nextNumber(kJan, QStringLiteral("s")).isFailure());
  prefs.setFailWrites(false);

  prefs.setString(QStringLiteral("session.mode"), QStringLiteral("linked"));
  EXPECT_EQ(service.nextNumber(kJan, QStringLiteral("s")).error().message, QStringLiteral("not linked"));
  host->paired = PairedHostRef{QStringLiteral("192.168.1.2"), 47321, QStringLiteral("t"), QString()};
  EXPECT_EQ(service.nextNumber(kJan, QStringLiteral("s")).error().message, QStringLiteral("relink for encryption"));
  EXPECT_EQ(host->requests, 0);
  host->paired->key = QStringLiteral("k");
  EXPECT_EQ(service.nextNumber(kJan, QStringLiteral("s")).data(), QStringLiteral("F01260077"));
}

TEST(InvoiceNumbers, DatabaseHighestNumberAndNumberGivenOnce) {
  QTemporaryDir dir;
  AppDatabase db;
  ASSERT_TRUE(db.openAt(dir.filePath(QStringLiteral("db.sqlite"))).isSuccess());
  db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES ('s', 'Owner')"));
  db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES ('other', 'Other')"));
  const auto insert = [&](qint64 id, const QString& owner, const QVariant& number) {
    db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, invoiceNumber, paymentMethod, receivedAmount, "
                          "returnAmount, totalAmount, totalOrderedProduct) VALUES (?, ?, ?, 'cash', 0, 0, 0, 0)"),
           {id, owner, number});
  };
  insert(1, QStringLiteral("s"), QStringLiteral("F01260009"));
  insert(2, QStringLiteral("s"), QStringLiteral("F01260002"));
  insert(3, QStringLiteral("s"), QStringLiteral("F12250044"));
  insert(4, QStringLiteral("other"), QStringLiteral("F01260050"));
  insert(5, QStringLiteral("s"), QStringLiteral("F0126x"));
  insert(6, QStringLiteral("s"), QVariant());

  DatabaseInvoiceCounterSource source(db);
  EXPECT_EQ(source.highestCounter(QStringLiteral("s"), QStringLiteral("F0126")).data(), 9);
  EXPECT_EQ(source.highestCounter(QStringLiteral("s"), QStringLiteral("F0226")).data(), 0);

  DatabaseInvoiceNumberWriter writer(db);
  EXPECT_EQ(writer.assign(6, QStringLiteral("F01260010"), QStringLiteral("2026-01-20T10:00:00.000"),
                          QStringLiteral("2026-01-20T10:00:00.000"))
                .data(),
            QStringLiteral("F01260010"));
  // Asked again, the sale keeps the number it has.
  EXPECT_EQ(writer.assign(6, QStringLiteral("F01260011"), QStringLiteral("x"), QStringLiteral("x")).data(),
            QStringLiteral("F01260010"));
  const auto row = db.selectOne(QStringLiteral("SELECT invoiceNumber, invoiceIssuedAt FROM \"Transaction\" WHERE id = 6"));
  EXPECT_EQ(row->value(QStringLiteral("invoiceNumber")).toString(), QStringLiteral("F01260010"));
  EXPECT_EQ(row->value(QStringLiteral("invoiceIssuedAt")).toString(), QStringLiteral("2026-01-20T10:00:00.000"));
  EXPECT_TRUE(writer.assign(99, QStringLiteral("F01260012"), QString(), QString()).isFailure());
}
