/*
 * Turns spreadsheets into product rows and products back into spreadsheets. Reading goes from the
 * header row to a column index for each field, then row by row through small readers for text,
 * numbers and dates; a row ends up as a product, as a refusal with its row number and reason, or
 * is skipped as blank. Writing places cells by position under one shared header list. The readers
 * share a single refusal slot that is cleared for each row, so a row reports the first problem
 * met. Nothing here touches a database: the input is a decoded workbook and the result a plain
 * value.
 */
#include "catalog/spreadsheet/product_sheet.h"

#include <QHash>
#include <QRegularExpression>
#include <cmath>

namespace pos {

namespace {
// 2^53: every whole number up to it is exact in a double.
constexpr qint64 kExactInDouble = qint64(1) << 53;
}  // namespace

// The order matters: the template and the export fill their rows by position, so a column added or
// moved here needs the same change in both cell lists. Reading goes by header name and doesn't
// depend on it.
const QStringList& productSheetColumns() {
  static const QStringList cols = {QStringLiteral("name"),
                                   QStringLiteral("barcode"),
                                   QStringLiteral("barcode2"),
                                   QStringLiteral("stock"),
                                   QStringLiteral("price"),
                                   QStringLiteral("purchasePrice"),
                                   QStringLiteral("semiWholesalePrice"),
                                   QStringLiteral("wholesalePrice"),
                                   QStringLiteral("retailUnit"),
                                   QStringLiteral("wholesaleUnit"),
                                   QStringLiteral("wholesaleQuantity"),
                                   QStringLiteral("quantityInCarton"),
                                   QStringLiteral("lowStockThreshold"),
                                   QStringLiteral("expiryDate"),
                                   QStringLiteral("description")};
  return cols;
}

// Kept in lower case because the sheet's headers are lowercased before they are looked up; a
// capital here would make every file fail. The second barcode and the semi-wholesale price are
// left out, so a sheet without them is still accepted.
const QStringList& requiredImportColumns() {
  static const QStringList cols = {QStringLiteral("name"),
                                   QStringLiteral("barcode"),
                                   QStringLiteral("stock"),
                                   QStringLiteral("price"),
                                   QStringLiteral("purchaseprice"),
                                   QStringLiteral("wholesaleprice"),
                                   QStringLiteral("retailunit"),
                                   QStringLiteral("wholesaleunit"),
                                   QStringLiteral("wholesalequantity"),
                                   QStringLiteral("quantityincarton"),
                                   QStringLiteral("lowstockthreshold"),
                                   QStringLiteral("expirydate"),
                                   QStringLiteral("description")};
  return cols;
}

namespace {
// Whole numbers of up to 15 digits, as most cells hold them: the double the
// general reading goes through is exact there, so this gives the same value.
std::optional<qint64> plainWholeNumber(QStringView text) {
  const bool negative = text.startsWith(QLatin1Char('-'));
  const QStringView digits = negative ? text.mid(1) : text;
  // A lone "-" leaves no digits and falls through to the general reading. Fifteen digits stay
  // below 2^53 and can't overflow the sum below.
  if (digits.isEmpty() || digits.size() > 15) return std::nullopt;
  qint64 v = 0;
  for (QChar c : digits) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    v = v * 10 + (c.unicode() - '0');
  }
  return negative ? -v : v;
}
}  // namespace

// Reads a typed number in either separator style and rounds it to a whole one, telling apart
// empty, unreadable, not finite and too large so that the caller can choose between a fallback and
// a refusal. "1.234,56" becomes "1234.56" and reads as 1235.
ImportNumber readImportNumber(const QString& text) {
  if (const auto whole = plainWholeNumber(text)) return {ImportNumberRead::ok, *whole};
  QString s;
  s.reserve(text.size());
  // Spaces go wherever they stand, so "12 500" reads as 12500, and a text of spaces alone counts
  // as empty rather than unreadable.
  for (QChar c : text)
    if (!c.isSpace() && c != QChar(0x00A0) && c != QChar(0x202F)) s.append(c);
  if (s.isEmpty()) return {ImportNumberRead::empty, 0};
  const int comma = s.indexOf(QLatin1Char(','));
  const int dot = s.indexOf(QLatin1Char('.'));
  // With both signs present, the one that appears first groups thousands and the other is the
  // decimal point: "1,234.56" loses its comma, "1.234,56" its dot.
  if (comma >= 0 && dot >= 0) {
    if (dot < comma) {
      s.remove(QLatin1Char('.'));
      s.replace(QLatin1Char(','), QLatin1Char('.'));
    } else {
      s.remove(QLatin1Char(','));
    }
  } else if (comma >= 0) {
    // A comma alone is ambiguous. Several commas, or exactly three characters after the only one,
    // mean thousands: "1,234" is 1234. Otherwise it is a decimal comma: "1,5" becomes 1.5 and
    // rounds to 2. A dot alone always stays a decimal point, so "1.234" reads as 1.
    if (s.count(QLatin1Char(',')) > 1 || s.size() - comma - 1 == 3)
      s.remove(QLatin1Char(','));
    else
      s.replace(QLatin1Char(','), QLatin1Char('.'));
  }
  static const QRegularExpression notFinite(QStringLiteral("^[+-]?(inf|infinity|nan)$"),
                                            QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression written(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
  if (notFinite.match(s).hasMatch()) return {ImportNumberRead::notFinite, 0};
  bool ok = false;
  const double v = s.toDouble(&ok);
  // Text shaped like a number that still fails to convert, such as "1e999", is out of range; "abc"
  // is merely unreadable.
  if (!ok || !std::isfinite(v))
    return {written.match(s).hasMatch() ? ImportNumberRead::outOfRange : ImportNumberRead::unreadable, 0};
  const double rounded = std::round(v);  // halves away from zero
  // The limit is 2^63 as a double. It doesn't fit in qint64 while -2^63 does, hence >= on one side
  // and < on the other; the cast below is undefined outside this range.
  if (rounded >= 9.2233720368547758e18 || rounded < -9.2233720368547758e18) return {ImportNumberRead::outOfRange, 0};
  return {ImportNumberRead::ok, static_cast<qint64>(rounded)};
}

// For callers that don't need the reason: empty, unreadable, infinite and too large all give the
// fallback.
qint64 parseImportNumber(const QString& text, qint64 fallback) {
  const ImportNumber n = readImportNumber(text);
  return n.read == ImportNumberRead::ok ? n.value : fallback;
}

namespace {

// Empty cells are not stored, but still use up their position, so the cells after them stay under
// the right header.
void appendRow(SpreadsheetSheet& sheet, int row, const QList<SpreadsheetCell>& cells) {
  for (int c = 0; c < cells.size(); ++c)
    if (!cells[c].isEmpty()) sheet.setCell(row, c, cells[c]);
}

QList<SpreadsheetCell> headerCells() {
  QList<SpreadsheetCell> out;
  for (const QString& h : productSheetColumns()) out << SpreadsheetCell::ofText(h);
  return out;
}

SpreadsheetCell textCell(const QString& s) { return SpreadsheetCell::ofText(s); }
SpreadsheetCell intCell(qint64 v) { return SpreadsheetCell::ofInteger(v); }

}  // namespace

SpreadsheetWorkbook productImportTemplate() {
  SpreadsheetWorkbook wb;
  SpreadsheetSheet& s = wb.sheets().first();
  appendRow(s, 0, headerCells());
  appendRow(s, 1,
            {textCell(QStringLiteral("Example Product")), textCell(QStringLiteral("611100000001")), textCell({}),
             intCell(10), intCell(100), intCell(80), intCell(95), intCell(90), textCell(QStringLiteral("piece")),
             textCell(QStringLiteral("carton")), intCell(12), intCell(0), intCell(0), textCell({}), textCell({})});
  return wb;
}

// Products start at row 1, under the header. An unset expiry date or description is written as
// empty text, which reads back as unset.
SpreadsheetWorkbook productsToWorkbook(const QList<Product>& products) {
  SpreadsheetWorkbook wb;
  SpreadsheetSheet& s = wb.sheets().first();
  appendRow(s, 0, headerCells());
  int row = 1;
  for (const Product& p : products) {
    appendRow(s, row++,
              {textCell(p.name), textCell(p.barcode), textCell(p.barcode2), intCell(p.stock), intCell(p.price),
               intCell(p.purchasePrice), intCell(p.semiWholesalePrice), intCell(p.wholesalePrice),
               textCell(p.retailUnit), textCell(p.wholesaleUnit), intCell(p.wholesaleQuantity),
               intCell(p.quantityInCarton), intCell(p.lowStockThreshold), textCell(p.expiryDate.value_or(QString())),
               textCell(p.description.value_or(QString()))});
  }
  return wb;
}

// The switch has no default, so the compiler can warn when a new problem lacks a key; the last
// return only serves a value outside the enum.
QString importProblemKey(ImportProblem problem) {
  switch (problem) {
    case ImportProblem::corruptedFile: return QStringLiteral("excelFileCorrupted");
    case ImportProblem::sheetEmpty: return QStringLiteral("excelSheetEmpty");
    case ImportProblem::invalidFile: return QStringLiteral("invalidFile");
    case ImportProblem::noProducts: return QStringLiteral("excelNoProducts");
    case ImportProblem::noValidProducts: return QStringLiteral("noValidProducts");
  }
  return QStringLiteral("failed");
}

ProductSheetParse parseProductSheet(const SpreadsheetWorkbook& workbook, const QString& storeId) {
  ProductSheetParse out;
  if (workbook.sheets().isEmpty()) {
    out.problem = ImportProblem::corruptedFile;
    return out;
  }
  const SpreadsheetSheet& sheet = workbook.sheets().first();
  const int rowCount = sheet.rowCount();
  if (rowCount == 0) {
    out.problem = ImportProblem::sheetEmpty;
    return out;
  }
  const int colCount = sheet.columnCount();
  QHash<QString, int> column;  // a repeated header: the later column wins
  // Headers match whatever their case and outer spaces: " Barcode " finds "barcode".
  for (int c = 0; c < colCount; ++c) column.insert(sheet.cell(0, c).toText().trimmed().toLower(), c);
  for (const QString& req : requiredImportColumns())
    if (!column.contains(req)) out.missingColumns << req;
  if (!out.missingColumns.isEmpty()) {
    out.problem = ImportProblem::invalidFile;
    return out;
  }
  out.hasSemiWholesaleColumn = column.contains(QStringLiteral("semiwholesaleprice"));

  // Each column's place, looked up once for the whole sheet.
  auto at = [&](const char* name) { return column.value(QString::fromLatin1(name), -1); };
  // An absent column is -1, which the readers below take as an empty cell. After the check above
  // only the optional columns can be absent.
  const int nameColumn = at("name"), barcodeColumn = at("barcode"), barcode2Column = at("barcode2"),
            stockColumn = at("stock"), priceColumn = at("price"), purchaseColumn = at("purchaseprice"),
            semiColumn = at("semiwholesaleprice"), wholesaleColumn = at("wholesaleprice"),
            retailUnitColumn = at("retailunit"), wholesaleUnitColumn = at("wholesaleunit"),
            wholesaleQuantityColumn = at("wholesalequantity"), cartonColumn = at("quantityincarton"),
            lowStockColumn = at("lowstockthreshold"), expiryColumn = at("expirydate"),
            descriptionColumn = at("description");
  auto text = [&](int row, int c) { return c < 0 ? QString() : sheet.cell(row, c).toText().trimmed(); };
  // The header as the sheet names it, for the refusal message.
  auto header = [&](int c) { return sheet.cell(0, c).toText().trimmed(); };
  // The first problem of the current row, set by the number and date readers. They don't know the
  // row's number and leave it 0; the loop fills it in.
  std::optional<RefusedSheetRow> refusal;
  // Empty or unreadable text quietly gives the fallback; only a number too large or not finite
  // refuses the row.
  auto number = [&](int row, int c, qint64 fallback = 0) {
    // A whole number cell reads as itself (its text would read the same).
    if (c >= 0) {
      const SpreadsheetCell& cell = sheet.cell(row, c);
      // Beyond 2^53 the cell goes through its text and a double, so it is rounded just as the same
      // digits typed as text would be.
      if (cell.kind == SpreadsheetCell::Kind::integer && cell.integer <= kExactInDouble &&
          cell.integer >= -kExactInDouble)
        return cell.integer;
    }
    const ImportNumber n = readImportNumber(text(row, c));
    if (n.read == ImportNumberRead::ok) return n.value;
    if (!refusal && (n.read == ImportNumberRead::outOfRange || n.read == ImportNumberRead::notFinite))
      refusal = RefusedSheetRow{0, header(c),
                                n.read == ImportNumberRead::outOfRange ? QStringLiteral("importNumberTooLarge")
                                                                       : QStringLiteral("importNumberNotFinite")};
    return fallback;
  };
  // A number in the date column is the sheet's date serial, as an .xls file
  // keeps every date; text is taken as written. A number that is no date a
  // sheet can show refuses the row.
  auto date = [&](int row, int c) -> QString {
    if (c < 0) return {};
    const SpreadsheetCell& cell = sheet.cell(row, c);
    if (cell.kind != SpreadsheetCell::Kind::integer && cell.kind != SpreadsheetCell::Kind::real)
      return cell.toText().trimmed();
    const double serial = cell.kind == SpreadsheetCell::Kind::integer ? static_cast<double>(cell.integer) : cell.real;
    // The workbook's date system decides which day a serial stands for, so the same serial gives
    // different dates under the 1900 and 1904 systems.
    const QString text = spreadsheetDateText(serial, workbook.dates1904());
    if (text.isEmpty() && !refusal) refusal = RefusedSheetRow{0, header(c), QStringLiteral("importDateNotValid")};
    return text;
  };
  // Whether a cell shows anything, as its trimmed text would tell.
  auto shows = [](const SpreadsheetCell& cell) {
    if (cell.kind != SpreadsheetCell::Kind::text) return cell.kind != SpreadsheetCell::Kind::empty;
    for (QChar ch : cell.text)
      if (!ch.isSpace()) return true;
    return false;
  };

  int dataIndex = 0;
  out.rows.reserve(rowCount - 1);
  for (int r = 1; r < rowCount; ++r) {
    bool any = false;
    for (const SpreadsheetSheet::Entry& e : sheet.entries(r))
      if ((any = shows(e.cell))) break;
    if (!any) continue;
    // The header is row 1, so the first row that shows anything is 2. Blank rows take no number,
    // while nameless and refused rows do.
    const int rowNumber = dataIndex++ + 2;
    QString name = text(r, nameColumn);
    if (name.isEmpty()) {
      // Named in the refusals like any other row, so the count and the list agree.
      out.refused << RefusedSheetRow{rowNumber, header(nameColumn), QStringLiteral("importNameRequired")};
      out.invalidRows << rowNumber;
      continue;
    }
    Product p;
    // Must come before the row's first number is read: a refusal left from an earlier row would
    // refuse this one too.
    refusal.reset();
    p.createdById = storeId;
    p.name = std::move(name);
    p.barcode = text(r, barcodeColumn);
    p.barcode2 = text(r, barcode2Column);
    p.stock = number(r, stockColumn);
    p.sold = 0;
    p.price = number(r, priceColumn);
    p.purchasePrice = number(r, purchaseColumn);
    p.semiWholesalePrice = number(r, semiColumn);
    p.wholesalePrice = number(r, wholesaleColumn);
    // No shop means a price below zero: the row is refused, never saved as typed.
    for (const auto& [value, c] : {std::pair{p.price, priceColumn}, std::pair{p.purchasePrice, purchaseColumn},
                                   std::pair{p.semiWholesalePrice, semiColumn},
                                   std::pair{p.wholesalePrice, wholesaleColumn}})
      if (!refusal && value < 0) refusal = RefusedSheetRow{0, header(c), QStringLiteral("importPriceNegative")};
    p.retailUnit = text(r, retailUnitColumn);
    p.wholesaleUnit = text(r, wholesaleUnitColumn);
    // Never below 1: an empty cell takes the fallback 1, and a typed 0 or -3 is raised to 1.
    p.wholesaleQuantity = std::max<qint64>(1, number(r, wholesaleQuantityColumn, 1));
    p.quantityInCarton = number(r, cartonColumn);
    p.lowStockThreshold = number(r, lowStockColumn);
    const QString expiry = date(r, expiryColumn);
    // Checked once every number and the date have been read, since any of them may have set it.
    // The half-built product is dropped, and the row is listed both as refused and as invalid.
    if (refusal) {
      refusal->rowNumber = rowNumber;
      out.refused << *refusal;
      out.invalidRows << rowNumber;
      continue;
    }
    if (!expiry.isEmpty()) p.expiryDate = expiry;
    QString description = text(r, descriptionColumn);
    if (!description.isEmpty()) p.description = std::move(description);
    out.rows << ImportRow{rowNumber, std::move(p)};
  }
  // No row showed anything, as opposed to rows that were all turned down: two nameless rows make
  // dataIndex 2 with no product, which is noValidProducts, and their refusals are still returned.
  if (dataIndex == 0) {
    out.problem = ImportProblem::noProducts;
    return out;
  }
  if (out.rows.isEmpty()) out.problem = ImportProblem::noValidProducts;
  return out;
}

}  // namespace pos
