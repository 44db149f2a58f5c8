// Sale returns: what is left to return, the save and its refund.

#include "sales_fixture.h"

#include "sales/sale_messages.h"
#include "sales/sale_returns.h"

namespace pos::test {
namespace {

// Stores a sale straight through CreateTransaction, then lets a SaleReturnController load it by
// id, choose quantities and save the return. The tests compare the controller's state with the
// stored rows, stock and balance, after refused saves as well as successful ones. The helper
// writes no account movement even when a customer is given, so a test that needs a balance books
// it itself. It checks with EXPECT because ASSERT cannot be used in a function that returns a
// value.
class ReturnsTest : public SalesFixture {
 protected:
  Transaction storedSale(const QList<OrderedProduct>& lines, std::optional<qint64> customerId = {},
                         qint64 received = -1) {
    Transaction t = sale(lines, received);
    t.customerId = customerId;
    if (customerId) t.paymentMethod = QStringLiteral("debt");
    const auto stored = CreateTransaction(repo).store(t, QStringLiteral("1226-"));
    EXPECT_TRUE(stored.isSuccess());
    return stored.data();
  }
};

TEST_F(ReturnsTest, LinesOfOneKeyAreReturnedAsOne) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 20);
  // The two lines at 250 merge into one of 5 units, while the line at 300 stays apart because its
  // price differs.
  const Transaction s = storedSale({line(milk, 3, 250), line(milk, 2, 250), line(milk, 1, 300)});
  SaleReturnController controller(services, s.id);
  ASSERT_EQ(controller.state().lines.size(), 2);
  EXPECT_EQ(controller.state().lines.first().sold, 5);
  controller.setReturnQuantity(controller.state().lines.first().key(), 4);
  // A description of blanks only is stored as none.
  const auto saved = controller.save(QStringLiteral("  "));
  ASSERT_TRUE(saved.isSuccess()) << saved.error().toString().toStdString();
  ASSERT_EQ(saved.data().orderedProducts->size(), 1);
  EXPECT_EQ(saved.data().orderedProducts->first().quantity, -4);
  // Four units at 250 go back, so both the total and the refunded cash are -1000.
  EXPECT_EQ(saved.data().totalAmount, -1000);
  EXPECT_EQ(saved.data().receivedAmount, -1000);
  // Counts returned lines, not the four units.
  EXPECT_EQ(saved.data().totalOrderedProduct, -1);
  EXPECT_FALSE(saved.data().description.has_value());
  EXPECT_TRUE(saved.data().receiptNumber.value_or(QString()).startsWith('V'));
  EXPECT_EQ(stockOf(milk), 20 - 6 + 4);
  // The controller brings its lines up to date after saving: 5 sold less 4 returned leaves 1.
  EXPECT_EQ(controller.state().lines.first().returnable(), 1);
}

TEST_F(ReturnsTest, AReturnMadeMeanwhileElsewhereCannotBeReturnedAgain) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 20);
  const Transaction s = storedSale({line(milk, 5)});
  SaleReturnController here(services, s.id);
  // Both controllers load the sale while all 5 units can still be returned.
  SaleReturnController there(services, s.id);
  there.setReturnQuantity(there.state().lines.first().key(), 2);
  ASSERT_TRUE(there.save({}).isSuccess());
  // Four still fits what this controller loaded, but only 3 are left in the database, so the
  // refusal must come from a fresh look during the save.
  here.setReturnQuantity(here.state().lines.first().key(), 4);
  const auto refused = here.save({});
  ASSERT_TRUE(refused.isFailure());
  EXPECT_TRUE(refused.error().is(SaleError::saleReturnTooMuch));
  EXPECT_EQ(here.state().error, SaleReturnProblem::tooMuch);
  // The refused save also refreshes the lines, so the user sees the 3 that remain.
  EXPECT_EQ(here.state().lines.first().returnable(), 3);
  EXPECT_EQ(saleReturnFailureText(refused.error()), translate(QStringLiteral("saleReturnTooMuch")));
  // 20 less 5 sold plus 2 returned; the refused return moved nothing.
  EXPECT_EQ(stockOf(milk), 17);
  EXPECT_EQ(count(QStringLiteral("Transaction")), 2);
}

TEST_F(ReturnsTest, ARefundToTheAccountIsWrittenWithTheReturnOrNotAtAll) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 20);
  const qint64 customerId = addCustomer(QStringLiteral("Ali"));
  // Puts an earlier debt of 1500 on the account, so the refund can be told apart from a balance
  // that is simply cleared to zero.
  ASSERT_TRUE(
      services.updateCustomerAccount({kStore, customerId, {}, 0, QStringLiteral("cash"), 1500, {}}).isSuccess());
  const Transaction s = storedSale({line(milk, 6, 250)}, customerId, 0);
  // 1500 of this sale on debt as well: balance 3000.
  ASSERT_TRUE(
      services.updateCustomerAccount({kStore, customerId, {}, 0, QStringLiteral("cash"), 1500, s.id}).isSuccess());

  // Replaced before the controller is built, so its account write fails while the return itself
  // could be stored. The return must then be undone too: one transaction, and stock still at 20 -
  // 6 = 14.
  services.updateCustomerAccount = [](const SaleAccountUpdate&) -> Result<Unit> {
    return Failure(QStringLiteral("locked"));
  };
  SaleReturnController failing(services, s.id);
  EXPECT_EQ(failing.state().refundMode, SaleRefundMode::account);
  failing.returnAll();
  const auto refused = failing.save({});
  ASSERT_TRUE(refused.isFailure());
  EXPECT_EQ(count(QStringLiteral("Transaction")), 1);
  EXPECT_EQ(stockOf(milk), 14);
  EXPECT_TRUE(saleReturnFailureText(refused.error()).startsWith("Nothing was saved"));

  // The real updater comes back with a new controller on the same sale, which also shows that the
  // failed attempt used up none of the returnable quantity.
  services.updateCustomerAccount = customerAccountUpdaterOf(accounts);
  SaleReturnController controller(services, s.id);
  controller.returnAll();
  const auto saved = controller.save(QStringLiteral("broken seal"));
  ASSERT_TRUE(saved.isSuccess());
  EXPECT_EQ(saved.data().paymentMethod, "debt");
  // The refund lowers the debt and no cash leaves the till, so nothing counts as received.
  EXPECT_EQ(saved.data().receivedAmount, 0);
  EXPECT_EQ(balanceOf(customerId), 3000 - 1500);
  EXPECT_EQ(stockOf(milk), 20);
}

TEST_F(ReturnsTest, AReturnCannotBeReturnedAndASaleWithoutCustomerRefundsCash) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 20);
  const Transaction s = storedSale({line(milk, 2)});
  SaleReturnController controller(services, s.id);
  // Without a customer there is no account to refund to, so the request is ignored and the mode
  // stays cash.
  controller.setRefundMode(SaleRefundMode::account);
  EXPECT_EQ(controller.state().refundMode, SaleRefundMode::cash);
  controller.returnAll();
  const auto saved = controller.save({});
  ASSERT_TRUE(saved.isSuccess());
  // The problem is known as soon as the controller has loaded the id, before any save.
  SaleReturnController ofReturn(services, saved.data().id);
  EXPECT_EQ(ofReturn.state().error, SaleReturnProblem::returnOfReturn);
  SaleReturnController again(services, s.id);
  EXPECT_FALSE(hasReturnableLeft(again.state().lines));
  SaleReturnController missing(services, 12345);
  EXPECT_EQ(missing.state().error, SaleReturnProblem::notFound);
}

}  // namespace
}  // namespace pos::test
