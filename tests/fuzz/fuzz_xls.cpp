// Feeds arbitrary bytes to the .xls reader, with a valid compound-file
// signature forced so the fuzzer reaches past the first check.
#include <QByteArray>
#include <cstring>

#include "catalog/spreadsheet/xls_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (bytes.size() >= 8) std::memcpy(bytes.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  (void)pos::decodeSpreadsheetBytes(bytes);
  return 0;
}
