// The state holders of the catalog screens: product rules, the paged product
// list and its stale answers, the picker's search, paging and Enter, the scan
// page's lookups, and camera decoding.

#include "catalog_screens_fixture.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <QImage>

#include "catalog/product_search_index.h"
#include "catalog/screens/barcode_source.h"
#include "catalog/screens/product_detail_notifier.h"
#include "catalog/screens/product_picker_controller.h"
#include "catalog/screens/product_scan_controller.h"
#include "data/db/read_worker.h"
#include "support/screen_support.h"

using namespace pos;
using pos::test::CatalogScreensFixture;

namespace {

Product stocked(qint64 stock, qint64 threshold) {
  Product p;
  p.stock = stock;
  p.lowStockThreshold = threshold;
  return p;
}

// Holds every answer until the test releases it, in any order.
struct DeferredFetch {
  struct Call {
    ListQuery query;
    ProductPageReply reply;
  };
  // Kept in the order asked, so calls[2] is the third request even when it is answered first.
  std::vector<Call> calls;
  // The returned function points back at this object, so the fetch has to be declared before the
  // list or picker that uses it.
  ProductPageFetch fn() {
    return [this](const ListQuery& q, ProductPageReply r) { calls.push_back({q, std::move(r)}); };
  }
  // Ids start at 1 and names at 0: page(100, 2) gives ids 101 and 102, named p100 and p101. Asking
  // for the same range twice gives the same ids, which is how the tests make duplicates.
  static QList<Product> page(int from, int n) {
    QList<Product> out;
    for (int i = from; i < from + n; ++i) {
      Product p;
      p.id = i + 1;
      p.name = QStringLiteral("p%1").arg(i);
      out << p;
    }
    return out;
  }
};

}  // namespace

TEST(CatalogProductRules, StockLevelAndCapital) {
  struct Case {
    qint64 stock, threshold;
    ProductStockLevel level;
  };
  // Stock at or below zero is out whatever the threshold (0/3, -3/0). Above zero, stock equal to
  // the threshold is already low (5/5, 1/1), and one more is ok (11/10).
  for (const Case& c :
       {Case{5, 5, ProductStockLevel::low}, Case{5, 0, ProductStockLevel::ok}, Case{0, 3, ProductStockLevel::out},
        Case{-3, 0, ProductStockLevel::out}, Case{11, 10, ProductStockLevel::ok}, Case{1, 1, ProductStockLevel::low}}) {
    EXPECT_EQ(productStockLevel(stocked(c.stock, c.threshold)), c.level) << c.stock << "/" << c.threshold;
  }
  Product p;
  p.stock = 4;
  p.purchasePrice = 120;
  // An average cost of 0 means none is known, and the purchase price is used: 4 * 120 = 480. Once
  // it is set it wins: 4 * 95 = 380.
  p.averageCost = 0;
  EXPECT_EQ(productCapital(p), 480);
  p.averageCost = 95;
  EXPECT_EQ(productCapital(p), 380);
}

TEST(CatalogProductRules, PackSizeAndDetailPackPrice) {
  Product p;
  p.wholesalePrice = 40;
  // A wholesale quantity of 1 is no pack, so the carton's 12 is taken and the pack price is 12 *
  // 40 = 480.
  p.wholesaleQuantity = 1;
  p.quantityInCarton = 12;
  EXPECT_EQ(productPackSize(p), 12);
  EXPECT_EQ(detailPackPrice(p), std::optional<qint64>(480));
  p.wholesalePrice = 0;
  EXPECT_EQ(detailPackPrice(p), std::nullopt);
  // A real wholesale quantity goes before the carton: 6, not 24.
  p.wholesaleQuantity = 6;
  p.quantityInCarton = 24;
  EXPECT_EQ(productPackSize(p), 6);
}

TEST_F(CatalogScreensFixture, ProductListPagesByThirtyWithoutDuplicates) {
  // Two padded digits give Item 00 to Item 69, so that "Item 0" further down matches exactly the
  // ten names from 00 to 09.
  for (int i = 0; i < 70; ++i) create(product(QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0'))));
  productList->reloadProductList();
  ASSERT_TRUE(productList->state().products);
  EXPECT_EQ(productList->state().products->size(), 30);
  EXPECT_TRUE(productList->state().hasMore);
  // The fetch answers at once, so two calls in a row load two pages: 30, then 60, then 70. The
  // last page holds 10 rows, fewer than a full one, and that ends the paging.
  productList->loadMore();
  productList->loadMore();
  EXPECT_EQ(productList->state().products->size(), 70);
  EXPECT_FALSE(productList->state().hasMore);
  // The size alone would also be 70 if one row came twice and another were missing; the set of ids
  // tells the two apart.
  QSet<qint64> ids;
  for (const Product& p : *productList->state().products) ids.insert(*p.id);
  EXPECT_EQ(ids.size(), 70);

  // Searching keeps the filters; a text that matches nothing gives an empty page.
  productList->setQuery(QStringLiteral("  Item 0  "));
  EXPECT_EQ(productList->state().query, QStringLiteral("Item 0"));
  EXPECT_EQ(productList->state().products->size(), 10);
  // Taken after the trimmed search, so the comparison below sees just the load that a repeated
  // text might start.
  const int loads = productList->loadCounter();
  productList->setQuery(QStringLiteral("Item 0"));
  EXPECT_EQ(productList->loadCounter(), loads) << "the same text while loaded does not search again";
}

TEST_F(CatalogScreensFixture, ProductListNextPageOfKnownProductsEndsPaging) {
  DeferredFetch fetch;
  ProductListNotifier list(fetch.fn(), [] { return std::optional<QString>(QStringLiteral("o")); });
  list.load(std::nullopt, {});
  fetch.calls.back().reply(Success(DeferredFetch::page(0, 30)));
  EXPECT_TRUE(list.state().hasMore) << "a full first page may have a next one";
  list.loadMore();
  EXPECT_EQ(fetch.calls.back().query.offset, std::optional<int>(30));
  // The page is full, but its 30 ids are already in the list. Nothing is added, and paging has to
  // stop there: the offset follows the rows held, so it would stay at 30 and the same page would
  // be asked for again and again.
  fetch.calls.back().reply(Success(DeferredFetch::page(0, 30)));
  EXPECT_EQ(list.state().products->size(), 30);
  EXPECT_FALSE(list.state().hasMore);
}

TEST_F(CatalogScreensFixture, ProductListDropsStaleAnswers) {
  DeferredFetch fetch;
  ProductListNotifier list(fetch.fn(), [] { return std::optional<QString>(QStringLiteral("o")); });
  list.load(std::nullopt, {});
  fetch.calls[0].reply(Success(DeferredFetch::page(0, 30)));
  list.loadMore();                                // call 1: next page of the old search
  list.load(std::nullopt, QStringLiteral("a"));   // call 2
  list.load(std::nullopt, QStringLiteral("ab"));  // call 3
  // The newest search is answered first and the older ones after it. Each late answer carries rows
  // of its own (p200 on, p30 on), so one that slipped through would change the size or the first
  // name checked below.
  fetch.calls[3].reply(Success(DeferredFetch::page(100, 2)));
  fetch.calls[2].reply(Success(DeferredFetch::page(200, 5)));  // late answer of "a"
  fetch.calls[1].reply(Success(DeferredFetch::page(30, 30)));  // late next page
  EXPECT_EQ(list.state().query, QStringLiteral("ab"));
  ASSERT_EQ(list.state().products->size(), 2);
  EXPECT_EQ(list.state().products->first().name, QStringLiteral("p100"));
  EXPECT_FALSE(list.state().isLoading);

  // A failure keeps the products shown and stops paging.
  list.refresh();
  fetch.calls.back().reply(Failure(QStringLiteral("disk I/O error")));
  EXPECT_EQ(list.state().products->size(), 2);
  EXPECT_FALSE(list.state().hasMore);
  EXPECT_EQ(list.state().error, std::optional<QString>(QStringLiteral("disk I/O error")));
}

// The products page's fetch: a text the ready search index narrows answers
// at once; the first page without filters, a text the index cannot narrow
// yet (not built, too short) or a category is read on the read worker and
// answers later; either way the rows are the ones the search in place gives.
TEST_F(CatalogScreensFixture, ProductListScansOnTheReadWorkerUntilTheIndexNarrows) {
  const qint64 drinks = createCategory(QStringLiteral("Boissons"), 0xFF2196F3);
  for (int i = 0; i < 70; ++i) {
    Product p = product(QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')));
    // Every fifth product, 14 of the 70, which is less than a page.
    if (i % 5 == 0) p.categoryId = drinks;
    create(p);
  }
  std::shared_ptr<ReadWorker> reads = ReadWorker::makeFor(db);
  auto owner = [this] { return env.ownerId(); };
  // The worker is handed over through a function, so the fetch asks for it when it needs it. The
  // fixture's productList searches the same repository in place and serves as the reference.
  ProductListNotifier list(productListFetchOf(products, [reads] { return reads; }), owner);
  // A list and not a set, so that comparing two results also compares their order.
  const auto ids = [](const ProductListNotifier& l) {
    QList<qint64> out;
    for (const Product& p : l.state().products.value_or(QList<Product>())) out << p.id.value_or(0);
    return out;
  };
  struct Case {
    const char* what;
    std::optional<qint64> category;
    QString text;
    bool later;
  };
  const auto check = [&](const Case& c) {
    SCOPED_TRACE(c.what);
    list.load(c.category, c.text);
    // Read before the event loop turns again: still loading means the search went to the worker,
    // finished means it was answered inside load().
    EXPECT_EQ(list.state().isLoading, c.later);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.state().isLoading; }, 5000));
    productList->load(c.category, c.text);
    ASSERT_FALSE(productList->state().isLoading);
    EXPECT_EQ(ids(list), ids(*productList));
    // Two empty results would be equal too, and the comparison above would then prove nothing.
    EXPECT_FALSE(ids(list).isEmpty());
  };
  const Case withoutIndex[] = {
      {"no text, no category", std::nullopt, QString(), true},
      {"a text, the index not built", std::nullopt, QStringLiteral("Item 1"), true},
      {"a short text", std::nullopt, QStringLiteral("m"), true},
      {"a category", drinks, QString(), true},
  };
  for (const Case& c : withoutIndex) check(c);
  // A next page follows the same way.
  list.load(std::nullopt, QStringLiteral("item"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list.state().isLoading; }, 5000));
  list.loadMore();
  EXPECT_TRUE(list.state().isLoadingMore);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list.state().isLoadingMore; }, 5000));
  EXPECT_EQ(list.state().products->size(), 60);

  ProductSearchIndex index(db, dir.path(), reads);
  products->local().useSearchIndex(&index);
  // The index is built in the background, hence the long wait for isReady(). Until then a text
  // goes to the worker, as the cases above showed for the same "Item 1" that is answered at once
  // below.
  index.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return index.isReady(); }, 20000));
  const Case withIndex[] = {
      {"a text the ready index narrows", std::nullopt, QStringLiteral("Item 1"), false},
      {"a short text, even so", std::nullopt, QStringLiteral("m"), true},
  };
  for (const Case& c : withIndex) check(c);
  // The index is a local of this test while the repository belongs to the fixture and lives
  // longer, so the pointer is taken back before the index is destroyed.
  products->local().useSearchIndex(nullptr);
}

TEST_F(CatalogScreensFixture, ProductListWithoutSessionFails) {
  session = SessionState::signedOut();
  productList->reloadProductList();
  EXPECT_EQ(productList->state().error, std::optional<QString>(QStringLiteral("Unauthenticated!")));
  // The list is set and empty, not unset: the screen can tell a load that ended in an error from
  // one that has not run.
  EXPECT_TRUE(productList->state().products && productList->state().products->isEmpty());
}

TEST(CatalogGridView, ToggleIsStoredAndReadBack) {
  InMemoryPreferences prefs;
  {
    ProductsGridViewNotifier grid(&prefs);
    EXPECT_FALSE(grid.isGrid());
    grid.toggle();
    EXPECT_TRUE(grid.isGrid());
  }
  // The first holder is gone by now, so the value can come only from the preferences.
  ProductsGridViewNotifier again(&prefs);
  EXPECT_TRUE(again.isGrid());
}

class PickerTest : public CatalogScreensFixture {
 protected:
  // Without a fetch the picker reads the real repository, which answers at once. A test that needs
  // to control when answers arrive passes a DeferredFetch's function.
  std::unique_ptr<ProductPickerController> makePicker(ProductPageFetch fetch = {}) {
    ProductPickerDeps deps;
    deps.fetch = fetch ? fetch : productPageFetchOf(products);
    deps.findByBarcode = [this](const QString& o, const QString& c) {
      ++barcodeLookups;
      return products->findByBarcode(o, c);
    };
    deps.ownerId = [this] { return env.ownerId(); };
    return std::make_unique<ProductPickerController>(deps);
  }
  int barcodeLookups = 0;
};

TEST_F(PickerTest, PagesByFortyUntilNothingIsLeft) {
  for (int i = 0; i < 100; ++i) create(product(QStringLiteral("P%1").arg(i)));
  // A hundred products make pages of 40, 40 and 20.
  auto picker = makePicker();
  picker->loadPage();
  EXPECT_EQ(picker->state().products->size(), 40);
  picker->loadMore();
  EXPECT_EQ(picker->state().products->size(), 80);
  picker->loadMore();
  EXPECT_EQ(picker->state().products->size(), 100);
  EXPECT_FALSE(picker->state().hasMore);
  EXPECT_FALSE(picker->canLoadMore());
  // A refresh keeps the rows already held.
  picker->loadPage(true);
  EXPECT_EQ(picker->state().products->size(), 100);
}

TEST_F(PickerTest, TypingWithinTheDelayStartsOneSearch) {
  create(product(QStringLiteral("Cola"), 100, 5, QStringLiteral("111")));
  int searches = 0;
  auto base = productPageFetchOf(products);
  auto picker = makePicker([&](const ListQuery& q, ProductPageReply r) {
    ++searches;
    base(q, std::move(r));
  });
  picker->loadPage();
  // The first page also went through the counting fetch; from here on just the typed searches
  // count.
  searches = 0;
  picker->onSearchTextChanged(QStringLiteral("c"));
  QTest::qWait(ProductPickerController::kSearchDelayMs / 3);  // a typing gap, shorter than the delay
  picker->onSearchTextChanged(QStringLiteral("co"));
  QTest::qWait(ProductPickerController::kSearchDelayMs / 3);  // another gap
  picker->onSearchTextChanged(QStringLiteral("col"));
  // One search once the last keystroke's delay passed, and no second after it.
  ASSERT_TRUE(test::waitUntil([&] { return searches > 0; }, 10 * ProductPickerController::kSearchDelayMs));
  EXPECT_TRUE(test::neverWithin([&] { return searches > 1; }, ProductPickerController::kSearchDelayMs));
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(picker->state().query, QStringLiteral("col"));
}

TEST_F(PickerTest, EnterPicksByBarcodeOrTheOnlyMatch) {
  const qint64 cola = create(product(QStringLiteral("Cola 1L"), 100, 5, QStringLiteral("111")));
  Product water = product(QStringLiteral("Water"), 40, 5, QStringLiteral("222"));
  // The code sits in the second barcode field, and no name contains it, so a pick for "999" has to
  // come from the barcode lookup.
  water.barcode2 = QStringLiteral("999");
  const qint64 waterId = create(water);
  create(product(QStringLiteral("Juice apple")));
  create(product(QStringLiteral("Juice orange")));
  auto picker = makePicker();
  picker->loadPage();

  std::optional<Product> picked;
  auto submit = [&](const QString& text) {
    // Cleared first, so that a product picked by the previous submit cannot pass for this one's.
    picked.reset();
    picker->submitSearch(text, [&](std::optional<Product> p) { picked = p; });
  };
  submit(QStringLiteral("999"));
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->id, std::optional<qint64>(waterId)) << "a second barcode picks at once";
  submit(QStringLiteral("cola"));
  ASSERT_TRUE(picked) << "the only match with no further page is picked";
  EXPECT_EQ(picked->id, std::optional<qint64>(cola));
  submit(QStringLiteral("juice"));
  EXPECT_FALSE(picked) << "two matches are only shown";
  EXPECT_EQ(picker->visibleProducts().size(), 2);
  // Blank text picks nothing, although products are on show.
  submit(QStringLiteral("   "));
  EXPECT_FALSE(picked);
}

TEST_F(PickerTest, NextPageAskedBeforeANewSearchIsDropped) {
  DeferredFetch fetch;
  auto picker = makePicker(fetch.fn());
  picker->loadPage();
  fetch.calls[0].reply(Success(DeferredFetch::page(0, 40)));
  picker->loadMore();
  picker->selectCategory(7);
  // The next page of the old search arrives while the category's first page is still awaited. It
  // must neither add rows nor end the loading state, which belongs to calls[2].
  fetch.calls[1].reply(Success(DeferredFetch::page(40, 40)));
  EXPECT_TRUE(picker->state().loading);
  fetch.calls[2].reply(Success(DeferredFetch::page(500, 3)));
  EXPECT_EQ(picker->state().products->size(), 3);
  EXPECT_EQ(fetch.calls[2].query.filter, std::optional<qint64>(7));
}

// Pages answer later (the read worker): a next page on its way when a sale
// refreshes the list is dropped and asked again after the refresh, one asked
// during the refresh waits for it (a page asked then would replace the
// refresh on the worker), and an Enter takes only the rows of its own text —
// a refresh asked meanwhile answers for it, another search or a failure
// picks nothing.
TEST_F(PickerTest, LaterAnswersNeitherStallNextPagesNorPickAnotherTextsRow) {
  DeferredFetch fetch;
  auto picker = makePicker(fetch.fn());
  picker->loadPage();
  fetch.calls[0].reply(Success(DeferredFetch::page(0, 40)));
  picker->loadMore();
  ASSERT_TRUE(picker->state().loadingMore);
  picker->loadPage(true);  // a sale refreshed the list
  EXPECT_FALSE(picker->state().loadingMore);
  EXPECT_FALSE(picker->canLoadMore());
  // By index: calls[0] is the first page, calls[1] the next page dropped by the refresh, calls[2]
  // the refresh. Its answer makes the picker ask for the next page again, as calls[3].
  fetch.calls[2].reply(Success(DeferredFetch::page(0, 40)));
  ASSERT_EQ(fetch.calls.size(), 4u) << "the dropped next page is asked again";
  EXPECT_EQ(fetch.calls[3].query.offset, std::optional<int>(40));
  fetch.calls[1].reply(Success(DeferredFetch::page(40, 40)));  // the dropped one
  // Still 40: the rows of calls[1] are the right ones, but they answer a request already given up.
  // Accepting them would bring the same 40 rows twice once calls[3] answers.
  EXPECT_EQ(picker->state().products->size(), 40);
  fetch.calls[3].reply(Success(DeferredFetch::page(40, 40)));
  EXPECT_EQ(picker->state().products->size(), 80);
  picker->loadPage(true);
  picker->loadMore();  // scrolled to the end meanwhile
  // loadMore() sent nothing, since the refresh is calls[4]. The wish is remembered and sent when
  // the refresh answers, at offset 80, the number of rows then held.
  ASSERT_EQ(fetch.calls.size(), 5u);
  fetch.calls[4].reply(Success(DeferredFetch::page(0, 80)));
  ASSERT_EQ(fetch.calls.size(), 6u);
  EXPECT_EQ(fetch.calls[5].query.offset, std::optional<int>(80));
  fetch.calls[5].reply(Success(DeferredFetch::page(80, 40)));
  EXPECT_EQ(picker->state().products->size(), 120);

  struct Case {
    const char* what;
    bool refreshFirst;  // a refresh is asked before the Enter's search answers
    bool otherSearch;   // another text is searched before it answers
    bool fails;         // the answer that comes is a failure
    bool picked;
  };
  const Case cases[] = {
      {"its own answer", false, false, false, true},
      {"a refresh answers for it", true, false, false, true},
      {"another text searched first", false, true, false, false},
      {"the refresh fails", true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fetch.calls.clear();
    picker->clearSearch();
    // Clearing may or may not start a search, depending on the case before. If it did, it is
    // answered with a full page, so that each case starts from a settled list of 40 rows, and the
    // calls are emptied so that the Enter's search is the first one counted.
    if (!fetch.calls.empty()) fetch.calls.back().reply(Success(DeferredFetch::page(0, 40)));
    fetch.calls.clear();
    // Counts the callbacks, because an Enter has to be answered exactly once, also when it picks
    // nothing.
    int answers = 0;
    std::optional<Product> picked;
    picker->submitSearch(QStringLiteral("p7"), [&](std::optional<Product> p) {
      ++answers;
      picked = p;
    });
    ASSERT_EQ(fetch.calls.size(), 1u);
    EXPECT_EQ(answers, 0) << "nothing is picked from the rows of the text before";
    if (c.refreshFirst) picker->loadPage(true);
    if (c.otherSearch) picker->searchNow(QStringLiteral("p8"));
    // Answered in the order asked, all with the same reply. In the second case the Enter's own
    // search comes first and is stale; the refresh after it delivers p7. In the third, both
    // replies hold one row, yet nothing is picked, because the text is now p8.
    for (auto& call : fetch.calls) {
      if (c.fails)
        call.reply(Failure(QStringLiteral("busy")));
      else
        call.reply(Success(DeferredFetch::page(7, 1)));
    }
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(picked.has_value(), c.picked);
  }
}

TEST_F(PickerTest, SupplierProductsFilterWithoutASearch) {
  ProductPickerDeps deps;
  deps.fetch = productPageFetchOf(products);
  deps.ownerId = [this] { return env.ownerId(); };
  QString supplier = QStringLiteral("Atlas");
  deps.cartSupplierName = [&] { return std::optional<QString>(supplier); };
  // Replies at once with two unsaved products, whatever supplier is asked for. There is no lookup
  // by barcode in these deps.
  deps.supplierProducts = [this](const QString&, const QString&, std::function<void(QList<Product>)> reply) {
    reply({product(QStringLiteral("Semolina")), product(QStringLiteral("Sugar"))});
  };
  ProductPickerController picker(deps);
  picker.loadSupplierProducts(supplier);
  EXPECT_TRUE(picker.state().supplierOnly);
  // The text narrows the supplier's rows already held: "sug" keeps Sugar and drops Semolina. It
  // takes effect after the typing delay, hence the wait.
  picker.onSearchTextChanged(QStringLiteral("sug"));
  (void)test::waitUntil([&] { return picker.visibleProducts().size() == 1; },
                        10 * ProductPickerController::kSearchDelayMs);
  // The wait above discards its result, so this is the check that reports a filter that did not
  // come.
  ASSERT_EQ(picker.visibleProducts().size(), 1);
  EXPECT_EQ(picker.visibleProducts().first().name, QStringLiteral("Sugar"));
  // Choosing a category, even none, leaves the supplier's products and goes back to the normal
  // list.
  picker.selectCategory(std::nullopt);
  EXPECT_FALSE(picker.state().supplierOnly);
}

TEST_F(CatalogScreensFixture, ScanLooksAKnownCodeUpOnceAndHandsUnknownOnesBack) {
  create(product(QStringLiteral("Milk"), 90, 4, QStringLiteral("613")));
  int lookups = 0;
  ProductScanController scan(
      [&](const QString& o, const QString& c) {
        ++lookups;
        return products->findByBarcode(o, c);
      },
      [this] { return env.ownerId(); });
  QStringList found, unknown;
  QObject::connect(&scan, &ProductScanController::productFound, [&](const Product& p) { found << p.name; });
  QObject::connect(&scan, &ProductScanController::unknownCode, [&](const QString& c) { unknown << c; });

  // One frame can hold several codes. The empty one is skipped and 613 is looked up.
  scan.onDetect({QString(), QStringLiteral("613")});
  // The camera sees the same code frame after frame, so a repeat of the last one is ignored until
  // clearLastCode().
  scan.onDetect({QStringLiteral("613")});
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(found, QStringList{QStringLiteral("Milk")});
  scan.clearLastCode();  // "close" of the sheet
  scan.onDetect({QStringLiteral("613")});
  EXPECT_EQ(found.size(), 2);
  scan.onDetect({QString(), QString()});
  // One lookup for the first 613 and one after the clearing; the repeat and the empty codes added
  // none.
  EXPECT_EQ(lookups, 2) << "codes without text do nothing";
  // The lookup succeeds without finding a product, which is reported as unknownCode and leaves
  // found as it was.
  scan.onDetect({QStringLiteral("4000")});
  EXPECT_EQ(unknown, QStringList{QStringLiteral("4000")});
}

TEST_F(CatalogScreensFixture, ScanIgnoresCodesWhileALookupRuns) {
  // The lookup has to call the controller that is being constructed with it, so it goes through a
  // pointer set right after. Nothing is looked up before the first onDetect(), so the pointer is
  // not read while null.
  ProductScanController* self = nullptr;
  QStringList asked;
  ProductScanController scan(
      [&](const QString&, const QString& c) -> Result<std::optional<Product>> {
        asked << c;
        // Runs on the stack of the first onDetect(), so the controller has to mark itself busy
        // before it calls the lookup. Otherwise "second" would appear in asked.
        self->onDetect({QStringLiteral("second")});  // arrives during the lookup
        return Failure(QStringLiteral("offline"));
      },
      [this] { return env.ownerId(); });
  self = &scan;
  scan.onDetect({QStringLiteral("first")});
  EXPECT_EQ(asked, QStringList{QStringLiteral("first")});
  // A failure does not forget the code: a camera still pointed at it would otherwise repeat the
  // failing lookup with each frame. Busy is released all the same, so that another code can
  // follow.
  scan.onDetect({QStringLiteral("first")});
  EXPECT_EQ(asked.size(), 1) << "a failed code stays the last one";
  EXPECT_FALSE(scan.busy());
}

TEST(CatalogBarcodeDecoding, ReadsAPrintedCode) {
  const ZXing::BitMatrix bits =
      ZXing::MultiFormatWriter(ZXing::BarcodeFormat::EAN13).encode(std::string("5901234123457"), 400, 160);
  // Twenty white pixels are left on each side, 40 in both dimensions, because a reader needs a
  // light margin to find where the bars begin and end. The bars are drawn shifted by the same 20.
  QImage image(bits.width() + 40, bits.height() + 40, QImage::Format_Grayscale8);
  image.fill(255);
  for (int y = 0; y < bits.height(); ++y)
    for (int x = 0; x < bits.width(); ++x)
      if (bits.get(x, y)) image.setPixel(x + 20, y + 20, qRgb(0, 0, 0));
  EXPECT_EQ(decodeBarcodes(image), QStringList{QStringLiteral("5901234123457")});
  // An image without a code gives an empty list. It also has another pixel format than the one
  // above.
  QImage blank(200, 200, QImage::Format_RGB32);
  blank.fill(Qt::white);
  EXPECT_TRUE(decodeBarcodes(blank).isEmpty());
}
