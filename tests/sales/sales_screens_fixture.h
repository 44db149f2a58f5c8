/*
 * Builds a working till around each test and turns what a screen asks of its surroundings into
 * members a test can set or read. SetUp opens the store, then makes the repositories, the
 * notifiers and controllers that use them, and last fills env with raw pointers and callbacks. A
 * test sets the answers first (answers, receiptChoice, ui), acts on a screen built from env, then
 * reads the records (went, pushed, infos, printed). Callbacks here answer before they return, so a
 * flow has run on by the time the click comes back. Most of them capture the fixture, so a screen
 * must not outlive it.
 */
#pragma once
// The till's screens over a fresh store database: the catalog, customers and
// sales objects of a signed-in store, and a TillEnv whose dialogs, messages,
// navigation and clock are the test's. Screens are driven offscreen.

#include <gtest/gtest.h>
#include <QApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <memory>

#include "catalog/category_list_notifier.h"
#include "catalog/category_repository.h"
#include "catalog/product_repository.h"
#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_list_notifier.h"
#include "catalog/stock_movement_writer.h"
#include "customers/customer_account_repository.h"
#include "customers/customer_repository.h"
#include "customers/customers_notifier.h"
#include "data/db/app_database.h"
#include "data/platform/clock.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"
#include "printing/receipt_view_data.h"
#include "sales/document_number_service.h"
#include "sales/sale_carts_controller.h"
#include "sales/screens/activity_list_notifier.h"
#include "sales/screens/sale_screen.h"
#include "sales/screens/till_env.h"
#include "sales/transaction_repository.h"
#include "sales/wholesale_invoices.h"
#include "shell/i18n/translate.h"
#include "shell/theme/app_theme.h"
#include "support/screen_support.h"
#include "support/temp_store.h"
#include "support/test_main.h"

namespace pos::test {

// One id serves as the User row's key, the session user's id and the createdById of products and
// customers, so they all belong to the same store.
inline const QString kTillStore = QStringLiteral("store-till");

// The sale flows' questions answered by the test.
struct TillScriptedUi : SaleFlowUi {
  bool owner = true;
  // By default the sell-anyway question is answered yes and the price question no; a test changes
  // these before it acts.
  bool sellAnyway = true;
  bool pricesOk = false;
  QStringList errorBars, infoBars, errorDialogs, notFound;
  QList<QList<PriceIssue>> priceGuards;
  bool hasOwnerRights() const override { return owner; }
  void confirmSellAnyway(const QString&, const QString&, std::function<void(bool)> answer) override {
    answer(sellAnyway);
  }
  // Notices leave no record, so a test cannot check them here.
  void showNotice(const QString&, const QString&) override {}
  void showErrorBar(const QString& t) override { errorBars << t; }
  void showInfoBar(const QString& t) override { infoBars << t; }
  void showErrorDialog(const QString& t) override { errorDialogs << t; }
  void confirmPriceIssues(const QList<PriceIssue>& issues, bool, std::function<void(bool)> answer) override {
    // Noted before the answer is given: the answer runs the rest of the flow at once, and a second
    // question raised there must come later in the list.
    priceGuards << issues;
    answer(pricesOk);
  }
  void showProductNotFound(const QString& code) override { notFound << code; }
};

// Forwards to the fixture's one scripted UI (screens own theirs).
struct ForwardingUi : SaleFlowUi {
  explicit ForwardingUi(TillScriptedUi& target) : t(target) {}
  // A reference: the target must outlive each forwarder. The fixture's ui does, as long as screens
  // go before the fixture.
  TillScriptedUi& t;
  bool hasOwnerRights() const override { return t.hasOwnerRights(); }
  void confirmSellAnyway(const QString& a, const QString& b, std::function<void(bool)> answer) override {
    t.confirmSellAnyway(a, b, std::move(answer));
  }
  void showNotice(const QString& a, const QString& b) override { t.showNotice(a, b); }
  void showErrorBar(const QString& x) override { t.showErrorBar(x); }
  void showInfoBar(const QString& x) override { t.showInfoBar(x); }
  void showErrorDialog(const QString& x) override { t.showErrorDialog(x); }
  void confirmPriceIssues(const QList<PriceIssue>& i, bool a, std::function<void(bool)> answer) override {
    t.confirmPriceIssues(i, a, std::move(answer));
  }
  void showProductNotFound(const QString& c) override { t.showProductNotFound(c); }
};

class TillFixture : public TempStoreTest {
 protected:
  // The till filling a window of its own, as the program shows it.
  SaleScreen* tillIn(QWidget& window, QSize size) {
    window.resize(size);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is the parent and deletes the screen with itself. The caller still has to show
    // the window.
    auto* screen = new SaleScreen(env, &window);
    layout->addWidget(screen);
    return screen;
  }
  void SetUp() override {
    setLanguage(QStringLiteral("en"));
    // The program's theme (dark until a scope says otherwise), as the screens draw with it.
    const ThemeData theme = AppTheme::build(Brightness::dark);
    // Its font too, as the program sets it: a test's rows were measured in
    // whatever font an earlier test had left.
    qApp->setPalette(theme.palette);
    qApp->setFont(theme.bodyFont);
    qApp->setStyleSheet(theme.styleSheet);
    // A failure here leaves SetUp, and GoogleTest then skips the test's body, so no test runs with
    // the pointers below still null.
    ASSERT_TRUE(openStore());
    db.run(QStringLiteral("INSERT INTO \"User\" (id, name, storeName) VALUES (?, ?, ?)"),
           {kTillStore, QStringLiteral("Owner"), QStringLiteral("Épicerie du Centre")});
    session = ownerSession();
    // The store's clock stands at the fixture's "now".
    auto clock = std::make_shared<FixedClock>();
    // Handed over once. A test that moves now later moves the history's time but not this clock.
    clock->setLocal(now);
    setAppClock(clock);

    // The same gate goes to all five repositories below. SetUp runs after construction, so a
    // derived fixture's tillGate is the one called.
    const CloudGate gate = tillGate();
    products = std::make_shared<ProductRepositoryImpl>(gate, std::make_shared<ProductLocalDataSource>(db),
                                                       std::make_shared<StockMovementLocalDataSource>(db));
    categories = std::make_shared<CategoryRepositoryImpl>(gate, std::make_shared<CategoryLocalDataSource>(db));
    auto owner = [this]() -> std::optional<QString> { return kTillStore; };
    categoryList = std::make_unique<CategoryListNotifier>(categories, owner);
    productList = std::make_unique<ProductListNotifier>(productPageFetchOf(products), owner);
    gridView = std::make_unique<ProductsGridViewNotifier>(prefs.get());
    customerRepo = std::make_shared<CustomerRepositoryImpl>(db, gate);
    accounts = std::make_shared<CustomerAccountRepositoryImpl>(db, gate);
    CustomerSession cs;
    cs.storeAccountId = [] { return std::optional<QString>(kTillStore); };
    cs.hasPermission = [this](LocalPermission p) { return session.hasPermission(p); };
    customers = std::make_unique<CustomersNotifier>(*customerRepo, *accounts, cs);

    auto local = std::make_shared<TransactionLocalDataSource>(db);
    transactions = std::make_shared<TransactionRepositoryImpl>(gate, local);
    // Read at each call, so a test that changes session is heard without building anything again.
    services.session = [this] { return session; };
    services.transactions = transactions;
    DeviceCodeSource codes;
    // No stored code and a fixed device id give the numbering the same inputs in each run.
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
    services.lastCreatedCustomerId = [this] { return customers->lastCreatedCustomerId(); };
    // As the program's till: a sale reads the products again (their stock).
    services.reloadProducts = [this] { productList->refresh(); };
    carts = std::make_unique<SaleCartsController>(services, prefs);
    invoices = std::make_unique<WholesaleInvoicesController>(services, prefs);
    // Purchases and cash movements have no source here. A test that needs them makes its own
    // notifier and points env.activity at it.
    ActivitySources sources;
    sources.ownerId = [] { return std::optional<QString>(kTillStore); };
    sources.transactions = [this](const ListQuery& q) { return GetTransactions(transactions).call(q); };
    sources.now = [this] { return now; };
    activity = std::make_unique<ActivityListNotifier>(sources);
    carts->setAccount(kTillStore);
    invoices->setAccount(kTillStore);

    // env owns none of these; the fixture's unique_ptrs do. A test that swaps in a local object
    // must put the old pointer back before that object is gone.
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
    // The work runs at once, in place, with no progress shown.
    env.catalog.withProgress = [](const std::function<void()>& w) { w(); };
    env.session = [this] { return session; };
    env.go = [this](const QString& l) { went << l; };
    env.push = [this](const QString& l) { pushed << l; };
    env.pop = [this] { ++pops; };
    env.nowMicros = [this] { return micros; };
    // A screen owns and deletes what it gets, so it gets a new forwarder, while the records stay
    // in the fixture's ui.
    env.makeUi = [this](QWidget*) { return std::unique_ptr<SaleFlowUi>(new ForwardingUi(ui)); };
    env.confirm = [this](const QString& title, const QString& message, const QString&,
                         std::function<void(bool)> answer) {
      confirms << title + QStringLiteral("|") + message;
      bool a = false;
      // Answers are used up from the front, and a question with none left gets no. With answers =
      // {true}, the first question is accepted and the second refused. The value is taken off
      // before answer runs, so a question raised inside it gets the next one.
      if (!answers.empty()) {
        a = answers.front();
        answers.pop_front();
      }
      answer(a);
    };
    // The dialog is never executed, which would block the test. Its class name is noted and
    // onDialog, when set, works on it directly; nothing here deletes it.
    env.runDialog = [this](QDialog* d) {
      dialogs << d->metaObject()->className();
      if (onDialog) onDialog(d);
    };
    env.info = [this](const QString& m) { infos << m; };
    env.error = [this](const QString& m) { errors << m; };
    env.askReceiptChoice = [this](const Transaction&, std::function<void(std::optional<ReceiptChoice>)> answer) {
      // Empty unless the test sets it, which answers that nothing was chosen.
      answer(receiptChoice);
    };
    env.printThermal = [this](const Transaction& t, bool, std::function<void(std::optional<QString>)> done) {
      printed << t.id;
      // The caller may pass no callback, and calling an empty std::function would throw.
      if (done) done(std::nullopt);
    };
    env.storeInfo = [] {
      ReceiptStoreInfo s;
      s.name = QStringLiteral("Épicerie du Centre");
      return s;
    };
    env.playScanSound = [this] { ++sounds; };
    env.dataRevision = [this] { return revision; };
  }

  // The application object outlives the test, so what it was given is taken back. The language is
  // reset because a test may end in Arabic. Palette and font stay, as the next SetUp sets them
  // again.
  void TearDown() override {
    qApp->setStyleSheet(QString());
    setAppClock(nullptr);
    setLanguage(QStringLiteral("en"));
  }

  // The repositories' cloud link; none: a store without a cloud.
  virtual CloudGate tillGate() { return {}; }

  // Changes settings of the whole process. QLocale::setDefault does not reach QLocale objects that
  // already exist, so call this before building the screen to be checked.
  static void setLanguage(const QString& code) {
    const LanguageEntry& e = languageEntryFor(code);
    setInterfaceLocale(e.locale());
    QLocale::setDefault(e.locale());
    qApp->setLayoutDirection(e.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  }

  // Two identities: user is the store's account, with the id of the User row, and localUser is the
  // person at the till, tied to that store by storeId.
  SessionState ownerSession() {
    SessionState s;
    s.mode = AppMode::standalone;
    User u;
    u.id = kTillStore;
    u.storeName = QStringLiteral("Épicerie du Centre");
    s.user = u;
    LocalUser local;
    local.id = QStringLiteral("u-owner");
    local.storeId = kTillStore;
    local.username = QStringLiteral("owner");
    local.role = LocalUserRole::owner;
    s.localUser = local;
    return s;
  }

  qint64 addProduct(const QString& name, qint64 price, qint64 stock, const QString& barcode = {}) {
    Product p;
    p.createdById = kTillStore;
    p.name = name;
    p.price = price;
    p.stock = stock;
    p.barcode = barcode;
    const auto r = products->createProduct(p);
    EXPECT_TRUE(r.isSuccess());
    // A failed creation is reported but does not stop the test, which goes on with id 0.
    return r.isSuccess() ? r.data() : 0;
  }
  // The id must exist, as the result is dereferenced unchecked. The product is read again at each
  // call, so stockOf follows sales: 20 in stock and 3 sold gives 17.
  Product product(qint64 id) { return *products->getById(id).data(); }
  qint64 stockOf(qint64 id) { return product(id).stock; }
  qint64 addCustomer(const QString& name, PriceLevel level = PriceLevel::retail) {
    const qint64 id = generateRowId();
    // Written straight to the table, not through customerRepo; columns not named here take the
    // table's defaults.
    db.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name, priceLevel) VALUES (?, ?, ?, ?)"),
           {id, kTillStore, name, priceLevelName(level)});
    return id;
  }
  Customer customer(qint64 id) { return *customerRepo->getCustomerById(id).data(); }
  qint64 count(const QString& sql) {
    // The query must name its column n, as in SELECT COUNT(*) AS n. With no row or another name
    // the result is 0, which can pass for a true count.
    return db.selectOne(sql, {}).value_or(RowMap{}).value(QStringLiteral("n")).toLongLong();
  }

  static void settle() { test::settle(); }
  // The assertion ends this function alone; the calling test is marked failed and runs on.
  static void grab(QWidget* w, const QString& name) { ASSERT_TRUE(test::grab(w, name)) << name.toStdString(); }

  // Made before SetUp runs and shared by the grid view and both controllers, so a test can build
  // another controller over the same stored values.
  std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
  SessionState session;
  std::shared_ptr<ProductRepositoryImpl> products;
  std::shared_ptr<CategoryRepositoryImpl> categories;
  std::unique_ptr<CategoryListNotifier> categoryList;
  std::unique_ptr<ProductListNotifier> productList;
  std::unique_ptr<ProductsGridViewNotifier> gridView;
  std::shared_ptr<CustomerRepositoryImpl> customerRepo;
  std::shared_ptr<CustomerAccountRepositoryImpl> accounts;
  // Given *customerRepo and *accounts as plain objects, so it is declared after them: members are
  // destroyed in reverse order and this one goes first.
  std::unique_ptr<CustomersNotifier> customers;
  std::shared_ptr<TransactionRepositoryImpl> transactions;
  SalesServices services;
  std::unique_ptr<SaleCartsController> carts;
  std::unique_ptr<WholesaleInvoicesController> invoices;
  std::unique_ptr<ActivityListNotifier> activity;
  TillEnv env;
  TillScriptedUi ui;

  // Stands still until a test adds to it, so a delay measured with env.nowMicros is exactly what
  // the test chose.
  qint64 micros = 1'000'000'000;
  // The history tests count from this date: their week starts on Sunday 8 March, so a sale on the
  // 7th falls in the week before.
  QDateTime now = QDateTime(QDate(2026, 3, 11), QTime(15, 0));  // a Wednesday
  int revision = 0;
  QStringList went, pushed, infos, errors, confirms, dialogs;
  int pops = 0;
  int sounds = 0;
  // Filled in the order the questions will come.
  std::deque<bool> answers;
  QList<qint64> printed;
  std::optional<ReceiptChoice> receiptChoice;
  std::function<void(QDialog*)> onDialog;
};

}  // namespace pos::test
