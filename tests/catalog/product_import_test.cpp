#include <gtest/gtest.h>
#include <QFile>

#include "catalog/spreadsheet/product_import_service.h"
#include "catalog/spreadsheet/xlsx_writer.h"
#include "catalog_fixture.h"
#include "sheet_files.h"

using namespace pos;
using namespace pos::test;

namespace {

const QStringList kImportHeader = {"name",          "barcode",           "barcode2",         "stock",
                                   "price",         "purchasePrice",     "wholesalePrice",   "retailUnit",
                                   "wholesaleUnit", "wholesaleQuantity", "quantityInCarton", "lowStockThreshold",
                                   "expiryDate",    "description"};

QStringList row(const QString& name, const QString& barcode, const QString& stock, const QString& price,
                const QString& barcode2 = {}) {
  return {name, barcode, barcode2, stock, price, "80", "90", "piece", "carton", "12", "0", "0", "", ""};
}

class ProductImport : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    service = std::make_unique<ProductImportService>(db, gate(), productLocal,
                                                     std::make_shared<StockMovementLocalDataSource>(db),
                                                     [](const QString& k) { return k; });
  }
  CloudGate gate() {
    CloudGate g;
    g.isConnected = [this] { return online; };
    g.queue = queue.get();
    return g;
  }
  std::unique_ptr<ProductImportService> service;
};

}  // namespace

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
  db.run(QStringLiteral("UPDATE Product SET updatedAt = '2020-01-01T00:00:00.000' WHERE id = ?"), {id});
  const QString before = stored(id).updatedAt.value_or(QString());
  ASSERT_EQ(before, QStringLiteral("2020-01-01T00:00:00.000"));
  auto plan = service->plan(sheetOf({kImportHeader, row("Cola 1L", "6130001", "50", "120")}), kOwner);
  ASSERT_EQ(service->run(plan, true).updated, 1);
  const ProductModel after = stored(id);
  EXPECT_GT(after.updatedAt.value_or(QString()), before);
}

TEST_F(ProductImport, SellersNewProductsStartAtZero) {
  auto plan = service->plan(sheetOf({kImportHeader, row("Tea", "6130002", "12", "100")}), kOwner);
  EXPECT_EQ(service->run(plan, /*isOwner=*/false).added, 1);
  EXPECT_EQ(count("SELECT stock AS n FROM Product WHERE barcode = '6130002'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM StockMovement"), 0);
}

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

TEST_F(ProductImport, ARowWithANumberTooBigIsRefusedWithItsReason) {
  auto plan =
      service->plan(sheetOf({kImportHeader, row("A", "111", "1", "1e400"), row("B", "222", "1", "100")}), kOwner);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan.invalidRows, QList<int>{2});
  EXPECT_EQ(plan.rejected, (QList<RejectedImportRow>{{2, QStringLiteral("importNumberTooLarge")}}));
  EXPECT_EQ(service->run(plan, true).added, 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product WHERE barcode = '111'"), 0);
}

TEST_F(ProductImport, LabelsSuspiciousPricesWithRowAndName) {
  const qint64 id = create(product(QStringLiteral("Cola"), QStringLiteral("6130001")));
  Q_UNUSED(id);
  auto plan = service->plan(sheetOf({kImportHeader, row("Cola", "6130001", "1", "1000")}), kOwner);
  ASSERT_FALSE(plan.findings.isEmpty());
  EXPECT_EQ(plan.findings.first().label, QStringLiteral("rowNumber 2 · Cola"));
}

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
  const QString stores[] = {kOwner, QStringLiteral("owner-2")};
  const char* files[] = {"products_dated.xls", "products_dated.xlsx"};
  QList<RowMap> imported[2];
  for (int i = 0; i < 2; ++i) {
    const Result<ProductSheetParse> read = ProductImportService::readFile(dataFile(files[i]), stores[i]);
    ASSERT_TRUE(read.isSuccess()) << files[i] << ": " << read.error().toString().toStdString();
    ASSERT_FALSE(read.data().problem) << files[i];
    EXPECT_TRUE(read.data().refused.isEmpty()) << files[i];
    auto plan = service->plan(ProductImportService::decode(dataFile(files[i])).data(), stores[i]);
    ASSERT_TRUE(plan.ok()) << files[i];
    EXPECT_EQ(service->run(plan, true), (ImportSummary{3, 0, 0, 0, {}})) << files[i];
    imported[i] =
        db.select(QStringLiteral(
                      "SELECT name, barcode, barcode2, stock, price, purchasePrice, semiWholesalePrice, "
                      "wholesalePrice, retailUnit, wholesaleUnit, wholesaleQuantity, quantityInCarton, "
                      "lowStockThreshold, expiryDate, description FROM Product WHERE createdById = ? ORDER BY barcode"),
                  {stores[i]});
  }
  ASSERT_EQ(imported[0].size(), 3);
  auto text = [](const QList<RowMap>& rows) {
    QStringList out;
    for (const RowMap& r : rows)
      for (const auto& [key, value] : r) out << key + QLatin1Char('=') + value.toString();
    return out.join(QLatin1Char('\n')).toStdString();
  };
  EXPECT_EQ(text(imported[0]), text(imported[1]));
  const RowMap& milk = imported[0][0];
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
  for (const QByteArray& bytes : {xls.left(xls.size() / 2), xls.left(300), xls.left(xls.size() - 512)}) {
    const Result<ProductSheetParse> read = ProductImportService::readFile(bytes, kOwner);
    ASSERT_TRUE(read.isSuccess()) << read.error().toString().toStdString();
    EXPECT_EQ(read.data().problem, ImportProblem::corruptedFile) << bytes.size();
    EXPECT_TRUE(read.data().rows.isEmpty());
  }
  const Result<ProductSheetParse> text = ProductImportService::readFile(QByteArray("name;price\n"), kOwner);
  ASSERT_TRUE(text.isFailure());
  EXPECT_EQ(text.error().message, QStringLiteral("Excel format unsupported. Only .xlsx and .xls files are supported"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product"), 0);
}
