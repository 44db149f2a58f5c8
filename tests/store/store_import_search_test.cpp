// A store file imported through the store data dialog of the running program
// is written on the import's own connection, which the product search index's
// triggers never see. Its products must still be found by the search at once,
// through the index, by name and by barcode: a shop that moves its store to a
// new computer searches the till right after the import.

#include "support/running_app.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QPointer>
#include <QRadioButton>
#include <QTest>

#include "catalog/product_local_data_source.h"
#include "catalog/product_repository.h"
#include "catalog/product_search_index.h"
#include "catalog/screens/catalog_scope.h"
#include "catalog/wiring/search_index_wiring.h"
#include "data/row_keys.h"
#include "shell/widgets/app_button.h"
#include "sync/store_data/screens/store_data_dialogs.h"
#include "sync/store_data/screens/transfer_pieces.h"
#include "sync/store_data/store_data_service.h"
#include "sync/store_data/store_export_file.h"
#include "sync/store_data/wiring/store_wiring.h"
#include "support/indexed_search.h"
#include "support/temp_store.h"
#include "support/test_main.h"

namespace pos::test {
namespace {

const QString kSearchOwnerPw = QStringLiteral("Owner123");

class ImportSearchApp : public RunningApp {
 public:
  ImportSearchApp()
      : RunningApp({.size = {1280, 800}, .users = {}, .registerScreens = [](AppComposition& c) {
                      registerCatalogScreens(c);
                      installProductSearchIndex(c);
                    }}) {}

  QString storeId() { return session().state().user->id; }
  ProductLocalDataSource& products() { return catalogServices(scope()).products->local(); }
  bool indexReady() {
    return QTest::qWaitFor([&] { return products().searchIndex() && products().searchIndex()->isReady(); }, 30000);
  }
  // The names the product search answers, sorted; only asked with the index ready.
  QStringList found(const QString& text) { return indexedSearchNames(products(), storeId(), text); }
};

struct SearchItem {
  const char* name;
  const char* barcode;
};
const SearchItem kSearchItems[] = {
    {"Lait entier 1L", "6130000000017"},
    {"حليب كامل الدسم", "6130000000024"},
    {"Café moulu 250g", "6130000000031"},
};

// The three products of `store`, with ids as the program makes them
// (consecutive generated ids, near 1.8e18).
void putSearchItems(ProductLocalDataSource& into, const QString& store) {
  for (const SearchItem& item : kSearchItems) {
    ProductModel m;
    m.id = generateRowId();
    m.createdById = store;
    m.name = QString::fromUtf8(item.name);
    m.barcode = QString::fromLatin1(item.barcode);
    m.stock = 12;
    m.price = 250;
    m.createdAt = m.updatedAt = QStringLiteral("2026-01-05T10:00:00.000");
    into.insert(m);
  }
}

StoreFileToImport writeSearchFile(const QString& path, const QByteArray& bytes) {
  QFile out(path);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(bytes);
  out.close();
  const auto summary = scanStoreFile(path);
  EXPECT_TRUE(summary.isSuccess());
  return {path, summary.isSuccess() ? summary.data() : StoreFileSummary{}};
}

TEST(StoreImportSearch, ImportedProductsAreFoundThroughTheIndexAtOnce) {
  struct Case {
    const char* what;
    bool ownFile;  // this store's file, replacing (else another store's, added)
  };
  for (const Case& c : {Case{"another store's file, added as new", false},
                        Case{"this store's file, replacing renamed products", true}}) {
    SCOPED_TRACE(c.what);
    ImportSearchApp app;
    app.openStandaloneStore(QStringLiteral("Search Shop %1").arg(c.ownFile ? 1 : 2), kSearchOwnerPw);
    ASSERT_TRUE(app.indexReady());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.wexa"));
    const StoreDataParts parts{StoreDataPart::products};
    StoreFileToImport file;
    TempStore other;
    if (c.ownFile) {
      putSearchItems(app.products(), app.storeId());
      file = writeSearchFile(path, StoreDataService::exportStoreFile(app.scope().database(), parts, app.storeId(),
                                                                     QStringLiteral("Search Shop")));
      // Renamed here after the export: the index follows these edits.
      ProductSearch all;
      all.ownerId = app.storeId();
      int n = 0;
      for (ProductModel m : app.products().search(all)) {
        m.name = QStringLiteral("Renamed %1").arg(++n);
        app.products().update(m);
      }
      ASSERT_EQ(app.found(QStringLiteral("Renamed")).size(), 3);
      ASSERT_TRUE(app.found(QStringLiteral("Lait entier")).isEmpty());
    } else {
      ASSERT_TRUE(other.openStore());
      ProductLocalDataSource otherProducts(other.db);
      putSearchItems(otherProducts, QStringLiteral("store-other"));
      file = writeSearchFile(
          path, StoreDataService::exportStoreFile(other.db, parts, QStringLiteral("store-other"), std::nullopt));
    }

    QPointer<ImportStoreDialog> d = showImportStoreDialog(storeDataEnv(app.scope()), file);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->isSameStore(), c.ownFile);
    if (c.ownFile) d->replaceChoice()->setChecked(true);
    d->passwordField()->setPassword(kSearchOwnerPw);
    d->importButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.isNull(); }, 60000));

    ASSERT_TRUE(app.indexReady());
    EXPECT_EQ(app.found(QStringLiteral("Lait entier")), QStringList{QStringLiteral("Lait entier 1L")});
    EXPECT_EQ(app.found(QStringLiteral("كامل الدسم")), QStringList{QStringLiteral("حليب كامل الدسم")});
    EXPECT_EQ(app.found(QStringLiteral("café")), QStringList{QStringLiteral("Café moulu 250g")});
    EXPECT_EQ(app.found(QStringLiteral("0000000024")), QStringList{QStringLiteral("حليب كامل الدسم")});
    EXPECT_TRUE(app.found(QStringLiteral("Renamed")).isEmpty());
  }
}

}  // namespace
}  // namespace pos::test
