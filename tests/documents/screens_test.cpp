// The documents screen and the label dialog, driven offscreen: what they show
// at each width and kind, the actions with stand-in platform handlers, and
// grabs kept in the artefacts folder.

#include "store_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPdfDocument>
#include <QPdfView>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include "data/platform/preferences_store.h"
#include "documents/document_local_data_source.h"
#include "documents/invoice_number_local_data_source.h"
#include "documents/invoice_number_service.h"
#include "documents/screens/documents_screen.h"
#include "documents/screens/print_labels_dialog.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "support/screen_support.h"
#include "support/test_main.h"

using namespace pos;

namespace {

// Stands in for the platform's print, save and share. It notes a call as action and name, such as
// "save:x.pdf", keeps the last bytes and answers before it returns, so no dialog opens and a test
// can compare plain strings.
class RecordingHandlers : public DocumentActionHandlers {
 public:
  QStringList calls;
  QByteArray lastBytes;
  std::optional<QString> failWith;  // every action fails with this text
  void print(QWidget*, const QByteArray& bytes, const QString& jobName,
             std::function<void(Result<Unit>)> done) override {
    calls << QStringLiteral("print:") + jobName;
    lastBytes = bytes;
    // Leaves here so that done is called once. print reports a failure through the callback, while
    // share below returns it directly.
    if (failWith) return done(Failure(*failWith));
    done(Success());
  }
  void save(QWidget*, const QByteArray& bytes, const QString& name, std::function<void(Result<bool>)> done) override {
    calls << QStringLiteral("save:") + name;
    lastBytes = bytes;
    done(Success(true));
  }
  Result<Unit> share(QWidget*, const QByteArray& bytes, const QString& name, const QString&) override {
    calls << QStringLiteral("share:") + name;
    lastBytes = bytes;
    if (failWith) return Failure(*failWith);
    return Success();
  }
};

// Finds a button by its translated text, also when something and a space stand before it. Hidden
// buttons are found too, which lets tests check that one is not shown. The result is null without
// a match, and the interface language must be set before the call.
QPushButton* button(QWidget* root, const QString& key) {
  const QString text = translate(key);
  for (QPushButton* b : root->findChildren<QPushButton*>()) {
    if (b->text() == text || b->text().endsWith(QLatin1Char(' ') + text)) return b;
  }
  return nullptr;
}

// The PDF view renders its pages on a thread of its own: a shown page is
// more than its white sheet on the view's ground.
bool pagesDrawn(QWidget* root) {
  for (QPdfView* view : root->findChildren<QPdfView*>()) {
    // Hidden views and views without pages are passed over, so a window that shows no PDF, such as
    // the label dialog, counts as drawn.
    if (!view->isVisible() || !view->document() || view->document()->pageCount() == 0) continue;
    const QImage shot = view->viewport()->grab().toImage();
    QSet<QRgb> colours;
    // Two colours are just the white sheet and the ground around it; a third means that content is
    // there. Both loops stop at the third colour, so a drawn page ends the scan early.
    for (int y = 0; y < shot.height() && colours.size() <= 2; ++y)
      for (int x = 0; x < shot.width() && colours.size() <= 2; ++x) colours.insert(shot.pixel(x, y));
    if (colours.size() <= 2) return false;
  }
  return true;
}

// Saves a picture of the widget once its pages are drawn. A failed ASSERT here leaves this
// function and marks the test as failed, but the calling test runs on.
void grab(QWidget* w, const QString& name) {
  ASSERT_TRUE(test::waitUntil([&] { return pagesDrawn(w); })) << name.toStdString() << ": the page never showed";
  ASSERT_TRUE(w->grab().save(test::artifactsDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Runs the real screen, controller and build service on a filled database in a temporary folder.
// The order of the members matters: they are destroyed from last to first, so the screen goes
// before its controller, and the database before the folder that holds its file.
struct DocumentsScreenTest : testing::Test {
  QTemporaryDir dir;
  AppDatabase db;
  InMemoryPreferences prefs;
  std::shared_ptr<RecordingHandlers> handlers = std::make_shared<RecordingHandlers>();
  std::shared_ptr<DocumentPreviewController> controller;
  std::unique_ptr<DocumentsScreen> screen;

  void SetUp() override {
    // Must come before a screen is built or button() is called, because texts are matched in the
    // current interface language.
    setInterfaceLocale(QLocale(QStringLiteral("fr_FR")));
    ASSERT_TRUE(db.openAt(dir.filePath(QStringLiteral("store.db"))).isSuccess());
    test::fillStore(db);
    // The language of the documents is a setting apart from the interface locale. The tests expect
    // French names and text, such as "facture_" and "Retours déduits".
    prefs.setString(QStringLiteral("receipt_language"), QStringLiteral("fr"));
    auto data = std::make_shared<DatabaseDocumentDataSource>(db);
    User snapshot;
    snapshot.id = QStringLiteral("store");
    auto service = std::make_shared<DocumentBuildService>(prefs, data, snapshot);
    controller = std::make_shared<DocumentPreviewController>(service);
    // Numbering reads and writes the same database as the screen, so a test can check the stored
    // column and not just the controller's state.
    controller->setInvoiceNumbering(
        std::make_shared<InvoiceNumberService>(prefs, std::make_shared<DatabaseInvoiceCounterSource>(db)),
        std::make_shared<DatabaseInvoiceNumberWriter>(db));
  }

  // Shows the screen at the given width and waits for the first finished build, so tests start
  // with a PDF at hand. The tests use 1280 for the preview beside the panel and 600 for the narrow
  // layout.
  void open(qint64 id, int width, DocumentsScreenOptions options = {}) {
    screen = std::make_unique<DocumentsScreen>(controller, id, options, handlers);
    screen->resize(width, 820);
    screen->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->state().buildCount >= 1; }, 10000));
  }
};

}  // namespace

TEST_F(DocumentsScreenTest, WideScreenShowsPreviewAndNumbersTheInvoiceOnSave) {
  DocumentsScreenOptions options;
  options.canReturnSale = true;
  open(test::kSaleId, 1280, options);
  EXPECT_TRUE(screen->previewBesidePanel());
  EXPECT_FALSE(button(screen.get(), QStringLiteral("preview"))->isVisible());
  EXPECT_TRUE(button(screen.get(), QStringLiteral("saleReturnButton"))->isVisible());
  EXPECT_TRUE(screen->title().endsWith(QStringLiteral("A-0126-0001")));
  auto* pane = screen->findChild<DocumentPdfPreviewPane*>();
  ASSERT_NE(pane, nullptr);
  EXPECT_GE(pane->pageCount(), 1);
  grab(screen.get(), QStringLiteral("documents_screen_receipt"));

  // Full invoice: the store lacks its AI, the wholesale customer's ids are offered.
  button(screen.get(), QStringLiteral("fullInvoice"))->click();
  // The receipt was build 1, so the invoice needs a second one. Waiting for building to end as
  // well makes sure that no newer build is still on its way.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return controller->state().buildCount >= 2 && !controller->state().building; }, 10000));
  const auto labels = screen->findChildren<QLabel*>();
  const bool bannerShown = std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
    return l->isVisible() && l->text() == translate(QStringLiteral("storeAi"));
  });
  EXPECT_TRUE(bannerShown);
  // No page for the store's details is given: no button leads nowhere.
  EXPECT_TRUE(screen->findChild<QPushButton*>(QStringLiteral("completeStoreData"))->isHidden());
  // The customer's id sits in an edit field, not in a label, so the fields are searched by their
  // content.
  const auto edits = screen->findChildren<QLineEdit*>();
  const bool rcField = std::any_of(edits.begin(), edits.end(), [](QLineEdit* e) {
    return e->isVisible() && e->text() == QStringLiteral("16/00-5556667B20");
  });
  EXPECT_TRUE(rcField);
  EXPECT_FALSE(controller->state().transaction->hasInvoiceNumber()) << "previewing does not number";
  grab(screen.get(), QStringLiteral("documents_screen_invoice"));

  // Saving is what gives the number: the screen stays busy while the invoice is numbered and
  // rebuilt, and the handler is called with a file name that already holds the number.
  button(screen.get(), QStringLiteral("savePdf"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
  ASSERT_EQ(handlers->calls.size(), 1);
  const QString number = *controller->state().transaction->invoiceNumber;
  EXPECT_EQ(handlers->calls.first(), QStringLiteral("save:facture_") + number + QStringLiteral(".pdf"));
  EXPECT_TRUE(handlers->lastBytes.startsWith("%PDF"));
  // Read from the table itself, to show that the number was stored and not just set in the
  // controller's copy of the sale.
  const auto stored =
      db.selectOne(QStringLiteral("SELECT invoiceNumber FROM \"Transaction\" WHERE id = ?"), {test::kSaleId});
  EXPECT_EQ(stored->value(QStringLiteral("invoiceNumber")).toString(), number);

  // Printing again keeps the number.
  button(screen.get(), QStringLiteral("print"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
  // The print job carries the same name as the file, without the ".pdf" ending.
  EXPECT_EQ(handlers->calls.last(), QStringLiteral("print:facture_") + number);
}

// The sale of the fixture had its two coffees brought back: the invoice the
// screen saves bills the rest and names the return.
TEST_F(DocumentsScreenTest, InvoiceOfAPartlyReturnedSaleBillsWhatWasKept) {
  const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  // The text can be read back just with this tool, so the test is skipped, not failed, where it is
  // not installed.
  if (pdftotext.isEmpty()) GTEST_SKIP() << "poppler-utils missing";
  open(test::kSaleId, 1280);
  button(screen.get(), QStringLiteral("fullInvoice"))->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return controller->state().buildCount >= 2 && !controller->state().building; }, 10000));
  grab(screen.get(), QStringLiteral("documents_screen_invoice_after_return"));
  button(screen.get(), QStringLiteral("savePdf"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
  ASSERT_TRUE(handlers->lastBytes.startsWith("%PDF"));
  const QString path = dir.filePath(QStringLiteral("invoice.pdf"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(handlers->lastBytes);
  // Closing writes out what is still buffered; pdftotext opens the file by its path and would
  // otherwise miss the end of it.
  f.close();
  QProcess proc;
  // The final "-" sends the text to standard output, and -layout keeps the cells of a table row on
  // one line.
  proc.start(pdftotext, {QStringLiteral("-layout"), path, QStringLiteral("-")});
  ASSERT_TRUE(proc.waitForFinished(30000));
  // No-break spaces and the padding between columns become single plain spaces, so amounts such as
  // "1 682,00 DA" can be compared as they are typed here.
  const QString text = QString::fromUtf8(proc.readAllStandardOutput()).replace(QChar(0x00A0), QLatin1Char(' ')).simplified();
  EXPECT_FALSE(text.contains(QStringLiteral("Café moulu"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Retours déduits : V0126-0003")));
  EXPECT_TRUE(text.contains(QStringLiteral("1 682,00 DA")));
}

// A failed print or share tells a sentence, never its key or a raw detail.
TEST_F(DocumentsScreenTest, AFailedActionShowsASentence) {
  struct Case {
    const char* button;
    const char* failure;
    QString shown;
  };
  // The failures cover a translation key, a raw system detail and a plain internal text. In all
  // three the person must see the translated sentence of the action and not the failure text.
  const Case cases[] = {
      {"share", "shareFailed", translate(QStringLiteral("shareFailed"))},
      {"print", "cannot open /tmp/nowhere", translate(QStringLiteral("printFailed"))},
      {"share", "no share channel", translate(QStringLiteral("shareFailed"))},
  };
  open(test::kSaleId, 1280);
  // Message bars appear on this widget. It is taken back at the end of the test, before the
  // fixture destroys the screen.
  setFeedbackRoot(screen.get());
  for (const Case& c : cases) {
    // The handler reads this when it is called, so one open screen serves all the rounds.
    handlers->failWith = QString::fromLatin1(c.failure);
    button(screen.get(), QString::fromLatin1(c.button))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
    QWidget* bar = nullptr;
    // The assignment inside the condition keeps the bar that ended the wait, for reading its
    // labels below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (bar = currentMessageBar()) != nullptr; }, 3000)) << c.failure;
    QStringList texts;
    for (QLabel* l : bar->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(c.shown)) << c.failure << ": " << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.join(QLatin1Char(' ')).contains(QString::fromLatin1(c.failure))) << c.failure;
  }
  grab(screen.get(), QStringLiteral("documents_share_failed"));
  setFeedbackRoot(nullptr);
}

// The program's own save and print: Qt's dialogs open without a loop of
// their own and the screen stays busy until the person answers them.
TEST_F(DocumentsScreenTest, SavingAnswersWhenThePersonHasChosen) {
  // The person's answers to the file dialog and, where the file already exists, to the question
  // that follows it.
  enum class Pick { cancel, newFile, replace, newName, keepExisting };
  struct Case {
    const char* name;
    Pick pick;
    QByteArray pdfBefore;  // the file already there (empty: none)
    bool written;          // the PDF is at the chosen path
    bool besideIt;         // the PDF is at "name (2).pdf"
  };
  const QList<Case> cases = {
      {"closed file dialog", Pick::cancel, {}, false, false},
      {"a new file", Pick::newFile, {}, true, false},
      {"replace the existing file", Pick::replace, "old", true, false},
      {"save under a new name", Pick::newName, "old", false, true},
      {"keep the existing file", Pick::keepExisting, "old", false, false},
  };
  // Without handlers the screen falls back on its own Qt dialogs, which this test is about. This
  // has to come before open(), which passes the pointer on.
  handlers.reset();
  open(test::kSaleId, 1280);
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new name for each round, so that a file left by one round does not raise the replace
    // question in the next.
    const QString path = dir.filePath(QStringLiteral("choice_%1.pdf").arg(++round));
    const QString beside = dir.filePath(QStringLiteral("choice_%1 (2).pdf").arg(round));
    // The file closes when this block ends, so its old content is on disk before the dialog opens.
    if (!c.pdfBefore.isEmpty()) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.pdfBefore);
    }
    button(screen.get(), QStringLiteral("savePdf"))->click();
    // The dialog does not block the click, so the test waits for it to show, with time enough for
    // the PDF to be made ready.
    auto* files = qobject_cast<QFileDialog*>(test::shownDialog(10000));
    ASSERT_TRUE(files);
    EXPECT_TRUE(screen->busy()) << "busy while the person chooses";
    if (c.pick == Pick::cancel) {
      files->reject();
    } else {
      files->selectFile(path);
      // accept() is protected in QFileDialog but public and virtual in QDialog; the cast reaches
      // the same override through the base class.
      static_cast<QDialog*>(files)->accept();  // Save, as the person's click
    }
    // The second question comes up just when a file is already at the path. The cancel round has
    // none, so it is not waited for there.
    if (!c.pdfBefore.isEmpty()) {
      auto* ask = qobject_cast<QMessageBox*>(test::shownDialog());
      ASSERT_TRUE(ask);
      // The answer is picked by the translated label on the button, with "cancel" standing for
      // keeping the existing file.
      const QString label = translate(c.pick == Pick::replace   ? QStringLiteral("replaceFile")
                                      : c.pick == Pick::newName ? QStringLiteral("saveUnderNewName")
                                                                : QStringLiteral("cancel"));
      for (QAbstractButton* b : ask->buttons())
        if (b->text() == label) b->click();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
    // Four bytes are enough to tell the new PDF from the "old" placed there before. A file that
    // does not exist gives false, so the same check serves the rounds where nothing is written.
    auto startsAsPdf = [](const QString& p) {
      QFile f(p);
      return f.open(QIODevice::ReadOnly) && f.read(4) == "%PDF";
    };
    EXPECT_EQ(startsAsPdf(path), c.written);
    EXPECT_EQ(startsAsPdf(beside), c.besideIt);
    // Saving under a new name or cancelling must leave the first file byte for byte as it was.
    if (!c.pdfBefore.isEmpty() && !c.written) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), c.pdfBefore) << "the existing file is kept";
    }
  }

  // Closing the print dialog prints nothing and frees the screen.
  button(screen.get(), QStringLiteral("print"))->click();
  auto* print = qobject_cast<QPrintDialog*>(test::shownDialog(10000));
  ASSERT_TRUE(print);
  EXPECT_TRUE(screen->busy());
  // Dismissing the dialog has to count as an answer too; otherwise the screen would stay busy and
  // refuse further actions.
  print->reject();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));

  // The screen closed under its open dialog takes no answer.
  button(screen.get(), QStringLiteral("savePdf"))->click();
  auto* files = qobject_cast<QFileDialog*>(test::shownDialog(10000));
  ASSERT_TRUE(files);
  // A QPointer turns null when its object is deleted, so it can be tested after the screen has
  // taken the dialog down with it.
  QPointer<QFileDialog> gone(files);
  screen.reset();
  EXPECT_FALSE(gone) << "the dialog belongs to the screen";
}

TEST_F(DocumentsScreenTest, TheStoreDetailsLinkShowsWhenAPageServesIt) {
  int opened = 0;
  DocumentsScreenOptions options;
  // Giving this callback is what makes the link visible; the first test leaves it out and expects
  // the button hidden.
  options.openStoreProfile = [&] { ++opened; };
  open(test::kSaleId, 1280, options);
  button(screen.get(), QStringLiteral("fullInvoice"))->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return controller->state().buildCount >= 2 && !controller->state().building; }, 10000));
  // Found by object name and not by text, because the test is about whether this one button shows
  // and what it calls.
  auto* complete = screen->findChild<QPushButton*>(QStringLiteral("completeStoreData"));
  ASSERT_TRUE(complete);
  ASSERT_TRUE(complete->isVisible());
  complete->click();
  EXPECT_EQ(opened, 1);
}

TEST_F(DocumentsScreenTest, NarrowScreenAndReturns) {
  open(test::kReturnId, 600);
  EXPECT_FALSE(screen->previewBesidePanel());
  EXPECT_FALSE(screen->findChild<DocumentPdfPreviewPane*>()->isVisible());
  EXPECT_TRUE(button(screen.get(), QStringLiteral("preview"))->isVisible());
  EXPECT_FALSE(button(screen.get(), QStringLiteral("fullInvoice"))->isVisible()) << "returns have no kind choice";
  EXPECT_FALSE(button(screen.get(), QStringLiteral("saleReturnButton"))->isVisible());
  grab(screen.get(), QStringLiteral("documents_screen_return_narrow"));
  // Sharing works from the narrow layout although the preview pane is hidden: the bytes come from
  // the controller, not from the pane.
  button(screen.get(), QStringLiteral("share"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
  EXPECT_EQ(handlers->calls, QStringList{QStringLiteral("share:bon_de_retour_V0126-0003.pdf")});
}

TEST_F(DocumentsScreenTest, RefusedInvoiceNumberDoesNothing) {
  // Linked mode asks a paired computer for the number, and none is paired here, so numbering is
  // refused.
  prefs.setString(QStringLiteral("session.mode"), QStringLiteral("linked"));  // no paired host
  open(test::kSaleId, 1280);
  controller->setKind(DocumentKind::fullInvoice);
  button(screen.get(), QStringLiteral("savePdf"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
  // The action stops at the refused number: no handler is called and the sale stays unnumbered, so
  // no invoice leaves the screen without a number.
  EXPECT_TRUE(handlers->calls.isEmpty());
  EXPECT_FALSE(controller->state().transaction->hasInvoiceNumber());
}

TEST_F(DocumentsScreenTest, SaleAsA4GoesToThePrintDialog) {
  auto service =
      std::make_shared<DocumentBuildService>(prefs, std::make_shared<DatabaseDocumentDataSource>(db), std::nullopt);
  // The two dereferences open first the result and then the optional inside it. That holds because
  // the fixture's database contains this sale.
  const Transaction sale = *service->data().transaction(test::kSaleId).data();
  std::optional<bool> printed;
  printTransactionA4(
      nullptr, *service, sale, [&](Result<Unit> r) { printed = r.isSuccess(); }, handlers.get());
  // No wait is needed: the recording handler calls back at once, so the answer is there when
  // printTransactionA4 returns.
  ASSERT_EQ(printed, true);
  EXPECT_EQ(handlers->calls, QStringList{QStringLiteral("print:bon_de_vente_A-0126-0001")});
  EXPECT_TRUE(handlers->lastBytes.startsWith("%PDF"));
}

TEST(PrintLabelsDialogTest, ChoosesBarcodeAndClampsCopies) {
  // With one barcode and a stock of 0 there is nothing to choose: the second code is taken by
  // itself, and neither a chip nor the stock button exists.
  PrintLabelsDialog onlySecond(QStringLiteral("Lait 1 L"), 120, 0, QString(), QStringLiteral("6130000000017"));
  EXPECT_EQ(onlySecond.selectedBarcode(), QStringLiteral("6130000000017"));
  EXPECT_EQ(onlySecond.chip(0), nullptr);
  EXPECT_EQ(onlySecond.asStockButton(), nullptr);

  PrintLabelsDialog dialog(QStringLiteral("Café moulu 250 g"), 350, 57, QStringLiteral("6130000000017"),
                           QStringLiteral("CAF-250"));
  dialog.show();
  ASSERT_NE(dialog.chip(1), nullptr);
  dialog.chip(1)->click();
  EXPECT_EQ(dialog.selectedBarcode(), QStringLiteral("CAF-250"));
  QLineEdit* copies = dialog.copiesField();
  copies->clear();
  QTest::keyClicks(copies, QStringLiteral("0"));
  // A typed 0 counts as one copy, the lower limit.
  EXPECT_EQ(dialog.currentCount(), 1);
  copies->clear();
  QTest::keyClicks(copies, QStringLiteral("9999"));
  // The field takes three digits, so 9999 becomes 999, while the count used is held at 200. The
  // text is not corrected until a button is pressed: plus starts from 200, cannot go higher and
  // writes 200.
  EXPECT_EQ(copies->text(), QStringLiteral("999"));
  EXPECT_EQ(dialog.currentCount(), 200);
  dialog.plusButton()->click();
  EXPECT_EQ(copies->text(), QStringLiteral("200"));
  dialog.asStockButton()->click();
  EXPECT_EQ(copies->text(), QStringLiteral("57"));
  // One less than the stock of 57 just filled in. The request must carry this 56 together with the
  // barcode chosen by chip.
  dialog.minusButton()->click();
  EXPECT_EQ(dialog.request().copies, 56);
  EXPECT_EQ(dialog.request().barcode, QStringLiteral("CAF-250"));
  grab(&dialog, QStringLiteral("print_labels_dialog"));
  // Return in the copies field confirms the dialog, as the print button would.
  QTest::keyClick(copies, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// "As stock quantity" shows whole in every language, inside the dialog.
TEST(PrintLabelsDialogTest, TheAsStockChoiceIsNotCut) {
  for (const char* lang : {"fr", "ar", "en"}) {
    setInterfaceLocale(QLocale(QString::fromLatin1(lang)));
    // Set before the dialog is built, so that Arabic is laid out from right to left from the
    // start.
    qApp->setLayoutDirection(QLatin1String(lang) == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    PrintLabelsDialog dialog(QStringLiteral("Café moulu 250 g"), 350, 57, QStringLiteral("6130000000017"), {});
    dialog.show();
    QPushButton* asStock = dialog.asStockButton();
    ASSERT_TRUE(asStock);
    // Sizes mean nothing before the layout has run, so the test waits until the button is visible
    // and has a width.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asStock->isVisible() && asStock->width() > 0; }, 2000));
    // The size hint is the room the whole text needs; a narrower button would cut it.
    EXPECT_GE(asStock->width(), asStock->sizeHint().width()) << lang;
    const QRect inDialog(asStock->mapTo(&dialog, QPoint(0, 0)), asStock->size());
    EXPECT_TRUE(dialog.rect().contains(inDialog)) << lang << " " << inDialog.x() << "+" << inDialog.width() << " in "
                                                  << dialog.width();
    // Two levels up is the widget that may clip the button. Lying inside the dialog is not enough
    // if this one is smaller, so the button is checked against it as well.
    QWidget* viewport = asStock->parentWidget() ? asStock->parentWidget()->parentWidget() : nullptr;
    if (viewport) {
      const QRect inViewport(asStock->mapTo(viewport, QPoint(0, 0)), asStock->size());
      EXPECT_TRUE(viewport->rect().contains(inViewport)) << lang;
    }
    grab(&dialog, QStringLiteral("print_labels_dialog_") + QLatin1String(lang));
  }
  // Language and direction belong to the whole application, so they are put back for the tests
  // that run after this one.
  setInterfaceLocale(QLocale(QLocale::English));
  qApp->setLayoutDirection(Qt::LeftToRight);
}

// The product screens' action opens the dialog and returns; the labels go to
// the printer only once "print" closes it, and nothing goes after "cancel".
TEST(PrintLabelsDialogTest, PrintsWhenTheDialogClosesWithPrint) {
  QWidget screen;
  screen.resize(800, 600);
  screen.show();
  setFeedbackRoot(&screen);
  InMemoryPreferences prefs;
  int jobs = 0;
  // Takes the place of the printer: counts the jobs, checks that there are bytes to print and
  // reports success at once.
  const LabelSink sink = [&jobs](const QByteArray& bytes, std::function<void(Result<Unit>)> done) {
    EXPECT_FALSE(bytes.isEmpty());
    ++jobs;
    done(Success());
  };
  // Cancel has to come first: jobs runs on over both rounds, and the check for 0 while the dialog
  // is open would fail after a printed round.
  for (const bool print : {false, true}) {
    printProductLabels(&screen, prefs, sink, QStringLiteral("Lait 1 L"), 120, 2, QStringLiteral("6130000000017"), {});
    auto* dialog = qobject_cast<PrintLabelsDialog*>(test::shownDialog());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(jobs, 0) << "nothing printed while the dialog is open";
    dialog->asStockButton()->click();
    if (print) {
      QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
      EXPECT_TRUE(test::waitUntil([&] { return jobs > 0; }));
    } else {
      dialog->reject();
      // Lets queued work run before the check, so a job started late by a cancelled dialog would
      // still be counted.
      test::settle();
      EXPECT_EQ(jobs, 0) << "cancelled";
    }
  }
  setFeedbackRoot(nullptr);
}
