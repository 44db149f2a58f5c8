// The history, offscreen: kind filters, periods (the week starts on Sunday),
// day groups and their totals, the detail panel and a return made from it.
// Grabs in Arabic and French.

#include "sales_screens_fixture.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QPainter>
#include <QProgressBar>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <thread>

#include "data/db/read_worker.h"
#include "data/platform/log.h"
#include "sales/screens/activity_screen.h"
#include "sales/screens/sale_return_screen.h"
#include "sales/screens/transaction_receipt_view.h"
#include "shell/format/date_money_text.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/painted_list.h"
#include "shell/widgets/shared_panels.h"
#include "support/history_pages.h"
#include "support/screen_support.h"

namespace pos::test {
namespace {

class HistoryTest : public TillFixture {
 protected:
  qint64 sell(qint64 productId, qint64 quantity, const QDateTime& at, SaleType type = SaleType::retail,
              std::optional<qint64> received = std::nullopt) {
    const Product p = product(productId);
    OrderedProduct line;
    line.id = generateRowId();
    line.productId = productId;
    line.quantity = quantity;
    line.price = p.price;
    line.retailPrice = p.price;
    line.name = p.name;
    Transaction t;
    t.id = generateRowId();
    t.kind = QStringLiteral("sale");
    t.saleType = type;
    t.paymentMethod = QStringLiteral("cash");
    t.createdById = kTillStore;
    t.orderedProducts = QList<OrderedProduct>{line};
    t.totalAmount = p.price * quantity;
    t.receivedAmount = received.value_or(t.totalAmount);
    t.returnAmount = t.receivedAmount - t.totalAmount;
    t.totalOrderedProduct = 1;
    t.createdAt = t.updatedAt = at.toString(Qt::ISODateWithMs);
    const auto r = CreateTransaction(transactions).store(t, QStringLiteral("0326-"));
    EXPECT_TRUE(r.isSuccess());
    return t.id;
  }
  QDateTime at(int day, int hour) { return QDateTime(QDate(2026, 3, day), QTime(hour, 0)); }
  QStringList keys() {
    QStringList out;
    for (const auto& g : activity->state().groups.value_or(QList<ActivityDayGroup>()))
      for (const auto& e : g.entries) out << e.key();
    return out;
  }
  ActivitySources activitySourcesInPlace() {
    ActivitySources sources;
    sources.ownerId = [] { return std::optional<QString>(kTillStore); };
    sources.transactions = [this](const ListQuery& q) { return GetTransactions(transactions).call(q); };
    sources.now = [this] { return now; };
    return sources;
  }
  // The sources above, each query of the sales noted in asked.
  ActivitySources activitySourcesNoting(QList<ListQuery>& asked) {
    ActivitySources sources = activitySourcesInPlace();
    sources.transactions = [this, &asked](const ListQuery& q) {
      asked << q;
      return GetTransactions(transactions).call(q);
    };
    return sources;
  }
  std::unique_ptr<ActivityScreen> open(int width = 1280) {
    auto s = std::make_unique<ActivityScreen>(env);
    s->resize(width, 760);
    s->show();
    settle();
    return s;
  }
};

TEST_F(HistoryTest, FiltersKeepTheirKinds) {
  const qint64 p = addProduct(QStringLiteral("Savon"), 120, 100);
  const qint64 retail = sell(p, 2, at(11, 9));
  const qint64 wholesale = sell(p, 24, at(11, 10), SaleType::wholesale);
  auto screen = open(900);
  // A return of the retail sale, made through its controller.
  SaleReturnController returns(services, retail);
  returns.returnAll();
  const auto saved = returns.save(QString());
  ASSERT_TRUE(saved.isSuccess());
  activity->load();
  const QString r = QStringLiteral("t%1").arg(saved.data().id);
  const QString s = QStringLiteral("t%1").arg(retail);
  const QString w = QStringLiteral("t%1").arg(wholesale);
  EXPECT_EQ(keys().size(), 3);
  const struct {
    ActivityFilter filter;
    QStringList expected;
  } cases[] = {
      {ActivityFilter::sales, {s}},
      {ActivityFilter::wholesale, {w}},
      {ActivityFilter::saleReturns, {r}},
      {ActivityFilter::purchases, {}},
  };
  for (const auto& c : cases) {
    for (auto* chip : screen->filterChips()) {
      if (chip->property("filter").toInt() == int(c.filter)) chip->click();
    }
    EXPECT_EQ(keys(), c.expected) << int(c.filter);
    EXPECT_EQ(screen->shownEntries().size(), c.expected.size());
  }
}

TEST_F(HistoryTest, PeriodsStartOnSundayAndDaysCarryTheirTotals) {
  // Wednesday 11 March 2026, 15:00.
  EXPECT_EQ(*activityPeriodStart(ActivityPeriod::week, now), QDateTime(QDate(2026, 3, 8), QTime(0, 0)));
  EXPECT_EQ(*activityPeriodStart(ActivityPeriod::week, QDateTime(QDate(2026, 3, 8), QTime(9, 0))),
            QDateTime(QDate(2026, 3, 8), QTime(0, 0)));
  EXPECT_EQ(*activityPeriodStart(ActivityPeriod::month, now), QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
  const qint64 p = addProduct(QStringLiteral("Bougie"), 50, 1000);
  sell(p, 2, at(11, 9));                                    // today: 100
  sell(p, 4, at(11, 12));                                   // today: 200
  sell(p, 1, at(8, 10));                                    // Sunday: 50
  sell(p, 3, at(7, 18));                                    // Saturday, last week: 150
  sell(p, 5, QDateTime(QDate(2026, 2, 27), QTime(11, 0)));  // last month: 250
  auto screen = open(900);
  ASSERT_TRUE(activity->state().groups);
  EXPECT_EQ(activity->state().groups->size(), 4);
  EXPECT_FALSE(screen->summaryBar()->isVisible());  // no totals for "all"

  const struct {
    ActivityPeriod period;
    int days;
    qint64 total;
  } cases[] = {{ActivityPeriod::today, 1, 300}, {ActivityPeriod::week, 2, 350}, {ActivityPeriod::month, 3, 500}};
  for (const auto& c : cases) {
    for (auto* chip : screen->periodChips()) {
      if (chip->property("period").toInt() == int(c.period)) chip->click();
    }
    const auto& groups = *activity->state().groups;
    ASSERT_EQ(groups.size(), c.days);
    qint64 sum = 0;
    for (const auto& g : groups) sum += g.salesTotal();
    EXPECT_EQ(sum, c.total);
    EXPECT_TRUE(screen->summaryBar()->isVisible());
    EXPECT_TRUE(
        screen->findChild<QLabel*>(QStringLiteral("activity-summary"))->text().contains(plusMoneyText(c.total)));
  }
  EXPECT_EQ((*activity->state().groups)[0].day, QDate(2026, 3, 11));
  EXPECT_EQ((*activity->state().groups)[0].salesTotal(), 300);
  EXPECT_EQ(screen->dayHeaders().size(), 3);
}

TEST_F(HistoryTest, SearchIsDebouncedAndMatchesLineNames) {
  const qint64 soap = addProduct(QStringLiteral("Savon"), 120, 100);
  const qint64 tea = addProduct(QStringLiteral("Thé"), 300, 100);
  const qint64 soapSale = sell(soap, 1, at(11, 9));
  sell(tea, 1, at(11, 10));
  auto screen = open(900);
  const int before = activity->generation();
  QTest::keyClicks(screen->searchField(), QStringLiteral("Sa"));
  QTest::keyClicks(screen->searchField(), QStringLiteral("von"));
  EXPECT_EQ(activity->generation(), before);  // nothing before 400 ms
  ASSERT_TRUE(QTest::qWaitFor([&] { return activity->generation() == before + 1; }, 2000));
  EXPECT_TRUE(test::neverWithin([&] { return activity->generation() > before + 1; }, ActivityScreen::kSearchDelayMs));
  EXPECT_EQ(activity->generation(), before + 1);  // one reload for the whole word
  EXPECT_EQ(keys(), QStringList{QStringLiteral("t%1").arg(soapSale)});
}

// A tap shows the list held from the last visit in the first frame: it is
// read again in a turn after that frame, and the pane beside it is made
// there, once the read is asked.
TEST_F(HistoryTest, TheHeldListIsReadAgainAfterTheFirstFrameAndThePaneComesAfter) {
  const qint64 p = addProduct(QStringLiteral("Savon"), 120, 100);
  sell(p, 2, at(11, 9));
  activity->load();
  settle();
  QWidget window;
  window.resize(1280, 760);
  window.show();
  settle();
  const int before = activity->generation();
  auto* screen = new ActivityScreen(env, &window);
  screen->resize(1280, 760);
  screen->show();
  QCoreApplication::sendPostedEvents(screen, QEvent::MetaCall);
  EXPECT_EQ(activity->generation(), before) << "read again before the first frame";
  ASSERT_EQ(screen->shownEntries().size(), 1);  // the held list, in the first frame
  QEvent frame(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(&window, &frame);
  EXPECT_EQ(activity->generation(), before) << "read again in the first frame's turn";
  EXPECT_FALSE(screen->findChild<TransactionDetailPanel*>()) << "the pane made with the first frame";
  QCoreApplication::sendPostedEvents(screen, QEvent::MetaCall);
  EXPECT_EQ(activity->generation(), before + 1);
  ASSERT_TRUE(screen->isSplit());
  EXPECT_TRUE(screen->findChild<TransactionDetailPanel*>()) << "the pane not made after the first frame";
  settle();
  EXPECT_TRUE(screen->findChild<TransactionDetailPanel*>()->isVisible());
  EXPECT_TRUE(screen->detailPanel()->showsHint());
}

TEST_F(HistoryTest, AReturnFromTheDetailPanelPutsStockBackAndIsListed) {
  const qint64 p = addProduct(QStringLiteral("Jus d'orange 1L"), 250, 20);
  const qint64 saleId = sell(p, 3, at(11, 9));
  EXPECT_EQ(stockOf(p), 17);
  auto screen = open(1280);
  ASSERT_TRUE(screen->isSplit());
  ASSERT_EQ(screen->shownEntries().size(), 1);
  EXPECT_TRUE(screen->detailPanel()->showsHint());
  QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, screen->entryRect(0).center());
  settle();
  ASSERT_TRUE(screen->detailPanel()->receipt());
  EXPECT_TRUE(screen->detailPanel()->receipt()->texts().contains(translate(QStringLiteral("thankYou"))));
  EXPECT_FALSE(screen->detailPanel()->receipt()->qrImage().isNull());
  AppButton* returnButton = screen->detailPanel()->button(QStringLiteral("saleReturnButton"));
  ASSERT_TRUE(returnButton);
  ASSERT_TRUE(screen->detailPanel()->button(QStringLiteral("unpin")));
  grab(screen.get(), QStringLiteral("till_history_detail_en"));
  returnButton->click();
  ASSERT_EQ(pushed.size(), 1);
  EXPECT_EQ(pushed[0], QStringLiteral("/transactions/transaction-detail/%1/sale-return").arg(saleId));

  // The page the router opens there.
  SaleReturnScreen page(env, saleId);
  page.resize(900, 700);
  page.show();
  settle();
  ASSERT_TRUE(page.returnAllButton());
  page.returnAllButton()->click();
  EXPECT_EQ(page.totalLabel()->text(), formatMoney(750));
  answers = {true};
  page.confirmButton()->click();
  EXPECT_EQ(stockOf(p), 20);
  ASSERT_FALSE(infos.isEmpty());
  EXPECT_TRUE(infos.last().startsWith(translate(QStringLiteral("saleReturnSaved"))));
  settle();
  ASSERT_EQ(screen->shownEntries().size(), 2);
  EXPECT_EQ(screen->shownEntries()[0].badge, translate(QStringLiteral("saleReturnShort")));
  EXPECT_EQ(screen->shownEntries()[0].amount, QStringLiteral("−") + formatMoney(750));
}

// Where a right-to-left line draws the sign: left of the first digit that
// follows it, as "+55 148" and "#0326-0001" read. The sign is drawn red and
// the digit blue, and their ink is compared.
bool signDrawnBeforeItsDigits(const QString& text, QChar sign) {
  const int at = int(text.indexOf(sign));
  if (at < 0) return false;
  int digit = at + 1;
  while (digit < text.size() && !text.at(digit).isDigit()) ++digit;
  if (digit >= text.size()) return false;
  QFont font = QApplication::font();
  font.setPixelSize(24);
  QTextLayout layout(text, font);
  QTextOption option;
  option.setTextDirection(Qt::RightToLeft);
  layout.setTextOption(option);
  QTextCharFormat red, blue;
  red.setForeground(QColor(255, 0, 0));
  blue.setForeground(QColor(0, 0, 255));
  layout.setFormats({QTextLayout::FormatRange{at, 1, red}, QTextLayout::FormatRange{digit, 1, blue}});
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(600);
  layout.endLayout();
  QImage image(620, 60, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  layout.draw(&p, QPointF(10, 10));
  p.end();
  double redX = 0, blueX = 0;
  int reds = 0, blues = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 150 && c.green() < 100 && c.blue() < 100) redX += x, ++reds;
      if (c.blue() > 150 && c.green() < 100 && c.red() < 100) blueX += x, ++blues;
    }
  return reds > 0 && blues > 0 && redX / reds < blueX / blues;
}

// In Arabic the history keeps a sign before its amount and "#" before the
// receipt number, not at their far ends ("55 148+").
TEST_F(HistoryTest, InArabicSignsStayBeforeTheirNumbers) {
  const qint64 milk = addProduct(QStringLiteral("Lait entier 1L"), 150, 400);
  sell(milk, 3, at(11, 9));
  setLanguage(QStringLiteral("ar"));
  auto screen = open(1280);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->shownEntries().size() == 1; }, 3000));
  const QString amount = screen->shownEntries()[0].amount;
  EXPECT_TRUE(signDrawnBeforeItsDigits(amount, QLatin1Char('+'))) << amount.toStdString();
  EXPECT_TRUE(signDrawnBeforeItsDigits(plusMoneyText(450), QLatin1Char('+')));
  EXPECT_TRUE(signDrawnBeforeItsDigits(signedMoneyText(450), QChar(0x2212)));
  // A sign written outside the number goes to its far end, as it did.
  EXPECT_FALSE(signDrawnBeforeItsDigits(QStringLiteral("+") + formatMoney(450), QLatin1Char('+')));
  EXPECT_FALSE(signDrawnBeforeItsDigits(translate(QStringLiteral("receipt")) + QStringLiteral(" #") +
                                            isolatedLeftToRight(QStringLiteral("0326-0001")),
                                        QLatin1Char('#')));
  QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, screen->entryRect(0).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->detailPanel()->receipt() != nullptr; }, 3000));
  QString title;
  for (const QString& t : screen->detailPanel()->receipt()->texts())
    if (t.contains(QLatin1Char('#'))) title = t;
  ASSERT_FALSE(title.isEmpty());
  EXPECT_TRUE(signDrawnBeforeItsDigits(title, QLatin1Char('#'))) << title.toStdString();
  grab(screen.get(), QStringLiteral("till_history_signs_ar"));
  setLanguage(QStringLiteral("en"));
}

// At the default window (the list beside the detail pane) and narrower ones,
// in French and Arabic, every row fits its panel: no sideways scrolling, the
// amount inside the row. A supplier payment is named as a payment.
TEST_F(HistoryTest, RowsFitTheirPanelAndShowTheAmount) {
  const qint64 oil = addProduct(QStringLiteral("Huile de tournesol Elio bouteille 5 litres"), 1650, 400);
  const qint64 tea = addProduct(QStringLiteral("Thé vert 500g"), 350, 400);
  sell(oil, 2, at(11, 11), SaleType::retail, 1000);
  sell(tea, 24, at(11, 13), SaleType::wholesale);
  sell(oil, 600, at(11, 15));
  ActivitySources sources;
  sources.ownerId = [] { return std::optional<QString>(kTillStore); };
  sources.transactions = [this](const ListQuery& q) { return GetTransactions(transactions).call(q); };
  sources.now = [this] { return now; };
  sources.purchases = [](const QString&, const std::optional<QString>&) {
    ActivityPurchaseRow payment;
    payment.id = 91;
    payment.kind = QStringLiteral("payment");
    payment.supplierName = QStringLiteral("Société Nationale des Tabacs et Allumettes d'Algérie");
    payment.number = QStringLiteral("P-2026-00012");
    payment.total = 2500000;
    payment.createdAt = QStringLiteral("2026-03-11T16:00:00.000");
    ActivityPurchaseRow purchase = payment;
    purchase.id = 92;
    purchase.kind = QStringLiteral("purchase");
    purchase.itemCount = 3;
    purchase.createdAt = QStringLiteral("2026-03-11T17:00:00.000");
    return Result<QList<ActivityPurchaseRow>>(Success(QList<ActivityPurchaseRow>{payment, purchase}));
  };
  ActivityListNotifier withPurchases(sources);
  env.activity = &withPurchases;
  for (const char* code : {"fr", "ar"}) {
    setLanguage(QString::fromLatin1(code));
    // 1040: the list beside the pane in the default window; 700 and 560: a
    // window 800 wide and narrower; 480: the narrow layout.
    for (int width : {1040, 1280, 700, 560, 480}) {
      const std::string where = std::string(code) + " at " + std::to_string(width);
      auto screen = open(width);
      ASSERT_GE(screen->shownEntries().size(), 5) << where;
      QAbstractScrollArea* area = screen->listArea();
      EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << where;
      const int viewport = area->viewport()->width();
      QFont amountFont = screen->list()->font();
      amountFont.setPixelSize(pixels(FontSize::emphasis));
      amountFont.setWeight(QFont::ExtraBold);
      for (int i = 0; i < screen->shownEntries().size(); ++i) {
        const QString text = screen->shownEntries()[i].amount;
        const QRect row = screen->entryRect(i);
        EXPECT_LE(row.width(), viewport) << where;
        const QRect amount = screen->amountRect(i);
        EXPECT_TRUE(row.contains(amount)) << where << " " << text.toStdString();
        EXPECT_GE(amount.width(), QFontMetrics(amountFont).horizontalAdvance(text))
            << where << " " << text.toStdString();
      }
      bool sawPayment = false;
      for (const ActivityEntryTexts& tile : screen->shownEntries()) {
        if (!tile.entry.purchase || tile.entry.purchase->kind != QLatin1String("payment")) continue;
        sawPayment = true;
        EXPECT_EQ(tile.badge, translate(QStringLiteral("payment"))) << where;
        EXPECT_NE(tile.badge, translate(QStringLiteral("purchaseShort"))) << where;
      }
      EXPECT_TRUE(sawPayment) << where;
      if (width == 1040 || width == 700)
        grab(screen.get(), QStringLiteral("till_history_fit_%1_%2").arg(QString::fromLatin1(code)).arg(width));
    }
  }
  env.activity = activity.get();
}

// A year of purchases is tens of thousands of entries: the list makes one
// page of tiles at first and the next pages as it is scrolled down, keeping
// the tiles made so far. It made every tile at once, and the program froze
// for minutes while its memory grew by gigabytes.
TEST_F(HistoryTest, ManyPurchasesAreShownAPageAtATime) {
  constexpr int kPurchases = 450;
  ActivitySources sources;
  sources.ownerId = [] { return std::optional<QString>(kTillStore); };
  sources.transactions = [this](const ListQuery& q) { return GetTransactions(transactions).call(q); };
  sources.now = [this] { return now; };
  const qint64 firstId = generateRowId();
  sources.purchases = [firstId](const QString&, const std::optional<QString>&) {
    QList<ActivityPurchaseRow> rows;
    for (int i = 0; i < kPurchases; ++i) {
      ActivityPurchaseRow p;
      p.id = firstId + i;  // consecutive ids, as one device makes them
      p.kind = QStringLiteral("purchase");
      p.supplierName = QStringLiteral("Grossiste Amine");
      p.number = QStringLiteral("P-2026-%1").arg(i + 1, 5, 10, QLatin1Char('0'));
      p.total = 1000 + i;
      p.itemCount = 10;
      p.createdAt =
          QDateTime(QDate(2026, 3, 1).addDays(i / 40), QTime(8, 0).addSecs(60 * (i % 40))).toString(Qt::ISODateWithMs);
      rows << p;
    }
    return Result<QList<ActivityPurchaseRow>>(Success(rows));
  };
  ActivityListNotifier many(sources);
  env.activity = &many;
  auto screen = open();
  ASSERT_EQ(many.state().entryCount(), kPurchases);
  ASSERT_EQ(screen->shownEntries().size(), 200);
  EXPECT_EQ(screen->shownEntries().first().entry.purchase->id, firstId + kPurchases - 1);  // the newest
  EXPECT_EQ(screen->dayHeaders().size(), 6);  // 10 today, then 40 a day: the first 200 span six days
  QSignalSpy resets(screen->list()->model(), &QAbstractItemModel::modelReset);
  QScrollBar* bar = screen->listArea()->verticalScrollBar();
  for (int expected : {400, kPurchases, kPurchases}) {
    bar->setValue(bar->maximum());
    settle();
    ASSERT_EQ(screen->shownEntries().size(), expected);
    EXPECT_EQ(resets.count(), 0);  // the rows shown so far stay
  }
  QSet<qint64> shown;
  for (const ActivityEntryTexts& tile : screen->shownEntries()) shown.insert(tile.entry.purchase->id);
  EXPECT_EQ(shown.size(), kPurchases);
  EXPECT_EQ(screen->shownEntries().last().entry.purchase->id, firstId);  // the oldest last
  EXPECT_EQ(screen->list()->rowCount(), kPurchases + 12);                // each of the 12 days under its heading
  // Read again (a change came in), the same list keeps its place.
  bar->setValue(bar->maximum() / 2);
  settle();
  const int place = bar->value();
  ASSERT_GT(place, 0);
  many.load();
  settle();
  EXPECT_EQ(screen->shownEntries().size(), kPurchases);
  EXPECT_EQ(bar->value(), place);
  env.activity = activity.get();
}

// Sales come a page at a time while cash movements are read whole, in place
// or later, and purchases whole or a page at a time too, later: at every page, and at each
// change between once loaded, the list is the start of the whole history, filtered by
// kind and period and in order, and the last page shows all of it. Times
// are shared across kinds, one purchase time does not parse.
TEST_F(HistoryTest, EveryPageShowsTheStartOfTheWholeHistoryInOrder) {
  const qint64 product = addProduct(QStringLiteral("Savon"), 120, 100000);
  QList<ActivityEntry> whole;  // every entry of the store, any kind
  for (int i = 0; i < 2 * ActivityListNotifier::kPageSize + 7; ++i) {
    // Six days back from today, several an hour, some at one time.
    const QDateTime t = QDateTime(now.date().addDays(-(i % 7)), QTime(8 + i % 9, (i / 9) % 2 * 30));
    const qint64 id = sell(product, 1, t, i % 5 == 0 ? SaleType::wholesale : SaleType::retail);
    Transaction sale;
    sale.id = id;
    sale.saleType = i % 5 == 0 ? SaleType::wholesale : SaleType::retail;
    whole << ActivityEntry{sale, std::nullopt, std::nullopt, t};
  }
  QList<ActivityPurchaseRow> purchases;
  const qint64 firstPurchase = (qint64{1} << 53) + 1;
  for (int i = 0; i < 60; ++i) {
    ActivityPurchaseRow p;
    p.id = firstPurchase + i;
    p.kind = i % 4 == 0 ? QStringLiteral("return") : QStringLiteral("purchase");
    p.number = QStringLiteral("P-2026-%1").arg(i + 1);
    p.total = 500 + i;
    p.createdAt = i == 13 ? QStringLiteral("not a time")
                          : QDateTime(now.date().addDays(-(i % 9)), QTime(8 + i % 9, 0)).toString(Qt::ISODateWithMs);
    purchases << p;
    whole << ActivityEntry{std::nullopt, p, std::nullopt, activityTime(p.createdAt)};
  }
  QList<ActivityCashMovement> cash;
  for (int i = 0; i < 12; ++i) {
    ActivityCashMovement c;
    c.id = generateRowId();
    c.kind = i % 3 == 0 ? QStringLiteral("deposit") : QStringLiteral("withdrawal");
    c.amount = 1000;
    c.createdAt = QDateTime(now.date().addDays(-i), QTime(12, 30)).toString(Qt::ISODateWithMs);
    cash << c;
    whole << ActivityEntry{std::nullopt, std::nullopt, c, activityTime(c.createdAt)};
  }
  ActivitySources sources;
  sources.ownerId = [] { return std::optional<QString>(kTillStore); };
  sources.transactions = [this](const ListQuery& q) { return GetTransactions(transactions).call(q); };
  sources.now = [this] { return now; };
  sources.purchases = [purchases](const QString&, const std::optional<QString>&) {
    return Result<QList<ActivityPurchaseRow>>(Success(purchases));
  };
  sources.cashMovements = [cash](const QString&) { return Result<QList<ActivityCashMovement>>(Success(cash)); };
  // The whole history of a filter and a period, in the list's order.
  auto expected = [&](ActivityFilter f, ActivityPeriod period) {
    const auto start = activityPeriodStart(period, now);
    QList<ActivityEntry> kept;
    for (const ActivityEntry& e : whole) {
      if (start && e.time < *start) continue;
      const bool saleReturn = false;  // no returns here
      const bool wholesale = e.transaction && e.transaction->saleType == SaleType::wholesale;
      const bool supplierReturn = e.purchase && e.purchase->kind == QLatin1String("return");
      const bool deposit = e.cash && e.cash->kind == QLatin1String("deposit");
      bool takes = f == ActivityFilter::all;
      takes |= f == ActivityFilter::sales && e.transaction && !wholesale && !saleReturn;
      takes |= f == ActivityFilter::wholesale && wholesale;
      takes |= f == ActivityFilter::purchases && e.purchase && !supplierReturn;
      takes |= f == ActivityFilter::returns && supplierReturn;
      takes |= f == ActivityFilter::deposits && deposit;
      takes |= f == ActivityFilter::withdrawals && e.cash && !deposit;
      if (takes) kept << e;
    }
    std::stable_sort(kept.begin(), kept.end(), [](const ActivityEntry& a, const ActivityEntry& b) {
      return a.time != b.time ? a.time > b.time : a.key() < b.key();
    });
    QStringList out;
    for (const ActivityEntry& e : kept) out << e.key();
    return out;
  };
  // Seven purchase rows a page, answered on a later turn as the read worker does.
  ActivitySources paged = sources;
  paged.purchases = {};
  paged.purchasePageSize = 7;
  paged.purchasePagesLater = [purchases](const QString&, const std::optional<QString>&,
                                         const ActivityPurchasePageQuery& q,
                                         std::function<void(Result<ActivityPurchasePage>)> reply) {
    QTimer::singleShot(0, [purchases, q, reply] { reply(Success(purchasePageOf(purchases, q))); });
  };
  // The cash movements too, as entries made where they are read.
  ActivitySources cashLater = paged;
  cashLater.cashMovements = {};
  cashLater.cashMovementsLater = [cash](const QString&, std::function<void(Result<QList<ActivityEntry>>)> reply) {
    QTimer::singleShot(0, [cash, reply] { reply(Success(activityCashEntries(cash))); });
  };
  const struct {
    const char* name;
    const ActivitySources& sources;
  } reads[] = {{"purchases whole", sources}, {"purchases in pages", paged}, {"cash later too", cashLater}};
  for (const auto& read : reads) {
    for (ActivityFilter f : {ActivityFilter::all, ActivityFilter::sales, ActivityFilter::wholesale,
                             ActivityFilter::purchases, ActivityFilter::returns, ActivityFilter::withdrawals}) {
      for (ActivityPeriod period : {ActivityPeriod::all, ActivityPeriod::week, ActivityPeriod::today}) {
        SCOPED_TRACE(testing::Message() << read.name << ", filter " << int(f) << ", period " << int(period));
        ActivityListNotifier list(read.sources);
        const QStringList all = expected(f, period);
        const auto shownKeys = [&list] {
          QStringList keys;
          for (const auto& g : list.state().groups.value_or(QList<ActivityDayGroup>()))
            for (const auto& e : g.entries) keys << e.key();
          return keys;
        };
        list.setFilter(f);
        list.setPeriod(period);
        // While the first purchases are read the sales show alone, as before.
        QObject::connect(&list, &ActivityListNotifier::changed, [&] {
          if (list.state().loading) return;
          const QStringList keys = shownKeys();
          EXPECT_EQ(keys, all.mid(0, keys.size())) << "at a change: " << keys.join(u' ').toStdString();
        });
        list.load();
        const auto settled = [&list] { return QTest::qWaitFor([&list] { return !list.state().loading; }, 5000); };
        ASSERT_TRUE(settled());
        QStringList shown;
        for (int pages = 0;; ++pages) {
          shown = shownKeys();
          ASSERT_LE(shown.size(), all.size());
          ASSERT_EQ(shown, all.mid(0, shown.size())) << "after " << pages << " more pages";
          if (!list.state().hasMore) break;
          ASSERT_LT(pages, 40);
          list.loadMore();
          ASSERT_TRUE(settled());
        }
        EXPECT_EQ(shown, all);
      }
    }
  }
}

// A year of sales is read a page at a time, and most pages complete no day:
// a page that ends with the rows already shown shows them as they were, from
// the same place in the list, and no more than the first page of them.
TEST_F(HistoryTest, APageThatCompletesNoDayKeepsTheRowsShown) {
  constexpr int kPage = ActivityListNotifier::kPageSize;
  const qint64 product = addProduct(QStringLiteral("Savon"), 120, 100000);
  sell(product, 1, at(11, 9));
  // Yesterday takes three more pages to read whole; the day before two.
  for (int i = 0; i < 3 * kPage; ++i) sell(product, 1, at(10, 8).addSecs(60 * i));
  for (int i = 0; i < 2 * kPage; ++i) sell(product, 1, at(9, 8).addSecs(60 * i));
  auto screen = std::make_unique<ActivityScreen>(env);
  const auto shownKeys = [&] {
    QStringList keys;
    for (const ActivityEntryTexts& e : screen->shownEntries()) keys << e.entry.key();
    return keys;
  };
  struct Seen {
    int salesRead;
    QList<ActivityDayGroup> groups;
    QStringList shown;
  };
  QList<Seen> seen;
  // After the screen's own answer to each change (it connected first).
  QObject::connect(activity.get(), &ActivityListNotifier::changed, screen.get(), [&] {
    if (activity->state().groups)
      seen << Seen{int(activity->loadedTransactions().size()), *activity->state().groups, shownKeys()};
  });
  screen->resize(1280, 760);
  screen->show();
  // Pages are read until yesterday is whole and fills the list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return activity->loadedTransactions().size() >= 4 * kPage; }, 10000));
  settle();
  int kept = 0;
  for (int i = 1; i < seen.size(); ++i) {
    if (seen[i].groups != seen[i - 1].groups) continue;
    SCOPED_TRACE(testing::Message() << seen[i].salesRead << " sales read");
    EXPECT_EQ(seen[i].shown, seen[i - 1].shown) << "the same rows, shown the same";
    ++kept;
  }
  EXPECT_GE(kept, 2) << "pages that completed no day were read";
  // Today and the whole of yesterday, the day before still held back.
  EXPECT_EQ(screen->shownEntries().size(), std::min(3 * kPage + 1, 200));
}

// A data refresh (a count approved, a purchase saved) loads the history
// before its screen ever opened; the screen's own load then reads again the
// purchases it holds. When the newest day takes more than a page of sales,
// that load still ends with the whole day shown, as a first load does,
// whether the purchases come whole or a page at a time.
TEST_F(HistoryTest, ARefreshBeforeTheFirstVisitLeavesTheListWhole) {
  constexpr int kSales = ActivityListNotifier::kPageSize + 5;
  const qint64 product = addProduct(QStringLiteral("Savon"), 120, 100000);
  for (int i = 0; i < kSales; ++i) sell(product, 1, at(11, 8).addSecs(60 * i));
  const qint64 firstId = generateRowId();
  QList<ActivityPurchaseRow> rows;
  for (int i = 0; i < 3; ++i) {
    ActivityPurchaseRow p;
    p.id = firstId + i;
    p.supplierName = QStringLiteral("Grossiste Amine");
    p.number = QStringLiteral("P-2026-%1").arg(i + 1, 5, 10, QLatin1Char('0'));
    p.total = 1000 + i;
    p.itemCount = 2;
    p.createdAt = at(10, 9 + i).toString(Qt::ISODateWithMs);
    rows << p;
  }
  for (const bool paged : {false, true}) {
    SCOPED_TRACE(paged ? "purchases a page at a time" : "purchases whole");
    ActivitySources sources;
    sources.ownerId = [] { return std::optional<QString>(kTillStore); };
    sources.transactions = [this](const ListQuery& q) { return GetTransactions(transactions).call(q); };
    sources.now = [this] { return now; };
    // Answered later, as the read worker does.
    if (paged)
      sources.purchasePagesLater = [rows](const QString&, const std::optional<QString>&,
                                          const ActivityPurchasePageQuery& q,
                                          std::function<void(Result<ActivityPurchasePage>)> reply) {
        QTimer::singleShot(0, [rows, q, reply] { reply(Success(purchasePageOf(rows, q))); });
      };
    else
      sources.purchasesLater = [rows](const QString&, const std::optional<QString>&,
                                      std::function<void(Result<QList<ActivityEntry>>)> reply) {
        QTimer::singleShot(0, [rows, reply] { reply(Success(activityPurchaseEntries(rows))); });
      };
    ActivityListNotifier history(sources);
    env.activity = &history;
    history.load();  // the refresh, no screen yet
    ASSERT_TRUE(QTest::qWaitFor([&] { return !history.state().loading; }, 5000));
    ASSERT_EQ(history.state().entryCount(), kSales + 3);
    auto screen = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !history.state().loading; }, 5000));
    settle();
    EXPECT_EQ(history.state().entryCount(), kSales + 3);
    ASSERT_EQ(screen->shownEntries().size(), kSales + 3);
    EXPECT_EQ(screen->shownEntries().first().entry.transaction->createdAt,
              at(11, 8).addSecs(60 * (kSales - 1)).toString(Qt::ISODateWithMs));
    EXPECT_EQ(screen->shownEntries().last().entry.purchase->id, firstId);
    if (!paged) screen->grab().save(artifactsDir() + "/history_after_refresh.png");
    screen.reset();
    env.activity = activity.get();
  }
}

// A sale line that does not read (a quantity stored as text or with a
// fraction, no price) no longer turns the whole history into an error: the
// other rows show, its sale shows with its stored total and its other lines,
// a warning is logged, and the stored line stays as it was. What prints or
// returns a sale reads it whole, so it still refuses that sale, and the pane
// beside the list says so instead of staying blank.
TEST_F(HistoryTest, AnUnreadableSaleLineLeavesTheOtherRowsShown) {
  const qint64 milk = addProduct(QStringLiteral("Lait entier 1L"), 150, 400);
  const qint64 oil = addProduct(QStringLiteral("Huile 5L"), 1650, 400);
  const qint64 plain = sell(milk, 1, at(11, 8));
  struct Case {
    const char* what;
    QString column;
    QVariant value;
  } cases[] = {
      {"a quantity stored as text", QStringLiteral("quantity"), QStringLiteral("deux")},
      {"a quantity with a fraction", QStringLiteral("quantity"), 2.5},
      {"no price", QStringLiteral("price"), QVariant()},
  };
  QList<qint64> spoilt;
  QList<qint64> badLines;
  int hour = 9;
  for (const Case& c : cases) {
    // Two lines, the second spoilt as an old copy or a bad disk might leave it.
    const qint64 id = sell(milk, 2, at(11, hour++));
    const RowMap first = db.selectOne(QStringLiteral("SELECT * FROM \"OrderedProduct\" WHERE transactionId = ?"), {id})
                             .value_or(RowMap{});
    const qint64 line = generateRowId();
    QStringList cols;
    QStringList marks;
    QVariantList args;
    for (const QString& key : first.keys()) {
      cols << QLatin1Char('"') + key + QLatin1Char('"');
      marks << QStringLiteral("?");
      args << (key == QLatin1String("id")          ? QVariant(line)
               : key == QLatin1String("productId") ? QVariant(oil)
               : key == c.column                   ? c.value
                                                   : first.value(key));
    }
    db.run(QStringLiteral("INSERT INTO \"OrderedProduct\" (%1) VALUES (%2)").arg(cols.join(u','), marks.join(u',')),
           args);
    spoilt << id;
    badLines << line;
  }
  const qint64 after = sell(oil, 1, at(11, 15));
  const auto stored = [&] {
    QStringList out;
    for (qint64 line : badLines)
      out << db.selectOne(QStringLiteral("SELECT typeof(quantity) || ':' || quantity || ':' || typeof(price) AS v "
                                         "FROM \"OrderedProduct\" WHERE id = ?"),
                          {line})
                 .value_or(RowMap{})
                 .value(QStringLiteral("v"))
                 .toString();
    return out;
  };
  const QStringList before = stored();
  QStringList warnings;
  setLogSink([&](LogLevel level, const QString& m) {
    if (level == LogLevel::warning) warnings << m;
  });
  activity->load();
  setLogSink({});
  EXPECT_FALSE(activity->state().error.has_value());
  QStringList expected{QStringLiteral("t%1").arg(after)};
  for (auto it = spoilt.crbegin(); it != spoilt.crend(); ++it) expected << QStringLiteral("t%1").arg(*it);
  expected << QStringLiteral("t%1").arg(plain);
  EXPECT_EQ(keys(), expected);
  for (int i = 0; i < spoilt.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto& loaded = activity->loadedTransactions();
    const auto sale = std::find_if(loaded.begin(), loaded.end(), [&](const Transaction& t) { return t.id == spoilt[i]; });
    ASSERT_NE(sale, loaded.end());
    EXPECT_EQ(sale->totalAmount, 300);  // as stored
    ASSERT_TRUE(sale->orderedProducts.has_value());
    ASSERT_EQ(sale->orderedProducts->size(), 1);
    EXPECT_EQ(sale->orderedProducts->first().productId, milk);
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [&](const QString& w) { return w.contains(QString::number(badLines[i])); }),
              1);
    EXPECT_TRUE(GetTransactionById(transactions).call(spoilt[i]).isFailure());
  }
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(before[0], QStringLiteral("text:deux:integer"));
  // A search by the other line's name finds the sale too.
  activity->setQuery(QStringLiteral("lait"));
  EXPECT_FALSE(activity->state().error.has_value());
  EXPECT_EQ(keys().size(), 4);
  activity->setQuery(QString());
  auto screen = open();
  EXPECT_EQ(screen->shownEntries().size(), 5);
  // Picked beside the list, the spoilt sale says it cannot be shown instead of a blank pane.
  ASSERT_TRUE(screen->isSplit());
  QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, screen->entryRect(1).center());
  settle();
  EXPECT_TRUE(screen->detailPanel()->showsFailure());
  EXPECT_EQ(screen->detailPanel()->receipt(), nullptr);
  grab(screen.get(), QStringLiteral("till_history_unreadable_line"));
  QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, screen->entryRect(4).center());
  settle();
  EXPECT_FALSE(screen->detailPanel()->showsFailure());
  EXPECT_NE(screen->detailPanel()->receipt(), nullptr);
}

// A line copied from elsewhere without a picture reference (another device's
// push, a cloud copy): the sale is listed whole and opens beside the list,
// and nothing is logged for it.
TEST_F(HistoryTest, ASaleLineWithoutAPictureIsShownWhole) {
  const qint64 milk = addProduct(QStringLiteral("Lait entier 1L"), 150, 400);
  const qint64 id = sell(milk, 2, at(11, 9));
  db.run(QStringLiteral("UPDATE \"OrderedProduct\" SET imageUrl = NULL WHERE transactionId = ?"), {id});
  QStringList warnings;
  setLogSink([&](LogLevel level, const QString& m) {
    if (level != LogLevel::info) warnings << m;
  });
  activity->load();
  auto screen = open();
  ASSERT_EQ(screen->shownEntries().size(), 1);
  QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, screen->entryRect(0).center());
  settle();
  setLogSink({});
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
  ASSERT_EQ(activity->loadedTransactions().size(), 1);
  ASSERT_TRUE(activity->loadedTransactions().first().orderedProducts.has_value());
  ASSERT_EQ(activity->loadedTransactions().first().orderedProducts->size(), 1);
  EXPECT_EQ(activity->loadedTransactions().first().orderedProducts->first().imageUrl, QString());
  EXPECT_TRUE(GetTransactionById(transactions).call(id).isSuccess()) << "a strict read takes it too";
  EXPECT_FALSE(screen->detailPanel()->showsFailure());
  EXPECT_NE(screen->detailPanel()->receipt(), nullptr);
}

// A busy day is read in pages that double: a day of three hundred sales
// takes four reads instead of eight, and is shown whole.
TEST_F(HistoryTest, ABusyDayIsReadInPagesThatDouble) {
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 100000);
  sell(tea, 1, at(10, 9));
  for (int i = 0; i < 300; ++i) sell(tea, 1, at(11, 8).addSecs(30 * i));
  // The period is read whole; the whole history a screen's page and the
  // rest of the day no more, its total not shown.
  const struct {
    ActivityPeriod period;
    int shownLeast, shownMost;
    bool whole;
  } cases[] = {{ActivityPeriod::today, 300, 300, true},
               {ActivityPeriod::all, ActivityListNotifier::kWholeDaysUpTo - 1, 299, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.period));
    QList<ListQuery> asked;
    ActivitySources sources = activitySourcesNoting(asked);
    ActivityListNotifier history(sources);
    history.setPeriod(c.period);
    history.load();
    asked.clear();
    history.load();
    ASSERT_TRUE(history.state().groups.has_value());
    ASSERT_FALSE(history.state().groups->isEmpty());
    const ActivityDayGroup& today = history.state().groups->first();
    EXPECT_EQ(today.day, now.date());
    EXPECT_GE(today.entries.size(), c.shownLeast);
    EXPECT_LE(today.entries.size(), c.shownMost);
    EXPECT_EQ(today.whole, c.whole);
    EXPECT_LE(asked.size(), 4);
    for (int i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i].limit, 2 * asked[i - 1].limit);
  }
}

// A busy day the whole history shows in part has in its heading the total
// the whole day read whole has, for each kind and search: summed apart on
// the read worker, returns reducing it, wholesale sales kept apart. Until it
// comes the heading has none.
TEST_F(HistoryTest, ABusyDayShownInPartHasTheWholeDaysTotal) {
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 100000);
  const qint64 coffee = addProduct(QStringLiteral("Café"), 250, 100000);
  const auto giveBack = [&](qint64 productId, qint64 quantity, const QDateTime& time) {
    const Product p = product(productId);
    OrderedProduct line;
    line.id = generateRowId();
    line.productId = productId;
    line.quantity = quantity;
    line.price = line.retailPrice = p.price;
    line.name = p.name;
    Transaction t;
    t.id = generateRowId();
    t.kind = QStringLiteral("return");
    t.paymentMethod = QStringLiteral("cash");
    t.createdById = kTillStore;
    t.orderedProducts = QList<OrderedProduct>{line};
    t.totalAmount = t.receivedAmount = -p.price * quantity;
    t.totalOrderedProduct = 1;
    t.createdAt = t.updatedAt = time.toString(Qt::ISODateWithMs);
    ASSERT_TRUE(CreateTransaction(transactions).store(t, QStringLiteral("R-")).isSuccess());
  };
  sell(tea, 1, at(10, 9));
  // Today: 450 rows, a return every 7th, café every 4th, wholesale every 10th.
  struct Expected {
    qint64 all = 0, sales = 0, returns = 0, teaAll = 0;
  } expected;
  for (int i = 0; i < 450; ++i) {
    const QDateTime time = at(11, 8).addSecs(20 * i);
    const qint64 item = i % 4 == 0 ? coffee : tea;
    const qint64 quantity = 1 + i % 3;
    const qint64 amount = (item == coffee ? 250 : 100) * quantity;
    if (i % 7 == 3) {
      giveBack(item, quantity, time);
      expected.all -= amount;
      expected.returns -= amount;
      if (item == tea) expected.teaAll -= amount;
      continue;
    }
    const bool wholesale = i % 10 == 5;
    sell(item, quantity, time, wholesale ? SaleType::wholesale : SaleType::retail);
    expected.all += amount;
    if (!wholesale) expected.sales += amount;
    if (item == tea) expected.teaAll += amount;
  }
  auto reads = ReadWorker::makeFor(db);
  const struct {
    ActivityFilter filter;
    QString search;
    qint64 total;
  } cases[] = {{ActivityFilter::all, {}, expected.all},
               {ActivityFilter::sales, {}, expected.sales},
               {ActivityFilter::saleReturns, {}, expected.returns},
               {ActivityFilter::all, QStringLiteral(" Thé "), expected.teaAll}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 '%2'").arg(int(c.filter)).arg(c.search).toStdString());
    ActivityListNotifier whole(activitySourcesInPlace());
    whole.setFilter(c.filter);
    whole.setQuery(c.search);
    whole.setPeriod(ActivityPeriod::today);
    whole.load();
    ASSERT_TRUE(whole.state().groups.has_value());
    ASSERT_EQ(whole.state().groups->size(), 1);
    const ActivityDayGroup& wholeDay = whole.state().groups->first();
    ASSERT_TRUE(wholeDay.whole);
    EXPECT_EQ(wholeDay.salesTotal(), c.total) << "the day read whole";

    ActivitySources sources = activitySourcesInPlace();
    int asked = 0;
    QPointer<ActivityListNotifier> receiver;
    sources.daySalesTotalLater = [&](const ActivityDayTotalQuery& q, std::function<void(Result<qint64>)> reply) {
      ++asked;
      reads->run(
          receiver.data(), QStringLiteral("historyDayTotal"),
          [q](ReadContext& context) { return activityDaySalesTotal(context.db(), q); }, std::move(reply));
    };
    ActivityListNotifier history(sources);
    receiver = &history;
    history.setFilter(c.filter);
    history.setQuery(c.search);
    asked = 0;
    history.load();
    ASSERT_TRUE(history.state().groups.has_value());
    ASSERT_FALSE(history.state().groups->isEmpty());
    const auto today = [&]() -> const ActivityDayGroup& { return history.state().groups->last(); };
    EXPECT_EQ(today().day, now.date());
    EXPECT_FALSE(today().whole);
    EXPECT_LT(today().entries.size(), wholeDay.entries.size()) << "the day shown in part";
    EXPECT_FALSE(today().wholeTotals.has_value()) << "a total before it was read";
    ASSERT_TRUE(QTest::qWaitFor([&] { return today().wholeTotals.has_value(); }, 10000));
    EXPECT_EQ(today().wholeTotals->sales, wholeDay.salesTotal());
    EXPECT_EQ(today().wholeTotals->purchases, 0);
    EXPECT_EQ(asked, 1);
    if (c.filter == ActivityFilter::all && c.search.isEmpty()) {
      env.activity = &history;
      auto screen = open();
      screen->grab().save(artifactsDir() + "/history_busy_day_total.png");
      screen.reset();
      env.activity = activity.get();
    }
    // A load asks again (a sale since may be of that day) and keeps the
    // figure shown until the answer.
    EXPECT_TRUE(readsIdle(*reads));
    asked = 0;
    history.load();
    EXPECT_TRUE(today().wholeTotals.has_value());
    EXPECT_TRUE(readsIdle(*reads));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(today().wholeTotals->sales, wholeDay.salesTotal());
  }
}

// After another device's changes the first page, as long as the list it
// holds, is read elsewhere (on the read worker): the load takes it instead
// of reading it again, and shows what a load of its own would. An answer
// read for another search is not taken.
TEST_F(HistoryTest, AReloadTakesItsFirstPageReadElsewhere) {
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 100000);
  for (int day = 8; day <= 11; ++day)
    for (int i = 0; i < 30; ++i) sell(tea, 1, at(day, 8).addSecs(60 * i));
  QList<ListQuery> asked;
  ActivitySources sources = activitySourcesNoting(asked);
  ActivityListNotifier history(sources);
  history.load();
  while (history.loadedTransactions().size() < 90 && history.state().hasMore) history.loadMore();
  const int held = int(history.loadedTransactions().size());
  ASSERT_GE(held, 90);
  const auto before = history.state().groups;
  const std::optional<ListQuery> first = history.firstSalesQuery();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->limit, held) << "a reload keeps its place";
  EXPECT_EQ(first->offset.value_or(0), 0);
  const auto page = GetTransactions(transactions).call(*first);
  asked.clear();
  history.loadWithFirstPage(*first, page);
  for (const ListQuery& q : asked) EXPECT_GT(q.offset.value_or(0), 0) << "the first page was read again";
  EXPECT_EQ(history.state().groups, before);
  EXPECT_EQ(int(history.loadedTransactions().size()), held);

  history.setQuery(QStringLiteral("Thé"));
  asked.clear();
  history.loadWithFirstPage(*first, page);
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_EQ(asked.first().offset.value_or(0), 0) << "a page of another search is read again";
}

// The history's pages of sales read elsewhere (on the read worker): each ask
// is held here until the test answers it, as a busy worker would.
struct HeldSalesPages {
  struct Ask {
    ListQuery query;
    std::function<void(Result<ActivitySalesPage>)> reply;
  };
  QList<Ask> asks;
  ActivitySources sources(std::function<QDateTime()> now) {
    ActivitySources out;
    out.ownerId = [] { return std::optional<QString>(kTillStore); };
    out.transactions = [](const ListQuery&) -> Result<QList<Transaction>> {
      ADD_FAILURE() << "a page of sales read on the UI thread";
      return Success(QList<Transaction>());
    };
    out.transactionsLater = [this](const ListQuery& q, std::function<void(Result<ActivitySalesPage>)> reply) {
      asks.append({q, std::move(reply)});
    };
    out.salesRetryMs = 1;
    out.now = std::move(now);
    return out;
  }
  Ask take() { return asks.takeFirst(); }
};

// Opened while the worker is busy, the history turns the event loop and
// shows that it loads; each page comes later, and the list it shows at the
// end is the one read in place, read in pages that double until it shows a
// screen's page of the busy day.
TEST_F(HistoryTest, TheHistoryOpensWhileTheWorkerIsBusyAndShowsTheRowsWhenTheyCome) {
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 100000);
  sell(tea, 1, at(10, 9));
  for (int i = 0; i < 300; ++i) sell(tea, 1, at(11, 8).addSecs(30 * i));
  HeldSalesPages worker;
  ActivityListNotifier history(worker.sources([this] { return now; }));
  env.activity = &history;
  auto screen = open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !worker.asks.isEmpty(); }, 2000));
  bool turned = false;
  QTimer::singleShot(0, screen.get(), [&] { turned = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return turned; }, 2000)) << "the window waits on the worker";
  EXPECT_TRUE(history.state().loading);
  EXPECT_FALSE(history.state().groups.has_value()) << "rows before their page came";
  auto* strip = screen->findChild<QProgressBar*>();
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(strip->isVisible()) << "no loading shown";
  screen->grab().save(artifactsDir() + "/history_loading_on_worker.png");
  // A page that completes no day yet leaves the list empty, still loading:
  // the screen waits, and does not say there are no sales.
  const auto saysNoSales = [&] {
    for (const QLabel* label : screen->findChildren<QLabel*>())
      if (label->isVisible() && label->text() == translate(QStringLiteral("noTransactions"))) return true;
    return false;
  };
  int emptyWhileRead = 0;
  QList<int> limits;
  while (!worker.asks.isEmpty()) {
    HeldSalesPages::Ask ask = worker.take();
    limits << ask.query.limit;
    ask.reply(Success(activitySalesPage(GetTransactions(transactions).call(ask.query).data())));
    settle();
    if (history.state().loading && history.state().groups && history.state().groups->isEmpty()) ++emptyWhileRead;
    EXPECT_FALSE(saysNoSales()) << "no sales said while the day is read";
  }
  EXPECT_GT(emptyWhileRead, 0);
  EXPECT_FALSE(history.state().loading);
  ASSERT_TRUE(history.state().groups.has_value());
  const ActivityDayGroup& today = history.state().groups->first();
  EXPECT_GE(today.entries.size(), ActivityListNotifier::kWholeDaysUpTo - 1);
  EXPECT_LT(today.entries.size(), 300) << "the rest of the day read";
  EXPECT_FALSE(today.whole);
  for (int i = 1; i < limits.size(); ++i) EXPECT_EQ(limits[i], 2 * limits[i - 1]);
  EXPECT_FALSE(strip->isVisible());
  screen->grab().save(artifactsDir() + "/history_rows_from_worker.png");

  ActivityListNotifier inPlace(activitySourcesInPlace());
  inPlace.load();
  EXPECT_EQ(history.state(), inPlace.state()) << "the list differs from the one read in place";
  env.activity = activity.get();
}

// The list outlives its screen: opened again after a search, the history
// shows that search in its field beside the rows it found, and clearing the
// field shows every sale again.
TEST_F(HistoryTest, OpenedAgainTheHistoryShowsTheSearchItHolds) {
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 100000);
  const qint64 soap = addProduct(QStringLiteral("Savon"), 120, 100000);
  for (int i = 0; i < 3; ++i) sell(tea, 1, at(11, 8 + i));
  sell(soap, 1, at(11, 12));
  auto screen = open();
  screen->searchField()->setText(QStringLiteral("Savon"));
  QTest::keyClick(screen->searchField(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return screen->shownEntries().size() == 1; }));
  screen.reset();
  screen = open();
  EXPECT_EQ(screen->searchField()->text(), QStringLiteral("Savon"));
  ASSERT_TRUE(waitUntil([&] { return !activity->state().loading; }));
  settle();
  EXPECT_EQ(screen->shownEntries().size(), 1);
  screen->searchField()->clear();
  QTest::keyClick(screen->searchField(), Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return screen->shownEntries().size() == 4; }));
}

// A newer load replaces an older one: the older answer, when it comes at
// last, changes nothing. A failed read leaves the list as shown and is asked
// again; the list shows once the retry answers.
TEST_F(HistoryTest, AStaleOrFailedPageOfSalesLeavesTheListAsShown) {
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 100000);
  const qint64 coffee = addProduct(QStringLiteral("Café"), 150, 100000);
  for (int i = 0; i < 5; ++i) sell(tea, 1, at(11, 8).addSecs(60 * i));
  for (int i = 0; i < 3; ++i) sell(coffee, 1, at(11, 9).addSecs(60 * i));
  HeldSalesPages worker;
  ActivityListNotifier history(worker.sources([this] { return now; }));
  const auto answer = [&] {
    HeldSalesPages::Ask ask = worker.take();
    ask.reply(Success(activitySalesPage(GetTransactions(transactions).call(ask.query).data())));
  };
  history.load();
  answer();
  ASSERT_EQ(history.state().entryCount(), 8);
  const auto shown = history.state().groups;

  history.load();
  ASSERT_EQ(worker.asks.size(), 1);
  const HeldSalesPages::Ask stale = worker.take();
  history.setQuery(QStringLiteral("Café"));
  ASSERT_EQ(worker.asks.size(), 1);
  stale.reply(Success(activitySalesPage(GetTransactions(transactions).call(stale.query).data())));
  EXPECT_TRUE(history.state().loading);
  EXPECT_EQ(history.state().groups, shown) << "an older load's answer was taken";
  answer();
  EXPECT_FALSE(history.state().loading);
  EXPECT_EQ(history.state().entryCount(), 3);

  history.setQuery(QString());
  ASSERT_EQ(worker.asks.size(), 1);
  const auto beforeFailure = history.state().groups;
  worker.take().reply(Failure(QStringLiteral("database is locked")));
  EXPECT_FALSE(history.state().error.has_value()) << "a first failure is shown";
  EXPECT_TRUE(history.state().loading);
  EXPECT_EQ(history.state().groups, beforeFailure);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !worker.asks.isEmpty(); }, 2000)) << "never asked again";
  answer();
  EXPECT_FALSE(history.state().loading);
  EXPECT_EQ(history.state().entryCount(), 8);

  // Past its tries the failure is told, the rows still shown.
  history.load();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !worker.asks.isEmpty(); }, 2000));
    worker.take().reply(Failure(QStringLiteral("database is locked")));
  }
  EXPECT_TRUE(history.state().error.has_value());
  EXPECT_FALSE(history.state().loading);
  EXPECT_EQ(history.state().entryCount(), 8);
}

// The lists the history makes off the UI thread: each held until the test
// runs it, its work on a thread of its own, then its answer here, as the
// work pool and the event loop do.
struct HeldBuilds {
  struct Build {
    std::function<void()> work;
    std::function<void()> done;  // empty: rows released
  };
  QList<Build> builds;
  void holdFor(ActivitySources& sources) {
    sources.buildLater = [this](std::function<void()> work, std::function<void()> done) {
      builds.append({std::move(work), std::move(done)});
    };
  }
  int lists() const {
    return int(std::count_if(builds.cbegin(), builds.cend(), [](const Build& b) { return bool(b.done); }));
  }
  static void run(const Build& b) {
    std::thread worker(b.work);
    worker.join();
    if (b.done) b.done();
  }
  // The next list asked for, the releases before it run on the way.
  void runNextList() {
    while (!builds.isEmpty()) {
      const Build b = builds.takeFirst();
      run(b);
      if (b.done) return;
    }
  }
  void runAll() {
    while (!builds.isEmpty()) run(builds.takeFirst());
  }
};

// The list made off the UI thread is the one made in place: the same rows in
// the same day groups and order (a busy day read in pages, a return, a
// wholesale sale, purchases between the sales), for every kind and period;
// the UI thread meanwhile keeps the list it shows, loading, and a reload
// whose first page was read elsewhere shows the same list.
TEST_F(HistoryTest, AListMadeOffTheUiThreadIsTheListMadeInPlace) {
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 100000);
  const qint64 coffee = addProduct(QStringLiteral("Café"), 150, 100000);
  for (int i = 0; i < 150; ++i) sell(tea, 1, at(11, 8).addSecs(45 * i));
  sell(coffee, 4, at(10, 16), SaleType::wholesale);
  for (int i = 0; i < 30; ++i) sell(coffee, 1, at(9, 9).addSecs(600 * i));
  sell(tea, 2, at(3, 12));
  const qint64 firstId = generateRowId();
  QList<ActivityPurchaseRow> purchases;
  for (int i = 0; i < 6; ++i) {
    ActivityPurchaseRow p;
    p.id = firstId + i;
    p.kind = i == 2 ? QStringLiteral("return") : QStringLiteral("purchase");
    p.supplierName = QStringLiteral("Grossiste Amine");
    p.number = QStringLiteral("P-2026-%1").arg(i + 1, 5, 10, QLatin1Char('0'));
    p.total = 1000 + i;
    p.itemCount = 2;
    p.createdAt = at(8 + i % 4, 10 + i).toString(Qt::ISODateWithMs);
    purchases << p;
  }
  ActivitySources inPlaceSources = activitySourcesInPlace();
  inPlaceSources.purchases = [purchases](const QString&, const std::optional<QString>&) {
    return Result<QList<ActivityPurchaseRow>>(Success(purchases));
  };
  ActivitySources sources = inPlaceSources;
  HeldBuilds pool;
  pool.holdFor(sources);
  ActivityListNotifier history(sources);
  ActivityListNotifier inPlace(inPlaceSources);
  history.load();
  EXPECT_TRUE(history.state().loading);
  EXPECT_FALSE(history.state().groups.has_value()) << "a list before it was made";
  EXPECT_EQ(pool.lists(), 1) << "one list made at a time";
  pool.runAll();
  inPlace.load();
  ASSERT_TRUE(inPlace.state().groups.has_value());
  ASSERT_GE(inPlace.state().groups->size(), 3);
  EXPECT_EQ(history.state(), inPlace.state());

  const struct {
    ActivityFilter filter;
    ActivityPeriod period;
  } cases[] = {{ActivityFilter::wholesale, ActivityPeriod::all},
               {ActivityFilter::purchases, ActivityPeriod::all},
               {ActivityFilter::all, ActivityPeriod::week},
               {ActivityFilter::sales, ActivityPeriod::month},
               {ActivityFilter::all, ActivityPeriod::all}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << int(c.filter) << ", period " << int(c.period));
    const auto shown = history.state().groups;
    history.setFilter(c.filter);
    history.setPeriod(c.period);
    inPlace.setFilter(c.filter);
    inPlace.setPeriod(c.period);
    if (pool.lists() > 0) {
      EXPECT_EQ(history.state().groups, shown) << "the list shown changed before its answer";
    }
    pool.runAll();
    EXPECT_EQ(history.state(), inPlace.state());
  }

  // A reload with its first page read elsewhere, times and all.
  while (history.state().hasMore) {
    history.loadMore();
    pool.runAll();
  }
  while (inPlace.state().hasMore) inPlace.loadMore();
  ASSERT_EQ(history.state(), inPlace.state());
  const std::optional<ListQuery> first = history.firstSalesQuery();
  ASSERT_TRUE(first.has_value());
  const auto page = GetTransactions(transactions).call(*first);
  history.loadWithFirstPage(*first, Success(activitySalesPage(page.data())));
  inPlace.loadWithFirstPage(*first, page);
  pool.runAll();
  EXPECT_EQ(history.state(), inPlace.state());
}

// Read on the worker, a page after the first joins the rows held off the UI
// thread: until the pool hands them back the rows held stay as they were and
// the list loads; the list at the end is the one read in place. A join made
// for an older load is dropped when it comes.
TEST_F(HistoryTest, ALaterPageOfSalesJoinsTheRowsHeldOffTheUiThread) {
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 100000);
  for (int i = 0; i < 200; ++i) sell(tea, 1, at(11, 8).addSecs(30 * i));
  for (int i = 0; i < 20; ++i) sell(tea, 2, at(10, 9).addSecs(600 * i));
  HeldSalesPages worker;
  ActivitySources sources = worker.sources([this] { return now; });
  HeldBuilds pool;
  pool.holdFor(sources);
  ActivityListNotifier history(sources);
  const auto answer = [&](const HeldSalesPages::Ask& ask) {
    ask.reply(Success(activitySalesPage(GetTransactions(transactions).call(ask.query).data())));
  };
  history.load();
  int joins = 0;
  while (!worker.asks.isEmpty()) {
    const HeldSalesPages::Ask ask = worker.take();
    const qsizetype held = history.loadedTransactions().size();
    answer(ask);
    if (held > 0) {
      ++joins;
      EXPECT_EQ(history.loadedTransactions().size(), held) << "a later page joined on the UI thread";
      EXPECT_TRUE(history.state().loading);
      EXPECT_TRUE(worker.asks.isEmpty()) << "the next page asked before this one joined";
    }
    pool.runAll();
  }
  EXPECT_GE(joins, 2);
  ActivityListNotifier inPlace(activitySourcesInPlace());
  inPlace.load();
  EXPECT_EQ(history.state(), inPlace.state());

  // Loaded again while a join is on its way: the join is dropped.
  history.setQuery(QStringLiteral("Thé"));
  inPlace.setQuery(QStringLiteral("Thé"));
  ASSERT_EQ(worker.asks.size(), 1);
  answer(worker.take());
  pool.runAll();
  ASSERT_EQ(worker.asks.size(), 1);
  answer(worker.take());
  ASSERT_FALSE(pool.builds.isEmpty()) << "no join on its way";
  history.load();
  inPlace.load();
  pool.runAll();
  EXPECT_TRUE(history.state().loading);
  while (!worker.asks.isEmpty()) {
    answer(worker.take());
    pool.runAll();
  }
  EXPECT_EQ(history.state(), inPlace.state());
}

// Rows that change while their list is made make that list stale: it is
// dropped when it comes, the list shown stays until the one for the rows held
// now comes. A list whose history is gone is never swapped in.
TEST_F(HistoryTest, AListMadeForRowsNoLongerHeldIsDropped) {
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 100000);
  const qint64 coffee = addProduct(QStringLiteral("Café"), 150, 100000);
  for (int i = 0; i < 5; ++i) sell(tea, 1, at(11, 8).addSecs(60 * i));
  for (int i = 0; i < 3; ++i) sell(coffee, 1, at(10, 9).addSecs(60 * i));
  ActivitySources sources = activitySourcesInPlace();
  HeldBuilds pool;
  pool.holdFor(sources);
  ActivityListNotifier history(sources);
  QSignalSpy changes(&history, &ActivityListNotifier::changed);
  history.load();
  pool.runAll();
  ASSERT_EQ(history.state().entryCount(), 8);
  const auto shown = history.state().groups;

  history.setQuery(QStringLiteral("Café"));
  ASSERT_EQ(pool.lists(), 1);
  history.setQuery(QStringLiteral("Thé"));  // while Café's list is made
  EXPECT_EQ(pool.lists(), 1) << "a second list made beside the first";
  changes.clear();
  pool.runNextList();
  EXPECT_EQ(history.state().groups, shown) << "the stale list was swapped in";
  EXPECT_TRUE(history.state().loading);
  ASSERT_EQ(pool.lists(), 1) << "the rows held now get no list";
  pool.runAll();
  EXPECT_FALSE(history.state().loading);
  ASSERT_EQ(history.state().entryCount(), 5);
  for (const ActivityDayGroup& g : *history.state().groups)
    for (const ActivityEntry& e : g.entries) EXPECT_EQ(e.transaction->orderedProducts->first().productId, tea);
  EXPECT_FALSE(changes.isEmpty());

  // The same rows read again: the list made is the one shown, kept as it is.
  const auto teaList = history.state().groups;
  history.load();
  pool.runAll();
  EXPECT_EQ(history.state().groups->constData(), teaList->constData()) << "an equal list was swapped in";

  auto gone = std::make_unique<ActivityListNotifier>(sources);
  gone->load();
  ASSERT_EQ(pool.lists(), 1);
  gone.reset();
  pool.runAll();  // its answer finds no history: nothing is touched
}

// A sale pushed by a device while the cashier's button is down puts a row
// above the one pressed: the release opens the sale pressed, not the one that
// came under the pointer.
TEST_F(HistoryTest, APushedSaleBetweenPressAndReleaseOpensTheSalePressed) {
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 1000);
  for (int i = 0; i < 5; ++i) sell(tea, 1, at(11, 8).addSecs(600 * i));
  activity->load();
  auto screen = open();
  ASSERT_TRUE(screen->isSplit());
  ASSERT_EQ(screen->shownEntries().size(), 5);
  const ActivityEntry pressedEntry = screen->shownEntries().at(2).entry;
  ASSERT_TRUE(pressedEntry.transaction.has_value());
  const QPoint point = screen->entryRect(2).center();
  QWidget* viewport = screen->list()->viewport();
  QTest::mousePress(viewport, Qt::LeftButton, {}, point);

  sell(tea, 3, at(11, 11));  // the pushed sale, newest: listed first
  activity->load();
  ASSERT_TRUE(waitUntil([&] { return screen->shownEntries().size() == 6; }));
  ASSERT_NE(screen->shownEntries().at(2).entry.key(), pressedEntry.key()) << "the rows moved under the pointer";
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, point);

  ASSERT_TRUE(waitUntil([&] { return screen->selection()->hasSelection(); }));
  EXPECT_TRUE(screen->selection()->isSelected(*pressedEntry.transaction));
  for (const ActivityEntryTexts& shown : screen->shownEntries()) {
    if (shown.entry.transaction && shown.entry.key() != pressedEntry.key()) {
      EXPECT_FALSE(screen->selection()->isSelected(*shown.entry.transaction)) << shown.entry.key().toStdString();
    }
  }
  grab(screen.get(), QStringLiteral("till_history_pushed_while_pressed"));

  // Pressed on one row and dragged off to another with nothing rebuilt, the
  // release opens nothing new, as before.
  screen->selection()->clear();
  QTest::mousePress(viewport, Qt::LeftButton, {}, screen->entryRect(0).center());
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, screen->entryRect(4).center());
  EXPECT_FALSE(screen->selection()->hasSelection());
}

// Sales pushed by devices come above the rows in view (newest first). Scrolled
// down, the sale under a point of the view stays under it, even when so many
// come that it would leave the page shown; at the very top the new sales show.
TEST_F(HistoryTest, SalesPushedAboveLeaveTheRowsInViewWhereTheyAre) {
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 100000);
  for (int i = 0; i < 220; ++i) sell(tea, 1, at(11, 7).addSecs(60 * i));
  activity->load();
  while (activity->state().hasMore) activity->loadMore();
  auto screen = open();
  PaintedList* list = screen->list();
  QScrollBar* bar = list->verticalScrollBar();
  const auto indexOf = [&](const QString& key) {
    for (int i = 0; i < screen->shownEntries().size(); ++i)
      if (screen->shownEntries().at(i).entry.key() == key) return i;
    return -1;
  };
  // The sale drawn under a point of the view.
  const QPoint probe(list->viewport()->width() / 2, list->viewport()->height() / 2);
  const auto keyUnder = [&] {
    for (int e = 0; e < screen->shownEntries().size(); ++e)
      if (screen->entryRect(e).contains(probe)) return screen->shownEntries().at(e).entry.key();
    return QString();
  };
  int pushedAt = 0;
  qint64 lastPushed = 0;
  // The sales pushed, then the reload: its own, or with its first page read
  // elsewhere as after another device's changes.
  const auto push = [&](int count, bool firstPageElsewhere) {
    const qsizetype before = keys().size();
    for (int i = 0; i < count; ++i) lastPushed = sell(tea, 2, at(11, 12).addSecs(60 * pushedAt++));
    const std::optional<ListQuery> first = activity->firstSalesQuery();
    if (firstPageElsewhere && first)
      activity->loadWithFirstPage(*first, GetTransactions(transactions).call(*first));
    else
      activity->load();
    return waitUntil([&] { return keys().size() == before + count; });
  };
  const struct {
    const char* what;
    int topEntry;  // scrolled so that this entry starts the view
    int pushed;
    bool firstPageElsewhere;
  } cases[] = {
      {"three sales, mid-list", 40, 3, false},
      {"three sales, the first page read elsewhere", 60, 3, true},
      {"many sales, the view near the end of the page shown", 180, 25, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    list->scrollToValue(bar->value() + screen->entryRect(c.topEntry).top() + 7);
    ASSERT_TRUE(waitUntil([&] { return bar->value() > 0 && !keyUnder().isEmpty(); }));
    settle();
    const QString shown = keyUnder();
    const int shownIndex = indexOf(shown);
    const int shownTop = screen->entryRect(shownIndex).top();
    grab(screen.get(), QStringLiteral("till_history_scrolled_before_push_%1").arg(c.topEntry));

    ASSERT_TRUE(push(c.pushed, c.firstPageElsewhere));
    ASSERT_TRUE(waitUntil([&] { return indexOf(shown) == shownIndex + c.pushed; }))
        << "the sale in view is shown still, below the new ones";
    EXPECT_EQ(screen->entryRect(indexOf(shown)).top(), shownTop);
    EXPECT_EQ(keyUnder(), shown);
    grab(screen.get(), QStringLiteral("till_history_scrolled_after_push_%1").arg(c.topEntry));
  }

  // At the very top the new sales show at the top.
  bar->setValue(0);
  ASSERT_TRUE(push(2, true));
  EXPECT_EQ(bar->value(), 0);
  const ActivityEntry& newest = screen->shownEntries().first().entry;
  ASSERT_TRUE(newest.transaction.has_value());
  EXPECT_EQ(newest.transaction->id, lastPushed) << "the last sale pushed comes first";
  EXPECT_TRUE(list->viewport()->rect().contains(screen->entryRect(0))) << "and is in view";
  grab(screen.get(), QStringLiteral("till_history_top_after_push"));
}

// Through a day of pushes the whole history holds what it shows: each
// reload reads the sales down to the last one in view and a little more,
// never the pages read before, and shows the newest first. A page more is
// read when the list scrolls on; with no view the reload reads what is held.
TEST_F(HistoryTest, TheWholeHistoryHoldsWhatItShowsThroughADayOfPushes) {
  constexpr int kPage = ActivityListNotifier::kPageSize;
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 100000);
  for (int i = 0; i < 300; ++i) sell(tea, 1, at(11, 7).addSecs(20 * i));
  QList<ListQuery> asked;
  ActivitySources sources = activitySourcesNoting(asked);
  ActivityListNotifier history(sources);
  history.load();
  const auto entries = [&history] {
    QList<ActivityEntry> out;
    for (const auto& g : history.state().groups.value_or(QList<ActivityDayGroup>())) out << g.entries;
    return out;
  };
  const int firstHeld = int(history.loadedTransactions().size());
  ASSERT_GE(firstHeld, ActivityListNotifier::kWholeDaysUpTo);
  ASSERT_LT(firstHeld, 300);
  int pushed = 0;
  qint64 newest = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // The screen at the top: its tenth entry is the last in view.
    ASSERT_GE(entries().size(), 10);
    history.setLastInView(entries().at(9).time);
    for (int i = 0; i < 8; ++i) newest = sell(tea, 1, at(11, 12).addSecs(30 * pushed++));
    const std::optional<ListQuery> first = history.firstSalesQuery();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->offset.value_or(0), 0);
    EXPECT_EQ(first->limit, std::max(ActivityListNotifier::kWholeDaysUpTo, 10 + 2 * kPage));
    asked.clear();
    history.loadWithFirstPage(*first, GetTransactions(transactions).call(*first));
    EXPECT_TRUE(asked.isEmpty()) << "read past the page shown";
    EXPECT_EQ(int(history.loadedTransactions().size()), first->limit);
    ASSERT_FALSE(entries().isEmpty());
    ASSERT_TRUE(entries().first().transaction.has_value());
    EXPECT_EQ(entries().first().transaction->id, newest);
    EXPECT_FALSE(history.state().groups->first().whole);
  }
  // Scrolled on: one more page read, after the rows held.
  const int held = int(history.loadedTransactions().size());
  asked.clear();
  history.loadMore();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked.first().limit, kPage);
  EXPECT_EQ(asked.first().offset.value_or(0), held);
  EXPECT_EQ(int(history.loadedTransactions().size()), held + kPage);
  history.setLastInView(std::nullopt);
  EXPECT_EQ(history.firstSalesQuery()->limit, held + kPage) << "no view: what is held";
}

// A reload after pushes, on a list scrolled down with a sale picked: the
// sale in view stays where it was, the pick stays, a sale changed meanwhile
// shows its change, and the reload reads down to the view and no further.
TEST_F(HistoryTest, AReloadAfterPushesKeepsThePickAndThePlaceAndShowsTheChangedRow) {
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 100000);
  for (int i = 0; i < 500; ++i) sell(tea, 1, at(11, 7).addSecs(20 * i));
  QList<ListQuery> asked;
  ActivitySources sources = activitySourcesNoting(asked);
  ActivityListNotifier history(sources);
  env.activity = &history;
  auto screen = open();
  ASSERT_TRUE(screen->isSplit());
  PaintedList* list = screen->list();
  QScrollBar* bar = list->verticalScrollBar();
  const auto indexOf = [&](const QString& key) {
    for (int i = 0; i < screen->shownEntries().size(); ++i)
      if (screen->shownEntries().at(i).entry.key() == key) return i;
    return -1;
  };
  const QPoint probe(list->viewport()->width() / 2, list->viewport()->height() / 2);
  const auto entryUnder = [&](QPoint at) {
    for (int e = 0; e < screen->shownEntries().size(); ++e)
      if (screen->entryRect(e).contains(at)) return e;
    return -1;
  };
  list->scrollToValue(bar->value() + screen->entryRect(30).top() + 7);
  ASSERT_TRUE(waitUntil([&] { return bar->value() > 0 && entryUnder(probe) >= 0; }));
  settle();
  // The sale under the probe is picked; the one below it is changed later.
  const int pickedIndex = entryUnder(probe);
  const Transaction picked = *screen->shownEntries().at(pickedIndex).entry.transaction;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, screen->entryRect(pickedIndex).center());
  ASSERT_TRUE(waitUntil([&] { return screen->selection()->isSelected(picked); }));
  const qint64 changedId = screen->shownEntries().at(pickedIndex + 1).entry.transaction->id;
  int pushed = 0;
  const struct {
    const char* what;
    int pushed;
    const char* customer;  // the changed sale's new customer; none: unchanged
  } cases[] = {
      {"three sales pushed, one shown changed", 3, "Karim Benali"},
      {"a shown sale changed alone", 0, "Yasmina Haddad"},
      {"a dozen sales pushed", 12, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString shown = screen->shownEntries().at(entryUnder(probe)).entry.key();
    const int shownIndex = indexOf(shown);
    const int shownTop = screen->entryRect(shownIndex).top();
    const int lastInView = entryUnder(QPoint(probe.x(), list->viewport()->height() - 12));
    ASSERT_GE(lastInView, shownIndex);
    for (int i = 0; i < c.pushed; ++i) sell(tea, 2, at(11, 12).addSecs(60 * pushed++));
    if (c.customer)
      db.run(QStringLiteral("UPDATE \"Transaction\" SET customerName = ? WHERE id = ?"),
             {QString::fromUtf8(c.customer), changedId});
    const std::optional<ListQuery> first = history.firstSalesQuery();
    ASSERT_TRUE(first.has_value());
    EXPECT_LE(first->limit, std::max(ActivityListNotifier::kWholeDaysUpTo,
                                     lastInView + 2 + 2 * ActivityListNotifier::kPageSize))
        << "read past the view";
    asked.clear();
    history.loadWithFirstPage(*first, GetTransactions(transactions).call(*first));
    ASSERT_TRUE(waitUntil([&] { return indexOf(shown) == shownIndex + c.pushed; }))
        << "the sale in view is shown still, below the new ones";
    EXPECT_TRUE(asked.isEmpty()) << "read past the page shown";
    EXPECT_EQ(screen->entryRect(indexOf(shown)).top(), shownTop);
    EXPECT_EQ(screen->shownEntries().at(entryUnder(probe)).entry.key(), shown);
    EXPECT_TRUE(screen->selection()->isSelected(picked)) << "the pick is kept";
    if (c.customer) {
      const int changed = indexOf(QStringLiteral("t%1").arg(changedId));
      ASSERT_GE(changed, 0);
      EXPECT_EQ(screen->shownEntries().at(changed).title, QString::fromUtf8(c.customer));
    }
  }
  grab(screen.get(), QStringLiteral("till_history_reload_keeps_pick"));
  screen.reset();
  env.activity = activity.get();
}

// A reload that brings the rows shown again leaves them laid out as they are
// (the list is not rebuilt, its place kept); one changed row rebuilds them
// and the painted row shows its new text, cut to the row as before.
TEST_F(HistoryTest, AReloadOfTheSameRowsLeavesTheListAsLaidOut) {
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 100000);
  qint64 changed = 0;
  for (int i = 0; i < 60; ++i) changed = sell(tea, 1, at(11, 7).addSecs(60 * i));
  auto screen = open();
  PaintedList* list = screen->list();
  ASSERT_TRUE(waitUntil([&] { return screen->shownEntries().size() == 60 && !activity->state().loading; }));
  QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
  QSignalSpy inserts(list->model(), &QAbstractItemModel::rowsInserted);
  list->scrollToValue(list->verticalScrollBar()->maximum() / 2);
  const int scrolled = list->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  activity->load();
  ASSERT_TRUE(waitUntil([&] { return !activity->state().loading; }));
  settle();
  EXPECT_EQ(resets.count(), 0) << "the same rows rebuilt";
  EXPECT_EQ(inserts.count(), 0);
  EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
  EXPECT_EQ(screen->shownEntries().size(), 60);

  // The newest sale, at the top, gets a customer's name too long for its row.
  const QString name = QStringLiteral("Mohamed Amine Benali ").repeated(8).trimmed();
  db.run(QStringLiteral("UPDATE \"Transaction\" SET customerName = ? WHERE id = ?"), {name, changed});
  list->scrollToValue(0);
  activity->load();
  ASSERT_TRUE(waitUntil([&] { return !activity->state().loading && screen->shownEntries().at(0).title == name; }));
  settle();
  EXPECT_GE(resets.count(), 1);
  const QImage shot = list->viewport()->grab().toImage();
  // Each row's parts are drawn in that row: its amount's box holds ink.
  for (const int entry : {0, 5}) {
    SCOPED_TRACE(entry);
    const QRect row = screen->entryRect(entry);
    ASSERT_TRUE(QRect(QPoint(0, 0), shot.size()).contains(row));
    const QRect amount = screen->amountRect(entry);
    const QColor back = shot.pixelColor(amount.left(), amount.top());
    bool ink = false;
    for (int x = amount.left(); x <= amount.right() && !ink; ++x)
      for (int y = amount.top(); y <= amount.bottom() && !ink; ++y) ink = shot.pixelColor(x, y) != back;
    EXPECT_TRUE(ink) << "the amount is drawn";
  }
}

// A merge of the cloud's sales (or a whole refresh) reloads the history with
// load(), as the till's wiring does, while a person has scrolled many pages
// down and picked a sale: the sale in view stays where it was, below the one
// the merge brought, and the pick stays shown with its detail. The pages of
// sales are read later, off the UI thread, and the list made on a thread of
// its own, as in the program.
TEST_F(HistoryTest, AMergeFarDownTheHistoryKeepsThePlaceAndThePick) {
  const qint64 tea = addProduct(QStringLiteral("Thé"), 100, 100000);
  for (int day = 1; day <= 11; ++day)
    for (int i = 0; i < 40; ++i) sell(tea, 1, at(day, 8).addSecs(600 * i));
  ActivitySources sources = activitySourcesInPlace();
  QList<ListQuery> asked;
  QPointer<ActivityListNotifier> receiver;
  sources.transactionsLater = [&](const ListQuery& q, std::function<void(Result<ActivitySalesPage>)> reply) {
    asked << q;
    QTimer::singleShot(1, receiver.data(), [this, q, reply = std::move(reply)] {
      const auto rows = GetTransactions(transactions).call(q);
      if (rows.isFailure()) return reply(Failure(rows.error()));
      reply(Success(activitySalesPage(rows.data())));
    });
  };
  sources.buildLater = [&](std::function<void()> work, std::function<void()> done) {
    std::thread(std::move(work)).join();
    if (done) QTimer::singleShot(1, receiver.data(), std::move(done));
  };
  ActivityListNotifier history(sources);
  receiver = &history;
  env.activity = &history;
  auto screen = open();
  ASSERT_TRUE(screen->isSplit());
  PaintedList* list = screen->list();
  QScrollBar* bar = list->verticalScrollBar();
  const auto idle = [&] { return waitUntil([&] { return !history.state().loading; }); };
  // Scrolled down page after page, as a person does.
  while (screen->shownEntries().size() < 320) {
    ASSERT_TRUE(idle());
    const qsizetype before = screen->shownEntries().size();
    list->scrollToValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return screen->shownEntries().size() > before; }));
  }
  ASSERT_TRUE(idle());
  settle();
  const auto indexOf = [&](const QString& key) {
    for (int i = 0; i < screen->shownEntries().size(); ++i)
      if (screen->shownEntries().at(i).entry.key() == key) return i;
    return -1;
  };
  const QPoint probe(list->viewport()->width() / 2, list->viewport()->height() / 2);
  const auto entryUnder = [&] {
    for (int e = 0; e < screen->shownEntries().size(); ++e)
      if (screen->entryRect(e).contains(probe)) return e;
    return -1;
  };
  list->scrollToValue(bar->value() + screen->entryRect(280).top() + 7);
  ASSERT_TRUE(waitUntil([&] { return entryUnder() >= 250; }));
  settle();
  const int pickedIndex = entryUnder();
  const Transaction picked = *screen->shownEntries().at(pickedIndex).entry.transaction;
  const QString pickedKey = QStringLiteral("t%1").arg(picked.id);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, screen->entryRect(pickedIndex).center());
  ASSERT_TRUE(waitUntil([&] { return screen->selection()->isSelected(picked); }));
  ASSERT_TRUE(waitUntil([&] { return screen->detailPanel()->button(QStringLiteral("unpin")) != nullptr; }));
  grab(screen.get(), QStringLiteral("till_history_merge_far_down_before"));
  const auto held = [&](qint64 id) {
    const auto& rows = history.loadedTransactions();
    return std::any_of(rows.cbegin(), rows.cend(), [id](const Transaction& t) { return t.id == id; });
  };
  const struct {
    const char* what;
    int topEntry;  // scrolled so that this entry is under the probe; -1: as it is
    int loads;     // a merge coming while the last one's first page is on its way reloads again
  } cases[] = {
      {"a merge, the pick in view", -1, 1},
      {"a merge while the last one's first page is on its way", -1, 2},
      {"a merge, the pick scrolled out below the view", 90, 1},
  };
  int merged = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.topEntry >= 0) {
      list->scrollToValue(bar->value() + screen->entryRect(c.topEntry).top() - probe.y() + 7);
      ASSERT_TRUE(waitUntil([&] { return entryUnder() == c.topEntry; }));
      settle();
    }
    const QString shown = screen->shownEntries().at(entryUnder()).entry.key();
    const int shownIndex = indexOf(shown);
    const int shownTop = screen->entryRect(shownIndex).top();
    // The merge wrote a sale made on another device, then told its listeners.
    sell(tea, 3, at(11, 14).addSecs(60 * merged++));
    asked.clear();
    for (int i = 0; i < c.loads; ++i) history.load();
    ASSERT_TRUE(idle());
    settle();
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.first().offset.value_or(0), 0);
    EXPECT_EQ(indexOf(shown), shownIndex + 1) << "the sale in view is gone or moved";
    EXPECT_EQ(screen->entryRect(indexOf(shown)).top(), shownTop) << "the view jumped";
    EXPECT_TRUE(screen->selection()->isSelected(picked));
    EXPECT_GE(indexOf(pickedKey), 0) << "the picked sale is no longer listed";
    EXPECT_TRUE(held(picked.id)) << "the picked sale's detail has no row";
    EXPECT_NE(screen->detailPanel()->button(QStringLiteral("unpin")), nullptr);
  }
  grab(screen.get(), QStringLiteral("till_history_merge_far_down_after"));
  screen.reset();
  env.activity = activity.get();
}

TEST_F(HistoryTest, Grabs) {
  const qint64 milk = addProduct(QStringLiteral("Lait entier 1L"), 150, 400);
  const qint64 oil = addProduct(QStringLiteral("Huile 5L"), 1650, 400);
  const qint64 tea = addProduct(QStringLiteral("Thé vert 500g"), 350, 400);
  sell(milk, 3, at(11, 9));
  sell(oil, 1, at(11, 11), SaleType::retail, 1000);
  sell(tea, 24, at(11, 13), SaleType::wholesale);
  const qint64 old = sell(milk, 6, at(10, 17));
  sell(oil, 2, at(9, 10));
  SaleReturnController returns(services, old);
  returns.returnAll();
  ASSERT_TRUE(returns.save(QStringLiteral("abîmé")).isSuccess());
  for (const char* code : {"fr", "ar"}) {
    setLanguage(QString::fromLatin1(code));
    auto screen = open(1280);
    for (auto* chip : screen->periodChips()) {
      if (chip->property("period").toInt() == int(ActivityPeriod::week)) chip->click();
    }
    settle();
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, screen->entryRect(1).center());
    settle();
    grab(screen.get(), QStringLiteral("till_history_") + QString::fromLatin1(code));
    for (auto* chip : screen->periodChips()) {
      if (chip->property("period").toInt() == int(ActivityPeriod::all)) chip->click();
    }
  }
  setLanguage(QStringLiteral("fr"));
  auto narrow = open(480);
  grab(narrow.get(), QStringLiteral("till_history_narrow_fr"));
}

}  // namespace
}  // namespace pos::test
