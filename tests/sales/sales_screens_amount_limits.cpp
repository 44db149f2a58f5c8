// Figures past 64 bits on the till's screens, offscreen: a barcode scanned
// into the focused quantity of the line dialog (a line of 2,000,000 × a
// 13-digit code), a cart of lines each fine alone, the checkout and the
// wholesale invoice. The figure reads "too large", Confirm or Sell stays
// disabled, nothing is saved; mended, the cart sells.

#include "sales_screens_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "sales/screens/checkout_screen.h"
#include "sales/screens/line_edit_dialog.h"
#include "sales/screens/sale_screen.h"
#include "sales/screens/wholesale_screen.h"
#include "shell/format/date_money_text.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/shared_panels.h"

namespace pos::test {
namespace {

constexpr qint64 kPrice = 2000000;
const QString kCode = QStringLiteral("6130000000017");

class AmountLimitScreensTest : public TillFixture {
 protected:
  std::unique_ptr<SaleScreen> openSale() {
    auto s = std::make_unique<SaleScreen>(env);
    s->resize(900, 700);
    s->show();
    settle();
    s->setFocus();
    return s;
  }
  // A keyboard scanner: one key every 5 ms into `w`, then Enter.
  void scan(QWidget* w, const QString& code) {
    for (QChar ch : code) {
      micros += 5000;
      QTest::keyClick(w, ch.toLatin1());
    }
    micros += 5000;
    QTest::keyClick(w, Qt::Key_Return);
  }
  // The line dialog the screen opens, shown and active as a person sees it.
  QPointer<LineEditDialog> dialog;
  void catchLineDialog() {
    onDialog = [this](QDialog* d) {
      dialog = qobject_cast<LineEditDialog*>(d);
      d->show();
      d->activateWindow();
    };
  }
  qint64 sales() { return count(QStringLiteral("SELECT COUNT(*) AS n FROM \"Transaction\"")); }
};

TEST_F(AmountLimitScreensTest, ACodeScannedIntoTheLineQuantityIsRefusedUntilMendedThenTheCartSells) {
  const qint64 oil = addProduct(QStringLiteral("Huile 5L"), kPrice, 50, QStringLiteral("6130000000024"));
  auto screen = openSale();
  scan(screen.get(), QStringLiteral("6130000000024"));
  ASSERT_EQ(carts->activeQuantityOf(oil), 1);

  catchLineDialog();
  screen->editLine(0);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->quantityField()->hasFocus(); }, 3000));
  // The scanner types into the focused field: its digits replace the selected
  // "1", then its Enter tries to confirm.
  scan(QApplication::focusWidget(), kCode);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->quantityField()->text(), kCode);
  EXPECT_EQ(dialog->totalLabel()->text(), translate(QStringLiteral("valueTooLarge")));
  EXPECT_TRUE(dialog->tooLarge());
  EXPECT_FALSE(dialog->confirmButton()->isEnabled());
  EXPECT_TRUE(dialog->isVisible()) << "Enter never confirms a figure too large";
  dialog->confirmButton()->click();
  EXPECT_EQ(carts->activeQuantityOf(oil), 1) << "the cart keeps the line as it was";
  EXPECT_EQ(sales(), 0);
  grab(dialog, QStringLiteral("line_edit_scanned_quantity"));

  // Mended to 3: Confirm again, and the cart sells for 6,000,000.
  dialog->quantityField()->selectAll();
  QTest::keyClicks(dialog->quantityField(), QStringLiteral("3"));
  EXPECT_EQ(dialog->totalLabel()->text(), formatMoney(3 * kPrice));
  ASSERT_TRUE(dialog->confirmButton()->isEnabled());
  dialog->confirmButton()->click();
  EXPECT_EQ(carts->activeQuantityOf(oil), 3);
  ASSERT_TRUE(screen->quickSaleButton()->isEnabled());
  screen->quickSaleButton()->click();
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM \"Transaction\" WHERE totalAmount = 6000000")), 1);
  EXPECT_EQ(stockOf(oil), 47);
  EXPECT_TRUE(ui.errorBars.isEmpty()) << ui.errorBars.join(QLatin1Char('|')).toStdString();
}

TEST_F(AmountLimitScreensTest, LinesEachFineAloneThatTogetherLeaveTheRangeKeepConfirmAndSellDisabled) {
  const qint64 gold = addProduct(QStringLiteral("Lingot"), 5000000000000000000, 100);
  const qint64 silver = addProduct(QStringLiteral("Argent"), 1000000000000000000, 100);
  carts->addOrSetProductQuantity(product(gold), 1);
  carts->addOrSetProductQuantity(product(silver), 1);
  auto screen = openSale();
  catchLineDialog();
  screen->editLine(1);
  ASSERT_TRUE(dialog);
  dialog->quantityField()->selectAll();
  QTest::keyClicks(dialog->quantityField(), QStringLiteral("5"));
  // 5 × 10^18 alone fits; with the other line the cart would not.
  EXPECT_EQ(dialog->totalLabel()->text(), translate(QStringLiteral("valueTooLarge")));
  EXPECT_FALSE(dialog->confirmButton()->isEnabled());
  QTest::keyClick(dialog->quantityField(), Qt::Key_Return);
  EXPECT_EQ(carts->activeQuantityOf(silver), 1);
  dialog->quantityField()->selectAll();
  QTest::keyClicks(dialog->quantityField(), QStringLiteral("4"));
  EXPECT_TRUE(dialog->confirmButton()->isEnabled());
  dialog->reject();

  // A cart already past the range (restored, or re-priced) cannot be sold.
  carts->addOrSetProductQuantity(product(silver), 5);
  settle();
  EXPECT_EQ(screen->totalLabel()->text(), translate(QStringLiteral("valueTooLarge")));
  EXPECT_FALSE(screen->quickSaleButton()->isEnabled());
  EXPECT_FALSE(screen->paymentButton()->isEnabled());
  screen->quickCashSale();
  screen->openCheckout();
  EXPECT_TRUE(pushed.isEmpty()) << "the checkout does not open";
  EXPECT_EQ(sales(), 0);
  grab(screen.get(), QStringLiteral("sale_total_too_large"));
}

TEST_F(AmountLimitScreensTest, TheCheckoutOfACartPastTheRangeShowsTooLargeAndDoesNotSell) {
  const qint64 oil = addProduct(QStringLiteral("Huile 5L"), kPrice, 50);
  carts->addOrSetProductQuantity(product(oil), kCode.toLongLong());
  CheckoutScreen page(env);
  page.resize(1100, 760);
  page.show();
  settle();
  auto* total = page.findChild<QLabel*>(QStringLiteral("checkout-total"));
  ASSERT_TRUE(total);
  EXPECT_EQ(total->text(), translate(QStringLiteral("valueTooLarge")));
  EXPECT_EQ(page.total(), std::nullopt);
  EXPECT_FALSE(page.sellButton()->isEnabled());
  EXPECT_FALSE(page.sellAndPrintButton()->isEnabled());
  ASSERT_TRUE(page.note());
  EXPECT_TRUE(page.note()->text().contains(translate(QStringLiteral("valueTooLarge"))));
  QTest::keyClick(page.receivedField(), Qt::Key_Return);
  settle();
  EXPECT_EQ(sales(), 0);
  EXPECT_EQ(stockOf(oil), 50);
  grab(&page, QStringLiteral("checkout_total_too_large"));
}

TEST_F(AmountLimitScreensTest, AWholesaleInvoicePastTheRangeKeepsConfirmAndSellDisabled) {
  Product p;
  p.createdById = kTillStore;
  p.name = QStringLiteral("Farine 25kg");
  p.price = kPrice;
  p.wholesalePrice = kPrice;
  p.wholesaleQuantity = 1;
  p.stock = 40;
  const qint64 flour = products->createProduct(p).data();
  invoices->addProduct(product(flour));
  WholesaleScreen screen(env);
  screen.resize(1280, 760);
  screen.show();
  settle();
  ASSERT_TRUE(screen.sellButton()->isEnabled());

  catchLineDialog();
  screen.editLine(invoices->state().activeInvoice().lines.first().id);
  ASSERT_TRUE(dialog);
  dialog->quantityField()->selectAll();
  QTest::keyClicks(dialog->quantityField(), kCode);
  EXPECT_EQ(dialog->totalLabel()->text(), translate(QStringLiteral("valueTooLarge")));
  EXPECT_FALSE(dialog->confirmButton()->isEnabled());
  QTest::keyClick(dialog->quantityField(), Qt::Key_Return);
  EXPECT_EQ(invoices->state().activeInvoice().lines.first().quantity, 1);
  dialog->reject();

  // An invoice already past the range: "too large", no sale.
  invoices->updateActiveLines([](QList<WholesaleLine> lines) {
    lines.first().quantity = 6130000000017;
    return lines;
  });
  settle();
  EXPECT_EQ(screen.totalLabel()->text(), translate(QStringLiteral("valueTooLarge")));
  EXPECT_FALSE(screen.sellButton()->isEnabled());
  EXPECT_FALSE(screen.sellAndPrintButton()->isEnabled());
  screen.sell(false);
  EXPECT_EQ(sales(), 0);
  EXPECT_EQ(stockOf(flour), 40);
}

}  // namespace
}  // namespace pos::test
