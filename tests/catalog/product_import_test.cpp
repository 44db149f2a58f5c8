#include <gtest/gtest.h>

#include "catalog/spreadsheet/product_import_service.h"
#include "catalog/spreadsheet/xlsx_writer.h"
#include "catalog_fixture.h"

using namespace pos;
using namespace pos::test;

namespace {

const QStringList kHeader = {"name",          "barcode",           "barcode2",         "stock",
                             "price",         "purchasePrice",     "wholesalePrice",   "retailUnit",
                             "wholesaleUnit", "wholesaleQuantity", "quantityInCarton", "lowStockThreshold",
                             "expiryDate",    "description"};

SpreadsheetWorkbook sheetOf(const QList<QStringList>& rows) {
  SpreadsheetWorkbook wb;
  auto& s = wb.sheets().first();
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < rows[r].size(); ++c)
      if (!rows[r][c].isEmpty()) s.setCell(r, c, SpreadsheetCell::ofText(rows[r][c]));
  return wb;
}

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
      sheetOf({kHeader, row("Cola 1L", "6130001", "50", "120"), row("Tea", "6130002", "12", "100")}), kOwner);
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
  auto plan = service->plan(sheetOf({kHeader, row("Cola 1L", "6130001", "50", "120")}), kOwner);
  ASSERT_EQ(service->run(plan, true).updated, 1);
  const ProductModel after = stored(id);
  EXPECT_GT(after.updatedAt.value_or(QString()), before);
}

TEST_F(ProductImport, SellersNewProductsStartAtZero) {
  auto plan = service->plan(sheetOf({kHeader, row("Tea", "6130002", "12", "100")}), kOwner);
  EXPECT_EQ(service->run(plan, /*isOwner=*/false).added, 1);
  EXPECT_EQ(count("SELECT stock AS n FROM Product WHERE barcode = '6130002'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM StockMovement"), 0);
}

TEST_F(ProductImport, RefusesRepeatedAndForeignBarcodesByRow) {
  Product other = product(QStringLiteral("Milk"), QStringLiteral("6130009"));
  other.barcode2 = QStringLiteral("777");
  create(other);
  auto plan = service->plan(
      sheetOf({kHeader, row("A", "111", "1", "100"), row("A copy", "111", "1", "100"),  // same code again in the file
               row("B", "222", "1", "100", "777"),                                      // second code belongs to Milk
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
  auto plan = service->plan(sheetOf({kHeader, row("A", "111", "1", "1e400"), row("B", "222", "1", "100")}), kOwner);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan.invalidRows, QList<int>{2});
  EXPECT_EQ(plan.rejected, (QList<RejectedImportRow>{{2, QStringLiteral("importNumberTooLarge")}}));
  EXPECT_EQ(service->run(plan, true).added, 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product WHERE barcode = '111'"), 0);
}

TEST_F(ProductImport, LabelsSuspiciousPricesWithRowAndName) {
  const qint64 id = create(product(QStringLiteral("Cola"), QStringLiteral("6130001")));
  Q_UNUSED(id);
  auto plan = service->plan(sheetOf({kHeader, row("Cola", "6130001", "1", "1000")}), kOwner);
  ASSERT_FALSE(plan.findings.isEmpty());
  EXPECT_EQ(plan.findings.first().label, QStringLiteral("rowNumber 2 · Cola"));
}

TEST_F(ProductImport, AllOrNothingWhenAWriteFails) {
  auto plan = service->plan(sheetOf({kHeader, row("A", "111", "1", "100"), row("B", "222", "1", "100")}), kOwner);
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
  auto plan = service->plan(sheetOf({kHeader, row("A", "111", "0", "100"), row("B", "222", "0", "100")}), kOwner);
  EXPECT_EQ(service->run(plan, true).added, 2);
  EXPECT_EQ(queued().size(), 2);
}
