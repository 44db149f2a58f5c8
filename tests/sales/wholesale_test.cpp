// Wholesale invoices: amounts, the stored form and the save.

#include "sales_fixture.h"

#include "sales/sale_messages.h"
#include "sales/wholesale_invoices.h"

namespace pos::test {
namespace {

// Runs the controller on the base fixture's services and preferences. Another controller on the
// same preferences and account finds the same open invoices.
class WholesaleTest : public SalesFixture {
 protected:
  void SetUp() override {
    SalesFixture::SetUp();
    controller = std::make_unique<WholesaleInvoicesController>(services, prefs);
    controller->setAccount(kStore);
  }
  // Sets the pack columns by SQL, then reads the product again so that the returned copy has them.
  // The wholesale price equals the retail one, so expected totals follow from a single price.
  Product packed(const QString& name, qint64 stock, qint64 price, qint64 pack) {
    const qint64 id = addProduct(name, stock, price);
    db.run(QStringLiteral("UPDATE \"Product\" SET wholesaleQuantity = ?, wholesalePrice = ? WHERE id = ?"),
           {pack, price, id});
    return product(id);
  }
  std::unique_ptr<WholesaleInvoicesController> controller;
};

TEST_F(WholesaleTest, PartPaymentsAndOverpaymentsGoToTheCustomerAccount) {
  struct Case {
    QString paid;
    QString method;
    qint64 returnAmount;
    QString movement;
    qint64 amount;
  };
  // Both invoices total 1000. Paying 600 gives 600 - 1000 = -400, a debit of 400 and the method
  // debt; paying 1200 gives 200, a credit of 200, and stays cash.
  const QList<Case> cases = {
      {QStringLiteral("600"), QStringLiteral("debt"), -400, QStringLiteral("debit"), 400},
      {QStringLiteral("1200"), QStringLiteral("cash"), 200, QStringLiteral("credit"), 200},
  };
  for (const Case& c : cases) {
    // A new customer for each case, so exactly one movement is expected on the account.
    const qint64 customerId = addCustomer(QStringLiteral("Buyer"));
    controller->addProduct(packed(QStringLiteral("Oil"), 100, 100, 10));  // one pack: 10 x 100
    controller->setPaidAmountText(c.paid);
    EXPECT_FALSE(controller->state().canSave()) << "amounts differ: a customer is needed";
    controller->selectCustomer(customer(customerId));
    const auto saved = controller->saveActiveInvoice();
    ASSERT_TRUE(saved.isSuccess()) << saved.error().toString().toStdString();
    EXPECT_EQ(saved.data().totalAmount, 1000);
    EXPECT_EQ(saved.data().paymentMethod, c.method);
    EXPECT_EQ(saved.data().returnAmount, c.returnAmount);
    EXPECT_EQ(saved.data().saleType, SaleType::wholesale);
    const auto moves = movementsOf(customerId);
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves.first().value("type").toString(), c.movement);
    EXPECT_EQ(moves.first().value("amount").toLongLong(), c.amount);
    // The save leaves a blank invoice at the wholesale level, which the next case starts from.
    EXPECT_TRUE(controller->state().activeInvoice().isBlank());
    EXPECT_EQ(controller->state().activeInvoice().priceLevel, PriceLevel::wholesale);
  }
}

TEST_F(WholesaleTest, LinesSoldAsUnitsOrPacksInPieces) {
  const Product oil = packed(QStringLiteral("Oil"), 100, 50, 12);
  // 11 pieces do not fill a pack of 12 and are sold as units; 12 make one pack. Quantity and price
  // stay per piece in both cases.
  for (qint64 pieces : {11, 12}) {
    controller->addProduct(oil);
    controller->setLineQuantity(controller->state().activeInvoice().lines.first().id, pieces);
    const auto saved = controller->saveActiveInvoice();
    ASSERT_TRUE(saved.isSuccess());
    const OrderedProduct& line = saved.data().orderedProducts->first();
    EXPECT_EQ(line.quantity, pieces);
    EXPECT_EQ(line.price, 50);
    EXPECT_EQ(line.packSize, 12);
    EXPECT_EQ(line.saleUnit, pieces == 12 ? SaleUnit::pack : SaleUnit::unit);
  }
  // Stock is counted in pieces: 11 + 12 = 23, leaving 77.
  EXPECT_EQ(stockOf(*oil.id), 100 - 23);
}

TEST_F(WholesaleTest, RefusalsAndTheStoredForm) {
  EXPECT_TRUE(controller->saveActiveInvoice().error().is(SaleError::wholesaleCannotSave));
  const QString key = QStringLiteral("wholesale_open_invoices_v1_") + kStore;
  // A refused blank invoice must not leave a stored form behind.
  EXPECT_FALSE(prefs->contains(key));
  controller->addProduct(packed(QStringLiteral("Oil"), 100, 50, 6));
  controller->newInvoice();
  controller->setNote(QStringLiteral("for the café"));
  // A second controller reads back what the first stored without any explicit save: both invoices,
  // with the new one, id 2, active.
  WholesaleInvoicesController again(services, prefs);
  again.setAccount(kStore);
  EXPECT_EQ(again.state().invoices, controller->state().invoices);
  EXPECT_EQ(again.state().activeId, 2);
  // A stored line whose product is empty makes the whole form unusable: load returns nothing and
  // removes the key.
  prefs->setString(
      key, QStringLiteral(R"({"activeId":1,"invoices":[{"id":1,"lines":[{"id":5,"product":{},"quantity":1}]}]})"));
  EXPECT_FALSE(WholesaleInvoiceStore(prefs).load(kStore).has_value());
  EXPECT_FALSE(prefs->contains(key));
  session.localUser->permissions = {};
  controller->setAccount(kStore);
  // The invoice needs a line here, so that the refusal comes from the missing permission and not
  // from a blank invoice.
  controller->addProduct(packed(QStringLiteral("Tea"), 100, 50, 6));
  EXPECT_TRUE(controller->saveActiveInvoice().error().is(SaleError::noSellPermission));
  drainEvents();
}

}  // namespace
}  // namespace pos::test
