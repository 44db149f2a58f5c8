/*
 * Pins the exact ESC/POS bytes the receipt generator emits for text, columns, feeds, cuts and
 * images, so a change in command order or rounding shows up as a byte difference. Most tests build
 * a generator for one paper size and compare its output with a hex string. Column tests rest on
 * dot arithmetic: a normal character is 12 dots wide and 80 mm paper has 576 dots. The last test
 * covers the builder that collects such bytes into one receipt.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "data/app_exception.h"
#include "printing/esc_pos_generator.h"

namespace pos {
namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(QByteArray(h).replace(' ', "")); }

TEST(EscPosGenerator, PlainTextHasEveryStyleCommandInOrder) {
  EscPosGenerator g(PaperSize::mm58);
  EXPECT_EQ(g.text(QStringLiteral("Hello")).toHex(' '),
            hex("1B 61 30 1B 4D 00 1D 21 00 1C 2E 1B 45 00 1B 56 00 1D 42 00 1B 2D 00 48 65 6C 6C 6F 0A").toHex(' '));
  // Size 2 by 2 packs into one byte as 0x11, width minus one in the high half and height minus one
  // in the low half.
  const QByteArray big = g.text(QStringLiteral("X"), PrintAlign::center, {true, TextSize::size2, TextSize::size2});
  EXPECT_TRUE(big.startsWith(hex("1B 61 31 1B 4D 00 1D 21 11 1C 2E 1B 45 01")));
}

TEST(EscPosGenerator, EncodingSwapsTypographyAndFallsBackToUtf8) {
  EXPECT_EQ(EscPosGenerator::encode(QStringLiteral("l’a\u00A0b\u2022»")), QByteArray("l'a b.\""));
  EXPECT_EQ(EscPosGenerator::encode(QStringLiteral("é")), QByteArray("\xE9"));
  // One letter outside Latin-1 sends the whole string as UTF-8, the plain "a" included, while "é"
  // alone stays the single byte E9.
  EXPECT_EQ(EscPosGenerator::encode(QStringLiteral("aب")), QStringLiteral("aب").toUtf8());
}

TEST(EscPosGenerator, TwoEqualColumnsOn80mmStartAtTheirDots) {
  EscPosGenerator g(PaperSize::mm80);
  const QString a(23, QLatin1Char('a'));
  const QString b(24, QLatin1Char('b'));
  const QByteArray out = g.row({PrintColumn(a), PrintColumn(b)});
  const QByteArray style = hex("1B 4D 00 1D 21 00 1C 2E 1B 45 00 1B 56 00 1D 42 00 1B 2D 00");
  // Each column takes 576 / 2 = 288 dots, which is 0x0120 and goes out low byte first as 20 01.
  // The style is sent again for each cell, the alignment once for the row.
  const QByteArray expected = hex("1B 61 30") + hex("1B 24 00 00") + style + a.toLatin1() + hex("1B 24 20 01") + style +
                              b.toLatin1() + hex("0A");
  EXPECT_EQ(out.toHex(' '), expected.toHex(' '));  // both fit: exactly one line feed, no continuation
}

TEST(EscPosGenerator, OverflowContinuesInTheSameColumnOnTheNextRow) {
  EscPosGenerator g(PaperSize::mm80);
  const QByteArray out =
      g.row({PrintColumn(QString(30, QLatin1Char('x'))), PrintColumn(QStringLiteral("R"), 1, PrintAlign::right)});
  EXPECT_EQ(out.count('\n'), 2);
  const int second = out.indexOf('\n') + 1;
  const QByteArray rest = out.mid(second);
  // The left column is 288 / 12 = 24 characters wide but gives at most 23 to text before a
  // neighbour, so 30 - 23 = 7 are left over.
  EXPECT_TRUE(rest.contains(QByteArray(7, 'x')));
  EXPECT_FALSE(rest.contains('R'));
  // Right-aligned single character ends at dot 576: 576 - 12 = 564 = 0x234.
  EXPECT_TRUE(out.left(second).contains(hex("1B 24 34 02")));
}

TEST(EscPosGenerator, NarrowColumnAndUtf8CutsTerminateOnCharacterBoundaries) {
  EscPosGenerator g(PaperSize::mm58);
  // flex 1 of 100 is 3 dots: narrower than one 12-dot character.
  QList<PrintColumn> cols{PrintColumn(QStringLiteral("abc"), 1), PrintColumn(QString(), 99)};
  const QByteArray out = g.row(cols);
  // A column too narrow for one character still takes one per row, so "abc" needs three rows;
  // taking none would never finish.
  EXPECT_EQ(out.count('\n'), 3);
  // Arabic letters are two bytes in UTF-8; a 3-byte capacity must not split one.
  const QString arabic = QStringLiteral("سلام عليكم ورحمة");
  QList<PrintColumn> ar{PrintColumn(arabic, 3), PrintColumn(QStringLiteral("z"), 29)};
  const QByteArray o2 = g.row(ar);
  QByteArray joined;
  for (const QByteArray& line : o2.split('\n')) {
    // A cell's text starts after the 3-byte underline command that ends its style and runs to the
    // next position command, or to the end of the line.
    const int at = line.indexOf(hex("1B 2D 00"));
    if (at < 0) continue;
    const int end = line.indexOf(QByteArray("\x1B\x24", 2), at);
    joined += line.mid(at + 3, end < 0 ? -1 : end - at - 3);
  }
  EXPECT_EQ(QString::fromUtf8(joined.replace("z", "")), arabic);
}

TEST(EscPosGenerator, BoldCellIsStruckTwice) {
  EscPosGenerator g(PaperSize::mm58);
  const QByteArray out = g.row({PrintColumn(QStringLiteral("T"), 1, PrintAlign::left, {true})});
  // The first T is followed by a carriage return without a line feed, then a move back to dot 0,
  // so the second T lands on the first.
  EXPECT_TRUE(out.contains(hex("54 0D 1B 24 00 00 54 0A")));
}

TEST(EscPosGenerator, ColumnArgumentsAreChecked) {
  EXPECT_THROW(PrintColumn(QStringLiteral("a"), 0), AppException);
  EXPECT_THROW(PrintColumn(QStringLiteral("a"), 1, PrintAlign::left, {}, QByteArray("b")), AppException);
}

TEST(EscPosGenerator, FeedsCutsAndTwoByteLimits) {
  EscPosGenerator g(PaperSize::mm72);
  EXPECT_EQ(g.charsPerLine(), 42);
  EXPECT_TRUE(g.feed(0).isEmpty());
  // The feed count is a single byte, so 256 cannot be expressed and gives no command, just like 0.
  EXPECT_TRUE(g.feed(256).isEmpty());
  EXPECT_EQ(g.feed(4), hex("1B 64 04"));
  EXPECT_EQ(g.cut(0), hex("1D 56 30"));
  EXPECT_EQ(g.cut(2), hex("0A 0A 1D 56 30"));
  EXPECT_EQ(EscPosGenerator::twoBytes(65535), hex("FF FF"));
  EXPECT_THROW(EscPosGenerator::twoBytes(65536), AppException);
  EXPECT_THROW(EscPosGenerator::twoBytes(-1), AppException);
}

TEST(EscPosGenerator, ImageRowsArePaddedToWholeBytes) {
  QImage img(10, 2, QImage::Format_RGB32);
  img.fill(Qt::black);
  img.setPixel(1, 0, qRgb(255, 255, 255));
  img.setPixel(0, 1, qRgb(127, 127, 127));  // grey 127 prints
  img.setPixel(1, 1, qRgb(128, 128, 128));  // grey 128 does not
  EscPosGenerator g(PaperSize::mm58);
  // Ten pixels need two bytes a row, so the header says 2 bytes by 2 rows. With only pixel 1
  // unprinted, a row is 10111111 11000000, or BF C0; the six spare bits stay 0.
  EXPECT_EQ(g.image(img, PrintAlign::center).toHex(' '),
            hex("1B 61 31 1D 76 30 00 02 00 02 00 BF C0 BF C0 0A").toHex(' '));
}

TEST(ReceiptBytesBuilder, SeparatorAndRawAndCapabilities) {
  ReceiptBytesBuilder b = createReceiptBuilder(PaperSize::mm72);
  b.addSeparatorLine();
  EXPECT_TRUE(b.bytes().contains(QByteArray(42, '-') + '\n'));
  EXPECT_FALSE(b.bytes().contains(QByteArray(43, '-')));
  ReceiptBytesBuilder r(PaperSize::mm58);
  r.raw(hex("1B 33 00"));
  EXPECT_EQ(r.bytes(), hex("1C 2E 1B 33 00"));
}

}  // namespace
}  // namespace pos
