// The wholesale screen, offscreen: picks in packs, the price level and typed
// prices, the customer a partly paid invoice needs. Grabs in Arabic and French.

#include "sales_screens_fixture.h"

#include <sqlite3.h>

#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "catalog/screens/product_picker_panel.h"
#include "sales/sale_writer.h"
#include "sales/screens/line_edit_dialog.h"
#include "sales/screens/wholesale_screen.h"
#include "shell/format/date_money_text.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/shared_panels.h"
#include "support/screen_support.h"

namespace pos::test {
namespace {

class WholesaleScreenTest : public TillFixture {
 protected:
  qint64 addPacked(const QString& name, qint64 price, qint64 semi, qint64 wholesale, qint64 pack, qint64 stock) {
    Product p;
    p.createdById = kTillStore;
    p.name = name;
    p.price = price;
    p.semiWholesalePrice = semi;
    p.wholesalePrice = wholesale;
    p.wholesaleQuantity = pack;
    p.stock = stock;
    const auto r = products->createProduct(p);
    EXPECT_TRUE(r.isSuccess());
    return r.data();
  }
  std::unique_ptr<WholesaleScreen> open(int width = 1280) {
    auto s = std::make_unique<WholesaleScreen>(env);
    s->resize(width, 760);
    s->show();
    settle();
    return s;
  }
  ProductPickerTile* tileOf(WholesaleScreen& s, qint64 id) {
    ProductPickerTile* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (auto* t : s.pickerPanel()->tiles()) {
            if (t->data().product.id == id) found = t;
          }
          return found != nullptr;
        },
        3000);
    return found;
  }
  const WholesaleInvoice& active() { return invoices->state().activeInvoice(); }
};

// The line dialog of a carton product shows its whole form in the window:
// both step buttons, the price and the total, with no scroll bar across.
// In Arabic from right to left and in English from left to right, with the
// program's look as a scope applies it (palette, fonts, style sheet): the room
// the form needs depends on its fonts, which were otherwise those an earlier
// test left. Shown in Arabic, the form needed a few pixels more than the
// dialog first took, and had a scroll bar.
class LineEditDialogSize : public ::testing::Test {
 protected:
  void TearDown() override {
    qApp->setStyleSheet(QString());
    setInterfaceLocale(QLocale(QLocale::English));
  }

  InMemoryPreferences preferences;
  ThemeNotifier theme{preferences};
};

TEST_F(LineEditDialogSize, TheWholeFormShowsWithoutAScrollBarAcross) {
  for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
    setInterfaceLocale(direction == Qt::RightToLeft ? QLocale(QStringLiteral("ar_DZ")) : QLocale(QLocale::English));
    QWidget window;
    window.setLayoutDirection(direction);
    window.resize(1280, 720);
    window.show();
    LineEditOptions o;
    o.title = QStringLiteral("Lait Candia 1L");
    o.subtitle = QStringLiteral("12 pièces / Carton");
    o.stepLabel = QStringLiteral("Carton");
    o.step = 12;
    o.quantity = 20;
    o.price = 80;
    o.quantityLabel = QStringLiteral("Quantité (pièce)");
    o.priceLabel = QStringLiteral("Prix d'achat / pièce");
    o.priceHint = [](qint64) { return std::optional<QString>(QStringLiteral("Carton : 960 DA")); };
    auto* d = new LineEditDialog(o, &window);
    d->show();
    test::runPosted();  // shown and laid out
    for (const char* name : {"line-edit-minus", "line-edit-plus", "line-edit-quantity", "line-edit-price"}) {
      auto* w = d->findChild<QWidget*>(QString::fromLatin1(name));
      ASSERT_TRUE(w) << name;
      EXPECT_EQ(w->visibleRegion().boundingRect().size(), w->size()) << name << " is partly hidden";
    }
    // The window has room for the whole form: no scroll bar either way.
    for (QScrollBar* bar : d->findChildren<QScrollBar*>()) EXPECT_FALSE(bar->isVisible()) << bar->orientation();
    // A wrong quantity shows its error line, and the form still needs no scroll bar.
    d->quantityField()->setText(QStringLiteral("0"));
    (void)test::waitUntil([&] { return d->quantityError()->isVisible(); }, 3000);
    test::runPosted();  // laid out again with the error line
    EXPECT_TRUE(d->quantityError()->isVisible());
    for (QScrollBar* bar : d->findChildren<QScrollBar*>())
      EXPECT_FALSE(bar->isVisible()) << "with the error: " << bar->orientation();
    EXPECT_TRUE(d->grab().save(test::artifactsDir() + QStringLiteral("/line_edit_dialog_") +
                               QString::fromLatin1(direction == Qt::RightToLeft ? "rtl" : "ltr") +
                               QStringLiteral(".png")));
    delete d;
  }
}

TEST_F(WholesaleScreenTest, TwoPicksMakeOneLineOfTwoPacks) {
  const qint64 id = addPacked(QStringLiteral("Eau minérale 1.5L"), 100, 95, 90, 12, 500);
  auto screen = open();
  ProductPickerTile* tile = tileOf(*screen, id);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->data().price, 1080);  // a pack of 12 at 90
  QTest::mouseClick(tile, Qt::LeftButton);
  settle();
  tile = tileOf(*screen, id);
  QTest::mouseClick(tile, Qt::LeftButton);
  settle();
  ASSERT_EQ(active().lines.size(), 1);
  EXPECT_EQ(active().lines[0].quantity, 24);
  EXPECT_EQ(active().lines[0].unitPrice, 90);
  EXPECT_EQ(screen->totalLabel()->text(), formatMoney(24 * 90));
}

TEST_F(WholesaleScreenTest, ALevelChangeRepricesOnlyLinesWhosePriceWasNotTyped) {
  const qint64 a = addPacked(QStringLiteral("Lait UHT"), 120, 110, 100, 6, 100);
  const qint64 b = addPacked(QStringLiteral("Yaourt"), 40, 35, 30, 12, 100);
  auto screen = open();
  invoices->addProduct(product(a));
  invoices->addProduct(product(b));
  settle();
  // The price of the second line is typed in its edit dialog.
  onDialog = [](QDialog* d) {
    auto* edit = qobject_cast<LineEditDialog*>(d);
    ASSERT_TRUE(edit);
    edit->priceField()->setText(QStringLiteral("33"));
    edit->confirmButton()->click();
  };
  screen->editLine(active().lines[1].id);
  EXPECT_EQ(active().lines[1].unitPrice, 33);
  EXPECT_TRUE(active().lines[1].isPriceEdited);

  screen->levelButton(PriceLevel::semiWholesale)->click();
  EXPECT_EQ(active().priceLevel, PriceLevel::semiWholesale);
  EXPECT_EQ(active().lines[0].unitPrice, 110);  // re-priced
  EXPECT_EQ(active().lines[1].unitPrice, 33);   // kept as typed
}

TEST_F(WholesaleScreenTest, APartlyPaidInvoiceNeedsACustomer) {
  const qint64 id = addPacked(QStringLiteral("Farine 25kg"), 2600, 2500, 2400, 1, 40);
  addCustomer(QStringLiteral("Boulangerie El Amel"), PriceLevel::wholesale);
  auto screen = open();
  invoices->addProduct(product(id));
  invoices->addProduct(product(id));  // 2 x 2400
  settle();
  EXPECT_TRUE(screen->sellButton()->isEnabled());
  EXPECT_FALSE(screen->customerWarning()->isVisible());

  screen->paidField()->setFocus();
  QTest::keyClicks(screen->paidField(), QStringLiteral("3000"));
  EXPECT_TRUE(screen->customerWarning()->isVisible());
  EXPECT_FALSE(screen->sellButton()->isEnabled());
  EXPECT_EQ(screen->statusLabel()->text(),
            translate(QStringLiteral("wholesaleAddToDebt")) + QStringLiteral(": ") + formatMoney(1800));

  QTest::keyClicks(screen->customerSearchField(), QStringLiteral("Boul"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->customerResultRows().isEmpty(); }, 2000));
  screen->customerResultRows()[0]->click();
  settle();
  EXPECT_FALSE(screen->customerWarning()->isVisible());
  EXPECT_TRUE(screen->sellButton()->isEnabled());

  screen->sellButton()->click();
  EXPECT_EQ(stockOf(id), 38);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM \"Transaction\" WHERE saleType = 'wholesale' "
                                 "AND paymentMethod = 'debt' AND receivedAmount = 3000")),
            1);
  EXPECT_TRUE(active().lines.isEmpty());
}

// Sell and print asks small receipt or A4 only after the click has returned:
// the question's own event loop never runs inside the button's handler.
TEST_F(WholesaleScreenTest, TheReceiptQuestionComesAfterTheSellClickReturns) {
  const qint64 id = addPacked(QStringLiteral("Farine 25kg"), 2600, 2500, 2400, 1, 40);
  receiptChoice = ReceiptChoice::thermal;
  bool askedInsideTheClick = false;
  bool clicking = true;
  env.askReceiptChoice = [&](const Transaction&, std::function<void(std::optional<ReceiptChoice>)> answer) {
    askedInsideTheClick = clicking;
    answer(receiptChoice);
  };
  auto screen = open();
  invoices->addProduct(product(id));
  settle();
  ASSERT_TRUE(screen->sellAndPrintButton()->isEnabled());
  screen->sellAndPrintButton()->click();
  clicking = false;
  EXPECT_EQ(stockOf(id), 39);
  EXPECT_TRUE(printed.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !printed.isEmpty(); }, 2000));
  EXPECT_FALSE(askedInsideTheClick);
  EXPECT_EQ(printed.size(), 1);
}

TEST_F(WholesaleScreenTest, SoldThroughTheWriterATilePickedMeanwhileSaysWaitAndTheInvoiceEmptiesOnTheAnswer) {
  const qint64 id = addPacked(QStringLiteral("Farine 25kg"), 2600, 2500, 2400, 1, 40);
  // The sales written off the UI thread, as the program's till writes them.
  services.saleWriter = std::make_shared<SaleWriter>(db.filePath());
  invoices = std::make_unique<WholesaleInvoicesController>(services, prefs);
  invoices->setAccount(kTillStore);
  env.invoices = invoices.get();
  auto screen = open();
  invoices->addProduct(product(id));
  settle();
  const WholesaleInvoicesState before = invoices->state();
  // Another writer holds the file a while: the answer waits for it.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(db.filePath()).constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_TRUE(screen->sellButton()->isEnabled());
  screen->sellButton()->click();
  ASSERT_TRUE(invoices->salePending());
  settle();
  EXPECT_FALSE(screen->sellButton()->isEnabled());
  ProductPickerTile* tile = tileOf(*screen, id);
  ASSERT_TRUE(tile);
  QTest::mouseClick(tile, Qt::LeftButton);
  settle();
  EXPECT_EQ(ui.errorBars, QStringList{translate(QStringLiteral("pleaseWait"))});
  EXPECT_EQ(invoices->state().invoices, before.invoices);
  EXPECT_TRUE(invoices->salePending());
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close_v2(other);

  ASSERT_TRUE(test::waitUntil([&] { return !invoices->salePending(); }, 10000));
  settle();
  EXPECT_EQ(stockOf(id), 39);
  EXPECT_TRUE(active().lines.isEmpty());
  EXPECT_EQ(ui.infoBars, QStringList{translate(QStringLiteral("wholesaleSold"))});
  EXPECT_FALSE(screen->sellButton()->isEnabled());
}

TEST_F(WholesaleScreenTest, Grabs) {
  const qint64 water = addPacked(QStringLiteral("Eau minérale 1.5L"), 100, 95, 90, 12, 500);
  const qint64 flour = addPacked(QStringLiteral("Farine 25kg"), 2600, 2500, 2400, 1, 3);
  addPacked(QStringLiteral("Huile 5L"), 1700, 1650, 1600, 4, 60);
  const qint64 c = addCustomer(QStringLiteral("Boulangerie El Amel"), PriceLevel::wholesale);
  invoices->selectCustomer(customer(c));
  invoices->addProduct(product(water));
  invoices->addProduct(product(water));
  invoices->setLineQuantity(invoices->state().activeInvoice().lines[0].id, 30);
  invoices->addProduct(product(flour));
  invoices->setPaidAmountText(QStringLiteral("5000"));
  invoices->newInvoice();
  invoices->selectInvoice(1);
  for (const char* code : {"fr", "ar"}) {
    setLanguage(QString::fromLatin1(code));
    auto screen = open(1280);
    (void)test::waitUntil(
        [&] {
          for (const char* shown : {"Boulangerie El Amel", "Eau minérale 1.5L", "Farine 25kg"})
            if (!showsText(screen.get(), QString::fromUtf8(shown))) return false;
          return true;
        },
        5000);
    // The first invoice: its customer and both of its products.
    for (const char* shown : {"Boulangerie El Amel", "Eau minérale 1.5L", "Farine 25kg"})
      EXPECT_TRUE(showsText(screen.get(), QString::fromUtf8(shown))) << code << ": " << shown;
    EXPECT_EQ(screen->isRightToLeft(), QLatin1String(code) == QLatin1String("ar"));
    grab(screen.get(), QStringLiteral("till_wholesale_") + QString::fromLatin1(code));
  }
  setLanguage(QStringLiteral("fr"));
  auto narrow = open(680);
  EXPECT_TRUE(showsText(narrow.get(), QStringLiteral("Eau minérale 1.5L")));
  grab(narrow.get(), QStringLiteral("till_wholesale_narrow_fr"));
}

}  // namespace
}  // namespace pos::test
