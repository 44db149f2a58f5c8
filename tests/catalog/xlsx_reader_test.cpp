/*
 * Checks how .xlsx bytes decode into a workbook, and tries the pieces beneath it directly: cell
 * references and the sheet's own cell store. The tests of good files write a real one with
 * libxlsxwriter into a temporary folder, close it, load its bytes and pass them to
 * decodeSpreadsheetBytes. Rows and columns count from zero in the writer as in the sheet, so the
 * same numbers appear on both sides.
 */
#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <QFile>
#include <QTemporaryDir>

#include "catalog/spreadsheet/xls_reader.h"
#include "catalog/spreadsheet/xlsx_reader.h"

using namespace pos;

TEST(XlsxReader, ReadsVisibleSheetsTextNumbersAndComments) {
  QTemporaryDir dir;
  const QByteArray path = dir.filePath(QStringLiteral("p.xlsx")).toUtf8();
  lxw_workbook* wb = workbook_new(path.constData());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Produits");
  worksheet_write_string(ws, 0, 0, "Name", nullptr);
  worksheet_write_string(ws, 0, 1, "Barcode", nullptr);
  worksheet_write_string(ws, 1, 0, "قهوة", nullptr);
  worksheet_write_string(ws, 1, 1, "6130000000012345", nullptr);  // long barcodes stay text
  worksheet_write_number(ws, 1, 2, 120, nullptr);
  worksheet_write_number(ws, 1, 3, 12.5, nullptr);
  worksheet_write_comment(ws, 0, 0, "product name");
  lxw_worksheet* hidden = workbook_add_worksheet(wb, "Hidden");
  worksheet_write_number(hidden, 0, 0, 1, nullptr);
  worksheet_hide(hidden);
  // libxlsxwriter puts the file together on close, so there is nothing to read before this call,
  // and its result is where a failed write shows.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

  QFile f(QString::fromUtf8(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  auto r = decodeSpreadsheetBytes(f.readAll());
  ASSERT_TRUE(r.isSuccess()) << r.error().message.toStdString();
  ASSERT_EQ(r.data().sheets().size(), 1);
  const auto& s = r.data().sheets().first();
  EXPECT_EQ(s.name(), QStringLiteral("Produits"));
  EXPECT_EQ(s.cell(1, 0).text, QStringLiteral("قهوة"));
  EXPECT_EQ(s.cell(1, 1).text, QStringLiteral("6130000000012345"));
  // The number was written as a double; a whole value comes back as an integer, while 12.5 below
  // keeps its fraction.
  EXPECT_EQ(s.cell(1, 2), SpreadsheetCell::ofInteger(120));
  EXPECT_EQ(s.cell(1, 3).toText(), QStringLiteral("12.5"));
  EXPECT_EQ(s.cell(0, 0).comment, QStringLiteral("product name"));
}

// A number shown as a date (built-in or own format) reads as the ISO date the
// expiry column stores, not as the sheet's day serial.
TEST(XlsxReader, DateFormattedNumbersReadAsIsoDates) {
  QTemporaryDir dir;
  const QByteArray path = dir.filePath(QStringLiteral("d.xlsx")).toUtf8();
  lxw_workbook* wb = workbook_new(path.constData());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
  lxw_format* builtIn = workbook_add_format(wb);
  format_set_num_format_index(builtIn, 14);
  lxw_format* own = workbook_add_format(wb);
  format_set_num_format(own, "dd/mm/yyyy");
  lxw_format* withTime = workbook_add_format(wb);
  format_set_num_format(withTime, "yyyy-mm-dd hh:mm");
  lxw_format* money = workbook_add_format(wb);
  // The D and the A belong to the bracketed currency text, so this must not count as a date
  // format.
  format_set_num_format(money, "#,##0 [$DA]");
  lxw_format* minutes = workbook_add_format(wb);
  // Bracketed hours are an elapsed time, not a moment, so the value stays 0.5.
  format_set_num_format(minutes, "[h]:mm");
  worksheet_write_number(ws, 0, 0, 46388, builtIn);  // 2027-01-01
  worksheet_write_number(ws, 0, 1, 45717, own);      // 2025-03-01
  worksheet_write_number(ws, 0, 2, 45717.5, withTime);
  worksheet_write_number(ws, 0, 3, 1500, money);
  worksheet_write_number(ws, 0, 4, 0.5, minutes);
  worksheet_write_number(ws, 0, 5, 59, builtIn);  // before the sheet's false 29 February 1900
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

  QFile f(QString::fromUtf8(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  auto r = decodeSpreadsheetBytes(f.readAll());
  ASSERT_TRUE(r.isSuccess()) << r.error().message.toStdString();
  const auto& s = r.data().sheets().first();
  EXPECT_EQ(s.cell(0, 0).toText(), QStringLiteral("2027-01-01"));
  EXPECT_EQ(s.cell(0, 1).toText(), QStringLiteral("2025-03-01"));
  EXPECT_EQ(s.cell(0, 2).toText(), QStringLiteral("2025-03-01T12:00:00"));
  EXPECT_EQ(s.cell(0, 3), SpreadsheetCell::ofInteger(1500));
  EXPECT_EQ(s.cell(0, 4).toText(), QStringLiteral("0.5"));
  // Serial 1 is 1 January 1900, so 59 = 31 + 28 is 28 February. Later serials also count the false
  // day: the base that suits them, 30 December 1899, would give 27 February here.
  EXPECT_EQ(s.cell(0, 5).toText(), QStringLiteral("1900-02-28"));
}

TEST(XlsxReader, CellReferences) {
  // Letters count in base 26 with A as 1: AB is 1 * 26 + 2 = 28, so column 27 from zero, and row
  // 12 becomes 11.
  const struct {
    const char* ref;
    bool ok;
    int row, col;
  } cases[] = {
      {"A1", true, 0, 0}, {"AB12", true, 11, 27}, {"1A", false, 0, 0}, {"A0", false, 0, 0}, {"A", false, 0, 0}};
  for (const auto& c : cases) {
    int r = -1, col = -1;
    EXPECT_EQ(parseCellReference(QString::fromLatin1(c.ref), &r, &col), c.ok) << c.ref;
    if (c.ok) {
      EXPECT_EQ(r, c.row) << c.ref;
      EXPECT_EQ(col, c.col) << c.ref;
    }
  }
}

// Cells are kept by row: set in any order, a note beside a value, a note
// alone, the sheet's size, and a place past the format's last row or column
// (a damaged file) or before A1 (never read).
TEST(XlsxReader, ASheetKeepsItsCellsByRow) {
  SpreadsheetSheet s;
  s.setCell(2, 5, SpreadsheetCell::ofInteger(7));
  s.setCell(2, 1, SpreadsheetCell::ofText(QStringLiteral("b")));
  s.setComment(2, 3, QStringLiteral("note only"));
  s.setComment(0, 0, QStringLiteral("header note"));
  s.setCell(0, 0, SpreadsheetCell::ofText(QStringLiteral("name")));  // keeps the note
  s.setCell(2, 1, SpreadsheetCell::ofText(QStringLiteral("b2")));    // replaces
  // A place before A1 is dropped whole, so column 20 does not widen the sheet.
  s.setCell(-1, 20, SpreadsheetCell::ofInteger(1));
  EXPECT_EQ(s.rowCount(), 3);
  EXPECT_EQ(s.columnCount(), 6);
  EXPECT_EQ(s.cell(0, 0).text, QStringLiteral("name"));
  EXPECT_EQ(s.cell(0, 0).comment, QStringLiteral("header note"));
  EXPECT_EQ(s.cell(2, 1).text, QStringLiteral("b2"));
  EXPECT_EQ(s.cell(2, 3).comment, QStringLiteral("note only"));
  EXPECT_TRUE(s.cell(2, 3).isEmpty());
  EXPECT_TRUE(s.cell(1, 1).isEmpty());
  EXPECT_TRUE(s.cell(7, 0).isEmpty());
  // Set in the order 5, 1, 3 but listed by column; the second write to column 1 adds no entry, and
  // the note alone has one.
  QList<int> columns;
  for (const SpreadsheetSheet::Entry& e : s.entries(2)) columns << e.column;
  EXPECT_EQ(columns, (QList<int>{1, 3, 5}));
  const QList<SpreadsheetCell> row = s.row(2);
  ASSERT_EQ(row.size(), 6);
  EXPECT_EQ(row[5], SpreadsheetCell::ofInteger(7));
  EXPECT_THROW(s.setCell(SpreadsheetSheet::kMaxRows, 0, SpreadsheetCell::ofInteger(1)), SpreadsheetDamaged);
  EXPECT_THROW(s.setComment(0, SpreadsheetSheet::kMaxColumns, QStringLiteral("x")), SpreadsheetDamaged);
  // The limits are counts, so the last valid index is one less than each; the two calls above use
  // the first index past it.
  s.setCell(SpreadsheetSheet::kMaxRows - 1, SpreadsheetSheet::kMaxColumns - 1, SpreadsheetCell::ofInteger(1));
  EXPECT_EQ(s.rowCount(), SpreadsheetSheet::kMaxRows);
  EXPECT_EQ(s.columnCount(), SpreadsheetSheet::kMaxColumns);
}

TEST(XlsxReader, DamagedPackageIsReported) {
  // Eleven bytes that open with the ZIP signature but hold no archive behind it.
  auto r = decodeSpreadsheetBytes(QByteArray("PK\x03\x04garbage", 11));
  ASSERT_FALSE(r.isSuccess());
  EXPECT_FALSE(r.error().message.isEmpty());
}
