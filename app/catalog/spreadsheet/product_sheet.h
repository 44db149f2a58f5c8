#pragma once
// The product spreadsheet: fifteen columns shared by the import template, the
// export and the import. Pure functions; the import's writes live in
// ProductImportService.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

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

// The same reading, saying why a number was not taken: a written number too
// big for 64 bits, or "inf"/"nan", refuses its row instead of becoming the
// default (a price of 0 would be imported without a word).
enum class ImportNumberRead { ok, empty, unreadable, notFinite, outOfRange };
struct ImportNumber {
  ImportNumberRead read = ImportNumberRead::empty;
  qint64 value = 0;
};
ImportNumber readImportNumber(const QString& text);

SpreadsheetWorkbook productImportTemplate();
SpreadsheetWorkbook productsToWorkbook(const QList<Product>& products);

struct ImportRow {
  int rowNumber = 0;  // position among the data rows + 2
  Product product;
};

// A row refused for one of its cells: the column's header name and a
// translation key whose text holds "{field}".
struct RefusedSheetRow {
  int rowNumber = 0;
  QString column;
  QString reasonKey;  // "importNumberTooLarge", "importNumberNotFinite", "importDateNotValid",
                     // "importPriceNegative", "importNameRequired"
  bool operator==(const RefusedSheetRow&) const = default;
};

// Why a file cannot be imported.
enum class ImportProblem { corruptedFile, sheetEmpty, invalidFile, noProducts, noValidProducts };
// Its translation key: "excelFileCorrupted", "excelSheetEmpty", "invalidFile",
// "excelNoProducts", "noValidProducts".
QString importProblemKey(ImportProblem problem);

struct ProductSheetParse {
  // Set when the file cannot be imported.
  std::optional<ImportProblem> problem;
  QStringList missingColumns;  // with invalidFile
  QList<ImportRow> rows;
  QList<int> invalidRows;          // no name, or refused below
  QList<RefusedSheetRow> refused;  // rows with a number or date that cannot be stored
  bool hasSemiWholesaleColumn = false;
};

// Reads the first sheet into products of `storeId`.
ProductSheetParse parseProductSheet(const SpreadsheetWorkbook& workbook, const QString& storeId);

}  // namespace pos
