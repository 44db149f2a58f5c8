// The document preview controller: typing is debounced into one rebuild,
// results of overtaken builds are dropped, actions wait for a matching
// document, and a full invoice gets its number once.

#include <gtest/gtest.h>

#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include "data/platform/preferences_store.h"
#include "documents/document_preview_controller.h"
#include "documents/invoice_number_service.h"
#include "support/screen_support.h"

using namespace pos;

namespace {

using pos::test::settle;

// Document data kept in two hash tables that a test fills itself. A sale or customer that is not
// there gives a successful result with an empty optional, so an unknown id reaches the controller
// as "not there" and not as a failed read.
class MemoryData : public DocumentDataSource {
 public:
  QHash<qint64, Transaction> sales;
  QHash<qint64, Customer> customers;
  Result<std::optional<User>> storeProfile(const QString&) override { return Success(std::optional<User>()); }
  Result<std::optional<Product>> product(qint64) override { return Success(std::optional<Product>()); }
  Result<std::optional<Customer>> customer(qint64 id) override {
    return Success(customers.contains(id) ? std::optional(customers.value(id)) : std::nullopt);
  }
  Result<qint64> customerBalance(qint64) override { return Success(qint64(0)); }
  Result<std::optional<Transaction>> transaction(qint64 id) override {
    return Success(sales.contains(id) ? std::optional(sales.value(id)) : std::nullopt);
  }
  Result<QList<Transaction>> returnsOfSale(qint64) override { return Success(QList<Transaction>()); }
};

// Reports 0 as the highest counter, so local numbering starts as if no invoice had been numbered
// yet.
class NoLocalNumbers : public LocalInvoiceCounterSource {
 public:
  Result<qint64> highestCounter(const QString&, const QString&) override { return Success(qint64(0)); }
};

// Accepts the proposed number unchanged and stores nothing. The call count is what tells a test
// whether a number was written, and how often.
class MemoryWriter : public InvoiceNumberWriter {
 public:
  int calls = 0;
  Result<QString> assign(qint64, const QString& number, const QString&, const QString&) override {
    ++calls;
    return Success(number);
  }
};

// A computer that answers when the test says so.
class LaterHost : public InvoiceHostClient {
 public:
  std::optional<QPromise<Result<QString>>> waiting;
  std::optional<PairedHostRef> pairedHostOf(const QString&) override {
    return PairedHostRef{QStringLiteral("127.0.0.1"), 47321, QStringLiteral("t"), QStringLiteral("fp")};
  }
  QFuture<Result<QString>> requestInvoiceNumber(const PairedHostRef&, const QDateTime&) override {
    // A fresh promise replaces the one of the last request, so one request can be open at a time.
    // answer() needs a request made before it, because it dereferences this optional.
    waiting.emplace();
    waiting->start();
    return waiting->future();
  }
  void answer(const QString& number) {
    // The result has to go in before finish(): a finished promise takes no more results.
    waiting->addResult(Result<QString>(Success(number)));
    waiting->finish();
  }
};

// A cash sale paid in full. Its customerId 7 points to the customer stored by SetUp under another
// name, so a test can tell whether the name came from the sale ("Ali") or from the customer record
// ("Sarl Nour").
Transaction sale(qint64 id, const QString& kind = QStringLiteral("sale")) {
  Transaction t;
  t.id = id;
  t.kind = kind;
  t.paymentMethod = QStringLiteral("cash");
  t.createdById = QStringLiteral("store");
  t.customerName = QStringLiteral("Ali");
  t.customerId = 7;
  t.totalAmount = 100;
  t.receivedAmount = 100;
  return t;
}

// The controller runs with a build function that builds nothing: it keeps the request and its
// completion callback. The test then ends the builds when and in the order it likes, which makes
// overtaking and failure repeatable.
struct DocumentPreview : testing::Test {
  InMemoryPreferences prefs;
  std::shared_ptr<MemoryData> data = std::make_shared<MemoryData>();
  QList<DocumentBuildRequest> requests;
  // Runs parallel to requests: pending[i] completes the build asked for by requests[i]. Entries
  // are not removed, so an index stays valid for the whole test.
  QList<DocumentPreviewController::BuildDone> pending;
  std::unique_ptr<DocumentPreviewController> controller;

  void SetUp() override {
    data->sales.insert(1, sale(1));
    data->sales.insert(2, sale(2, QStringLiteral("return")));
    Customer c;
    c.id = 7;
    c.name = QStringLiteral("Sarl Nour");
    c.priceLevel = PriceLevel::wholesale;
    // The spaces around the id are deliberate: the load test expects it back trimmed, as
    // "16/00-1".
    c.rc = QStringLiteral(" 16/00-1 ");
    data->customers.insert(7, c);
    auto service = std::make_shared<DocumentBuildService>(prefs, data, std::nullopt);
    controller = std::make_unique<DocumentPreviewController>(
        service, [this](const DocumentBuildRequest& r, DocumentPreviewController::BuildDone done) {
          requests << r;
          pending << std::move(done);
        });
  }
  // Ends one build with success. The index must exist, so tests assert the number of requests
  // first.
  void finish(int index, const QByteArray& bytes) { pending[index](Success(bytes)); }
};

}  // namespace

TEST_F(DocumentPreview, LoadFillsTheDocumentCustomerAndBuildsOnce) {
  controller->load(1);
  // The data source answers within the call, so the loaded state can be read before the event loop
  // runs; the build request is looked at after settle().
  EXPECT_FALSE(controller->state().loading);
  EXPECT_EQ(controller->state().documentCustomer.name, QStringLiteral("Sarl Nour"));
  EXPECT_EQ(controller->state().customerLegalIds.rc, QStringLiteral("16/00-1"));
  EXPECT_TRUE(controller->state().useCustomerLegalIds);
  settle();
  ASSERT_EQ(requests.size(), 1);
  finish(0, "pdf-1");
  EXPECT_EQ(controller->state().pdfBytes, QByteArray("pdf-1"));
  EXPECT_EQ(controller->state().buildCount, 1);

  // No sale has this id, so the lookup gives an empty optional and the controller reports
  // notFound.
  controller->load(404);
  EXPECT_EQ(controller->state().problem, PreviewProblem::notFound);
}

TEST_F(DocumentPreview, FiveQuickKeystrokesGiveOneRebuildAfter400ms) {
  controller->load(1);
  settle();
  finish(0, "first");
  const QString typed = QStringLiteral("Karim");
  for (int i = 1; i <= typed.size(); ++i) {
    controller->setCustomerName(typed.left(i));
    QTest::qWait(30);
  }
  // Counted from the last key, about 30 + 250 = 280 ms have passed, still short of the 400 ms
  // pause. The further 300 ms below bring it to about 580 ms, past the pause.
  QTest::qWait(250);
  EXPECT_EQ(requests.size(), 1) << "no rebuild before the pause";
  QTest::qWait(300);
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[1].options.customerName, QStringLiteral("Karim"));
  // A switch replaces a pending text timer and builds at once.
  controller->setCustomerPhone(QStringLiteral("0555"));
  controller->setKind(DocumentKind::fullInvoice);
  settle();
  ASSERT_EQ(requests.size(), 3);
  ASSERT_TRUE(requests[2].options.invoice.has_value());
  EXPECT_EQ(requests[2].options.invoice->customerLegalIds.rc, QStringLiteral("16/00-1"));
  EXPECT_EQ(requests[2].options.customerPhone, QStringLiteral("0555"));
}

TEST_F(DocumentPreview, OvertakenBuildIsDropped) {
  controller->load(1);
  settle();
  // The first build is still open here, so two builds run side by side and can finish in the wrong
  // order.
  controller->setLanguage(ReceiptLanguage::fr);
  settle();
  ASSERT_EQ(requests.size(), 2);
  finish(1, "newest");
  finish(0, "stale");  // finishes last, but a newer change had started another build
  EXPECT_EQ(controller->state().pdfBytes, QByteArray("newest"));
  // The dropped result is not counted either: two builds ended, one was taken.
  EXPECT_EQ(controller->state().buildCount, 1);
  EXPECT_FALSE(controller->state().building);
}

TEST_F(DocumentPreview, ActionsWaitForTheLatestTextAndFailedBuildsGiveNoBytes) {
  controller->load(1);
  settle();
  finish(0, "old");
  controller->setCustomerAddress(QStringLiteral("Blida"));
  std::optional<QByteArray> got;
  bool answered = false;
  // Asked while the text timer still runs. There is no settle() before the next check, so the
  // rebuild must start inside this call, and the callback waits for its bytes.
  controller->currentPdfBytes([&](std::optional<QByteArray> b) {
    answered = true;
    got = b;
  });
  ASSERT_EQ(requests.size(), 2) << "the pending rebuild starts at once";
  EXPECT_EQ(requests[1].options.customerAddress, QStringLiteral("Blida"));
  EXPECT_FALSE(answered);
  finish(1, "with-address");
  EXPECT_TRUE(answered);
  EXPECT_EQ(got, QByteArray("with-address"));

  controller->setShowImages(false);
  settle();
  pending[2](Failure(QStringLiteral("layout")));
  EXPECT_EQ(controller->state().problem, PreviewProblem::buildFailed);
  // After a failed build the state keeps the last good bytes, but the request below gets none,
  // since they no longer match the chosen options.
  EXPECT_EQ(controller->state().pdfBytes, QByteArray("with-address"));
  // got still holds "with-address" from before, so an empty value proves that the callback ran at
  // once and was given nothing.
  controller->currentPdfBytes([&](std::optional<QByteArray> b) { got = b; });
  EXPECT_FALSE(got.has_value());
}

// Sale 2 is of kind "return". Both settings are tried, and the requests are searched as well as
// the state, so a refused option cannot slip into a build.
TEST_F(DocumentPreview, ReturnsRefuseTheInvoiceAndTheBalance) {
  controller->load(2);
  settle();
  controller->setShowBalance(true);
  controller->setKind(DocumentKind::fullInvoice);
  settle();
  EXPECT_EQ(controller->state().kind, DocumentKind::saleReceiptA4);
  for (const auto& r : requests) {
    EXPECT_FALSE(r.options.includeBalance);
    EXPECT_FALSE(r.options.invoice.has_value());
  }
}

TEST_F(DocumentPreview, InvoiceNumberIsGivenOnce) {
  auto numbers = std::make_shared<InvoiceNumberService>(prefs, std::make_shared<NoLocalNumbers>());
  auto writer = std::make_shared<MemoryWriter>();
  controller->setInvoiceNumbering(numbers, writer);
  controller->load(1);
  settle();
  controller->setKind(DocumentKind::fullInvoice);
  settle();
  EXPECT_FALSE(requests.back().options.invoice->invoiceNumber.has_value()) << "the preview is a draft";
  std::optional<bool> numbered;
  controller->ensureInvoiceNumber([&](bool ok) { numbered = ok; });
  // Nothing runs the event loop between the call and this check: with local numbering the callback
  // is answered before ensureInvoiceNumber returns.
  ASSERT_EQ(numbered, std::optional<bool>(true)) << "a ready number answers at once";
  const QString number = *controller->state().transaction->invoiceNumber;
  EXPECT_TRUE(number.startsWith(QLatin1Char('F')));
  EXPECT_TRUE(controller->state().transaction->invoiceIssuedAt.has_value());
  EXPECT_EQ(requests.back().options.invoice->invoiceNumber, number) << "rebuilt at once with the number";
  numbered.reset();
  // The sale has its number now, so the second call reports success without going to the writer;
  // the count stays at 1.
  controller->ensureInvoiceNumber([&](bool ok) { numbered = ok; });
  EXPECT_EQ(numbered, std::optional<bool>(true));
  EXPECT_EQ(writer->calls, 1);
  EXPECT_EQ(*controller->state().transaction->invoiceNumber, number);
}

// A linked device asks its computer without holding the screen; the number
// lands when the answer comes, and never on a sale loaded meanwhile.
TEST_F(DocumentPreview, ALinkedDeviceWaitsForItsComputerWithoutHoldingTheScreen) {
  // Sends numbering to the paired computer, here LaterHost, instead of the local counter.
  prefs.setString(QStringLiteral("session.mode"), QStringLiteral("linked"));
  auto host = std::make_shared<LaterHost>();
  auto writer = std::make_shared<MemoryWriter>();
  controller->setInvoiceNumbering(
      std::make_shared<InvoiceNumberService>(prefs, std::make_shared<NoLocalNumbers>(), nullptr, host), writer);
  struct Case {
    const char* name;
    bool loadAnotherSale;
    bool numbered;
  };
  // Both rounds begin with sale 1 unnumbered: MemoryWriter leaves the stored sale as it was, so
  // load(1) brings it back without the number of the first round.
  for (const Case& c : {Case{"answered", false, true}, Case{"another sale meanwhile", true, false}}) {
    SCOPED_TRACE(c.name);
    controller->load(1);
    settle();
    controller->setKind(DocumentKind::fullInvoice);
    settle();
    writer->calls = 0;
    std::optional<bool> numbered;
    controller->ensureInvoiceNumber([&](bool ok) { numbered = ok; });
    EXPECT_FALSE(numbered.has_value()) << "returned before the computer answered";
    EXPECT_TRUE(controller->state().assigningInvoiceNumber);
    // Sale 3 takes the screen while the request for sale 1 is open. The late answer must then
    // report false, write nothing and still clear the assigning flag.
    if (c.loadAnotherSale) {
      data->sales.insert(3, sale(3));
      controller->load(3);
      settle();
    }
    host->answer(QStringLiteral("F01260077"));
    settle();
    ASSERT_TRUE(numbered.has_value());
    EXPECT_EQ(*numbered, c.numbered);
    EXPECT_EQ(writer->calls, c.numbered ? 1 : 0);
    EXPECT_FALSE(controller->state().assigningInvoiceNumber);
    if (c.numbered) {
      EXPECT_EQ(controller->state().transaction->invoiceNumber, QStringLiteral("F01260077"));
    }
  }
}
