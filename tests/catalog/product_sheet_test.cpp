/*
 * Checks the round trip between spreadsheet rows and Product records: reading number cells,
 * turning a sheet into products, and writing products back out. Most tests build a small in-memory
 * workbook with sheetOf, pass it to parseProductSheet and inspect the result. That result holds an
 * optional problem with the whole sheet, the accepted rows, the numbers of the invalid rows and
 * the refusals with their column and reason. The last two tests also go through the encoded .xlsx
 * bytes, so the writer and the reader have to agree with the parser.
 */
#include "sheet_files.h"

#include <gtest/gtest.h>

#include <limits>

#include "catalog/spreadsheet/product_sheet.h"
#include "catalog/spreadsheet/xls_reader.h"
#include "catalog/spreadsheet/xlsx_writer.h"

using namespace pos;
using namespace pos::test;

// The second argument, 7, is what comes back when the text gives no storable number; no readable
// case here equals 7, so a fallback cannot pass for a parsed value. Halves round away from zero:
// 1234.50 gives 1235 and -2.5 gives -3. When both separators appear, the later one is the decimal
// mark. A lone comma before three digits groups thousands, so "1,234" is 1234, while a lone dot is
// a decimal point, so "1.234" is 1.
TEST(ProductSheet, ParsesImportNumbers) {
  const struct {
    const char* text;
    qint64 expected;
  } cases[] = {
      {"1 234,50", 1235},
      {"1,234", 1234},
      {"1,5", 2},
      {"1.234", 1},
      {"1.234,5", 1235},
      {"1,234.5", 1235},
      {"12\u00a0500", 12500},
      {"abc", 7},
      {"", 7},
      {"-2.5", -3},
      {"1,234,567", 1234567},
      {"99999999999999999999", 7},
      // Plain whole numbers, the common cells, read as the general way does.
      {"000123", 123},
      {"-0", 0},
      {"-", 7},
      {"+5", 5},
      {"123456789012345", 123456789012345},
      {"-123456789012345", -123456789012345},
      {"9007199254740993", 9007199254740992},  // 16 digits go through a double
  };
  for (const auto& c : cases) EXPECT_EQ(parseImportNumber(QString::fromUtf8(c.text), 7), c.expected) << c.text;
}

// Why a number was not taken decides between the default and a refused row.
TEST(ProductSheet, ReadsWhyANumberWasNotTaken) {
  using R = ImportNumberRead;
  // The value stays 0 unless the read is ok, so a caller must look at the read first. The upper
  // limit is tight because 2^63 is one more than a qint64 can hold, whereas -2^63 is exactly its
  // minimum and is accepted. "1e400" is too large even for a double, yet it counts as outOfRange;
  // notFinite is for text that spells out infinity or NaN.
  const struct {
    const char* text;
    R read;
    qint64 value;
  } cases[] = {
      {"", R::empty, 0},
      {" \u00a0", R::empty, 0},
      {"abc", R::unreadable, 0},
      {"12-3", R::unreadable, 0},
      {"1 234,50", R::ok, 1235},
      {"9223372036854775807", R::outOfRange, 0},  // rounds to 2^63 as a double
      {"-9223372036854775808", R::ok, std::numeric_limits<qint64>::min()},
      {"99999999999999999999", R::outOfRange, 0},
      {"1e400", R::outOfRange, 0},
      {"-1E19", R::outOfRange, 0},
      {"inf", R::notFinite, 0},
      {"-Infinity", R::notFinite, 0},
      {"NaN", R::notFinite, 0},
  };
  for (const auto& c : cases) {
    const ImportNumber n = readImportNumber(QString::fromUtf8(c.text));
    EXPECT_EQ(n.read, c.read) << c.text;
    EXPECT_EQ(n.value, c.value) << c.text;
  }
}

namespace {
// The order matters: rows below are written by position, and one test addresses expiryDate by its
// index, 11. There is no semi-wholesale price column, which the parser reports as a flag and not
// as a problem.
const QStringList kHeader = {"name",
                             "barcode",
                             "stock",
                             "price",
                             "PurchasePrice ",
                             "wholesalePrice",
                             "retailUnit",
                             "wholesaleUnit",
                             "wholesaleQuantity",
                             "quantityInCarton",
                             "lowStockThreshold",
                             "expiryDate",
                             "description"};
}  // namespace

// Header names match without regard to case, so "Name" satisfies name, and missing ones are listed
// in lower case. A sheet with no content gets its own problem, sheetEmpty, and not invalidFile.
TEST(ProductSheet, ListsMissingColumns) {
  auto parse = parseProductSheet(sheetOf({{"Name", "price"}, {"x", "1"}}), QStringLiteral("s"));
  EXPECT_EQ(parse.problem, ImportProblem::invalidFile);
  EXPECT_TRUE(parse.missingColumns.contains(QStringLiteral("purchaseprice")));
  EXPECT_FALSE(parse.missingColumns.contains(QStringLiteral("name")));
  EXPECT_EQ(parseProductSheet(sheetOf({}), QStringLiteral("s")).problem, ImportProblem::sheetEmpty);
}

TEST(ProductSheet, ReadsRowsWithDefaultsAndRowNumbers) {
  // Row numbers start at 1 with the header, and the blank row takes none. The nameless row is
  // therefore 3 and Tea is 4, although they are the fourth and fifth entries here.
  auto wb = sheetOf({kHeader,
                     {"Cola", "6130001", "12", "100", "80", "90", "piece", "carton", "0", "24", "2", "", ""},
                     {},
                     {"", "6130002", "1"},
                     {"Tea", "", "x", "1 200", "", "", "", "", "", "", "", "2027-01-01", "green"}});
  auto parse = parseProductSheet(wb, QStringLiteral("store-1"));
  // The problem is dereferenced only when the assertion fails, which is exactly when it holds a
  // value.
  ASSERT_FALSE(parse.problem) << importProblemKey(*parse.problem).toStdString();
  EXPECT_FALSE(parse.hasSemiWholesaleColumn);
  // An assertion, not an expectation, because the lines below index into rows and must not run if
  // there are fewer.
  ASSERT_EQ(parse.rows.size(), 2);
  EXPECT_EQ(parse.invalidRows, QList<int>{3});  // the blank row is skipped, not counted
  const Product& cola = parse.rows[0].product;
  EXPECT_EQ(parse.rows[0].rowNumber, 2);
  EXPECT_EQ(cola.createdById, QStringLiteral("store-1"));
  EXPECT_EQ(cola.purchasePrice, 80);     // header with a trailing blank and other case
  EXPECT_EQ(cola.wholesaleQuantity, 1);  // 0 becomes 1
  EXPECT_EQ(cola.quantityInCarton, 24);
  EXPECT_FALSE(cola.expiryDate.has_value());
  const Product& tea = parse.rows[1].product;
  EXPECT_EQ(parse.rows[1].rowNumber, 4);
  EXPECT_EQ(tea.stock, 0);
  EXPECT_EQ(tea.price, 1200);
  EXPECT_EQ(tea.wholesaleQuantity, 1);
  EXPECT_EQ(tea.expiryDate, QStringLiteral("2027-01-01"));
}

// A price too big to store, or "nan", refuses the row with the column named;
// it never becomes a product priced 0.
TEST(ProductSheet, ANumberThatCannotBeStoredRefusesItsRow) {
  auto wb = sheetOf({kHeader,
                     {"Cola", "1", "5", "99999999999999999999", "80", "90", "piece", "carton", "1", "0", "0", "", ""},
                     {"Tea", "2", "5", "100", "80", "nan", "piece", "carton", "1", "0", "0", "", ""},
                     {"Milk", "3", "x", "100", "80", "90", "piece", "carton", "1", "0", "0", "", ""}});
  auto parse = parseProductSheet(wb, QStringLiteral("s"));
  ASSERT_FALSE(parse.problem) << importProblemKey(*parse.problem).toStdString();
  // The extra parentheses keep the macro from splitting the braced list at its comma.
  EXPECT_EQ(parse.invalidRows, (QList<int>{2, 3}));
  EXPECT_EQ(parse.refused,
            (QList<RefusedSheetRow>{{2, QStringLiteral("price"), QStringLiteral("importNumberTooLarge")},
                                    {3, QStringLiteral("wholesalePrice"), QStringLiteral("importNumberNotFinite")}}));
  ASSERT_EQ(parse.rows.size(), 1);  // unreadable text still reads as the default
  EXPECT_EQ(parse.rows[0].product.name, QStringLiteral("Milk"));
  EXPECT_EQ(parse.rows[0].product.stock, 0);
}

// A price below zero is never what a shop means, and a row without a name is
// listed with the others: every row counted as invalid is named with its reason.
TEST(ProductSheet, ANegativePriceOrAMissingNameRefusesItsRowByName) {
  // Only values below zero are refused as prices: Milk has 0 for both purchase and wholesale price
  // and still comes in.
  auto wb = sheetOf({kHeader,
                     {"Cola", "1", "5", "-50", "80", "90", "piece", "carton", "1", "0", "0", "", ""},
                     {"Tea", "2", "5", "100", "-1", "90", "piece", "carton", "1", "0", "0", "", ""},
                     {"", "3", "5", "100", "80", "90", "piece", "carton", "1", "0", "0", "", ""},
                     {"Milk", "4", "-3", "100", "0", "0", "piece", "carton", "1", "0", "0", "", ""}});
  auto parse = parseProductSheet(wb, QStringLiteral("s"));
  ASSERT_FALSE(parse.problem) << importProblemKey(*parse.problem).toStdString();
  EXPECT_EQ(parse.invalidRows, (QList<int>{2, 3, 4}));
  // The refusal names the column as the sheet spells it, with its capitals kept and the trailing
  // blank removed.
  EXPECT_EQ(parse.refused,
            (QList<RefusedSheetRow>{{2, QStringLiteral("price"), QStringLiteral("importPriceNegative")},
                                    {3, QStringLiteral("PurchasePrice"), QStringLiteral("importPriceNegative")},
                                    {4, QStringLiteral("name"), QStringLiteral("importNameRequired")}}));
  ASSERT_EQ(parse.rows.size(), 1);  // a stock below zero is a stock the shop owes, kept
  EXPECT_EQ(parse.rows[0].product.stock, -3);
}

// A number in the date column is the sheet's date serial, as an .xls file
// holds every date and an .xlsx file may; one that is no date refuses its row.
TEST(ProductSheet, ReadsANumberInTheDateColumnAsTheSheetsDate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Serials 59 and 60 both give 28 February 1900, and 61 moves on to 1 March. The 1904 base shifts
  // a serial by 1462 days, which takes 46096 from 2026-03-15 to 2030-03-16. A fraction is the time
  // of day, so .5 is noon, but 0.5 alone has no day and is refused. The last accepted serial is
  // 2958465; one more is refused. Text is trimmed and otherwise kept as written, even when it is
  // no date.
  const struct {
    SpreadsheetCell cell;
    bool base1904;
    const char* expiry;  // nullptr: the row is refused
  } cases[] = {
      {SpreadsheetCell::ofInteger(46096), false, "2026-03-15"},
      {SpreadsheetCell::ofReal(46096), false, "2026-03-15"},
      {SpreadsheetCell::ofReal(46096.5), false, "2026-03-15T12:00:00"},
      {SpreadsheetCell::ofInteger(1), false, "1900-01-01"},
      {SpreadsheetCell::ofInteger(59), false, "1900-02-28"},
      // 60 is the sheet's 29 February 1900, a day that never was.
      {SpreadsheetCell::ofInteger(60), false, "1900-02-28"},
      {SpreadsheetCell::ofInteger(61), false, "1900-03-01"},
      {SpreadsheetCell::ofInteger(2958465), false, "9999-12-31"},
      {SpreadsheetCell::ofInteger(46096), true, "2030-03-16"},
      {SpreadsheetCell::ofText(QStringLiteral(" 2027-01-01 ")), false, "2027-01-01"},
      {SpreadsheetCell::ofText(QStringLiteral("fin mars")), false, "fin mars"},
      {SpreadsheetCell::ofInteger(0), false, nullptr},
      {SpreadsheetCell::ofInteger(-3), false, nullptr},
      {SpreadsheetCell::ofReal(0.5), false, nullptr},
      {SpreadsheetCell::ofInteger(2958466), false, nullptr},
      {SpreadsheetCell::ofReal(1e300), false, nullptr},
      {SpreadsheetCell::ofReal(nan), false, nullptr},
      {SpreadsheetCell::ofReal(-inf), false, nullptr},
  };
  for (const auto& c : cases) {
    // Built afresh for each case, so neither the date base nor the replaced cell carries over to
    // the next one.
    SpreadsheetWorkbook wb = sheetOf({kHeader,
                                      {"Cola", "1", "5", "100", "80", "90", "piece", "carton", "1", "0", "0", "", ""},
                                      {"Tea", "2", "5", "100", "80", "90", "piece", "carton", "1", "0", "0", "", ""}});
    wb.setDates1904(c.base1904);
    // Indexes count from 0: row 1 is Cola, just below the header, and column 11 is expiryDate.
    // Setting the cell directly gives it a numeric type, where the rows above are given as text.
    wb.sheets().first().setCell(1, 11, c.cell);
    const auto parse = parseProductSheet(wb, QStringLiteral("s"));
    const std::string what = c.cell.toText().toStdString();
    ASSERT_FALSE(parse.problem) << what;
    if (c.expiry) {
      EXPECT_TRUE(parse.refused.isEmpty()) << what;
      ASSERT_EQ(parse.rows.size(), 2) << what;
      // An expiry that was never set also fails here, since an empty optional does not equal any
      // string.
      EXPECT_EQ(parse.rows[0].product.expiryDate, QString::fromUtf8(c.expiry)) << what;
    } else {
      EXPECT_EQ(parse.refused,
                (QList<RefusedSheetRow>{{2, QStringLiteral("expiryDate"), QStringLiteral("importDateNotValid")}}))
          << what;
      EXPECT_EQ(parse.invalidRows, QList<int>{2}) << what;
      ASSERT_EQ(parse.rows.size(), 1) << what;  // the other rows still come in
      EXPECT_EQ(parse.rows[0].product.name, QStringLiteral("Tea"));
    }
  }
}

// Products go through workbook, bytes, workbook and parser, and must come back equal and in the
// same order. Optional fields are filled in only some rows, so empty cells are covered as well.
TEST(ProductSheet, ExportReimportsUnchanged) {
  QList<Product> products;
  for (int i = 0; i < 250; ++i) {
    Product p;
    p.name = QStringLiteral("Produit %1 é ق").arg(i);
    // The index is padded to eight digits, so product 7 gets 6130000000000007.
    p.barcode = QStringLiteral("61300000%1").arg(i, 8, 10, QLatin1Char('0'));  // 16 digits, kept as text
    p.barcode2 = i % 2 ? QStringLiteral("B%1").arg(i) : QString();
    p.stock = i;
    p.price = 100 + i;
    p.purchasePrice = 80 + i;
    p.semiWholesalePrice = 95;
    p.wholesalePrice = 90;
    p.retailUnit = QStringLiteral("piece");
    p.wholesaleUnit = QStringLiteral("carton");
    p.wholesaleQuantity = 12;
    p.quantityInCarton = 6;
    p.lowStockThreshold = 3;
    if (i % 3 == 0) p.description = QStringLiteral("desc %1").arg(i);
    products << p;
  }
  auto bytes = encodeXlsxWorkbook(productsToWorkbook(products));
  ASSERT_TRUE(bytes.isSuccess()) << bytes.error().message.toStdString();
  auto wb = decodeSpreadsheetBytes(bytes.data());
  ASSERT_TRUE(wb.isSuccess()) << wb.error().message.toStdString();
  // The store id is empty because the products above never set createdById, and the comparison
  // below is of whole products.
  auto parse = parseProductSheet(wb.data(), QString());
  ASSERT_FALSE(parse.problem);
  // Unlike kHeader, the exported sheet carries the semi-wholesale column.
  EXPECT_TRUE(parse.hasSemiWholesaleColumn);
  ASSERT_EQ(parse.rows.size(), products.size());
  for (int i = 0; i < products.size(); ++i) {
    Product expected = products[i];
    // An imported product starts with nothing sold, so the expected copy is pinned to 0.
    expected.sold = 0;
    EXPECT_EQ(parse.rows[i].product, expected) << i;
  }
}

// The template offered for filling in must itself import, with its example as the single row. A
// wholesaleQuantity of 12 shows that the cell was read, since an empty one would give 1.
TEST(ProductSheet, TemplateHasHeaderAndExample) {
  auto bytes = encodeXlsxWorkbook(productImportTemplate());
  ASSERT_TRUE(bytes.isSuccess());
  auto parse = parseProductSheet(decodeSpreadsheetBytes(bytes.data()).data(), QStringLiteral("s"));
  ASSERT_EQ(parse.rows.size(), 1);
  EXPECT_EQ(parse.rows[0].product.name, QStringLiteral("Example Product"));
  EXPECT_EQ(parse.rows[0].product.barcode, QStringLiteral("611100000001"));
  EXPECT_EQ(parse.rows[0].product.wholesaleQuantity, 12);
}
