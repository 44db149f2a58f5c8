// The invoice counter and the device letter against a slow or failing cloud
// behind the REST adapter: the caller's thread never waits (no blocking call
// on it), the answer comes later, a failure hands out nothing, and two
// devices asking at once never get the same number or the same letter.

#include <gtest/gtest.h>
#include <QFuture>
#include <QSet>
#include <QTimer>

#include "sync/account/cloud_invoice_counter.h"
#include "cloud/cloud_layout.h"
#include "cloud/cloud_services.h"
#include "cloud/rest/rest_document_store.h"
#include "cloud/rest/rest_http.h"
#include "cloud_rest/rest_fixture.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"
#include "documents/invoice_number_service.h"
#include "sales/document_number_service.h"
#include "sales/number_texts.h"
#include "users/session_store.h"

namespace pos::test {
namespace {

const QString kNumbersShop = QStringLiteral("shop-1");

// The highest counter this device already printed.
struct FixedLocalCounter : LocalInvoiceCounterSource {
  qint64 highest = 0;
  Result<qint64> highestCounter(const QString&, const QString&) override { return Success(highest); }
};

class SlowCloudNumbers : public ::testing::Test {
 protected:
  static CloudOptions quick(CloudOptions o) {
    o.requestTimeoutMs = 800;
    return o;
  }
  void TearDown() override {
    EXPECT_EQ(rest::uiThreadCallCount(), uiThreadCallsBefore) << "a blocking cloud call ran on the caller's thread";
  }
  // One device: its preferences in cloud mode and its own adapter to the stand-in.
  struct Device {
    explicit Device(const CloudOptions& options, const QString& id)
        : store(std::make_shared<RestDocumentStore>(options, nullptr)) {
      (void)prefs->setString(session_key::kDeviceId, id);
      (void)sessionStore->saveStore(AppMode::cloud, kNumbersShop);
    }
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<SessionStore> sessionStore = std::make_shared<SessionStore>(prefs);
    std::shared_ptr<RestDocumentStore> store;
    std::shared_ptr<FixedLocalCounter> local = std::make_shared<FixedLocalCounter>();
    InvoiceNumberService invoices{*prefs, local, std::make_shared<CloudStoreCounterDocuments>([s = store] {
                                    return static_cast<CloudDocumentStore*>(s.get());
                                  })};
  };

  CloudStandIn standIn;
  const int uiThreadCallsBefore = rest::uiThreadCallCount();
};

const QDateTime kInvoiceAt(QDate(2026, 1, 15), QTime(10, 0));

TEST_F(SlowCloudNumbers, AnInvoiceNumberComesLaterAndIsNeverGivenTwice) {
  Device first(quick(standIn.options()), QStringLiteral("device-1"));
  Device second(quick(standIn.options()), QStringLiteral("device-2"));
  struct Case {
    const char* what;
    std::function<void(CloudStandIn&)> disturb;
    std::optional<QString> number;   // none: refused
    bool cloudTakesItsTime = false;  // an instant refusal may come back before the first tick
  };
  const Case cases[] = {
      {"late by 300 ms", [](CloudStandIn& s) { s.delayNext(300, 4); }, QStringLiteral("F01260001"), true},
      {"failing (500)", [](CloudStandIn& s) { s.failNext(500, 20); }, std::nullopt},
      {"answering again", [](CloudStandIn&) {}, QStringLiteral("F01260002")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.disturb(standIn);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);
    QFuture<Result<QString>> asked = first.invoices.nextNumberLater(kInvoiceAt, kNumbersShop);
    if (c.cloudTakesItsTime) {
      EXPECT_FALSE(asked.isFinished()) << "the number was not asked in place";
    }
    ASSERT_TRUE(waitFor([&] { return asked.isFinished(); }, 10000));
    if (c.cloudTakesItsTime) {
      EXPECT_GT(ticks, 0) << "the loop turned while the cloud answered";
    }
    const Result<QString> got = asked.result();
    if (c.number) {
      ASSERT_TRUE(got.isSuccess()) << got.error().toString().toStdString();
      EXPECT_EQ(got.data(), *c.number);
    } else {
      EXPECT_TRUE(got.isFailure()) << "a failed counter hands out no number";
    }
    standIn.clearSwitches();
  }

  // Two devices asking at once, five times over: ten numbers, all different, one after the other. (Ten
  // at once would outrun the transaction's retries; a till asks for one number at a time.)
  QList<QFuture<Result<QString>>> asked;
  for (int i = 0; i < 5; ++i) {
    QList<QFuture<Result<QString>>> round{first.invoices.nextNumberLater(kInvoiceAt, kNumbersShop),
                                          second.invoices.nextNumberLater(kInvoiceAt, kNumbersShop)};
    ASSERT_TRUE(waitFor(
        [&] { return std::all_of(round.begin(), round.end(), [](const auto& f) { return f.isFinished(); }); },
        20000));
    asked << round;
  }
  QSet<QString> numbers;
  for (const auto& f : asked) {
    ASSERT_TRUE(f.result().isSuccess()) << f.result().error().toString().toStdString();
    numbers.insert(f.result().data());
  }
  EXPECT_EQ(numbers.size(), 10);
  for (int n = 3; n <= 12; ++n) EXPECT_TRUE(numbers.contains(invoiceNumberTextFor(kInvoiceAt.date(), n))) << n;
}

// A counter past 2^53 keeps its digits over the wire.
TEST_F(SlowCloudNumbers, AWideCounterKeepsItsDigits) {
  Device device(quick(standIn.options()), QStringLiteral("device-1"));
  const qint64 wide = (qint64{1} << 53) + 1;
  standIn.server().putDocument(documentRef(cloud_collection::kInvoiceCounter, kNumbersShop + QStringLiteral("_F0126")),
                               {{"createdById", kNumbersShop}, {"prefix", "F0126"}, {"last", wide}});
  QFuture<Result<QString>> asked = device.invoices.nextNumberLater(kInvoiceAt, kNumbersShop);
  ASSERT_TRUE(waitFor([&] { return asked.isFinished(); }, 10000));
  ASSERT_TRUE(asked.result().isSuccess()) << asked.result().error().toString().toStdString();
  EXPECT_EQ(asked.result().data(), invoiceNumberTextFor(kInvoiceAt.date(), wide + 1));
}

TEST_F(SlowCloudNumbers, TheDeviceLetterIsClaimedOnAWorkerAndStaysUnique) {
  Device first(quick(standIn.options()), QStringLiteral("device-1"));
  Device second(quick(standIn.options()), QStringLiteral("device-2"));
  auto letterOf = [](Device& d) { return d.prefs->getString(kReceiptDeviceCodeKey).value_or(QString()); };
  auto claim = [&](Device& d) {
    DeviceCodeSource source =
        DeviceCodeSource::fromSession(d.prefs, d.sessionStore, [store = d.store] { return store; });
    QElapsedTimer t;
    t.start();
    source.ensureCloudDeviceCode(AppMode::cloud);
    EXPECT_LT(t.elapsed(), 250) << "the claim did not wait for the cloud";
    return source;
  };
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(5);

  // Refused: no letter is stored, and the next ask claims one.
  standIn.failNext(500, 20);
  DeviceCodeSource firstSource = claim(first);
  pump(1500);
  EXPECT_EQ(letterOf(first), QString());
  standIn.clearSwitches();

  // Late: the letter comes after, while the loop turns.
  standIn.delayNext(300, 6);
  ticks = 0;
  firstSource.ensureCloudDeviceCode(AppMode::cloud);
  EXPECT_EQ(letterOf(first), QString());
  ASSERT_TRUE(waitFor([&] { return !letterOf(first).isEmpty(); }, 8000));
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(letterOf(first), QStringLiteral("A"));
  claim(second);
  ASSERT_TRUE(waitFor([&] { return !letterOf(second).isEmpty(); }, 8000));
  EXPECT_EQ(letterOf(second), QStringLiteral("B"));
}

}  // namespace
}  // namespace pos::test
