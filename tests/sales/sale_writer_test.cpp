// The till's sales written off the UI thread: the cart held until the
// answer, a failure keeping it, quitting storing a pending sale, and the rows
// stored exactly as the in-place write stores them.

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <memory>
#include <optional>

#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_local_data_source.h"
#include "cloud/queued_action_repository_impl.h"
#include "sales/sale_messages.h"
#include "sales/sale_writer.h"
#include "sales_fixture.h"

namespace pos::test {
namespace {

// Holds the store file's write lock from a connection of its own, as another
// writer of the process would, until released.
class WriteLockHolder {
 public:
  explicit WriteLockHolder(const QString& path) {
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~WriteLockHolder() {
    release();
    sqlite3_close_v2(db_);
  }
  bool held() const { return held_; }
  void release() {
    if (held_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    held_ = false;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

class SaleWriterTest : public SalesFixture {
 protected:
  void SetUp() override {
    SalesFixture::SetUp();
    services.saleWriter = std::make_shared<SaleWriter>(db.filePath(), syncedClock);
    carts = std::make_unique<SaleCartsController>(services, prefs);
    carts->setAccount(kStore);
  }
  void TearDown() override {
    carts.reset();
    services.saleWriter.reset();
    SalesFixture::TearDown();
  }
  bool answered() {
    return QTest::qWaitFor([&] { return !carts->salePending(); }, 10000);
  }
  std::unique_ptr<SaleCartsController> carts;
};

TEST_F(SaleWriterTest, ASaleBehindAnotherWriterAnswersAfterItAndItsCartIsHeldMeanwhile) {
  const qint64 tea = addProduct(QStringLiteral("Tea"), 10, 200);
  const qint64 jam = addProduct(QStringLiteral("Jam"), 10, 300);
  carts->addOrSetProductQuantity(product(tea), 2);
  carts->addCart();
  carts->addOrSetProductQuantity(product(jam), 1);
  carts->selectCart(1);
  const SaleCartsState before = carts->state();

  WriteLockHolder other(db.filePath());
  ASSERT_TRUE(other.held());
  completeQuickCashSale(ui, *carts);
  ASSERT_TRUE(carts->salePending());
  const SaleCartsState held = carts->state();
  EXPECT_EQ(held.activeCart().paymentMethod, "cash");
  EXPECT_EQ(held.activeCart().receivedAmount, 400);

  // No second payment, no edit, no other cart while the first is written.
  completeQuickCashSale(ui, *carts);
  EXPECT_FALSE(checkoutSale(ui, *carts));
  carts->addOrSetProductQuantity(product(tea), 5);
  carts->setLineQuantityAt(0, 3);
  carts->removeLine(carts->activeCart().lines.first());
  carts->setCustomerId(42);
  carts->clearActiveCart();
  carts->selectCart(2);
  carts->addCart();
  carts->removeActiveCart();
  carts->clearAllCarts();
  // A scan meanwhile adds nothing and says so: never "added" for a held cart.
  addProductUnitToCart(ui, *carts, product(jam));
  ASSERT_EQ(ui.errorBars.size(), 1);
  EXPECT_EQ(ui.errorBars.first(), translate(QStringLiteral("pleaseWait")));
  EXPECT_EQ(carts->state(), held);
  EXPECT_EQ(carts->state().carts.size(), before.carts.size());
  EXPECT_TRUE(ui.infoBars.isEmpty());
  EXPECT_TRUE(ui.errorDialogs.isEmpty()) << ui.errorDialogs.join(' ').toStdString();

  other.release();
  ASSERT_TRUE(answered());
  EXPECT_TRUE(ui.errorDialogs.isEmpty()) << ui.errorDialogs.join(' ').toStdString();
  ASSERT_EQ(ui.infoBars.size(), 1);
  ASSERT_TRUE(carts->lastSavedSale().has_value());
  const QString number = carts->lastSavedSale()->receiptNumber.value_or(QString());
  EXPECT_FALSE(number.isEmpty());
  EXPECT_TRUE(ui.infoBars.first().startsWith(translate(QStringLiteral("saleDone"))));
  EXPECT_TRUE(ui.infoBars.first().contains(number)) << ui.infoBars.first().toStdString();
  EXPECT_EQ(count(QStringLiteral("Transaction")), 1);
  EXPECT_EQ(count(QStringLiteral("OrderedProduct")), 1);
  EXPECT_EQ(stockOf(tea), 8);
  EXPECT_EQ(stockOf(jam), 10);
  // The sold cart is empty and the other one as it was; both usable again.
  EXPECT_TRUE(carts->activeCart().lines.isEmpty());
  ASSERT_EQ(carts->state().carts.size(), 2);
  EXPECT_EQ(carts->state().carts.at(1), before.carts.at(1));
  carts->addOrSetProductQuantity(product(tea), 1);
  completeQuickCashSale(ui, *carts);
  ASSERT_TRUE(answered());
  EXPECT_EQ(count(QStringLiteral("Transaction")), 2);
  EXPECT_EQ(stockOf(tea), 7);
}

TEST_F(SaleWriterTest, AFailedSaleShowsItsSentenceKeepsTheCartAndStoresNothing) {
  const qint64 rice = addProduct(QStringLiteral("Rice"), 50, 500);
  const qint64 customerId = addCustomer(QStringLiteral("Ali"));
  carts->addOrSetProductQuantity(product(rice), 2);
  carts->setCustomerId(customerId);
  carts->setPaymentMethod(QStringLiteral("debt"));
  carts->setReceivedAmount(100);
  const SaleCartsState before = carts->state();
  // The last row of the sale's transaction fails: everything before it goes too.
  db.exec(QStringLiteral("CREATE TRIGGER refuse_balance BEFORE INSERT ON \"CustomerAccount\" "
                         "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));

  std::optional<bool> sold;
  completeCheckoutSale(ui, *carts, {}, [&](bool ok) { sold = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return sold.has_value(); }, 10000));
  EXPECT_FALSE(*sold);
  EXPECT_FALSE(carts->salePending());
  ASSERT_EQ(ui.errorDialogs.size(), 1);
  EXPECT_EQ(ui.errorDialogs.first(), saleFailureText(Error::of(SaleError::customerAccountFailed)));
  EXPECT_EQ(carts->state(), before);
  for (const char* table : {"Transaction", "OrderedProduct", "StockMovement", "AccountMovement", "CustomerAccount"})
    EXPECT_EQ(count(QString::fromLatin1(table)), 0) << table;
  EXPECT_EQ(stockOf(rice), 50);

  // Once the fault is gone the same cart sells.
  db.exec(QStringLiteral("DROP TRIGGER refuse_balance"));
  sold.reset();
  completeCheckoutSale(ui, *carts, {}, [&](bool ok) { sold = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return sold.has_value(); }, 10000));
  EXPECT_TRUE(*sold);
  EXPECT_EQ(stockOf(rice), 48);
  EXPECT_EQ(balanceOf(customerId), 900);
  EXPECT_TRUE(carts->activeCart().lines.isEmpty());
}

TEST_F(SaleWriterTest, QuittingWithASalePendingStoresItAndForgetsItsCart) {
  const qint64 tea = addProduct(QStringLiteral("Tea"), 5, 200);
  carts->addOrSetProductQuantity(product(tea), 3);
  completeQuickCashSale(ui, *carts);
  ASSERT_TRUE(carts->salePending());
  // The program goes before the event loop brings the answer.
  carts.reset();
  services.saleWriter.reset();

  EXPECT_EQ(count(QStringLiteral("Transaction")), 1);
  EXPECT_EQ(stockOf(tea), 2);
  SaleCartsController next(services, prefs);
  next.setAccount(kStore);
  EXPECT_TRUE(next.activeCart().lines.isEmpty()) << "a sold cart is never restored to be sold again";
}

// Every row of the tables a sale writes, in table order, with the keys and
// times the sale made replaced by their place among the new rows.
class StoreRows {
 public:
  static constexpr const char* kTables[] = {"Transaction", "OrderedProduct",  "Product",     "StockMovement",
                                            "AccountMovement", "CustomerAccount", "QueuedAction", "SyncChange"};

  // The rows there before the sale.
  explicit StoreRows(AppDatabase& db) {
    for (const char* table : kTables)
      for (const RowMap& row : rows(db, table)) before_.insert(key(table, row));
  }

  QStringList after(AppDatabase& db) const {
    QHash<QString, QString> labels;
    for (const char* table : kTables) {
      int n = 0;
      for (const RowMap& row : rows(db, table)) {
        if (before_.contains(key(table, row))) continue;
        // Generated keys only: a counter's small numbers would be found in any text.
        const QString id = row.value(QStringLiteral("id")).toString();
        if (id.size() >= 10) labels.insert(id, QStringLiteral("<%1#%2>").arg(QLatin1String(table)).arg(++n));
      }
    }
    QStringList out;
    for (const char* table : kTables) {
      for (const RowMap& row : rows(db, table)) {
        QStringList cells;
        for (const auto& [column, value] : row) {
          if (column == QLatin1String("_row") || column == QLatin1String("seq")) continue;
          // The change log's time is SQLite's own clock, to the second.
          if (qstrcmp(table, "SyncChange") == 0 && column == QLatin1String("createdAt")) continue;
          QString text = value.isNull() ? QStringLiteral("NULL") : value.toString();
          for (auto it = labels.cbegin(); it != labels.cend(); ++it) text.replace(it.key(), it.value());
          cells << column + QLatin1Char('=') + text;
        }
        out << QLatin1String(table) + QLatin1String(": ") + cells.join(QStringLiteral(", "));
      }
    }
    return out;
  }

 private:
  static QList<RowMap> rows(AppDatabase& db, const char* table) {
    return db.select(QStringLiteral("SELECT rowid AS _row, * FROM \"%1\" ORDER BY rowid").arg(QLatin1String(table)));
  }
  static QString key(const char* table, const RowMap& row) {
    return QLatin1String(table) + QLatin1Char('/') + row.value(QStringLiteral("_row")).toString();
  }
  QSet<QString> before_;
};

TEST_F(SaleWriterTest, TheWriterStoresTheRowsTheInPlaceWriteStores) {
  inDecember2026();  // one time for every row of both writes
  struct Case {
    const char* name;
    bool onCredit;   // a customer who pays part now
    bool wholesale;  // a pack at the wholesale price
    bool discount;   // a price edited below the catalog's
    bool cloud;      // the cloud actions queued beside the rows
  };
  const Case cases[] = {
      {"retail", false, false, false, false},       {"wholesale price", false, true, false, false},
      {"customer on credit", true, false, false, true}, {"discount", false, false, true, false},
      {"retail in cloud mode", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 tea = addProduct(QStringLiteral("Tea"), 40, 250);
    const qint64 soap = addProduct(QStringLiteral("Soap"), 40, 120);
    db.run(QStringLiteral("UPDATE \"Product\" SET wholesalePrice = 90, wholesaleQuantity = 6 WHERE id = ?"), {soap});
    const qint64 customerId = addCustomer(QStringLiteral("Ali"));

    SaleCartsController building(services, prefs);
    building.setAccount(kStore);
    building.addOrSetProductQuantity(product(tea), 3);
    building.addOrSetProductQuantity(product(soap), 2);
    SaleCart cart = building.activeCart();
    building.clearActiveCart();
    if (c.wholesale) {
      cart.lines[1].saleUnit = SaleUnit::pack;
      cart.lines[1].price = cart.lines[1].wholesalePrice;
    }
    if (c.discount) cart.lines[0].price = 200;
    qint64 total = 0;
    for (const OrderedProduct& l : cart.lines) total += l.price * l.quantity;
    cart.paymentMethod = c.onCredit ? QStringLiteral("debt") : QStringLiteral("cash");
    cart.receivedAmount = c.onCredit ? total / 2 : total;
    if (c.onCredit) cart.customerId = customerId;

    // The same store twice: one copy written in place, the other by the writer.
    ASSERT_TRUE(db.checkpoint().isSuccess());
    const QString copy = QDir(dir.path()).filePath(QStringLiteral("copy-%1.db").arg(&c - cases));
    ASSERT_TRUE(QFile::copy(db.filePath(), copy));
    const StoreRows rows(db);

    syncedClock->setCloudModeActive(c.cloud);
    auto server = std::make_shared<InProcessCloudServer>();
    InProcessCloudStore cloud(server);
    QueuedActionLocalDataSource queueTable(db);
    QueuedActionRepositoryImpl queue(
        queueTable, cloud, [] { return false; }, syncedClock);
    CloudGate sellGate = gate;
    if (c.cloud) sellGate.queue = &queue;
    SalesServices sell = services;
    sell.transactions = std::make_shared<TransactionRepositoryImpl>(sellGate, local);
    // The account's rows are stamped and queued as the program's are: the
    // seller's stamp, the sale's gate.
    auto sellAccounts =
        std::make_shared<CustomerAccountRepositoryImpl>(db, sellGate, [this] { return local->currentActor(); });
    sell.updateCustomerAccount = customerAccountUpdaterOf(sellAccounts);

    // The writer's first: both read the same catalog before their sale.
    sell.saleWriter = std::make_shared<SaleWriter>(copy, syncedClock);
    SaleCartsController later(sell, prefs);
    later.setAccount(kStore);
    later.replaceActiveCart(cart);
    std::optional<bool> written;
    completeCheckoutSale(ui, later, {}, [&](bool ok) { written = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, 10000));
    ASSERT_TRUE(*written) << ui.errorDialogs.join(' ').toStdString();
    sell.saleWriter.reset();  // `later` keeps its own
    SaleCartsController inPlace(sell, prefs);
    inPlace.setAccount(kStore);
    inPlace.replaceActiveCart(cart);
    ASSERT_TRUE(checkoutSale(ui, inPlace)) << ui.errorDialogs.join(' ').toStdString();
    syncedClock->setCloudModeActive(false);

    EXPECT_EQ(later.lastSavedSale()->receiptNumber, inPlace.lastSavedSale()->receiptNumber);
    EXPECT_TRUE(later.activeCart().lines.isEmpty());
    AppDatabase copied;
    ASSERT_TRUE(copied.openAt(copy).isSuccess());
    const QString joined = rows.after(db).join(QLatin1Char('\n'));
    EXPECT_EQ(rows.after(copied).join(QLatin1Char('\n')).toStdString(), joined.toStdString());
    EXPECT_TRUE(joined.contains(QStringLiteral("<Transaction#1>"))) << "the sale is among the rows compared";
    EXPECT_EQ(joined.contains(QStringLiteral("<AccountMovement#1>")), c.onCredit);
    EXPECT_EQ(joined.contains(QStringLiteral("<QueuedAction#")), c.cloud);
    copied.close();
  }
}

}  // namespace
}  // namespace pos::test
