// The purchase cart: lines, setters, derived totals, the cost checks and the
// save that turns it into one purchase.

#include "suppliers_fixture.h"

#include "suppliers/purchase_cart.h"

#include <limits>

#include "shell/i18n/translate.h"

namespace pos::test {
namespace {

class PurchaseCartTest : public SuppliersFixture {
 protected:
  void SetUp() override {
    // The base comes first: the cart below is built from its purchases and numbers.
    SuppliersFixture::SetUp();
    // The carton texts are translated, and the tests compare them with the English words.
    setInterfaceLocale(QLocale(QStringLiteral("en_US")));
    holder = std::make_unique<PurchaseCartNotifier>(purchases, numbers);
  }
  // Only in memory, never stored, which is enough for tests that do not save.
  Product packOf(qint64 wholesale, qint64 carton) {
    Product p;
    p.id = generateRowId();
    p.name = QStringLiteral("Water");
    p.wholesaleQuantity = wholesale;
    p.quantityInCarton = carton;
    return p;
  }
  std::unique_ptr<PurchaseCartNotifier> holder;
  PurchaseCartNotifier& cart() { return *holder; }
};

TEST_F(PurchaseCartTest, PackSizesAndCartonTexts) {
  // A wholesale quantity above 1 wins: 6 with a carton of 24 gives 6. At 1 the carton size counts,
  // giving 24, and with 0 and 1 a single piece is left.
  EXPECT_EQ(scannedPurchaseQuantity(packOf(1, 24)), 24);
  EXPECT_EQ(scannedPurchaseQuantity(packOf(6, 24)), 6);
  EXPECT_EQ(scannedPurchaseQuantity(packOf(0, 1)), 1);
  const Product p = packOf(12, 0);
  // 25 pieces in cartons of 12 are 2 cartons and 1 piece. A single carton drops its number, and
  // there is no text below one full carton (11) or when a carton holds just one piece.
  EXPECT_EQ(formatCartonsAndPieces(p, 25, 12), QStringLiteral("2 carton + 1 piece"));
  EXPECT_EQ(formatCartonsAndPieces(p, 12, 12), QStringLiteral("carton"));
  EXPECT_EQ(formatCartonsAndPieces(p, 13, 12), QStringLiteral("carton + 1 piece"));
  EXPECT_EQ(formatCartonsAndPieces(p, 11, 12), std::nullopt);
  EXPECT_EQ(formatCartonsAndPieces(p, 30, 1), std::nullopt);
}

TEST_F(PurchaseCartTest, CostIssues) {
  struct Case {
    // A stored cost or sale price of 0 means there is nothing to compare with: 300 against a sale
    // price of 0 is only too high for the stored 100, and 500 with both at 0 raises nothing. A
    // cost of 0 is reported alone, whatever the others are.
    qint64 cost, stored, sale;
    QList<PriceIssueKind> kinds;
  } cases[] = {
      {0, 100, 50, {PriceIssueKind::zero}},
      {300, 100, 0, {PriceIssueKind::tooHigh}},
      {100, 300, 0, {PriceIssueKind::tooLow}},
      {120, 100, 100, {PriceIssueKind::costAboveSale}},
      {500, 0, 0, {}},
  };
  for (const auto& c : cases) {
    QList<PriceIssueKind> kinds;
    for (const auto& i : purchaseCostIssues(c.cost, c.stored, c.sale)) kinds << i.kind;
    EXPECT_EQ(kinds, c.kinds) << c.cost << " " << c.stored << " " << c.sale;
  }
  // An accepted (product, cost) pair is not asked about again.
  PurchaseCostConfirmations confirmations;
  Product p = packOf(1, 1);
  p.price = 100;
  const QList<PurchaseCostConfirmations::Pair> pairs{{p, 120}};
  ASSERT_EQ(confirmations.pendingIssues(pairs, true).size(), 1);
  EXPECT_EQ(confirmations.pendingIssues(pairs, true).first().label, QStringLiteral("Water"));
  confirmations.accept(pairs);
  EXPECT_TRUE(confirmations.pendingIssues(pairs, true).isEmpty());
  // What was accepted is the pair, so the same product at 130 is asked about again.
  EXPECT_EQ(confirmations.pendingIssues({{p, 130}}, false).size(), 1);
}

TEST_F(PurchaseCartTest, LinesAndSetters) {
  Product p = packOf(1, 1);
  p.purchasePrice = 0;
  // Adding a product again raises the quantity of its line, 2 + 3 = 5, and makes no second line.
  cart().addProduct(p, 2);
  cart().addProduct(p, 3);
  ASSERT_EQ(cart().state().lines.size(), 1);
  EXPECT_EQ(cart().state().lines[0].quantity, 5);
  EXPECT_EQ(cart().state().lines[0].unitCost, 0);  // the purchase price, also when 0
  // A cost given outright replaces the one on the line, while the quantity still adds up to 6.
  cart().addProduct(p, 1, 70);
  EXPECT_EQ(cart().state().lines[0].unitCost, 70);
  // Three edits that must be ignored as a whole: a negative cost, then a quantity of 0 through
  // either setter. The second also carries a valid cost of 80, which must not slip in, so the line
  // keeps 6 at 70.
  cart().setLine(*p.id, -1, 4);
  cart().setLine(*p.id, 80, 0);
  cart().setQuantity(*p.id, 0);
  EXPECT_EQ(cart().state().lines[0].quantity, 6);
  EXPECT_EQ(cart().state().lines[0].unitCost, 70);
  cart().setLine(*p.id, 80, 4);
  EXPECT_EQ(cart().state().totalAmount(), 320);

  cart().setSupplierName(QStringLiteral("   "));
  EXPECT_FALSE(cart().state().supplierName);
  // A negative amount leaves none set, and with none set there is no debt and no supplier is
  // needed. That differs from 0, which means nothing was paid: the whole 320 becomes debt.
  cart().setPaidAmount(-5);
  EXPECT_FALSE(cart().state().paidAmount);
  EXPECT_FALSE(cart().state().needsSupplier());
  cart().setPaidAmount(0);
  EXPECT_EQ(cart().state().balanceChange(), 320);
  EXPECT_TRUE(cart().state().needsSupplier());
  // Paying 400 for 320 turns the balance the other way, to -80.
  cart().setPaidAmount(400);
  EXPECT_EQ(cart().state().balanceChange(), -80);
  cart().setNotes(QStringLiteral("  note "));
  EXPECT_EQ(cart().state().notes, QStringLiteral("note"));
}

TEST_F(PurchaseCartTest, SaveNeedsASupplierForADebtThenEmptiesTheCart) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 4, 90, 90);
  cart().addProduct(product(milk), 5, 100);
  // An explicit 0 makes the whole purchase a debt, which needs a supplier to stand against.
  cart().setPaidAmount(0);
  auto r = cart().save(kOwner);
  ASSERT_TRUE(r.isFailure());
  EXPECT_TRUE(r.error().is(PurchaseError::supplierRequiredForDebt));
  EXPECT_EQ(cart().state().lines.size(), 1);

  cart().setSupplierName(QStringLiteral("Épicerie "));
  r = cart().save(kOwner);
  ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
  EXPECT_EQ(r.data().paidAmount, 0);
  EXPECT_EQ(r.data().supplierName, QStringLiteral("Épicerie"));
  EXPECT_EQ(r.data().purchaseNumber.value_or(QString()).left(2), QStringLiteral("P-"));
  EXPECT_EQ(stockOf(milk), 9);
  // A successful save resets everything, supplier and paid amount included, whereas the refusal
  // above kept the line for another try.
  EXPECT_EQ(cart().state(), PurchaseCartState{});
  EXPECT_TRUE(cart().save(kOwner).error().is(PurchaseError::emptyPurchaseCart));
}

// A 13-digit barcode read as the quantity of a line costing 2,000,000 takes
// the total past 64 bits: such a cart, or one of many lines each fine alone,
// is never saved; just below and at the limit it is.
TEST_F(PurchaseCartTest, ACartJustBelowAtAndPastTheLimit) {
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  // 7 × 1317624576693539401 = 9223372036854775807, the largest qint64 exactly.
  constexpr qint64 kSeventh = 1317624576693539401;  // 7 × this is the limit
  struct Line {
    qint64 cost, quantity;
  };
  struct Case {
    const char* name;
    // For the first case, 2,000,000 × 4,611,686,018,427 leaves less than one more piece of room.
    // In the last, nine lines of 10^18 still fit and the tenth passes the limit, so the sum has to
    // be checked and not just each product.
    QList<Line> lines;
    std::optional<qint64> total;  // none: refused
  } cases[] = {
      {"a line just below", {{2000000, 4611686018427}}, 9223372036854000000},
      {"a line at the limit", {{7, kSeventh}}, kMax},
      {"a scanned code as the quantity", {{2000000, 6130000000017}}, std::nullopt},
      {"many lines each fine alone", QList<Line>(10, {1000000000000000000, 1}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<qint64> ids;
    for (const Line& l : c.lines) {
      // A new product for each line, as lines of the same product would merge into one.
      ids << addProduct(QStringLiteral("Milk"), 4, l.cost, l.cost);
      cart().addProduct(product(ids.last()), l.quantity, l.cost);
    }
    EXPECT_EQ(cart().state().checkedTotalAmount(), c.total);
    EXPECT_EQ(cart().state().figuresFit(), c.total.has_value());
    const qint64 purchasesBefore = count(QStringLiteral("Purchase"));
    const auto r = cart().save(kOwner);
    if (c.total) {
      ASSERT_TRUE(r.isSuccess()) << r.error().toString().toStdString();
      EXPECT_EQ(r.data().totalAmount, *c.total);
      EXPECT_EQ(stockOf(ids.first()), 4 + c.lines.first().quantity);
      // No clear is needed here because the save has emptied the cart; a refused cart keeps its
      // lines and is cleared by hand before the next case.
      continue;
    }
    ASSERT_TRUE(r.isFailure());
    EXPECT_TRUE(r.error().is(PurchaseError::purchaseAmountTooLarge)) << r.error().toString().toStdString();
    EXPECT_EQ(count(QStringLiteral("Purchase")), purchasesBefore);
    for (qint64 id : ids) EXPECT_EQ(stockOf(id), 4);
    EXPECT_EQ(cart().state().lines.size(), c.lines.size()) << "the cart waits to be mended";
    cart().clear();
  }
  // The line edits refuse a quantity that would take the total past the limit.
  const qint64 oil = addProduct(QStringLiteral("Oil"), 4, 2000000, 2000000);
  cart().addProduct(product(oil), 1, 2000000);
  // Both setters drop the edit without an error and the line stays at 1 piece. totalWith answers
  // the same question beforehand, with no value when the changed line would not fit.
  cart().setLine(oil, 2000000, 6130000000017);
  cart().setQuantity(oil, 6130000000017);
  EXPECT_EQ(cart().state().lines.first().quantity, 1);
  EXPECT_EQ(cart().state().totalWith(oil, 2000000, 6130000000017), std::nullopt);
}

TEST_F(PurchaseCartTest, TheCartBelongsToOneStoreAccount) {
  const qint64 milk = addProduct(QStringLiteral("Milk"), 4, 90, 90);
  cart().setStoreAccount(kOwner);
  cart().addProduct(product(milk), 5, 100);
  // Setting the same account again must keep the lines; only a change of account empties the cart.
  cart().setStoreAccount(kOwner);
  EXPECT_EQ(cart().state().lines.size(), 1);
  cart().setStoreAccount(QStringLiteral("store-2"));
  EXPECT_TRUE(cart().state().lines.isEmpty());

  // And a save cannot take another account's product into this one.
  cart().addProduct(product(milk), 5, 100);
  // The cart accepted the line, so the refusal comes from the save: the product belongs to kOwner
  // and is not found under store-2. The stock stays at 4 and the cart keeps its line.
  const auto r = cart().save(QStringLiteral("store-2"));
  ASSERT_TRUE(r.isFailure());
  EXPECT_EQ(r.error().toString(), QStringLiteral("Product not found: ") + QString::number(milk));
  EXPECT_EQ(stockOf(milk), 4);
  EXPECT_EQ(cart().state().lines.size(), 1);
}

}  // namespace
}  // namespace pos::test
