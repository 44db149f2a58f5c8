// The till over a catalogue of 100 000 products (VYK_TILL_BENCH_PRODUCTS sets
// another size), offscreen at 1280×720: the sale screen opened with its
// picker, a code scanned at scanner speed, the cart paid in cash (F10) and the
// picker refreshed to the sold product's new stock, a text searched in the
// picker and emptied again, then closed. Reported:
// the time of the round and the UI thread's longest pause (`maxUiPauseMs`,
// the longest turn of its loop, timed with a zero timer), in all and per
// step, each step ending when the window has drawn its result, and the UI
// thread's own CPU time in its busiest turn (`maxUiBusyMs`); with the picker's
// pages read on the read worker (the program's way) and read in place (the
// way before, `_InPlace`). Beside them the raw side: the same statements
// through the SQLite C API (the picker's page, the barcode lookup, the sale's
// number, row, line, product update and stock movement in one transaction,
// the list's and the picker's pages again, the search's own statements). The store is built once into a
// file of the temporary folder and reused by later runs.

#include <benchmark/benchmark.h>

#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/cached_fixture.h"
#include "support/raw_sqlite.h"
#include "support/turn_clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "catalog/category_list_notifier.h"
#include "catalog/category_repository.h"
#include "catalog/product_local_data_source.h"
#include "catalog/product_repository.h"
#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_list_notifier.h"
#include "catalog/screens/product_picker_controller.h"
#include "catalog/screens/product_picker_panel.h"
#include "catalog/stock_movement_writer.h"
#include "customers/customer_account_repository.h"
#include "customers/customer_repository.h"
#include "customers/customers_notifier.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"
#include "printing/receipt_view_data.h"
#include "sales/document_number_service.h"
#include "sales/sale_carts_controller.h"
#include "sales/sale_flows.h"
#include "sales/sale_writer.h"
#include "sales/screens/activity_list_notifier.h"
#include "sales/screens/sale_screen.h"
#include "sales/screens/till_env.h"
#include "sales/transaction_local_data_source.h"
#include "sales/transaction_repository.h"
#include "sales/wholesale_invoices.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/theme/app_theme.h"

namespace pos {
namespace {

const QString kOwner = QStringLiteral("owner-1");
constexpr qint64 kFirstId = 1000000;  // insertBenchProducts' ids

int productCount() {
  bool ok = false;
  const int n = qEnvironmentVariableIntValue("VYK_TILL_BENCH_PRODUCTS", &ok);
  return ok && n >= 100 ? n : 100000;
}

// The newest product, first in the picker: the one scanned and sold.
qint64 newestId() { return kFirstId + productCount() - 1; }
QString newestCode() { return QStringLiteral("613%1").arg(productCount() - 1, 10, 10, QLatin1Char('0')); }


// A key pressed and released on the widget, as the window system sends it.
void click(QWidget* target, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

int keyOf(QChar ch) {
  if (ch.isDigit()) return Qt::Key_0 + (ch.unicode() - u'0');
  if (ch.isLetter()) return Qt::Key_A + (ch.toUpper().unicode() - u'A');
  return Qt::Key_Space;
}

struct NoDialogs : SaleFlowUi {
  bool hasOwnerRights() const override { return true; }
  void confirmSellAnyway(const QString&, const QString&, std::function<void(bool)> answer) override { answer(true); }
  void showNotice(const QString&, const QString&) override {}
  void showErrorBar(const QString&) override {}
  void showInfoBar(const QString&) override {}
  void showErrorDialog(const QString&) override {}
  void confirmPriceIssues(const QList<PriceIssue>&, bool, std::function<void(bool)> answer) override { answer(true); }
  void showProductNotFound(const QString&) override {}
};

// The program's own bars under the window (feedbackRoot): the sale's "Sale
// completed" is drawn as it is in use.
struct MessageBars : NoDialogs {
  void showErrorBar(const QString& text) override { showErrorSnackBar(text); }
  void showInfoBar(const QString& text) override { showInfoSnackBar(text); }
};

void buildFixture(AppDatabase& store) {
  bench::beginFixture(store, QStringLiteral("Épicerie du Centre"));
  bench::insertBenchProducts(store.db(), productCount(), 1000000000, false);
  bench::finishFixture(store);
}

// The till's objects over the store, as the program makes them. The
// program's own till (`likeProgram`) writes its sales on the sale writer,
// looks its scans up on a read worker and shows its message bars; without it
// a sale is written and a code looked up in place, as before.
struct Till {
  AppDatabase db;
  std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
  SessionState session;
  std::shared_ptr<ProductRepositoryImpl> products;
  std::shared_ptr<CategoryRepositoryImpl> categories;
  std::unique_ptr<CategoryListNotifier> categoryList;
  std::unique_ptr<ProductListNotifier> productList;
  std::unique_ptr<ProductsGridViewNotifier> gridView;
  std::shared_ptr<CustomerRepositoryImpl> customerRepo;
  std::shared_ptr<CustomerAccountRepositoryImpl> accounts;
  std::unique_ptr<CustomersNotifier> customers;
  std::shared_ptr<TransactionRepositoryImpl> transactions;
  SalesServices services;
  std::unique_ptr<SaleCartsController> carts;
  std::unique_ptr<WholesaleInvoicesController> invoices;
  std::unique_ptr<ActivityListNotifier> activity;
  std::shared_ptr<ReadWorker> reads;
  std::shared_ptr<ReadWorker> lookups;  // the program's scans
  TillEnv env;
  qint64 micros = 1'000'000'000;

  explicit Till(bool likeProgram = false) {
    bench::openCachedFixture(db, QStringLiteral("vyk_till_bench_%1_v1.db").arg(productCount()), buildFixture);
    const ThemeData theme = AppTheme::build(Brightness::dark);
    // Set again, every widget made so far would be polished again.
    if (qApp->styleSheet() != theme.styleSheet) {
      qApp->setPalette(theme.palette);
      qApp->setStyleSheet(theme.styleSheet);
    }
    // VYK_TILL_BENCH_LANGUAGE=ar: the till in Arabic, as a shop sees it by default.
    const QString code = qEnvironmentVariable("VYK_TILL_BENCH_LANGUAGE", QStringLiteral("en"));
    const LanguageEntry& language = languageEntryFor(code);
    setInterfaceLocale(language.locale());
    session.mode = AppMode::standalone;
    User user;
    user.id = kOwner;
    session.user = user;
    LocalUser local;
    local.id = QStringLiteral("u-owner");
    local.storeId = kOwner;
    local.username = QStringLiteral("owner");
    local.role = LocalUserRole::owner;
    session.localUser = local;

    const CloudGate gate;
    products = std::make_shared<ProductRepositoryImpl>(gate, std::make_shared<ProductLocalDataSource>(db),
                                                       std::make_shared<StockMovementLocalDataSource>(db));
    categories = std::make_shared<CategoryRepositoryImpl>(gate, std::make_shared<CategoryLocalDataSource>(db));
    auto owner = []() -> std::optional<QString> { return kOwner; };
    categoryList = std::make_unique<CategoryListNotifier>(categories, owner);
    productList = std::make_unique<ProductListNotifier>(productPageFetchOf(products), owner);
    gridView = std::make_unique<ProductsGridViewNotifier>(prefs.get());
    customerRepo = std::make_shared<CustomerRepositoryImpl>(db, gate);
    accounts = std::make_shared<CustomerAccountRepositoryImpl>(db, gate);
    CustomerSession cs;
    cs.storeAccountId = owner;
    cs.hasPermission = [this](LocalPermission p) { return session.hasPermission(p); };
    customers = std::make_unique<CustomersNotifier>(*customerRepo, *accounts, cs);
    // The receipt counter's index a running program has built once (off the
    // UI thread for a file this size).
    if (!TransactionLocalDataSource::hasReceiptCounterIndex(db))
      db.exec(TransactionLocalDataSource::receiptCounterIndexStatement());
    transactions = std::make_shared<TransactionRepositoryImpl>(gate, std::make_shared<TransactionLocalDataSource>(db));
    services.session = [this] { return session; };
    services.transactions = transactions;
    DeviceCodeSource codes;
    codes.storedCode = [] { return std::optional<QString>(); };
    codes.mode = [] { return AppMode::standalone; };
    codes.deviceId = [] { return QStringLiteral("device-1"); };
    services.numbers = std::make_shared<DocumentNumberService>(transactions, codes);
    services.getProduct = productLookupOf(products);
    services.findByBarcode = barcodeLookupOf(products);
    services.searchProducts = productSearchOf(products);
    services.updateCustomerAccount = customerAccountUpdaterOf(accounts);
    services.customerBalance = customerBalanceReaderOf(accounts);
    services.searchCustomers = customerSearchOf(customerRepo);
    services.getCustomer = customerLookupOf(customerRepo);
    services.reloadProducts = [this] { productList->refresh(); };
    if (likeProgram) {
      services.saleWriter = std::make_shared<SaleWriter>(db.filePath());
      lookups = ReadWorker::makeFor(db);
      services.findByBarcodeLater = barcodeLookupLaterOf(lookups, products);
    }
    carts = std::make_unique<SaleCartsController>(services, prefs);
    invoices = std::make_unique<WholesaleInvoicesController>(services, prefs);
    ActivitySources sources;
    sources.ownerId = owner;
    sources.transactions = [this](const ListQuery& q) { return GetTransactions(transactions).call(q); };
    sources.now = [] { return QDateTime::currentDateTime(); };
    activity = std::make_unique<ActivityListNotifier>(sources);
    carts->setAccount(kOwner);
    invoices->setAccount(kOwner);
    reads = ReadWorker::makeFor(db);

    env.carts = carts.get();
    env.invoices = invoices.get();
    env.activity = activity.get();
    env.customers = customers.get();
    env.catalog.products = products;
    env.catalog.categories = categories;
    env.catalog.categoryList = categoryList.get();
    env.catalog.productList = productList.get();
    env.catalog.gridView = gridView.get();
    env.catalog.session = [this] { return session; };
    env.catalog.withProgress = [](const std::function<void()>& w) { w(); };
    env.session = [this] { return session; };
    env.go = [](const QString&) {};
    env.push = [](const QString&) {};
    env.pop = [] {};
    env.nowMicros = [this] { return micros; };
    env.makeUi = [likeProgram](QWidget*) {
      return std::unique_ptr<SaleFlowUi>(likeProgram ? new MessageBars : new NoDialogs);
    };
    env.confirm = [](const QString&, const QString&, const QString&, std::function<void(bool)> answer) {
      answer(false);
    };
    env.runDialog = [](QDialog*) {};
    env.info = [](const QString&) {};
    env.error = [](const QString&) {};
    env.askReceiptChoice = [](const Transaction&, std::function<void(std::optional<ReceiptChoice>)> answer) {
      answer(std::nullopt);
    };
    env.printThermal = [](const Transaction&, bool, std::function<void(std::optional<QString>)> done) {
      if (done) done(std::nullopt);
    };
    env.storeInfo = [] {
      ReceiptStoreInfo s;
      s.name = QStringLiteral("Épicerie du Centre");
      return s;
    };
    env.playScanSound = [] {};
    env.dataRevision = [] { return 0; };
  }
  static Till& get() {
    static Till till;
    return till;
  }
};

// A text of many names, none of them among the newest page's: the search's
// page replaces every tile.
QString searchText() { return QStringLiteral("Product 5"); }

// The picker shows a full page of `text`'s search (the list's when empty).
bool searchShown(ProductPickerPanel* picker, const QString& text) {
  const PickerPanelState& s = picker->controller().state();
  if (s.query != text || s.loading || s.refreshing || !s.products) return false;
  const QList<ProductPickerTile*> tiles = picker->tiles();
  if (tiles.size() != ProductPickerController::kPageSize) return false;
  return text.isEmpty() ? tiles.first()->data().product.id == newestId()
                        : tiles.first()->data().product.name.contains(text);
}

qint64 stockShown(ProductPickerPanel* picker, qint64 id) {
  for (ProductPickerTile* t : picker->tiles())
    if (t->data().product.id == id) return t->data().product.stock;
  return -1;
}

// Counts what the window paints: a step is over when the till has drawn
// what it changed, not when its state holds the change. VYK_PAINT_TRACE=1
// prints each widget painted (class, name, painted and whole size) under the
// step's label, to see what a step makes the window draw again.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* window) : window_(window), trace_(qEnvironmentVariableIntValue("VYK_PAINT_TRACE") > 0) {
    qApp->installEventFilter(this);
  }
  ~PaintWatch() override { qApp->removeEventFilter(this); }
  qint64 paints() const { return paints_; }
  // True once `widget` itself was painted since watch() was called for it.
  void watch(QWidget* widget) {
    watched_ = widget;
    watchedPainted_ = false;
  }
  bool watchedPainted() const { return watchedPainted_; }
  void setLabel(const char* label) { label_ = label; }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() == QEvent::Paint && target->isWidgetType()) {
      auto* w = static_cast<QWidget*>(target);
      if (w->window() == window_) ++paints_;
      if (trace_ && w->window() == window_) {
        const QRegion& region = static_cast<QPaintEvent*>(event)->region();
        qint64 area = 0;
        for (const QRect& r : region) area += qint64(r.width()) * r.height();
        const QRect r = region.boundingRect();
        std::fprintf(stderr, "paint %s %s '%s' %dx%d of %dx%d, %lld px\n", label_, w->metaObject()->className(),
                     qPrintable(w->objectName()), r.width(), r.height(), w->width(), w->height(), area);
      }
      if (w == watched_) watchedPainted_ = true;
    }
    return false;
  }

 private:
  QWidget* window_;
  bool trace_;
  const char* label_ = "";
  QWidget* watched_ = nullptr;
  qint64 paints_ = 0;
  bool watchedPainted_ = false;
};

// After a step's condition: the loop turns until the window has painted and
// then stays quiet for three turns, each turn timed as the step's.
bool untilDrawn(bench::TurnClock& clock, PaintWatch& paints) {
  qint64 seen = paints.paints();
  int quiet = 0;
  return clock.until([&] {
    if (paints.paints() != seen) {
      seen = paints.paints();
      quiet = 0;
      return false;
    }
    return ++quiet >= 3;
  });
}

// The newest product's code keyed as the scanner does, then Enter, a key a
// turn; true once it is in the cart and the window has drawn it.
bool scanNewest(bench::TurnClock& clock, PaintWatch& paints, Till& t, QWidget* screen) {
  for (QChar ch : newestCode()) {
    t.micros += 5000;
    clock.step([&] { click(screen, Qt::Key_0 + (ch.unicode() - u'0'), QString(ch)); });
  }
  t.micros += 5000;
  clock.step([&] { click(screen, Qt::Key_Return, QStringLiteral("\r")); });
  return clock.until([&] { return t.carts->activeQuantityOf(newestId()) == 1; }) && untilDrawn(clock, paints);
}

// One window for the till's pages, as the program's: a stack holding another
// screen's page, which a till's page is shown in place of.
struct TillWindow {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QStackedWidget* pages = nullptr;
  QWidget* other = nullptr;
  TillWindow() {
    window->resize(1280, 720);
    auto* layout = new QHBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    pages = new QStackedWidget(window.get());
    layout->addWidget(pages);
    other = new QWidget(pages);
    pages->addWidget(other);
    window->show();
  }
};

// One round: open, scan, sell, refresh, close. Each step is timed from the
// key or the show to the window's drawing of its result; the screen is made
// in the open step, as the router makes it when the till is opened.
void tillRound(benchmark::State& state, bool onReadWorker) {
  bench::pairWithRaw(state, "BM_TillOpenScanSaleRefresh_RawSqlite");
  Till& t = Till::get();
  t.env.catalog.reads = onReadWorker ? t.reads : nullptr;
  bench::TurnClock clock;
  qint64 rounds = 0;
  qint64 open = 0, scan = 0, sale = 0, search = 0, close = 0;
  // The UI thread's CPU in each step's busiest turn: its work, whatever the
  // machine's load did to the turn's length.
  qint64 openBusy = 0, scanBusy = 0, saleBusy = 0, searchBusy = 0;
  qint64 first = -1;
  // Each round's longest turn per step: their medians tell the till's own
  // work from a loaded machine's odd late turn, which the maxima keep.
  std::vector<qint64> opens, scans, sales, searches, closes;
  // One window for every round, as the program has: the router shows the
  // till's new page in its stack in place of another screen's, and the
  // window's backing store is the one it drew before.
  TillWindow tw;
  auto& window = tw.window;
  QStackedWidget* pages = tw.pages;
  QWidget* other = tw.other;
  if (!clock.until([&] { return window->isVisible(); })) state.SkipWithError("the window never showed");
  PaintWatch paints(window.get());
  for (auto _ : state) {
    const qint64 stockBefore = t.products->getById(newestId()).data()->stock;
    SaleScreen* screen = nullptr;
    clock.setTraceLabel("open");
    paints.setLabel("open");
    clock.step([&] {
      screen = new SaleScreen(t.env, pages);
      pages->addWidget(screen);
      pages->setCurrentWidget(screen);
    });
    // The picker is made by the till in a turn of its own: looked for, not
    // asked for (which would make it here, outside the timed turns). The
    // first page is shown when all its tiles are made and its first tile has
    // been painted, watched from when it is first: the list is not drawn
    // again as its later tiles come.
    ProductPickerPanel* picker = nullptr;
    QWidget* firstTile = nullptr;
    if (!clock.until([&] {
          if (!picker) picker = screen->findChild<ProductPickerPanel*>();
          if (!picker || !picker->isVisible()) return false;
          const QList<ProductPickerTile*> tiles = picker->tiles();
          if (tiles.isEmpty()) return false;
          if (firstTile != tiles.first()) {
            firstTile = tiles.first();
            paints.watch(firstTile);
          }
          return tiles.size() == ProductPickerController::kPageSize && paints.watchedPainted();
        }) ||
        !untilDrawn(clock, paints))
      state.SkipWithError("the picker showed no page");
    if (!picker) break;
    const qint64 openTurn = clock.takePhase();
    open = std::max(open, openTurn);
    opens.push_back(openTurn);
    openBusy = std::max(openBusy, clock.takePhaseBusy());
    clock.setTraceLabel("scan");
    paints.setLabel("scan");
    screen->setFocus();
    if (!scanNewest(clock, paints, t, screen))
      state.SkipWithError("not scanned");
    const qint64 scanTurn = clock.takePhase();
    scan = std::max(scan, scanTurn);
    scans.push_back(scanTurn);
    scanBusy = std::max(scanBusy, clock.takePhaseBusy());
    clock.setTraceLabel("sale");
    paints.setLabel("sale");
    clock.step([&] { click(screen, Qt::Key_F10); });
    if (!clock.until([&] { return stockShown(picker, newestId()) == stockBefore - 1; }))
      state.SkipWithError("the picker kept the old stock");
    if (!untilDrawn(clock, paints)) state.SkipWithError("the till kept drawing after the sale");
    const qint64 saleTurn = clock.takePhase();
    sale = std::max(sale, saleTurn);
    sales.push_back(saleTurn);
    saleBusy = std::max(saleBusy, clock.takePhaseBusy());
    clock.setTraceLabel("search");
    paints.setLabel("search");
    // A new search typed in the picker: its first page replaces every tile
    // shown; then the field emptied, the list's first page again.
    picker->focusSearch();
    for (QChar ch : searchText()) clock.step([&] { click(picker->searchField(), keyOf(ch), QString(ch)); });
    if (!clock.until([&] { return searchShown(picker, searchText()); }) || !untilDrawn(clock, paints))
      state.SkipWithError("the search's page never showed");
    clock.step([&] { picker->searchField()->clear(); });
    if (!clock.until([&] { return searchShown(picker, QString()); }) || !untilDrawn(clock, paints))
      state.SkipWithError("the list never came back");
    const qint64 searchTurn = clock.takePhase();
    search = std::max(search, searchTurn);
    searches.push_back(searchTurn);
    searchBusy = std::max(searchBusy, clock.takePhaseBusy());
    clock.setTraceLabel("close");
    paints.setLabel("close");
    // The router's way: the page hidden behind the other screen's, then deleted.
    clock.step([&] {
      pages->setCurrentWidget(other);
      screen->hide();
      screen->deleteLater();
    });
    if (!clock.until([&] { return pages->count() == 1; }) || !untilDrawn(clock, paints))
      state.SkipWithError("the till was not closed");
    const qint64 closeTurn = clock.takePhase();
    clock.takePhaseBusy();
    close = std::max(close, closeTurn);
    closes.push_back(closeTurn);
    t.micros += 5'000'000;
    ++rounds;
    // The process's first till loads its fonts, icons and style rules: that
    // round is reported apart, the others are the till opened again.
    if (first < 0) {
      first = clock.longestNs();
      clock = bench::TurnClock();
      open = scan = sale = search = close = 0;
      openBusy = scanBusy = saleBusy = searchBusy = 0;
      for (auto* v : {&opens, &scans, &sales, &searches, &closes}) v->clear();
    }
  }
  state.counters["products"] = double(productCount());
  // The longest pause after the first round, and each step's: the till made, shown and
  // drawn with its first page; the scan to its line drawn; the sale to the
  // picker's new stock drawn; a search typed to its page drawn and back to
  // the list; the till's closing.
  state.counters["firstRoundMaxUiPauseMs"] = double(first) / 1e6;
  state.counters["maxUiPauseMs"] = double(clock.longestNs()) / 1e6;
  state.counters["openMaxUiPauseMs"] = double(open) / 1e6;
  state.counters["scanMaxUiPauseMs"] = double(scan) / 1e6;
  state.counters["saleMaxUiPauseMs"] = double(sale) / 1e6;
  state.counters["searchMaxUiPauseMs"] = double(search) / 1e6;
  state.counters["closeMaxUiPauseMs"] = double(close) / 1e6;
  state.counters["maxUiBusyMs"] = double(clock.busiestNs()) / 1e6;
  state.counters["openMaxUiBusyMs"] = double(openBusy) / 1e6;
  state.counters["scanMaxUiBusyMs"] = double(scanBusy) / 1e6;
  state.counters["saleMaxUiBusyMs"] = double(saleBusy) / 1e6;
  state.counters["searchMaxUiBusyMs"] = double(searchBusy) / 1e6;
  const auto median = [](std::vector<qint64> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return double(v[v.size() / 2]) / 1e6;
  };
  state.counters["openMedianMs"] = median(opens);
  state.counters["scanMedianMs"] = median(scans);
  state.counters["saleMedianMs"] = median(sales);
  state.counters["searchMedianMs"] = median(searches);
  state.counters["closeMedianMs"] = median(closes);
  state.SetItemsProcessed(rounds);
}

void BM_TillOpenScanSaleRefresh(benchmark::State& state) { tillRound(state, true); }
BENCHMARK(BM_TillOpenScanSaleRefresh)->Unit(benchmark::kMillisecond)->Iterations(21);

void BM_TillOpenScanSaleRefresh_InPlace(benchmark::State& state) { tillRound(state, false); }
BENCHMARK(BM_TillOpenScanSaleRefresh_InPlace)->Unit(benchmark::kMillisecond)->Iterations(21);

// The first sale of a till just opened, as after the program's start: each
// round makes the till's objects again over the store (a new connection, new
// repositories and holders, a new sale writer whose connection opens at its
// first sale) and opens the till; a second later (a cashier's first code
// does not come at once) it scans the newest product and pays it (F10), then
// sells it again in the same till. A sale is over when the picker shows the
// new stock, "Sale completed" is shown and the window has drawn. Reported:
// the longest turn of the fresh tills' first sales, scan excluded
// (`maxUiPauseMs`; the UI thread's CPU in the busiest turn, `maxUiBusyMs`),
// and of their scans (`firstScanMaxUiPauseMs`); the process's very first
// scan and sale apart (`processFirst...`: fonts, glyphs and style rules
// loaded for the first time); the second sales' and scans' (`second...`);
// the idle second's longest turn (`idleMaxUiPauseMs`).
constexpr int kIdleBeforeScanMs = 1000;

void BM_TillFirstSale(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_TillOpenScanSaleRefresh_RawSqlite");
  bench::TurnClock clock;
  TillWindow tw;
  auto& window = tw.window;
  QStackedWidget* pages = tw.pages;
  QWidget* other = tw.other;
  setFeedbackRoot(window.get());
  if (!clock.until([&] { return window->isVisible(); })) state.SkipWithError("the window never showed");
  PaintWatch paints(window.get());
  qint64 rounds = 0;
  qint64 processFirst = -1;
  qint64 first = 0, firstBusy = 0, second = 0, secondBusy = 0;
  std::vector<qint64> firsts;
  // The longest turn of the last scan; the process's first scan and the fresh tills' first scans.
  qint64 scanTurn = 0, processFirstScan = 0, firstScan = 0, secondScan = 0, idleTurn = 0;
  // One sale of the newest product in the open till; false when it failed.
  const auto sell = [&](Till& t, SaleScreen* screen, ProductPickerPanel* picker) {
    const qint64 stockBefore = t.products->getById(newestId()).data()->stock;
    // The same code again at once would be taken for the scanner's double read.
    t.micros += 5'000'000;
    screen->setFocus();
    clock.setTraceLabel("scan");
    if (!scanNewest(clock, paints, t, screen))
      return false;
    scanTurn = clock.takePhase();
    clock.takePhaseBusy();
    clock.setTraceLabel("sale");
    // The last sale's bar is replaced by this one's.
    const QPointer<QWidget> lastBar = currentMessageBar();
    clock.step([&] { click(screen, Qt::Key_F10); });
    const auto sold = [&] {
      const QWidget* bar = currentMessageBar();
      return stockShown(picker, newestId()) == stockBefore - 1 && !t.carts->salePending() && bar &&
             bar != lastBar.data();
    };
    return clock.until(sold) && untilDrawn(clock, paints);
  };
  for (auto _ : state) {
    state.PauseTiming();
    auto till = std::make_unique<Till>(true);
    state.ResumeTiming();
    Till& t = *till;
    t.env.catalog.reads = t.reads;
    t.env.reads = t.reads;
    SaleScreen* screen = nullptr;
    clock.setTraceLabel("open");
    clock.step([&] {
      screen = new SaleScreen(t.env, pages);
      pages->addWidget(screen);
      pages->setCurrentWidget(screen);
    });
    ProductPickerPanel* picker = nullptr;
    if (!clock.until([&] {
          if (!picker) picker = screen->findChild<ProductPickerPanel*>();
          return picker && picker->isVisible() && picker->tiles().size() == ProductPickerController::kPageSize;
        }) ||
        !untilDrawn(clock, paints)) {
      state.SkipWithError("the picker showed no page");
      break;
    }
    clock.takePhase();
    clock.takePhaseBusy();
    // The cashier's first code comes a moment after the till is shown: the
    // loop turns meanwhile, what the till does then is timed apart.
    clock.setTraceLabel("idle");
    QElapsedTimer idle;
    idle.start();
    clock.until([&] { return idle.elapsed() >= kIdleBeforeScanMs; });
    idleTurn = std::max(idleTurn, clock.takePhase());
    clock.takePhaseBusy();
    if (!sell(t, screen, picker)) {
      state.SkipWithError("the first sale was not shown");
      break;
    }
    const qint64 firstTurn = clock.takePhase();
    const qint64 firstCpu = clock.takePhaseBusy();
    if (processFirst < 0) {
      processFirst = firstTurn;
      processFirstScan = scanTurn;
    } else {
      firstScan = std::max(firstScan, scanTurn);
      first = std::max(first, firstTurn);
      firstBusy = std::max(firstBusy, firstCpu);
      firsts.push_back(firstTurn);
    }
    if (!sell(t, screen, picker)) {
      state.SkipWithError("the second sale was not shown");
      break;
    }
    second = std::max(second, clock.takePhase());
    secondScan = std::max(secondScan, scanTurn);
    secondBusy = std::max(secondBusy, clock.takePhaseBusy());
    clock.setTraceLabel("close");
    clock.step([&] {
      pages->setCurrentWidget(other);
      screen->hide();
      screen->deleteLater();
    });
    if (!clock.until([&] { return pages->count() == 1; })) state.SkipWithError("the till was not closed");
    t.micros += 5'000'000;
    state.PauseTiming();
    till.reset();
    state.ResumeTiming();
    ++rounds;
  }
  setFeedbackRoot(nullptr);
  state.counters["products"] = double(productCount());
  state.counters["maxUiPauseMs"] = double(first) / 1e6;
  state.counters["maxUiBusyMs"] = double(firstBusy) / 1e6;
  state.counters["processFirstSaleMaxUiPauseMs"] = double(std::max<qint64>(processFirst, 0)) / 1e6;
  state.counters["secondSaleMaxUiPauseMs"] = double(second) / 1e6;
  state.counters["idleMaxUiPauseMs"] = double(idleTurn) / 1e6;
  state.counters["processFirstScanMaxUiPauseMs"] = double(processFirstScan) / 1e6;
  state.counters["firstScanMaxUiPauseMs"] = double(firstScan) / 1e6;
  state.counters["secondScanMaxUiPauseMs"] = double(secondScan) / 1e6;
  state.counters["secondSaleMaxUiBusyMs"] = double(secondBusy) / 1e6;
  std::nth_element(firsts.begin(), firsts.begin() + firsts.size() / 2, firsts.end());
  state.counters["firstSaleMedianMs"] = firsts.empty() ? 0.0 : double(firsts[firsts.size() / 2]) / 1e6;
  state.SetItemsProcessed(rounds);
}
BENCHMARK(BM_TillFirstSale)->Unit(benchmark::kMillisecond)->Iterations(11);

// The same statements raw, on the writer's connection: the picker's first
// page, the code's lookup, a one-line sale, the list's page and the picker's
// page again, the search's statements and the picker's page once more.
void BM_TillOpenScanSaleRefresh_RawSqlite(benchmark::State& state) {
  Till& t = Till::get();
  sqlite3* db = t.db.db();
  using bench::check;
  using bench::prepare;
  using bench::stepReset;
  sqlite3_stmt* page = prepare(db,
                               "SELECT * FROM \"Product\" WHERE \"createdById\" = ?1 ORDER BY \"createdAt\" DESC, "
                               "\"id\" DESC LIMIT ?2");
  sqlite3_stmt* byCode = prepare(
      db,
      "WITH \"found\" AS MATERIALIZED (SELECT * FROM \"Product\" WHERE \"createdById\" = ?1 AND \"barcode\" = ?2 "
      "UNION ALL SELECT * FROM \"Product\" WHERE \"createdById\" = ?1 AND \"barcode2\" = ?2) SELECT * FROM "
      "\"found\" ORDER BY \"name\" COLLATE NOCASE, \"createdAt\", \"categoryId\", \"id\" LIMIT 1");
  sqlite3_stmt* number = prepare(
      db,
      "SELECT MAX(CAST(substr(\"receiptNumber\", length(rtrim(\"receiptNumber\", '0123456789')) + 1) AS INTEGER)) "
      "FROM \"Transaction\" WHERE createdById = ?1 AND rtrim(\"receiptNumber\", '0123456789') = ?2 COLLATE NOCASE");
  sqlite3_stmt* sale = prepare(
      db,
      "INSERT OR REPLACE INTO \"Transaction\" (id, paymentMethod, customerName, description, createdById, "
      "receivedAmount, returnAmount, totalAmount, totalOrderedProduct, createdAt, updatedAt, customerId, saleType, "
      "receiptNumber, invoiceNumber, invoiceIssuedAt, kind, sourceTransactionId, sourceReceiptNumber) VALUES (?1, "
      "'cash', NULL, NULL, 'owner-1', 100, 0, 100, 1, ?2, ?2, NULL, 'retail', ?3, NULL, NULL, 'sale', NULL, NULL)");
  sqlite3_stmt* line = prepare(
      db,
      "INSERT OR REPLACE INTO \"OrderedProduct\" (id, transactionId, productId, quantity, stock, name, imageUrl, "
      "price, purchasePrice, saleUnit, packSize, createdAt, updatedAt) VALUES (?1, ?2, ?3, 1, 0, 'P', '', 100, 80, "
      "'unit', 1, ?4, ?4)");
  sqlite3_stmt* read = prepare(db, "SELECT name, stock, sold FROM \"Product\" WHERE id = ?1 LIMIT 1");
  sqlite3_stmt* update = prepare(db, "UPDATE \"Product\" SET stock = ?1, sold = ?2 WHERE id = ?3");
  sqlite3_stmt* move = prepare(
      db,
      "INSERT OR REPLACE INTO \"StockMovement\" (id, createdById, productId, productName, type, quantity, stockBefore, "
      "stockAfter, refType, refId, refNumber, reason, userId, userName, deviceId, deviceName, uploaded, createdAt, "
      "updatedAt) VALUES (?1, 'owner-1', ?2, ?3, 'sale', -1, ?4, ?5, 'transaction', ?6, ?7, NULL, NULL, NULL, NULL, "
      "NULL, 0, ?8, ?8)");
  // The search's statements as the program runs them for the text (several,
  // by how many names start with it), caught once with their values bound.
  std::vector<sqlite3_stmt*> searchSteps;
  {
    std::vector<QByteArray> caught;
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void* into, void* stmt, void*) {
          if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt))) {
            static_cast<std::vector<QByteArray>*>(into)->emplace_back(sql);
            sqlite3_free(sql);
          }
          return 0;
        },
        &caught);
    ListQuery q;
    q.ownerId = kOwner;
    q.search = searchText();
    q.limit = ProductPickerController::kPageSize;
    q.offset = 0;
    const auto rows = ProductLocalDataSource(t.db).search(toProductSearch(q));
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    if (rows.size() != ProductPickerController::kPageSize) state.SkipWithError("the search found no page");
    for (const QByteArray& sql : caught) searchSteps.push_back(prepare(db, sql.constData()));
  }
  const QByteArray prefix = QByteArrayLiteral("RAW-");
  const QByteArray code = newestCode().toUtf8();
  auto readPage = [&](int limit) {
    sqlite3_bind_text(page, 1, "owner-1", -1, SQLITE_STATIC);
    sqlite3_bind_int(page, 2, limit);
    while (sqlite3_step(page) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(page); ++c) benchmark::DoNotOptimize(sqlite3_column_text(page, c));
    sqlite3_reset(page);
  };
  qint64 receiptNo = 0;
  for (auto _ : state) {
    readPage(ProductPickerController::kPageSize);
    sqlite3_bind_text(byCode, 1, "owner-1", -1, SQLITE_STATIC);
    sqlite3_bind_text(byCode, 2, code.constData(), -1, SQLITE_STATIC);
    check(sqlite3_step(byCode), db);
    const qint64 productId = sqlite3_column_int64(byCode, 0);
    sqlite3_reset(byCode);
    const QByteArray now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8();
    const qint64 saleId = generateRowId();
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    sqlite3_bind_text(number, 1, "owner-1", -1, SQLITE_STATIC);
    sqlite3_bind_text(number, 2, prefix.constData(), -1, SQLITE_STATIC);
    check(sqlite3_step(number), db);
    receiptNo = std::max(receiptNo, sqlite3_column_int64(number, 0)) + 1;
    sqlite3_reset(number);
    const QByteArray receipt = prefix + QByteArray::number(receiptNo);
    sqlite3_bind_int64(sale, 1, saleId);
    sqlite3_bind_text(sale, 2, now.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(sale, 3, receipt.constData(), -1, SQLITE_STATIC);
    stepReset(sale, db);
    sqlite3_bind_int64(line, 1, generateRowId());
    sqlite3_bind_int64(line, 2, saleId);
    sqlite3_bind_int64(line, 3, productId);
    sqlite3_bind_text(line, 4, now.constData(), -1, SQLITE_STATIC);
    stepReset(line, db);
    sqlite3_bind_int64(read, 1, productId);
    check(sqlite3_step(read), db);
    const QByteArray name(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)));
    const qint64 stock = sqlite3_column_int64(read, 1);
    const qint64 sold = sqlite3_column_int64(read, 2);
    sqlite3_reset(read);
    sqlite3_bind_int64(update, 1, stock - 1);
    sqlite3_bind_int64(update, 2, sold + 1);
    sqlite3_bind_int64(update, 3, productId);
    stepReset(update, db);
    sqlite3_bind_int64(move, 1, generateRowId());
    sqlite3_bind_int64(move, 2, productId);
    sqlite3_bind_text(move, 3, name.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(move, 4, stock);
    sqlite3_bind_int64(move, 5, stock - 1);
    sqlite3_bind_int64(move, 6, saleId);
    sqlite3_bind_text(move, 7, receipt.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(move, 8, now.constData(), -1, SQLITE_STATIC);
    stepReset(move, db);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    readPage(ProductListNotifier::kPageSize);
    readPage(ProductPickerController::kPageSize);
    for (sqlite3_stmt* step : searchSteps) {
      while (sqlite3_step(step) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(step); ++c) benchmark::DoNotOptimize(sqlite3_column_text(step, c));
      sqlite3_reset(step);
    }
    readPage(ProductPickerController::kPageSize);
  }
  for (sqlite3_stmt* stmt : {page, byCode, number, sale, line, read, update, move}) sqlite3_finalize(stmt);
  for (sqlite3_stmt* stmt : searchSteps) sqlite3_finalize(stmt);
  state.counters["products"] = double(productCount());
}
BENCHMARK(BM_TillOpenScanSaleRefresh_RawSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks<QApplication>(argc, argv); }
