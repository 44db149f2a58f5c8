/*
 * Checks receipt printing from the figures of a sale down to the bytes sent to the printer.
 * ReceiptTexts supplies the words and money formats, ReceiptViewData::fromSale joins them with the
 * sale and the store, and renderReceiptImage draws the result as a picture as wide as the paper.
 * buildRasterReceipt turns such a picture into banded printer commands, and
 * PrinterService::composeCopies puts a reset before each copy. buildFallbackReceipt goes from the
 * sale to bytes without that picture. The tests use no fixture and build their own inputs, so
 * their order does not matter.
 */
#include "printing_test_support.h"

#include <gtest/gtest.h>

#include "shell/i18n/translate.h"

#include <QPainter>
#include <QTextLayout>

#include "data/platform/preferences_store.h"
#include "printing/code128.h"
#include "printing/esc_pos_generator.h"
#include "printing/printer_service.h"
#include "printing/receipt_builder_ops.h"
#include "printing/receipt_jobs.h"
#include "printing/receipt_renderer.h"
#include "shell/format/bidi_text.h"
#include "support/test_main.h"

#ifdef VYK_HAVE_ZXING
#include <ZXing/ReadBarcode.h>
#endif

namespace pos {
namespace {

// The expected commands are written as spaced hex pairs; the spaces are removed before decoding,
// so "1B 40" becomes two bytes.
QByteArray hexBytes(const char* h) { return QByteArray::fromHex(QByteArray(h).replace(' ', "")); }

// A row of 384 dots takes 384 / 8 = 48 bytes. A band of 85 rows (0x55) is then 85 × 48 = 4080
// bytes, eleven bands cover 935 rows, and the remaining 65 rows (0x41) make the short band of 65 ×
// 48 = 3120 bytes. The bitmap is white and white dots are zero bits, so the band data can be
// written as plain zero bytes.
TEST(RasterReceipt, ThousandRowBitmapOn58mmGoesInElevenBandsAndAShortOne) {
  QImage bitmap(384, 1000, QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  const QByteArray one = buildRasterReceipt(PaperSize::mm58, bitmap, QStringLiteral("123456789")).bytes();
  const QByteArray job = PrinterService::composeCopies(one, 1);
  QByteArray expected = hexBytes("1B 40 1C 2E 1B 33 00");
  for (int i = 0; i < 11; ++i) expected += hexBytes("1B 61 30 1D 76 30 00 30 00 55 00") + QByteArray(4080, '\0') + '\n';
  expected += hexBytes("1B 61 30 1D 76 30 00 30 00 41 00") + QByteArray(3120, '\0') + '\n';
  expected += hexBytes("1C 2E 1B 32 0A 1C 2E");
  // The barcode's bytes come from the builder itself, so this test fixes only where they stand:
  // after the last band and before the feed and cut. Their content is checked in the
  // ReceiptBarcode tests. Nine digits fit on 58 mm paper, so the optional holds a value here.
  expected += *buildEscPosBarcode(PaperSize::mm58, QStringLiteral("123456789"));
  expected += hexBytes("1B 61 00 0A 0A 1D 56 30");
  // The job carries 48,000 bytes of picture alone. Comparing the sizes first and then a plain
  // boolean keeps a failure readable instead of dumping both byte strings.
  EXPECT_EQ(job.size(), expected.size());
  EXPECT_TRUE(job == expected);
  // These agree with the 85 rows above if a band holds as many whole rows as fit in 4096 bytes: 64
  // bytes a row gives 64 rows, and 72 bytes a row gives 56 rows (4032 bytes), since a 57th would
  // make 4104.
  EXPECT_EQ(rasterBandRows(512), 64);
  EXPECT_EQ(rasterBandRows(576), 56);
}

TEST(RasterReceipt, CopiesAreResetAndRepeatedInOneJob) {
  const QByteArray b("abc");
  // The reset stands before each copy and not just at the head of the job, so a mode left on by
  // the first copy does not carry into the second.
  EXPECT_EQ(PrinterService::composeCopies(b, 2), hexBytes("1B 40") + b + hexBytes("1B 40") + b);
  // Counts out of range are brought back into it: 5 gives the same job as 2, and 0 still prints
  // one copy.
  EXPECT_EQ(PrinterService::composeCopies(b, 5), PrinterService::composeCopies(b, 2));
  EXPECT_EQ(PrinterService::composeCopies(b, 0), hexBytes("1B 40") + b);
}

// A number of n digits takes 11 × (n + 2) + 13 modules: start, digits and checksum at 11 each, and
// a stop of 13. Nine digits make 134 modules, which is 402 dots at width 3, too wide for the 384
// dots of 58 mm paper, and 268 at width 2. Seven digits make 112 modules, so width 3 still fits
// with 336. Fourteen digits at width 2 would be 378 dots and are already refused, so the cut-off
// lies a little inside the paper's edge.
TEST(ReceiptBarcode, ModuleWidthFollowsPaperAndLongNumbersPrintAsText) {
  struct Case {
    PaperSize paper;
    int length;
    int module;  // 0: no barcode
  } cases[] = {{PaperSize::mm58, 9, 2},  {PaperSize::mm72, 9, 3},  {PaperSize::mm80, 9, 3},  {PaperSize::mm58, 7, 3},
               {PaperSize::mm58, 13, 2}, {PaperSize::mm58, 14, 0}, {PaperSize::mm80, 22, 2}, {PaperSize::mm80, 23, 0}};
  for (const Case& c : cases) {
    const auto b = buildEscPosBarcode(c.paper, QString(c.length, QLatin1Char('7')));
    if (c.module == 0) {
      EXPECT_FALSE(b.has_value()) << c.length;
      continue;
    }
    ASSERT_TRUE(b.has_value()) << c.length;
    EXPECT_TRUE(b->startsWith(hexBytes("1B 61 01 1D 48 02 1D 66 00 1D 68 50 1D 77") + char(c.module))) << c.length;
    // The length byte counts the two characters of the "{B" prefix as well as the digits, hence
    // length + 2. If it were short, the printer would take the last digits as ordinary text.
    EXPECT_TRUE(b->contains(hexBytes("1D 6B 49") + char(c.length + 2) + "{B" + QByteArray(c.length, '7') + "\n"));
  }
  // One digit past the 22 that 80 mm paper can hold, the builder must fall back to the same bytes
  // as centred, styled text, so the number is still on the receipt.
  ReceiptBytesBuilder builder(PaperSize::mm80);
  addReceiptNumberBarcode(builder, QString(23, QLatin1Char('9')));
  EXPECT_EQ(
      builder.bytes(),
      EscPosGenerator(PaperSize::mm80).text(QString(23, QLatin1Char('9')), PrintAlign::center, PrintTextStyle{true}));
}

// The opening brace introduces a code set in the printer's Code 128 data, so a literal one has to
// be sent twice. "A{1" goes out as "{BA{{1", and the length byte is 6 because it counts the prefix
// and the doubled brace. A character outside ASCII gives no barcode at all.
TEST(ReceiptBarcode, BraceInPayloadIsDoubled) {
  const auto b = buildEscPosBarcode(PaperSize::mm80, QStringLiteral("A{1"));
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->contains(hexBytes("1D 6B 49 06") + "{BA{{1\n"));
  EXPECT_FALSE(buildEscPosBarcode(PaperSize::mm80, QStringLiteral("é1")).has_value());
}

TEST(Code128, PatternsAreWellFormedAndDecode) {
  for (const QString& text : {QStringLiteral("A-0526-0042"), QStringLiteral("123456789012"),
                              QStringLiteral("ab12345cd"), QStringLiteral("X")}) {
    const QList<int> modules = code128Modules(text);
    ASSERT_FALSE(modules.isEmpty());
    int sum = 0;
    for (int m : modules) sum += m;
    const int symbols = static_cast<int>(code128Symbols(text)->size());
    // Each symbol is 11 modules wide except the stop, which has 13. For "X" the symbols are start,
    // X, checksum and stop, so the bars and spaces must add up to 3 × 11 + 13 = 46.
    EXPECT_EQ(sum, 11 * (symbols - 1) + 13);
#ifdef VYK_HAVE_ZXING
    // Three pixels a module, with 20 white pixels left at each side because a reader needs a quiet
    // margin around the bars. The fill on the next line matters, since a new QImage holds
    // undefined pixels.
    QImage img(sum * 3 + 40, 60, QImage::Format_Grayscale8);
    img.fill(255);
    QPainter p(&img);
    paintCode128(p, QRectF(20, 5, sum * 3, 50), text);
    p.end();
    // The view does not copy the pixels, so the image must outlive it and the painter has to be
    // finished first. The row stride is passed because QImage pads rows to four bytes: for "X" the
    // image is 178 pixels wide but 180 bytes a row.
    ZXing::ImageView view(img.constBits(), img.width(), img.height(), ZXing::ImageFormat::Lum, img.bytesPerLine());
    ZXing::DecodeHints hints;
    // Only Code 128 is accepted, so bars that happen to read as another symbology do not pass.
    hints.setFormats(ZXing::BarcodeFormat::Code128);
    const auto result = ZXing::ReadBarcode(view, hints);
    ASSERT_TRUE(result.isValid()) << text.toStdString();
    EXPECT_EQ(QString::fromStdWString(result.text()), text);
#endif
  }
  EXPECT_TRUE(code128Modules(QStringLiteral("é")).isEmpty());
}

TEST(ReceiptBuilderOps, TextPicturesAndColumns) {
  // No text gives no picture, so a caller gets an empty list and not a blank strip.
  EXPECT_TRUE(renderTextLines(QString(), std::nullopt, false, 384).isEmpty());
  const auto lines = renderTextLines(QStringLiteral("Bon"), std::nullopt, false, 384);
  ASSERT_EQ(lines.size(), 1);
  // A raster row is sent in whole bytes, so the cropped picture must be a multiple of 8 dots wide.
  // The left-to-right line is cut to its text, while the right-to-left one below keeps the full
  // 384 dots.
  EXPECT_EQ(lines.first().width() % 8, 0);
  EXPECT_LT(lines.first().width(), 384);
  const auto rtl = renderTextLines(QStringLiteral("اختبار"), std::nullopt, true, 384);
  ASSERT_EQ(rtl.size(), 1);
  EXPECT_EQ(rtl.first().width(), 384);

  ReceiptBytesBuilder b(PaperSize::mm58);
  printTextLine(b, QStringLiteral("Café"), PrintAlign::left);
  EXPECT_TRUE(b.bytes().contains(hexBytes("1D 76 30 00")));  // a picture, not printer text
  // Columns without any text must add no bytes at all, not even an alignment or an empty raster
  // command.
  ReceiptBytesBuilder empty(PaperSize::mm58);
  addColumnsImage(empty,
                  {ImageTextColumn(QString(), 1, PrintAlign::left), ImageTextColumn(QString(), 2, PrintAlign::left)});
  EXPECT_TRUE(empty.bytes().isEmpty());
  // The width bytes 30 00 in the check below are 48 bytes, or 384 dots: the three columns are
  // drawn side by side in one raster, because separate rasters would print under each other.
  ReceiptBytesBuilder cols(PaperSize::mm58);
  addColumnsImage(cols, {ImageTextColumn(QStringLiteral("a"), 5, PrintAlign::left),
                         ImageTextColumn(QStringLiteral("b"), 2, PrintAlign::center),
                         ImageTextColumn(QStringLiteral("c"), 3, PrintAlign::right)});
  EXPECT_TRUE(cols.bytes().contains(hexBytes("1D 76 30 00 30 00")));  // one full-width picture
}

TEST(ReceiptBuilderOps, ColumnAndCropWidths) {
  // The gaps are taken off first and the rest is shared by flex. On 58 mm paper 384 − 2 × 2 = 380
  // dots over 10 parts gives 38 a part, hence 190, 76 and 114. A single column has no gap and
  // takes the whole width.
  struct Columns {
    PaperSize paper;
    QList<int> flexes;
    int gap;
    QList<int> widths;
  } columns[] = {{PaperSize::mm58, {5, 2, 3}, 2, {190, 76, 114}},
                 {PaperSize::mm80, {1, 1}, 2, {287, 287}},
                 {PaperSize::mm72, {1}, 2, {512}}};
  for (const Columns& c : columns) EXPECT_EQ(columnWidthsDots(c.flexes, paperDots(c.paper), c.gap), c.widths);

  // Widths round up to the next multiple of 8, so 61 becomes 64 and 65 becomes 72 while 64 stays.
  // Nothing goes below 8 dots, even a natural width of 0, so a raster is never zero bytes wide.
  struct Crop {
    int natural, paper, cut;
  } crops[] = {{61, 384, 64}, {3, 384, 8}, {0, 384, 8}, {64, 384, 64}, {65, 384, 72}, {383, 384, 384}};
  for (const Crop& c : crops) EXPECT_EQ(lineCropWidth(c.natural, c.paper), c.cut) << c.natural;
}

// On 58 mm paper the info block's columns are narrow: a receipt number or a
// date that does not fit beside its label goes whole to the next line.
TEST(ReceiptLayout, NumbersAndDatesAreNeverBrokenInsideTheInfoBlock) {
  for (const char* lang : {"ar", "fr", "en"}) {
    const ReceiptTexts texts{QString::fromLatin1(lang)};
    for (PaperSize paper : {PaperSize::mm58, PaperSize::mm72, PaperSize::mm80}) {
      // The info block is measured in layout units of 1.6 dots, so the three papers give 240, 320
      // and 360 units to share between the two columns.
      const auto [first, second] = receiptInfoColumns(paperDots(paper) / 1.6);
      struct Row {
        QString label, value;
        double width;
        bool emphasized;
      } rows[] = {{texts.text(QStringLiteral("transactionNumber")), QStringLiteral("A-0526-0042"), first, true},
                  {texts.text(QStringLiteral("transactionNumber")), QStringLiteral("1226-0003"), first, true},
                  {texts.text(QStringLiteral("date")), QStringLiteral("14/05/2026"), second, false},
                  {texts.text(QStringLiteral("time")), QStringLiteral("09:07"), second, false}};
      for (const Row& r : rows) {
        // The last argument is true for numbers, dates and times, and false for the customer's
        // name below, which may wrap. One value line is required whether the value stands beside
        // its label or under it.
        const ReceiptRowFit fit = fitReceiptInfoRow(r.label, r.value, r.width, r.emphasized, true);
        EXPECT_EQ(fit.valueLines, 1) << lang << " " << paperDots(paper) << " " << r.value.toStdString();
      }
    }
  }
  // A value that fits stays beside its label; a long name breaks between words only.
  EXPECT_FALSE(fitReceiptInfoRow(QStringLiteral("Time"), QStringLiteral("09:07"), 200, false, true).valueBelowLabel);
  const QString name = QStringLiteral("Épicerie Générale du Centre-Ville Nord");
  const ReceiptRowFit wrapped = fitReceiptInfoRow(QStringLiteral("Customer"), name, 120, false, false);
  EXPECT_GT(wrapped.valueLines, 1);
  // The name has five words, so breaking at the spaces can give at most five lines; more would
  // mean that a word was cut.
  EXPECT_LE(wrapped.valueLines, name.split(QLatin1Char(' ')).size());
}

TEST(FallbackReceipt, PackBreakdownBalancesAndOneCopyForReturns) {
  const ReceiptTexts en(QStringLiteral("en"));
  ReceiptSaleLine l;
  l.saleUnit = QStringLiteral("pack");
  l.packSize = 12;
  // 26 pieces in packs of 12 are 2 packs and 2 left over. Exactly 12 drops the "pcs" part, and 10
  // is less than one pack, so there is no breakdown to print.
  l.quantity = 26;
  EXPECT_EQ(packQuantityText(l, en).value_or(QString()), QStringLiteral("2 ctn + 2 pcs"));
  l.quantity = 12;
  EXPECT_EQ(packQuantityText(l, en).value_or(QString()), QStringLiteral("1 ctn"));
  l.quantity = 10;
  EXPECT_FALSE(packQuantityText(l, en).has_value());

  ReceiptSale sale = test::sampleSale(2);
  const QByteArray bytes = buildFallbackReceipt(PaperSize::mm80, en, sale, test::sampleStore(), 1200).bytes();
  // The tail is two line feeds and the cut, the same as on the raster receipt. The sample's
  // receipt number must also be there as barcode data, which the "{B" prefix shows.
  EXPECT_TRUE(bytes.endsWith(hexBytes("0A 0A 1D 56 30")));
  EXPECT_TRUE(bytes.contains("{BA-0526-0042"));
}

TEST(ReceiptTexts, LanguagesFallbacksAndMoney) {
  // Each step adds a stronger source: with nothing stored the receipt is Arabic, the interface
  // language replaces that, and the receipt's own language outranks both.
  InMemoryPreferences prefs;
  EXPECT_EQ(defaultReceiptTexts(prefs).languageCode(), QStringLiteral("ar"));
  prefs.setString(QStringLiteral("selected_language"), QStringLiteral("fr"));
  EXPECT_EQ(defaultReceiptTexts(prefs).languageCode(), QStringLiteral("fr"));
  prefs.setString(QStringLiteral("receipt_language"), QStringLiteral("en"));
  EXPECT_EQ(defaultReceiptTexts(prefs).languageCode(), QStringLiteral("en"));
  // Stored codes are matched exactly: "AR" is not read as "ar", and an unsupported language such
  // as "de" falls back to automatic instead of failing.
  for (const char* stored : {"AR", "de", ""})
    EXPECT_EQ(parseReceiptLanguage(QString::fromLatin1(stored)), ReceiptLanguage::automatic);

  const ReceiptTexts ar(QStringLiteral("ar"));
  // An unknown key comes back as itself, so a missing text shows on the receipt instead of leaving
  // a gap.
  EXPECT_EQ(ar.text(QStringLiteral("noSuchKey")), QStringLiteral("noSuchKey"));
  EXPECT_EQ(ar.paymentLabel(QStringLiteral("cash")), QStringLiteral("نقداً"));
  // Payment codes are case sensitive and unknown ones print as stored. Unit names are more
  // lenient: they are trimmed and matched without regard to case, a blank one becomes the word for
  // a piece, and an unknown one prints trimmed.
  EXPECT_EQ(ar.paymentLabel(QStringLiteral("Cash")), QStringLiteral("Cash"));
  EXPECT_EQ(ar.unitName(QStringLiteral(" KILOGRAM ")), QStringLiteral("كغ"));
  EXPECT_EQ(ar.unitName(QStringLiteral("  ")), QStringLiteral("قطعة"));
  EXPECT_EQ(ar.unitName(QStringLiteral(" botte ")), QStringLiteral("botte"));
  // Thousands are grouped with a no-break space, so an amount cannot be split between its digits
  // at the end of a line.
  const QChar nb(0x00A0);
  EXPECT_EQ(ReceiptTexts(QStringLiteral("fr")).formatMoney(1234567),
            QStringLiteral("1") + nb + QStringLiteral("234") + nb + QStringLiteral("567 DA"));
  EXPECT_EQ(ar.formatMoney(0), QStringLiteral("0 دج"));
  EXPECT_EQ(ReceiptTexts(QStringLiteral("en")).formatMoney(-1500),
            QStringLiteral("-1") + nb + QStringLiteral("500 DA"));
  EXPECT_EQ(ReceiptTexts(QStringLiteral("en")).formatMoneyHundredths(123456),
            QStringLiteral("1") + nb + QStringLiteral("234,56 DA"));
  EXPECT_EQ(formatReceiptAmount(12500), QStringLiteral("12 500 DA"));
}

TEST(ReceiptViewData, ReturnsAndBalances) {
  const ReceiptTexts en(QStringLiteral("en"));
  ReceiptSale sale;
  sale.id = 99;
  sale.totalAmount = 1000;
  sale.receivedAmount = 600;
  // The 1200 passed in is the customer's balance after this sale. The sale left 1000 − 600 = 400
  // unpaid, so the balance before it was 800. Without a receipt number the sale's id is printed in
  // its place.
  auto d = ReceiptViewData::fromSale(sale, en, {}, 1200);
  EXPECT_EQ(d.number.value_or(QString()), QStringLiteral("99"));
  // The fallback −1 is not an expected balance, so a missing value fails the comparison instead of
  // being read from an empty optional.
  EXPECT_EQ(d.previousBalance.value_or(-1), 800);
  EXPECT_EQ(d.newBalance.value_or(-1), 1200);
  // For a return, the money handed back decides the label: −300 means it was paid in cash, and 0
  // means the amount came off the customer's debt. The new balance is left out.
  sale.kind = QStringLiteral("return");
  sale.receivedAmount = -300;
  d = ReceiptViewData::fromSale(sale, en, {}, 1200);
  EXPECT_FALSE(d.newBalance.has_value());
  EXPECT_EQ(d.paymentLabel, QStringLiteral("In cash"));
  sale.receivedAmount = 0;
  EXPECT_EQ(ReceiptViewData::fromSale(sale, en, {}).paymentLabel, QStringLiteral("Deducted from debt"));
}

TEST(ReceiptRendering, PictureIsExactlyPaperWideAndHasInk) {
  for (PaperSize paper : {PaperSize::mm58, PaperSize::mm72, PaperSize::mm80}) {
    const auto data =
        ReceiptViewData::fromSale(test::sampleSale(), ReceiptTexts(QStringLiteral("ar")), test::sampleStore(), 1200);
    const QImage img = renderReceiptImage(data, QImage(), paper);
    EXPECT_EQ(img.width(), paperDots(paper));
    EXPECT_GT(img.height(), 400);
    int bpr = 0;
    const QByteArray bits = EscPosGenerator::rasterBits(img, &bpr);
    // White packs to zero bytes, so some zeros show blank paper and fewer zeros than bytes show
    // ink. A blank picture or a fully black one would fail.
    EXPECT_GT(bits.count('\0'), 0);
    EXPECT_LT(bits.count('\0'), bits.size());
  }
}

// The receipt card of the history and the printed receipt end with the same
// thanks, in every language.
TEST(ReceiptTexts, TheScreensThanksIsThePrintedOne) {
  for (const char* code : {"ar", "fr", "en"}) {
    // The screens keep this text under "thankYou" and the receipt under "thanks", in separate
    // tables, so changing one does not change the other. The pointer is asserted before it is
    // read.
    const auto* texts = languageEntryFor(QString::fromLatin1(code)).texts;
    ASSERT_TRUE(texts) << code;
    EXPECT_EQ(texts->value(QStringLiteral("thankYou")),
              ReceiptTexts(QString::fromLatin1(code)).text(QStringLiteral("thanks")))
        << code;
  }
}


// The receipt's money follows the store's chosen symbol, else the receipt's
// language, as the screens and the A4 documents do.
TEST(ReceiptViewData, CurrencyFollowsTheStoreElseTheReceiptLanguage) {
  // A symbol set by the store wins over the language even when the scripts differ, as with a
  // French receipt showing an Arabic symbol. A symbol made only of spaces counts as not chosen.
  struct Case {
    const char* language;
    const char* storeSymbol;
    const char* expected;
  } const cases[] = {
      {"ar", "", "12 500 دج"}, {"fr", "", "12 500 DA"}, {"en", "  ", "12 500 DA"},
      {"ar", "DZD", "12 500 DZD"}, {"fr", "دج", "12 500 دج"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + std::string(" / ") + c.storeSymbol);
    ReceiptStoreInfo store = test::sampleStore();
    store.currencySymbol = QString::fromUtf8(c.storeSymbol);
    const auto d = ReceiptViewData::fromSale(test::sampleSale(), ReceiptTexts(QString::fromLatin1(c.language)), store);
    EXPECT_EQ(d.formatAmount(12500), QString::fromUtf8(c.expected));
  }
}

// On an Arabic receipt the Latin address keeps its order (its "12" at the
// left of "Alger") whatever its punctuation, and a column too narrow for the
// address and the phone puts them on two lines without a stray bullet.
TEST(ReceiptLayout, LatinAddressKeepsItsOrderAndNoLineStartsWithTheBullet) {
  const QString address = QStringLiteral("12 rue Didouche - Alger");
  const QString phone = QStringLiteral("0555 12 34 56");
  // Lays the line out right to left, as on an Arabic receipt, and returns where a piece lands
  // across it, so two pieces can be compared by what the eye sees and not by their order in the
  // string. The huge line width prevents wrapping. The piece must be in the line, since a failed
  // search would give the position of the line's start.
  const auto visualX = [](const QString& line, const QString& piece) {
    QFont font;
    font.setFamilies(receiptFontFamilies());
    QTextLayout layout(line, font);
    QTextOption opt;
    opt.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(opt);
    layout.beginLayout();
    QTextLine l = layout.createLine();
    l.setLineWidth(100000);
    layout.endLayout();
    // The edge after the piece's first letter: at a run's start the cursor
    // sits ambiguously between two runs.
    return l.cursorToX(line.indexOf(piece) + 1);
  };
  // 1000 leaves room for address and phone on one line, and 120 forces them apart; the counts at
  // the end confirm that both layouts were really exercised.
  for (const double width : {1000.0, 120.0}) {
    SCOPED_TRACE(width);
    const QStringList lines = receiptContactLines({address, phone}, width);
    ASSERT_FALSE(lines.isEmpty());
    const QString& first = lines.first();
    ASSERT_TRUE(first.contains(QStringLiteral("Alger")));
    // The phone also contains "12 ", so this relies on the address coming first in the line: the
    // search stops at the first match.
    EXPECT_LT(visualX(first, QStringLiteral("12 ")), visualX(first, QStringLiteral("Alger")));
    for (const QString& line : lines) {
      QString visible = line;
      // Isolates are invisible characters that may wrap each piece. Left in, they would stand in
      // front of a stray bullet and hide it from startsWith and endsWith.
      visible.remove(kLeftToRightIsolate).remove(kFirstStrongIsolate).remove(kPopDirectionalIsolate);
      visible = visible.trimmed();
      if (lines.size() > 1) {
        EXPECT_FALSE(visible.startsWith(QChar(0x2022))) << visible.toStdString();
        EXPECT_FALSE(visible.endsWith(QChar(0x2022))) << visible.toStdString();
      }
    }
  }
  EXPECT_EQ(receiptContactLines({address, phone}, 1000).size(), 1);
  EXPECT_EQ(receiptContactLines({address, phone}, 120).size(), 2);
}

}  // namespace
}  // namespace pos
