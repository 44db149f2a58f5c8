// Pure rules of the catalog: price guard, product form, store barcodes, units.

#include "catalog_fixture.h"

#include "catalog/price_guard.h"
#include "catalog/product_form_notifier.h"
#include "catalog/product_units.h"
#include "catalog/store_barcode.h"

namespace pos::test {
namespace {

// v is the price under test and r the figure it is held against: the previous price for ratio
// issues, the cost for belowCost, the sale price for aboveRetail.
PriceIssue issue(PriceIssueKind k, PriceField f, qint64 v, qint64 r) { return PriceIssue{k, f, v, r, {}}; }

// checkProductPrices takes the stored prices, then the new sale price, cost, semi-wholesale and
// wholesale price. In the longest list the semi-wholesale 1500 is above the sale price 1000 and
// also below the cost 2000, yet it is reported as aboveRetail and not as belowCost too.
TEST(PriceGuard, RatioAndOrderOfIssues) {
  using K = PriceIssueKind;
  using F = PriceField;
  // The limit is a factor of three, itself included: 300 against 100 is flagged and 299 is not.
  // Downwards 33 is flagged, as 3 x 33 = 99 still fits into 100, and 34 is not, as 102 does not.
  EXPECT_EQ(checkPriceRatio(F::salePrice, 100, 300), issue(K::tooHigh, F::salePrice, 300, 100));
  EXPECT_EQ(priceIssueRatio(*checkPriceRatio(F::salePrice, 100, 300)), 3);
  EXPECT_FALSE(checkPriceRatio(F::salePrice, 100, 299));
  EXPECT_EQ(checkPriceRatio(F::salePrice, 100, 33), issue(K::tooLow, F::salePrice, 33, 100));
  EXPECT_FALSE(checkPriceRatio(F::salePrice, 100, 34));
  // A previous price of 0 gives no ratio to judge.
  EXPECT_FALSE(checkPriceRatio(F::salePrice, 0, 500));
  // Three times the largest 64-bit price would overflow; the drop to 1 must still be found.
  EXPECT_FALSE(checkPriceRatio(F::salePrice, std::numeric_limits<qint64>::max(), 1) == std::nullopt);

  // A new product: belowCost, then aboveRetail.
  EXPECT_EQ(checkProductPrices(std::nullopt, 100, 120, 0, 150),
            (QList<PriceIssue>{issue(K::belowCost, F::salePrice, 100, 120),
                               issue(K::aboveRetail, F::wholesalePrice, 150, 100)}));
  // A zero price hides everything else.
  EXPECT_EQ(checkProductPrices(StoredPrices{100, 50, 0, 0}, 0, 80, 0, 0),
            (QList<PriceIssue>{issue(K::zero, F::salePrice, 0, 0)}));
  // The wholesale price 0 raises no issue, unlike a sale price of 0: a level left at 0 counts as
  // not set.
  EXPECT_EQ(checkProductPrices(std::nullopt, 100, 95, 90, 0),
            (QList<PriceIssue>{issue(K::belowCost, F::semiWholesalePrice, 90, 95)}));
  // A level equal to the sale price is not above it.
  EXPECT_TRUE(checkProductPrices(std::nullopt, 100, 95, 100, 0).isEmpty());
  // Ratio issues first, then the sale price's belowCost, then the levels.
  EXPECT_EQ(
      checkProductPrices(StoredPrices{100, 0, 10, 10}, 1000, 2000, 1500, 30),
      (QList<PriceIssue>{issue(K::tooHigh, F::salePrice, 1000, 100), issue(K::tooHigh, F::semiWholesalePrice, 1500, 10),
                         issue(K::tooHigh, F::wholesalePrice, 30, 10), issue(K::belowCost, F::salePrice, 1000, 2000),
                         issue(K::aboveRetail, F::semiWholesalePrice, 1500, 1000),
                         issue(K::belowCost, F::wholesalePrice, 30, 2000)}));
  // Here the cost comes first and the sale price second, the reverse of checkProductPrices. A
  // price of 0 is reported as zero alone, although it is below the cost 50 too.
  EXPECT_EQ(checkSalePrice(50, 40, 100), (QList<PriceIssue>{issue(K::belowCost, F::salePrice, 40, 50)}));
  EXPECT_EQ(checkSalePrice(50, 0, 100), (QList<PriceIssue>{issue(K::zero, F::salePrice, 0, 0)}));

  // The ratio is a whole number for the message: 250 / 100 = 2.5 gives 3. A reference of 0 gives 0
  // instead of a division by zero.
  EXPECT_EQ(priceIssueRatio(issue(K::tooHigh, F::salePrice, 250, 100)), 3);
  EXPECT_EQ(priceIssueRatio(issue(K::tooHigh, F::salePrice, 100, 100)), 1);
  EXPECT_EQ(priceIssueRatio(issue(K::zero, F::salePrice, 0, 0)), 0);
}

TEST(PriceGuard, TextsFillTheirPlaceholders) {
  // Knows the English text of two kinds and hands other keys back unchanged, so a lookup under a
  // wrong key shows up in the compared text.
  const TranslateFn english = [](const QString& key) {
    for (auto k : {PriceIssueKind::tooHigh, PriceIssueKind::belowCost})
      if (priceIssueKey(k) == key) return priceIssueEnglishText(k);
    return key;
  };
  const FormatAmountFn money = [](qint64 v) { return QString::number(v) + QStringLiteral(" DA"); };
  EXPECT_EQ(priceIssueText(english, *checkPriceRatio(PriceField::salePrice, 100, 300), money),
            QStringLiteral("3 times the previous price (100 DA). Did you add a zero?"));
  EXPECT_EQ(priceIssueText(english, issue(PriceIssueKind::belowCost, PriceField::salePrice, 80, 120), money),
            QStringLiteral("Below the purchase price (120 DA): selling at a loss."));
  EXPECT_EQ(priceFieldLabelKey(PriceField::purchasePrice), QStringLiteral("purchaseCost"));
  // One receivedTooHigh issue is enough for the amount wording, even behind a sale price issue in
  // the list.
  const auto texts =
      defaultPriceGuardTexts({}, {issue(PriceIssueKind::tooHigh, PriceField::salePrice, 3, 1),
                                  issue(PriceIssueKind::receivedTooHigh, PriceField::receivedAmount, 1000, 10)});
  EXPECT_EQ(texts.title, QStringLiteral("priceGuardAmountTitle"));
  EXPECT_EQ(texts.confirmLabel, QStringLiteral("priceGuardAmountConfirm"));
}

TEST(StoreBarcode, PrefixNextNumberAndLimit) {
  // Pinned to a fixed result because barcodes already given out carry the prefix: with another
  // derivation nextStoreBarcode would no longer count them.
  EXPECT_EQ(storeBarcodePrefix(QStringLiteral("abc")), QStringLiteral("0331"));
  const QString pre = storeBarcodePrefix(QStringLiteral("store-9"));
  auto productWith = [](const QString& code, const QString& code2 = {}) {
    ProductModel p;
    p.barcode = code;
    p.barcode2 = code2;
    return p;
  };
  EXPECT_EQ(nextStoreBarcode(pre, {}).data(), pre + QStringLiteral("000001"));
  // The number follows the highest one in use and fills no gaps: 7 and 3 give 8.
  EXPECT_EQ(nextStoreBarcode(pre, {productWith(pre + "000007"), productWith(pre + "000003")}).data(),
            pre + QStringLiteral("000008"));
  // A product's second barcode counts as well, here 8 against 7.
  EXPECT_EQ(nextStoreBarcode(pre, {productWith(pre + "000007"), productWith("x", pre + "000008")}).data(),
            pre + QStringLiteral("000009"));
  EXPECT_EQ(nextStoreBarcode(pre, {productWith(pre + "12ab"), productWith(pre + "000002")}).data(), pre + "000003");
  // A rest beyond 64 bits is no number at all, never a wrapped one.
  EXPECT_EQ(nextStoreBarcode(pre, {productWith(pre + "99999999999999999999")}).data(), pre + "000001");
  // 1000000 does parse, but its successor no longer fits the six digits, so the call fails rather
  // than return a longer code.
  const auto full = nextStoreBarcode(pre, {productWith(pre + "1000000")});
  ASSERT_TRUE(full.isFailure());
  EXPECT_EQ(full.error().message, QStringLiteral("Barcode limit reached for this account."));
}

TEST(ProductUnits, OnlyExactKnownNamesMap) {
  // Text without an exact match falls back to piece, as null does; for wholesale units the
  // fallback is carton.
  EXPECT_EQ(normaliseRetailUnit(QStringLiteral("Kilogramme")), QStringLiteral("piece"));
  EXPECT_EQ(normaliseRetailUnit(QStringLiteral("Kg")), QStringLiteral("piece"));
  EXPECT_EQ(normaliseRetailUnit(QStringLiteral("كغ")), QStringLiteral("kilogram"));
  EXPECT_EQ(normaliseRetailUnit(std::nullopt), QStringLiteral("piece"));
  // The Arabic and the Latin spelling sound alike but map to different units, so they must not be
  // merged.
  EXPECT_EQ(normaliseWholesaleUnit(QStringLiteral("باك")), QStringLiteral("bundle"));
  EXPECT_EQ(normaliseWholesaleUnit(QStringLiteral("Pack")), QStringLiteral("pack"));
  EXPECT_EQ(normaliseWholesaleUnit(QStringLiteral("Paquet")), QStringLiteral("carton"));
  EXPECT_EQ(normaliseWholesaleUnit(QString()), QStringLiteral("carton"));
}

// Runs the form over the real repository and counts the reloads it asks for.
class ProductFormTest : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    // Has to follow the base SetUp, which has just switched cloud mode on.
    syncedClock->setCloudModeActive(false);
    ProductFormDeps deps;
    deps.repository = products;
    // Read at each call, so a test signs the owner out by resetting the field.
    deps.ownerId = [this] { return owner; };
    deps.refreshList = [this] { ++listReloads; };
    deps.refreshDependents = [this] { ++dependentReloads; };
    form = std::make_unique<ProductFormNotifier>(deps);
  }
  std::optional<QString> owner = kOwner;
  int listReloads = 0;
  int dependentReloads = 0;
  // Declared last and so destroyed first, before the counters its callbacks write to.
  std::unique_ptr<ProductFormNotifier> form;
};

TEST_F(ProductFormTest, PackPriceArithmeticAndValidity) {
  ASSERT_TRUE(form->loadProduct(std::nullopt).isSuccess());
  EXPECT_EQ(form->state().stock, 0);
  EXPECT_FALSE(isProductFormValid(form->state()));
  form->setName(QStringLiteral("  "));
  form->setPrice(QStringLiteral("100"));
  EXPECT_FALSE(isProductFormValid(form->state()));  // blank name
  form->setName(QStringLiteral("Tea"));
  EXPECT_TRUE(isProductFormValid(form->state()));
  // Bad input must not leave the earlier valid 100 in force. The last text is too large for 64
  // bits.
  for (const char* bad : {"0", "", "12a", "99999999999999999999"}) {
    form->setPrice(QString::fromLatin1(bad));
    EXPECT_FALSE(isProductFormValid(form->state())) << bad;
  }
  // The unit price is the pack price over the quantity, rounded to nearest: 1000 / 3 = 333.3 gives
  // 333 and 1001 / 2 = 500.5 gives 501. An empty or zero quantity counts as one, and an empty pack
  // price clears the unit price.
  const struct {
    const char* quantity;
    const char* pack;
    std::optional<qint64> unit;
  } cases[] = {{"3", "1000", 333}, {"2", "1001", 501}, {"", "500", 500},
               {"0", "500", 500},  {"1", "500", 500},  {"3", "", std::nullopt}};
  for (const auto& c : cases) {
    form->setWholesaleQuantity(QString::fromLatin1(c.quantity));
    EXPECT_EQ(form->setPackPrice(QString::fromLatin1(c.pack)), c.unit) << c.pack << "/" << c.quantity;
    EXPECT_EQ(form->state().wholesalePrice, c.unit);
  }
  // The other way round, the unit price is what is kept and the pack price follows from it: 50 x 6
  // = 300, then 50 x 12 = 600.
  form->setWholesalePrice(QStringLiteral("50"));
  form->setWholesaleQuantity(QStringLiteral("6"));
  EXPECT_EQ(packPriceText(form->state()), QStringLiteral("300"));
  form->setWholesaleQuantity(QStringLiteral("12"));
  EXPECT_EQ(packPriceText(form->state()), QStringLiteral("600"));
  EXPECT_EQ(form->state().wholesalePrice, 50);
}

TEST_F(ProductFormTest, CreateChecksBarcodesAndSavesTrimmedTexts) {
  create(product(QStringLiteral("Milk"), QStringLiteral("123")));
  form->loadProduct(std::nullopt);
  form->setName(QStringLiteral("  Juice "));
  form->setPrice(QStringLiteral("80"));
  // Trimmed before the comparison, so it clashes with the plain 555 below.
  form->setBarcode(QStringLiteral(" 555 "));
  form->setBarcode2(QStringLiteral("555"));
  EXPECT_EQ(form->createProduct().error().message, QStringLiteral("The two barcodes of a product must be different"));
  // A second barcode is also checked against the first barcodes of other products.
  form->setBarcode2(QStringLiteral("123"));
  EXPECT_EQ(form->createProduct().error().message, QStringLiteral("Barcode 123 already used by product: Milk"));
  form->setBarcode2(QString());
  const auto created = form->createProduct();
  ASSERT_TRUE(created.isSuccess());
  const ProductModel row = stored(created.data());
  EXPECT_EQ(row.name, QStringLiteral("Juice"));
  EXPECT_EQ(row.barcode, QStringLiteral("555"));
  EXPECT_EQ(row.stock, 0);
  // createProduct has run three times by now, refused twice and successful once.
  EXPECT_EQ(listReloads, 3);
  owner.reset();
  EXPECT_TRUE(form->createProduct().error().is(AccessError::unauthenticated));
}

TEST_F(ProductFormTest, UpdateKeepsStoredCountsAndCostAndComparesWithStoredPrices) {
  Product p = product(QStringLiteral("Rice"), QStringLiteral("9"), 20);
  p.retailUnit = QStringLiteral("Kilogramme");
  const qint64 id = create(p);
  // Written by SQL, past the repository, so the form loads a row that already has a cost and
  // sales.
  db.run(QStringLiteral("UPDATE \"Product\" SET \"averageCost\" = 60, \"sold\" = 4 WHERE \"id\" = ?"), {id});
  ASSERT_TRUE(form->loadProduct(id).isSuccess());
  EXPECT_EQ(normaliseRetailUnit(form->state().retailUnit), QStringLiteral("piece"));
  // 300 is three times the stored 100 and above the cost 60, which leaves one issue.
  form->setPrice(QStringLiteral("300"));
  ASSERT_EQ(form->priceIssues().size(), 1);
  EXPECT_EQ(form->priceIssues().first().kind, PriceIssueKind::tooHigh);
  // A sale on another device meanwhile.
  db.run(QStringLiteral("UPDATE \"Product\" SET \"stock\" = 15, \"sold\" = 9 WHERE \"id\" = ?"), {id});
  // The form was loaded with stock 20 and sold 4. Saving it must change the price without writing
  // those old counts over the 15 and 9 now in the row.
  ASSERT_TRUE(form->saveChanges(id).isSuccess());
  const ProductModel row = stored(id);
  EXPECT_EQ(row.price, 300);
  EXPECT_EQ(row.stock, 15);
  EXPECT_EQ(row.sold, 9);
  EXPECT_EQ(row.averageCost, 60);
  EXPECT_EQ(row.barcode, QStringLiteral("9"));  // its own barcode passes the check
  EXPECT_EQ(dependentReloads, 1);
}

TEST_F(ProductFormTest, GeneratedBarcodeGoesIntoTheForm) {
  const QString pre = storeBarcodePrefix(kOwner);
  // Uses the owner's own prefix, so its number 41 is the one to count on from.
  create(product(QStringLiteral("A"), pre + QStringLiteral("000041")));
  form->loadProduct(std::nullopt);
  const auto code = form->generateBarcode();
  ASSERT_TRUE(code.isSuccess());
  EXPECT_EQ(code.data(), pre + QStringLiteral("000042"));
  EXPECT_EQ(form->state().barcode, code.data());
}

TEST_F(ProductFormTest, ResetForNextProductKeepsUnitsAndCategory) {
  form->loadProduct(std::nullopt);
  form->setName(QStringLiteral("X"));
  form->setRetailUnit(QStringLiteral("gram"));
  form->setWholesaleUnit(QStringLiteral("box"));
  // No category 77 exists in the database; the form holds the bare id without looking it up.
  form->setCategory(77);
  form->setPickedImage(QStringLiteral("/tmp/a.png"));
  form->resetForNextProduct();
  EXPECT_EQ(form->state().retailUnit, QStringLiteral("gram"));
  EXPECT_EQ(form->state().wholesaleUnit, QStringLiteral("box"));
  EXPECT_EQ(form->state().categoryId, 77);
  EXPECT_EQ(form->state().stock, 0);
  // The name is unset rather than an empty text, as in a form just opened.
  EXPECT_FALSE(form->state().name);
  EXPECT_FALSE(form->state().pickedImage);
  form->setCategory(std::nullopt);
  EXPECT_FALSE(form->state().categoryId);
}

}  // namespace
}  // namespace pos::test
