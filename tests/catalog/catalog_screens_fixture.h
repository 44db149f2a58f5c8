/*
 * Gives a catalog screen test a working store and an env that writes down what the screen asks
 * for. SetUp puts repositories over the store's database, list holders over the repositories, and
 * hands both to the env. The env's callbacks capture the fixture and read its members when they
 * are called, so a test can change the session or a scripted answer right up to the action that
 * needs it. What the screen does comes back as lists the test compares. The helpers create rows
 * under the same owner id that the session carries.
 */
#pragma once
// A store database with the catalog repositories and list holders over it,
// a session of the store's owner (or of a cashier), and a screen env whose
// dialogs and navigation are recorded and answered by the test.

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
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
#include "data/db/app_database.h"
#include "data/platform/preferences_store.h"
#include "shell/i18n/translate.h"
#include "shell/theme/app_theme.h"
#include "support/screen_support.h"
#include "support/temp_store.h"
#include "support/test_main.h"

namespace pos::test {

// Codes handed in by the test instead of a camera.
class FakeBarcodeSource : public BarcodeSource {
 public:
  explicit FakeBarcodeSource(bool hasCamera) : hasCamera_(hasCamera) {}
  bool available() const override { return hasCamera_; }
  void start() override { started = true; }
  void stop() override { started = false; }
  // Emits without looking at started, so a test that depends on the camera running has to check
  // that flag itself.
  void feed(const QStringList& codes) { emit detected(codes); }
  bool started = false;

 private:
  bool hasCamera_;
};

class CatalogScreensFixture : public TempStoreTest {
 protected:
  // Shared by the session's user, its store and the rows built below, so that what a helper
  // creates belongs to the signed-in owner.
  static inline const QString kOwner = QStringLiteral("owner-1");

  void SetUp() override {
    setLanguage(QStringLiteral("en"));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with null
    // repositories.
    ASSERT_TRUE(openStore());
    CloudGate gate;  // a store without a cloud: every write is local
    products = std::make_shared<ProductRepositoryImpl>(gate, std::make_shared<ProductLocalDataSource>(db),
                                                       std::make_shared<StockMovementLocalDataSource>(db));
    categories = std::make_shared<CategoryRepositoryImpl>(gate, std::make_shared<CategoryLocalDataSource>(db));
    // Asks env at call time: env.session is assigned further down, and a test may replace session
    // later.
    auto owner = [this] { return env.ownerId(); };
    categoryList = std::make_unique<CategoryListNotifier>(categories, owner);
    // This fetch replies before the load returns, which is why tests read productList->state()
    // straight after a call.
    productList = std::make_unique<ProductListNotifier>(productPageFetchOf(products), owner);
    gridView = std::make_unique<ProductsGridViewNotifier>(&prefs);
    session = ownerSession();

    env.products = products;
    env.categories = categories;
    env.categoryList = categoryList.get();
    env.productList = productList.get();
    env.gridView = gridView.get();
    env.session = [this] { return session; };
    env.go = [this](const QString& l) { went << l; };
    env.push = [this](const QString& l) { pushed << l; };
    env.close = [this](const QVariant& r) { closed << r; };
    env.info = [this](const QString& m) { infos << m; };
    env.error = [this](const QString& m) { errors << m; };
    env.errorDialog = [this](const QString& m) { errorDialogs << m; };
    // The scripted answers come at once, as a person's would when the dialog closes.
    env.confirm = [this](const ConfirmRequest& r, std::function<void(bool)> answer) {
      confirms << r;
      // With no scripted answer left the dialog counts as declined. With answers = {true}, the
      // first request gets true and the second false.
      bool a = false;
      if (!answers.empty()) {
        a = answers.front();
        answers.pop_front();
      }
      answer(a);
    };
    // The answer is not used up: the same value is given again until the test changes it, and
    // unset means the dialog was cancelled.
    env.askBarcode = [this](std::function<void(std::optional<QString>)> answer) { answer(nextBarcode); };
    env.askNewCategory = [this](std::function<void(std::optional<NewCategoryInput>)> answer) { answer(nextCategory); };
    env.priceGuard = [this](const QList<PriceIssue>& issues, std::function<void(bool)> answer) {
      // Recorded even when the list is empty, so guardCalls counts the checks and not just the
      // refusals. An empty list passes although guardAnswer is false.
      guardCalls << issues;
      answer(issues.isEmpty() || guardAnswer);
    };
    env.printLabels = [this](const QString& b, const QString&, const QString& n, qint64, qint64) {
      printed << b + QLatin1Char('|') + n;
    };
    env.withProgress = [](const std::function<void()>& work) { work(); };
  }

  // The language, default locale and layout direction belong to the process, so a test left in
  // Arabic would turn the next one right to left.
  void TearDown() override { setLanguage(QStringLiteral("en")); }

  static void setLanguage(const QString& code) {
    const LanguageEntry& e = languageEntryFor(code);
    setInterfaceLocale(e.locale());
    QLocale::setDefault(e.locale());
    qApp->setLayoutDirection(e.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  }

  SessionState ownerSession() {
    User user;
    user.id = kOwner;
    LocalUser local;
    local.id = QStringLiteral("u1");
    local.storeId = kOwner;
    local.username = QStringLiteral("owner");
    local.role = LocalUserRole::owner;
    SessionState s;
    s.user = user;
    s.mode = AppMode::standalone;
    s.localUser = local;
    return s;
  }
  // Same store and user as the owner's session; just the local login differs. It takes effect once
  // the test assigns it to session.
  SessionState cashierSession(LocalPermissions permissions = {LocalPermission::sell}) {
    SessionState s = ownerSession();
    s.localUser->role = LocalUserRole::cashier;
    s.localUser->username = QStringLiteral("cashier");
    s.localUser->permissions = permissions;
    return s;
  }

  Product product(const QString& name, qint64 price = 100, qint64 stock = 0, const QString& barcode = {}) {
    Product p;
    p.createdById = kOwner;
    p.name = name;
    p.price = price;
    p.stock = stock;
    p.barcode = barcode;
    return p;
  }
  // Returns the new row's id. A failure is recorded without stopping the test, and 0 is returned
  // because a failed result has no data to read.
  qint64 create(const Product& p) {
    const auto r = products->createProduct(p);
    EXPECT_TRUE(r.isSuccess());
    return r.isSuccess() ? r.data() : 0;
  }
  qint64 createCategory(const QString& name, qint64 color) {
    Category c;
    c.createdById = kOwner;
    c.name = name;
    c.color = color;
    const auto r = CreateCategoryUseCase(categories).call(c);
    EXPECT_TRUE(r.isSuccess());
    return r.isSuccess() ? r.data() : 0;
  }
  // The query has to name its result column n, as in "SELECT COUNT(*) AS n". No row gives 0.
  qint64 count(const QString& sql) {
    return db.selectOne(sql, {}).value_or(RowMap{}).value(QStringLiteral("n")).toLongLong();
  }

  // Lets queued calls and the first frame of a page run.
  static void settle() { test::settle(); }
  // The assertion leaves this helper and not the calling test, which carries on after a failed
  // grab.
  static void grab(QWidget* w, const QString& name) { ASSERT_TRUE(test::grab(w, name)) << name.toStdString(); }

  // Declared before gridView, which is given its address: members are destroyed in reverse order,
  // so the preferences go last. For the same reason env, with its raw pointers, stands after the
  // holders.
  InMemoryPreferences prefs;
  std::shared_ptr<ProductRepositoryImpl> products;
  std::shared_ptr<CategoryRepositoryImpl> categories;
  std::unique_ptr<CategoryListNotifier> categoryList;
  std::unique_ptr<ProductListNotifier> productList;
  std::unique_ptr<ProductsGridViewNotifier> gridView;
  SessionState session;
  CatalogScreenEnv env;

  QStringList went, pushed, infos, errors, errorDialogs, printed;
  QList<QVariant> closed;
  QList<ConfirmRequest> confirms;
  std::deque<bool> answers;
  QList<QList<PriceIssue>> guardCalls;
  bool guardAnswer = false;
  std::optional<QString> nextBarcode;
  std::optional<NewCategoryInput> nextCategory;
};

}  // namespace pos::test
