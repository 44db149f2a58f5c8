// The purchase detail: what can still be returned, returns to the supplier,
// cost corrections and repeating a purchase into the cart.

#include "suppliers_fixture.h"

namespace pos::test {
namespace {

// Adds two shortcuts to the fixture: one stores a purchase under a chosen time, the other
// overwrites a product's stock and average cost. Times are given explicitly because the order of
// purchases decides which one is the latest for a product and which earlier cost counts as the
// previous one.
class PurchaseDetailTest : public SuppliersFixture {
 protected:
  // Gives back the purchase as the save returned it. If the save fails, the failure is recorded
  // and the unsaved purchase is returned, so the test goes on to its next steps rather than
  // stopping here.
  Purchase saved(const QList<PurchaseLine>& lines, const QString& createdAt) {
    Purchase p = purchaseOf(lines);
    p.supplierName = QStringLiteral("Atlas");
    p.createdAt = p.updatedAt = createdAt;
    const auto r = save(p, QStringLiteral("P-2026-"));
    EXPECT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
    return r.valueOr(p);
  }
  // Writes straight to the table, past any notifier. A detail that is already loaded does not
  // learn of the change, so a test that needs the new stock in the state has to load again.
  void setStock(qint64 id, qint64 stock, qint64 average = 100) {
    db.run(QStringLiteral("UPDATE \"Product\" SET stock = ?, averageCost = ? WHERE id = ?"), {stock, average, id});
  }
};

// The quantity is the smaller of what is left to return and what is in stock, and never below 0.
// The return of 4 is made first so that both limits come into play.
TEST_F(PurchaseDetailTest, ReturnableQuantityIsBoughtLessReturnedCappedByStock) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 0, 0);
  const Purchase p = saved({line(milk, 10, 100)}, QStringLiteral("2026-12-01T10:00:00.000"));
  auto detail = detailHolder();
  detail->load(p);
  ASSERT_TRUE(detail->createSupplierReturn({{milk, 4}}, QStringLiteral("  broken ")).isSuccess());
  EXPECT_EQ(detail->state().returns.first().notes, QStringLiteral("broken"));
  // Of 10 bought, 4 are returned, which leaves 6. Stock 3 is the tighter limit and gives 3, stock
  // 8 gives 6, and a negative stock gives 0 rather than -2.
  for (const auto& [stock, returnable] : QList<QPair<qint64, qint64>>{{3, 3}, {8, 6}, {-2, 0}}) {
    setStock(milk, stock);
    detail->load(p);
    EXPECT_EQ(detail->state().returnedQuantities.value(milk), 4);
    EXPECT_EQ(detail->state().returnableQuantity(milk), returnable) << stock;
  }
  // With the product row gone there is no stock to take from, so nothing can be returned although
  // 6 units were never sent back.
  db.run(QStringLiteral("DELETE FROM \"Product\" WHERE id = ?"), {milk});
  detail->load(p);
  EXPECT_EQ(detail->state().returnableQuantity(milk), 0);
  EXPECT_FALSE(detail->state().hasReturnableLines());
}

TEST_F(PurchaseDetailTest, ReturnsAreCheckedThenSavedWithTheirNumber) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 0, 0);
  const qint64 tea = addProduct(QStringLiteral("Tea"), 0, 0);
  // Milk stands on two lines at different costs, so limits must add up both lines while amounts
  // must keep them apart.
  const Purchase p =
      saved({line(milk, 5, 100), line(tea, 2, 50), line(milk, 5, 120)}, QStringLiteral("2026-12-01T10:00:00.000"));
  auto detail = detailHolder();
  detail->load(p);
  EXPECT_TRUE(detail->createSupplierReturn({{milk, 0}}, {}).error().is(PurchaseError::returnNothingSelected));
  // The two milk lines make 10 together, so 11 is the first quantity over the limit.
  EXPECT_TRUE(detail->createSupplierReturn({{milk, 11}}, {}).error().is(PurchaseError::returnQuantityTooHigh));

  // Stock sold meanwhile: the save itself refuses, nothing changes.
  setStock(milk, 1, 110);
  // The detail is not loaded again after the stock fell to 1, so its own check still accepts 3 and
  // the request gets as far as the save. That is why the error differs from the one for a quantity
  // too high.
  const auto refused = detail->createSupplierReturn({{milk, 3}}, {});
  ASSERT_TRUE(refused.isFailure());
  EXPECT_TRUE(refused.error().is(PurchaseError::notEnoughStockToReturn));
  EXPECT_EQ(refused.error().message, QStringLiteral("Milk"));
  // A refusal must also end the saving state, not only a success.
  EXPECT_FALSE(detail->state().saving);
  setStock(milk, 10, 110);
  detail->load(p);

  // The products are given in another order than the purchase lists them, and together they take
  // back everything: 100 for the tea plus 500 and 600 for the milk, 1200 in all.
  const auto r = detail->createSupplierReturn({{tea, 2}, {milk, 10}}, {});
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  EXPECT_EQ(r.data().kind, QStringLiteral("return"));
  EXPECT_EQ(r.data().totalAmount, 2 * 50 + 5 * 100 + 5 * 120);  // each unit at the cost it came in at
  EXPECT_EQ(r.data().sourcePurchaseId, p.id);
  EXPECT_TRUE(r.data().purchaseNumber.value_or(QString()).startsWith(QLatin1Char('R')));
  EXPECT_EQ(stockOf(milk), 0);
  // The state already holds the new stock after the return, without another load.
  EXPECT_EQ(detail->state().productsById.value(milk).stock, 0);
  EXPECT_TRUE(detail->state().isFullyReturned());
}

// Units are taken from the purchase's lines in their order, and units returned earlier count as
// taken from the front. The average cost of 110 plays no part in the amounts.
TEST_F(PurchaseDetailTest, AReturnIsValuedByTheLinesItTakesBack) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 0, 0);
  const Purchase p =
      saved({line(milk, 5, 100), line(milk, 5, 120), line(milk, 2, 120)}, QStringLiteral("2026-12-01T10:00:00.000"));
  setStock(milk, 12, 110);
  auto detail = detailHolder();
  detail->load(p);
  using Pieces = QList<QPair<qint64, qint64>>;
  EXPECT_EQ(detail->state().returnCostPieces(milk, 3), (Pieces{{100, 3}}));
  // The first line gives all its 5 units at 100, and the other 3 come from the second line at 120.
  EXPECT_EQ(detail->state().returnCostPieces(milk, 8), (Pieces{{100, 5}, {120, 3}}));
  EXPECT_EQ(detail->state().returnCostPieces(milk, 0), Pieces{});

  auto first = detail->createSupplierReturn({{milk, 3}}, {});
  ASSERT_TRUE(first.isSuccess()) << first.error().toString().toStdString();
  EXPECT_EQ(first.data().totalAmount, 300);
  // The next return starts where the first stopped: 2 at 100, then 120.
  EXPECT_EQ(detail->state().returnCostPieces(milk, 4), (Pieces{{100, 2}, {120, 2}}));
  auto second = detail->createSupplierReturn({{milk, 4}}, {});
  ASSERT_TRUE(second.isSuccess()) << second.error().toString().toStdString();
  EXPECT_EQ(second.data().totalAmount, 2 * 100 + 2 * 120);
  EXPECT_EQ(second.data().totalQuantity, 4);
  ASSERT_EQ(second.data().lines.size(), 2);
  // One product returned at two costs makes two lines, and their stock figures must follow on:
  // from 9 to 7 for the 2 units at 100, then from 7 to 5 for the 2 at 120.
  EXPECT_EQ(second.data().lines[0].stockAfter, second.data().lines[1].stockBefore);
  EXPECT_EQ(stockOf(milk), 12 - 3 - 4);
}

TEST_F(PurchaseDetailTest, LoadingAnOldCopyShowsTheStoredPurchase) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 0, 0);
  const Purchase p = saved({line(milk, 4, 100)}, QStringLiteral("2026-12-01T10:00:00.000"));
  setStock(milk, 4, 100);
  auto other = detailHolder();  // another device corrects the cost
  other->load(p);
  // This changes the stored purchase only; p still carries the cost of 100, so a load that trusted
  // its argument would show the old total of 400 and not 520.
  ASSERT_TRUE(other->updateLineCost(milk, 130).isSuccess());
  auto detail = detailHolder();
  detail->load(p);  // the copy the screen was opened with
  ASSERT_TRUE(detail->state().purchase);
  EXPECT_EQ(detail->state().purchase->lines[0].purchaseCost, 130);
  EXPECT_EQ(detail->state().purchase->totalAmount, 4 * 130);
}

// With the rows weighed on a worker, the detail stays loading (and refuses
// returns and cost edits, which need what was returned) until the answer
// comes; the answer gives the state the read in place gives, an older load's
// answer is dropped and a failed read shows the purchase as given.
TEST_F(PurchaseDetailTest, FactsWeighedLaterGiveTheSameStateAndOnlyTheNewestCounts) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 0, 0);
  const qint64 tea = addProduct(QStringLiteral("Tea"), 0, 0);
  // The purchases around the one under test give each fact something to show: the earlier one
  // gives milk a previous cost of 90, and the later one means that p is no longer the latest for
  // tea.
  saved({line(milk, 3, 90), line(tea, 1, 40)}, QStringLiteral("2026-11-01T10:00:00.000"));
  const Purchase p = saved({line(milk, 10, 100), line(tea, 2, 50)}, QStringLiteral("2026-12-01T10:00:00.000"));
  saved({line(tea, 5, 55)}, QStringLiteral("2026-12-05T10:00:00.000"));
  setStock(milk, 20);
  setStock(tea, 20);
  auto inPlace = detailHolder();
  inPlace->load(p);
  ASSERT_TRUE(inPlace->createSupplierReturn({{milk, 4}}, {}).isSuccess());
  // Loading again brings the reference to the state of a fresh load, which is what the other
  // notifier is compared with.
  inPlace->load(p);

  QList<std::function<void(Result<PurchaseDetailFacts>)>> replies;
  PurchaseDetailServices s;
  s.purchases = purchases;
  s.numbers = numbers;
  s.getProduct = [this](qint64 id) { return products->getById(id); };
  // The replies are kept instead of answered, so the test chooses when each one arrives and in
  // which order.
  s.factsLater = [&replies](QObject*, const Purchase&, std::function<void(Result<PurchaseDetailFacts>)> reply) {
    replies.append(std::move(reply));
  };
  PurchaseDetailNotifier later(s);
  // Read after the return was saved, so the rows include it and the facts can count the 4 units.
  const auto rows = purchases->getPurchasesByUser(kOwner).data();

  later.load(p);
  later.load(p);
  ASSERT_EQ(replies.size(), 2);
  EXPECT_TRUE(later.state().loading);
  EXPECT_TRUE(later.createSupplierReturn({{milk, 1}}, {}).error().is(PurchaseError::failed));
  EXPECT_TRUE(later.updateLineCost(milk, 120).error().is(PurchaseError::failed));

  replies[1](Success(purchaseDetailFacts(p, rows)));
  EXPECT_EQ(later.state(), inPlace->state());
  EXPECT_EQ(later.state().returnedQuantities.value(milk), 4);
  EXPECT_EQ(later.state().previousCosts.value(milk), 90);
  EXPECT_FALSE(later.state().latestProducts.contains(tea));
  // This answer is built from no rows at all. Were it applied, the returned quantity and the
  // previous cost would vanish and the comparison below would fail.
  replies[0](Success(purchaseDetailFacts(p, {})));  // the older load: dropped
  EXPECT_EQ(later.state(), inPlace->state());

  later.load(p);
  replies[2](Failure(Error::of(PurchaseError::failed)));
  EXPECT_FALSE(later.state().loading);
  EXPECT_EQ(later.state().purchase->id, p.id);
  EXPECT_TRUE(later.state().returns.isEmpty());
  EXPECT_TRUE(later.state().previousCosts.isEmpty());
}

// The average moves by the cost difference times the units still there, divided by the stock,
// rounded to the nearest whole. Units still there are the bought ones, at most the stock. For 4
// bought at 100 and corrected to 120 with stock 10, that is 100 + 4 * 20 / 10 = 108. With stock 3
// and 10 bought, only 3 count, which gives 130. In the last case the result would be 10 - 100 =
// -90, so the average stays 10.
TEST_F(PurchaseDetailTest, CostCorrectionRevaluesTheUnitsStillInStock) {
  struct Case {
    const char* what;
    qint64 stock, average, bought, newCost, averageAfter;
  } cases[] = {
      {"4 bought, stock 10", 10, 100, 4, 120, 108},       {"1 bought, stock 3, 102", 3, 100, 1, 102, 101},
      {"1 bought, stock 3, 101", 3, 100, 1, 101, 100},    {"10 bought, stock 3", 3, 100, 10, 130, 130},
      {"stock 0 keeps the average", 0, 100, 5, 130, 100}, {"n not above 0 keeps it", 2, 10, 5, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const qint64 id = addProduct(QStringLiteral("Milk"), 0, 0);
    const Purchase p = saved({line(id, c.bought, 100)}, QStringLiteral("2026-12-01T10:00:00.000"));
    // Has to come after the save, which changes the product itself, and before the load, so that
    // the correction starts from the case's own figures.
    setStock(id, c.stock, c.average);
    auto detail = detailHolder();
    detail->load(p);
    const auto r = detail->updateLineCost(id, c.newCost);
    ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
    EXPECT_EQ(r.data(), CostEditOutcome::productUpdated);
    EXPECT_EQ(averageOf(id), c.averageAfter);
    EXPECT_EQ(priceOf(id), c.newCost);
    EXPECT_EQ(stockOf(id), c.stock);
    EXPECT_EQ(detail->state().purchase->totalAmount, c.bought * c.newCost);
  }
}

TEST_F(PurchaseDetailTest, ANewerPurchaseKeepsThePriceAndTheFirstCostSurvivesEdits) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 0, 0);
  const Purchase older = saved({line(milk, 4, 100)}, QStringLiteral("2026-12-01T10:00:00.000"));
  saved({line(milk, 6, 90)}, QStringLiteral("2026-12-02T10:00:00.000"));
  setStock(milk, 10, 100);
  auto detail = detailHolder();
  detail->load(older);
  EXPECT_FALSE(detail->state().latestProducts.contains(milk));

  // The 4 older units are still part of the stock, so the average rises to 108, but the price
  // stays at the 90 of the newer purchase.
  auto r = detail->updateLineCost(milk, 120);
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(r.data(), CostEditOutcome::purchaseOnly);
  EXPECT_EQ(costEditMessageKey(r.data()), QStringLiteral("costUpdated"));
  EXPECT_EQ(averageOf(milk), 108);
  EXPECT_EQ(priceOf(milk), 90);
  // A second edit shows that the original cost is set once: it stays 100 and does not become the
  // 120 of the first edit.
  r = detail->updateLineCost(milk, 110);
  ASSERT_TRUE(r.isSuccess());
  const auto stored = purchaseLocal->getById(older.id).data();
  EXPECT_EQ(stored->lines[0].purchaseCost, 110);
  EXPECT_EQ(stored->lines[0].originalCost, 100);
  EXPECT_EQ(stored->totalAmount, 440);
}

TEST_F(PurchaseDetailTest, AProductThatCannotBeReadOrWrittenIsReported) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 0, 0);
  const Purchase p = saved({line(milk, 4, 100)}, QStringLiteral("2026-12-01T10:00:00.000"));
  // Each case replaces either the read or the write, never both, so the outcome has one cause. A
  // failed read or write is reported, while a product that no longer exists leaves nothing to
  // update and counts as a plain purchase edit.
  struct Case {
    const char* what;
    std::function<Result<std::optional<Product>>(qint64)> read;
    std::function<Result<Unit>(const Product&)> write;
    CostEditOutcome outcome;
  } cases[] = {
      {"read fails",
       [](qint64) -> Result<std::optional<Product>> { return Failure(QStringLiteral("disk")); },
       {},
       CostEditOutcome::productNotSaved},
      {"write fails",
       {},
       [](const Product&) -> Result<Unit> { return Failure(QStringLiteral("disk")); },
       CostEditOutcome::productNotSaved},
      {"product gone", [](qint64) { return Success(std::optional<Product>()); }, {}, CostEditOutcome::purchaseOnly},
  };
  qint64 cost = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    getProduct = c.read;
    updateProduct = c.write;
    auto detail = detailHolder();
    detail->load(p);
    // The cost rises with every case, to 101, 102 and 103, so a value left by the case before
    // cannot satisfy the check on the stored line.
    const auto r = detail->updateLineCost(milk, ++cost);
    ASSERT_TRUE(r.isSuccess());
    EXPECT_EQ(r.data(), c.outcome);
    EXPECT_EQ(purchaseLocal->getById(p.id).data()->lines[0].purchaseCost, cost);  // the purchase edit stays
    EXPECT_EQ(priceOf(milk), 100);
  }
  EXPECT_EQ(costEditMessageKey(CostEditOutcome::productNotSaved), QStringLiteral("costUpdatedProductNotSaved"));
}

TEST_F(PurchaseDetailTest, RepeatSkipsDeletedProductsAndTakesTheSupplier) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 0, 0, 0);
  const qint64 gone = addProduct(QStringLiteral("Gone"), 0, 0, 0);
  const Purchase p = saved({line(milk, 4, 100), line(gone, 2, 10)}, QStringLiteral("2026-12-01T10:00:00.000"));
  db.run(QStringLiteral("DELETE FROM \"Product\" WHERE id = ?"), {gone});
  // A price of 0 cannot serve as the cart's cost, which forces the fall back to the cost on the
  // purchase line.
  db.run(QStringLiteral("UPDATE \"Product\" SET purchasePrice = 0 WHERE id = ?"), {milk});
  auto detail = detailHolder();
  detail->load(p);
  PurchaseCartNotifier cart(purchases, numbers);
  cart.addProduct(product(milk), 1, 5);
  // With false the cart's content is kept and added to: 1 already there plus 4 makes 5. The result
  // counts the products taken over, so the deleted one is left out.
  EXPECT_EQ(detail->repeatIntoCart(cart, false), 1);
  ASSERT_EQ(cart.state().lines.size(), 1);
  EXPECT_EQ(cart.state().lines[0].quantity, 5);
  EXPECT_EQ(cart.state().lines[0].unitCost, 100);  // the line's cost: the price is below 1
  EXPECT_EQ(cart.state().supplierName, QStringLiteral("Atlas"));
  // With true the cart is replaced, so the quantity is the purchase's own 4 and not 9.
  EXPECT_EQ(detail->repeatIntoCart(cart, true), 1);
  EXPECT_EQ(cart.state().lines[0].quantity, 4);
}

TEST_F(PurchaseDetailTest, OrderOfPurchasesAndPreviousCosts) {
  Purchase a = purchaseOf({line(1, 1, 100)});
  Purchase b = purchaseOf({line(1, 1, 120), line(2, 1, 7)});
  a.createdAt = b.createdAt = QStringLiteral("2026-12-01T10:00:00.000");
  EXPECT_TRUE(isNewerPurchase(b, a));  // same time: the greater id
  b.createdAt = QStringLiteral("2026-11-30T10:00:00.000");
  EXPECT_TRUE(isNewerPurchase(a, b));
  Purchase c = purchaseOf({line(1, 1, 90)});
  c.createdAt = QStringLiteral("2026-11-01T10:00:00.000");
  // The nearest earlier purchase wins whatever the order of the list: b from 30 November gives
  // 120, although c with 90 comes first. Product 2 is left out because a does not contain it.
  const auto previous = previousPurchaseCosts(a, {c, b});
  EXPECT_EQ(previous.value(1), 120);
  EXPECT_FALSE(previous.contains(2));
}

}  // namespace
}  // namespace pos::test
