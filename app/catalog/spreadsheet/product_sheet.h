#pragma once
// The product spreadsheet: fifteen columns shared by the import template, the
// export and the import. Pure functions; the import's writes live in
// ProductImportService.

#include <QList>
#include <QString>
#include <QStringList>

#include "catalog/spreadsheet/spreadsheet_workbook.h"
#include "data/entities/product.h"

namespace pos {

// Header texts in column order.
const QStringList& productSheetColumns();
// The thirteen names (lower case) an import file must have.
const QStringList& requiredImportColumns();

// An integer from a cell text: blanks and no-break spaces dropped, decimal
// comma or point and thousands separators told apart, rounded half away from
// zero. Unreadable text gives `fallback`. A value beyond the 64-bit range is
// unreadable too, never wrapped.
qint64 parseImportNumber(const QString& text, qint64 fallback = 0);

SpreadsheetWorkbook productImportTemplate();
SpreadsheetWorkbook productsToWorkbook(const QList<Product>& products);

struct ImportRow {
  int rowNumber = 0;  // position among the data rows + 2
  Product product;
};

struct ProductSheetParse {
  // Set when the file cannot be imported: a translation key
  // ("excelSheetEmpty", "invalidFile", "excelNoProducts", "noValidProducts").
  QString errorKey;
  QStringList missingColumns;  // with "invalidFile"
  QList<ImportRow> rows;
  QList<int> invalidRows;
  bool hasSemiWholesaleColumn = false;
};

// Reads the first sheet into products of `storeId`.
ProductSheetParse parseProductSheet(const SpreadsheetWorkbook& workbook, const QString& storeId);

}  // namespace pos
