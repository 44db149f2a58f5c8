#pragma once
// Spreadsheets for the import tests: a workbook made from rows of texts, and
// the sample files kept under tests/catalog/data.

#include <gtest/gtest.h>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>

#include "catalog/spreadsheet/spreadsheet_workbook.h"
#include "support/test_paths.h"

namespace pos::test {

// One sheet; an empty text leaves its cell empty.
inline SpreadsheetWorkbook sheetOf(const QList<QStringList>& rows) {
  SpreadsheetWorkbook wb;
  auto& s = wb.sheets().first();
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < rows[r].size(); ++c)
      if (!rows[r][c].isEmpty()) s.setCell(r, c, SpreadsheetCell::ofText(rows[r][c]));
  return wb;
}

inline QByteArray dataFile(const char* name) {
  QFile f(sourceFile(QStringLiteral("tests/catalog/data/") + QString::fromLatin1(name)));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return f.readAll();
}

}  // namespace pos::test
