// The product picker's pages and its Enter key.

#include "sales_fixture.h"

#include "catalog/product_repository.h"
#include "sales/product_picker_model.h"
#include "support/screen_support.h"

namespace pos::test {
namespace {

// Runs the picker model on real product search and barcode lookup over the fixture's database,
// with a default cloud gate. The two lookups are put into the services before the picker is built
// from them. What the picker chooses reaches a callback that notes the name and accepts it, so the
// tests read the outcome from that list and from the picker's state.
class PickerTest : public SalesFixture {
 protected:
  void SetUp() override {
    SalesFixture::SetUp();
    auto products = std::make_shared<ProductRepositoryImpl>(CloudGate{}, std::make_shared<ProductLocalDataSource>(db));
    services.searchProducts = productSearchOf(products);
    services.findByBarcode = barcodeLookupOf(products);
    picker = std::make_unique<ProductPickerModel>(services, [this](const Product& p) {
      picked << p.name;
      return true;
    });
  }
  std::unique_ptr<ProductPickerModel> picker;
  QStringList picked;
};

TEST_F(PickerTest, PagesOfFortyAndEnter) {
  // With the water below, 41 products match "cola", one more than a page holds.
  for (int i = 0; i < 40; ++i) addProduct(QStringLiteral("Cola %1").arg(i), 5);
  const qint64 water = addProduct(QStringLiteral("Water"), 5);
  db.run(QStringLiteral("UPDATE \"Product\" SET barcode = 'Cola 7' WHERE id = ?"), {water});
  // The text is both the water's barcode and the name of a cola, so the result shows which lookup
  // goes first.
  picker->submitSearch(QStringLiteral("Cola 7"));  // a barcode wins over the names
  EXPECT_EQ(picked, QStringList{"Water"});

  // Typed text is searched with a delay, hence the wait; its result is dropped because the next
  // check reports a timeout anyway.
  picker->searchTextChanged(QStringLiteral("cola"));
  (void)test::waitUntil([&] { return picker->state().products.size() == 40; }, 5000);
  EXPECT_EQ(picker->state().products.size(), 40);
  EXPECT_TRUE(picker->state().hasMore);
  picker->loadMore();
  EXPECT_FALSE(picker->state().hasMore);
  EXPECT_EQ(picker->state().products.size(), 41) << "the 40 colas and the water whose barcode says cola";

  // Cola 1 and Cola 10 to 19 match, so Enter has no single product to choose.
  EXPECT_FALSE(picker->submitSearch(QStringLiteral("cola 1")));  // 11 matches: nothing picked
  // One match is enough for Enter to pick it, whatever the letter case, and the query is then
  // cleared.
  EXPECT_TRUE(picker->submitSearch(QStringLiteral("cola 39")));
  EXPECT_EQ(picked.last(), "Cola 39");
  EXPECT_TRUE(picker->state().query.isEmpty());
}

}  // namespace
}  // namespace pos::test
