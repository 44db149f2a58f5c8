// The till's scans looked up off the UI thread, as the program's till does:
// the code's read on a read worker, the line added when its answer is back,
// in the order scanned, into the cart scanned into, and paid by an F10
// pressed before the answer.

#include "sales_screens_fixture.h"

#include <QPointer>
#include <QRect>
#include <QTest>
#include <cstring>
#include <sqlite3.h>

#include "data/db/read_worker.h"
#include "sales/sale_writer.h"
#include "sales/screens/camera_scan_to_cart_screen.h"
#include "sales/screens/sale_screen.h"
#include "sales/screens/wholesale_screen.h"
#include "catalog/screens/product_picker_panel.h"
#include <QLineEdit>

namespace pos::test {
namespace {

class TillLookupTest : public TillFixture {
 protected:
  void SetUp() override {
    TillFixture::SetUp();
    lookups = ReadWorker::makeFor(db);
  }
  void TearDown() override {
    screen.reset();
    carts.reset();
    lookups.reset();
    TillFixture::TearDown();
  }
  // The carts over services whose scans are looked up by `later` (the read
  // worker's lookup unless given); sales written off the UI thread.
  void useLookup(BarcodeLookupLater later = {}) {
    screen.reset();
    services.findByBarcodeLater = later ? std::move(later) : barcodeLookupLaterOf(lookups, products);
    services.saleWriter = std::make_shared<SaleWriter>(db.filePath());
    carts = std::make_unique<SaleCartsController>(services, prefs);
    carts->setAccount(kTillStore);
    env.carts = carts.get();
  }
  SaleScreen& openSale() {
    screen = std::make_unique<SaleScreen>(env);
    screen->resize(1280, 720);
    screen->show();
    settle();
    screen->setFocus();
    return *screen;
  }
  // A scanner: one key every 5 ms, then Enter. QTest's keys turn no event
  // loop: the lookup's answer is not in yet when this returns.
  void scan(const QString& code) {
    for (QChar ch : code) {
      micros += 5000;
      QTest::keyClick(screen.get(), ch.toLatin1());
    }
    micros += 5000;
    QTest::keyClick(screen.get(), Qt::Key_Return);
  }
  // A code typed (or scanned) into the picker's search field, then Enter.
  void enterInPicker(ProductPickerPanel& picker, const QString& code) {
    picker.searchField()->setText(code);
    QTest::keyClick(picker.searchField(), Qt::Key_Return);
  }
  bool allApplied() { return screen->scansWaiting() == 0 && lookups->pendingJobs() == 0; }
  // The "sell anyway" question is held in `question` until the test answers it.
  void holdStockQuestions(std::function<void(bool)>& question) {
    struct HeldQuestionUi : ForwardingUi {
      using ForwardingUi::ForwardingUi;
      std::function<void(bool)>* held = nullptr;
      void confirmSellAnyway(const QString&, const QString&, std::function<void(bool)> answer) override {
        *held = std::move(answer);
      }
    };
    env.makeUi = [this, &question](QWidget*) {
      auto u = std::make_unique<HeldQuestionUi>(ui);
      u->held = &question;
      return u;
    };
  }
  QList<qint64> linesOf(const SaleCart& cart) {
    QList<qint64> out;
    for (const OrderedProduct& line : cart.lines) out << line.productId << line.quantity;
    return out;
  }

  std::shared_ptr<ReadWorker> lookups;
  std::unique_ptr<SaleScreen> screen;
};

// Counts the barcode lookups the till's own connection runs.
struct BarcodeReadsOn {
  explicit BarcodeReadsOn(AppDatabase& db) : db_(db) {
    sqlite3_trace_v2(
        db.db(), SQLITE_TRACE_STMT,
        [](unsigned, void* out, void* stmt, void*) -> int {
          const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
          if (sql && std::strstr(sql, "likelihood(\"barcode")) ++*static_cast<int*>(out);
          return 0;
        },
        &reads);
  }
  ~BarcodeReadsOn() { sqlite3_trace_v2(db_.db(), 0, nullptr, nullptr); }
  AppDatabase& db_;
  int reads = 0;
};

// With a year's catalogue a scan's read may wait on the disk: the window
// does not wait with it.
TEST_F(TillLookupTest, AScanIsLookedUpOnTheReadWorkerNotTheTillsConnection) {
  const qint64 milk = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  useLookup();
  openSale();
  BarcodeReadsOn trace(db);
  scan(QStringLiteral("6130000000017"));
  EXPECT_EQ(screen->scansWaiting(), 1) << "the line waits for the worker's answer";
  ASSERT_TRUE(waitUntil([&] { return allApplied(); }));
  EXPECT_EQ(trace.reads, 0) << "the code was read on the UI thread";
  EXPECT_EQ(linesOf(carts->activeCart()), (QList<qint64>{milk, 1}));
  EXPECT_EQ(ui.infoBars.value(0), translate(QStringLiteral("productAddedToCart")));
}

// A worker whose connection cannot open (its file gone) leaves the scan to
// the till's own connection: the line is still added.
TEST_F(TillLookupTest, AScanTheWorkerCouldNotReadIsLookedUpInPlace) {
  const qint64 milk = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  lookups = std::make_shared<ReadWorker>(elsewhere.filePath(QStringLiteral("missing/store.db")));
  useLookup();
  openSale();
  scan(QStringLiteral("6130000000017"));
  ASSERT_TRUE(waitUntil([&] { return allApplied(); }));
  EXPECT_EQ(linesOf(carts->activeCart()), (QList<qint64>{milk, 1}));
  EXPECT_EQ(ui.infoBars.value(0), translate(QStringLiteral("productAddedToCart")));
}

// The camera's page reads its codes there too.
TEST_F(TillLookupTest, ACameraScanIsLookedUpOnTheReadWorker) {
  const qint64 milk = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  useLookup();
  CameraScanToCartScreen camera(env);
  camera.resize(800, 600);
  camera.show();
  settle();
  BarcodeReadsOn trace(db);
  camera.processCode(QStringLiteral("6130000000017"));
  EXPECT_FALSE(camera.lastProduct().has_value());
  ASSERT_TRUE(waitUntil([&] { return camera.lastProduct().has_value() && lookups->pendingJobs() == 0; }));
  EXPECT_EQ(trace.reads, 0) << "the code was read on the UI thread";
  EXPECT_EQ(linesOf(carts->activeCart()), (QList<qint64>{milk, 1}));
}

// Codes scanned one after the other end up in the cart in that order,
// whatever order their answers come back in; the repeat guard and the
// unknown code's offer work as with a lookup in place.
TEST_F(TillLookupTest, QuickScansAreAppliedInTheOrderScanned) {
  const qint64 tea = addProduct(QStringLiteral("Thé vert"), 300, 10, QStringLiteral("6130000000024"));
  const qint64 milk = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  const qint64 rice = addProduct(QStringLiteral("Riz"), 200, 10, QStringLiteral("6130000000031"));
  // A lookup whose answers are held and given back last first.
  struct Held {
    QPointer<QObject> receiver;
    Result<std::optional<Product>> found;
    std::function<void(Result<std::optional<Product>>)> done;
  };
  std::vector<Held> held;
  const BarcodeLookupLater reversed = [&](QObject* receiver, const QString& owner, const QString& code,
                                          std::function<void(Result<std::optional<Product>>)> done) {
    held.push_back({receiver, services.findByBarcode(owner, code), std::move(done)});
  };
  struct Case {
    const char* what;
    bool reverse;
  };
  for (const Case c : {Case{"on the read worker", false}, Case{"answers back last first", true}}) {
    SCOPED_TRACE(c.what);
    ui.notFound.clear();
    useLookup(c.reverse ? reversed : BarcodeLookupLater{});
    openSale();
    micros += 2'000'000;
    scan(QStringLiteral("6130000000024"));
    scan(QStringLiteral("6130000000017"));
    micros += 500'000;  // the same code within a second: the scanner bounced
    scan(QStringLiteral("6130000000017"));
    scan(QStringLiteral("6139999999999"));
    scan(QStringLiteral("6130000000031"));
    micros += 1'500'000;
    scan(QStringLiteral("6130000000024"));
    EXPECT_EQ(screen->scansWaiting(), 5);
    EXPECT_TRUE(carts->activeCart().lines.isEmpty());
    if (c.reverse) {
      ASSERT_EQ(held.size(), 5u);
      for (auto h = held.rbegin(); h != held.rend(); ++h)
        if (h->receiver) h->done(h->found);
      held.clear();
    }
    ASSERT_TRUE(waitUntil([&] { return allApplied(); }));
    EXPECT_EQ(linesOf(carts->activeCart()), (QList<qint64>{tea, 2, milk, 1, rice, 1}));
    EXPECT_EQ(ui.notFound, QStringList{QStringLiteral("6139999999999")});
    carts->clearActiveCart();
  }
}

// A stock question opened by one code, scanned or entered in the picker, is
// answered before the scans after it are applied: the line it asks about
// keeps its place.
TEST_F(TillLookupTest, TheStockQuestionOfACodeIsAnsweredBeforeTheNextScan) {
  const qint64 none = addProduct(QStringLiteral("Sucre"), 120, 0, QStringLiteral("6130000000048"));
  const qint64 milk = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  for (const bool inPicker : {false, true}) {
    SCOPED_TRACE(inPicker ? "entered in the picker" : "scanned");
    std::function<void(bool)> question;
    holdStockQuestions(question);
    useLookup();
    openSale();
    if (inPicker) {
      enterInPicker(*screen->pickerPanel(), QStringLiteral("6130000000048"));
      screen->setFocus();
    } else {
      scan(QStringLiteral("6130000000048"));
    }
    scan(QStringLiteral("6130000000017"));
    ASSERT_TRUE(waitUntil([&] { return question && lookups->pendingJobs() == 0; }));
    settle();
    EXPECT_TRUE(carts->activeCart().lines.isEmpty()) << "the next scan waits for the question";
    EXPECT_EQ(screen->scansWaiting(), 2);
    question(true);  // "Sell anyway"
    ASSERT_TRUE(waitUntil([&] { return allApplied(); }));
    EXPECT_EQ(linesOf(carts->activeCart()), (QList<qint64>{none, 1, milk, 1}));
    if (inPicker)
      EXPECT_EQ(screen->pickerPanel()->searchField()->text(), QStringLiteral("6130000000048"))
          << "kept after a question";
    carts->clearActiveCart();  // the carts are kept for the next controller
  }
}

// F10 pressed while the scans before it are still looked up sells them.
TEST_F(TillLookupTest, F10RightAfterAScanSellsTheScannedLines) {
  const qint64 tea = addProduct(QStringLiteral("Thé vert"), 300, 10, QStringLiteral("6130000000024"));
  const qint64 milk = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  useLookup();
  openSale();
  scan(QStringLiteral("6130000000024"));
  scan(QStringLiteral("6130000000017"));
  QTest::keyClick(screen.get(), Qt::Key_F10);
  micros += 2'000'000;
  scan(QStringLiteral("6130000000024"));  // the next customer's
  ASSERT_TRUE(waitUntil([&] { return allApplied() && !carts->salePending(); }));
  settle();
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM \"Transaction\"")), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM \"OrderedProduct\"")), 2);
  EXPECT_EQ(stockOf(tea), 9);
  EXPECT_EQ(stockOf(milk), 19);
  EXPECT_EQ(linesOf(carts->activeCart()), (QList<qint64>{tea, 1})) << "the scan after F10 is the next sale's";
  EXPECT_TRUE(ui.errorBars.isEmpty()) << ui.errorBars.join(' ').toStdString();
}

// A cart's tab pressed while a scan is still looked up: the line goes to
// the cart it was scanned into, and the tab's cart then becomes the active one.
TEST_F(TillLookupTest, AScanThenACartSwitchPutsTheLineInTheCartScannedInto) {
  const qint64 milk = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  useLookup();
  carts->addCart();
  const qint64 first = carts->state().carts[0].id;
  const qint64 second = carts->state().carts[1].id;
  carts->selectCart(first);
  openSale();
  scan(QStringLiteral("6130000000017"));
  const QList<OpenCartTab*> tabs = screen->tabsBar()->tabs();
  ASSERT_EQ(tabs.size(), 2);
  OpenCartTab* target = tabs[1];
  const QRect close = target->closeButton()->geometry();
  const QPoint spot(close.center().x() < target->width() / 2 ? target->width() - 20 : 20, target->height() / 2);
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, spot);
  ASSERT_TRUE(waitUntil([&] { return allApplied(); }));
  EXPECT_EQ(carts->state().activeCartId, second);
  EXPECT_TRUE(carts->activeCart().lines.isEmpty());
  ASSERT_EQ(carts->state().carts.size(), 2);
  EXPECT_EQ(linesOf(carts->state().carts[0]), (QList<qint64>{milk, 1}));
  settle();
  grab(screen.get(), QStringLiteral("till_scan_then_cart_switch"));
}

// A lookup whose answers are held until given back, last first.
struct HeldLookups {
  struct Held {
    QPointer<QObject> receiver;
    Result<std::optional<Product>> found;
    std::function<void(Result<std::optional<Product>>)> done;
  };
  BarcodeLookupLater lookup(const SalesServices& services) {
    return [this, &services](QObject* receiver, const QString& owner, const QString& code,
                             std::function<void(Result<std::optional<Product>>)> done) {
      held.push_back({receiver, services.findByBarcode(owner, code), std::move(done)});
    };
  }
  void answerLastFirst() {
    for (auto h = held.rbegin(); h != held.rend(); ++h)
      if (h->receiver) h->done(h->found);
    held.clear();
  }
  std::vector<Held> held;
};

// A code entered in the picker's search joins the scans: read on the
// worker, not the till's connection, and put in the cart in the order
// entered between the scanner's codes, whatever order the answers come in.
TEST_F(TillLookupTest, ACodeEnteredInThePickerIsLookedUpOnTheWorkerInTheOrderOfTheScans) {
  const qint64 tea = addProduct(QStringLiteral("Thé vert"), 300, 10, QStringLiteral("6130000000024"));
  const qint64 milk = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  const qint64 rice = addProduct(QStringLiteral("Riz"), 200, 10, QStringLiteral("6130000000031"));
  HeldLookups held;
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "answers back last first" : "on the read worker");
    useLookup(reverse ? held.lookup(services) : BarcodeLookupLater{});
    openSale();
    ProductPickerPanel* picker = screen->pickerPanel();
    ASSERT_TRUE(picker);
    BarcodeReadsOn trace(db);
    micros += 2'000'000;
    scan(QStringLiteral("6130000000024"));
    enterInPicker(*picker, QStringLiteral("6130000000017"));
    screen->setFocus();
    micros += 2'000'000;
    scan(QStringLiteral("6130000000031"));
    EXPECT_EQ(screen->scansWaiting(), 3);
    EXPECT_TRUE(carts->activeCart().lines.isEmpty());
    if (reverse) {
      ASSERT_EQ(held.held.size(), 3u);
      held.answerLastFirst();
    }
    ASSERT_TRUE(waitUntil([&] { return allApplied(); }));
    if (!reverse) {
      EXPECT_EQ(trace.reads, 0) << "a code was read on the UI thread";
    }
    EXPECT_EQ(linesOf(carts->activeCart()), (QList<qint64>{tea, 1, milk, 1, rice, 1}));
    EXPECT_TRUE(picker->searchField()->text().isEmpty()) << "the code added is cleared from the search";
    if (reverse) grab(screen.get(), QStringLiteral("till_picker_code_in_scan_order"));
    carts->clearActiveCart();
  }
}

// F10 pressed right after Enter in the picker sells the entered line; a
// code no product has is still searched as a name, as before.
TEST_F(TillLookupTest, F10RightAfterEnterInThePickerSellsTheLine) {
  const qint64 tea = addProduct(QStringLiteral("Thé vert"), 300, 10, QStringLiteral("6130000000024"));
  useLookup();
  openSale();
  ProductPickerPanel* picker = screen->pickerPanel();
  enterInPicker(*picker, QStringLiteral("6130000000024"));
  QTest::keyClick(picker->searchField(), Qt::Key_F10);
  ASSERT_TRUE(waitUntil([&] { return allApplied() && !carts->salePending(); }));
  settle();
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM \"OrderedProduct\"")), 1);
  EXPECT_EQ(stockOf(tea), 9);
  EXPECT_TRUE(carts->activeCart().lines.isEmpty());

  enterInPicker(*picker, QStringLiteral("6139999999999"));
  ASSERT_TRUE(waitUntil([&] { return allApplied() && picker->controller().state().query == "6139999999999"; }));
  EXPECT_TRUE(carts->activeCart().lines.isEmpty());
  EXPECT_TRUE(ui.notFound.isEmpty()) << "the picker searches; the create offer is the scanner's";
  EXPECT_EQ(picker->searchField()->text(), QStringLiteral("6139999999999"));
}

// The wholesale invoice's scans and picker codes: read on the worker, in
// order, into the invoice they were entered in, and sold by a sell pressed
// before their answers.
TEST_F(TillLookupTest, WholesaleCodesAreLookedUpOnTheWorkerIntoTheirInvoiceInOrder) {
  const qint64 tea = addProduct(QStringLiteral("Thé vert"), 300, 10, QStringLiteral("6130000000024"));
  const qint64 milk = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  const qint64 rice = addProduct(QStringLiteral("Riz"), 200, 10, QStringLiteral("6130000000031"));
  HeldLookups held;
  std::optional<QString> typed;
  env.askBarcode = [&](std::function<void(std::optional<QString>)> answer) { answer(typed); };
  const auto linesOfInvoice = [](const WholesaleInvoice& invoice) {
    QList<qint64> out;
    for (const WholesaleLine& l : invoice.lines) out << *l.product.id << l.quantity;
    return out;
  };
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "answers back last first" : "on the read worker");
    screen.reset();
    services.findByBarcodeLater = reverse ? held.lookup(services) : barcodeLookupLaterOf(lookups, products);
    services.saleWriter = std::make_shared<SaleWriter>(db.filePath());
    invoices = std::make_unique<WholesaleInvoicesController>(services, prefs);
    invoices->setAccount(kTillStore);
    env.invoices = invoices.get();
    WholesaleScreen wholesale(env);
    wholesale.resize(1280, 760);
    wholesale.show();
    settle();
    ASSERT_TRUE(wholesale.pickerPanel());
    BarcodeReadsOn trace(db);
    const qint64 first = invoices->state().activeId;
    const qsizetype invoicesBefore = invoices->state().invoices.size();
    typed = QStringLiteral("6130000000024");
    wholesale.scanBarcode();
    enterInPicker(*wholesale.pickerPanel(), QStringLiteral("6130000000017"));
    QTest::mouseClick(wholesale.newInvoiceButton(), Qt::LeftButton);
    typed = QStringLiteral("6130000000031");
    wholesale.scanBarcode();
    EXPECT_EQ(wholesale.scansWaiting(), 3);
    if (reverse) {
      ASSERT_EQ(held.held.size(), 3u);
      held.answerLastFirst();
    }
    ASSERT_TRUE(waitUntil([&] { return wholesale.scansWaiting() == 0 && lookups->pendingJobs() == 0; }));
    if (!reverse) {
      EXPECT_EQ(trace.reads, 0) << "a code was read on the UI thread";
    }
    ASSERT_EQ(invoices->state().invoices.size(), invoicesBefore + 1);
    EXPECT_NE(invoices->state().activeId, first);
    for (const WholesaleInvoice& invoice : invoices->state().invoices) {
      if (invoice.id == first) {
        EXPECT_EQ(linesOfInvoice(invoice), (QList<qint64>{tea, 1, milk, 1}));
      }
    }
    EXPECT_EQ(linesOfInvoice(invoices->state().activeInvoice()), (QList<qint64>{rice, 1}));
    if (reverse) grab(&wholesale, QStringLiteral("wholesale_codes_in_scan_order"));

    // Sold right after a scan: the sale has the scanned line.
    typed = QStringLiteral("6130000000024");
    wholesale.scanBarcode();
    wholesale.sell(false);
    if (reverse) held.answerLastFirst();
    ASSERT_TRUE(waitUntil([&] { return wholesale.scansWaiting() == 0 && !invoices->salePending(); }));
    settle();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM \"OrderedProduct\" WHERE productId = ") +
                    QString::number(tea)),
              reverse ? 2 : 1);
    EXPECT_TRUE(ui.errorBars.isEmpty()) << ui.errorBars.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace pos::test
