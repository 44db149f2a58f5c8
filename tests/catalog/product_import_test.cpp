/*
 * Tests the import of product sheets into the store database, from spreadsheet cells to stored
 * rows. Most tests build a workbook in memory, have the service turn it into a plan, then run that
 * plan and read back the tables for products, stock movements, device log and captured changes,
 * plus the outgoing queue. Planning must come first: it decides which rows are new, which update a
 * stored product and which are refused, and the run works from those decisions. Row numbers count
 * the header as row 1, so the first product is row 2. Failures are provoked with SQLite triggers
 * that refuse one chosen write.
 */
#include "catalog_fixture.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariantMap>

#include "catalog/spreadsheet/product_import_service.h"
#include "catalog/spreadsheet/product_sheet.h"
#include "catalog/spreadsheet/xlsx_writer.h"
#include "data/db/device_log.h"
#include "sheet_files.h"

using namespace pos;
using namespace pos::test;

namespace {

// The order of these names fixes the meaning of the cells that row() returns, and two tests
// overwrite cells by position: 5 is purchasePrice, 12 expiryDate, 13 description. A column added
// or moved here has to be moved in row() and in those indexes too.
const QStringList kImportHeader = {"name",          "barcode",           "barcode2",         "stock",
                                   "price",         "purchasePrice",     "wholesalePrice",   "retailUnit",
                                   "wholesaleUnit", "wholesaleQuantity", "quantityInCarton", "lowStockThreshold",
                                   "expiryDate",    "description"};

// Gives one sheet line in the header's order. barcode2 is the last argument because few tests need
// it, yet it lands in the third cell. The fixed cells give a purchase price of 80, a wholesale
// price of 90 and 12 pieces to the carton, which the update tests copy into their stored products
// so that those columns do not differ.
QStringList row(const QString& name, const QString& barcode, const QString& stock, const QString& price,
                const QString& barcode2 = {}) {
  return {name, barcode, barcode2, stock, price, "80", "90", "piece", "carton", "12", "0", "0", "", ""};
}

class ProductImport : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    // The translator hands each key back unchanged, so expectations can name keys such as
    // importNumberTooLarge or rowNumber instead of a language's wording.
    service = std::make_unique<ProductImportService>(db, gate(), productLocal,
                                                     std::make_shared<StockMovementLocalDataSource>(db),
                                                     [](const QString& k) { return k; });
  }
  // The lambda reads the fixture's online flag at the moment it is asked, so a test can go online
  // after SetUp has already built the service. The queue is passed as a plain pointer that the
  // fixture keeps; the service, being a member of the derived class, is destroyed before the
  // fixture's own members.
  CloudGate gate() {
    CloudGate g;
    g.isConnected = [this] { return online; };
    g.queue = queue.get();
    return g;
  }
  std::unique_ptr<ProductImportService> service;
};

}  // namespace

// One sheet does both kinds of write: the code 6130001 is already stored, so that row becomes an
// update, while 6130002 is unknown and becomes a new product with the sheet's stock of 12.
TEST_F(ProductImport, CreatesAndUpdatesKeepingStoredStock) {
  Product existing = product(QStringLiteral("Cola"), QStringLiteral("6130001"), 7);
  existing.semiWholesalePrice = 95;
  const qint64 id = create(existing);
  auto plan = service->plan(
      sheetOf({kImportHeader, row("Cola 1L", "6130001", "50", "120"), row("Tea", "6130002", "12", "100")}), kOwner);
  ASSERT_TRUE(plan.ok()) << importProblemKey(plan.problem.value_or(ImportProblem::corruptedFile)).toStdString();
  ASSERT_EQ(plan.rows.size(), 2);
  ASSERT_TRUE(plan.rows[0].existing.has_value());
  const auto summary = service->run(plan, /*isOwner=*/true);
  // The first two numbers are the products added and the products updated.
  EXPECT_EQ(summary, (ImportSummary{1, 1, 0, 0, {}}));
  const ProductModel updated = stored(id);
  EXPECT_EQ(updated.name, QStringLiteral("Cola 1L"));
  EXPECT_EQ(updated.price, 120);
  EXPECT_EQ(updated.stock, 7);                // updates keep the stored stock
  EXPECT_EQ(updated.semiWholesalePrice, 95);  // no semiWholesalePrice column: kept
  EXPECT_EQ(count("SELECT stock AS n FROM Product WHERE barcode = '6130002'"), 12);
}

// Other devices and the cloud take the newer row: an updated product carries
// the import's time, not the time it was made.
TEST_F(ProductImport, AnUpdatedRowCarriesANewUpdatedAt) {
  Product existing = product(QStringLiteral("Cola"), QStringLiteral("6130001"), 7);
  const qint64 id = create(existing);
  // Moves the stored time years back, so the import's own time is later however fast the test
  // runs.
  db.run(QStringLiteral("UPDATE Product SET updatedAt = '2020-01-01T00:00:00.000' WHERE id = ?"), {id});
  const QString before = stored(id).updatedAt.value_or(QString());
  ASSERT_EQ(before, QStringLiteral("2020-01-01T00:00:00.000"));
  auto plan = service->plan(sheetOf({kImportHeader, row("Cola 1L", "6130001", "50", "120")}), kOwner);
  ASSERT_EQ(service->run(plan, true).updated, 1);
  const ProductModel after = stored(id);
  // Both times are ISO text of one layout, so comparing the strings compares the times. A missing
  // time would become an empty string, which sorts before the old one and fails the check.
  EXPECT_GT(after.updatedAt.value_or(QString()), before);
}

// The same row gives an owner 12 in stock, but a run with isOwner false stores 0. Opening
// movements belong to a stock other than zero, so the movement table stays empty as well.
TEST_F(ProductImport, SellersNewProductsStartAtZero) {
  auto plan = service->plan(sheetOf({kImportHeader, row("Tea", "6130002", "12", "100")}), kOwner);
  EXPECT_EQ(service->run(plan, /*isOwner=*/false).added, 1);
  EXPECT_EQ(count("SELECT stock AS n FROM Product WHERE barcode = '6130002'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM StockMovement"), 0);
}

// The sheet's lines are rows 2 to 5. Row 3 repeats the code of row 2, and row 4 has a free main
// code but a second code that Milk holds, so both are refused. Row 5 has no barcode at all and is
// still accepted, which leaves rows 2 and 5 to be added.
TEST_F(ProductImport, RefusesRepeatedAndForeignBarcodesByRow) {
  Product other = product(QStringLiteral("Milk"), QStringLiteral("6130009"));
  other.barcode2 = QStringLiteral("777");
  create(other);
  auto plan = service->plan(sheetOf({kImportHeader, row("A", "111", "1", "100"),
                                     row("A copy", "111", "1", "100"),    // same code again in the file
                                     row("B", "222", "1", "100", "777"),  // second code belongs to Milk
                                     row("C", "", "1", "100")}),
                            kOwner);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan.invalidRows, (QList<int>{3, 4}));
  ASSERT_EQ(plan.rejected.size(), 2);
  EXPECT_EQ(plan.rejected[0].rowNumber, 3);
  EXPECT_EQ(plan.rejected[1].rowNumber, 4);
  ASSERT_EQ(plan.rows.size(), 2);
  EXPECT_EQ(service->run(plan, true).added, 2);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product WHERE barcode = '111'"), 1);
}

// 1e400 is well formed as a number but lies beyond the range of a double, which ends near 1.8e308.
// The row must be refused with that reason instead of being stored with some other price, and the
// good row after it still goes in.
TEST_F(ProductImport, ARowWithANumberTooBigIsRefusedWithItsReason) {
  auto plan =
      service->plan(sheetOf({kImportHeader, row("A", "111", "1", "1e400"), row("B", "222", "1", "100")}), kOwner);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan.invalidRows, QList<int>{2});
  EXPECT_EQ(plan.rejected, (QList<RejectedImportRow>{{2, QStringLiteral("importNumberTooLarge")}}));
  EXPECT_EQ(service->run(plan, true).added, 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product WHERE barcode = '111'"), 0);
}

// The refusal names our template's columns in the shop's language, never by
// their keys; a header of the shop's own stays as written.
TEST_F(ProductImport, ARefusalNamesTheColumnInTheShopsLanguage) {
  // The messages carry a {field} placeholder that is filled with the translated column name: the
  // key price becomes Prix, giving "Prix : prix négatif" for row 2. A key without an entry here
  // comes back as itself.
  const QHash<QString, QString> texts = {{"importPriceNegative", "{field} : prix négatif"},
                                         {"importNameRequired", "{field} : nom obligatoire"},
                                         {"price", "Prix"},
                                         {"name", "Nom"}};
  // A second service over the same database, differing from the fixture's only in its translator.
  // The lambda refers to texts, which is declared earlier and so outlives the service.
  ProductImportService french(db, gate(), productLocal, std::make_shared<StockMovementLocalDataSource>(db),
                              [&](const QString& k) { return texts.value(k, k); });
  auto plan = french.plan(sheetOf({kImportHeader, row("A", "111", "1", "-50"), row("", "222", "1", "100"),
                                   row("B", "333", "1", "100")}),
                          kOwner);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan.invalidRows, (QList<int>{2, 3}));
  EXPECT_EQ(plan.rejected, (QList<RejectedImportRow>{{2, QStringLiteral("Prix : prix négatif")},
                                                     {3, QStringLiteral("Nom : nom obligatoire")}}));
  // Only row 4 is left: the negative price and the missing name each cost their own row, not the
  // whole import.
  EXPECT_EQ(french.run(plan, true).added, 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product WHERE price < 0"), 0);
}

// A price of 1000 against a purchase price of 80 raises a finding. Its label joins the translated
// word for the row, the row's number in the sheet and the product name; the word shows as the bare
// key because of the fixture's translator.
TEST_F(ProductImport, LabelsSuspiciousPricesWithRowAndName) {
  const qint64 id = create(product(QStringLiteral("Cola"), QStringLiteral("6130001")));
  Q_UNUSED(id);
  auto plan = service->plan(sheetOf({kImportHeader, row("Cola", "6130001", "1", "1000")}), kOwner);
  ASSERT_FALSE(plan.findings.isEmpty());
  EXPECT_EQ(plan.findings.first().label, QStringLiteral("rowNumber 2 · Cola"));
}

// An update writes what the sheet says whichever columns differ from the
// stored row, keeps the stored stock, logs each price it changes (the PC's own
// entry) and hands every updated row to the devices.
TEST_F(ProductImport, AnUpdateStoresTheSheetsValuesAndLogsEachChangedPrice) {
  // Each case is one sheet row applied to the same stored Cola, which has a price of 100 and no
  // second barcode. priceEntries is how many price lines the device log must gain: a changed name
  // or barcode gives none.
  struct Case {
    const char* name;
    QStringList sheetRow;
    QString storedName;
    QString storedBarcode2;
    qint64 storedPrice;
    qint64 priceEntries;
  };
  const Case cases[] = {
      {"a new price", row("Cola", "6130001", "50", "120"), "Cola", "", 120, 1},
      {"a new name", row("Cola 1L", "6130001", "50", "100"), "Cola 1L", "", 100, 0},
      {"the name in capitals", row("COLA", "6130001", "50", "100"), "COLA", "", 100, 0},
      {"a second barcode", row("Cola", "6130001", "50", "100", "6130009"), "Cola", "6130009", 100, 0},
      {"name and price", row("Cola 1L", "6130001", "50", "95"), "Cola 1L", "", 95, 1},
      {"nothing but the time", row("Cola", "6130001", "50", "100"), "Cola", "", 100, 0},
  };
  // Gives the log entries their store, device id and device name.
  setHostLogContext(db, HostLogContext{kOwner, QStringLiteral("pc"), QStringLiteral("PC")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Frees the barcode for the next case. The log and the captured changes are not emptied, which
    // is why the checks below work on differences.
    db.run(QStringLiteral("DELETE FROM Product"));
    // Apart from stock, which is 7 here and 50 in the sheet, the stored values match row()'s fixed
    // cells. Only the columns a case names can then differ, and no purchase price entry is
    // expected.
    Product existing = product(QStringLiteral("Cola"), QStringLiteral("6130001"), 7);
    existing.purchasePrice = 80;
    existing.wholesalePrice = 90;
    existing.retailUnit = QStringLiteral("piece");
    existing.wholesaleUnit = QStringLiteral("carton");
    existing.wholesaleQuantity = 12;
    const qint64 id = create(existing);
    db.run(QStringLiteral("UPDATE Product SET updatedAt = '2020-01-01T00:00:00.000' WHERE id = ?"), {id});
    // Both counts are taken after the product was created and its time moved back, so whatever
    // those writes recorded is not charged to the import.
    const qint64 entriesBefore = count("SELECT COUNT(*) AS n FROM DeviceLog WHERE action = 'price'");
    const qint64 changesBefore =
        count("SELECT COUNT(*) AS n FROM SyncChange WHERE tableName = 'Product' AND rowKey = ?", {QString::number(id)});

    const auto plan = service->plan(sheetOf({kImportHeader, c.sheetRow}), kOwner);
    ASSERT_EQ(plan.rows.size(), 1);
    ASSERT_TRUE(plan.rows[0].existing.has_value());
    ASSERT_EQ(service->run(plan, true), (ImportSummary{0, 1, 0, 0, {}}));

    const ProductModel after = stored(id);
    EXPECT_EQ(after.name, c.storedName);
    EXPECT_EQ(after.barcode2, c.storedBarcode2);
    EXPECT_EQ(after.price, c.storedPrice);
    EXPECT_EQ(after.purchasePrice, 80);
    EXPECT_EQ(after.stock, 7);
    EXPECT_GT(after.updatedAt.value_or(QString()), QStringLiteral("2020-01-01T00:00:00.000"));
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM DeviceLog WHERE action = 'price'") - entriesBefore, c.priceEntries);
    if (c.priceEntries > 0) {
      const RowMap entry = db.selectOne(QStringLiteral("SELECT details FROM DeviceLog WHERE action = 'price' AND "
                                                       "rowKey = ?"),
                                        {QString::number(id)})
                               .value_or(RowMap{});
      const QString details = entry.value(QStringLiteral("details")).toString();
      // The details are compact JSON, so there is no space after the colon and the prices stand
      // without quotes.
      EXPECT_TRUE(details.contains(QStringLiteral("\"from\":100"))) << details.toStdString();
      EXPECT_TRUE(details.contains(QStringLiteral("\"to\":%1").arg(c.storedPrice))) << details.toStdString();
    }
    // Exactly one captured change per update, even in the last case where the sheet repeats the
    // stored values and only updatedAt moves. A second one would hand the same row to the devices
    // twice.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM SyncChange WHERE tableName = 'Product' AND rowKey = ?",
                    {QString::number(id)}) -
                  changesBefore,
              1);
  }
}

// The price entries of an updating import hold the row and the details text
// the device log's own writer makes: the JSON document of the name, field,
// old and new price (and the user, when the log names one), whatever the
// text holds.
TEST_F(ProductImport, AnUpdatesPriceEntriesAreTheDeviceLogsOwnRows) {
  // The names and user labels hold text that a hand-built JSON string could get wrong, and the
  // last stored price tests whole numbers beyond a double's exact range.
  struct Case {
    const char* name;
    QString productName;
    std::optional<QString> user;
    qint64 storedPrice;
    QString sheetPrice, sheetPurchasePrice;
  };
  // JSON has to escape quotes, backslashes and control characters, while Arabic, accents, the
  // emoji and DEL must come out just as Qt writes them. 9007199254740993 is 2 to the power 53 plus
  // 1: a price that passed through a double on its way to the log would come out ending in 992.
  const Case cases[] = {
      {"a plain name", QStringLiteral("Cola"), std::nullopt, 100, "120", "80"},
      {"quotes and a backslash", QStringLiteral("Say \"hi\" \\ now"), QStringLiteral("Samir \"chef\""), 100, "120", "85"},
      {"Arabic and accents", QStringLiteral("حليب كامل — crème"), std::nullopt, 100, "95", "81"},
      {"a character past the first plane", QStringLiteral("Chocolat 🍫"), std::nullopt, 100, "120", "80"},
      {"control characters", QStringLiteral("Tab\there\u0001"), QStringLiteral("Lina\nB"), 100, "120", "80"},
      {"DEL", QStringLiteral("Del\u007f"), std::nullopt, 100, "120", "80"},
      {"a price past a double's whole numbers", QStringLiteral("Gold"), std::nullopt, 9007199254740993LL, "120", "80"},
  };
  const HostLogContext context{kOwner, QStringLiteral("pc"), QStringLiteral("PC")};
  setHostLogContext(db, context);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.run(QStringLiteral("DELETE FROM Product"));
    // The entries are later read without a filter, so the table must start each case empty.
    db.run(QStringLiteral("DELETE FROM DeviceLog"));
    // The label is set anew for each case, and an absent one clears the label of the case before.
    // The details then carry no user field.
    setHostLogUserLabel(db, c.user);
    Product existing = product(c.productName, QStringLiteral("6130001"), 7);
    existing.purchasePrice = 80;
    existing.wholesalePrice = 90;
    const qint64 id = create(existing);
    // The price is set straight in the table after creation, so each case starts from exactly the
    // storedPrice it names.
    db.run(QStringLiteral("UPDATE Product SET price = ? WHERE id = ?"), {c.storedPrice, id});
    QStringList sheetRow = row(c.productName, "6130001", "7", c.sheetPrice);
    // Cell 5 is purchasePrice, which row() fixes at 80. Another value makes the same update change
    // two prices and so expect two log entries.
    sheetRow[5] = c.sheetPurchasePrice;
    const auto plan = service->plan(sheetOf({kImportHeader, sheetRow}), kOwner);
    ASSERT_EQ(plan.rows.size(), 1);
    ASSERT_EQ(service->run(plan, true), (ImportSummary{0, 1, 0, 0, {}}));

    // The expected text uses the name as it stands in the store after the update, not the sheet's
    // spelling, so the test compares the log with the stored row.
    const QString storedName = stored(id).name;
    QStringList expected;
    // Builds the expected details through Qt's own JSON classes. QJsonObject orders its keys, so
    // they come out as field, from, name, to and, when a label is set, user. The prices go in as
    // 64-bit integers to keep the large one exact.
    const auto entry = [&](const QString& field, qint64 from, qint64 to) {
      QVariantMap details{{QStringLiteral("name"), storedName},
                          {QStringLiteral("field"), field},
                          {QStringLiteral("from"), from},
                          {QStringLiteral("to"), to}};
      if (c.user) details.insert(QStringLiteral("user"), *c.user);
      expected << QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(details)).toJson(QJsonDocument::Compact));
    };
    entry(QStringLiteral("price"), c.storedPrice, c.sheetPrice.toLongLong());
    // The stored purchase price is 80, so a sheet value of 80 is no change and must not be logged.
    // With 85 the case expects one entry for price, 100 to 120, and another for purchasePrice, 80
    // to 85.
    if (c.sheetPurchasePrice != QLatin1String("80"))
      entry(QStringLiteral("purchasePrice"), 80, c.sheetPurchasePrice.toLongLong());
    const QList<RowMap> entries = db.select(QStringLiteral("SELECT * FROM DeviceLog ORDER BY details"));
    QStringList details;
    for (const RowMap& e : entries) {
      details << e.value(QStringLiteral("details")).toString();
      EXPECT_EQ(e.value(QStringLiteral("storeId")).toString(), context.storeId);
      EXPECT_EQ(e.value(QStringLiteral("deviceId")).toString(), context.deviceId);
      EXPECT_EQ(e.value(QStringLiteral("deviceName")).toString(), context.deviceName);
      EXPECT_EQ(e.value(QStringLiteral("action")).toString(), QStringLiteral("price"));
      EXPECT_EQ(e.value(QStringLiteral("tableName")).toString(), QStringLiteral("Product"));
      EXPECT_EQ(e.value(QStringLiteral("rowKey")).toString(), QString::number(id));
      // Entries written by one import share one time, so each is compared with the first.
      EXPECT_EQ(e.value(QStringLiteral("createdAt")), entries[0].value(QStringLiteral("createdAt")));
      EXPECT_FALSE(e.value(QStringLiteral("createdAt")).toString().isEmpty());
    }
    // The order in which the two price entries are written is not part of the rule. Both lists are
    // sorted by the same QString comparison, since SQLite's ordering of text need not agree with
    // it.
    expected.sort();
    details.sort();
    EXPECT_EQ(details.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
  }
  setHostLogUserLabel(db, std::nullopt);
}

// An updating import whose write fails on a late row leaves every row, log
// entry and change of the store as it was before it began.
TEST_F(ProductImport, AnUpdateThatFailsMidwayLeavesTheStoreAsItWas) {
  // Enough rows that a good number are already written when the one at index 120 fails.
  constexpr int kProducts = 150;
  setHostLogContext(db, HostLogContext{kOwner, QStringLiteral("pc"), QStringLiteral("PC")});
  QList<QStringList> rows{kImportHeader};
  for (int i = 0; i < kProducts; ++i) {
    Product p = product(QStringLiteral("P%1").arg(i), QStringLiteral("b-%1").arg(i), 3);
    p.price = 100 + i;
    create(p);
    // Each row changes both the name and the price, so an import that went through would touch the
    // product, the device log and the captured changes.
    rows << row(QStringLiteral("P%1 new").arg(i), QStringLiteral("b-%1").arg(i), "9", QString::number(200 + i));
  }
  const ProductImportPlan plan = service->plan(sheetOf(rows), kOwner);
  ASSERT_EQ(plan.rows.size(), kProducts);
  // Takes the products column by column, but the log and the captured changes only by count, with
  // the highest seq added so that a change left behind shows up. It is called before and after the
  // run and the two results must be equal.
  auto dump = [&] {
    QList<RowMap> all = db.select(QStringLiteral("SELECT * FROM Product ORDER BY id"));
    all << db.select(QStringLiteral("SELECT COUNT(*) AS n FROM DeviceLog"));
    all << db.select(QStringLiteral("SELECT COUNT(*) AS n, MAX(seq) AS last FROM SyncChange"));
    return all;
  };
  const QList<RowMap> before = dump();
  const qsizetype queuedBefore = queued().size();
  // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction open.
  // The 120 updates before it disappear only if the import itself rolls back.
  db.run(QStringLiteral(
      "CREATE TRIGGER refuse BEFORE UPDATE ON Product WHEN NEW.name = 'P120 new' BEGIN SELECT RAISE(ABORT, 'no'); END"));

  const ImportSummary summary = service->run(plan, true);
  EXPECT_EQ(summary.updated, 0);
  // Once one write fails the whole import counts as failed, so this is all 150 rows and not 1.
  EXPECT_EQ(summary.failed, kProducts);
  // Index 120 is sheet row 122: the header takes row 1 and index 0 is row 2.
  EXPECT_TRUE(summary.failure.startsWith(QStringLiteral("rowNumber 122:"))) << summary.failure.toStdString();
  EXPECT_TRUE(dump() == before) << "nothing of the import stays";
  EXPECT_EQ(queued().size(), queuedBefore);
}

// The same rule for new products: A could be inserted without trouble, yet it must not remain when
// B is refused. Its opening movement and its action for the cloud have to go too, so the queue is
// checked along with the tables.
TEST_F(ProductImport, AllOrNothingWhenAWriteFails) {
  auto plan = service->plan(sheetOf({kImportHeader, row("A", "111", "1", "100"), row("B", "222", "1", "100")}), kOwner);
  ASSERT_EQ(plan.rows.size(), 2);
  // The second row's write fails: nothing of the import stays.
  db.run(QStringLiteral(
      "CREATE TRIGGER refuse_b BEFORE INSERT ON Product WHEN NEW.name = 'B' BEGIN SELECT RAISE(ABORT, 'no'); END"));
  const auto summary = service->run(plan, true);
  EXPECT_EQ(summary.added, 0);
  EXPECT_EQ(summary.failed, 2);
  EXPECT_FALSE(summary.failure.isEmpty());
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM StockMovement"), 0);
  EXPECT_TRUE(queued().isEmpty());
}

// The fixture is not online here, so the products are stored locally and each leaves an action in
// the queue. The stock is 0 in both rows, so no opening movement is involved and the two actions
// stand for the two products.
TEST_F(ProductImport, OfflineCloudImportQueuesOneActionPerProduct) {
  auto plan = service->plan(sheetOf({kImportHeader, row("A", "111", "0", "100"), row("B", "222", "0", "100")}), kOwner);
  EXPECT_EQ(service->run(plan, true).added, 2);
  EXPECT_EQ(queued().size(), 2);
}

// One sheet saved by an office suite as .xls and as .xlsx (products_dated.fods
// converted headless): a date typed in, a date and a price computed by
// formulas, a description made by a text formula, Arabic text and a barcode
// with a leading zero. Both files make the same products.
TEST_F(ProductImport, AnOfficeSheetSavedAsXlsAndAsXlsxImportsTheSameProducts) {
  // Each file goes to a store of its own. Both hold the same barcodes, and in one store the second
  // import would find the first one's products and update them instead of adding three.
  const QString stores[] = {kOwner, QStringLiteral("owner-2")};
  const char* files[] = {"products_dated.xls", "products_dated.xlsx"};
  QList<RowMap> imported[2];
  for (int i = 0; i < 2; ++i) {
    // readFile goes from bytes to parsed rows in one call and shows any problem or refused row.
    // The import below takes the other way in: decode gives the workbook and plan parses it.
    const Result<ProductSheetParse> read = ProductImportService::readFile(dataFile(files[i]), stores[i]);
    ASSERT_TRUE(read.isSuccess()) << files[i] << ": " << read.error().toString().toStdString();
    ASSERT_FALSE(read.data().problem) << files[i];
    EXPECT_TRUE(read.data().refused.isEmpty()) << files[i];
    auto plan = service->plan(ProductImportService::decode(dataFile(files[i])).data(), stores[i]);
    ASSERT_TRUE(plan.ok()) << files[i];
    EXPECT_EQ(service->run(plan, true), (ImportSummary{3, 0, 0, 0, {}})) << files[i];
    // The id, the times and the store are left out of the columns because they differ between two
    // imports by nature. Ordering by barcode puts the same product at the same index in both
    // lists.
    imported[i] =
        db.select(QStringLiteral(
                      "SELECT name, barcode, barcode2, stock, price, purchasePrice, semiWholesalePrice, "
                      "wholesalePrice, retailUnit, wholesaleUnit, wholesaleQuantity, quantityInCarton, "
                      "lowStockThreshold, expiryDate, description FROM Product WHERE createdById = ? ORDER BY barcode"),
                  {stores[i]});
  }
  ASSERT_EQ(imported[0].size(), 3);
  // Turns each row into name=value lines so that a mismatch prints readably. Values are compared
  // as text here, so a NULL and an empty string look alike.
  auto text = [](const QList<RowMap>& rows) {
    QStringList out;
    for (const RowMap& r : rows)
      for (const auto& [key, value] : r) out << key + QLatin1Char('=') + value.toString();
    return out.join(QLatin1Char('\n')).toStdString();
  };
  EXPECT_EQ(text(imported[0]), text(imported[1]));
  const RowMap& milk = imported[0][0];
  // The leading zero survives only if the cell is kept as text; read as a number the code would
  // lose it.
  EXPECT_EQ(milk.value(QStringLiteral("barcode")).toString(), QStringLiteral("0613000000017"));
  EXPECT_EQ(milk.value(QStringLiteral("price")).toLongLong(), 100);  // =F2*1.25
  EXPECT_EQ(milk.value(QStringLiteral("expiryDate")).toString(), QStringLiteral("2026-03-15"));
  const RowMap& fresh = imported[0][1];
  EXPECT_EQ(fresh.value(QStringLiteral("name")).toString(), QStringLiteral("حليب طازج"));
  EXPECT_EQ(fresh.value(QStringLiteral("price")).toLongLong(), 150);                              // =ROUND(F3*1.2;0)
  EXPECT_EQ(fresh.value(QStringLiteral("expiryDate")).toString(), QStringLiteral("2027-01-31"));  // =DATE(2027;1;31)
  const RowMap& tea = imported[0][2];
  EXPECT_EQ(tea.value(QStringLiteral("price")).toLongLong(), 13);  // 12.5, halves away from zero
  EXPECT_TRUE(tea.value(QStringLiteral("expiryDate")).isNull());
  EXPECT_EQ(tea.value(QStringLiteral("description")).toString(), QStringLiteral("Lot A7"));  // a text formula
}

// A damaged file says so in the shop's language and writes nothing; a file of
// another kind keeps its own message.
TEST_F(ProductImport, ADamagedFileIsTheCorruptedFileProblem) {
  const QByteArray xls = dataFile("products_dated.xls");
  // Three ways of cutting the file short: half of it, only its first 300 bytes, and all but the
  // last 512. Damage near the start and damage at the very end must give the same answer.
  for (const QByteArray& bytes : {xls.left(xls.size() / 2), xls.left(300), xls.left(xls.size() - 512)}) {
    const Result<ProductSheetParse> read = ProductImportService::readFile(bytes, kOwner);
    // A damaged file is a successful read that carries a problem, so callers must look at problem
    // and not only at isSuccess. An unsupported kind of file, tested below, is a failure with a
    // message instead.
    ASSERT_TRUE(read.isSuccess()) << read.error().toString().toStdString();
    EXPECT_EQ(read.data().problem, ImportProblem::corruptedFile) << bytes.size();
    EXPECT_TRUE(read.data().rows.isEmpty());
  }
  const Result<ProductSheetParse> text = ProductImportService::readFile(QByteArray("name;price\n"), kOwner);
  ASSERT_TRUE(text.isFailure());
  EXPECT_EQ(text.error().message, QStringLiteral("Excel format unsupported. Only .xlsx and .xls files are supported"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product"), 0);
}

namespace {

// Every column of a table's rows as SQL quotes them (type and value), by the
// given order, leaving out the named columns.
QStringList dumpRows(AppDatabase& db, const QString& table, const QString& where, const QString& order,
                     const QStringList& leaveOut = {}) {
  // The columns come from the table's own definition, so one added to the schema later is compared
  // without a change here.
  QStringList columns;
  for (const RowMap& c : db.select(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table))) {
    const QString name = c.value(QStringLiteral("name")).toString();
    // quote() writes a value as an SQL literal, so the number 5 and the text '5' differ in the
    // dump. It also turns NULL into the word NULL; joining a bare NULL with || would make the
    // whole line NULL.
    if (!leaveOut.contains(name)) columns << QStringLiteral("'%1=' || quote(\"%1\")").arg(name);
  }
  QStringList out;
  // The four parts go in through one arg() call, which does not search inserted text for
  // placeholders. The conditions passed in contain a percent sign of their own, as in LIKE
  // 'new-%'.
  for (const RowMap& r : db.select(QStringLiteral("SELECT %1 AS line FROM \"%2\" WHERE %3 ORDER BY %4")
                                       .arg(columns.join(QStringLiteral(" || ' ' || ")), table, where, order)))
    out << r.value(QStringLiteral("line")).toString();
  return out;
}

}  // namespace

// The new products go in by batches of rows: they are stored exactly as the
// plain one-row inserts of the data sources store them, column by column and
// type by type, with updates in between the batches.
TEST_F(ProductImport, NewProductsAreStoredAsOneRowInsertsStoreThem) {
  // These three are matched by the rows at indexes 50, 101 and 199, so updates fall between the
  // runs of new products.
  const qint64 kept[] = {create(product(QStringLiteral("Kept A"), QStringLiteral("upd-50"), 5)),
                         create(product(QStringLiteral("Kept B"), QStringLiteral("upd-101"), 6)),
                         create(product(QStringLiteral("Kept C"), QStringLiteral("upd-199"), 7))};
  QList<QStringList> rows{kImportHeader};
  const QString odd[] = {QStringLiteral("حليب 1L"), QStringLiteral("L'eau \"fraîche\""), QStringLiteral("🍫 Choco"),
                         QStringLiteral("a;b,c"), QStringLiteral("  spaced  ")};
  for (int i = 0; i < 230; ++i) {
    if (i == 50 || i == 101 || i == 199) {
      rows << row(QStringLiteral("Updated %1").arg(i), QStringLiteral("upd-%1").arg(i), "9", "150");
      continue;
    }
    // Names rotate through the odd texts with the index appended. Stock is 0 for multiples of 7,
    // else -3 for multiples of 5, else the index: 35 gives 0 because 7 is tested first, 10 gives
    // -3 and 11 gives 11. Every third row has a second barcode and the others leave it empty.
    QStringList r = row(odd[i % 5] + QString::number(i), QStringLiteral("new-%1").arg(i),
                        QString::number(i % 7 == 0   ? 0
                                        : i % 5 == 0 ? -3
                                                     : i),
                        QString::number(100 + i), i % 3 == 0 ? QStringLiteral("second-%1").arg(i) : QString());
    // The month is 1 plus the remainder by 9, so it stays between 1 and 9 and the zero written
    // before it is right: index 4 gives 2027-05-15.
    r[12] = i % 4 == 0 ? QStringLiteral("2027-0%1-15").arg(1 + i % 9) : QString();  // expiryDate
    r[13] = i % 6 == 0 ? QStringLiteral("Lot %1").arg(i) : QString();               // description
    rows << r;
  }
  const ProductImportPlan plan = service->plan(sheetOf(rows), kOwner);
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan.rows.size(), 230);
  // 230 rows less the 3 matched ones are 227 new products.
  ASSERT_EQ(service->run(plan, true), (ImportSummary{227, 3, 0, 0, {}}));

  // The same rows through the plain inserts, into a second store, with the
  // ids and times the import gave.
  QTemporaryDir refDir;
  AppDatabase ref;
  ASSERT_TRUE(ref.openAt(refDir.filePath(QStringLiteral("ref.db"))).isSuccess());
  ProductLocalDataSource refProducts(ref);
  StockMovementLocalDataSource refMovements(ref);
  for (const PlannedImportRow& planned : plan.rows) {
    if (planned.existing) continue;
    // The id and the two times are made during the run and cannot be foretold, so they are copied
    // from what the import stored. The other values come from the plan, so a batch that mixed up
    // two columns would show in the comparison.
    const auto written = db.selectOne(QStringLiteral("SELECT id, createdAt, updatedAt FROM Product WHERE barcode = ?"),
                                      {planned.product.barcode});
    ASSERT_TRUE(written.has_value()) << planned.product.barcode.toStdString();
    Product p = planned.product;
    p.id = written->value(QStringLiteral("id")).toLongLong();
    p.createdAt = written->value(QStringLiteral("createdAt")).toString();
    p.updatedAt = written->value(QStringLiteral("updatedAt")).toString();
    const ProductModel model = ProductModel::fromEntity(p);
    refProducts.insert(model);
    // The reference follows the rule the import must keep: an opening movement for a stock other
    // than 0, negative ones included, dated with the product's creation time.
    if (model.stock != 0) refMovements.writeOpening(model.id, model.name, model.stock, model.createdById, p.createdAt);
  }
  const QString fresh = QStringLiteral("barcode LIKE 'new-%'");
  const QStringList imported = dumpRows(db, QStringLiteral("Product"), fresh, QStringLiteral("id"));
  ASSERT_EQ(imported.size(), 227);
  EXPECT_EQ(imported, dumpRows(ref, QStringLiteral("Product"), fresh, QStringLiteral("id")));
  const QString openings = QStringLiteral("productId IN (SELECT id FROM Product WHERE barcode LIKE 'new-%')");
  // The movement's own id is generated separately on each side, so it is left out. Each product
  // has at most one opening, which makes productId enough to line the two lists up.
  const QStringList movements =
      dumpRows(db, QStringLiteral("StockMovement"), openings, QStringLiteral("productId"), {QStringLiteral("id")});
  // Indexes 0 to 229 hold 33 multiples of 7, and none of them is one of the three updated rows, so
  // 194 movements remain.
  EXPECT_EQ(movements.size(), 227 - 33);  // rows 0, 7, 14 … start at no stock
  EXPECT_EQ(movements, dumpRows(ref, QStringLiteral("StockMovement"), openings, QStringLiteral("productId"),
                                {QStringLiteral("id")}));
  // With ids left out of the comparison above, this makes sure that the batches did not give one
  // id to two movements.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT id) AS n FROM StockMovement"),
            count("SELECT COUNT(*) AS n FROM StockMovement"));
  // Every new row and its movement were captured for the devices, once.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM SyncChange WHERE tableName = 'Product' AND rowKey IN (SELECT CAST(id AS "
                  "TEXT) FROM Product WHERE barcode LIKE 'new-%')"),
            227);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM SyncChange WHERE tableName = 'StockMovement'"),
            count("SELECT COUNT(*) AS n FROM StockMovement"));
  for (qint64 id : kept) EXPECT_TRUE(stored(id).name.startsWith(QStringLiteral("Updated"))) << id;
}

// The plan reads the codes of many rows at once; each row still finds the
// product findByBarcode finds, whichever column holds the code and when two
// products hold it.
TEST_F(ProductImport, ThePlanFindsTheProductsFindByBarcodeFinds) {
  // Multiples of 7 hold c-i as their main code and multiples of 11 hold it as their second code.
  // For 0, 77, 154 and 231 both products exist, which is the case where the choice between them
  // matters.
  for (int i = 0; i < 300; ++i) {
    if (i % 7 == 0) create(product(QStringLiteral("By code %1").arg(i), QStringLiteral("c-%1").arg(i)));
    if (i % 11 == 0) {
      Product p = product(QStringLiteral("By second code %1").arg(i), QStringLiteral("other-%1").arg(i));
      p.barcode2 = QStringLiteral("c-%1").arg(i);
      create(p);
    }
  }
  // c-77 is the code of one product and the second code of another; the
  // names decide which one the lookup meets first.
  QList<QStringList> rows{kImportHeader};
  for (int i = 0; i < 300; ++i) rows << row(QStringLiteral("Row %1").arg(i), QStringLiteral("c-%1").arg(i), "1", "100");
  const ProductImportPlan plan = service->plan(sheetOf(rows), kOwner);
  ASSERT_TRUE(plan.ok());
  // Each of the 300 rows must end up either planned or refused; none may be dropped silently.
  ASSERT_EQ(plan.rows.size() + plan.rejected.size(), 300);
  int updates = 0;
  for (const PlannedImportRow& planned : plan.rows) {
    // The lookup of a single code serves as the measure for the batched one: it must agree on
    // whether there is a product, on which one, and on its content.
    const auto single = products->findByBarcode(kOwner, planned.product.barcode);
    ASSERT_TRUE(single.isSuccess());
    ASSERT_EQ(planned.existing.has_value(), single.data().has_value()) << planned.product.barcode.toStdString();
    if (planned.existing) {
      EXPECT_EQ(planned.existing->id, single.data()->id) << planned.product.barcode.toStdString();
      EXPECT_EQ(*planned.existing, *single.data());
      ++updates;
    }
  }
  // Between 0 and 299 there are 43 multiples of 7, 28 of 11 and 4 of 77, which makes 67 different
  // codes with a product.
  EXPECT_EQ(updates, 43 + 28 - 4);  // multiples of 7, of 11, less those of 77
}

// Online in cloud mode a code found nowhere locally is still asked of the
// cloud, and the row updates the cloud's product.
TEST_F(ProductImport, OnlineACodeOnlyTheCloudHasMakesAnUpdate) {
  ProductModel cloudOnly = ProductModel::fromEntity(product(QStringLiteral("Cloud tea"), QStringLiteral("6130077")));
  putCloudProduct(cloudOnly);
  // The service from SetUp sees this at once, because its gate reads the flag when asked.
  online = true;
  const ProductImportPlan plan = service->plan(
      sheetOf({kImportHeader, row("Tea", "6130077", "1", "100"), row("Milk", "6130078", "1", "100")}), kOwner);
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan.rows.size(), 2);
  ASSERT_TRUE(plan.rows[0].existing.has_value());
  EXPECT_EQ(plan.rows[0].existing->id, cloudOnly.id);
  // A code that neither the store nor the cloud knows stays a new product, even when online.
  EXPECT_FALSE(plan.rows[1].existing.has_value());
}

// A batch that fails is written again a row at a time to name the row that
// fails; nothing of the import stays.
TEST_F(ProductImport, AFailingRowInABatchIsNamedAndNothingStays) {
  // The row number is the index in the name plus 2, so R180 is row 182. The second case refuses
  // the opening movement rather than the product and must still name the product's row; the third
  // fails on the very last row of the sheet.
  const struct {
    const char* trigger;
    int rowNumber;
  } cases[] = {
      {"CREATE TRIGGER refuse BEFORE INSERT ON Product WHEN NEW.name = 'R180' BEGIN SELECT RAISE(ABORT, 'no'); END",
       182},
      {"CREATE TRIGGER refuse BEFORE INSERT ON StockMovement WHEN NEW.productName = 'R30' BEGIN SELECT RAISE(ABORT, "
       "'no'); END",
       32},
      {"CREATE TRIGGER refuse BEFORE INSERT ON Product WHEN NEW.name = 'R249' BEGIN SELECT RAISE(ABORT, 'no'); END",
       251},
  };
  QList<QStringList> rows{kImportHeader};
  // The stock of 2 gives every row an opening movement, without which the trigger on StockMovement
  // would not fire.
  for (int i = 0; i < 250; ++i) rows << row(QStringLiteral("R%1").arg(i), QStringLiteral("b-%1").arg(i), "2", "100");
  const ProductImportPlan plan = service->plan(sheetOf(rows), kOwner);
  ASSERT_EQ(plan.rows.size(), 250);
  for (const auto& c : cases) {
    db.run(QString::fromLatin1(c.trigger));
    // The same plan is run for each case. That works because a failed run leaves no products
    // behind, so its rows are still new the next time.
    const ImportSummary summary = service->run(plan, true);
    // Dropped at once, since the next case creates a trigger of the same name.
    db.run(QStringLiteral("DROP TRIGGER refuse"));
    EXPECT_EQ(summary.added, 0) << c.trigger;
    EXPECT_EQ(summary.failed, 250);
    EXPECT_TRUE(summary.failure.startsWith(QStringLiteral("rowNumber %1:").arg(c.rowNumber)))
        << summary.failure.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM StockMovement"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM SyncChange WHERE tableName IN ('Product', 'StockMovement')"), 0);
    EXPECT_TRUE(queued().isEmpty());
  }
}

// The import's screen checks a slice of rows per turn of the event loop and
// stops at the first row that ends past the slice's budget; the codes are
// read ahead in batches that do not line up with the slices. Wherever the
// slices end, the plan is the one checked in one go, and a slice checks no
// row after its budget said enough.
TEST_F(ProductImport, ASliceStopsAtTheRowItsBudgetEndsAndTheSlicesMakeTheWholePlan) {
  for (int i = 0; i < 150; ++i) {
    if (i % 7 == 0) create(product(QStringLiteral("By code %1").arg(i), QStringLiteral("c-%1").arg(i)));
    if (i % 11 == 0) {
      Product p = product(QStringLiteral("Holder %1").arg(i), QStringLiteral("other-%1").arg(i));
      p.barcode2 = QStringLiteral("s-%1").arg(i);
      create(p);
    }
  }
  QList<QStringList> rows{kImportHeader};
  for (int i = 0; i < 150; ++i) {
    // Every thirteenth row takes a code from 40 rows earlier: index 64 repeats c-24, so the row
    // that repeats a code and the row that first held it can fall in different slices. Below index
    // 40 the number turns negative, as in c--28 for index 12, which is simply another unused code.
    const QString code = i % 13 == 12 ? QStringLiteral("c-%1").arg(i - 40) : QStringLiteral("c-%1").arg(i);
    // Multiples of 17 repeat the row's own code as its second one. The remaining multiples of 11
    // use a second code that a stored Holder owns, so index 22 asks for s-22, which belongs to
    // another product.
    const QString code2 = i % 17 == 0 ? code : i % 11 == 0 ? QStringLiteral("s-%1").arg(i) : QString();
    rows << row(QStringLiteral("Row %1").arg(i), code, "1", i % 5 == 0 ? "1000" : "100", code2);
  }
  const SpreadsheetWorkbook sheet = sheetOf(rows);
  const ProductImportPlan whole = service->plan(sheet, kOwner);
  ASSERT_TRUE(whole.ok());
  // Without at least one refusal and one finding the comparisons below could pass on empty lists.
  ASSERT_FALSE(whole.rejected.isEmpty());
  ASSERT_FALSE(whole.findings.isEmpty());

  // Boils a planned row down to its number, its code and the id of the product it updates, with 0
  // for a new one, so two plans can be compared as plain text.
  auto rowsOf = [](const ProductImportPlan& plan) {
    QStringList out;
    for (const PlannedImportRow& r : plan.rows)
      out << QStringLiteral("%1:%2:%3").arg(r.rowNumber).arg(r.product.barcode).arg(r.existing ? r.existing->id.value_or(0) : 0);
    return out;
  };
  auto labelsOf = [](const ProductImportPlan& plan) {
    QStringList out;
    for (const PriceIssue& f : plan.findings) out << f.label.value_or(QString());
    return out;
  };
  // The budgets cover one row per slice, a few rows, exactly one read-ahead batch, one row more
  // than a batch, and more than the sheet's 150 rows, which has to finish in a single slice.
  for (const int budgetRows : {1, 5, ImportPlanner::kRowsPerRead, ImportPlanner::kRowsPerRead + 1, 1000}) {
    SCOPED_TRACE(budgetRows);
    ImportPlanner planner(*service, parseProductSheet(sheet, kOwner), kOwner);
    int slices = 0;
    bool done = false;
    while (!done) {
      // Stops the loop if the planner makes no progress. Even at one row per slice, 150 rows stay
      // far below 1000.
      ASSERT_LT(++slices, 1000);
      const int before = planner.checked();
      int asked = 0;
      // The callback counts how often it is asked and says enough at the budget's row. Comparing
      // that count with the rows checked shows that the planner asks after each row and stops
      // right there.
      done = planner.stepUntil([&] { return ++asked >= budgetRows; });
      const int checked = planner.checked() - before;
      if (done) {
        // The last slice may run out of rows before its budget does, so only the upper limit is
        // certain here.
        EXPECT_LE(checked, budgetRows);
        EXPECT_EQ(planner.checked(), planner.total());
      } else {
        EXPECT_EQ(checked, budgetRows) << "a row checked after the budget said enough";
        EXPECT_EQ(asked, checked) << "the budget asked after every row";
      }
    }
    EXPECT_EQ(planner.checked(), planner.total());
    // finish() is called only after stepUntil has reported the end, when every row has been
    // checked. The result must equal the plan made in one go in rows, refusals and findings alike.
    const ProductImportPlan sliced = planner.finish();
    EXPECT_EQ(rowsOf(sliced), rowsOf(whole));
    EXPECT_EQ(sliced.invalidRows, whole.invalidRows);
    EXPECT_EQ(sliced.rejected, whole.rejected);
    EXPECT_EQ(labelsOf(sliced), labelsOf(whole));
  }
}
