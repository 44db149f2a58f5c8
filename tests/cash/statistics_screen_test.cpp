// The statistics page in the running application (real router, session and
// read worker, an empty data folder), and its layout rules offscreen. Grabs
// go to the artifacts folder.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

#include "cash/screens/statistics_screen.h"
#include "cash/screens/statistics_widgets.h"
#include "cash/wiring/cash_wiring.h"
#include "cash/wiring/statistics_wiring.h"
#include "catalog/screens/catalog_scope.h"
#include "data/db/app_database.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/language_notifier.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_screens.h"
#include "shell/startup/startup_gate.h"
#include "shell/widgets/app_button.h"
#include "support/app_data_folder.h"
#include "support/screen_support.h"
#include "support/test_main.h"
#include "users/session_controller.h"
#include "users/wiring/users_wiring.h"

namespace pos {
namespace {

// Runs the real application with the catalog, home and cash screens registered. Call createStore()
// first: the helpers that write rows or open the page rely on the signed-in store account.
class StatsApp : public test::RunningApp {
 public:
  StatsApp()
      : test::RunningApp({.size = {1400, 900}, .registerScreens = [](AppComposition& c) {
                            registerCatalogScreens(c);
                            installHomeScreens(c);
                            installCashWiring(c);
                          }}) {}
  // Reads the user of the current session without checking it, so it is valid only while someone
  // is signed in: after createStore() and before logout().
  QString storeId() { return scope().session().state().user->id; }
  void createStore() { openStandaloneStore("Shop", "Owner123"); }
  // Gives null when the route is not reached or the current page is of another type. A report that
  // does not arrive in time is not signalled here; the caller sees that in the notifier's state.
  StatisticsScreen* openStatistics() {
    router().go("/statistics");
    if (!waitFor("/statistics")) return nullptr;
    auto* page = qobject_cast<StatisticsScreen*>(router().currentPage());
    if (page) waitLoaded(*page);
    return page;
  }
  static bool waitLoaded(StatisticsScreen& page) {
    // A new page asks for its report on a zero-delay timer: let it ask first.
    test::runPosted();
    // Both conditions are needed. During a reload the earlier report can still be held, so testing
    // the report alone would pass on old figures.
    return QTest::qWaitFor([&] { return page.notifier().state().report && !page.notifier().state().loading; }, 8000);
  }
  void sql(const QString& text, const QVariantList& args = {}) { scope().database().run(text, args); }
  // A sale of one line today, in the store's own account.
  void sale(qint64 id, qint64 productId, qint64 qty, qint64 price, qint64 cost) {
    // Local time as text with milliseconds, bound to both createdAt and updatedAt, so the sale
    // falls on the current day and inside the current month.
    const QString now = QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss.zzz");
    // The sale is fully paid: total and received are both qty * price, for example 2 * 250 = 500.
    sql("INSERT INTO \"Transaction\" (id, createdById, totalAmount, receivedAmount, paymentMethod, kind, createdAt, "
        "updatedAt, userName) VALUES (?, ?, ?, ?, 'cash', 'sale', ?, ?, 'Owner')",
        {id, storeId(), qty * price, qty * price, now, now});
    // The line takes id + 1 as its own key and points back to the sale through transactionId. The
    // cost goes into purchasePrice, the figure the test expects the cost of sales to be built
    // from.
    sql("INSERT INTO \"OrderedProduct\" (id, transactionId, productId, quantity, name, price, purchasePrice) VALUES "
        "(?, ?, ?, ?, 'Tea', ?, ?)",
        {id + 1, id, productId, qty, price, cost});
  }
  // The router builds the page again in the new language: the page after it.
  StatisticsScreen* grabIn(const QString& name) {
    // Arabic comes first and French last, so the application stays in French after this call.
    // Later checks compare against translate(), which follows the language in force, and not
    // against fixed words.
    for (const char* code : {"ar", "fr"}) {
      (void)scope().language().setLanguageCode(QString::fromLatin1(code));
      // Lets the router rebuild its page before currentPage() is read; otherwise the wait and the
      // grab could concern the page of the previous language.
      test::runPosted();
      if (auto* page = qobject_cast<StatisticsScreen*>(router().currentPage())) waitLoaded(*page);
      EXPECT_TRUE(test::grab(&window(), name + "_" + code));
    }
    // Callers must replace their page pointer with this one, since the page they held belonged to
    // the earlier language. Null when the current page is not the statistics page.
    return qobject_cast<StatisticsScreen*>(router().currentPage());
  }
};

// Finds a section by its title in the language now in force. Gives null when the page has no such
// section at this moment, so callers assert the result before using it.
StatsExpandableSection* section(StatisticsScreen& page, const char* key) {
  for (StatsExpandableSection* s : page.sections())
    if (s->title() == translate(QString::fromLatin1(key))) return s;
  return nullptr;
}

// Follows one store through a whole visit: first figures, a second expense, the all-time period, a
// product page and back, a narrow window, and logout. The steps build on each other's rows,
// language and period, so their order matters.
TEST(StatisticsInTheApplication, ShowsTheStoreFiguresPeriodsCategoriesAndProductPages) {
  StatsApp app;
  app.createStore();
  // Four in stock at a price of 250 give the retail stock value of 1000 checked below.
  app.sql(
      "INSERT INTO \"Product\" (id, createdById, name, stock, price, purchasePrice, averageCost) VALUES "
      "(501, ?, 'Tea', 4, 250, 100, 100)",
      {app.storeId()});
  // Two sold at 250 with a cost of 100 each: gross sales 500, cost of sales 200.
  app.sale(9001, 501, 2, 250, 100);
  app.sql("INSERT INTO \"Expense\" (id, createdById, amount, kind, category) VALUES (1, ?, 40, 'withdraw', NULL)",
          {app.storeId()});

  StatisticsScreen* page = app.openStatistics();
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->findChildren<QLabel*>().size() > 0);
  // Shows that the route leads to the real page and not to a placeholder carrying the "comingSoon"
  // text.
  for (QLabel* l : page->findChildren<QLabel*>()) EXPECT_NE(l->text(), translate("comingSoon"));
  // Used for the next three checks only, before grabIn() has the page built again.
  const StatisticsReport& report = *page->notifier().state().report;
  EXPECT_EQ(report.summary.grossSales, 500);
  EXPECT_EQ(report.summary.costOfSales, 200);
  EXPECT_EQ(report.snapshot.stockRetail, 1000);
  // Wide window: both views side by side, no switch.
  ASSERT_TRUE(page->figuresView() && page->chartsView());
  EXPECT_EQ(page->figuresButton(), nullptr);
  page = app.grabIn("statistics_wide");
  ASSERT_TRUE(page);

  // One unnamed category: no category rows.
  StatsExpandableSection* profit = section(*page, "statsProfit");
  ASSERT_TRUE(profit);
  EXPECT_FALSE(profit->rowLabels().contains(translate("statsNoCategory")));
  // Two categories, one unnamed: both rows.
  app.sql("INSERT INTO \"Expense\" (id, createdById, amount, kind, category) VALUES (2, ?, 60, 'withdraw', 'Rent')",
          {app.storeId()});
  // The new expense was written straight to the database, so the report has to be asked for again.
  page->findChild<QAbstractButton*>("statisticsRefresh")->click();
  // Waits on the figure itself: the earlier report holds 40, so the condition turns true only with
  // the new one, 40 + 60 = 100.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->notifier().state().report->summary.storeExpenses == 100; }, 8000));
  QCoreApplication::processEvents();
  // Looked up again after the refresh, so the check does not depend on the section object
  // surviving it.
  profit = section(*page, "statsProfit");
  ASSERT_TRUE(profit);
  EXPECT_TRUE(profit->rowLabels().contains(translate("statsNoCategory")));
  EXPECT_TRUE(profit->rowLabels().contains("Rent"));

  // `all`: the all-time header and no change badge anywhere.
  page->periodChips()[static_cast<int>(StatisticsPeriod::all)]->click();
  ASSERT_TRUE(StatsApp::waitLoaded(*page));
  EXPECT_EQ(page->notifier().state().period, StatisticsPeriod::all);
  EXPECT_EQ(page->headerText(), translate("statsAllTime"));
  // Opened before the search so that badges inside the expanded parts would be found too, and so
  // that the grab shows their rows.
  for (StatsExpandableSection* s : page->sections()) s->setExpanded(true);
  EXPECT_TRUE(page->findChildren<StatsChangeBadge*>().isEmpty());
  EXPECT_TRUE(test::grab(&app.window(), "statistics_all_expanded"));

  // A product row opens its page; back returns to the same statistics.
  StatsExpandableSection* stock = section(*page, "statsStock");
  ASSERT_TRUE(stock);
  // The label is matched by its beginning, as a row may show more than the product's name, and the
  // row must be tappable because it is clicked next.
  StatsValueRow* tea = nullptr;
  for (StatsValueRow* r : stock->valueRows())
    if (r->tappable() && r->label().startsWith("Tea")) tea = r;
  ASSERT_TRUE(tea);
  QTest::mouseClick(tea, Qt::LeftButton);
  ASSERT_TRUE(app.waitFor("/products/product-detail/501"));
  app.router().pop();
  ASSERT_TRUE(app.waitFor("/statistics"));
  // Compares pointers: the page must have stayed alive under the product page, not been built
  // anew. The period kept below confirms that its state survived as well.
  EXPECT_EQ(app.router().currentPage(), page);
  EXPECT_EQ(page->notifier().state().period, StatisticsPeriod::all);

  // Narrow: the switch and one view; grabs of both views.
  page->notifier().selectPeriod(StatisticsPeriod::month);
  ASSERT_TRUE(StatsApp::waitLoaded(*page));
  app.window().resize(640, 900);
  // The switch appears while the resize is being handled, so its button is waited for rather than
  // read at once.
  ASSERT_TRUE(test::waitUntil([&] { return page->figuresButton() != nullptr; }));
  EXPECT_TRUE(page->figuresView());
  EXPECT_FALSE(page->chartsView());
  // The page is built again here, and still has to offer the switch, so the button is asserted on
  // the new page before it is clicked.
  page = app.grabIn("statistics_narrow_figures");
  ASSERT_TRUE(page && page->chartsButton());
  page->chartsButton()->click();
  QCoreApplication::processEvents();
  ASSERT_TRUE(page->chartsView());
  (void)app.grabIn("statistics_narrow_charts");

  // Opening another store on this device: the report goes before anything is shown.
  ASSERT_TRUE(app.session().logout().isSuccess());
  // Taken from the application scope, because the page pointer may no longer be valid after
  // logout.
  EXPECT_FALSE(statisticsNotifier(app.scope()).state().report);
}

// A holder whose report is given directly.
struct ShownReport {
  // Declared before the notifier, whose loader reads it through `this`. Tests change this field
  // and then load; a copied or moved holder would leave the loader pointing at the old object.
  StatisticsReport report;
  // The loader calls done() before it returns, so load() has its result at once and no waiting is
  // needed.
  StatisticsNotifier notifier{[this](QObject*, const StatisticsLoadRequest&,
                                     std::function<void(Result<StatisticsReport>)> done) { done(Success(report)); },
                              [] { return std::optional<QString>("store-1"); }};
};

TEST(StatisticsLayout, SwitchBelow1000CardsBy620AndRingSkipsNegativeSegments) {
  ShownReport shown;
  shown.report.range = statisticsDateRange(StatisticsPeriod::month, QDateTime::currentDateTime());
  // Loaded before the page is built, so the page has a report to lay out from the start.
  shown.notifier.load();
  StatisticsScreen page(StatisticsScreenEnv{&shown.notifier, {}, {}});
  // 999 and 1000 are the two sides of the limit: one pixel below shows the switch and one view,
  // exactly 1000 shows both views.
  page.resize(999, 700);
  page.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(page.figuresButton());
  EXPECT_TRUE(page.figuresView());
  EXPECT_FALSE(page.chartsView());
  page.resize(1000, 700);
  QCoreApplication::processEvents();
  EXPECT_FALSE(page.figuresButton());
  EXPECT_TRUE(page.figuresView() && page.chartsView());

  StatsKpiCards cards({{"a", 1, {}, 0}, {"b", 2, {}, 0}, {"c", 3, {}, 0}, {"d", 4, {}, 0}});
  // 619 and 620 test the limit of the cards in the same way: two columns just below it, four from
  // 620 on.
  cards.resize(619, 200);
  cards.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(cards.columns(), 2);
  cards.resize(620, 200);
  QCoreApplication::processEvents();
  EXPECT_EQ(cards.columns(), 4);

  // The negative segment is dropped and does not reduce the total: 500 and 500 share the circle,
  // so each takes half and the second arc starts pi radians after the first. Red moves up to index
  // 1.
  const QList<DonutArc> arcs = donutArcs({{500, Qt::blue}, {-100, Qt::green}, {500, Qt::red}});
  ASSERT_EQ(arcs.size(), 2);
  EXPECT_EQ(arcs[1].color, QColor(Qt::red));
  EXPECT_NEAR(arcs[1].start - arcs[0].start, 3.14159265, 1e-6);  // the two share the circle
  // With a total of zero there is nothing to share out, and the result is empty.
  EXPECT_TRUE(donutArcs({{0, Qt::blue}}).isEmpty());

  // Rows sub-heading, value x3, sub-heading, value: off, on, off, then off.
  StatsExpandableSection rows("x", 0, {}, {},
                              {StatsRowSpec::subheading("h"), StatsRowSpec{}, StatsRowSpec{}, StatsRowSpec{},
                               StatsRowSpec::subheading("h2"), StatsRowSpec{}});
  // valueRows() leaves the sub-headings out, so six specs give four entries. The last is off
  // because striping starts again after a sub-heading; had it carried on from off, on, off, it
  // would be on.
  QList<bool> stripes;
  for (StatsValueRow* r : rows.valueRows()) stripes << r->striped();
  EXPECT_EQ(stripes, (QList<bool>{false, true, false, false}));
}

// The key figure cards are painted by one widget: four to a row from 620
// wide, two below, the rows one under the other and the first card at the
// reading start (the right in Arabic).
TEST(StatisticsLayout, KeyFigureCardsArePaintedInRowsFromTheReadingStart) {
  // The cases differ on purpose: an earlier figure to compare with, none, a negative value, and a
  // label long enough to test that cards in one row share their height.
  const QList<StatsKpi> kpis{{"Net sales", 1200, 1000, 0},
                             {"Gross profit", 300, {}, 0},
                             {"Net profit", -50, {}, 0},
                             {"Kept in the shop after the owner's draws", 20, {}, 0}};
  for (const Qt::LayoutDirection dir : {Qt::LeftToRight, Qt::RightToLeft}) {
    StatsKpiCards cards(kpis);
    cards.setLayoutDirection(dir);
    cards.resize(800, cards.heightForWidth(800));
    cards.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(cards.findChildren<QWidget*>().isEmpty()) << "the cards are painted, not made";
    // The texts are label, value and badge. From 1000 to 1200 is a rise of 200 / 1000, hence 20.0
    // %.
    EXPECT_EQ(cards.cardTexts(0), (QStringList{"Net sales", formatMoneyForContext(&cards, 1200), "\u25B2 20.0 %"}));
    EXPECT_TRUE(cards.cardTexts(1)[2].isEmpty()) << "no earlier figure, no badge";
    EXPECT_EQ(cards.columns(), 4);
    for (int i = 1; i < 4; ++i) {
      EXPECT_EQ(cards.cardRect(i).top(), 0);
      EXPECT_EQ(cards.cardRect(i).height(), cards.cardRect(0).height()) << "a row's cards are as high";
      EXPECT_FALSE(cards.cardRect(i).intersects(cards.cardRect(i - 1)));
    }
    // QRect::right() is left + width - 1, so a card touching the right edge ends at width() - 1.
    if (dir == Qt::LeftToRight)
      EXPECT_EQ(cards.cardRect(0).left(), 0);
    else
      EXPECT_EQ(cards.cardRect(0).right(), cards.width() - 1);

    // Below 620 the cards pair up as 0 and 1, then 2 and 3, so card 2 stands under card 0 in both
    // reading directions.
    cards.resize(500, cards.heightForWidth(500));
    QCoreApplication::processEvents();
    EXPECT_EQ(cards.columns(), 2);
    EXPECT_EQ(cards.cardRect(2).left(), cards.cardRect(0).left());
    EXPECT_GT(cards.cardRect(2).top(), cards.cardRect(0).bottom());
    // QRect::bottom() is the last row of pixels inside the card, hence the + 1 to get a height.
    EXPECT_EQ(cards.height(), cards.cardRect(3).bottom() + 1) << "as high as its two rows";
  }
}

// The painted parts keep their pictures, also for the next visit's parts:
// a part with other figures is drawn anew, one with the same figures as
// before looks as before, and one drawn again after its colours change
// shows the new ones.
TEST(StatisticsLayout, KeptPicturesFollowTheFiguresAndColoursTheyShow) {
  // Each call builds a new window and new cards, so whatever picture is reused between calls must
  // be kept outside the widgets.
  auto picture = [](const QList<StatsKpi>& kpis, const std::function<void(QWidget&)>& change = {}) {
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(700, 200);
    auto* cards = new StatsKpiCards(kpis, &window);
    cards->setGeometry(0, 0, 700, cards->heightForWidth(700));
    window.show();
    QCoreApplication::processEvents();
    // Grabbed even when a change follows: the cards must have been drawn once in the old colours,
    // or the change would not test whether an outdated picture is replaced.
    QImage first = window.grab().toImage();
    if (change) {
      change(window);
      QCoreApplication::processEvents();
      first = window.grab().toImage();
    }
    return first;
  };
  const QList<StatsKpi> some{{"Net sales", 1200, 1000, 0}, {"Gross profit", 300, {}, 0}};
  const QList<StatsKpi> other{{"Net sales", 1300, 1000, 0}, {"Gross profit", 300, {}, 0}};
  const QImage a = picture(some);
  EXPECT_TRUE(picture(other) != a) << "other figures, another picture";
  // Drawn after the other figures, so this also shows that their picture does not take the place
  // of this one.
  EXPECT_TRUE(picture(some) == a) << "the same figures look the same";
  // The figures are the same as in the first picture, so a difference can come only from the text
  // colour.
  const QImage recoloured = picture(some, [](QWidget& window) {
    auto* cards = window.findChild<StatsKpiCards*>();
    QPalette palette = cards->palette();
    palette.setColor(QPalette::WindowText, Qt::magenta);
    cards->setPalette(palette);
  });
  EXPECT_TRUE(recoloured != a) << "a new text colour is drawn";
}

// The first screen's sections are made with the page; those below it come
// after the page is first drawn, in their places.
TEST(StatisticsLayout, SectionsBelowTheFirstScreenComeAfterTheFirstPaintInOrder) {
  ShownReport shown;
  shown.report.range = statisticsDateRange(StatisticsPeriod::month, QDateTime::currentDateTime());
  shown.notifier.load();
  StatisticsScreen page(StatisticsScreenEnv{&shown.notifier, {}, {}});
  page.resize(1200, 800);
  page.show();
  // Read straight after show(), before the test handles further events, so the sections that come
  // later are not there yet.
  EXPECT_EQ(page.sections().size(), 2);
  ASSERT_TRUE(test::waitUntil([&] {
    const auto all = page.sections();
    return all.size() == 5 && std::all_of(all.begin(), all.end(), [](QWidget* s) { return s->isVisible(); });
  }));
  QList<StatsExpandableSection*> all = page.sections();
  // Sorted by where they stand on the page, since the order in sections() need not be the order on
  // screen. mapTo() gives all of them the same origin even if their parents differ.
  std::sort(all.begin(), all.end(),
            [&](QWidget* a, QWidget* b) { return a->mapTo(&page, QPoint()).y() < b->mapTo(&page, QPoint()).y(); });
  QStringList titles;
  for (StatsExpandableSection* s : all) titles << s->title();
  EXPECT_EQ(titles, (QStringList{translate("statsSales"), translate("statsProfit"), translate("statsStock"),
                                 translate("statsDebts"), translate("statsPurchases")}));
  // The room kept for the scroll bar while they came is the bar's again:
  // the page taller than its view scrolls, and no margin is left beside it.
  auto* area = qobject_cast<QScrollArea*>(page.figuresView());
  ASSERT_TRUE(area);
  ASSERT_TRUE(test::waitUntil([&] { return area->verticalScrollBar()->isVisibleTo(area); }));
  const QMargins margins = area->widget()->layout()->contentsMargins();
  EXPECT_EQ(margins.left(), margins.right());
  // The section fills the viewport exactly apart from the two margins, so no strip is left where
  // room was reserved for the scroll bar.
  EXPECT_EQ(all.first()->width(), area->viewport()->width() - margins.left() - margins.right());
}

// Opening the page again shows the last visit's figures faded under the
// waiting bar until the new ones come, then the new ones as they are.
TEST(StatisticsLayout, EarlierFiguresAreFadedWhileTheNewOnesLoad) {
  StatisticsReport report;
  report.range = statisticsDateRange(StatisticsPeriod::month, QDateTime::currentDateTime());
  // While `hold` is set the loader keeps the callback here instead of answering, which freezes the
  // notifier in its loading state until the test replies.
  std::function<void(Result<StatisticsReport>)> pending;
  bool hold = false;
  StatisticsNotifier notifier{[&](QObject*, const StatisticsLoadRequest&,
                                  std::function<void(Result<StatisticsReport>)> done) {
                                if (hold)
                                  pending = std::move(done);
                                else
                                  done(Success(report));
                              },
                              [] { return std::optional<QString>("store-1"); }};
  notifier.load();
  // This first load is answered at once and plays the part of the last visit; without it the pages
  // below would have no earlier figures to fade.
  ASSERT_TRUE(notifier.state().report);
  hold = true;
  for (const char* code : {"fr", "ar"}) {
    setInterfaceLocale(QLocale(QString::fromLatin1(code)));
    StatisticsScreen page(StatisticsScreenEnv{&notifier, {}, {}});
    // The page stands alone here, so the test sets the reading direction itself along with the
    // locale.
    page.setLayoutDirection(QLatin1String(code) == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    page.resize(1100, 700);
    page.show();
    // The page asks for its report by itself after being shown; a held callback is the sign that
    // it did.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(pending); }, 3000)) << code;
    EXPECT_TRUE(notifier.state().loading);
    EXPECT_TRUE(page.loadingBar()->isVisible());
    EXPECT_TRUE(page.showsEarlierFigures()) << code;
    QCoreApplication::processEvents();
    EXPECT_TRUE(test::grab(&page, QStringLiteral("statistics_loading_") + QString::fromLatin1(code)));
    auto answer = std::move(pending);
    // A moved-from std::function is left in an unspecified state. Without this reset the next turn
    // could find `pending` set before its own page has asked.
    pending = nullptr;
    answer(Success(report));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier.state().loading; }, 3000));
    EXPECT_FALSE(page.showsEarlierFigures()) << code;
    EXPECT_FALSE(page.loadingBar()->isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(test::grab(&page, QStringLiteral("statistics_loaded_") + QString::fromLatin1(code)));
  }
  // The interface locale outlives the pages made here, so it is put back for the tests that
  // follow.
  setInterfaceLocale(QLocale(QStringLiteral("en")));
}

// New figures fill the views already on screen (the scroll areas stay, so
// does where they were scrolled to); a hidden page waits until it shows; no
// page, no reload on a store change.
TEST(StatisticsLayout, NewFiguresFillTheSameViewsAndAHiddenPageWaits) {
  // Counts the loader's calls, so that a reload that should not happen can be told from one that
  // brought the same figures.
  int runs = 0;
  StatisticsReport report;
  report.range = statisticsDateRange(StatisticsPeriod::month, QDateTime::currentDateTime());
  report.summary.grossSales = 500;
  report.summary.receipts = 1;
  StatisticsNotifier notifier{
      [&](QObject*, const StatisticsLoadRequest&, std::function<void(Result<StatisticsReport>)> done) {
        ++runs;
        done(Success(report));
      },
      [] { return std::optional<QString>("store-1"); }};
  notifier.reloadIfWatched();
  EXPECT_EQ(runs, 0) << "no page shows the figures";
  notifier.load();
  // A section without rows is passed over, so callers can take the first row without checking for
  // it.
  auto sales = [](StatisticsScreen& page) -> StatsExpandableSection* {
    for (StatsExpandableSection* s : page.sections())
      if (s->title() == translate("statsSales") && !s->valueRows().isEmpty()) return s;
    return nullptr;
  };
  // Gives an empty text while the row is missing, so the waits below just go on until it appears.
  auto grossSales = [&](StatisticsScreen& page) {
    StatsExpandableSection* s = sales(page);
    return s ? s->valueRows().first()->value() : QString();
  };
  {
    // The block ends the page's life before the last check, which expects the notifier to be
    // unwatched once the page is gone.
    StatisticsScreen page(StatisticsScreenEnv{&notifier, {}, {}});
    page.resize(1200, 1400);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return page.chartsView() && page.findChild<StatsTrendChart*>(); }));
    ASSERT_TRUE(test::waitUntil([&] { return page.sections().size() == 5 && page.sections().last()->isVisible(); }));
    EXPECT_TRUE(notifier.isWatched());
    QWidget* figures = page.figuresView();
    StatsExpandableSection* first = sales(page);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->valueRows().first()->findChildren<QWidget*>().isEmpty()) << "a row is painted, not made";
    EXPECT_EQ(grossSales(page), formatMoneyForContext(&page, 500));

    // The loader captures the report by reference, so this change reaches the page only with the
    // next load.
    report.summary.grossSales = 700;
    const int before = runs;
    notifier.reloadIfWatched();
    EXPECT_EQ(runs, before + 1);
    ASSERT_TRUE(test::waitUntil([&] { return grossSales(page) == formatMoneyForContext(&page, 700); }));
    EXPECT_EQ(page.figuresView(), figures) << "the same view, filled again";

    page.hide();
    report.summary.grossSales = 900;
    notifier.load(false);
    // Gives any posted refill the chance to run; without it the check below would pass even if the
    // hidden page were about to be filled.
    test::runPosted();
    EXPECT_EQ(grossSales(page), formatMoneyForContext(&page, 700)) << "a hidden page is not made again";
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return grossSales(page) == formatMoneyForContext(&page, 900); }));
  }
  EXPECT_FALSE(notifier.isWatched());
}

TEST(StatisticsLayout, TheCustomChipAsksForDaysAndOffersTheLastOnesAgain) {
  ShownReport shown;
  std::vector<std::optional<DayRange>> offered;
  std::optional<DayRange> answer = DayRange{QDate(2025, 2, 3), QDate(2025, 2, 9)};
  // The third callback stands in for the date dialog. It records the days it was offered and
  // answers at once with the current value of `answer`, read by reference so that the test can
  // change it between clicks.
  StatisticsScreenEnv env{&shown.notifier, {}, [&](const std::optional<DayRange>& initial, auto done) {
                            offered.push_back(initial);
                            done(answer);
                          }};
  StatisticsScreen page(env);
  page.resize(800, 600);
  // Chips are indexed by the enum's value, so their order on the page must stay that of
  // StatisticsPeriod.
  page.periodChips()[static_cast<int>(StatisticsPeriod::custom)]->click();
  EXPECT_EQ(shown.notifier.state().period, StatisticsPeriod::custom);
  EXPECT_EQ(shown.notifier.state().customStart, QDate(2025, 2, 3));
  EXPECT_EQ(shown.notifier.state().customEnd, QDate(2025, 2, 9));
  page.periodChips()[static_cast<int>(StatisticsPeriod::month)]->click();
  EXPECT_EQ(shown.notifier.state().period, StatisticsPeriod::month);
  answer.reset();  // dismissed: nothing changes
  page.periodChips()[static_cast<int>(StatisticsPeriod::custom)]->click();
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_FALSE(offered[0]);
  // The days chosen first are offered again although the month was selected in between.
  EXPECT_EQ(offered[1], (DayRange{QDate(2025, 2, 3), QDate(2025, 2, 9)}));
  EXPECT_EQ(shown.notifier.state().period, StatisticsPeriod::month);
}

TEST(DateRangePickerDialog, ChoosesOrderedDaysWithinBoundsAndReportsOnce) {
  // Serves as the feedback root for the dialogs below. It is a local widget, so the root is
  // cleared at the end, before it is destroyed.
  QWidget root;
  root.resize(600, 600);
  root.show();
  setFeedbackRoot(&root);
  DateRangePicker picker(QDate(2000, 1, 1), QDate(2025, 3, 15), std::nullopt);
  EXPECT_FALSE(picker.range());
  picker.chooseDay(QDate(2025, 3, 10));
  // One chosen day already counts as a range that starts and ends on it.
  EXPECT_EQ(picker.range(), (DayRange{QDate(2025, 3, 10), QDate(2025, 3, 10)}));
  picker.chooseDay(QDate(2025, 3, 3));  // before the first: swapped
  EXPECT_EQ(picker.range(), (DayRange{QDate(2025, 3, 3), QDate(2025, 3, 10)}));
  EXPECT_EQ(picker.rangeText(), translate("statsFrom") + " 03/03/2025 " + translate("statsTo") + " 10/03/2025");
  picker.chooseDay(QDate(2025, 3, 16));  // after the last allowed day: ignored
  // Before the first allowed day: ignored as well, so the range below is still the one from 3 to
  // 10 March.
  picker.chooseDay(QDate(1999, 12, 31));
  EXPECT_EQ(picker.range(), (DayRange{QDate(2025, 3, 3), QDate(2025, 3, 10)}));

  std::vector<std::optional<DayRange>> answers;
  AppDialog* dialog = showDateRangePickerDialog(
      QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QDateTime(QDate(2025, 3, 15), QTime(9, 0)),
      DayRange{QDate(2025, 3, 1), QDate(2025, 3, 2)}, [&](std::optional<DayRange> r) { answers.push_back(r); });
  ASSERT_TRUE(dialog);
  auto* inside = dialog->findChild<DateRangePicker*>();
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->range(), (DayRange{QDate(2025, 3, 1), QDate(2025, 3, 2)}));
  // The dialog opens with a complete range, so this choice begins a new one, and the next choice
  // closes it: 5 to 7 March, with nothing left of 1 to 2 March.
  inside->chooseDay(QDate(2025, 3, 5));
  inside->chooseDay(QDate(2025, 3, 7));
  EXPECT_TRUE(test::grab(dialog, "date_range_picker"));
  dialog->findChild<QAbstractButton*>("secondAction")->click();
  QCoreApplication::processEvents();
  // Checked after the events have run, so a second answer sent while the dialog closes would be
  // counted too.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], (DayRange{QDate(2025, 3, 5), QDate(2025, 3, 7)}));

  AppDialog* dismissed =
      showDateRangePickerDialog(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QDateTime::currentDateTime(), std::nullopt,
                                [&](std::optional<DayRange> r) { answers.push_back(r); });
  // Dismissing also reports, with no range, so the caller hears back once in either case.
  dismissed->reject();
  QCoreApplication::processEvents();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1]);
  setFeedbackRoot(nullptr);
}

}  // namespace
}  // namespace pos
