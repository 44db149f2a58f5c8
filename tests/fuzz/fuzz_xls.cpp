// Feeds arbitrary bytes to the .xls reader, with a valid compound-file
// signature forced so the fuzzer reaches past the first check. Every number
// read goes through the date reading the import gives a date column, in both
// date systems. The seeds hold formulas with number and text results, dates
// and a date-system record, as an office suite saves them.
#include <QByteArray>
#include <algorithm>
#include <cstring>

#include "catalog/spreadsheet/xls_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (bytes.size() >= 8) std::memcpy(bytes.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  const auto read = pos::decodeSpreadsheetBytes(bytes);
  if (read.isFailure()) return 0;
  // The top corner of each sheet only: a crafted file may place one cell far out.
  for (const auto& sheet : read.data().sheets())
    for (int r = 0, rows = std::min(sheet.rowCount(), 64), cols = std::min(sheet.columnCount(), 64); r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        const pos::SpreadsheetCell cell = sheet.cell(r, c);
        if (cell.kind == pos::SpreadsheetCell::Kind::real)
          (void)pos::spreadsheetDateText(cell.real, read.data().dates1904());
        else if (cell.kind == pos::SpreadsheetCell::Kind::integer)
          (void)pos::spreadsheetDateText(static_cast<double>(cell.integer), read.data().dates1904());
      }
  return 0;
}
