// Open carts, their store, the stock check and the retail save.

#include "sales_fixture.h"

#include <QJsonDocument>

#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_repository_impl.h"
#include "sales/sale_messages.h"
#include "sales/wholesale_invoices.h"

namespace pos::test {
namespace {

// Gives each test a retail cart controller on an account that is already chosen. A test that needs
// other services or preferences builds its own controller from them.
class CartsTest : public SalesFixture {
 protected:
  void SetUp() override {
    SalesFixture::SetUp();
    carts = std::make_unique<SaleCartsController>(services, prefs);
    carts->setAccount(kStore);
  }
  std::unique_ptr<SaleCartsController> carts;
};

TEST_F(CartsTest, CartsAreStoredPerAccountAndBadTextIsDropped) {
  // The account is part of the key, so two stores on one till do not see each other's open carts.
  const QString key = QStringLiteral("pos_open_carts_v1_") + kStore;
  carts->addOrSetProductQuantity(product(addProduct(QStringLiteral("Tea"), 5)), 2);
  ASSERT_TRUE(prefs->getString(key).has_value());
  // A second controller on the same preferences plays the part of a restarted till: choosing the
  // account loads what the first one stored.
  SaleCartsController again(services, prefs);
  again.setAccount(kStore);
  EXPECT_EQ(again.state(), carts->state());
  carts->clearActiveCart();
  EXPECT_FALSE(prefs->contains(key)) << "one empty cart leaves nothing stored";

  // Beyond broken JSON, the text is refused for a received amount that is not a whole number, an
  // id given as text, and a line without its quantity. One bad field drops the whole text, and the
  // key is removed so that the next start does not trip over it again.
  const QList<QString> undecodable = {
      QStringLiteral("{not json"),
      QStringLiteral(R"({"carts":[{"id":1,"receivedAmount":10.5}]})"),
      QStringLiteral(R"({"carts":[{"id":"1"}]})"),
      QStringLiteral(R"({"carts":[{"id":1,"orderedProducts":[{"productId":3}]}]})"),
  };
  for (const QString& text : undecodable) {
    prefs->setString(key, text);
    EXPECT_FALSE(SaleCartStore(prefs).load(kStore).has_value()) << text.toStdString();
    EXPECT_FALSE(prefs->contains(key)) << text.toStdString();
  }

  // Fields that may be missing get defaults: the name comes from the id, the payment method is
  // cash and the pack size is 1. The active id 9 belongs to no cart, so the only cart, 7, becomes
  // the active one.
  prefs->setString(
      key, QStringLiteral(R"({"activeCartId":9,"carts":[{"id":7,"orderedProducts":[{"productId":3,"quantity":2}]}]})"));
  const auto loaded = SaleCartStore(prefs).load(kStore);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->carts.first().name, "Cart 7");
  EXPECT_EQ(loaded->activeCartId, 7);
  EXPECT_EQ(loaded->carts.first().paymentMethod, "cash");
  EXPECT_EQ(loaded->carts.first().lines.first().packSize, 1);
}

// Preferences whose file is flushed on the caller's thread by setValue and
// remove (a busy disk holds the till for hundreds of milliseconds there),
// and written later, off it, by the later kinds.
class FlushedOnCallerPreferences : public InMemoryPreferences {
 public:
  // Counts the writes that would have held up the caller; the test below requires it to stay at
  // zero.
  int callerFlushes = 0;
  Result<Unit> setValue(const QString& key, const QJsonValue& value) override {
    ++callerFlushes;
    return InMemoryPreferences::setValue(key, value);
  }
  Result<Unit> remove(const QString& key) override {
    ++callerFlushes;
    return InMemoryPreferences::remove(key);
  }
  // Calls the base version by its qualified name, which bypasses the counting override above. The
  // value is stored at once, so a controller started right afterwards can read it.
  void setValueLater(const QString& key, const QJsonValue& value) override {
    (void)InMemoryPreferences::setValue(key, value);
  }
  void removeLater(const QString& key) override { (void)InMemoryPreferences::remove(key); }
};

// Every scan changes the open carts and every change is stored: the till
// never waits for the file, and what is stored is still the latest state,
// for the retail carts and the wholesale invoices alike.
TEST_F(CartsTest, StoringTheOpenCartsNeverWaitsForTheFile) {
  // Kept under its own type so that the counter can be read, while the controllers use it as
  // ordinary preferences.
  auto flushed = std::make_shared<FlushedOnCallerPreferences>();
  const QString cartsKey = QStringLiteral("pos_open_carts_v1_") + kStore;
  SaleCartsController till(services, flushed);
  till.setAccount(kStore);
  const Product tea = product(addProduct(QStringLiteral("Tea"), 5));
  till.addOrSetProductQuantity(tea, 1);
  till.addOrSetProductQuantity(tea, 2);
  // The quantity was set to 1 and then to 2; the restarted till must find 2, so a later write may
  // not be lost behind an earlier one.
  SaleCartsController restarted(services, flushed);
  restarted.setAccount(kStore);
  EXPECT_EQ(restarted.state(), till.state());
  till.clearActiveCart();
  EXPECT_FALSE(flushed->contains(cartsKey)) << "one empty cart leaves nothing stored";

  const QString invoicesKey = QStringLiteral("wholesale_open_invoices_v1_") + kStore;
  WholesaleInvoicesController invoices(services, flushed);
  invoices.setAccount(kStore);
  invoices.addProduct(product(addProduct(QStringLiteral("Oil"), 50)));
  EXPECT_TRUE(flushed->contains(invoicesKey));
  // Checked last, so that it covers storing the carts, loading them again, removing the key when
  // the cart was emptied, and storing the invoice.
  EXPECT_EQ(flushed->callerFlushes, 0);
}

// Stock is 5 and the first cart holds 3, which leaves 2 for the second. That cart already has 2,
// so one more makes a request for 3 and is refused. The quantity requested is the cart's new
// total, not the single unit being added.
TEST_F(CartsTest, AUnitReservedInAnotherCartIsRefusedWithTheFourFigures) {
  const Product tea = product(addProduct(QStringLiteral("Tea"), 5));
  carts->addOrSetProductQuantity(tea, 3);
  // The new cart becomes the active one, so the 3 units in the first cart now count as reserved
  // elsewhere.
  carts->addCart();
  carts->addOrSetProductQuantity(tea, 2);
  EXPECT_EQ(carts->reservedInOtherCarts(*tea.id), 3);
  EXPECT_FALSE(addUnit(ui, *carts, tea));
  ASSERT_EQ(ui.errorBars.size(), 1);
  EXPECT_EQ(ui.errorBars.first(),
            "Quantity is reserved in another cart\nStock: 5\nReserved in other carts: 3\nAvailable: 2\nRequested: 3");
  EXPECT_EQ(carts->activeQuantityOf(*tea.id), 2);

  // An owner may sell anyway; the line is then approved for later units.
  ui.owner = true;
  ui.sellAnyway = true;
  EXPECT_TRUE(addUnit(ui, *carts, tea, false));
  EXPECT_EQ(ui.sellAnywayAsked.first().first, "Quantity reserved in another cart");
  // From here the scripted owner would say no, so the next unit can go in only because the line
  // was already approved. The quantity goes from 2 to 4 over the two additions.
  ui.sellAnyway = false;
  EXPECT_TRUE(addUnit(ui, *carts, tea, false));
  EXPECT_EQ(carts->activeQuantityOf(*tea.id), 4);
}

// The till's picker rebuilds its tiles while the stock question is open; the
// product the tile held is gone by the time the owner answers.
TEST_F(CartsTest, SellAnywayAfterThePickedTileWasRebuiltAddsTheProduct) {
  // Destroys the tile's product at the moment the question is put, before the answer is passed on.
  // Anything addUnit still needs after asking must come from its own copy, since a reference into
  // the tile would point at freed memory.
  struct RebuildingUi : ScriptedUi {
    std::unique_ptr<Product> tile;
    void confirmSellAnyway(const QString& title, const QString& body, std::function<void(bool)> answer) override {
      tile.reset();
      ScriptedUi::confirmSellAnyway(title, body, std::move(answer));
    }
  } rebuilding;
  rebuilding.owner = true;
  rebuilding.sellAnyway = true;
  // No stock at all, so adding a single unit is enough to bring up the question.
  rebuilding.tile = std::make_unique<Product>(product(addProduct(QStringLiteral("Tea"), 0)));
  // Read now, because the tile no longer exists after the next call.
  const qint64 id = *rebuilding.tile->id;
  EXPECT_TRUE(addUnit(rebuilding, *carts, *rebuilding.tile, false));
  // Shows that the question was really asked; without it the tile would still be there and the
  // test would prove nothing.
  EXPECT_FALSE(rebuilding.tile);
  EXPECT_EQ(carts->activeQuantityOf(id), 1);
  EXPECT_EQ(carts->state().carts.first().lines.first().name, "Tea");
}

// Stock is 1 and the cart already has it, so the second unit needs the owner's consent. That
// consent belongs to the cart line: once the line is gone it must not cover a later sale of the
// same product.
TEST_F(CartsTest, AnAcceptedShortageEndsWithItsLine) {
  const Product tea = product(addProduct(QStringLiteral("Tea"), 1));
  ui.owner = true;
  ui.sellAnyway = true;
  carts->addOrSetProductQuantity(tea, 1);
  EXPECT_TRUE(addUnit(ui, *carts, tea, false));
  EXPECT_EQ(ui.sellAnywayAsked.size(), 1);
  EXPECT_EQ(carts->approvedOversellLines().size(), 1);
  carts->clearActiveCart();
  EXPECT_TRUE(carts->approvedOversellLines().isEmpty());
  // A new line of the same product is asked about again.
  carts->addOrSetProductQuantity(tea, 1);
  EXPECT_TRUE(addUnit(ui, *carts, tea, false));
  EXPECT_EQ(ui.sellAnywayAsked.size(), 2);
  // Another store account starts with none.
  carts->setAccount(QStringLiteral("store-2"));
  EXPECT_TRUE(carts->approvedOversellLines().isEmpty());
}

TEST_F(CartsTest, AFrenchTillShowsTheStockChecksInFrench) {
  setInterfaceLocale(QLocale(QStringLiteral("fr_FR")));
  const Product tea = product(addProduct(QStringLiteral("Tea"), 5));
  carts->addOrSetProductQuantity(tea, 3);
  carts->addCart();
  carts->addOrSetProductQuantity(tea, 2);
  EXPECT_FALSE(addUnit(ui, *carts, tea));
  ASSERT_EQ(ui.errorBars.size(), 1);
  EXPECT_EQ(ui.errorBars.first(),
            "La quantité est réservée dans un autre panier\nStock\u00A0: 5\n"
            "Réservé dans d'autres paniers\u00A0: 3\nDisponible\u00A0: 2\nDemandé\u00A0: 3");
  ui.owner = true;
  // The owner is asked but the scripted answer is still no, so the unit is refused while the
  // question's title can be read.
  EXPECT_FALSE(addUnit(ui, *carts, tea));
  EXPECT_EQ(ui.sellAnywayAsked.value(0).first, "Quantité réservée dans un autre panier");
  // With no reservation among the figures, the title speaks of short stock and not of another
  // cart. The extra parentheses are needed because the macro would otherwise split the braces at
  // their commas.
  EXPECT_EQ((StockCheckFigures{1, 0, 2}.ownerTitle()), "Stock insuffisant");

  // The check before the sale, for a cashier and for the owner.
  const qint64 rice = addProduct(QStringLiteral("Rice"), 1);
  carts->addCart();
  // A third cart asks for 3 of a product with 1 in stock. The notice lists only rice, since the
  // check looks at the lines of the active cart and not at the tea in the other two.
  carts->addOrSetProductQuantity(product(rice), 3);
  ui.owner = false;
  // A cashier gets a notice that ends the matter, while the owner is asked and could go on. Both
  // calls return false here because the owner's answer is no.
  EXPECT_FALSE(stockOkBeforeSale(ui, *carts));
  ASSERT_EQ(ui.notices.size(), 1);
  EXPECT_EQ(ui.notices.first().first, "Stock insuffisant pour cette vente");
  EXPECT_EQ(ui.notices.first().second,
            "\u2022 Rice\n   Demandé\u00A0: 3   Disponible\u00A0: 1\n\n"
            "Modifiez les quantités ou demandez au propriétaire de valider la vente.");
  ui.owner = true;
  EXPECT_FALSE(stockOkBeforeSale(ui, *carts));
  EXPECT_EQ(ui.sellAnywayAsked.last().first, "Stock insuffisant pour cette vente");

  // A customer account that cannot be updated.
  const Error accountFailed =
      Error::of(SaleError::customerAccountFailed, QStringLiteral("CustomerAccountException(x)"));
  // The error carries a technical detail, "CustomerAccountException(x)", which must not appear in
  // what the user reads.
  EXPECT_EQ(saleFailureText(accountFailed), "Rien n'a été enregistré\u00A0: la mise à jour du compte client a échoué");
}

// The guard is raised once the received amount reaches ten times the total: 1000 for 100 raises it
// and 999 does not. A total of 0 never raises it, as any amount would be ten times nothing.
TEST_F(CartsTest, ReceivedAmountGuard) {
  struct Case {
    qint64 total, received;
    bool raised;
  };
  for (const Case& c : {Case{100, 1000, true}, Case{100, 999, false}, Case{0, 1000, false}, Case{1, 10, true}}) {
    EXPECT_EQ(checkReceivedAmount(c.total, c.received).size(), c.raised ? 1 : 0) << c.total << " " << c.received;
  }
}

TEST_F(CartsTest, ADebtSaleStoresTheDifferenceAsADebit) {
  const qint64 customerId = addCustomer(QStringLiteral("Ali"));
  carts->addOrSetProductQuantity(product(addProduct(QStringLiteral("Rice"), 50, 500)), 2);
  // Two units at 500 make 1000, and 300 is paid now. The change is 300 − 1000 = −700, and the
  // missing 700 is booked as a debit on the customer's account, which is why a customer has to be
  // set.
  carts->setPaymentMethod(QStringLiteral("debt"));
  carts->setReceivedAmount(300);
  carts->setCustomerId(customerId);
  ASSERT_TRUE(checkoutSale(ui, *carts));
  const Transaction& saved = *carts->lastSavedSale();
  EXPECT_EQ(saved.totalAmount, 1000);
  EXPECT_EQ(saved.receivedAmount, 300);
  EXPECT_EQ(saved.returnAmount, -700);
  const auto moves = movementsOf(customerId);
  ASSERT_EQ(moves.size(), 1);
  EXPECT_EQ(moves.first().value("type").toString(), "debit");
  EXPECT_EQ(moves.first().value("amount").toLongLong(), 700);
  EXPECT_EQ(moves.first().value("paymentMethod").toString(), "debt");
  EXPECT_EQ(balanceOf(customerId), 700);
  EXPECT_TRUE(carts->activeCart().lines.isEmpty());
}

TEST_F(CartsTest, AnAccountThatCannotBeUpdatedKeepsTheSaleUnsavedAndTheCartFull) {
  const qint64 customerId = addCustomer(QStringLiteral("Ali"));
  const qint64 rice = addProduct(QStringLiteral("Rice"), 50, 500);
  // Makes the account update fail. It is replaced before the controller is built again, so that
  // the new controller works with the failing function.
  services.updateCustomerAccount = [](const SaleAccountUpdate&) -> Result<Unit> {
    return Failure(QStringLiteral("disk full"));
  };
  carts = std::make_unique<SaleCartsController>(services, prefs);
  carts->setAccount(kStore);
  carts->addOrSetProductQuantity(product(rice), 2);
  carts->setCustomerId(customerId);
  carts->setPaymentMethod(QStringLiteral("debt"));
  EXPECT_FALSE(checkoutSale(ui, *carts));
  // The sale and the account update stand or fall together: no transaction is stored, the stock
  // stays at 50 and the cart keeps its line, so the cashier can simply try again.
  EXPECT_EQ(count(QStringLiteral("Transaction")), 0);
  EXPECT_EQ(stockOf(rice), 50);
  EXPECT_EQ(carts->activeCart().lines.size(), 1);
  ASSERT_EQ(ui.errorDialogs.size(), 1);
  EXPECT_TRUE(ui.errorDialogs.first().startsWith("Nothing was saved")) << ui.errorDialogs.first().toStdString();
}

TEST_F(CartsTest, RefusalsReachTheUserTranslated) {
  session.localUser->permissions = {};
  carts->addOrSetProductQuantity(product(addProduct(QStringLiteral("Tea"), 5)), 1);
  // The save itself checks the permission, so a caller that skips the checkout flow is refused
  // too.
  EXPECT_TRUE(carts->saveActiveCartAsSale().error().is(SaleError::noSellPermission));
  EXPECT_FALSE(checkoutSale(ui, *carts));
  struct Case {
    Error error;
    const char* key;
  };
  // Errors the user can act on have their own text. One that only tells of an internal state, and
  // one that is just a message from the database, share the general "failed".
  for (const Case& c : {Case{Error::of(SaleError::noSellPermission), "noSellPermission"},
                        Case{Error::of(SaleError::wholesaleCannotSave), "wholesaleCannotSave"},
                        Case{Error::of(SaleError::notReady), "failed"},
                        Case{Error::of(AccessError::unauthenticated), "youMustBeSignedIn"},
                        Case{Error::fromMessage(QStringLiteral("database is locked")), "failed"}}) {
    const QString text = saleFailureText(c.error);
    EXPECT_EQ(text, translate(QString::fromLatin1(c.key))) << c.key;
    // A missing translation would come back as the key itself, so the text is also required to
    // differ from it.
    EXPECT_NE(text, QString::fromLatin1(c.key));
    EXPECT_FALSE(text.contains(c.error.toString())) << "never the error's own text";
  }
  EXPECT_EQ(ui.errorDialogs.value(0), translate(QStringLiteral("noSellPermission")));
}

TEST_F(CartsTest, ASaleWhoseCloudWriteWaitsIsSavedOnceAndTheCartCleared) {
  syncedClock->setCloudModeActive(true);
  auto server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store(server);
  QueuedActionLocalDataSource queueTable(db);
  // The queue and the gate are both told that there is no connection, so the cloud write has to
  // wait. The gate keeps a plain pointer to the queue, which must therefore outlive the gate's use
  // of it.
  QueuedActionRepositoryImpl queue(
      queueTable, store, [] { return false; }, syncedClock);
  gate.queue = &queue;
  gate.clock = syncedClock;
  gate.isConnected = [] { return false; };
  // Built after the gate has its queue, clock and connection check, and followed by a new
  // controller so that the sale goes through this repository.
  services.transactions = std::make_shared<TransactionRepositoryImpl>(gate, local);
  carts = std::make_unique<SaleCartsController>(services, prefs);
  carts->setAccount(kStore);
  const qint64 tea = addProduct(QStringLiteral("Tea"), 5, 200);
  carts->addOrSetProductQuantity(product(tea), 2);

  completeQuickCashSale(ui, *carts);
  // The first press emptied the cart, so the second has nothing to sell. It must be silent too: no
  // error dialog, no second message and no second sale.
  completeQuickCashSale(ui, *carts);  // Sell pressed again
  syncedClock->setCloudModeActive(false);
  EXPECT_TRUE(ui.errorDialogs.isEmpty()) << ui.errorDialogs.join(' ').toStdString();
  EXPECT_EQ(ui.infoBars.size(), 1);
  EXPECT_TRUE(ui.infoBars.value(0).startsWith(translate(QStringLiteral("saleDone"))));
  // The receipt number is one left-to-right run, so Arabic never reverses it.
  const QRegularExpression isolatedNumber(QStringLiteral("  \u2066[A-Z]?-?\\d{4}-\\d{4}\u2069$"));
  // The message has to end with two spaces and the number between the isolate marks, such as
  // 1226-0003 or A-0526-0042 with its letter prefix.
  EXPECT_TRUE(isolatedNumber.match(ui.infoBars.value(0)).hasMatch()) << ui.infoBars.value(0).toStdString();
  EXPECT_TRUE(carts->activeCart().lines.isEmpty());
  EXPECT_EQ(count(QStringLiteral("Transaction")), 1);
  // The stock has already gone from 5 to 3: the sale is complete on the till, and only its copy to
  // the cloud is waiting.
  EXPECT_EQ(stockOf(tea), 3);
  const auto queued = db.select(QStringLiteral("SELECT repository, method, isCritical, param FROM \"QueuedAction\""));
  ASSERT_EQ(queued.size(), 1);
  EXPECT_EQ(queued.first().value("repository").toString(), "TransactionRepositoryImpl");
  EXPECT_EQ(queued.first().value("method").toString(), "createTransaction");
  EXPECT_EQ(queued.first().value("isCritical").toLongLong(), 1);
  const QJsonObject param = QJsonDocument::fromJson(queued.first().value("param").toString().toUtf8()).object();
  // The waiting write carries the number already given to the saved sale, so both sides know the
  // sale by the same receipt number.
  EXPECT_EQ(param.value("receiptNumber").toString(), carts->lastSavedSale()->receiptNumber.value_or(QString()));
  EXPECT_EQ(param.value("orderedProducts").toArray().size(), 1);
}

TEST_F(CartsTest, RepricingKeepsEditedPricesAndReportsTheActiveCart) {
  const qint64 tea = addProduct(QStringLiteral("Tea"), 5, 100);
  const qint64 jam = addProduct(QStringLiteral("Jam"), 5, 100);
  carts->addOrSetProductQuantity(product(tea), 1);
  carts->addOrSetProductQuantity(product(jam), 1);
  // A price of 90 typed by hand, below the 100 of the product, marks this line as edited.
  carts->setLinePriceAndQuantity(jam, 90, 1);
  db.run(QStringLiteral("UPDATE \"Product\" SET price = 110"));
  // Both products now cost 110. The tea line follows and is reported as going from 100 to 110. The
  // jam line keeps its 90 and is not reported, but its retail price is brought up to date.
  const auto changes = carts->refreshPrices(true);
  ASSERT_EQ(changes.size(), 1);
  EXPECT_EQ(changes.first(), (CartPriceChange{QStringLiteral("Tea"), 100, 110}));
  EXPECT_EQ(carts->activeCart().lines[1].price, 90);
  EXPECT_EQ(carts->activeCart().lines[1].retailPrice, 110);
  // With the new prices in place the quick sale goes through.
  completeQuickCashSale(ui, *carts);
  EXPECT_EQ(count(QStringLiteral("Transaction")), 1);
}

// Starting from cart 1, two more are added and the middle one is closed while active, which makes
// cart 3 the active one. The next cart gets id 4: the freed id 2 is not used again, so a closed
// cart's number does not come back beside its old neighbours.
TEST_F(CartsTest, CartTabs) {
  carts->addCart();
  carts->addCart();
  carts->selectCart(2);
  carts->removeCart(2);
  EXPECT_EQ(carts->state().activeCartId, 3);
  carts->addCart();
  EXPECT_EQ(carts->state().carts.last().id, 4);
  carts->removeCart(1);
  carts->removeCart(3);
  // Closing the last cart leaves a new empty one named "Cart 1", so there is always a cart to scan
  // into.
  carts->removeCart(4);
  ASSERT_EQ(carts->state().carts.size(), 1);
  EXPECT_EQ(carts->state().carts.first().name, "Cart 1");
  drainEvents();
}

}  // namespace
}  // namespace pos::test
