// Totals, change, stock and sold counts of a sale, a return and a wholesale
// invoice at the edge of 64 bits: just below and at the limit they are
// saved; past it the save is refused with AmountError::valueTooLarge and the
// database stays as it was. The classic way past the limit is a barcode
// scanned into the quantity of a line priced 2,000,000.

#include "sales_fixture.h"

#include <limits>

#include "data/checked_amount.h"
#include "sales/sale_messages.h"
#include "sales/sale_returns.h"
#include "sales/wholesale_invoices.h"

namespace pos::test {
namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
// 2^63 − 1 = 7 × kSeventh: seven of it land exactly on the limit.
constexpr qint64 kSeventh = 1317624576693539401;
// A 13-digit barcode read as a quantity.
constexpr qint64 kScanned = 6130000000017;

// Price and quantity of one line, whose product is the line's amount. The tests create a separate
// product for each entry, so equal entries stay separate lines and do not merge into one.
struct LineFigures {
  qint64 price = 0;
  qint64 quantity = 0;
};

QList<LineFigures> times(int n, LineFigures line) { return QList<LineFigures>(n, line); }

// Adds an open retail cart and a before-and-after picture of the database to the sales fixture. A
// refused save is proved harmless by taking a snapshot first and comparing it afterwards.
class AmountLimitsTest : public SalesFixture {
 protected:
  // The base runs first because services and prefs are set up there, and the account is chosen
  // before any test touches the cart.
  void SetUp() override {
    SalesFixture::SetUp();
    carts = std::make_unique<SaleCartsController>(services, prefs);
    carts->setAccount(kStore);
  }

  // The rows a refused save must leave as they were.
  struct Snapshot {
    qint64 transactions = 0, lines = 0, movements = 0;
    // Stock and sold count of each product, in the order of the ids asked for. Two snapshots can
    // therefore be compared only when they were taken with the same list.
    QList<QPair<qint64, qint64>> stockAndSold;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot(const QList<qint64>& products) {
    Snapshot s{count(QStringLiteral("Transaction")),
               count(QStringLiteral("OrderedProduct")),
               count(QStringLiteral("StockMovement")),
               {}};
    // A product with no sold count is read as 0, so the comparison does not tell a null from a
    // stored zero.
    for (qint64 id : products) s.stockAndSold.append({stockOf(id), product(id).sold.value_or(0)});
    return s;
  }

  std::unique_ptr<SaleCartsController> carts;
};

// 2,000,000 × 4,611,686,018,427 is 9,223,372,036,854,000,000, which is 775,807 short of the limit,
// so one more unit would pass it. The scanned code gives about 1.2 × 10^19 on a single line. Ten
// lines of 10^18 each fit alone but add up to 10^19, so the sum has to be checked as well as each
// product.
TEST_F(AmountLimitsTest, ARetailSaleJustBelowAtAndPastTheLimit) {
  struct Case {
    const char* name;
    QList<LineFigures> lines;
    // Stock falls with a sale, so it is tested at the lower end: kMin + 2 less 3 units goes one
    // below kMin. The sold count rises and is tested at the top: kMax − 1 plus 2 goes one above
    // kMax.
    qint64 stock = 0;
    qint64 sold = 0;
    // The change is the received amount less the total. With kMin + 1 received for a total of 200
    // it falls below kMin, although both figures are valid by themselves.
    std::optional<qint64> received;  // none: the total
    std::optional<qint64> total;     // none: refused
  } cases[] = {
      {"a line just below", {{2000000, 4611686018427}}, 0, 0, {}, 9223372036854000000},
      {"a line at the limit", {{7, kSeventh}}, 0, 0, {}, kMax},
      {"a scanned code as the quantity", {{2000000, kScanned}}, 0, 0, {}, std::nullopt},
      {"lines at the limit together", times(7, {1, kSeventh}), 0, 0, {}, kMax},
      {"many lines each fine alone", times(10, {1000000000000000000, 1}), 0, 0, {}, std::nullopt},
      {"stock past the limit", {{100, 3}}, kMin + 2, 0, {}, std::nullopt},
      {"sold past the limit", {{100, 2}}, 10, kMax - 1, {}, std::nullopt},
      {"change past the limit", {{100, 2}}, 10, 0, kMin + 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused sale leaves its lines in the cart, so they must be removed before the next case
    // adds its own.
    carts->clearActiveCart();
    QList<qint64> ids;
    for (const LineFigures& l : c.lines) {
      const qint64 id = addProduct(QStringLiteral("P%1").arg(ids.size()), c.stock, l.price);
      // The sold count is written straight to the row, before the product is read for the cart on
      // the next line.
      db.run(QStringLiteral("UPDATE \"Product\" SET sold = ? WHERE id = ?"), {c.sold, id});
      carts->addOrSetProductQuantity(product(id), l.quantity);
      ids << id;
    }
    // Receiving exactly the total makes the change 0, which the saved sale is checked for. A
    // refused case with no amount of its own receives 0.
    carts->setReceivedAmount(c.received.value_or(c.total.value_or(0)));
    const Snapshot before = snapshot(ids);

    const Result<qint64> saved = carts->saveActiveCartAsSale();
    if (c.total) {
      ASSERT_TRUE(saved.isSuccess()) << saved.error().toString().toStdString();
      ASSERT_TRUE(carts->lastSavedSale().has_value());
      EXPECT_EQ(carts->lastSavedSale()->totalAmount, *c.total);
      EXPECT_EQ(carts->lastSavedSale()->returnAmount, 0);
      for (int i = 0; i < ids.size(); ++i) {
        // Stock may go negative: a product with none in stock ends at minus the quantity sold.
        // Short stock does not stop this save, only a figure that no longer fits.
        EXPECT_EQ(stockOf(ids[i]), c.stock - c.lines[i].quantity);
        EXPECT_EQ(product(ids[i]).sold, c.sold + c.lines[i].quantity);
      }
      continue;
    }
    ASSERT_TRUE(saved.isFailure());
    EXPECT_TRUE(saved.error().is(AmountError::valueTooLarge)) << saved.error().toString().toStdString();
    EXPECT_EQ(saleFailureText(saved.error()), translate(QStringLiteral("valueTooLarge")));
    // The snapshot was taken after the products were added, so a difference here can come only
    // from the refused save.
    EXPECT_TRUE(snapshot(ids) == before) << "nothing of a refused sale is written";
    EXPECT_EQ(carts->activeCart().lines.size(), c.lines.size()) << "the cart waits to be mended";
  }
}

TEST_F(AmountLimitsTest, TheSaleFlowsRefuseACartPastTheLimitBeforeAnyQuestion) {
  const qint64 oil = addProduct(QStringLiteral("Huile 5L"), 100, 2000000);
  // The cart accepts the quantity as it is; the overflow shows up only as a total without a value.
  // Both sale flows must therefore check the total before anything else.
  carts->addOrSetProductQuantity(product(oil), kScanned);
  carts->setReceivedAmount(1000000000000000000);  // would raise the received-amount guard
  EXPECT_EQ(carts->activeCartTotal(), std::nullopt);
  EXPECT_FALSE(checkoutSale(ui, *carts));
  completeQuickCashSale(ui, *carts);
  // One bar from each of the two flows. No price guard was raised even though the received amount
  // would call for one, which shows that the limit is checked first.
  EXPECT_EQ(ui.errorBars, QStringList(2, translate(QStringLiteral("valueTooLarge"))));
  EXPECT_TRUE(ui.priceGuards.isEmpty());
  EXPECT_TRUE(ui.errorDialogs.isEmpty());
  EXPECT_EQ(count(QStringLiteral("Transaction")), 0);
  EXPECT_EQ(stockOf(oil), 100);
  EXPECT_EQ(carts->activeQuantityOf(oil), kScanned);
}

TEST_F(AmountLimitsTest, ALineEditThatTakesTheCartPastTheLimitIsRefused) {
  const qint64 oil = addProduct(QStringLiteral("Huile 5L"), 100, 2000000);
  const qint64 gold = addProduct(QStringLiteral("Lingot"), 100, 5000000000000000000);
  const qint64 silver = addProduct(QStringLiteral("Argent"), 100, 1000000000000000000);
  carts->addOrSetProductQuantity(product(oil), 1);
  // Edits the line of one product and returns the answer given to the callback. The answer must
  // arrive before applyCartLineEdit returns, because it is written to a local variable; no answer
  // counts as a failure and as false.
  const auto edit = [&](qint64 productId, qint64 quantity, qint64 price) {
    OrderedProduct line;
    for (const OrderedProduct& l : carts->activeCart().lines)
      if (l.productId == productId) line = l;
    std::optional<bool> ok;
    applyCartLineEdit(ui, *carts, line, quantity, price, [&](bool answer) { ok = answer; });
    EXPECT_TRUE(ok.has_value());
    return ok.value_or(false);
  };
  // The scanner typed its code into the quantity of the 2,000,000 line.
  EXPECT_FALSE(edit(oil, kScanned, 2000000));
  EXPECT_EQ(carts->activeQuantityOf(oil), 1);
  EXPECT_EQ(ui.errorBars.value(0), translate(QStringLiteral("valueTooLarge")));
  EXPECT_TRUE(edit(oil, 3, 2000000));
  EXPECT_EQ(carts->activeQuantityOf(oil), 3);

  // Two lines each fine alone: 5 × 10^18 + 5 × 10^18 is past the limit, 4 × 10^18 is not.
  carts->addOrSetProductQuantity(product(gold), 1);
  carts->addOrSetProductQuantity(product(silver), 1);
  EXPECT_FALSE(edit(silver, 5, 1000000000000000000));
  EXPECT_EQ(carts->activeQuantityOf(silver), 1);
  carts->setLineQuantityAt(2, 5);  // the tile's own quantity: refused the same way
  EXPECT_EQ(carts->activeQuantityOf(silver), 1);
  EXPECT_TRUE(edit(silver, 4, 1000000000000000000));
  // The sum is 9,000,000,000,006,000,000, which still fits. A fifth silver unit would bring it to
  // just over 10^19.
  EXPECT_EQ(carts->activeCartTotal(), 6000000 + 5000000000000000000 + 4000000000000000000);
  EXPECT_EQ(count(QStringLiteral("Transaction")), 0);
}

// A refund is the negative of the sale's total. At the limit it is −kMax, which is still one above
// kMin. The last case adds 5 × 10^18 and 5 × 10^18 + 1, which fit separately but not together.
TEST_F(AmountLimitsTest, AReturnJustBelowAtAndPastTheLimit) {
  struct Case {
    const char* name;
    QList<LineFigures> lines;
    std::optional<qint64> refund;  // none: refused
  } cases[] = {
      {"just below", {{2000000, 4611686018427}}, -9223372036854000000},
      {"at the limit", {{7, kSeventh}}, -kMax},
      // Sold elsewhere and pulled in as it was: its lines add up past the limit.
      {"past the limit", {{5000000000000000000, 1}, {5000000000000000001, 1}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<OrderedProduct> lines;
    for (const LineFigures& l : c.lines)
      lines << line(addProduct(QStringLiteral("P"), 0, l.price), l.quantity, l.price);
    Transaction s = sale(lines);
    if (c.refund) {
      // Totals that fit go through the ordinary save. The one past the limit is written with
      // saveFromCloud, so that the return has an oversized sale to work on.
      const auto stored = CreateTransaction(repo).store(s, QStringLiteral("1226-"));
      ASSERT_TRUE(stored.isSuccess()) << stored.error().toString().toStdString();
      // The stored copy replaces the draft because the return is opened by the sale's id.
      s = stored.data();
    } else {
      ASSERT_TRUE(local->saveFromCloud(TransactionModel::fromEntity(s)).isSuccess());
    }
    // Counted after the original sale is in the database, so only the return itself could change
    // these numbers.
    const qint64 transactionsBefore = count(QStringLiteral("Transaction"));
    const qint64 movementsBefore = count(QStringLiteral("StockMovement"));
    SaleReturnController controller(services, s.id);
    controller.returnAll();
    // canConfirm must already say no, and save is called regardless, so the refusal is shown to
    // hold even for a caller that ignores it.
    EXPECT_EQ(controller.state().canConfirm(), c.refund.has_value());
    const auto saved = controller.save(QString());
    if (c.refund) {
      ASSERT_TRUE(saved.isSuccess()) << saved.error().toString().toStdString();
      EXPECT_EQ(saved.data().totalAmount, *c.refund);
      EXPECT_EQ(saved.data().receivedAmount, *c.refund);
      continue;
    }
    ASSERT_TRUE(saved.isFailure());
    EXPECT_TRUE(saved.error().is(AmountError::valueTooLarge)) << saved.error().toString().toStdString();
    EXPECT_EQ(count(QStringLiteral("Transaction")), transactionsBefore);
    EXPECT_EQ(count(QStringLiteral("StockMovement")), movementsBefore);
  }
}

// Builds on the retail fixture for its snapshot and adds the wholesale invoices of the same
// account.
class WholesaleLimitsTest : public AmountLimitsTest {
 protected:
  void SetUp() override {
    AmountLimitsTest::SetUp();
    invoices = std::make_unique<WholesaleInvoicesController>(services, prefs);
    invoices->setAccount(kStore);
  }
  std::unique_ptr<WholesaleInvoicesController> invoices;
};

TEST_F(WholesaleLimitsTest, AnInvoiceJustBelowAtAndPastTheLimit) {
  struct Case {
    const char* name;
    QList<LineFigures> lines;
    std::optional<qint64> total;  // none: refused
  } cases[] = {
      {"a line just below", {{2000000, 4611686018427}}, 9223372036854000000},
      {"a line at the limit", {{7, kSeventh}}, kMax},
      {"a scanned code as the quantity", {{2000000, kScanned}}, std::nullopt},
      {"many lines each fine alone", times(10, {1000000000000000000, 1}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<qint64> ids;
    for (const LineFigures& l : c.lines) {
      const qint64 id = addProduct(QStringLiteral("W%1").arg(ids.size()), 0, l.price);
      // The wholesale price is set to the same figure as the retail price, so the expected total
      // does not depend on which of them the line takes.
      db.run(QStringLiteral("UPDATE \"Product\" SET wholesalePrice = ? WHERE id = ?"), {l.price, id});
      invoices->addProduct(product(id));
      ids << id;
    }
    // The quantities as they were typed, past the edit's own guard.
    invoices->updateActiveLines([&](QList<WholesaleLine> lines) {
      // Matches lines to the case by index, which relies on the invoice keeping the order in which
      // the products were added.
      for (int i = 0; i < lines.size(); ++i) lines[i].quantity = c.lines[i].quantity;
      return lines;
    });
    const Snapshot before = snapshot(ids);
    // The total has no value once it passes the limit, and canSave follows from that. The save is
    // still attempted below, to prove that it refuses by itself.
    EXPECT_EQ(invoices->state().activeInvoice().total(), c.total);
    EXPECT_EQ(invoices->state().canSave(), c.total.has_value());
    const auto saved = invoices->saveActiveInvoice();
    if (c.total) {
      ASSERT_TRUE(saved.isSuccess()) << saved.error().toString().toStdString();
      EXPECT_EQ(saved.data().totalAmount, *c.total);
      EXPECT_EQ(saved.data().receivedAmount, *c.total);
      EXPECT_EQ(saved.data().returnAmount, 0);
      continue;
    }
    ASSERT_TRUE(saved.isFailure());
    EXPECT_TRUE(saved.error().is(AmountError::valueTooLarge)) << saved.error().toString().toStdString();
    EXPECT_TRUE(snapshot(ids) == before) << "nothing of a refused invoice is written";
    EXPECT_EQ(invoices->state().activeInvoice().lines.size(), c.lines.size());
    // The refused invoice keeps its lines, so it is reset to let the next case start empty. A
    // saved invoice needs no reset here.
    invoices->resetInvoice(invoices->state().activeInvoice().id);
  }
}

TEST_F(WholesaleLimitsTest, EditsThatTakeTheInvoicePastTheLimitChangeNothing) {
  const qint64 oil = addProduct(QStringLiteral("Huile 5L"), 100, 2000000);
  invoices->addProduct(product(oil));
  const qint64 lineId = invoices->state().activeInvoice().lines.first().id;
  // A line can be changed by editing price and quantity together or by setting the quantity alone.
  // Both are tried with the scanned code, and the line must stay at the single unit it was added
  // with.
  invoices->updateLine(lineId, kScanned, 2000000);
  invoices->setLineQuantity(lineId, kScanned);
  EXPECT_EQ(invoices->state().activeInvoice().lines.first().quantity, 1);
  // totalWith works out the total as if the line had the given figures, without changing the
  // invoice, so an edit can be judged before it is applied.
  EXPECT_EQ(invoices->state().activeInvoice().totalWith(lineId, kScanned, 2000000), std::nullopt);
  // The largest quantity that fits at this price is accepted, so the guard does not refuse too
  // early.
  invoices->updateLine(lineId, 4611686018427, 2000000);
  EXPECT_EQ(invoices->state().activeInvoice().total(), 9223372036854000000);
  EXPECT_TRUE(invoices->state().canSave());
}

}  // namespace
}  // namespace pos::test
