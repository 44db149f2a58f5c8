#pragma once
// Reader of Office Open XML workbooks (.xlsx) into the workbook model.

#include <QByteArray>
#include <QStringView>

#include "catalog/spreadsheet/spreadsheet_workbook.h"
#include "data/result.h"

namespace pos {

Result<SpreadsheetWorkbook> readXlsxWorkbook(const QByteArray& bytes);

// "A1" -> (0, 0); none for a bad reference.
bool parseCellReference(QStringView ref, int* row, int* column);

}  // namespace pos
