// A4 documents as PDF: each language's invoice is rendered to PNG (kept in
// the artefacts folder for people to look at) and its text extracted to check
// the totals, the words and the legal identifiers.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdlib>
#include <utility>

#include "documents/a4_document.h"
#include "documents/amount_in_words.h"
#include "documents/document_fonts.h"
#include "documents/pdf_arabic_text.h"
#include "support/test_main.h"

using namespace pos;

namespace {

// Builds A4 documents from one sample store and sale, writes them to disk and reads them back with
// the poppler command-line tools. invoiceInput puts the sample together, and a test changes its
// own copy before calling buildA4Document. writePdf has to run before the rendering and
// extraction, because those work on the file and not on the bytes. Units, dates, QR text and
// Arabic joining are checked straight on their functions, so those tests run without poppler.
DocumentStoreInfo sampleStore() {
  return buildDocumentStoreInfo(QVariantMap{{"storeName", "Alimentation El Baraka"},
                                            {"storeActivity", "Commerce de gros et détail"},
                                            {"storeSlogan", "La qualité au juste prix"},
                                            {"address", "12 rue Didouche Mourad, Alger"},
                                            {"storeNumber", "023 45 67 89"},
                                            {"storeMobile", "0555 12 34 56"},
                                            {"storeEmail", "contact@elbaraka.dz"},
                                            {"storeRc", "16/00-1234567B21"},
                                            {"storeNif", "001216098765432"},
                                            {"storeNis", "098716020304050"},
                                            {"storeAi", "16011234567"},
                                            {"storeRib", "00799999000123456789"},
                                            {"invoiceVatRate", 19},
                                            {"invoiceStampEnabled", true},
                                            {"invoiceStampPercent", "1"},
                                            {"invoiceStampMax", "2500"}});
}

// The total is summed from the lines, so the sale stays consistent for whatever number of lines a
// test asks for. It is paid in cash, so stamp duty applies.
DocumentSale sampleSale(int lineCount = 3) {
  DocumentSale s;
  s.id = 123456789;
  s.receiptNumber = QStringLiteral("A-0126-0042");
  s.paymentMethod = QStringLiteral("cash");
  s.customerName = QStringLiteral("Sarl Nour Distribution");
  s.customerId = 42;
  // Five days before the invoice is issued in invoiceInput, so the sample invoice has a sale date
  // of its own to show.
  s.createdAt = QStringLiteral("2026-01-15T10:30:00.000");
  s.actorUserName = QStringLiteral("Karim");
  // After the empty field come price, quantity, whether the line is sold by the pack, and the
  // pieces per pack. The second product makes 27 pieces in packs of 12, and the third puts an
  // Arabic name on pages in every language.
  const DocumentLine catalogue[] = {
      {1, QStringLiteral("Huile de tournesol 5 L"), {}, 1250, 2, false, 1},
      {2, QStringLiteral("Sucre blanc 1 kg"), {}, 140, 27, true, 12},
      {3, QString::fromUtf8("حليب معقم 1 لتر"), {}, 110, 10, false, 1},
  };
  qint64 total = 0;
  for (int i = 0; i < lineCount; ++i) {
    DocumentLine l = catalogue[i % 3];
    // Ids are numbered from 1 in line order, which makes the second line product 2, the one
    // invoiceInput adds pack details for.
    l.productId = i + 1;
    // From the fourth line on the catalogue repeats, and the suffix keeps the names apart: the
    // fifth line is "Sucre blanc 1 kg #5".
    if (i >= 3) l.name += QStringLiteral(" #") + QString::number(i + 1);
    s.lines.push_back(l);
    total += l.price * l.quantity;
  }
  s.totalAmount = total;
  s.receivedAmount = total;
  s.totalOrderedProduct = lineCount;
  return s;
}

A4DocumentInput invoiceInput(const QString& lang, int lineCount = 3) {
  A4DocumentInput in;
  in.sale = sampleSale(lineCount);
  in.store = sampleStore();
  in.texts = ReceiptTexts(lang);
  in.fonts = loadDocumentFonts();
  // Having this value is what makes the document an invoice; tests that clear it get a receipt or
  // a return. Two of the customer's legal ids are left empty on purpose, to have a partly filled
  // set.
  in.invoice =
      InvoiceInfo{QStringLiteral("F01260012"), CustomerLegalIds{"16/00-7654321B20", "000016012345678", "", ""}};
  in.sale.invoiceNumber = QStringLiteral("F01260012");
  // The invoice date is read from the sale, so a test that wants another issue date changes it
  // here and not in the invoice details.
  in.sale.invoiceIssuedAt = QStringLiteral("2026-01-20T09:00:00.000");
  in.options.customerPhone = QStringLiteral("0661 22 33 44");
  in.options.customerAddress = QStringLiteral("Zone industrielle, Blida");
  in.options.productInfo.insert(2, ProductPackInfo{QStringLiteral("Sac papier"), {}, {}, {}});
  // A fixed time keeps the result independent of the day the tests run.
  in.now = QDateTime(QDate(2026, 1, 20), QTime(9, 0));
  return in;
}

// Gives an empty text when the program is not on the path, which the tests use to skip themselves.
QString tool(const QString& name) { return QStandardPaths::findExecutable(name); }

// pdftotext of the file, layout kept.
QString extractText(const QString& pdfPath) {
  // The final dash sends the text to standard output, so no second file is needed. If the tool
  // does not start or finish, the text comes back empty and the checks for expected words fail.
  QProcess proc;
  proc.start(tool(QStringLiteral("pdftotext")), {QStringLiteral("-layout"), pdfPath, QStringLiteral("-")});
  proc.waitForFinished(30000);
  return QString::fromUtf8(proc.readAllStandardOutput());
}

// A file of the same name is overwritten, so each document a test wants to keep needs its own
// name.
QString writePdf(const QByteArray& bytes, const QString& name) {
  const QString path = QDir(test::artifactsDir()).filePath(name + QStringLiteral(".pdf"));
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  // Closing writes out what is still buffered, which must happen before another program opens the
  // file.
  f.close();
  return path;
}

void renderFirstPage(const QString& pdfPath, const QString& name) {
  QProcess proc;
  // Only the first page is rendered. Without -singlefile the tool would add a page number to the
  // file name, and the check below would look for the wrong file.
  proc.start(tool(QStringLiteral("pdftoppm")),
             {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-f"),
              QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), pdfPath,
              QDir(test::artifactsDir()).filePath(name)});
  proc.waitForFinished(30000);
  EXPECT_TRUE(QFile::exists(QDir(test::artifactsDir()).filePath(name + QStringLiteral(".png"))));
}

// Layout extraction pads columns with runs of spaces and breaks lines, and amounts hold no-break
// spaces. All of them become single plain spaces, so an expected text with no-break spaces must
// pass through here too.
QString squeeze(QString s) {
  s.replace(QChar(0x00A0), QLatin1Char(' '));
  return s.simplified();
}

}  // namespace

TEST(A4Pdf, InvoiceInEachLanguage) {
  if (tool(QStringLiteral("pdftotext")).isEmpty() || tool(QStringLiteral("pdftoppm")).isEmpty()) {
    GTEST_SKIP() << "poppler-utils missing";
  }
  for (const QString& lang : {QStringLiteral("fr"), QStringLiteral("en"), QStringLiteral("ar")}) {
    SCOPED_TRACE(lang.toStdString());
    const A4DocumentInput in = invoiceInput(lang);
    const QByteArray pdf = buildA4Document(in);
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    const QString path = writePdf(pdf, QStringLiteral("invoice_") + lang);
    renderFirstPage(path, QStringLiteral("invoice_") + lang);
    const QString text = squeeze(extractText(path));
    // Lines 2500 + 3780 + 1100 = 7380 DA; stamp 1 % = 73.8 -> 74 DA; net 7454 DA.
    const ReceiptTexts t(lang);
    // The store's four identifiers, the invoice number, a customer identifier and the customer
    // code must come out whole in all three languages, including the right-to-left page.
    for (const char* id : {"16/00-1234567B21", "001216098765432", "098716020304050", "16011234567", "F01260012",
                           "16/00-7654321B20", "C-0042"}) {
      EXPECT_TRUE(text.contains(QLatin1String(id))) << id;
    }
    if (lang != QLatin1String("ar")) {
      // In hundredths: 738000 for the goods plus 7400 of stamp duty makes 745400 to pay.
      EXPECT_TRUE(text.contains(squeeze(t.formatMoneyHundredths(745400)))) << text.toStdString();
      EXPECT_TRUE(text.contains(squeeze(t.formatMoneyHundredths(738000))));
      EXPECT_TRUE(text.contains(squeeze(t.formatMoneyHundredths(7400))));
      EXPECT_TRUE(text.contains(squeeze(amountInWords(745400, lang)))) << text.toStdString();
      EXPECT_TRUE(text.contains(t.text(QStringLiteral("totalHt"))));
    } else {
      // For Arabic only the bare figures are looked for, without currency or words around them.
      EXPECT_TRUE(text.contains(QStringLiteral("7 454,00"))) << text.toStdString();
      EXPECT_TRUE(text.contains(QStringLiteral("7 380,00")));
    }
  }
}

TEST(A4Pdf, LongInvoiceBreaksBetweenRowsWithHeaderOnEveryPage) {
  if (tool(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "poppler-utils missing";
  // Sixty lines are more than one page holds, which forces the table to break.
  A4DocumentInput in = invoiceInput(QStringLiteral("fr"), 60);
  // Its last words serve as a marker: if they turn up anywhere in the document, the name was not
  // cut.
  in.sale.lines[4].name = QStringLiteral(
      "Un nom de produit très long qui ne tient pas sur une seule ligne du tableau et "
      "qui continue encore bien plus loin que la deuxième ligne permise");
  const QString path = writePdf(buildA4Document(in), QStringLiteral("invoice_long_fr"));
  QProcess info;
  info.start(tool(QStringLiteral("pdfinfo")), {path});
  info.waitForFinished(30000);
  const QString meta = QString::fromUtf8(info.readAllStandardOutput());
  // The page count is needed further down to check the "Page : 2 / N" footer, so the test stops
  // here if the tool gave no such line.
  const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(meta);
  ASSERT_TRUE(pages.hasMatch());
  const int count = pages.captured(1).toInt();
  EXPECT_GE(count, 2);
  EXPECT_TRUE(meta.contains(QStringLiteral("Facture N° F01260012"))) << "the title line is the PDF's title";

  QProcess second;
  // Extracts page 2 alone; otherwise the banner and the table header of page 1 would satisfy the
  // checks.
  second.start(tool(QStringLiteral("pdftotext")),
               {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"),
                QStringLiteral("-layout"), path, QStringLiteral("-")});
  second.waitForFinished(30000);
  const QString page2 = squeeze(QString::fromUtf8(second.readAllStandardOutput()));
  EXPECT_TRUE(page2.contains(QStringLiteral("Alimentation El Baraka"))) << "compact banner names the store";
  EXPECT_TRUE(page2.contains(QStringLiteral("Désignation"))) << "table header repeated";
  EXPECT_TRUE(page2.contains(QStringLiteral("Page : 2 / %1").arg(count))) << page2.toStdString();
  // This is the store's storeAi value, which the first page does print.
  EXPECT_FALSE(page2.contains(QStringLiteral("16011234567"))) << "legal strip only on the first page";

  const QString all = squeeze(extractText(path));
  EXPECT_FALSE(all.contains(QStringLiteral("deuxième ligne permise"))) << "names are cut after two lines";

  QProcess fonts;
  fonts.start(tool(QStringLiteral("pdffonts")), {path});
  fonts.waitForFinished(30000);
  // The tool prints two heading lines before the first font, and these are dropped.
  const QStringList rows = QString::fromUtf8(fonts.readAllStandardOutput()).split(QLatin1Char('\n')).mid(2);
  int embedded = 0;
  for (const QString& row : rows) {
    if (row.trimmed().isEmpty()) continue;
    EXPECT_TRUE(row.contains(QStringLiteral(" yes "))) << "font not embedded: " << row.toStdString();
    ++embedded;
  }
  // With no rows at all the loop would check nothing and still pass, so at least one font must
  // have been seen.
  EXPECT_GE(embedded, 1);
}

TEST(A4Pdf, TextRules) {
  // Only the vowel and doubling marks go; the letters beneath them stay.
  EXPECT_EQ(stripArabicDiacritics(QString::fromUtf8("مَحَلّ")), QString::fromUtf8("محل"));
  EXPECT_TRUE(containsArabic(QString::fromUtf8("Ali علي")));
  EXPECT_FALSE(containsArabic(QStringLiteral("Ali")));
  // The text is cut where the script changes, and the flag tells whether a run is Arabic. The
  // colon stays inside the Arabic run, the digits form a run of their own, and the space between
  // the two belongs to neither.
  const auto runs = splitMixedScript(QString::fromUtf8("العميل: محمد 0555 12 34 56"));
  ASSERT_EQ(runs.size(), 2);
  EXPECT_EQ(runs[0].first, QString::fromUtf8("العميل: محمد"));
  EXPECT_TRUE(runs[0].second);
  EXPECT_EQ(runs[1].first, QStringLiteral("0555 12 34 56"));
  EXPECT_FALSE(runs[1].second);

  A4DocumentInput in = invoiceInput(QStringLiteral("fr"));
  // Sold by the pack, so the unit is the pack name and its size. Without product details the pack
  // gets the language's default name.
  DocumentLine pack{9, QStringLiteral("Eau"), {}, 45, 27, true, 12};
  EXPECT_EQ(lineUnitText(pack, nullptr, in.texts), QStringLiteral("Carton \u00D712"));
  ProductPackInfo info{{}, QStringLiteral("kilogram"), QStringLiteral("Fardeau"), {}};
  EXPECT_EQ(lineUnitText(pack, &info, in.texts), QStringLiteral("Fardeau \u00D712"));
  // Sold loose, the same details give the product's measuring unit and their pack name plays no
  // part. Without details the unit is a single piece.
  DocumentLine loose{9, QStringLiteral("Farine"), {}, 90, 2, false, 1};
  EXPECT_EQ(lineUnitText(loose, &info, in.texts), QStringLiteral("Kg"));
  EXPECT_EQ(lineUnitText(loose, nullptr, in.texts), QString::fromUtf8("Pièce"));

  // Dates: an invoice issued another day shows the sale date; the same day does not.
  DocumentDates dates = resolveDocumentDates(in);
  EXPECT_EQ(dates.date->date(), QDate(2026, 1, 20));
  // The document date comes from the issue time and the sale date from the creation time, 15
  // January.
  EXPECT_EQ(dates.saleDate->date(), QDate(2026, 1, 15));
  // The sale was made at 10:30 the same day, so it is the days that are compared and not the
  // times.
  in.sale.invoiceIssuedAt = QStringLiteral("2026-01-15T18:00:00.000");
  EXPECT_FALSE(resolveDocumentDates(in).saleDate.has_value());
  in.sale.customerId.reset();
  // A name given for this document replaces the one on the sale and is trimmed first.
  in.options.customerNameOverride = QStringLiteral(" Nour ");
  const QString qr = documentQrPayload(in);
  EXPECT_TRUE(qr.startsWith(
      QStringLiteral("Alimentation El Baraka\nFacture N° F01260012\nDate de facture: 15/01/2026 18:00\n")))
      << qr.toStdString();
  EXPECT_TRUE(qr.contains(QStringLiteral("\nClient: Nour\n")));
  // The amount is the net to pay, stamp duty included: 7380 + 74 = 7454. It is compared
  // unsqueezed, so the no-break space has to be spelled out.
  EXPECT_TRUE(qr.endsWith(QStringLiteral("Net à payer: 7") + QChar(0x00A0) + QStringLiteral("454,00 DA")));
}

// The QR text is read by machines: every labelled line is label + ": " +
// value whatever the language, on every kind of document.
TEST(A4Pdf, QrLinesAreLabelColonSpaceValueInEveryLanguage) {
  for (const QString& lang : {QStringLiteral("fr"), QStringLiteral("en"), QStringLiteral("ar")}) {
    for (const char* kind : {"invoice", "receipt", "return"}) {
      SCOPED_TRACE((lang + QLatin1Char(' ') + QLatin1String(kind)).toStdString());
      A4DocumentInput in = invoiceInput(lang);
      // A receipt is the sample without its invoice details. A return goes without them too, and
      // also needs its kind and the number of the receipt it refers to.
      if (QLatin1String(kind) != QLatin1String("invoice")) in.invoice.reset();
      if (QLatin1String(kind) == QLatin1String("return")) {
        in.sale.kind = QStringLiteral("return");
        in.sale.sourceReceiptNumber = QStringLiteral("A-0126-0001");
      }
      const ReceiptTexts& t = in.texts;
      const QStringList lines = documentQrPayload(in).split(QLatin1Char('\n'));
      // Stops here when lines are missing, because the checks below index into the list.
      ASSERT_GE(lines.size(), 5);
      EXPECT_EQ(lines[0], in.store.name);
      // An invoice labels its date differently from the other two kinds.
      const QString dateKey = QLatin1String(kind) == QLatin1String("invoice") ? QStringLiteral("invoiceDate")
                                                                              : QStringLiteral("date");
      EXPECT_TRUE(lines[2].startsWith(t.text(dateKey) + QStringLiteral(": "))) << lines[2].toStdString();
      // The first two lines, store name and title, have no label, so the rule starts at the third.
      for (const QString& line : lines.mid(2)) {
        // The printed page does put a space before the colon, as in "Page : 2". That form must not
        // leak into the QR text.
        EXPECT_FALSE(line.contains(QStringLiteral(" :"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral(": "))) << line.toStdString();
      }
      EXPECT_TRUE(lines.contains(t.text(QStringLiteral("customer")) + QStringLiteral(": Sarl Nour Distribution")));
    }
  }
}

// Row ids are 19 digits long: the customer code prints whole, the same in
// every language.
TEST(A4Pdf, CustomerCodeOfARowIdPrintsWholeInEveryLanguage) {
  if (tool(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "poppler-utils missing";
  // Close to the top of the 64-bit range and beyond what a double holds exactly, so a detour
  // through a floating-point number would change the last digits.
  const qint64 rowId = 7283649102837465019;
  EXPECT_EQ(customerCode(rowId), QStringLiteral("C-7283649102837465019"));
  for (const QString& lang : {QStringLiteral("fr"), QStringLiteral("en"), QStringLiteral("ar")}) {
    for (const bool invoice : {true, false}) {
      SCOPED_TRACE((lang + (invoice ? QStringLiteral(" invoice") : QStringLiteral(" receipt"))).toStdString());
      A4DocumentInput in = invoiceInput(lang);
      if (!invoice) in.invoice.reset();
      in.sale.customerId = rowId;
      // Language and kind are part of the name, so the six documents do not overwrite one another.
      const QString name = QStringLiteral("customer_code_%1_%2").arg(lang, invoice ? QStringLiteral("invoice") : QStringLiteral("receipt"));
      const QString path = writePdf(buildA4Document(in), name);
      renderFirstPage(path, name);
      const QString text = squeeze(extractText(path));
      EXPECT_TRUE(text.contains(QStringLiteral("C-7283649102837465019"))) << text.toStdString();
    }
  }
}

// Text copied out of an Arabic document is the letters written: lam-alef
// and every joined letter come back as plain letters, so a search for the
// product finds it.
TEST(A4Pdf, ArabicTextCopiesOutAsItsPlainLetters) {
  if (tool(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "poppler-utils missing";
  for (const QString& lang : {QStringLiteral("ar"), QStringLiteral("fr")}) {
    SCOPED_TRACE(lang.toStdString());
    A4DocumentInput in = invoiceInput(lang);
    // The names go into both an Arabic and a French document, because Arabic text also has to copy
    // correctly out of a left-to-right page.
    in.sale.lines[0].name = QString::fromUtf8("مياه السلام المعدنية 1,5L");
    in.sale.lines[1].name = QStringLiteral("Eau minérale 1,5L");
    in.sale.customerName = QString::fromUtf8("بلال فلاح");
    const QString name = QStringLiteral("arabic_copy_") + lang;
    const QString path = writePdf(buildA4Document(in), name);
    renderFirstPage(path, name);
    QProcess proc;
    // Layout mode is left out here, unlike in extractText, and the text is not squeezed.
    proc.start(tool(QStringLiteral("pdftotext")), {path, QStringLiteral("-")});
    proc.waitForFinished(30000);
    const QString text = QString::fromUtf8(proc.readAllStandardOutput());
    // Words are looked up one by one, so their order and the line breaks in the extracted text do
    // not matter.
    for (const char* word : {"مياه", "السلام", "المعدنية", "بلال", "فلاح"})
      EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Eau minérale 1,5L"))) << text.toStdString();
    // These two ranges are Unicode's Arabic presentation forms, which stand for letters already
    // shaped for their place in a word. Text copied with them would not match a search typed in
    // ordinary letters.
    for (QChar c : text)
      EXPECT_FALSE((c.unicode() >= 0xFB50 && c.unicode() <= 0xFDFF) || (c.unicode() >= 0xFE70 && c.unicode() <= 0xFEFF))
          << "a presentation form: " << QString(c).toStdString();
  }
}

// Joined by hand, a word looks as the shaper joins it: the same ink in the
// same place, but for a hamza the ligature glyph sets a pixel or two apart.
TEST(A4Pdf, HandJoinedArabicLooksAsTheShaperJoinsIt) {
  const DocumentFonts fonts = loadDocumentFonts();
  if (!fonts.hasArabic()) GTEST_SKIP() << "no Arabic font";
  QFont font(fonts.arabicRegular);
  font.setPixelSize(28);
  // Both versions of a word go through this one function with the same font and box, so any
  // difference comes from the text alone.
  auto draw = [&font](const QString& text) {
    QImage image(700, 60, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setLayoutDirection(Qt::RightToLeft);
    // In a right-to-left layout Qt swaps left and right alignment. AlignAbsolute stops that and
    // keeps the word at the right edge.
    p.drawText(image.rect(), Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter, text);
    p.end();
    return image;
  };
  auto ink = [](const QImage& image) {
    // Collects the smallest rectangle around the dark pixels and their number. The rectangle
    // starts out null, so the first dark pixel defines it.
    QRect box;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 128) {
          box |= QRect(x, y, 1, 1);
          ++count;
        }
    return std::pair{box, count};
  };
  // Among them are lam-alef with each form of alef, two letters beyond the basic Arabic alphabet,
  // and letters standing alone.
  for (const char* word : {"السلام عليكم", "مياه معدنية", "لأ لإ لآ فلاح", "ڤيتامين گاز", "بيت ء ة ى"}) {
    SCOPED_TRACE(word);
    const QString plain = QString::fromUtf8(word);
    const QString joined = arabicPresentationForms(plain);
    // If the text came back unchanged, both pictures would be the same and the comparison would
    // prove nothing.
    EXPECT_NE(joined, plain);
    const QImage a = draw(joined), b = draw(plain);
    const auto [boxA, inkA] = ink(a);
    const auto [boxB, inkB] = ink(b);
    // Guards against a blank picture, which would agree with anything, and keeps the limit of a
    // tenth below from shrinking to nothing.
    ASSERT_GT(inkB, 100);
    // The shifts of the left and right edges are added together and may reach 2 pixels. The
    // vertical limit is wider because that is where a hamza may sit differently.
    EXPECT_LE(std::abs(boxA.left() - boxB.left()) + std::abs(boxA.right() - boxB.right()), 2);
    EXPECT_LE(std::abs(boxA.top() - boxB.top()) + std::abs(boxA.bottom() - boxB.bottom()), 4);
    int differing = 0;
    // Counts the pixels that are dark in one picture and light in the other; each such comparison
    // adds 1.
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        differing += (qGray(a.pixel(x, y)) < 128) != (qGray(b.pixel(x, y)) < 128);
    // The limit follows the word's own ink: with 900 dark pixels, at most 89 may differ.
    EXPECT_LT(differing, inkB / 10) << differing << " of " << inkB;
  }
  // Words with marks or letters it does not know are left to the shaper.
  EXPECT_EQ(arabicPresentationForms(QString::fromUtf8("مَاء")), QString::fromUtf8("مَاء"));
  // Text without Arabic letters comes back exactly as it was.
  EXPECT_EQ(arabicPresentationForms(QStringLiteral("Eau 1,5L")), QStringLiteral("Eau 1,5L"));
}
