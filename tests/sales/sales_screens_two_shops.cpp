// Two shops in one process: two application scopes made from one
// composition, each on a store file of its own with its own session. A sale,
// a price edit and a customer's deletion in one land in its store alone, with
// its own seller and device on the rows and its own device-log entries.

#include "sales_screens_fixture.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "catalog/product_repository.h"
#include "catalog/screens/catalog_scope.h"
#include "customers/customer_repository.h"
#include "customers/screens/customer_scope.h"
#include "data/db/app_database.h"
#include "data/db/device_log.h"
#include "data/db/read_worker.h"
#include "data/platform/preferences_store.h"
#include "data/platform/secrets_store.h"
#include "sales/sale_carts_controller.h"
#include "sales/sale_flows.h"
#include "sales/screens/till_env.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "users/log_contexts.h"
#include "users/session_controller.h"
#include "users/session_store.h"
#include "users/wiring/users_wiring.h"

namespace pos::test {
namespace {

// One shop's parts and the ids its test steps fill in. Members are destroyed in reverse order, so
// the scope goes before the database pointer and both go before the temporary folder that holds
// the store file. product and customer stay 0 until a test assigns them.
struct Shop {
  QString name;
  QString owner;
  QTemporaryDir dir;
  std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>();
  std::unique_ptr<AppScope> scope;
  QString storeId;
  qint64 product = 0;
  qint64 customer = 0;

  AppDatabase& store() { return *db; }
  // The query must name its number n: the value is read by that column, and a missing row or
  // column reads as 0.
  qint64 count(const QString& sql, const QVariantList& args = {}) {
    return db->selectOne(sql, args).value_or(RowMap{}).value(QStringLiteral("n")).toLongLong();
  }
  QList<RowMap> logOf(const QString& action) {
    return db->select(QStringLiteral("SELECT * FROM \"DeviceLog\" WHERE action = ? ORDER BY id"), {action});
  }
};

// Fixture with both shops open and signed in before a test body starts. The composition and ui are
// shared; each shop has its own store file, preferences and scope, so whatever keeps the shops
// apart has to live in the scope or the store.
class TwoShopsInOneProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    UsersWiringOptions users;
    // A factory, not an instance: each call makes a new secrets store, so two callers do not share
    // one.
    users.secrets = [] { return std::make_shared<InMemorySecrets>(); };
    // The wiring goes into the composition before the loop below builds any scope from it.
    installUsersWiring(*composition, std::move(users));
    a.name = QStringLiteral("Épicerie Nour");
    a.owner = QStringLiteral("Nour");
    b.name = QStringLiteral("Boutique Sami");
    b.owner = QStringLiteral("Sami");
    for (Shop* shop : {&a, &b}) {
      ASSERT_TRUE(shop->dir.isValid());
      ASSERT_TRUE(shop->db->openAt(shop->dir.filePath(QStringLiteral("app_database.db"))).isSuccess());
      // The same composition pointer goes to both scopes, while the preferences are new for each
      // and the database is the shop's own.
      shop->scope = std::make_unique<AppScope>(std::make_shared<InMemoryPreferences>(), composition, shop->db);
      usersSessionStarter()(*shop->scope);
    }
    // Both stores are created together, each by its own session.
    for (Shop* shop : {&a, &b}) ASSERT_TRUE(sessionController(*shop->scope).startStandaloneStore().isSuccess());
    // Both creations are started before either is waited for, so the two sessions can be at work
    // at the same time.
    auto madeA = sessionController(*a.scope).createStore(a.name, a.owner, QStringLiteral("owner"), kPassword);
    auto madeB = sessionController(*b.scope).createStore(b.name, b.owner, QStringLiteral("owner"), kPassword);
    // Waiting this way keeps the event loop running. The results are read only once both have
    // finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return madeA.isFinished() && madeB.isFinished(); }, 60000));
    for (auto* made : {&madeA, &madeB})
      ASSERT_TRUE(made->result().isSuccess()) << made->result().error().toString().toStdString();
    for (Shop* shop : {&a, &b}) {
      // A finished creation is not taken as a signed-in session: the state must hold a user before
      // the next line dereferences it.
      ASSERT_TRUE(QTest::qWaitFor([&] { return shop->scope->session().state().user.has_value(); }, 8000));
      // The signed-in owner's user id serves as the store id, which rows carry as createdById and
      // log entries as storeId.
      shop->storeId = shop->scope->session().state().user->id;
    }
    // With equal ids, the later checks on createdById and storeId could not tell one shop's rows
    // from the other's.
    ASSERT_NE(a.storeId, b.storeId);
  }
  // Both scopes end here, while the databases, the folders and the composition still exist.
  void TearDown() override {
    a.scope.reset();
    b.scope.reset();
  }

  // Stock always starts at 10, which the test counts down from. A failure is recorded without
  // stopping the test and gives 0, since a fatal assertion cannot be used in a function that
  // returns a value.
  qint64 addProduct(Shop& shop, const QString& name, qint64 price) {
    Product p;
    p.createdById = shop.storeId;
    p.name = name;
    p.price = price;
    p.stock = 10;
    const auto r = catalogServices(*shop.scope).products->createProduct(p);
    EXPECT_TRUE(r.isSuccess());
    return r.isSuccess() ? r.data() : 0;
  }
  // Sells shop.product for cash through the shop's own carts, so that id must be set first. The
  // product is read back from the store, which gives the cart its current price and stock.
  void sell(Shop& shop, qint64 quantity) {
    SaleCartsController& carts = *tillServices(*shop.scope).carts;
    const auto product = catalogServices(*shop.scope).products->getById(shop.product);
    ASSERT_TRUE(product.isSuccess() && product.data());
    carts.addOrSetProductQuantity(*product.data(), quantity);
    completeQuickCashSale(ui, carts);
    // The sale is written off the UI thread: its answer comes through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !carts.salePending(); }, 10000));
    // One ui serves both shops, so an error shown for either of them counts here.
    ASSERT_TRUE(ui.errorBars.isEmpty() && ui.errorDialogs.isEmpty());
  }
  // Reads the whole product, changes its price alone and writes it all back. Reading it after the
  // sale matters: an older copy would carry the stock from before it.
  void raisePrice(Shop& shop, qint64 price) {
    auto product = catalogServices(*shop.scope).products->getById(shop.product).data();
    ASSERT_TRUE(product);
    product->price = price;
    ASSERT_TRUE(catalogServices(*shop.scope).products->updateProduct(*product).isSuccess());
  }
  qint64 addCustomer(Shop& shop, const QString& name) {
    Customer c;
    c.createdById = shop.storeId;
    c.name = name;
    const auto r = customerServices(*shop.scope).customers->createCustomer(c);
    EXPECT_TRUE(r.isSuccess());
    return r.isSuccess() ? r.data() : 0;
  }

  static inline const QString kPassword = QStringLiteral("Owner-pass-1");
  // Declared ahead of the shops, so it is destroyed after them.
  std::shared_ptr<AppComposition> composition = std::make_shared<AppComposition>();
  TillScriptedUi ui;
  Shop a;
  Shop b;
};

TEST_F(TwoShopsInOneProcess, SalesEditsAndDeletesStayInTheirOwnStore) {
  // The two scopes must really have separate databases and read workers, or the comparisons below
  // would prove nothing.
  ASSERT_NE(&a.scope->database(), &b.scope->database());
  ASSERT_NE(a.scope->readWorker(), b.scope->readWorker());
  EXPECT_EQ(a.scope->readWorker()->filePath(), a.db->filePath());
  // Each session stamps its own connection: its owner, its device.
  const auto whoA = deviceLogContext(a.store());
  const auto whoB = deviceLogContext(b.store());
  ASSERT_TRUE(whoA && whoB);
  EXPECT_EQ(whoA->userName, a.owner);
  EXPECT_EQ(whoB->userName, b.owner);
  EXPECT_EQ(whoA->deviceId, usersServices(*a.scope).sessionStore->deviceId());
  EXPECT_EQ(whoB->deviceId, usersServices(*b.scope).sessionStore->deviceId());
  EXPECT_NE(whoA->deviceId, whoB->deviceId);
  ASSERT_TRUE(hostLogContext(a.store()) && hostLogContext(b.store()));
  EXPECT_EQ(hostLogContext(a.store())->storeId, a.storeId);
  EXPECT_EQ(hostLogContext(b.store())->storeId, b.storeId);

  // Turn by turn, so that each step would see the other's if anything crossed.
  a.product = addProduct(a, QStringLiteral("Thé vert 500g"), 350);
  // Prices and quantities differ between the shops (350 and 420, 2 and 3, 375 and 450), so a value
  // landing in the wrong store shows up as a wrong number.
  b.product = addProduct(b, QStringLiteral("Café moulu 250g"), 420);
  sell(a, 2);
  sell(b, 3);
  raisePrice(a, 375);
  raisePrice(b, 450);
  a.customer = addCustomer(a, QStringLiteral("Samira Haddad"));
  b.customer = addCustomer(b, QStringLiteral("Karim Benali"));
  ASSERT_TRUE(customerServices(*a.scope).customers->deleteCustomer(a.customer).isSuccess());
  ASSERT_TRUE(customerServices(*b.scope).customers->deleteCustomer(b.customer).isSuccess());

  struct Expect {
    Shop* shop;
    Shop* other;
    qint64 sold;
    qint64 price;
  };
  // Each shop is checked against the other. The first sold 2 of 10, leaving 8 at 375; the second
  // sold 3, leaving 7 at 450.
  for (const Expect& e : {Expect{&a, &b, 2, 375}, Expect{&b, &a, 3, 450}}) {
    Shop& shop = *e.shop;
    SCOPED_TRACE(shop.name.toStdString());
    EXPECT_EQ(shop.count(QStringLiteral("SELECT COUNT(*) AS n FROM \"Product\"")), 1);
    // This relies on product ids differing between the stores: an equal id would match the shop's
    // own product.
    EXPECT_EQ(shop.count(QStringLiteral("SELECT COUNT(*) AS n FROM \"Product\" WHERE id = ?"), {e.other->product}), 0);
    const auto product =
        shop.store().selectOne(QStringLiteral("SELECT * FROM \"Product\" WHERE id = ?"), {shop.product});
    ASSERT_TRUE(product);
    EXPECT_EQ(product->value(QStringLiteral("stock")).toLongLong(), 10 - e.sold);
    EXPECT_EQ(product->value(QStringLiteral("price")).toLongLong(), e.price);

    // No owner filter, so a sale that came over from the other shop would make this two rows.
    const auto sales = shop.store().select(QStringLiteral("SELECT * FROM \"Transaction\""));
    ASSERT_EQ(sales.size(), 1);
    EXPECT_EQ(sales[0].value(QStringLiteral("createdById")).toString(), shop.storeId);
    EXPECT_EQ(sales[0].value(QStringLiteral("userName")).toString(), shop.owner);
    EXPECT_EQ(sales[0].value(QStringLiteral("deviceId")).toString(),
              usersServices(*shop.scope).sessionStore->deviceId());

    // The customer is gone from its own store only, and the other's never came.
    EXPECT_EQ(shop.count(QStringLiteral("SELECT COUNT(*) AS n FROM \"Customer\"")), 0);
    const auto deletes = shop.logOf(QStringLiteral("delete"));
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].value(QStringLiteral("rowKey")).toString(), QString::number(shop.customer));
    // Only raisePrice may log this action: adding the product and selling it must leave no entry
    // under it.
    const auto prices = shop.logOf(QStringLiteral("price"));
    ASSERT_EQ(prices.size(), 1);
    for (const RowMap& entry : QList<RowMap>{deletes[0], prices[0]}) {
      EXPECT_EQ(entry.value(QStringLiteral("storeId")).toString(), shop.storeId);
      EXPECT_EQ(entry.value(QStringLiteral("deviceId")).toString(),
                usersServices(*shop.scope).sessionStore->deviceId());
      // The details column holds JSON as text. Text that does not parse gives an empty map, and
      // the user comparison then fails.
      const QVariantMap details =
          QJsonDocument::fromJson(entry.value(QStringLiteral("details")).toString().toUtf8()).toVariant().toMap();
      EXPECT_EQ(details.value(QStringLiteral("user")).toString(), shop.owner);
    }
    // Covers entries of every action, not just the two examined above.
    EXPECT_EQ(shop.count(QStringLiteral("SELECT COUNT(*) AS n FROM \"DeviceLog\" WHERE storeId <> ?"), {shop.storeId}),
              0);
  }
}

TEST_F(TwoShopsInOneProcess, OneShopSigningOutLeavesTheOtherSignedIn) {
  ASSERT_TRUE(sessionController(*a.scope).logout().isSuccess());
  // The session state is waited for separately from logout's own answer, before the log label is
  // checked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !a.scope->session().state().localUser.has_value(); }, 8000));
  EXPECT_FALSE(hostLogUserLabel(a.store()).has_value());
  EXPECT_EQ(hostLogUserLabel(b.store()), b.owner);
  ASSERT_TRUE(b.scope->session().state().localUser.has_value());
  // The shop still signed in sells with its owner's name on the row.
  b.product = addProduct(b, QStringLiteral("Café moulu 250g"), 420);
  sell(b, 1);
  const auto sale = b.store().selectOne(QStringLiteral("SELECT * FROM \"Transaction\""));
  ASSERT_TRUE(sale);
  EXPECT_EQ(sale->value(QStringLiteral("userName")).toString(), b.owner);
  // The first shop never sold in this test, so a row here could only have come from the second.
  EXPECT_EQ(a.count(QStringLiteral("SELECT COUNT(*) AS n FROM \"Transaction\"")), 0);
}

}  // namespace
}  // namespace pos::test
