// The till's sales written off the UI thread: the cart held until the
// answer and what is scanned meanwhile added after it, a failure keeping the
// cart, quitting storing a pending sale, and the rows stored exactly as the
// in-place write stores them.

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <memory>
#include <optional>

#include "catalog/product_repository.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_local_data_source.h"
#include "cloud/queued_action_repository_impl.h"
#include "sales/sale_messages.h"
#include "sales/sale_writer.h"
#include "sales/wholesale_invoices.h"
#include "sales_fixture.h"

namespace pos::test {
namespace {

// Holds the store file's write lock from a connection of its own, as another
// writer of the process would, until released.
class WriteLockHolder {
 public:
  explicit WriteLockHolder(const QString& path) {
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would leave it until the
    // first write statement. From here to the COMMIT no other connection can write to the file.
    held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // The lock is given up before the connection closes. Being in the destructor, this also happens
  // when a failed ASSERT leaves the test early.
  ~WriteLockHolder() {
    release();
    sqlite3_close_v2(db_);
  }
  bool held() const { return held_; }
  void release() {
    // Commits only while the transaction is open, so the destructor's call after an explicit
    // release does nothing.
    if (held_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    held_ = false;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

// The base fixture's services have no writer, and the flows then store a sale before they return.
// With the writer added here a sale stays pending until its answer is delivered, so a test has to
// wait before it looks at the result.
class SaleWriterTest : public SalesFixture {
 protected:
  // The order matters: the base opens the store and fills the services, the lookup and the writer
  // are added to them, and only then is the controller built from the complete set.
  void SetUp() override {
    SalesFixture::SetUp();
    services.findByBarcode = barcodeLookupOf(
        std::make_shared<ProductRepositoryImpl>(CloudGate{}, std::make_shared<ProductLocalDataSource>(db)));
    // The writer is given the path of the store file, not the open db. That is what lets a test
    // point another writer at a copy of the store.
    services.saleWriter = std::make_shared<SaleWriter>(db.filePath(), syncedClock);
    carts = std::make_unique<SaleCartsController>(services, prefs);
    carts->setAccount(kStore);
  }
  // The controller goes first, then the fixture's hold on the writer, and the base comes last, so
  // a sale still pending when a test ends has its store until it is written.
  void TearDown() override {
    carts.reset();
    services.saleWriter.reset();
    SalesFixture::TearDown();
  }
  bool answered() {
    // Waiting this way runs the event loop, which brings the writer's answer. After 10 seconds
    // without one it gives up and returns false, so callers assert on it.
    return QTest::qWaitFor([&] { return !carts->salePending(); }, 10000);
  }
  // The last row of a sale's transaction fails: everything before it goes too.
  void refuseCustomerAccountRows() {
    // The trigger is part of the file's schema, not a temporary one of this connection, so it also
    // stops inserts made through the writer. It stays until a test drops it.
    db.exec(
        QStringLiteral("CREATE TRIGGER refuse_balance BEFORE INSERT ON \"CustomerAccount\" "
                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  }
  void setBarcode(qint64 productId, const QString& code) {
    // addProduct gives no barcode, so a product that is to be found by a scan needs this first.
    db.run(QStringLiteral("UPDATE \"Product\" SET barcode = ? WHERE id = ?"), {code, productId});
  }
  // Held by pointer so that a test can destroy it midway, as the quitting test does.
  std::unique_ptr<SaleCartsController> carts;
};

// The lock held by the test keeps the sale pending for as long as the test wants. Every cart
// operation is tried in that time and must leave the state alone; then the lock is released and
// the answer is checked.
TEST_F(SaleWriterTest, ASaleBehindAnotherWriterAnswersAfterItAndItsCartIsHeldMeanwhile) {
  const qint64 tea = addProduct(QStringLiteral("Tea"), 10, 200);
  const qint64 jam = addProduct(QStringLiteral("Jam"), 10, 300);
  carts->addOrSetProductQuantity(product(tea), 2);
  carts->addCart();
  carts->addOrSetProductQuantity(product(jam), 1);
  // Carts are selected by id. This goes back to the first cart, the one with the tea, so the
  // second stays in the background with its jam.
  carts->selectCart(1);
  const SaleCartsState before = carts->state();

  // Must be taken before the sale starts, otherwise the writer could finish before the edits below
  // are tried.
  WriteLockHolder other(db.filePath());
  ASSERT_TRUE(other.held());
  completeQuickCashSale(ui, *carts);
  ASSERT_TRUE(carts->salePending());
  // Taken after the sale has started, since the quick cash sale itself fills in the payment: 2 x
  // 200 = 400 received in cash. Comparing with the earlier snapshot would fail on those two
  // fields.
  const SaleCartsState held = carts->state();
  EXPECT_EQ(held.activeCart().paymentMethod, "cash");
  EXPECT_EQ(held.activeCart().receivedAmount, 400);

  // No second payment, no edit, no other cart while the first is written.
  completeQuickCashSale(ui, *carts);
  // A sale refused because another is pending is answered at once, which is why the helper that
  // expects an immediate answer can be used here.
  EXPECT_FALSE(checkoutSale(ui, *carts));
  // Each of these calls would show in the state if it got through, for instance a quantity of 5 or
  // 3 in place of 2, customer 42, or a different number of carts.
  carts->addOrSetProductQuantity(product(tea), 5);
  carts->setLineQuantityAt(0, 3);
  carts->removeLine(carts->activeCart().lines.first());
  carts->setCustomerId(42);
  carts->clearActiveCart();
  carts->selectCart(2);
  carts->addCart();
  carts->removeActiveCart();
  carts->clearAllCarts();
  // A scan meanwhile changes nothing yet and says nothing: it is kept for after the answer.
  addProductUnitToCart(ui, *carts, product(jam));
  EXPECT_TRUE(ui.errorBars.isEmpty()) << ui.errorBars.join(' ').toStdString();
  EXPECT_EQ(carts->state(), held);
  EXPECT_EQ(carts->state().carts.size(), before.carts.size());
  EXPECT_TRUE(ui.infoBars.isEmpty());
  EXPECT_TRUE(ui.errorDialogs.isEmpty()) << ui.errorDialogs.join(' ').toStdString();

  other.release();
  ASSERT_TRUE(answered());
  EXPECT_TRUE(ui.errorDialogs.isEmpty()) << ui.errorDialogs.join(' ').toStdString();
  // One bar for the sale and one for the kept scan, in that order: the scan is added only once the
  // sale has been answered.
  ASSERT_EQ(ui.infoBars.size(), 2);
  EXPECT_EQ(ui.infoBars.at(1), translate(QStringLiteral("productAddedToCart")));
  ASSERT_TRUE(carts->lastSavedSale().has_value());
  const QString number = carts->lastSavedSale()->receiptNumber.value_or(QString());
  EXPECT_FALSE(number.isEmpty());
  EXPECT_TRUE(ui.infoBars.first().startsWith(translate(QStringLiteral("saleDone"))));
  EXPECT_TRUE(ui.infoBars.first().contains(number)) << ui.infoBars.first().toStdString();
  // A single transaction shows that neither of the two further payment attempts was queued behind
  // the first.
  EXPECT_EQ(count(QStringLiteral("Transaction")), 1);
  EXPECT_EQ(count(QStringLiteral("OrderedProduct")), 1);
  // Tea went from 10 to 8 by the 2 sold. Jam is still 10, since a scan only fills a cart and takes
  // nothing from stock.
  EXPECT_EQ(stockOf(tea), 8);
  EXPECT_EQ(stockOf(jam), 10);
  // The sold cart holds only the scan and the other one is as it was; both usable again.
  ASSERT_EQ(carts->activeCart().lines.size(), 1);
  EXPECT_EQ(carts->activeCart().lines.first().productId, jam);
  EXPECT_EQ(carts->activeCart().lines.first().quantity, 1);
  ASSERT_EQ(carts->state().carts.size(), 2);
  EXPECT_EQ(carts->state().carts.at(1), before.carts.at(1));
  // The kept jam and this tea are sold together, so tea goes from 8 to 7 and jam from 10 to 9.
  carts->addOrSetProductQuantity(product(tea), 1);
  completeQuickCashSale(ui, *carts);
  ASSERT_TRUE(answered());
  EXPECT_EQ(count(QStringLiteral("Transaction")), 2);
  EXPECT_EQ(stockOf(tea), 7);
  EXPECT_EQ(stockOf(jam), 9);
}

// The products of a cart's lines with their quantities, in order.
QList<QPair<qint64, qint64>> linesOf(const SaleCart& cart) {
  QList<QPair<qint64, qint64>> out;
  for (const OrderedProduct& l : cart.lines) out.append({l.productId, l.quantity});
  return out;
}

// No lock is needed here. The answer is taken in by the event loop, and nothing runs it between
// the sale and answered(), so all five additions fall in the pending time.
TEST_F(SaleWriterTest, WhatIsScannedWhileASaleIsWrittenGoesInOrderToTheNextCustomersCartAfterTheAnswer) {
  const qint64 tea = addProduct(QStringLiteral("Tea"), 10, 200);
  const qint64 jam = addProduct(QStringLiteral("Jam"), 10, 300);
  const qint64 soap = addProduct(QStringLiteral("Soap"), 10, 120);
  setBarcode(tea, QStringLiteral("6130001"));
  setBarcode(jam, QStringLiteral("6130002"));
  carts->addOrSetProductQuantity(product(tea), 2);
  completeQuickCashSale(ui, *carts);
  ASSERT_TRUE(carts->salePending());
  const SaleCartsState held = carts->state();

  // The next customer's items, the first ones before the answer came.
  scanBarcodeToCart(ui, *carts, QStringLiteral("6130002"));
  // With notify off this one is added without an info bar, which matters for the count of bars
  // below.
  addProductUnitToCart(ui, *carts, product(soap), false);    // a tile
  scanBarcodeToCart(ui, *carts, QStringLiteral("4000000"));  // no product has it
  scanBarcodeToCart(ui, *carts, QStringLiteral("6130002"));
  scanBarcodeToCart(ui, *carts, QStringLiteral("6130001"));  // what was just sold
  // Nothing is looked up yet either: even the unknown code is not reported until the answer is in.
  EXPECT_EQ(carts->state(), held);
  EXPECT_TRUE(ui.infoBars.isEmpty());
  EXPECT_TRUE(ui.errorBars.isEmpty()) << ui.errorBars.join(' ').toStdString();
  EXPECT_TRUE(ui.notFound.isEmpty());

  ASSERT_TRUE(answered());
  // The sale is the first customer's cart alone.
  EXPECT_EQ(count(QStringLiteral("Transaction")), 1);
  // Read from the table itself, to show that none of the later scans slipped into the stored sale.
  const QList<RowMap> sold = db.select(QStringLiteral("SELECT productId, quantity FROM \"OrderedProduct\""));
  ASSERT_EQ(sold.size(), 1);
  EXPECT_EQ(sold.first().value(QStringLiteral("productId")).toLongLong(), tea);
  EXPECT_EQ(sold.first().value(QStringLiteral("quantity")).toLongLong(), 2);
  EXPECT_EQ(stockOf(jam), 10);
  // The emptied cart holds the scans in the order they came.
  ASSERT_EQ(carts->state().carts.size(), 1);
  // Jam was scanned first and fourth. The second time raises the quantity of its existing line, so
  // it keeps the first place with 2, before the soap and the tea.
  const QList<QPair<qint64, qint64>> expected = {{jam, 2}, {soap, 1}, {tea, 1}};
  ASSERT_EQ(linesOf(carts->activeCart()), expected);
  EXPECT_EQ(carts->activeCart().receivedAmount, 0) << "the sold cart's payment went with it";
  // Looked up after the answer: the stock the sale left.
  EXPECT_EQ(carts->activeCart().lines.at(2).stock, 8);
  EXPECT_EQ(ui.notFound, QStringList{QStringLiteral("4000000")});
  const QString added = translate(QStringLiteral("productAddedToCart"));
  // One bar for the sale and three for the found scans: jam twice and tea once. The silent tile
  // and the unknown code add none.
  ASSERT_EQ(ui.infoBars.size(), 4);
  EXPECT_TRUE(ui.infoBars.first().startsWith(translate(QStringLiteral("saleDone"))));
  EXPECT_EQ(ui.infoBars.mid(1), QStringList({added, added, added}));
  EXPECT_TRUE(ui.errorBars.isEmpty()) << ui.errorBars.join(' ').toStdString();
  EXPECT_TRUE(ui.errorDialogs.isEmpty()) << ui.errorDialogs.join(' ').toStdString();
}

// Here the kept scans can't go into the sold cart, because the sale fails and that cart must stay
// exactly as it was. They go to a new cart instead, which becomes the active one.
TEST_F(SaleWriterTest, WhatIsScannedWhileASaleFailsGoesToANewCartAndTheFailedOneStaysForAnotherTry) {
  const qint64 rice = addProduct(QStringLiteral("Rice"), 50, 500);
  const qint64 jam = addProduct(QStringLiteral("Jam"), 10, 300);
  setBarcode(jam, QStringLiteral("6130002"));
  const qint64 customerId = addCustomer(QStringLiteral("Ali"));
  carts->addOrSetProductQuantity(product(rice), 2);
  carts->setCustomerId(customerId);
  carts->setPaymentMethod(QStringLiteral("debt"));
  // The total is 2 x 500 = 1000 and 100 is paid, so the rest goes on the customer's account.
  // Without that the sale would write no account row and the trigger would not fire.
  carts->setReceivedAmount(100);
  const SaleCart failing = carts->activeCart();
  refuseCustomerAccountRows();

  // Empty means not answered yet, false means the sale failed. A plain bool could not tell the two
  // apart while waiting.
  std::optional<bool> sold;
  completeCheckoutSale(ui, *carts, {}, [&](bool ok) { sold = ok; });
  ASSERT_TRUE(carts->salePending());
  scanBarcodeToCart(ui, *carts, QStringLiteral("6130002"));
  scanBarcodeToCart(ui, *carts, QStringLiteral("4000000"));
  scanBarcodeToCart(ui, *carts, QStringLiteral("6130002"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sold.has_value(); }, 10000));
  EXPECT_FALSE(*sold);

  ASSERT_EQ(ui.errorDialogs.size(), 1);
  // The reason for the failure comes first, then after a blank line the notice that the scans are
  // in a new cart. That second part appears only when something was kept; the failure test without
  // scans gets the first sentence alone.
  EXPECT_EQ(ui.errorDialogs.first(), saleFailureText(Error::of(SaleError::customerAccountFailed)) +
                                         QStringLiteral("\n\n") + translate(QStringLiteral("keptScansInNewCart")));
  // The trigger fires on the account row only, so the zeros in the other tables show that their
  // rows were rolled back with it.
  for (const char* table : {"Transaction", "OrderedProduct", "StockMovement", "AccountMovement", "CustomerAccount"})
    EXPECT_EQ(count(QString::fromLatin1(table)), 0) << table;
  // The failed cart as it was, the scans in a new one, shown.
  ASSERT_EQ(carts->state().carts.size(), 2);
  EXPECT_EQ(carts->state().carts.first(), failing);
  EXPECT_NE(carts->activeCart().id, failing.id);
  EXPECT_EQ(linesOf(carts->activeCart()), (QList<QPair<qint64, qint64>>{{jam, 2}}));
  // The new cart belongs to the next customer and must not take over the debtor of the failed one.
  EXPECT_FALSE(carts->activeCart().customerId.has_value());
  EXPECT_EQ(ui.notFound, QStringList{QStringLiteral("4000000")});
  // One bar for each jam scan and none for a completed sale.
  EXPECT_EQ(ui.infoBars.size(), 2);

  // Mended, the failed cart sells without the next customer's items.
  db.exec(QStringLiteral("DROP TRIGGER refuse_balance"));
  const qint64 next = carts->activeCart().id;
  carts->selectCart(failing.id);
  // Cleared before the second try, or the wait below would end at once on the old answer.
  sold.reset();
  completeCheckoutSale(ui, *carts, {}, [&](bool ok) { sold = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return sold.has_value(); }, 10000));
  EXPECT_TRUE(*sold);
  // Rice drops from 50 to 48. Jam keeps its 10, as its two units are still only in the other cart.
  EXPECT_EQ(stockOf(rice), 48);
  EXPECT_EQ(stockOf(jam), 10);
  EXPECT_EQ(count(QStringLiteral("OrderedProduct")), 1);
  carts->selectCart(next);
  EXPECT_EQ(linesOf(carts->activeCart()), (QList<QPair<qint64, qint64>>{{jam, 2}}));
}

// Kept additions are limited in number. At the limit the ones already kept are untouched and each
// further one gets an error bar, so nothing is lost silently.
TEST_F(SaleWriterTest, PastItsBoundAScanWhileASaleIsWrittenIsRefusedAloudAndTheKeptOnesStay) {
  const qint64 tea = addProduct(QStringLiteral("Tea"), 10, 200);
  const qint64 jam = addProduct(QStringLiteral("Jam"), 500, 300);
  setBarcode(jam, QStringLiteral("6130002"));
  carts->addOrSetProductQuantity(product(tea), 1);
  completeQuickCashSale(ui, *carts);
  ASSERT_TRUE(carts->salePending());
  // Fills the bound exactly. All these scans are of one product, so the bound counts additions and
  // not distinct products.
  for (int i = 0; i < SaleCartsController::kMaxKeptAdds; ++i) scanBarcodeToCart(ui, *carts, QStringLiteral("6130002"));
  EXPECT_TRUE(ui.errorBars.isEmpty());
  scanBarcodeToCart(ui, *carts, QStringLiteral("6130002"));
  // Tiles and barcodes share the same bound, and the refusal is shown even though notify is off
  // for this call.
  addProductUnitToCart(ui, *carts, product(jam), false);
  const QString refused = translate(QStringLiteral("tooManyScansWhileSaving"));
  EXPECT_EQ(ui.errorBars, QStringList({refused, refused}));

  ASSERT_TRUE(answered());
  EXPECT_EQ(linesOf(carts->activeCart()), (QList<QPair<qint64, qint64>>{{jam, SaleCartsController::kMaxKeptAdds}}));
  // One bar for the sale and one for each kept scan.
  EXPECT_EQ(ui.infoBars.size(), 1 + SaleCartsController::kMaxKeptAdds);
  // Answered, the till takes scans at once again.
  scanBarcodeToCart(ui, *carts, QStringLiteral("6130002"));
  // No waiting here: with nothing pending the scan is in the cart when the call returns, one above
  // the bound.
  EXPECT_EQ(carts->activeQuantityOf(jam), SaleCartsController::kMaxKeptAdds + 1);
}

// The failure path with nothing scanned meanwhile. The state must come back equal as a whole,
// payment, customer and number of carts included, so that the cashier can simply try again.
TEST_F(SaleWriterTest, AFailedSaleShowsItsSentenceKeepsTheCartAndStoresNothing) {
  const qint64 rice = addProduct(QStringLiteral("Rice"), 50, 500);
  const qint64 customerId = addCustomer(QStringLiteral("Ali"));
  carts->addOrSetProductQuantity(product(rice), 2);
  carts->setCustomerId(customerId);
  carts->setPaymentMethod(QStringLiteral("debt"));
  carts->setReceivedAmount(100);
  const SaleCartsState before = carts->state();
  // The last row of the sale's transaction fails: everything before it goes too.
  db.exec(QStringLiteral("CREATE TRIGGER refuse_balance BEFORE INSERT ON \"CustomerAccount\" "
                         "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));

  std::optional<bool> sold;
  completeCheckoutSale(ui, *carts, {}, [&](bool ok) { sold = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return sold.has_value(); }, 10000));
  EXPECT_FALSE(*sold);
  EXPECT_FALSE(carts->salePending());
  ASSERT_EQ(ui.errorDialogs.size(), 1);
  EXPECT_EQ(ui.errorDialogs.first(), saleFailureText(Error::of(SaleError::customerAccountFailed)));
  EXPECT_EQ(carts->state(), before);
  for (const char* table : {"Transaction", "OrderedProduct", "StockMovement", "AccountMovement", "CustomerAccount"})
    EXPECT_EQ(count(QString::fromLatin1(table)), 0) << table;
  // The stock had to be taken down inside the same transaction, so 50 shows that the change was
  // undone as well.
  EXPECT_EQ(stockOf(rice), 50);

  // Once the fault is gone the same cart sells.
  db.exec(QStringLiteral("DROP TRIGGER refuse_balance"));
  sold.reset();
  completeCheckoutSale(ui, *carts, {}, [&](bool ok) { sold = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return sold.has_value(); }, 10000));
  EXPECT_TRUE(*sold);
  EXPECT_EQ(stockOf(rice), 48);
  // 2 x 500 = 1000 less the 100 paid leaves 900 owed, counted once although the sale was tried
  // twice.
  EXPECT_EQ(balanceOf(customerId), 900);
  EXPECT_TRUE(carts->activeCart().lines.isEmpty());
}

// Covers two ways out: destroying the controller and the writer with the answer still due, and
// asking a living controller to finish. In both the sale must be in the store and the scan must
// not reappear.
TEST_F(SaleWriterTest, QuittingWithASalePendingStoresItAndForgetsItsCart) {
  const qint64 tea = addProduct(QStringLiteral("Tea"), 5, 200);
  const qint64 jam = addProduct(QStringLiteral("Jam"), 5, 300);
  carts->addOrSetProductQuantity(product(tea), 3);
  completeQuickCashSale(ui, *carts);
  ASSERT_TRUE(carts->salePending());
  // Scanned meanwhile: not kept across a quit.
  addProductUnitToCart(ui, *carts, product(jam));
  // The program goes before the event loop brings the answer.
  carts.reset();
  // The rows are read right after this with no event loop run in between, so the sale has to be
  // stored by the time both objects are gone.
  services.saleWriter.reset();

  EXPECT_EQ(count(QStringLiteral("Transaction")), 1);
  EXPECT_EQ(stockOf(tea), 2);
  // A new controller over the same preferences stands for the next start of the program. A cart
  // still saved there would come back with its three teas and could be sold a second time.
  SaleCartsController next(services, prefs);
  next.setAccount(kStore);
  EXPECT_TRUE(next.activeCart().lines.isEmpty()) << "a sold cart is never restored to be sold again";
  const QString added = translate(QStringLiteral("productAddedToCart"));
  EXPECT_FALSE(ui.infoBars.contains(added));

  // Quitting with the window still there: the sale's answer now, the scan dropped.
  services.saleWriter = std::make_shared<SaleWriter>(db.filePath(), syncedClock);
  SaleCartsController quitting(services, prefs);
  quitting.setAccount(kStore);
  quitting.addOrSetProductQuantity(product(tea), 1);
  completeQuickCashSale(ui, quitting);
  ASSERT_TRUE(quitting.salePending());
  addProductUnitToCart(ui, quitting, product(jam));
  // Returns only when the answer has been handled, without the test waiting on the event loop. Tea
  // goes from 2 to 1, and the cart stays empty because the kept jam is dropped.
  quitting.finishPendingSale();
  EXPECT_FALSE(quitting.salePending());
  EXPECT_EQ(stockOf(tea), 1);
  EXPECT_TRUE(quitting.activeCart().lines.isEmpty());
  EXPECT_FALSE(ui.infoBars.contains(added)) << ui.infoBars.join(' ').toStdString();
}

// The same rules as for the till's carts, applied to the invoice screen: held while pending,
// restored whole on failure, emptied on success and not restored after a quit.
TEST_F(SaleWriterTest, AWholesaleInvoiceIsWrittenByTheWriterHeldUntilTheAnswerAndKeptWhenItFails) {
  const qint64 oil = addProduct(QStringLiteral("Oil"), 100, 50);
  db.run(QStringLiteral("UPDATE \"Product\" SET wholesaleQuantity = 10, wholesalePrice = 40 WHERE id = ?"), {oil});
  const qint64 customerId = addCustomer(QStringLiteral("Ali"));
  // Held by pointer so that it can be destroyed with a sale pending at the end of the test.
  auto invoices = std::make_unique<WholesaleInvoicesController>(services, prefs);
  invoices->setAccount(kStore);
  invoices->addProduct(product(oil));  // one pack: 10 x 40
  invoices->selectCustomer(customer(customerId));
  // 100 paid on 400 leaves 300 for the customer's account, so the sale writes the account row that
  // the trigger refuses.
  invoices->setPaidAmountText(QStringLiteral("100"));
  const WholesaleInvoicesState before = invoices->state();
  refuseCustomerAccountRows();
  // The outer optional tells whether an answer has come, the inner one whether there was a sale:
  // empty inside means it failed.
  std::optional<std::optional<Transaction>> sold;
  const auto sell = [&] {
    // Reset on each call, so a wait after it can't be satisfied by the answer to the previous try.
    sold.reset();
    sellActiveInvoice(ui, *invoices, [&](std::optional<Transaction> t) { sold = t; });
  };

  sell();
  ASSERT_TRUE(invoices->salePending());
  EXPECT_FALSE(sold.has_value());
  EXPECT_FALSE(invoices->state().canSave());
  // No edit, no other invoice, no second sale while it is written.
  invoices->addProduct(product(oil));
  invoices->setPaidAmountText(QStringLiteral("400"));
  invoices->clearCustomer();
  invoices->newInvoice();
  EXPECT_TRUE(invoices->saveActiveInvoice().error().is(SaleError::notReady));
  // The state also carries a saving flag, so the parts are compared one by one here and the whole
  // only after the answer.
  EXPECT_EQ(invoices->state().invoices, before.invoices);
  EXPECT_EQ(invoices->state().activeId, before.activeId);

  ASSERT_TRUE(QTest::qWaitFor([&] { return sold.has_value(); }, 10000));
  EXPECT_FALSE(sold->has_value());
  EXPECT_EQ(ui.errorDialogs, QStringList{saleFailureText(Error::of(SaleError::customerAccountFailed))});
  EXPECT_EQ(invoices->state(), before) << "the failed invoice stays for another try";
  for (const char* table : {"Transaction", "OrderedProduct", "StockMovement", "AccountMovement", "CustomerAccount"})
    EXPECT_EQ(count(QString::fromLatin1(table)), 0) << table;
  EXPECT_EQ(stockOf(oil), 100);

  // Mended, it sells and the answer empties it.
  db.exec(QStringLiteral("DROP TRIGGER refuse_balance"));
  sell();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sold.has_value(); }, 10000));
  ASSERT_TRUE(sold->has_value()) << ui.errorDialogs.join(' ').toStdString();
  EXPECT_EQ((*sold)->saleType, SaleType::wholesale);
  EXPECT_FALSE((*sold)->receiptNumber.value_or(QString()).isEmpty());
  // One pack holds 10 units, so stock goes from 100 to 90 and not to 99.
  EXPECT_EQ(stockOf(oil), 90);
  EXPECT_EQ(movementsOf(customerId).size(), 1);
  EXPECT_EQ(ui.infoBars, QStringList{translate(QStringLiteral("wholesaleSold"))});
  EXPECT_TRUE(invoices->state().activeInvoice().isBlank());
  EXPECT_FALSE(invoices->state().saving);

  // Quitting with one being written stores it and forgets the invoice.
  invoices->addProduct(product(oil));
  sell();
  ASSERT_TRUE(invoices->salePending());
  // Destroying the controller alone is enough: the counts below are read at once and already
  // include the sale. The second pack takes stock from 90 to 80.
  invoices.reset();
  EXPECT_EQ(count(QStringLiteral("Transaction")), 2);
  EXPECT_EQ(stockOf(oil), 80);
  WholesaleInvoicesController next(services, prefs);
  next.setAccount(kStore);
  EXPECT_TRUE(next.state().activeInvoice().lines.isEmpty()) << "a sold invoice is never restored to be sold again";
}

// Every row of the tables a sale writes, in table order, with the keys and
// times the sale made replaced by their place among the new rows.
class StoreRows {
 public:
  // Labels are numbered separately in each table, so adding a table here does not change the
  // labels of the others.
  static constexpr const char* kTables[] = {"Transaction", "OrderedProduct",  "Product",     "StockMovement",
                                            "AccountMovement", "CustomerAccount", "QueuedAction", "SyncChange"};

  // The rows there before the sale.
  explicit StoreRows(AppDatabase& db) {
    // Only the place of each row is remembered, not its content.
    for (const char* table : kTables)
      for (const RowMap& row : rows(db, table)) before_.insert(key(table, row));
  }

  // Works in two passes, because a cell may hold the key of a row in any of the tables, later ones
  // included; all labels must exist before the first cell is written. Old rows are listed too, so
  // a change to an existing one, such as a product's stock, shows in the comparison.
  QStringList after(AppDatabase& db) const {
    QHash<QString, QString> labels;
    for (const char* table : kTables) {
      int n = 0;
      for (const RowMap& row : rows(db, table)) {
        // Rows from before the sale have the same keys in both stores and need no label.
        if (before_.contains(key(table, row))) continue;
        // Generated keys only: a counter's small numbers would be found in any text.
        const QString id = row.value(QStringLiteral("id")).toString();
        // The number rises only for rows that get a label, so the first new sale is
        // <Transaction#1> in either store whatever its key.
        if (id.size() >= 10) labels.insert(id, QStringLiteral("<%1#%2>").arg(QLatin1String(table)).arg(++n));
      }
    }
    QStringList out;
    for (const char* table : kTables) {
      for (const RowMap& row : rows(db, table)) {
        QStringList cells;
        for (const auto& [column, value] : row) {
          // The first of these is the alias that rows() adds for the rowid. For a table with an
          // integer primary key it is the generated id again.
          if (column == QLatin1String("_row") || column == QLatin1String("seq")) continue;
          // The change log's time is SQLite's own clock, to the second.
          if (qstrcmp(table, "SyncChange") == 0 && column == QLatin1String("createdAt")) continue;
          // Written out so that a missing value and an empty text don't look the same.
          QString text = value.isNull() ? QStringLiteral("NULL") : value.toString();
          // Replaces inside the text and not just whole cells, so a key embedded in a longer value
          // is labelled as well.
          for (auto it = labels.cbegin(); it != labels.cend(); ++it) text.replace(it.key(), it.value());
          cells << column + QLatin1Char('=') + text;
        }
        out << QLatin1String(table) + QLatin1String(": ") + cells.join(QStringLiteral(", "));
      }
    }
    return out;
  }

 private:
  static QList<RowMap> rows(AppDatabase& db, const char* table) {
    // The explicit order fixes the numbering of the labels and the order of the output; without it
    // SQLite may return rows in any order.
    return db.select(QStringLiteral("SELECT rowid AS _row, * FROM \"%1\" ORDER BY rowid").arg(QLatin1String(table)));
  }
  static QString key(const char* table, const RowMap& row) {
    // The table name is part of the key, since the same rowid can occur in several tables:
    // Product/5 and Transaction/5 are different rows.
    return QLatin1String(table) + QLatin1Char('/') + row.value(QStringLiteral("_row")).toString();
  }
  QSet<QString> before_;
};

// Each case copies the store file, sells once through a writer on the copy and once in place on
// the original, then compares all rows with generated keys replaced by labels.
TEST_F(SaleWriterTest, TheWriterStoresTheRowsTheInPlaceWriteStores) {
  inDecember2026();  // one time for every row of both writes
  struct Case {
    const char* name;
    bool onCredit;   // a customer who pays part now
    bool wholesale;  // a pack at the wholesale price
    bool discount;   // a price edited below the catalog's
    bool cloud;      // the cloud actions queued beside the rows
    bool invoice = false;  // sold as a wholesale invoice
  };
  const Case cases[] = {
      {"retail", false, false, false, false},
      {"wholesale price", false, true, false, false},
      {"customer on credit", true, false, false, true},
      {"discount", false, false, true, false},
      {"retail in cloud mode", false, false, false, true},
      {"wholesale invoice", false, false, false, false, true},
      {"wholesale invoice on credit in cloud mode", true, false, true, true, true},
  };
  // The store is not emptied between cases. Each one adds its own products and takes its own
  // record of the rows already there, so labels start from 1 again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 tea = addProduct(QStringLiteral("Tea"), 40, 250);
    const qint64 soap = addProduct(QStringLiteral("Soap"), 40, 120);
    db.run(QStringLiteral("UPDATE \"Product\" SET wholesalePrice = 90, wholesaleQuantity = 6 WHERE id = ?"), {soap});
    const qint64 customerId = addCustomer(QStringLiteral("Ali"));

    SaleCartsController building(services, prefs);
    building.setAccount(kStore);
    building.addOrSetProductQuantity(product(tea), 3);
    building.addOrSetProductQuantity(product(soap), 2);
    // A copy of the cart, taken before the controller's own is cleared. Both sales start from this
    // one value.
    SaleCart cart = building.activeCart();
    building.clearActiveCart();
    if (c.wholesale) {
      cart.lines[1].saleUnit = SaleUnit::pack;
      cart.lines[1].price = cart.lines[1].wholesalePrice;
    }
    if (c.discount) cart.lines[0].price = 200;
    // Plain retail gives 3 x 250 + 2 x 120 = 990. The wholesale price makes it 750 + 2 x 90 = 930,
    // the discount 600 + 240 = 840. On credit half is paid, 495 of 990.
    qint64 total = 0;
    for (const OrderedProduct& l : cart.lines) total += l.price * l.quantity;
    cart.paymentMethod = c.onCredit ? QStringLiteral("debt") : QStringLiteral("cash");
    cart.receivedAmount = c.onCredit ? total / 2 : total;
    if (c.onCredit) cart.customerId = customerId;

    // The same store twice: one copy written in place, the other by the writer.
    ASSERT_TRUE(db.checkpoint().isSuccess());
    // The case's index makes the name, giving copy-0.db, copy-1.db and so on. QFile::copy does not
    // overwrite, so a repeated name would fail.
    const QString copy = QDir(dir.path()).filePath(QStringLiteral("copy-%1.db").arg(&c - cases));
    ASSERT_TRUE(QFile::copy(db.filePath(), copy));
    // One record serves both files: the copy was made before either sale and has the same rowids.
    const StoreRows rows(db);

    syncedClock->setCloudModeActive(c.cloud);
    auto server = std::make_shared<InProcessCloudServer>();
    InProcessCloudStore cloud(server);
    QueuedActionLocalDataSource queueTable(db);
    QueuedActionRepositoryImpl queue(
        queueTable, cloud, [] { return false; }, syncedClock);
    CloudGate sellGate = gate;
    // The gate holds only a pointer. The queue is declared before the services and controllers
    // that use the gate, so it is destroyed after them.
    if (c.cloud) sellGate.queue = &queue;
    // A copy, so the changes below do not reach the fixture's own services or the next case.
    SalesServices sell = services;
    sell.transactions = std::make_shared<TransactionRepositoryImpl>(sellGate, local);
    // The account's rows are stamped and queued as the program's are: the
    // seller's stamp, the sale's gate.
    auto sellAccounts =
        std::make_shared<CustomerAccountRepositoryImpl>(db, sellGate, [this] { return local->currentActor(); });
    sell.updateCustomerAccount = customerAccountUpdaterOf(sellAccounts);

    // The invoice as the wholesale screen builds it: a pack of each, the
    // price edited, part paid by a customer.
    const auto fillInvoice = [&](WholesaleInvoicesController& invoices) {
      invoices.setAccount(kStore);
      invoices.addProduct(product(tea));
      invoices.addProduct(product(soap));
      if (c.discount) {
        // Copied, not referenced, as updateLine changes the invoice it came from. Only the price
        // becomes 200; the quantity is passed back as it was.
        const WholesaleLine first = invoices.state().activeInvoice().lines.first();
        invoices.updateLine(first.id, first.quantity, 200);
      }
      if (c.onCredit) {
        invoices.selectCustomer(customer(customerId));
        invoices.setPaidAmountText(QStringLiteral("300"));
      }
    };

    // The writer's first: both read the same catalog before their sale.
    sell.saleWriter = std::make_shared<SaleWriter>(copy, syncedClock);
    SaleCartsController later(sell, prefs);
    WholesaleInvoicesController laterInvoices(sell, prefs);
    std::optional<QString> laterNumber;
    std::optional<bool> written;
    if (c.invoice) {
      fillInvoice(laterInvoices);
      sellActiveInvoice(ui, laterInvoices, [&](std::optional<Transaction> sold) {
        written = sold.has_value();
        if (sold) laterNumber = sold->receiptNumber;
      });
      EXPECT_FALSE(written.has_value()) << "answered later, by the writer";
      EXPECT_TRUE(laterInvoices.salePending());
    } else {
      later.setAccount(kStore);
      later.replaceActiveCart(cart);
      completeCheckoutSale(ui, later, {}, [&](bool ok) {
        written = ok;
        if (ok) laterNumber = later.lastSavedSale()->receiptNumber;
      });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, 10000));
    ASSERT_TRUE(*written) << ui.errorDialogs.join(' ').toStdString();
    // Without a writer the flows store in place and answer before they return, so the controllers
    // built below need no waiting.
    sell.saleWriter.reset();  // `later` keeps its own
    std::optional<QString> inPlaceNumber;
    if (c.invoice) {
      WholesaleInvoicesController inPlace(sell, prefs);
      fillInvoice(inPlace);
      std::optional<std::optional<Transaction>> sold;
      sellActiveInvoice(ui, inPlace, [&](std::optional<Transaction> t) { sold = t; });
      ASSERT_TRUE(sold.has_value() && sold->has_value()) << ui.errorDialogs.join(' ').toStdString();
      inPlaceNumber = (*sold)->receiptNumber;
      EXPECT_TRUE(laterInvoices.state().activeInvoice().lines.isEmpty());
      EXPECT_FALSE(laterInvoices.state().saving);
    } else {
      SaleCartsController inPlace(sell, prefs);
      inPlace.setAccount(kStore);
      inPlace.replaceActiveCart(cart);
      ASSERT_TRUE(checkoutSale(ui, inPlace)) << ui.errorDialogs.join(' ').toStdString();
      inPlaceNumber = inPlace.lastSavedSale()->receiptNumber;
      EXPECT_TRUE(later.activeCart().lines.isEmpty());
    }
    syncedClock->setCloudModeActive(false);

    // Both files hold the same earlier sales, so the next receipt number must come out the same.
    EXPECT_EQ(laterNumber, inPlaceNumber);
    AppDatabase copied;
    ASSERT_TRUE(copied.openAt(copy).isSuccess());
    const QString joined = rows.after(db).join(QLatin1Char('\n'));
    EXPECT_EQ(rows.after(copied).join(QLatin1Char('\n')).toStdString(), joined.toStdString());
    EXPECT_TRUE(joined.contains(QStringLiteral("<Transaction#1>"))) << "the sale is among the rows compared";
    // Checks that the case did what its flags say: account rows only on credit, queued actions
    // only in cloud mode. Two stores that both lacked them would still compare equal.
    EXPECT_EQ(joined.contains(QStringLiteral("<AccountMovement#1>")), c.onCredit);
    EXPECT_EQ(joined.contains(QStringLiteral("<QueuedAction#")), c.cloud);
    copied.close();
  }
}

}  // namespace
}  // namespace pos::test
