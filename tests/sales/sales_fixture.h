/*
 * Sets up a store with one shop user and a cashier who may sell and take returns, wires the sale
 * services to it, and records what the flows show. SetUp fills the services from repositories over
 * the same database, and the helpers then read that database directly, so a test sees what was
 * stored and not what a controller remembers. Session and device code are read through callbacks
 * on each use, so a test can change them after SetUp. The flow helpers suit only sales that are
 * answered before the call returns.
 */
#pragma once
// A fresh store database with a signed-in cashier, the sale services over
// it (the real customer-account update) and a scripted user interface.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include "customers/customer_account_repository.h"
#include "data/checked_amount.h"
#include "data/db/app_database.h"
#include "data/entities/customer.h"
#include "data/platform/clock.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"
#include "sales/document_number_service.h"
#include "sales/sale_carts_controller.h"
#include "sales/sale_flows.h"
#include "sales/transaction_repository.h"
#include "shell/i18n/translate.h"
#include "support/temp_store.h"

namespace pos::test {

// One id for the signed-in user, the account and the createdById of the rows made here, so that
// they all belong to the same shop.
inline const QString kStore = QStringLiteral("store-1");

// Stands in for the person at the till: each message is stored in order for the test to read, and
// each question gets the answer set beforehand.
struct ScriptedUi : SaleFlowUi {
  // The defaults refuse everything, so a test that needs a sale past a warning has to say so.
  bool owner = false;
  bool sellAnyway = false;
  bool pricesOk = false;
  QStringList errorBars, infoBars, errorDialogs, notFound;
  QList<QPair<QString, QString>> notices, sellAnywayAsked;
  QList<QList<PriceIssue>> priceGuards;

  bool hasOwnerRights() const override { return owner; }
  // Scripted answers come at once, as a person's would when the dialog closes.
  void confirmSellAnyway(const QString& title, const QString& body, std::function<void(bool)> answer) override {
    // Recorded before answering, because the answer may carry the flow further and bring up more
    // messages.
    sellAnywayAsked.append({title, body});
    answer(sellAnyway);
  }
  void showNotice(const QString& title, const QString& body) override { notices.append({title, body}); }
  void showErrorBar(const QString& text) override { errorBars << text; }
  void showInfoBar(const QString& text) override { infoBars << text; }
  void showErrorDialog(const QString& text) override { errorDialogs << text; }
  void confirmPriceIssues(const QList<PriceIssue>& issues, bool, std::function<void(bool)> answer) override {
    priceGuards << issues;
    answer(pricesOk);
  }
  void showProductNotFound(const QString& code) override { notFound << code; }
};

// The flows' answers; a scripted ui answers before the flow returns.
inline bool addUnit(SaleFlowUi& ui, SaleCartsController& carts, const Product& product, bool notify = true) {
  // Stays empty if the flow never answers. That fails the test and returns false, so a missing
  // answer is not mistaken for a plain refusal.
  std::optional<bool> got;
  addProductUnitToCart(ui, carts, product, notify, [&](bool ok) { got = ok; });
  EXPECT_TRUE(got.has_value());
  return got.value_or(false);
}
inline bool stockOkBeforeSale(SaleFlowUi& ui, SaleCartsController& carts) {
  std::optional<bool> got;
  checkCartStockBeforeSale(ui, carts, [&](bool ok) { got = ok; });
  EXPECT_TRUE(got.has_value());
  return got.value_or(false);
}
// With a writer in the services the answer comes later and this would fail; such tests call
// completeCheckoutSale and wait. A sale refused outright still answers in time.
inline bool checkoutSale(SaleFlowUi& ui, SaleCartsController& carts) {
  std::optional<bool> got;
  completeCheckoutSale(ui, carts, {}, [&](bool ok) { got = ok; });
  EXPECT_TRUE(got.has_value());
  return got.value_or(false);
}

class SalesFixture : public TempStoreTest {
 protected:
  void SetUp() override {
    syncedClock->setCloudModeActive(false);
    gate.clock = syncedClock;
    // Fixed, so the texts that tests compare do not depend on the language of the machine.
    setInterfaceLocale(QLocale(QStringLiteral("en_US")));
    ASSERT_TRUE(openStore());
    db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES (?, ?)"), {kStore, QStringLiteral("Shop")});

    session.mode = AppMode::standalone;
    session.user = User{};
    session.user->id = kStore;
    LocalUser cashier;
    cashier.id = QStringLiteral("u-1");
    cashier.storeId = kStore;
    cashier.username = QStringLiteral("cashier1");
    cashier.permissions = {LocalPermission::sell, LocalPermission::returnSale};
    session.localUser = cashier;

    // The same cashier and device on every row, which keeps stamps equal between sales that are
    // compared.
    local = std::make_shared<TransactionLocalDataSource>(db, [] {
      ActorStamp a;
      a.userName = QStringLiteral("cashier1");
      a.deviceId = QStringLiteral("device-1");
      return std::optional<ActorStamp>(a);
    });
    repo = std::make_shared<TransactionRepositoryImpl>(gate, local);
    // Given an empty gate, unlike the sales repository. A test that wants account rows to go
    // through the sale's gate builds its own, as the writer comparison does.
    accounts = std::make_shared<CustomerAccountRepositoryImpl>(db, CloudGate{});
    services.session = [this] { return session; };
    services.transactions = repo;
    DeviceCodeSource codes;
    codes.storedCode = [this] { return deviceCode; };
    codes.mode = [this] { return session.mode; };
    codes.deviceId = [] { return QStringLiteral("device-1"); };
    services.numbers = std::make_shared<DocumentNumberService>(repo, codes);
    // A missing product is a success with nothing in it; a failure is returned only for a row that
    // can't be read into a model.
    services.getProduct = [this](qint64 id) -> Result<std::optional<Product>> {
      const auto row = db.selectOne(QStringLiteral("SELECT * FROM \"Product\" WHERE id = ?"), {id});
      if (!row) return Success(std::optional<Product>());
      const auto model = ProductModel::fromMap(*row);
      if (model.isFailure()) return Failure(model.error());
      return Success(std::optional<Product>(Product::fromModel(model.data())));
    };
    services.updateCustomerAccount = customerAccountUpdaterOf(accounts);
    services.customerBalance = customerBalanceReaderOf(accounts);
  }
  // Puts back the normal clock, so a time fixed by inDecember2026 does not carry over into the
  // next test.
  void TearDown() override { setAppClock(nullptr); }

  // December 2026 on the store's clock.
  void inDecember2026() {
    auto clock = std::make_shared<FixedClock>();
    clock->setLocal(QDateTime(QDate(2026, 12, 5), QTime(10, 0)));
    setAppClock(clock);
  }

  // The statement is built from the model's own map, so it follows the model's columns without a
  // list here.
  qint64 addProduct(const QString& name, qint64 stock, qint64 price = 100) {
    ProductModel p;
    p.id = generateRowId();
    p.createdById = kStore;
    p.name = name;
    p.stock = stock;
    p.price = price;
    p.createdAt = p.updatedAt = syncedNowText();
    QStringList cols, marks;
    QVariantList args;
    // Name, mark and value are added in the same pass, which keeps each value under its column:
    // three columns give three quoted names, ?,?,? and three arguments.
    for (const auto& [k, v] : p.toMap()) {
      cols << QLatin1Char('"') + k + QLatin1Char('"');
      marks << QStringLiteral("?");
      args << v;
    }
    db.run(QStringLiteral("INSERT INTO \"Product\" (%1) VALUES (%2)").arg(cols.join(u','), marks.join(u',')), args);
    return p.id;
  }
  // The product must exist, since the optional is dereferenced without a check.
  Product product(qint64 id) { return *services.getProduct(id).data(); }
  qint64 stockOf(qint64 id) { return product(id).stock; }

  qint64 addCustomer(const QString& name) {
    const qint64 id = generateRowId();
    db.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name) VALUES (?, ?, ?)"), {id, kStore, name});
    return id;
  }
  // Built in memory, not read from the store: the name is fixed and may differ from the one given
  // to addCustomer. Only the id ties the two together.
  Customer customer(qint64 id) {
    Customer c;
    c.id = id;
    c.createdById = kStore;
    c.name = QStringLiteral("Customer");
    return c;
  }
  // A customer without a balance counts as 0.
  qint64 balanceOf(qint64 customerId) { return services.customerBalance(customerId).data().value_or(0); }
  QList<RowMap> movementsOf(qint64 customerId) {
    return db.select(QStringLiteral("SELECT type, amount, paymentMethod FROM \"AccountMovement\" WHERE customerId = ?"),
                     {customerId});
  }
  qint64 count(const QString& table) {
    // A table name can't be bound as a parameter, so it is put into the text. COUNT returns a row
    // even for an empty table, so the result can be dereferenced.
    return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"%1\"").arg(table))
        ->value(QStringLiteral("n"))
        .toLongLong();
  }

  OrderedProduct line(qint64 productId, qint64 quantity, qint64 price = 100) {
    OrderedProduct l;
    l.productId = productId;
    l.quantity = quantity;
    l.price = price;
    l.retailPrice = price;
    l.name = product(productId).name;
    return l;
  }
  // A negative amount received means paid exactly, which leaves 0 free to mean nothing paid. Lines
  // of 2 x 100 and 1 x 300 total 500; with 600 received, 100 is returned.
  Transaction sale(const QList<OrderedProduct>& lines, qint64 received = -1) {
    Transaction t;
    t.id = generateRowId();
    t.paymentMethod = QStringLiteral("cash");
    t.createdById = kStore;
    t.orderedProducts = lines;
    // Checked like the program's own totals: a test may build a sale past the range.
    AmountTotal total;
    for (const auto& l : lines) total.addProduct(l.price, l.quantity);
    // A total out of range is stored as 0, so a test can still build such a sale and hand it on.
    t.totalAmount = total.value().value_or(0);
    t.receivedAmount = received < 0 ? t.totalAmount : received;
    t.returnAmount = checkedDifference(t.receivedAmount, t.totalAmount).value_or(0);
    // Counts lines, not units: three of one product make 1.
    t.totalOrderedProduct = lines.size();
    return t;
  }

  void drainEvents() { QCoreApplication::processEvents(); }

  SessionState session;
  std::optional<QString> deviceCode;
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  CloudGate gate;
  std::shared_ptr<TransactionLocalDataSource> local;
  std::shared_ptr<TransactionRepositoryImpl> repo;
  std::shared_ptr<CustomerAccountRepositoryImpl> accounts;
  SalesServices services;
  // Outlives the controllers, so a second one built over it finds what the first saved.
  std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
  ScriptedUi ui;
};

}  // namespace pos::test
