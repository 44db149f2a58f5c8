/*
 * Checks how .xls bytes decode into a workbook, mostly on files put together in memory. Small
 * functions make single records; workbookStream joins them into the globals and the sheets, and
 * buildCompoundFile, directly or through sheetFile, wraps the stream as a file for
 * decodeSpreadsheetBytes. Damage is made either in the records before wrapping or by patching or
 * cutting the finished bytes, and must end in an error result with a set message. Rows and columns
 * count from zero. Files stored on disk add input that these helpers do not make at run time.
 */
#include "sheet_files.h"

#include <gtest/gtest.h>
#include <QFile>
#include <cstring>

#include "catalog/spreadsheet/xls_reader.h"
#include "catalog/spreadsheet/xlsx_reader.h"
#include "xls_builder.h"

using namespace pos;
using namespace pos::test;

namespace {

// A sheet to build. cellRecords goes in as it stands, so a test can put broken or out-of-order
// records there.
struct SheetSpec {
  QString name;
  bool hidden = false;
  QByteArray cellRecords;  // records between the sheet's BOF and EOF
};

QByteArray bof() {
  QByteArray d;
  putU16(d, 0x0600);
  putU16(d, 0x0010);
  d.append(QByteArray(12, '\0'));
  return biffRecord(0x0809, d);
}

// `offset` is where the sheet's BOF lies, counted from the start of the Workbook stream. The name
// has a one-byte length and one byte per character, so it must be Latin-1 and at most 255
// characters.
QByteArray boundSheet(quint32 offset, const QString& name, bool hidden) {
  QByteArray d;
  putU32(d, offset);
  d.append(char(hidden ? 1 : 0));
  d.append(char(0));
  d.append(char(name.size()));
  d.append(char(0));
  d.append(name.toLatin1());
  return biffRecord(0x0085, d);
}

// Globals (BOF, sheets, extra records such as SST, EOF) then each sheet.
QByteArray workbookStream(const QList<SheetSpec>& sheets, const QByteArray& globalsExtra) {
  auto globals = [&](const QList<quint32>& offsets) {
    QByteArray g = bof();
    for (int i = 0; i < sheets.size(); ++i) g += boundSheet(offsets.value(i), sheets[i].name, sheets[i].hidden);
    g += globalsExtra;
    g += biffRecord(0x000A, {});
    return g;
  };
  QList<quint32> offsets;
  // Zero offsets serve to measure: the field is four bytes wide whatever its value, so the globals
  // keep their size when built again with the real offsets. With one sheet named "S" and no extra
  // records that is 20 + 13 + 4 = 37, the place of the first sheet.
  quint32 at = globals(QList<quint32>(sheets.size(), 0)).size();
  QByteArray body;
  for (const auto& s : sheets) {
    offsets << at;
    QByteArray part = bof() + s.cellRecords + biffRecord(0x000A, {});
    body += part;
    at += part.size();
  }
  return globals(offsets) + body;
}

// The six bytes that the cell records here begin with; MULRK takes only the first four, because it
// keeps a format index per value.
QByteArray cellHeader(quint16 row, quint16 col) {
  QByteArray d;
  putU16(d, row);
  putU16(d, col);
  putU16(d, 0);  // format index
  return d;
}

// `v` is the packed RK value: the low two bits are flags and the rest is the number. So 6, used in
// several tests, is 1 * 4 + 2, the integer 1.
QByteArray rk(quint16 row, quint16 col, quint32 v) {
  QByteArray d = cellHeader(row, col);
  putU32(d, v);
  return biffRecord(0x027E, d);
}

QByteArray labelSst(quint16 row, quint16 col, quint32 idx) {
  QByteArray d = cellHeader(row, col);
  putU32(d, idx);
  return biffRecord(0x00FD, d);
}

// A FORMULA record with its saved result (8 bytes) and an empty expression.
QByteArray formula(quint16 row, quint16 col, const QByteArray& result) {
  QByteArray d = cellHeader(row, col);
  d.append(result);
  putU16(d, 0);  // flags
  putU32(d, 0);  // chn
  putU16(d, 0);  // expression length
  return biffRecord(0x0006, d);
}

QByteArray numberResult(double v) {
  QByteArray b(8, '\0');
  std::memcpy(b.data(), &v, 8);
  return b;
}

// A result that is not a number: kind 0 text, 1 boolean, 2 error, 3 empty text.
QByteArray specialResult(quint8 kind, quint8 value = 0) {
  QByteArray b(8, '\0');
  b[0] = char(kind);
  b[2] = char(value);
  // Two 0xFF bytes at the end tell this from a number: read as a double they would make a NaN, so
  // no ordinary result looks like it.
  b[6] = char(0xFF);
  b[7] = char(0xFF);
  return b;
}

QByteArray stringRecord(const QString& text) {
  QByteArray d;
  putU16(d, static_cast<quint16>(text.size()));
  d.append(char(0));
  d.append(text.toLatin1());
  return biffRecord(0x0207, d);
}

QByteArray sheetFile(const QByteArray& cells, const QByteArray& globalsExtra = {}) {
  return buildCompoundFile(workbookStream({{QStringLiteral("S"), false, cells}}, globalsExtra));
}

// Every cell of every sheet, to compare two reads.
QStringList dump(const SpreadsheetWorkbook& wb) {
  QStringList out;
  for (const auto& sheet : wb.sheets())
    for (int r = 0; r < sheet.rowCount(); ++r)
      for (int c = 0; c < sheet.columnCount(); ++c) {
        const SpreadsheetCell cell = sheet.cell(r, c);
        // Cells without a value are left out, so a comment alone does not show up here. The kind
        // goes in beside the text to tell the integer 5 from the text "5".
        if (!cell.isEmpty())
          out << sheet.name() + QLatin1Char('!') + QString::number(r) + QLatin1Char(',') + QString::number(c) +
                     QLatin1Char('=') + QString::number(int(cell.kind)) + cell.toText() + QLatin1Char('#') +
                     cell.comment;
      }
  return out;
}

QByteArray number(quint16 row, quint16 col, double v) {
  QByteArray d = cellHeader(row, col);
  char b[8];
  std::memcpy(b, &v, 8);
  d.append(b, 8);
  return biffRecord(0x0203, d);
}

}  // namespace

TEST(XlsReader, RejectsShortAndForeignFiles) {
  QByteArray sig("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  // The first case has the full signature but 511 bytes, one less than the header. The other two
  // lack the signature: one is shorter than it, the other long enough to hold a header.
  const struct {
    QByteArray bytes;
    const char* message;
  } cases[] = {
      {sig + QByteArray(511 - 8, '\0'), "Corrupted Excel file."},  // cut inside the header
      {QByteArray("1234567"), "Excel format unsupported. Only .xlsx and .xls files are supported"},
      {QByteArray(600, 'x'), "Excel format unsupported. Only .xlsx and .xls files are supported"},
  };
  for (const auto& c : cases) {
    auto r = decodeSpreadsheetBytes(c.bytes);
    ASSERT_FALSE(r.isSuccess());
    EXPECT_EQ(r.error().message, QString::fromUtf8(c.message));
  }
  // At 512 bytes the header is read; zero shifts are not a valid file.
  auto r = decodeSpreadsheetBytes(sig + QByteArray(512 - 8, '\0'));
  ASSERT_FALSE(r.isSuccess());
  EXPECT_EQ(r.error().message, corruptedSpreadsheetMessage());
}

TEST(XlsReader, DecodesRkValues) {
  // Flag 1 divides by 100 and flag 2 means an integer: 1234 * 4 + 3 has both and gives 1234 / 100
  // = 12.34.
  const auto real = decodeRkNumber(1234u * 4 + 3);
  EXPECT_EQ(real.kind, RkKind::real);
  EXPECT_DOUBLE_EQ(real.real, 12.34);
  const auto integer = decodeRkNumber(1234u * 4 + 2);
  EXPECT_EQ(integer.kind, RkKind::integer);
  EXPECT_EQ(integer.integer, 1234);
  // The stored bits are 0xFFFFFFEE. The shift by two must keep the sign; filling with zeros would
  // give 1073741819 instead of -5.
  const auto negative = decodeRkNumber(static_cast<quint32>(-5 * 4) | 2);
  EXPECT_EQ(negative.integer, -5);
  // 1.5 as a double has a zero low word: the RK keeps its high 32 bits.
  double d = 1.5;
  quint64 bits;
  std::memcpy(&bits, &d, 8);
  EXPECT_DOUBLE_EQ(decodeRkNumber(static_cast<quint32>(bits >> 32)).real, 1.5);
}

TEST(XlsReader, ReadsCellsSheetsAndStringsAcrossContinue) {
  // SST with two strings; the second starts narrow and turns wide in a CONTINUE.
  QByteArray sst;
  putU32(sst, 2);
  putU32(sst, 2);
  putU16(sst, 4);
  sst.append(char(0));
  sst.append("Name");
  putU16(sst, 4);
  sst.append(char(0));
  sst.append("Co");
  QByteArray cont;
  cont.append(char(1));  // from here on two bytes per character
  putU16(cont, 0x0644);  // Arabic lam
  putU16(cont, 0x0627);  // alef
  const QByteArray globalsExtra = biffRecord(0x00FC, sst) + biffRecord(0x003C, cont);

  QByteArray cells =
      labelSst(0, 0, 0) + labelSst(1, 0, 1) + rk(1, 1, 1234u * 4 + 2) + number(1, 2, 2.5) + labelSst(2, 0, 99);
  // MULRK holds a run of cells in one row: the row, the first column, a format index and RK value
  // per cell, then the last column. Here columns 0 to 2 get 10, 11 and 12.
  QByteArray mulrk = cellHeader(3, 0).left(4);
  for (int k = 0; k < 3; ++k) {
    putU16(mulrk, 0);
    putU32(mulrk, quint32(10 + k) * 4 + 2);
  }
  putU16(mulrk, 2);
  cells += biffRecord(0x00BD, mulrk);
  const QByteArray stream = workbookStream(
      {{QStringLiteral("Products"), false, cells}, {QStringLiteral("Secret"), true, rk(0, 0, 6)}}, globalsExtra);

  auto r = decodeSpreadsheetBytes(buildCompoundFile(stream));
  ASSERT_TRUE(r.isSuccess()) << r.error().message.toStdString();
  const auto& wb = r.data();
  // The hidden sheet has a cell of its own, yet the workbook lists the visible one alone.
  ASSERT_EQ(wb.sheets().size(), 1);
  const auto& s = wb.sheets().first();
  EXPECT_EQ(s.name(), QStringLiteral("Products"));
  EXPECT_EQ(s.cell(0, 0).text, QStringLiteral("Name"));
  EXPECT_EQ(s.cell(1, 0).text, QStringLiteral("Co") + QChar(0x0644) + QChar(0x0627));
  EXPECT_EQ(s.cell(1, 1), SpreadsheetCell::ofInteger(1234));
  EXPECT_EQ(s.cell(1, 2), SpreadsheetCell::ofReal(2.5));
  EXPECT_TRUE(s.cell(2, 0).isEmpty());  // index beyond the shared strings
  EXPECT_EQ(s.cell(3, 0).integer, 10);
  EXPECT_EQ(s.cell(3, 2).integer, 12);
}

TEST(XlsReader, AllHiddenSheetsLeaveOneEmptySheet1) {
  const QByteArray stream = workbookStream({{QStringLiteral("A"), true, rk(0, 0, 6)}}, {});
  auto r = decodeSpreadsheetBytes(buildCompoundFile(stream));
  ASSERT_TRUE(r.isSuccess());
  ASSERT_EQ(r.data().sheets().size(), 1);
  EXPECT_EQ(r.data().sheets().first().name(), QStringLiteral("Sheet1"));
  EXPECT_EQ(r.data().sheets().first().rowCount(), 0);
}

TEST(XlsReader, MiniStreamBelow4096AndFatFrom4096) {
  // buildCompoundFile picks the mini stream below 4096 bytes, so these two sizes sit on either
  // side of its choice.
  for (int target : {4095, 4096}) {
    QByteArray cells = rk(0, 0, 7u * 4 + 2);
    QByteArray stream = workbookStream({{QStringLiteral("S"), false, cells}}, {});
    // Pad the globals with an unknown record so the stream has the exact size.
    const int pad = target - stream.size() - 4;
    // The stream without padding has 75 bytes and a record header takes 4, so 4095 needs 4016
    // bytes of padding and 4096 needs 4017.
    ASSERT_GE(pad, 0);
    stream = workbookStream({{QStringLiteral("S"), false, cells}}, biffRecord(0x1234, QByteArray(pad, 'p')));
    ASSERT_EQ(stream.size(), target);
    auto r = decodeSpreadsheetBytes(buildCompoundFile(stream));
    ASSERT_TRUE(r.isSuccess()) << target << r.error().message.toStdString();
    EXPECT_EQ(r.data().sheets().first().cell(0, 0).integer, 7) << target;
  }
}

TEST(XlsReader, LoopingChainIsRefusedNotHung) {
  QByteArray stream =
      workbookStream({{QStringLiteral("S"), false, rk(0, 0, 6)}}, biffRecord(0x1234, QByteArray(5000, 'p')));
  QByteArray file = buildCompoundFile(stream);
  // Point the first FAT entry at itself: the stream's chain loops forever.
  const quint32 fatSector = qFromLittleEndian<quint32>(file.constData() + 76);
  // With 5000 bytes of padding the stream is too long for the mini stream and is laid down first,
  // from sector 0, so entry 0 is its first link. Sector n begins at 512 + n * 512 because the
  // header takes the first 512 bytes.
  setU32(file, 512 + fatSector * 512 + 0, 0);
  auto r = decodeSpreadsheetBytes(file);
  ASSERT_FALSE(r.isSuccess());
  EXPECT_EQ(r.error().message, corruptedSpreadsheetMessage());
}

TEST(XlsReader, FixtureFileOnDiskReads) {
  // These bytes come from disk rather than from buildCompoundFile, so the result does not hang on
  // the builder's layout.
  QFile f(sourceFile(QStringLiteral("tests/catalog/data/products.xls")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  auto r = decodeSpreadsheetBytes(f.readAll());
  ASSERT_TRUE(r.isSuccess()) << r.error().message.toStdString();
  const auto& s = r.data().sheets().first();
  EXPECT_EQ(s.cell(0, 0).text, QStringLiteral("Name"));
  EXPECT_EQ(s.cell(1, 1).integer, 1234);
}

// A formula cell holds the result the office suite saved: a number, or text
// from the STRING record after it. Booleans and errors are not read.
TEST(XlsReader, ReadsTheSavedResultsOfFormulas) {
  QByteArray wideText;  // "Lot " narrow, then two Arabic letters after a CONTINUE
  putU16(wideText, 6);
  wideText.append(char(0));
  wideText.append("Lot ");
  QByteArray wideRest;
  wideRest.append(char(1));
  putU16(wideRest, 0x0644);
  putU16(wideRest, 0x0627);
  // The order of records matters: a text result is completed by the STRING that follows its
  // formula, even with a 0x04BC record in between.
  const QByteArray cells = formula(0, 0, numberResult(112.5)) +                                        // number
                           formula(0, 1, specialResult(0)) + stringRecord(QStringLiteral("Lot A7")) +  // text
                           formula(0, 2, specialResult(0)) + biffRecord(0x04BC, QByteArray(10, '\0')) +
                           stringRecord(QStringLiteral("shared")) +  // text after a shared formula
                           formula(0, 3, specialResult(0)) + biffRecord(0x0207, wideText) +
                           biffRecord(0x003C, wideRest) + formula(0, 4, specialResult(1, 1)) +  // boolean TRUE
                           formula(0, 5, specialResult(2, 0x07)) +                              // #DIV/0!
                           formula(0, 6, specialResult(3)) +                                    // empty text
                           formula(0, 7, specialResult(0)) + rk(0, 8, 5 * 4 + 2) +  // its STRING never comes
                           stringRecord(QStringLiteral("stray"));                   // a STRING of no formula
  auto r = decodeSpreadsheetBytes(sheetFile(cells));
  ASSERT_TRUE(r.isSuccess()) << r.error().message.toStdString();
  const auto& s = r.data().sheets().first();
  EXPECT_EQ(s.cell(0, 0), SpreadsheetCell::ofReal(112.5));
  EXPECT_EQ(s.cell(0, 1), SpreadsheetCell::ofText(QStringLiteral("Lot A7")));
  EXPECT_EQ(s.cell(0, 2), SpreadsheetCell::ofText(QStringLiteral("shared")));
  EXPECT_EQ(s.cell(0, 3), SpreadsheetCell::ofText(QStringLiteral("Lot ") + QChar(0x0644) + QChar(0x0627)));
  // Column 7 stays empty because the cell at column 8 comes before any STRING, which ends the
  // wait; the later STRING must not fill it.
  for (int col : {4, 5, 6, 7}) EXPECT_TRUE(s.cell(0, col).isEmpty()) << col;
  EXPECT_EQ(s.cell(0, 8), SpreadsheetCell::ofInteger(5));
  EXPECT_EQ(dump(r.data()).size(), 5);  // nothing else, "stray" included
}

TEST(XlsReader, ReadsTheWorkbooksDateSystem) {
  QByteArray mode1904;
  putU16(mode1904, 1);
  QByteArray mode1900;
  putU16(mode1900, 0);
  // Without the 0x0022 record the workbook counts as the 1900 system, the same as with a record
  // holding 0.
  const struct {
    QByteArray globals;
    bool dates1904;
  } cases[] = {{{}, false}, {biffRecord(0x0022, mode1900), false}, {biffRecord(0x0022, mode1904), true}};
  for (const auto& c : cases) {
    auto r = decodeSpreadsheetBytes(sheetFile(rk(0, 0, 6), c.globals));
    ASSERT_TRUE(r.isSuccess()) << r.error().message.toStdString();
    EXPECT_EQ(r.data().dates1904(), c.dates1904);
  }
}

// Records shorter than their fields, a sheet without its end, a stream shorter
// than its directory entry: the damaged-file message, never part of a sheet.
TEST(XlsReader, DamagedRecordsAndStreamsAreACorruptedFile) {
  QByteArray shortFormula = cellHeader(0, 0);
  // Six header bytes and seven of the eight result bytes, one too few.
  shortFormula.append(QByteArray(7, '\0'));
  QByteArray cutString;
  putU16(cutString, 10);
  cutString.append(char(0));
  cutString.append("abc");
  const QByteArray sheetWithoutEof =
      workbookStream({{QStringLiteral("S"), false, rk(0, 0, 6)}}, {}).chopped(4);  // its EOF record dropped
  QByteArray longerThanItsChain = sheetFile(rk(0, 0, 6));
  {
    // The Workbook entry claims more bytes than its mini chain holds.
    const QByteArray entryName = QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16);
    // The name opens its 128-byte directory entry, so the match is also the start of the entry,
    // and the size field lies 120 bytes on.
    const int entry = longerThanItsChain.indexOf(entryName);
    ASSERT_GT(entry, 0);
    const quint32 size = qFromLittleEndian<quint32>(longerThanItsChain.constData() + entry + 120);
    // The 75-byte stream has two mini sectors, 128 bytes; the entry now claims 275.
    setU32(longerThanItsChain, entry + 120, size + 200);
  }
  const struct {
    const char* what;
    QByteArray file;
  } cases[] = {
      {"short FORMULA", sheetFile(biffRecord(0x0006, shortFormula))},
      {"short NUMBER", sheetFile(biffRecord(0x0203, cellHeader(0, 0) + QByteArray(4, '\0')))},
      {"STRING cut short", sheetFile(formula(0, 0, specialResult(0)) + biffRecord(0x0207, cutString))},
      {"sheet without EOF", buildCompoundFile(sheetWithoutEof)},
      {"stream shorter than its entry", longerThanItsChain},
  };
  for (const auto& c : cases) {
    auto r = decodeSpreadsheetBytes(c.file);
    ASSERT_FALSE(r.isSuccess()) << c.what;
    EXPECT_EQ(r.error().message, corruptedSpreadsheetMessage()) << c.what;
  }
}

TEST(XlsReader, OfficeSuiteFileReadsDatesAndFormulaResults) {
  auto r = decodeSpreadsheetBytes(dataFile("products_dated.xls"));
  ASSERT_TRUE(r.isSuccess()) << r.error().message.toStdString();
  ASSERT_EQ(r.data().sheets().size(), 1);
  const auto& s = r.data().sheets().first();
  EXPECT_EQ(s.name(), QStringLiteral("Produits"));
  EXPECT_FALSE(r.data().dates1904());
  EXPECT_EQ(s.cell(0, 13).text, QStringLiteral("expiryDate"));
  EXPECT_EQ(s.cell(1, 1).text, QStringLiteral("0613000000017"));
  EXPECT_EQ(s.cell(1, 4).toText(), QStringLiteral("100"));  // =F2*1.25
  // Dates in .xls cells come back as day serials, here 46096, and spreadsheetDateText turns them
  // into a date; `false` selects the 1900 system.
  EXPECT_EQ(spreadsheetDateText(s.cell(1, 13).toText().toDouble(), false), QStringLiteral("2026-03-15"));
  EXPECT_EQ(spreadsheetDateText(s.cell(2, 13).toText().toDouble(), false), QStringLiteral("2027-01-31"));
  EXPECT_EQ(s.cell(3, 14), SpreadsheetCell::ofText(QStringLiteral("Lot A7")));
}

// However an office suite's file is cut short, it reads whole or is called
// damaged: never a workbook missing some of its rows.
TEST(XlsReader, ACutFileIsDamagedOrReadsWhole) {
  const QByteArray file = dataFile("products_dated.xls");
  auto whole = decodeSpreadsheetBytes(file);
  ASSERT_TRUE(whole.isSuccess());
  const QStringList expected = dump(whole.data());
  int damaged = 0;
  // Starting at 8 keeps the whole signature, so each cut is still taken for an .xls file.
  for (qsizetype n = 8; n < file.size(); ++n) {
    auto r = decodeSpreadsheetBytes(file.left(n));
    if (r.isSuccess()) {
      ASSERT_EQ(dump(r.data()), expected) << "cut at " << n;
    } else {
      ASSERT_EQ(r.error().message.toStdString(), corruptedSpreadsheetMessage().toStdString()) << "cut at " << n;
      ++damaged;
    }
  }
  // Without this the loop would also pass if no cut were ever refused.
  EXPECT_GT(damaged, file.size() / 2);
}
