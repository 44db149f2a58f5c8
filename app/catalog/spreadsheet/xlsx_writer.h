#pragma once
// Encodes the workbook model as an .xlsx package (libxlsxwriter). Text cells
// stay text, so long numeric barcodes survive a round trip.

#include <QByteArray>

#include "catalog/spreadsheet/spreadsheet_workbook.h"
#include "data/result.h"

namespace pos {

Result<QByteArray> encodeXlsxWorkbook(const SpreadsheetWorkbook& workbook);

}  // namespace pos
