// Feeds arbitrary bytes to the .xlsx reader (zip package and XML parts).
#include <QByteArray>

#include "catalog/spreadsheet/xlsx_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)pos::readXlsxWorkbook(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  return 0;
}
