/*
 * Clicks through the product file screen with real files in a temporary folder, while lambdas in
 * env take the place of pickers, questions and messages. They answer at once and record what they
 * were given, so a test sets importPath, clicks a button, waits with settle() and then checks the
 * recorded lists and the Product table. The lambdas read the fixture's fields when called, so
 * those may change after the screen is built; env itself is changed before. The last test works on
 * the progress dialog alone, without the screen.
 */
#include "catalog_fixture.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "catalog/screens/product_file_management_screen.h"
#include "catalog/spreadsheet/xlsx_writer.h"
#include "data/db/read_worker.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "support/screen_support.h"
#include "support/test_main.h"
#include "xls_builder.h"

using namespace pos;
using namespace pos::test;

namespace {

class FileManagementScreen : public CatalogFixture {
 protected:
  void SetUp() override {
    // Comes first because the importer and the read worker below need the opened database, and the
    // gate needs the queue.
    CatalogFixture::SetUp();
    // The locale is global to the process, which is why TearDown sets it back to English for the
    // tests that follow.
    setInterfaceLocale(QLocale(QLocale::French, QLocale::France));
    CloudGate gate;
    gate.isConnected = [this] { return online; };
    gate.queue = queue.get();
    env.importer = std::make_shared<ProductImportService>(db, gate, productLocal,
                                                          std::make_shared<StockMovementLocalDataSource>(db),
                                                          [](const QString& k) { return translate(k); });
    env.reads = std::make_shared<ReadWorker>(db.filePath());
    env.ownerId = [] { return std::optional<QString>(kOwner); };
    env.isOwner = [this] { return owner; };
    env.pickImportFile = [this](ProductFileEnv::PathAnswer answer) { answer(importPath); };
    env.pickTemplateFolder = [this](ProductFileEnv::PathAnswer answer) { answer(dir.path()); };
    env.pickExportPath = [this](const QString& name, ProductFileEnv::PathAnswer answer) { answer(dir.filePath(name)); };
    // Reports the message as dismissed at once, so whatever the screen has left for afterwards
    // runs without a click. Inside the lambda, closed is this callback and not the counter of the
    // same name.
    env.showMessage = [this](const QString& title, const QString& text, std::function<void()> closed) {
      messages << title + QStringLiteral("|") + text;
      if (closed) closed();
    };
    env.confirm = [this](const QString&, const QString& question, std::function<void(bool)> answer) {
      questions << question;
      answer(confirmAnswer);
    };
    // Agrees to the prices wherever confirming is allowed, so price warnings do not stop an import
    // here.
    env.priceGuard = [](const QList<PriceIssue>&, bool canConfirm, std::function<void(bool)> answer) {
      answer(canConfirm);
    };
    env.info = [this](const QString& m) { infos << m; };
    env.error = [this](const QString& m) { errors << m; };
    env.openProgress = [this](const QString& title, std::function<void()> onCancel) {
      progressTitles << title;
      ProgressHandle h;
      h.update = [this, onCancel](qint64 done, qint64 total) {
        updates << qMakePair(done, total);
        if (cancelAt > 0 && total > 0 && done >= cancelAt && onCancel) onCancel();
      };
      h.close = [this] { ++closed; };
      return h;
    };
  }
  void TearDown() override {
    setInterfaceLocale(QLocale(QLocale::English));
    CatalogFixture::TearDown();
  }

  ProductFileEnv env;
  std::optional<QString> importPath;
  bool owner = true;
  bool confirmAnswer = true;
  // Waits for the screen's import or export to end.
  bool settle(ProductFileManagementScreen& screen) {
    // Runs the event loop meanwhile, which queued results need in order to arrive. After 30
    // seconds it returns false, so callers assert on it before they read any outcome.
    return QTest::qWaitFor([&] { return !screen.isBusy(); }, 30000);
  }

  // These lists grow over the whole test; one that imports more than once clears them in between
  // or counts on the sum.
  QStringList messages, infos, errors, progressTitles, questions;
  QList<QPair<qint64, qint64>> updates;
  qint64 cancelAt = 0;
  int closed = 0;
};

}  // namespace

TEST_F(FileManagementScreen, ShowsTranslatedTilesAndImportsAConfirmedFile) {
  ProductFileManagementScreen screen(env);
  screen.resize(700, 400);
  EXPECT_EQ(screen.importButton()->text().startsWith(translate(QStringLiteral("importProducts"))), true);
  // Makes sure the check above compares a real translation: an untranslated key would come back as
  // itself and match just as well.
  EXPECT_NE(translate(QStringLiteral("importProducts")), QStringLiteral("importProducts"));
  screen.grab().save(artifactsDir() + QStringLiteral("/catalog_file_management_fr.png"));

  // The template, filled with two rows, comes back in as two products.
  screen.templateButton()->click();
  ASSERT_TRUE(errors.isEmpty()) << errors.join(';').toStdString();
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("product_import_template.xlsx"))));
  // Rows and columns count from 0. Row 1 of the template already holds a sample product, so
  // filling row 2 makes two. Column 0 is the name, 1 the barcode and 4 the sale price.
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
  // isOwner reads this at call time, so the import runs as a seller although the screen already
  // exists.
  owner = false;
  screen.importButton()->click();
  ASSERT_TRUE(settle(screen));
  ASSERT_TRUE(errors.isEmpty()) << errors.join(';').toStdString();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages.first().startsWith(translate(QStringLiteral("importCompleted"))));
  EXPECT_TRUE(messages.first().contains(translate(QStringLiteral("importStockNoteSeller"))));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product"), 2);
  EXPECT_EQ(count("SELECT SUM(stock) AS n FROM Product"), 0);  // a seller's new products start at 0

  screen.exportButton()->click();
  ASSERT_TRUE(settle(screen));
  ASSERT_EQ(infos.size(), 2) << errors.join(';').toStdString();
  // The export's message starts with the number of products written, the two just imported.
  EXPECT_TRUE(infos.last().startsWith(QStringLiteral("2 ")));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("products_export.xlsx"))));
}

TEST_F(FileManagementScreen, CancelledConfirmationWritesNothing) {
  const QString path = dir.filePath(QStringLiteral("t.xlsx"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The untouched template still has its sample product, so an import that ignored the answer
  // would leave one row and not zero.
  f.write(encodeXlsxWorkbook(productImportTemplate()).data());
  f.close();
  importPath = path;
  confirmAnswer = false;
  ProductFileManagementScreen screen(env);
  screen.importButton()->click();
  ASSERT_TRUE(settle(screen));
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product"), 0);
}

// Cancelling the import, while the sheet is read or while its rows are
// written (and rolled back), says that nothing was saved: the progress
// dialog does not just close.
TEST_F(FileManagementScreen, ACancelledImportSaysNothingWasSaved) {
  SpreadsheetWorkbook wb = productImportTemplate();
  // Enough rows for reading and writing to report progress with a known total, which is the moment
  // the cancel below waits for.
  for (int i = 0; i < 3000; ++i) {
    wb.sheets().first().setCell(2 + i, 0, SpreadsheetCell::ofText(QStringLiteral("Produit %1").arg(i)));
    wb.sheets().first().setCell(2 + i, 4, SpreadsheetCell::ofInteger(100 + i));
  }
  const QString path = dir.filePath(QStringLiteral("many.xlsx"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(encodeXlsxWorkbook(wb).data());
  f.close();
  importPath = path;
  // A correct first pass writes nothing, so the second starts from an empty table too.
  for (const int cancelIn : {1, 2}) {  // the reading's progress, then the writing's
    SCOPED_TRACE(cancelIn == 1 ? "while reading" : "while writing");
    infos.clear();
    messages.clear();
    int opened = 0;
    // Takes the place of the fixture's lambda and numbers the dialogs as they open: the first
    // belongs to reading, the second to writing. It refers to opened, a local of this pass, so the
    // screen has to settle before the pass ends.
    env.openProgress = [&, cancelIn](const QString&, std::function<void()> onCancel) {
      const int mine = ++opened;
      ProgressHandle h;
      // Progress arrives many times but the cancel must go out once. The flag sits behind a shared
      // pointer because the lambda's own captures are const, and because copies of the handle then
      // share it.
      h.update = [&, mine, cancelIn, onCancel, once = std::make_shared<bool>(false)](qint64, qint64 total) {
        if (mine == cancelIn && total > 0 && !*once && onCancel) {
          *once = true;
          onCancel();
        }
      };
      h.close = [] {};
      return h;
    };
    ProductFileManagementScreen screen(env);
    screen.importButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !infos.isEmpty(); }, 20000)) << errors.join(';').toStdString();
    ASSERT_TRUE(settle(screen));
    // After a cancel while reading no second dialog may open, so the count stops at 1.
    EXPECT_EQ(opened, cancelIn);
    EXPECT_EQ(infos, QStringList{translate(QStringLiteral("storeImportCancelled"))}) << errors.join(';').toStdString();
    // Other messages are tolerated; a summary of a completed import is not.
    for (const QString& m : messages)
      EXPECT_FALSE(m.startsWith(translate(QStringLiteral("importCompleted")))) << m.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product"), 0);
  }
}

// A cut .xls file is named damaged in the shop's language and writes
// nothing; a number that is no date refuses its row with the column named.
TEST_F(FileManagementScreen, DamagedXlsAndAnImpossibleDateAreToldInTheShopsLanguage) {
  const QString damaged = dir.filePath(QStringLiteral("cut.xls"));
  QFile f(damaged);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const QByteArray whole = buildCompoundFile(QByteArray(300, 'x'));
  // Cuts the end off and leaves the start, so the file can still be taken for an .xls and fails
  // while its contents are read.
  f.write(whole.left(whole.size() - 600));
  f.close();
  importPath = damaged;
  ProductFileManagementScreen screen(env);
  screen.importButton()->click();
  ASSERT_TRUE(settle(screen));
  // Compared with the French text itself and not through translate(), which would also match if
  // the translation were missing.
  EXPECT_EQ(errors, QStringList{QStringLiteral("Le fichier Excel est endommagé.")});
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product"), 0);

  // The same screen goes on to a second import, so a failed one must leave it usable.
  errors.clear();
  SpreadsheetWorkbook wb = productImportTemplate();
  wb.sheets().first().setCell(1, 13, SpreadsheetCell::ofInteger(-2));
  wb.sheets().first().setCell(2, 0, SpreadsheetCell::ofText(QStringLiteral("Thé vert")));
  // Spreadsheets store a date as a day number. 46023 is 1 January 2026, and 73 days later gives
  // 46096, 15 March 2026, the text expected in the database below.
  wb.sheets().first().setCell(2, 13, SpreadsheetCell::ofInteger(46096));
  const QString dated = dir.filePath(QStringLiteral("dated.xlsx"));
  QFile g(dated);
  ASSERT_TRUE(g.open(QIODevice::WriteOnly));
  g.write(encodeXlsxWorkbook(wb).data());
  g.close();
  importPath = dated;
  screen.importButton()->click();
  ASSERT_TRUE(settle(screen));
  ASSERT_TRUE(errors.isEmpty()) << errors.join(';').toStdString();
  // The refused row is told first and does not stop the import: the good row is still saved and a
  // second message follows.
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[0], translate(QStringLiteral("invalidRows")) +
                             QStringLiteral("|Ligne 2\u00A0: Date de péremption\u00A0: ce n’est pas une date valide."));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product"), 1);
  EXPECT_EQ(db.selectOne(QStringLiteral("SELECT expiryDate FROM Product"))
                .value_or(RowMap{})
                .value(QStringLiteral("expiryDate")),
            QVariant(QStringLiteral("2026-03-15")));
}

// A shop importing thousands of products reads the confirmation's and the
// summary's counts with digit groups, as the progress beside them shows them.
TEST_F(FileManagementScreen, ImportCountsReadWithTheLanguagesDigitGroups) {
  struct Case {
    QLocale locale;
    const char* prefix;  // of the sheet's barcodes: each case adds its own products
    QString grouped;     // 1,200 as the language writes it
  };
  // The three languages group with a dot, a narrow no-break space (U+202F) and a comma, so one
  // fixed separator could not pass all cases.
  const Case cases[] = {
      {QLocale(QStringLiteral("ar_DZ")), "611", QStringLiteral("1.200")},
      {QLocale(QLocale::French, QLocale::France), "612",
       QString(QStringLiteral("1")) + QChar(0x202F) + QStringLiteral("200")},
      {QLocale(QLocale::English, QLocale::UnitedStates), "613", QStringLiteral("1,200")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    setInterfaceLocale(c.locale);
    SpreadsheetWorkbook wb = productImportTemplate();
    // Starts at row 1 and so overwrites the sample product's name, barcode and price, which makes
    // exactly 1200 products and not 1201.
    for (int row = 1; row <= 1200; ++row) {
      wb.sheets().first().setCell(row, 0, SpreadsheetCell::ofText(QStringLiteral("Produit %1").arg(row)));
      // The row number is padded to ten digits after the prefix: row 1 of the first case becomes
      // 6110000000001.
      wb.sheets().first().setCell(
          row, 1,
          SpreadsheetCell::ofText(QString::fromLatin1(c.prefix) + QStringLiteral("%1").arg(row, 10, 10, QChar('0'))));
      wb.sheets().first().setCell(row, 4, SpreadsheetCell::ofInteger(150));
    }
    const QString path = dir.filePath(QString::fromLatin1(c.prefix) + QStringLiteral(".xlsx"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(encodeXlsxWorkbook(wb).data());
    f.close();
    importPath = path;
    questions.clear();
    messages.clear();
    ProductFileManagementScreen screen(env);
    screen.importButton()->click();
    ASSERT_TRUE(settle(screen));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(';').toStdString();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().contains(c.grouped)) << questions.first().toStdString();
    ASSERT_EQ(messages.size(), 1);
    // The line break after the number pins the whole figure, so a longer number starting the same
    // way would not match.
    EXPECT_TRUE(messages.first().contains(translate(QStringLiteral("added")) + colonAfterLabel() + c.grouped + u'\n'))
        << messages.first().toStdString();
    for (const QString& text : {questions.first(), messages.first()})
      EXPECT_FALSE(text.contains(QStringLiteral("1200"))) << text.toStdString();
  }
  // Three cases of 1200 new products each. With a shared prefix the later sheets would repeat
  // barcodes already in the table.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM Product"), 3600);
}

TEST_F(FileManagementScreen, ProgressBarCountsRowsAndCancelRunsOnce) {
  QWidget root;
  root.resize(700, 500);
  root.show();
  // The dialog is opened on this widget. It is a local, so the global pointer is set back to null
  // before the test ends.
  setFeedbackRoot(&root);
  // Turns null by itself when the dialog is deleted, which the end of the test relies on.
  QPointer<ProgressDialog> dialog = openProgressDialog();
  dialog->setTitle(translate(QStringLiteral("importProducts")));
  int cancels = 0;
  dialog->setCancelAction(translate(QStringLiteral("cancel")), [&] { ++cancels; });
  // A total of 0 means not known yet; a Qt progress bar with a maximum of 0 shows movement without
  // a percentage.
  dialog->setProgress(0, 0);
  EXPECT_EQ(dialog->progressMaximum(), 0) << "busy while the file is read";
  dialog->setProgress(4200, 10000);
  EXPECT_EQ(dialog->progressValue(), 4200);
  EXPECT_EQ(dialog->progressMaximum(), 10000);
  // Looks for 200 alone, since the French count puts a separator inside 4200.
  EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("progressCount"))->text().contains(QStringLiteral("200")));
  test::runPosted();
  dialog->grab().save(artifactsDir() + QStringLiteral("/catalog_import_progress_fr.png"));
  ASSERT_NE(dialog->cancelButton(), nullptr);
  // The first click disables the button, so the second has no effect and the action runs once.
  dialog->cancelButton()->click();
  dialog->cancelButton()->click();
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(dialog->cancelButton()->isEnabled());
  // Escape normally closes a Qt dialog; here the work behind it would go on unseen.
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog->isVisible()) << "only its owner closes it";
  // Deletion may come later through the event loop, so the test waits up to 3 seconds for the
  // pointer to clear.
  dialog->finish();
  (void)test::waitUntil([&] { return dialog.isNull(); }, 3000);
  EXPECT_TRUE(dialog.isNull());
  setFeedbackRoot(nullptr);
}
