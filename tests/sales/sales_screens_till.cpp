// The sale screen and the checkout, offscreen: keyboard-scanner input with a
// fixed clock, Alt codes, the cart tabs, the marked line, and the checkout's
// amounts, debt switch and price guard. Grabs in Arabic and French.

#include "sales_screens_fixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <QStackedWidget>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <new>
#include <initializer_list>

#include "catalog/screens/product_picker_panel.h"
#include "data/platform/preferences_store.h"
#include "sales/sale_cart.h"
#include "sales/sale_writer.h"
#include "sales/screens/cart_lines_view.h"
#include "sales/screens/checkout_screen.h"
#include "sales/screens/sale_screen.h"
#include "sales/screens/scan_sound.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/count_text.h"
#include "shell/i18n/translate.h"
#include "shell/scope/app_scope.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"
#include "support/screen_support.h"

namespace pos::test {
namespace {

class SaleScreenTest : public TillFixture {
 protected:
  std::unique_ptr<SaleScreen> openSale(int width = 800, int height = 650) {
    auto s = std::make_unique<SaleScreen>(env);
    s->resize(width, height);
    s->show();
    settle();
    s->setFocus();
    return s;
  }
  // A scanner: one key every 5 ms, then Enter.
  void scan(QWidget* w, const QString& code, bool enter = true) {
    for (QChar ch : code) {
      micros += 5000;
      QTest::keyClick(w, ch.toLatin1());
    }
    if (enter) {
      micros += 5000;
      QTest::keyClick(w, Qt::Key_Return);
    }
  }
  qint64 quantityOf(qint64 productId) { return carts->activeQuantityOf(productId); }
};

TEST_F(SaleScreenTest, ScannerKeystrokesAddOneUnitAndRepeatsWithinASecondAreDropped) {
  const qint64 id = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  auto screen = openSale();
  scan(screen.get(), QStringLiteral("6130000000017"));
  EXPECT_EQ(quantityOf(id), 1);

  micros += 500'000;  // the same code 0.5 s later: the scanner bounced
  scan(screen.get(), QStringLiteral("6130000000017"));
  EXPECT_EQ(quantityOf(id), 1);

  micros += 1'500'000;  // 1.5 s after the last attempt: a second unit
  scan(screen.get(), QStringLiteral("6130000000017"));
  EXPECT_EQ(quantityOf(id), 2);
  EXPECT_TRUE(ui.notFound.isEmpty());
}

// A platform delivers each key in an event at the same address (one on its
// stack), and only presses when it gives no releases: each press is a key of
// its own, whether it goes to the till or to a child that passes it up.
TEST_F(SaleScreenTest, KeyPressesInOneReusedEventEachCount) {
  const qint64 id = addProduct(QStringLiteral("Eau 1,5L"), 45, 20, QStringLiteral("6130000000035"));
  auto screen = openSale();
  struct Case {
    const char* what;
    bool toChild;
  };
  for (const Case c : {Case{"to the till", false}, Case{"to a child that passes keys up", true}}) {
    SCOPED_TRACE(c.what);
    QWidget* target = screen.get();
    if (c.toChild) {
      target = new QWidget(screen.get());
      target->show();
    }
    micros += 2'000'000;
    quint64 stamp = quint64(micros / 1000);
    const QString code = QStringLiteral("6130000000035");
    // Every key's event made in the one place, as a platform's on its stack.
    alignas(QKeyEvent) unsigned char slot[sizeof(QKeyEvent)];
    for (const QChar ch : code + QLatin1Char('\r')) {
      const int key = ch == QLatin1Char('\r') ? int(Qt::Key_Return) : int(Qt::Key_0) + (ch.unicode() - u'0');
      auto* press = new (slot) QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
      press->setTimestamp(stamp += 5);
      QCoreApplication::sendEvent(target, press);
      press->~QKeyEvent();
    }
    EXPECT_TRUE(ui.notFound.isEmpty()) << ui.notFound.join(QLatin1Char(',')).toStdString();
    if (c.toChild) delete target;
  }
  EXPECT_EQ(quantityOf(id), 2);
}

// The wide till makes its picker a turn after it is shown: a code scanned in
// the turn the till opens reaches the cart whole, and the picker, once made,
// shows the product's tile with its unit in the cart.
TEST_F(SaleScreenTest, AScanAsTheWideTillOpensReachesTheCartBeforeThePickerIsMade) {
  const qint64 id = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  for (int i = 0; i < 12; ++i) addProduct(QStringLiteral("Article %1").arg(i), 100 + i, 5);
  auto screen = std::make_unique<SaleScreen>(env);
  screen->resize(1280, 720);
  screen->show();
  screen->setFocus();
  EXPECT_EQ(screen->findChild<ProductPickerPanel*>(), nullptr) << "the picker made in the till's first turn";
  scan(screen.get(), QStringLiteral("6130000000017"));
  EXPECT_EQ(quantityOf(id), 1);
  EXPECT_TRUE(ui.notFound.isEmpty()) << ui.notFound.join(QLatin1Char(',')).toStdString();
  ASSERT_TRUE(test::waitUntil([&] {
    auto* picker = screen->findChild<ProductPickerPanel*>();
    return picker && picker->isVisible() && picker->tiles().size() == 13;
  }));
  EXPECT_TRUE(screen->isWide());
  ProductPickerTile* milk = nullptr;
  for (ProductPickerTile* t : screen->pickerPanel()->tiles())
    if (t->data().product.id == id) milk = t;
  ASSERT_NE(milk, nullptr);
  EXPECT_EQ(milk->inCartText(), QStringLiteral("×1"));
  // Its place was held: the cart kept its width when the picker came.
  EXPECT_LT(screen->linesView()->width(), 1000);
  EXPECT_EQ(quantityOf(id), 1);
}

TEST_F(SaleScreenTest, ShortOrSlowInputSubmitsNothing) {
  addProduct(QStringLiteral("Sucre"), 90, 5, QStringLiteral("613"));
  addProduct(QStringLiteral("Farine"), 90, 5, QStringLiteral("ABCDE"));
  auto screen = openSale();
  scan(screen.get(), QStringLiteral("613"));  // three characters and Enter
  EXPECT_TRUE(carts->activeCart().lines.isEmpty());
  EXPECT_TRUE(screen->scanner().buffer().isEmpty());

  // A person typing: 200 ms between keys; the buffer restarts each time.
  for (QChar ch : QStringLiteral("ABCDE")) {
    micros += 200'000;
    QTest::keyClick(screen.get(), ch.toLatin1());
  }
  micros += 200'000;
  QTest::keyClick(screen.get(), Qt::Key_Return);
  EXPECT_TRUE(carts->activeCart().lines.isEmpty());
  EXPECT_TRUE(ui.notFound.isEmpty());
}

TEST_F(SaleScreenTest, AltNumpadDigitsFeedOneCharacter) {
  auto screen = openSale();
  // Raw events: QTest would release Alt after every key.
  auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers mods) {
    QKeyEvent e(type, key, mods);
    QApplication::sendEvent(screen.get(), &e);
  };
  send(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  send(QEvent::KeyPress, Qt::Key_4, Qt::AltModifier | Qt::KeypadModifier);
  send(QEvent::KeyRelease, Qt::Key_4, Qt::AltModifier | Qt::KeypadModifier);
  send(QEvent::KeyPress, Qt::Key_8, Qt::AltModifier | Qt::KeypadModifier);
  send(QEvent::KeyRelease, Qt::Key_8, Qt::AltModifier | Qt::KeypadModifier);
  EXPECT_EQ(screen->altDigits(), QStringLiteral("48"));
  send(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
  EXPECT_EQ(screen->scanner().buffer(), QStringLiteral("0"));
  EXPECT_TRUE(screen->altDigits().isEmpty());
}

TEST_F(SaleScreenTest, UnknownCodeAsksToCreateAndFunctionKeysWork) {
  const qint64 id = addProduct(QStringLiteral("Thé"), 300, 4, QStringLiteral("99887766"));
  auto screen = openSale();
  scan(screen.get(), QStringLiteral("11112222"));
  EXPECT_EQ(ui.notFound, QStringList{QStringLiteral("11112222")});

  QTest::keyClick(screen.get(), Qt::Key_F9);  // nothing in the cart yet
  EXPECT_TRUE(pushed.isEmpty());
  scan(screen.get(), QStringLiteral("99887766"));
  QTest::keyClick(screen.get(), Qt::Key_F9);
  EXPECT_EQ(pushed, QStringList{QStringLiteral("/sale-payment")});

  // F10: the whole total in cash, the stock goes down, the cart empties.
  QTest::keyClick(screen.get(), Qt::Key_F10);
  EXPECT_EQ(stockOf(id), 3);
  EXPECT_TRUE(carts->activeCart().lines.isEmpty());
  ASSERT_FALSE(ui.infoBars.isEmpty());
  EXPECT_TRUE(ui.infoBars.last().startsWith(translate(QStringLiteral("saleDone"))));
}

TEST_F(SaleScreenTest, ScansRightAfterF10ReachTheNextCustomersCartOnceTheSaleIsWritten) {
  const qint64 tea = addProduct(QStringLiteral("Thé vert"), 300, 10, QStringLiteral("6130000000024"));
  const qint64 milk = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  // The sales written off the UI thread, as the program's till writes them.
  services.saleWriter = std::make_shared<SaleWriter>(db.filePath());
  carts = std::make_unique<SaleCartsController>(services, prefs);
  carts->setAccount(kTillStore);
  env.carts = carts.get();
  auto screen = openSale(1280, 720);
  scan(screen.get(), QStringLiteral("6130000000024"));
  ASSERT_EQ(quantityOf(tea), 1);

  QTest::keyClick(screen.get(), Qt::Key_F10);
  ASSERT_TRUE(carts->salePending());
  micros += 2'000'000;
  scan(screen.get(), QStringLiteral("6130000000017"));
  micros += 2'000'000;
  scan(screen.get(), QStringLiteral("6130000000024"));
  EXPECT_EQ(carts->activeCart().lines.size(), 1) << "the sold cart is held until the answer";

  ASSERT_TRUE(test::waitUntil([&] { return !carts->salePending(); }, 10000));
  settle();
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM \"OrderedProduct\"")), 1);
  EXPECT_EQ(stockOf(tea), 9);
  ASSERT_EQ(carts->activeCart().lines.size(), 2);
  EXPECT_EQ(carts->activeCart().lines.at(0).productId, milk);
  EXPECT_EQ(carts->activeCart().lines.at(1).productId, tea);
  EXPECT_EQ(screen->totalLabel()->text(), formatMoney(150 + 300));
  ASSERT_FALSE(ui.infoBars.isEmpty());
  EXPECT_EQ(ui.infoBars.last(), translate(QStringLiteral("productAddedToCart")));
  EXPECT_TRUE(ui.errorBars.isEmpty()) << ui.errorBars.join(' ').toStdString();
  grab(screen.get(), QStringLiteral("till_scans_kept_while_a_sale_is_written"));
}

TEST_F(SaleScreenTest, TheChangedLineIsMarkedAndScrolledIntoView) {
  QList<qint64> ids;
  for (int i = 0; i < 30; ++i) ids << addProduct(QStringLiteral("Article %1").arg(i + 1), 100 + i, 50);
  for (qint64 id : ids.mid(0, 29)) carts->addOrSetProductQuantity(product(id), 1);
  auto screen = openSale(800, 520);
  CartLinesView* lines = screen->linesView();
  EXPECT_FALSE(lines->highlighted());  // showing a cart marks nothing

  carts->addOrSetProductQuantity(product(ids[29]), 1);
  ASSERT_TRUE(lines->highlighted());
  EXPECT_EQ(*lines->highlighted(), ids[29]);
  // The scroll animates over 200 ms (frames are slow under the sanitizers).
  EXPECT_TRUE(QTest::qWaitFor([&] { return lines->isRowVisible(ids[29]); }, 3000));

  carts->setLineQuantityAt(2, 4);  // line 3 changes: it is marked and brought back
  EXPECT_EQ(*lines->highlighted(), ids[2]);
  EXPECT_TRUE(QTest::qWaitFor([&] { return lines->isRowVisible(ids[2]); }, 3000));
  EXPECT_FALSE(lines->isRowVisible(ids[29]));

  carts->removeLine(carts->activeCart().lines[5]);  // removing marks nothing new
  EXPECT_EQ(*lines->highlighted(), ids[2]);
  (void)test::waitUntil([&] { return !lines->highlighted(); }, 5 * CartLinesView::kHighlightMs);  // gone after its time
  EXPECT_FALSE(lines->highlighted());
}

TEST_F(SaleScreenTest, AScanChangesOnlyItsOwnLineAndKeepsTheOtherRowsAndTheTabs) {
  const qint64 a = addProduct(QStringLiteral("Café"), 400, 10, QStringLiteral("61300001"));
  const qint64 b = addProduct(QStringLiteral("Riz"), 200, 10, QStringLiteral("61300002"));
  const qint64 c = addProduct(QStringLiteral("Huile"), 650, 10, QStringLiteral("61300003"));
  const qint64 d = addProduct(QStringLiteral("Sel"), 50, 10, QStringLiteral("61300004"));
  for (qint64 id : {a, b, c}) carts->addOrSetProductQuantity(product(id), 1);
  auto screen = openSale(1280, 720);
  CartLinesView* lines = screen->linesView();
  auto rowOf = [&](qint64 id) { return QPointer<QWidget>(lines->rowFor(id)); };
  const QPointer<QWidget> rowA = rowOf(a), rowB = rowOf(b), rowC = rowOf(c);
  ASSERT_TRUE(rowA && rowB && rowC);
  ASSERT_EQ(screen->tabsBar()->tabs().size(), 1);
  const QPointer<OpenCartTab> tab(screen->tabsBar()->tabs()[0]);
  EXPECT_EQ(tab->lineCount(), 3);

  scan(screen.get(), QStringLiteral("61300002"));  // the second line's quantity: only its row is made again
  ASSERT_EQ(quantityOf(b), 2);
  EXPECT_EQ(lines->rowFor(a), rowA.data());
  EXPECT_EQ(lines->rowFor(c), rowC.data());
  EXPECT_NE(lines->rowFor(b), rowB.data());
  EXPECT_EQ(qobject_cast<CartLineTile*>(lines->rowFor(b))->data().quantity, 2);

  scan(screen.get(), QStringLiteral("61300004"));  // a new product: one row appended, the others kept
  ASSERT_EQ(quantityOf(d), 1);
  const QPointer<QWidget> rowB2 = rowOf(b);
  EXPECT_EQ(lines->rowFor(a), rowA.data());
  EXPECT_EQ(lines->rowFor(c), rowC.data());
  ASSERT_EQ(lines->rows().size(), 4);
  EXPECT_EQ(lines->rows()[3], lines->rowFor(d));
  EXPECT_EQ(qobject_cast<CartLineTile*>(lines->rowFor(d))->data().position, 4);
  ASSERT_EQ(screen->tabsBar()->tabs().size(), 1);
  EXPECT_EQ(screen->tabsBar()->tabs()[0], tab.data());  // the tab stays, its badge follows
  EXPECT_EQ(tab->lineCount(), 4);

  // A kept row still acts on its own line: plus on the first, then remove the third.
  auto* tileA = qobject_cast<CartLineTile*>(lines->rowFor(a));
  ASSERT_TRUE(tileA);
  tileA->plusButton()->click();
  EXPECT_EQ(quantityOf(a), 2);
  EXPECT_EQ(lines->rowFor(c), rowC.data());
  qobject_cast<CartLineTile*>(lines->rowFor(c))->removeButton()->click();
  EXPECT_EQ(quantityOf(c), 0);
  EXPECT_EQ(quantityOf(b), 2);
  ASSERT_EQ(lines->rows().size(), 3);
  // Rows after the removed line show their new positions.
  EXPECT_EQ(qobject_cast<CartLineTile*>(lines->rowFor(d))->data().position, 3);
  EXPECT_EQ(lines->rowFor(b), rowB2.data());
  for (int i = 0; i < lines->rows().size(); ++i)
    EXPECT_EQ(screen->linesView()->rows()[i], lines->rowFor(carts->activeCart().lines[i].productId));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !rowC; }, 3000));  // the removed row is gone
  EXPECT_EQ(tab->lineCount(), 3);
}

TEST_F(SaleScreenTest, NewCartAfterOneAndFiveIsSixAndClosingFollowsTheRules) {
  SaleCartsState stored;
  stored.carts = {SaleCart::empty(1), SaleCart::empty(5)};
  const qint64 a = addProduct(QStringLiteral("Café"), 400, 10);
  const qint64 b = addProduct(QStringLiteral("Riz"), 200, 10);
  const qint64 c = addProduct(QStringLiteral("Huile"), 650, 10);
  for (qint64 id : {a, b, c}) {
    OrderedProduct line;
    line.id = generateRowId();
    line.productId = id;
    line.quantity = 1;
    line.price = 100;
    line.name = product(id).name;
    stored.carts[1].lines << line;
  }
  stored.activeCartId = 1;
  SaleCartStore(prefs).save(kTillStore, stored);
  carts->setAccount(std::nullopt);
  carts->setAccount(kTillStore);
  auto screen = openSale();
  ASSERT_EQ(screen->tabsBar()->tabs().size(), 2);
  EXPECT_EQ(screen->tabsBar()->tabs()[1]->label(), QStringLiteral("Cart 5"));

  screen->tabsBar()->newCartButton()->click();
  EXPECT_EQ(carts->state().activeCartId, 6);
  settle();

  // An empty cart closes without a question.
  screen->tabsBar()->tabs()[2]->closeButton()->click();
  EXPECT_TRUE(confirms.isEmpty());
  EXPECT_EQ(carts->state().carts.size(), 2);
  settle();

  // A cart with lines asks; "cancel" keeps it, "remove" removes it.
  answers = {false};
  screen->tabsBar()->tabs()[1]->closeButton()->click();
  ASSERT_EQ(confirms.size(), 1);
  EXPECT_EQ(confirms[0], translate(QStringLiteral("confirm")) + QStringLiteral("|Cart 5 · ") +
                             countText(QStringLiteral("cartProductsCount"), 3));
  EXPECT_TRUE(confirms[0].endsWith(QStringLiteral("3 products"))) << confirms[0].toStdString();
  EXPECT_EQ(carts->state().carts.size(), 2);
  answers = {true};
  settle();
  screen->tabsBar()->tabs()[1]->closeButton()->click();
  EXPECT_EQ(carts->state().carts.size(), 1);
}

// A tab paints its own name and line count; a click anywhere on it but its
// close button makes its cart the active one, in either direction of text.
TEST_F(SaleScreenTest, ACartTabShowsItsNameAndLinesAndAClickMakesItsCartActive) {
  const qint64 a = addProduct(QStringLiteral("Café"), 400, 10);
  const qint64 b = addProduct(QStringLiteral("Riz"), 200, 10);
  carts->addOrSetProductQuantity(product(a), 1);
  carts->addOrSetProductQuantity(product(b), 1);
  carts->addCart();  // the second cart, empty and active
  const qint64 first = carts->state().carts[0].id;
  const qint64 second = carts->state().carts[1].id;
  for (const char* code : {"en", "ar"}) {
    setLanguage(QString::fromLatin1(code));
    carts->selectCart(second);
    auto screen = openSale(1280, 720);
    const auto tabs = [&] { return screen->tabsBar()->tabs(); };
    ASSERT_EQ(tabs().size(), 2) << code;
    struct Expect {
      int tab;
      bool active;
      QString badge;
    };
    for (const Expect& e : {Expect{0, false, QStringLiteral("2")}, Expect{1, true, QString()}}) {
      OpenCartTab* tab = tabs()[e.tab];
      EXPECT_EQ(tab->isActive(), e.active) << code << " tab " << e.tab;
      EXPECT_EQ(tab->badgeText(), e.badge) << code << " tab " << e.tab;
      EXPECT_EQ(tab->shownLabel(), cartLabel(carts->state().carts[e.tab])) << code;
      EXPECT_TRUE(tab->closeButton()->isVisible());
      // The name and the badge lie between the tab's edge and its close button.
      const QRect close = tab->closeButton()->geometry();
      EXPECT_TRUE(code == std::string("ar") ? close.left() < tab->width() / 2 : close.right() > tab->width() / 2)
          << code;
    }
    // A click on the first tab, away from its close button.
    OpenCartTab* target = tabs()[0];
    const QRect close = target->closeButton()->geometry();
    const QPoint spot(close.center().x() < target->width() / 2 ? target->width() - 20 : 20, target->height() / 2);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, spot);
    EXPECT_EQ(carts->state().activeCartId, first) << code;
    ASSERT_TRUE(test::waitUntil([&] { return tabs().size() == 2 && tabs()[0]->isActive(); })) << code;
    EXPECT_FALSE(tabs()[1]->isActive());
    EXPECT_EQ(screen->linesView()->rows().size(), 2) << "the first cart's lines are shown";
    grab(screen.get(), QStringLiteral("till_tabs_") + QString::fromLatin1(code));
    // Another line in the active cart: its badge follows.
    const qint64 c = addProduct(QStringLiteral("Sel"), 50, 10);
    carts->addOrSetProductQuantity(product(c), 1);
    EXPECT_EQ(tabs()[0]->badgeText(), QStringLiteral("3"));
    carts->removeLine(carts->activeCart().lines.last());
  }
  setLanguage(QStringLiteral("en"));
}

// Counts the paint events each widget gets while it lives.
class PaintCounter : public QObject {
 public:
  PaintCounter() { qApp->installEventFilter(this); }
  ~PaintCounter() override { qApp->removeEventFilter(this); }
  int of(const QWidget* w) const { return counts_.value(w); }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++counts_[target];
    return false;
  }

 private:
  QHash<const QObject*, int> counts_;
};

// A scan draws what it changed: its new line, the totals, the cart's tab and
// the scanned product's tile. The lines already in the cart, the picker's
// other tiles, its search field and the till's buttons stay as they were
// drawn (the screen losing the focus to the scan once drew the whole till).
TEST_F(SaleScreenTest, AScanRepaintsItsLineTheTotalsAndItsTileNotTheWholeTill) {
  QList<qint64> shelf;
  for (int i = 0; i < 8; ++i)
    shelf << addProduct(QStringLiteral("Article %1").arg(i), 100 + i, 20, QStringLiteral("6130000000%1").arg(100 + i));
  carts->addOrSetProductQuantity(product(shelf[0]), 1);
  carts->addOrSetProductQuantity(product(shelf[1]), 2);
  auto screen = openSale(1280, 720);
  ProductPickerPanel* picker = screen->pickerPanel();
  auto tileOf = [&](qint64 id) -> ProductPickerTile* {
    for (ProductPickerTile* t : picker->tiles())
      if (t->data().product.id == id) return t;
    return nullptr;
  };
  ASSERT_TRUE(test::waitUntil([&] { return picker->tiles().size() == shelf.size(); }));
  settle();
  CartLinesView* lines = screen->linesView();
  const QPointer<QWidget> first(lines->rowFor(shelf[0])), second(lines->rowFor(shelf[1]));
  QList<QPointer<ProductPickerTile>> others;
  for (qint64 id : shelf)
    if (id != shelf[5]) others << tileOf(id);

  PaintCounter paints;
  scan(screen.get(), QStringLiteral("6130000000105"));
  ASSERT_EQ(quantityOf(shelf[5]), 1);
  ASSERT_TRUE(test::waitUntil([&] {
    ProductPickerTile* tile = tileOf(shelf[5]);
    return paints.of(lines->rowFor(shelf[5])) > 0 && tile && paints.of(tile) > 0 &&
           paints.of(screen->totalLabel()) > 0 && paints.of(screen->tabsBar()->tabs().value(0)) > 0;
  }));
  EXPECT_EQ(tileOf(shelf[5])->inCartText(), QStringLiteral("×1"));
  EXPECT_EQ(screen->totalLabel()->text(), formatMoney(100 + 2 * 101 + 105));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(lines->rowFor(shelf[0]), first.data());
  EXPECT_EQ(paints.of(first), 0);
  EXPECT_EQ(paints.of(second), 0);
  for (const auto& tile : others) {
    ASSERT_TRUE(tile);
    EXPECT_EQ(paints.of(tile), 0) << tile->nameText().toStdString();
  }
  EXPECT_EQ(paints.of(picker->searchField()), 0);
  for (QWidget* button : std::initializer_list<QWidget*>{screen->clearAllButton(), screen->removeAllButton(),
                                                         screen->tabsBar()->newCartButton()})
    EXPECT_EQ(paints.of(button), 0) << button->objectName().toStdString();

  // The sale: the sold products' tiles show their new stock, drawn again;
  // the tiles of products not sold stay as they were.
  const QList<qint64> sold = {shelf[0], shelf[1], shelf[5]};
  QList<QPointer<ProductPickerTile>> unsold;
  for (qint64 id : shelf)
    if (!sold.contains(id)) unsold << tileOf(id);
  PaintCounter salePaints;
  QTest::keyClick(screen.get(), Qt::Key_F10);
  ASSERT_TRUE(carts->activeCart().lines.isEmpty());
  const auto shows = [&](qint64 id, qint64 stock) {
    ProductPickerTile* tile = tileOf(id);
    return tile && tile->data().product.stock == stock && salePaints.of(tile) > 0 &&
           tile->detailText().contains(QString::number(stock)) && tile->inCartText().isEmpty();
  };
  ASSERT_TRUE(test::waitUntil([&] { return shows(shelf[0], 19) && shows(shelf[1], 18) && shows(shelf[5], 19); }));
  for (const auto& tile : unsold) {
    ASSERT_TRUE(tile);
    EXPECT_EQ(salePaints.of(tile), 0) << tile->nameText().toStdString();
  }
}

// A till opened on an empty cart shows its empty view and has not made its
// list yet; the first scanned line makes it, and the line is shown in it.
TEST_F(SaleScreenTest, TheFirstLineOfAnEmptyTillMakesItsListAndShowsTheLine) {
  const qint64 id = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  for (const int width : {1280, 760}) {
    auto screen = openSale(width, 700);
    CartLinesView* lines = screen->linesView();
    EXPECT_TRUE(lines->showsEmptyView()) << width;
    EXPECT_EQ(lines->scrollArea(), nullptr) << width;
    scan(screen.get(), QStringLiteral("6130000000017"));
    ASSERT_EQ(quantityOf(id), 1) << width;
    ASSERT_NE(lines->scrollArea(), nullptr);
    EXPECT_FALSE(lines->showsEmptyView());
    ASSERT_TRUE(test::waitUntil([&] { return lines->isRowVisible(id); })) << width;
    EXPECT_EQ(qobject_cast<CartLineTile*>(lines->rowFor(id))->data().quantity, 1);
    carts->clearActiveCart();
    EXPECT_TRUE(lines->showsEmptyView());
    EXPECT_TRUE(lines->rows().isEmpty());
    micros += 2'000'000;
  }
}

// Counts the area each widget paints while it lives.
class PaintedArea : public QObject {
 public:
  PaintedArea() { qApp->installEventFilter(this); }
  ~PaintedArea() override { qApp->removeEventFilter(this); }
  qint64 of(const QWidget* w) const { return area_.value(w); }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) area_[target] += qint64(r.width()) * r.height();
    return false;
  }

 private:
  QHash<const QObject*, qint64> area_;
};

// The till's first line into an empty cart: the list is made at the scan's
// first key, blank under the empty view; the line then draws its row, the
// header, the empty view's band and the totals, not the whole list area.
TEST_F(SaleScreenTest, TheFirstScanIntoAnEmptyCartDrawsItsLineNotTheWholeListArea) {
  const qint64 id = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  for (const QSize size : {QSize(1280, 720), QSize(760, 700)}) {
    auto screen = openSale(size.width(), size.height());
    CartLinesView* lines = screen->linesView();
    ASSERT_TRUE(lines->showsEmptyView());
    const QString code = QStringLiteral("6130000000017");
    scan(screen.get(), code.left(1), false);
    ASSERT_NE(lines->scrollArea(), nullptr) << "the list made at the first key";
    settle();
    EXPECT_TRUE(lines->showsEmptyView());
    if (screen->isWide()) {
      EXPECT_TRUE(lines->header()->isBlank()) << "a header over an empty list";
    }
    QWidget* viewport = lines->scrollArea()->viewport();
    PaintedArea painted;
    scan(screen.get(), code.mid(1));
    ASSERT_EQ(quantityOf(id), 1) << size.width();
    QWidget* row = lines->rowFor(id);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return painted.of(row) > 0 && painted.of(screen->totalLabel()) > 0; }))
        << size.width();
    settle();
    EXPECT_FALSE(lines->showsEmptyView());
    EXPECT_EQ(lines->header()->isBlank(), false);
    const qint64 whole = qint64(viewport->width()) * viewport->height();
    EXPECT_LT(painted.of(viewport), whole / 2)
        << size.width() << ": " << painted.of(viewport) << " of " << whole << " px drawn again";
    EXPECT_EQ(screen->totalLabel()->text(), formatMoney(150));
    grab(screen.get(), QStringLiteral("till_first_line_%1").arg(size.width()));
    carts->clearActiveCart();
    EXPECT_TRUE(lines->showsEmptyView());
    EXPECT_TRUE(lines->header()->isBlank());
    micros += 2'000'000;
  }
}

// A cart row paints its texts where its layout puts them: name, stock,
// price, the quantity's button and the total, in the reading order of the
// language (right to left in Arabic), wide (a table with its header) and
// narrow (a card). A stock below the quantity is shown in the error colour.
TEST_F(SaleScreenTest, ACartRowShowsItsTextsInTheLanguagesOrder) {
  struct Case {
    const char* language;
    const char* name;
    int width;
  };
  for (const Case& c : {Case{"en", "Whole milk 1L", 1280}, Case{"ar", "حليب كامل الدسم 1 لتر", 1280},
                        Case{"en", "Whole milk 1L", 760}, Case{"ar", "حليب كامل الدسم 1 لتر", 760}}) {
    setLanguage(QString::fromLatin1(c.language));
    const QString label = QStringLiteral("%1 %2").arg(QString::fromLatin1(c.language)).arg(c.width);
    const QString name = QString::fromUtf8(c.name);
    const qint64 id = addProduct(name, 150, 1);
    carts->clearActiveCart();
    carts->addOrSetProductQuantity(product(id), 2);
    auto screen = openSale(c.width, 700);
    CartLinesView* lines = screen->linesView();
    auto* row = qobject_cast<CartLineTile*>(lines->rowFor(id));
    ASSERT_NE(row, nullptr) << label.toStdString();
    EXPECT_EQ(row->nameText(), name);
    EXPECT_EQ(row->priceText(), formatMoney(150));
    EXPECT_EQ(row->totalText(), formatMoney(300));
    EXPECT_TRUE(row->stockText().endsWith(QStringLiteral("1"))) << row->stockText().toStdString();
    EXPECT_EQ(row->stockColour(), activeTheme().scheme.error) << "a stock below the quantity";
    EXPECT_EQ(row->quantityButton()->text(), QStringLiteral("2"));
    EXPECT_EQ(row->accessibleName(), name);
    const bool rtl = QLatin1String(c.language) == QLatin1String("ar");
    EXPECT_EQ(row->layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);
    const QRect quantity(row->quantityButton()->mapTo(row, QPoint()), row->quantityButton()->size());
    for (const QRect& area : {row->nameArea(), row->stockArea(), row->priceArea(), row->totalArea()}) {
      EXPECT_FALSE(area.isEmpty()) << label.toStdString();
      EXPECT_TRUE(row->rect().contains(area)) << label.toStdString();
      EXPECT_FALSE(area.intersects(quantity)) << label.toStdString();
    }
    // Before(a, b): a comes first in reading order.
    const auto before = [&](const QRect& a, const QRect& b) {
      return rtl ? a.center().x() > b.center().x() : a.center().x() < b.center().x();
    };
    EXPECT_TRUE(before(row->nameArea(), row->priceArea())) << label.toStdString();
    EXPECT_TRUE(before(row->stockArea(), row->totalArea())) << label.toStdString();
    EXPECT_TRUE(before(quantity, row->totalArea())) << label.toStdString();
    const QRect remove(row->removeButton()->mapTo(row, QPoint()), row->removeButton()->size());
    EXPECT_TRUE(before(row->totalArea(), remove)) << label.toStdString();
    EXPECT_FALSE(row->nameArea().intersects(row->priceArea())) << label.toStdString();
    if (screen->isWide()) {
      EXPECT_TRUE(before(row->priceArea(), quantity)) << label.toStdString();
      CartLinesHeader* header = lines->header();
      ASSERT_NE(header, nullptr);
      EXPECT_TRUE(header->isVisible());
      EXPECT_FALSE(header->isBlank());
      EXPECT_EQ(header->texts(), (QStringList{translate(QStringLiteral("#")), translate(QStringLiteral("product")),
                                              translate(QStringLiteral("unitPrice")),
                                              translate(QStringLiteral("quantity")), translate(QStringLiteral("total"))}));
    }
    grab(screen.get(), QStringLiteral("till_cart_row_%1_%2").arg(QString::fromLatin1(c.language)).arg(c.width));
  }
  setLanguage(QStringLiteral("en"));
}

// After each scan a message bar tells that the product was added: at the
// narrow width it spans the window, and it sits above the total and the pay
// buttons rather than over them.
TEST_F(SaleScreenTest, TheMessageAfterAScanLeavesTheTotalAndPayButtonsUncovered) {
  const qint64 id = addProduct(QStringLiteral("Lait 1L"), 150, 20);
  carts->addOrSetProductQuantity(product(id), 1);
  for (const QSize size : {QSize(800, 600), QSize(1280, 720)}) {
    QWidget window;
    SaleScreen* screen = tillIn(window, size);
    window.show();
    settle();
    setFeedbackRoot(&window);
    showInfoSnackBar(translate(QStringLiteral("productAddedToCart")));
    QWidget* bar = currentMessageBar();
    ASSERT_NE(bar, nullptr);
    for (QWidget* button : {static_cast<QWidget*>(screen->quickSaleButton()),
                            static_cast<QWidget*>(screen->paymentButton()), static_cast<QWidget*>(screen->totalLabel())}) {
      const QRect r(button->mapTo(&window, QPoint(0, 0)), button->size());
      EXPECT_FALSE(r.intersects(bar->geometry())) << size.width() << ": " << button->objectName().toStdString();
    }
    EXPECT_GE(bar->geometry().top(), 0);
    grab(&window, QStringLiteral("till_message_%1").arg(size.width()));
    setFeedbackRoot(nullptr);
    delete bar;
  }
}

// A till left idle draws its first line, tab and bar once, out of sight:
// nothing of it reaches the window (no bar, no row, the empty view kept, no
// widget left behind, the window not drawn again), and a scan and a bar
// after it show as ever.
TEST_F(SaleScreenTest, TheLineDrawnAheadWhileTheTillIsIdleShowsNothing) {
  const qint64 id = addProduct(QStringLiteral("Lait 1L"), 150, 20, QStringLiteral("6130000000017"));
  QWidget window;
  SaleScreen* screen = tillIn(window, QSize(760, 700));
  window.show();
  settle();
  setFeedbackRoot(&window);
  screen->setFocus();
  settle();
  CartLinesView* lines = screen->linesView();
  const int widgets = int(window.findChildren<QWidget*>().size());
  PaintedArea painted;
  ASSERT_TRUE(test::waitUntil([] { return SaleScreen::firstLinePrepared(); }));
  settle();
  EXPECT_EQ(currentMessageBar(), nullptr);
  EXPECT_TRUE(lines->showsEmptyView());
  EXPECT_TRUE(lines->rows().isEmpty());
  EXPECT_EQ(int(window.findChildren<QWidget*>().size()), widgets);
  EXPECT_EQ(painted.of(screen->linesView()), 0);
  EXPECT_EQ(painted.of(&window), 0);
  scan(screen, QStringLiteral("6130000000017"));
  ASSERT_EQ(quantityOf(id), 1);
  ASSERT_TRUE(test::waitUntil([&] { return lines->isRowVisible(id); }));
  EXPECT_EQ(qobject_cast<CartLineTile*>(lines->rowFor(id))->data().name, QStringLiteral("Lait 1L"));
  showInfoSnackBar(translate(QStringLiteral("saleDone")));
  QWidget* bar = currentMessageBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->parentWidget(), &window);
  EXPECT_EQ(bar->findChild<QLabel*>()->text(), translate(QStringLiteral("saleDone")));
  setFeedbackRoot(nullptr);
  delete bar;
}

// What the till shows at its first drawing in a window that has drawn
// another screen, as the router shows it: the parts made in the turns after
// the till is made (the tabs bar) are in place already; the picker follows.
class FirstDrawing : public QObject {
 public:
  explicit FirstDrawing(QWidget* screen) : screen_(screen) { qApp->installEventFilter(this); }
  ~FirstDrawing() override { qApp->removeEventFilter(this); }
  bool seen = false;
  bool tabsShown = false;
  QRect tabsPlace;
  bool buttonsShown = false;
  QString total;

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (seen || event->type() != QEvent::Paint || !target->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(target);
    if (w != screen_ && !screen_->isAncestorOf(w)) return false;
    seen = true;
    auto* screen = static_cast<SaleScreen*>(screen_);
    auto* tabs = screen->findChild<CartTabsBar*>();
    tabsShown = tabs && tabs->isVisible() && tabs->tabs().size() == 1;
    if (tabs) tabsPlace = QRect(tabs->mapTo(screen, QPoint(0, 0)), tabs->size());
    buttonsShown = screen->quickSaleButton()->isVisible() && screen->paymentButton()->isVisible();
    total = screen->totalLabel()->text();
    return false;
  }

 private:
  QWidget* screen_;
};

TEST_F(SaleScreenTest, TheTillsFirstDrawingHoldsItsTabsButtonsAndTotalInPlace) {
  for (const char* code : {"fr", "ar"}) {
    setLanguage(QString::fromLatin1(code));
    QWidget window;
    window.resize(1280, 720);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pages = new QStackedWidget(&window);
    layout->addWidget(pages);
    auto* other = new QWidget(pages);
    pages->addWidget(other);
    window.show();
    settle();
    auto* screen = new SaleScreen(env, pages);
    FirstDrawing first(screen);
    pages->addWidget(screen);
    pages->setCurrentWidget(screen);
    ASSERT_TRUE(test::waitUntil([&] { return first.seen; })) << code;
    EXPECT_TRUE(first.tabsShown) << code;
    EXPECT_TRUE(first.buttonsShown) << code;
    EXPECT_EQ(first.total, formatMoney(0)) << code;
    ASSERT_TRUE(test::waitUntil([&] {
      auto* picker = screen->findChild<ProductPickerPanel*>();
      return picker && picker->isVisible();
    })) << code;
    settle();
    // Nothing moved once drawn: the tabs were laid out before the drawing.
    CartTabsBar* tabs = screen->tabsBar();
    EXPECT_EQ(first.tabsPlace, QRect(tabs->mapTo(screen, QPoint(0, 0)), tabs->size())) << code;
    EXPECT_EQ(tabs->height(), CartTabsBar::kHeight) << code;
  }
}

// The notice is made for the user who may not sell; another has none.
TEST_F(SaleScreenTest, AUserWhoMayNotSellSeesTheNoticeAndNoPayButton) {
  carts->addOrSetProductQuantity(product(addProduct(QStringLiteral("Thé vert"), 300, 10)), 1);
  auto seller = openSale(1280, 720);
  EXPECT_TRUE(!seller->noSellNotice() || !seller->noSellNotice()->isVisible());
  EXPECT_TRUE(seller->quickSaleButton()->isEnabled());
  session.localUser->role = LocalUserRole::cashier;
  session.localUser->permissions = {};
  auto barred = openSale(1280, 720);
  ASSERT_NE(barred->noSellNotice(), nullptr);
  EXPECT_TRUE(barred->noSellNotice()->isVisible());
  EXPECT_EQ(barred->noSellNotice()->text(), translate(QStringLiteral("noSellPermission")));
  EXPECT_FALSE(barred->quickSaleButton()->isEnabled());
  EXPECT_FALSE(barred->paymentButton()->isEnabled());
  grab(barred.get(), QStringLiteral("till_no_sell_notice"));
}

TEST_F(SaleScreenTest, WideAndNarrowLayoutsAndGrabs) {
  const qint64 milk = addProduct(QStringLiteral("Lait entier 1L"), 150, 40, QStringLiteral("6130000000017"));
  const qint64 bread = addProduct(QStringLiteral("Pain de mie"), 220, 12);
  const qint64 oil = addProduct(QStringLiteral("Huile de tournesol 5L"), 1650, 3);
  addProduct(QStringLiteral("Café moulu 250g"), 480, 25);
  addProduct(QStringLiteral("Sucre 1kg"), 140, 0);
  carts->addOrSetProductQuantity(product(milk), 3);
  carts->addOrSetProductQuantity(product(bread), 2);
  carts->addOrSetProductQuantity(product(oil), 1);
  carts->addCart();
  carts->selectCart(1);
  for (const char* code : {"fr", "ar"}) {
    setLanguage(QString::fromLatin1(code));
    auto narrow = openSale(760, 700);
    EXPECT_FALSE(narrow->isWide());
    EXPECT_TRUE(narrow->searchBar()->isVisible());
    EXPECT_FALSE(narrow->pickerPanel()->isVisible());
    EXPECT_EQ(narrow->totalLabel()->text(), formatMoney(3 * 150 + 2 * 220 + 1650));
    grab(narrow.get(), QStringLiteral("till_sale_narrow_") + QString::fromLatin1(code));
    auto wide = openSale(1280, 720);
    EXPECT_TRUE(wide->isWide());
    EXPECT_TRUE(!wide->searchBar() || !wide->searchBar()->isVisible());
    EXPECT_TRUE(wide->pickerPanel()->isVisible());
    (void)test::waitUntil([&] { return !wide->pickerPanel()->tiles().isEmpty(); }, 5000);  // the picker's first page
    grab(wide.get(), QStringLiteral("till_sale_wide_") + QString::fromLatin1(code));
  }
}

class CheckoutTest : public TillFixture {
 protected:
  qint64 productId = 0;
  void SetUp() override {
    TillFixture::SetUp();
    productId = addProduct(QStringLiteral("Couscous 5kg"), 1500, 10);
    carts->addOrSetProductQuantity(product(productId), 1);
  }
  std::unique_ptr<CheckoutScreen> openCheckout(int width = 900) {
    auto s = std::make_unique<CheckoutScreen>(env);
    s->resize(width, 760);
    s->show();
    settle();
    return s;
  }
  static void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
  }
  QList<RowMap> sales() {
    return db.select(QStringLiteral("SELECT receivedAmount, returnAmount, totalAmount, paymentMethod, customerId "
                                    "FROM \"Transaction\" ORDER BY createdAt"),
                     {});
  }
};

TEST_F(CheckoutTest, CashAboveTheTotalWithoutCustomerShowsChangeAndSells) {
  auto page = openCheckout();
  EXPECT_EQ(page->receivedField()->text(), QStringLiteral("1500"));
  type(page->receivedField(), QStringLiteral("2000"));
  ASSERT_TRUE(page->note());
  EXPECT_TRUE(page->note()->text().contains(formatMoney(500))) << page->note()->text().toStdString();
  EXPECT_TRUE(page->sellButton()->isEnabled());
  page->sellButton()->click();
  const auto rows = sales();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].value(QStringLiteral("receivedAmount")).toLongLong(), 2000);
  EXPECT_EQ(rows[0].value(QStringLiteral("returnAmount")).toLongLong(), 500);
  EXPECT_EQ(stockOf(productId), 9);
  EXPECT_EQ(pops, 1);
  EXPECT_EQ(infos, QStringList{translate(QStringLiteral("saleDone"))});
  EXPECT_TRUE(carts->activeCart().lines.isEmpty());
}

// 25 digits are no amount: the page says it is too large (not "less than the
// total"), refuses to sell and Enter does not turn the sale into a debt.
TEST_F(CheckoutTest, AnAmountTooLargeForAnyMoneyIsRefusedAsTooLarge) {
  auto page = openCheckout();
  type(page->receivedField(), QStringLiteral("1234567890123456789012345"));
  ASSERT_TRUE(page->note());
  EXPECT_EQ(page->note()->text(), translate(QStringLiteral("receivedAmountTooLarge")));
  EXPECT_FALSE(page->sellButton()->isEnabled());
  QTest::keyClick(page->receivedField(), Qt::Key_Return);
  EXPECT_FALSE(page->isDebt());
  EXPECT_TRUE(sales().isEmpty());
  // Back to a real amount, the page sells again.
  type(page->receivedField(), QStringLiteral("1500"));
  EXPECT_EQ(page->note(), nullptr);
  EXPECT_TRUE(page->sellButton()->isEnabled());
}

TEST_F(CheckoutTest, EnterBelowTheTotalSwitchesToDebtAndNeedsACustomer) {
  const qint64 customerId = addCustomer(QStringLiteral("Karim Benali"));
  auto page = openCheckout();
  auto* optional = page->findChild<QLabel*>(QStringLiteral("checkout-customer-optional"));
  ASSERT_TRUE(optional);
  EXPECT_TRUE(optional->isVisibleTo(page.get()));
  type(page->receivedField(), QStringLiteral("1000"));
  EXPECT_EQ(page->note()->text(), translate(QStringLiteral("amountLessThanTotal")));
  EXPECT_FALSE(page->sellButton()->isEnabled());
  QTest::keyClick(page->receivedField(), Qt::Key_Return);
  EXPECT_TRUE(page->isDebt());
  EXPECT_EQ(page->paidField()->text(), QStringLiteral("1000"));
  EXPECT_EQ(carts->activeCart().receivedAmount, 1000);
  EXPECT_TRUE(page->customerNameField()->hasFocus());  // the customer is asked for next
  EXPECT_FALSE(optional->isVisibleTo(page.get()));     // "Customer *" alone names the field now
  EXPECT_FALSE(page->sellButton()->isEnabled());
  EXPECT_TRUE(sales().isEmpty());

  // A typed name alone is not a customer; choosing one from the suggestions is.
  type(page->customerNameField(), QStringLiteral("Kar"));
  EXPECT_FALSE(page->sellButton()->isEnabled());
  ASSERT_EQ(page->suggestionRows().size(), 1);
  page->suggestionRows()[0]->click();
  EXPECT_TRUE(page->sellButton()->isEnabled());
  EXPECT_EQ(page->remainingLabel()->text(), formatMoney(500));
  page->sellButton()->click();
  const auto rows = sales();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].value(QStringLiteral("paymentMethod")).toString(), QStringLiteral("debt"));
  EXPECT_EQ(rows[0].value(QStringLiteral("customerId")).toLongLong(), customerId);
  EXPECT_EQ(services.customerBalance(customerId).data().value_or(0), 500);
}

TEST_F(CheckoutTest, EnterSellsAfterItsKeyEventReturnsSoThePageMayGoAtOnce) {
  // As in the application: leaving deletes the page later, and the receipt
  // question runs an event loop, which may carry out that deletion.
  CheckoutScreen* raw = nullptr;
  bool inKeyEvent = false;
  bool poppedInKeyEvent = false;
  bool askedInKeyEvent = false;
  int asked = 0;
  env.pop = [&] {
    poppedInKeyEvent = inKeyEvent;
    raw->deleteLater();
  };
  env.askReceiptChoice = [&](const Transaction&, std::function<void(std::optional<ReceiptChoice>)> answer) {
    ++asked;
    askedInKeyEvent = inKeyEvent;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    answer(std::nullopt);
  };
  raw = openCheckout().release();
  QPointer<CheckoutScreen> alive(raw);
  raw->receivedField()->setFocus();
  inKeyEvent = true;
  QTest::keyClick(raw->receivedField(), Qt::Key_Return);
  inKeyEvent = false;
  EXPECT_FALSE(poppedInKeyEvent);
  EXPECT_FALSE(askedInKeyEvent);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !alive && asked == 1; }, 3000));
  EXPECT_EQ(sales().size(), 1);
  EXPECT_EQ(stockOf(productId), 9);
}

TEST_F(CheckoutTest, TenTimesTheTotalOpensThePriceGuard) {
  auto page = openCheckout();
  type(page->receivedField(), QStringLiteral("15000"));
  page->sellButton()->click();
  ASSERT_EQ(ui.priceGuards.size(), 1);
  EXPECT_EQ(ui.priceGuards[0][0].value, 15000);
  EXPECT_TRUE(sales().isEmpty());
  EXPECT_FALSE(page->busy());

  type(page->receivedField(), QStringLiteral("14999"));
  page->sellButton()->click();
  EXPECT_EQ(ui.priceGuards.size(), 1);
  EXPECT_EQ(sales().size(), 1);
}

TEST_F(CheckoutTest, WideCheckoutShowsTheReceiptPreviewAndGrabs) {
  const qint64 tea = addProduct(QStringLiteral("Thé vert 500g"), 350, 10);
  carts->addOrSetProductQuantity(product(tea), 2);
  addCustomer(QStringLiteral("Samira Haddad"));
  for (const char* code : {"fr", "ar"}) {
    setLanguage(QString::fromLatin1(code));
    auto page = openCheckout(1280);
    EXPECT_TRUE(page->sidePane()->isVisible());
    type(page->receivedField(), QStringLiteral("3000"));
    settle();
    grab(page.get(), QStringLiteral("till_checkout_") + QString::fromLatin1(code));
  }
  auto narrow = openCheckout(1039);
  EXPECT_FALSE(narrow->sidePane()->isVisible());
}

TEST(ScanSoundScopes, EachScopePlaysItsOwnSound) {
  AppScope a(std::make_shared<InMemoryPreferences>());
  AppScope b(std::make_shared<InMemoryPreferences>());
  ASSERT_NE(&scanSound(a), &scanSound(b));
  scanSound(a).play();
  scanSound(a).play();
  EXPECT_EQ(scanSound(a).playCount(), 2);
  EXPECT_EQ(scanSound(b).playCount(), 0);
}

}  // namespace
}  // namespace pos::test
