#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "catalog/screens/product_file_management_screen.h"
#include "catalog/spreadsheet/xlsx_writer.h"
#include "catalog_fixture.h"
#include "shell/i18n/translate.h"
#include "support/test_main.h"

using namespace pos;
using namespace pos::test;

namespace {

class FileManagementScreen : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    setInterfaceLocale(QLocale(QLocale::French, QLocale::France));
    CloudGate gate;
    gate.isConnected = [this] { return online; };
    gate.queue = queue.get();
    env.importer = std::make_shared<ProductImportService>(db, gate, productLocal,
                                                          std::make_shared<StockMovementLocalDataSource>(db),
                                                          [](const QString& k) { return translate(k); });
    env.allProducts = [this](const QString&) -> Result<QList<Product>> {
      QList<Product> out;
      ProductSearch q;
      q.ownerId = kOwner;
      q.limit = 1000;
      for (const auto& m : productLocal->search(q)) out << Product::fromModel(m);
      return Success(out);
    };
    env.ownerId = [] { return std::optional<QString>(kOwner); };
    env.isOwner = [this] { return owner; };
    env.pickImportFile = [this] { return importPath; };
    env.pickTemplateFolder = [this] { return std::optional<QString>(dir.path()); };
    env.pickExportPath = [this](const QString& name) { return std::optional<QString>(dir.filePath(name)); };
    env.showMessage = [this](const QString& title, const QString& text) { messages << title + QStringLiteral("|") + text; };
    env.confirm = [this](const QString&, const QString&) { return confirmAnswer; };
    env.priceGuard = [](const QList<PriceIssue>&, bool canConfirm) { return canConfirm; };
    env.info = [this](const QString& m) { infos << m; };
    env.error = [this](const QString& m) { errors << m; };
    env.withProgress = [](const std::function<void()>& work) { work(); };
  }
  void TearDown() override {
    setInterfaceLocale(QLocale(QLocale::English));
    CatalogFixture::TearDown();
  }

  ProductFileEnv env;
  std::optional<QString> importPath;
  bool owner = true;
  bool confirmAnswer = true;
  QStringList messages, infos, errors;
};

}  // namespace

TEST_F(FileManagementScreen, ShowsTranslatedTilesAndImportsAConfirmedFile) {
  ProductFileManagementScreen screen(env);
  screen.resize(700, 400);
  EXPECT_EQ(screen.importButton()->text().startsWith(translate(QStringLiteral("importProducts"))), true);
  EXPECT_NE(translate(QStringLiteral("importProducts")), QStringLiteral("importProducts"));
  screen.grab().save(artifactsDir() + QStringLiteral("/catalog_file_management_fr.png"));

  // The template, filled with two rows, comes back in as two products.
  screen.templateButton()->click();
  ASSERT_TRUE(errors.isEmpty()) << errors.join(';').toStdString();
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("product_import_template.xlsx"))));
  SpreadsheetWorkbook wb = productImportTemplate();
  wb.sheets().first().setCell(2, 0, SpreadsheetCell::ofText(QStringLiteral("Thé vert")));
  wb.sheets().first().setCell(2, 1, SpreadsheetCell::ofText(QStringLiteral("6130000000099")));
  wb.sheets().first().setCell(2, 4, SpreadsheetCell::ofInteger(350));
  const QString path = dir.filePath(QStringLiteral("in.xlsx"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(encodeXlsxWorkbook(wb).data());
  f.close();
  importPath = path;
  owner = false;
  screen.importButton()->click();
  ASSERT_TRUE(errors.isEmpty()) << errors.join(';').toStdString();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages.first().startsWith(translate(QStringLiteral("importCompleted"))));
  EXPECT_TRUE(messages.first().contains(translate(QStringLiteral("importStockNoteSeller"))));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product"), 2);
  EXPECT_EQ(count("SELECT SUM(stock) AS n FROM Product"), 0);  // a seller's new products start at 0

  screen.exportButton()->click();
  ASSERT_EQ(infos.size(), 2);
  EXPECT_TRUE(infos.last().startsWith(QStringLiteral("2 ")));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("products_export.xlsx"))));
}

TEST_F(FileManagementScreen, CancelledConfirmationWritesNothing) {
  const QString path = dir.filePath(QStringLiteral("t.xlsx"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(encodeXlsxWorkbook(productImportTemplate()).data());
  f.close();
  importPath = path;
  confirmAnswer = false;
  ProductFileManagementScreen screen(env);
  screen.importButton()->click();
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product"), 0);
}
