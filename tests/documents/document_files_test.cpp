// Finished documents: file names, saving that never replaces a file silently
// and reports success only when written, share folders, printing pages.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>

#include "documents/document_files.h"
#include "documents/screens/document_print.h"

using namespace pos;

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
}

// A text PDF made by Qt's own writer, as many pages as the text needs.
void writeTextPdf(const QString& path, const QString& plainText) {
  QPrinter source(QPrinter::ScreenResolution);
  source.setOutputFormat(QPrinter::PdfFormat);
  source.setOutputFileName(path);
  QTextDocument text;
  text.setPlainText(plainText);
  text.print(&source);
}

}  // namespace

TEST(DocumentFiles, FileNames) {
  Transaction t;
  t.id = 77;
  EXPECT_EQ(documentFileName(t, false), QStringLiteral("bon_de_vente_77.pdf"));
  t.receiptNumber = QStringLiteral(" A1/2 3 ");
  EXPECT_EQ(documentFileName(t, false), QStringLiteral("bon_de_vente_A1_2_3.pdf"));
  EXPECT_EQ(documentFileName(t, true), QStringLiteral("facture_A1_2_3.pdf")) << "no number yet";
  t.invoiceNumber = QStringLiteral("F01260012");
  EXPECT_EQ(documentFileName(t, true), QStringLiteral("facture_F01260012.pdf"));
  t.kind = QStringLiteral("return");
  t.receiptNumber = QStringLiteral("V0126-0003");
  EXPECT_EQ(documentFileName(t, false), QStringLiteral("bon_de_retour_V0126-0003.pdf"));
}

TEST(DocumentFiles, SavingNeverReplacesSilently) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("facture.pdf"));
  int asked = 0;
  const auto answer = [&](ExistingFileChoice c) {
    return [&asked, c](const QString&) {
      ++asked;
      return c;
    };
  };

  auto fresh = savePdfFile(path, "%PDF-new", answer(ExistingFileChoice::cancel));
  ASSERT_TRUE(fresh.isSuccess());
  EXPECT_TRUE(fresh.data().saved);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(readAll(path), QByteArray("%PDF-new"));

  auto cancelled = savePdfFile(path, "%PDF-other", answer(ExistingFileChoice::cancel));
  EXPECT_FALSE(cancelled.data().saved);
  EXPECT_EQ(readAll(path), QByteArray("%PDF-new")) << "an existing file stays unless the user agrees";

  auto beside = savePdfFile(path, "%PDF-other", answer(ExistingFileChoice::saveUnderNewName));
  EXPECT_TRUE(beside.data().saved);
  EXPECT_EQ(beside.data().path, dir.filePath(QStringLiteral("facture (2).pdf")));
  EXPECT_EQ(readAll(beside.data().path), QByteArray("%PDF-other"));

  auto replaced = savePdfFile(path, "%PDF-third", answer(ExistingFileChoice::replace));
  EXPECT_TRUE(replaced.data().saved);
  EXPECT_EQ(readAll(path), QByteArray("%PDF-third"));
  EXPECT_EQ(asked, 3);

  // An empty file in the way is simply written.
  const QString empty = dir.filePath(QStringLiteral("empty.pdf"));
  writeFile(empty, {});
  EXPECT_TRUE(savePdfFile(empty, "%PDF", answer(ExistingFileChoice::cancel)).data().saved);

  // A folder that cannot be written is a failure, not "saved".
  auto failed = savePdfFile(dir.filePath(QStringLiteral("missing/dir/f.pdf")), "%PDF", {});
  EXPECT_TRUE(failed.isFailure());
}

TEST(DocumentFiles, ShareFoldersOlderThanADayAreRemoved) {
  QTemporaryDir tmp;
  const QDateTime now = QDateTime::currentDateTime();
  auto first = writeShareCopy(tmp.path(), QStringLiteral("a.pdf"), "%PDF-1", now);
  ASSERT_TRUE(first.isSuccess());
  auto second = writeShareCopy(tmp.path(), QStringLiteral("a.pdf"), "%PDF-2", now.addMSecs(5));
  ASSERT_TRUE(second.isSuccess());
  QDir dir(tmp.path());
  EXPECT_EQ(dir.entryList({QStringLiteral("vyk_invoice_share_*")}, QDir::Dirs).size(), 2);
  QDir().mkpath(tmp.filePath(QStringLiteral("unrelated")));
  // A day and a bit later both old folders go; the new one and others stay.
  auto later = writeShareCopy(tmp.path(), QStringLiteral("b.pdf"), "%PDF-3", now.addSecs(25 * 3600));
  ASSERT_TRUE(later.isSuccess());
  EXPECT_EQ(dir.entryList({QStringLiteral("vyk_invoice_share_*")}, QDir::Dirs).size(), 1);
  EXPECT_TRUE(QFile::exists(later.data()));
  EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("unrelated"))));
}

TEST(DocumentFiles, PrintsEveryPage) {
  QTemporaryDir tmp;
  const QString sourcePath = tmp.filePath(QStringLiteral("src.pdf"));
  writeTextPdf(sourcePath, QString(QStringLiteral("line\n")).repeated(120));  // two pages

  QPrinter printer(QPrinter::ScreenResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString out = tmp.filePath(QStringLiteral("printed.pdf"));
  printer.setOutputFileName(out);
  ASSERT_TRUE(printPdfBytes(printer, readAll(sourcePath)).isSuccess());
  EXPECT_TRUE(readAll(out).startsWith("%PDF"));
  EXPECT_GE(readAll(out).count("/Type /Page\n") + readAll(out).count("/Type /Page "), 2);
  EXPECT_TRUE(printPdfBytes(printer, "not a pdf").isFailure());
}

// Print to file through the print dialog: the document's own PDF lands in the
// file byte for byte (its text and fonts), not pictures of its pages.
TEST(DocumentFiles, PrintToFileWritesTheDocumentsOwnPdf) {
  QTemporaryDir tmp;
  const QString sourcePath = tmp.filePath(QStringLiteral("src.pdf"));
  writeTextPdf(sourcePath, QString(QStringLiteral("Facture F12260003\n")).repeated(80));
  const QByteArray pdf = readAll(sourcePath);

  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString out = tmp.filePath(QStringLiteral("chosen.pdf"));
  printer.setOutputFileName(out);
  writeFile(out, "an older file the dialog agreed to replace");
  EXPECT_EQ(pdfFileTarget(printer), out);
  ASSERT_TRUE(printDocumentPdf(printer, pdf).isSuccess());
  EXPECT_EQ(readAll(out), pdf);

  // Bytes that are no PDF leave the chosen file as it was.
  EXPECT_TRUE(printDocumentPdf(printer, "not a pdf").isFailure());
  EXPECT_EQ(readAll(out), pdf);

  QPrinter paper(QPrinter::HighResolution);
  paper.setOutputFormat(QPrinter::NativeFormat);
  EXPECT_TRUE(pdfFileTarget(paper).isEmpty());
}
