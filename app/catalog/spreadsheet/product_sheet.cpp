#include "catalog/spreadsheet/product_sheet.h"

#include <QHash>
#include <QRegularExpression>
#include <cmath>

namespace pos {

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

ImportNumber readImportNumber(const QString& text) {
  QString s;
  s.reserve(text.size());
  for (QChar c : text)
    if (!c.isSpace() && c != QChar(0x00A0) && c != QChar(0x202F)) s.append(c);
  if (s.isEmpty()) return {ImportNumberRead::empty, 0};
  const int comma = s.indexOf(QLatin1Char(','));
  const int dot = s.indexOf(QLatin1Char('.'));
  if (comma >= 0 && dot >= 0) {
    if (dot < comma) {
      s.remove(QLatin1Char('.'));
      s.replace(QLatin1Char(','), QLatin1Char('.'));
    } else {
      s.remove(QLatin1Char(','));
    }
  } else if (comma >= 0) {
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
  if (!ok || !std::isfinite(v))
    return {written.match(s).hasMatch() ? ImportNumberRead::outOfRange : ImportNumberRead::unreadable, 0};
  const double rounded = std::round(v);  // halves away from zero
  if (rounded >= 9.2233720368547758e18 || rounded < -9.2233720368547758e18) return {ImportNumberRead::outOfRange, 0};
  return {ImportNumberRead::ok, static_cast<qint64>(rounded)};
}

qint64 parseImportNumber(const QString& text, qint64 fallback) {
  const ImportNumber n = readImportNumber(text);
  return n.read == ImportNumberRead::ok ? n.value : fallback;
}

namespace {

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
  for (int c = 0; c < colCount; ++c) column.insert(sheet.cell(0, c).toText().trimmed().toLower(), c);
  for (const QString& req : requiredImportColumns())
    if (!column.contains(req)) out.missingColumns << req;
  if (!out.missingColumns.isEmpty()) {
    out.problem = ImportProblem::invalidFile;
    return out;
  }
  out.hasSemiWholesaleColumn = column.contains(QStringLiteral("semiwholesaleprice"));

  auto text = [&](int row, const char* name) {
    const int c = column.value(QString::fromLatin1(name), -1);
    return c < 0 ? QString() : sheet.cell(row, c).toText().trimmed();
  };
  // The header as the sheet names it, for the refusal message.
  auto header = [&](const char* name) {
    return sheet.cell(0, column.value(QString::fromLatin1(name))).toText().trimmed();
  };
  std::optional<RefusedSheetRow> refusal;
  auto number = [&](int row, const char* name, qint64 fallback = 0) {
    const ImportNumber n = readImportNumber(text(row, name));
    if (n.read == ImportNumberRead::ok) return n.value;
    if (!refusal && (n.read == ImportNumberRead::outOfRange || n.read == ImportNumberRead::notFinite))
      refusal = RefusedSheetRow{0, header(name),
                                n.read == ImportNumberRead::outOfRange ? QStringLiteral("importNumberTooLarge")
                                                                       : QStringLiteral("importNumberNotFinite")};
    return fallback;
  };
  // A number in the date column is the sheet's date serial, as an .xls file
  // keeps every date; text is taken as written. A number that is no date a
  // sheet can show refuses the row.
  auto date = [&](int row, const char* name) -> QString {
    const int c = column.value(QString::fromLatin1(name), -1);
    if (c < 0) return {};
    const SpreadsheetCell cell = sheet.cell(row, c);
    if (cell.kind != SpreadsheetCell::Kind::integer && cell.kind != SpreadsheetCell::Kind::real)
      return cell.toText().trimmed();
    const double serial = cell.kind == SpreadsheetCell::Kind::integer ? static_cast<double>(cell.integer) : cell.real;
    const QString text = spreadsheetDateText(serial, workbook.dates1904());
    if (text.isEmpty() && !refusal) refusal = RefusedSheetRow{0, header(name), QStringLiteral("importDateNotValid")};
    return text;
  };

  int dataIndex = 0;
  for (int r = 1; r < rowCount; ++r) {
    bool any = false;
    for (int c = 0; c < colCount && !any; ++c) any = !sheet.cell(r, c).toText().trimmed().isEmpty();
    if (!any) continue;
    const int rowNumber = dataIndex++ + 2;
    const QString name = text(r, "name");
    if (name.isEmpty()) {
      out.invalidRows << rowNumber;
      continue;
    }
    Product p;
    refusal.reset();
    p.createdById = storeId;
    p.name = name;
    p.barcode = text(r, "barcode");
    p.barcode2 = text(r, "barcode2");
    p.stock = number(r, "stock");
    p.sold = 0;
    p.price = number(r, "price");
    p.purchasePrice = number(r, "purchaseprice");
    p.semiWholesalePrice = number(r, "semiwholesaleprice");
    p.wholesalePrice = number(r, "wholesaleprice");
    p.retailUnit = text(r, "retailunit");
    p.wholesaleUnit = text(r, "wholesaleunit");
    p.wholesaleQuantity = std::max<qint64>(1, number(r, "wholesalequantity", 1));
    p.quantityInCarton = number(r, "quantityincarton");
    p.lowStockThreshold = number(r, "lowstockthreshold");
    const QString expiry = date(r, "expirydate");
    if (refusal) {
      refusal->rowNumber = rowNumber;
      out.refused << *refusal;
      out.invalidRows << rowNumber;
      continue;
    }
    if (!expiry.isEmpty()) p.expiryDate = expiry;
    const QString description = text(r, "description");
    if (!description.isEmpty()) p.description = description;
    out.rows << ImportRow{rowNumber, p};
  }
  if (dataIndex == 0) {
    out.problem = ImportProblem::noProducts;
    return out;
  }
  if (out.rows.isEmpty()) out.problem = ImportProblem::noValidProducts;
  return out;
}

}  // namespace pos
