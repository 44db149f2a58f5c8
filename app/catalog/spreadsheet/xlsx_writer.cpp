/*
 * Encodes a workbook by letting libxlsxwriter build a file in a temporary folder and reading that
 * file back as bytes. Sheets are walked cell by cell over their full row and column range, and
 * values and notes are handed to the library separately. The file is complete only after
 * workbook_close, so reading comes last, while the folder still exists.
 */
#include "catalog/spreadsheet/xlsx_writer.h"

#include <xlsxwriter.h>
#include <QFile>
#include <QTemporaryDir>

namespace pos {

Result<QByteArray> encodeXlsxWorkbook(const SpreadsheetWorkbook& workbook) {
  // libxlsxwriter writes to a path only: use a private temporary folder.
  QTemporaryDir dir;
  if (!dir.isValid()) return Failure(QStringLiteral("Cannot create a temporary folder"));
  const QByteArray path = dir.filePath(QStringLiteral("book.xlsx")).toUtf8();
  lxw_workbook_options options{};
  options.constant_memory = LXW_FALSE;
  options.tmpdir = nullptr;
  lxw_workbook* wb = workbook_new_opt(path.constData(), &options);
  if (!wb) return Failure(QStringLiteral("Cannot create the workbook"));
  for (const SpreadsheetSheet& sheet : workbook.sheets()) {
    // Excel allows 31 characters in a sheet name. Names that become equal after the cut are
    // refused by the library and end in the failure below.
    const QByteArray name = sheet.name().left(31).toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.constData());
    if (!ws) {
      workbook_close(wb);
      return Failure(QStringLiteral("Invalid sheet name: %1").arg(sheet.name()));
    }
    const int rows = sheet.rowCount();
    const int cols = sheet.columnCount();
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        const SpreadsheetCell cell = sheet.cell(r, c);
        switch (cell.kind) {
          case SpreadsheetCell::Kind::text: {
            const QByteArray t = cell.text.toUtf8();
            worksheet_write_string(ws, r, static_cast<lxw_col_t>(c), t.constData(), nullptr);
            break;
          }
          case SpreadsheetCell::Kind::integer:
            // Numbers in .xlsx are doubles, exact for whole numbers up to 2^53; longer codes have
            // to be text cells.
            worksheet_write_number(ws, r, static_cast<lxw_col_t>(c), static_cast<double>(cell.integer), nullptr);
            break;
          case SpreadsheetCell::Kind::real:
            worksheet_write_number(ws, r, static_cast<lxw_col_t>(c), cell.real, nullptr);
            break;
          case SpreadsheetCell::Kind::empty: break;
        }
        // Stands outside the switch so that an empty cell can still carry a note.
        if (!cell.comment.isEmpty()) {
          const QByteArray comment = cell.comment.toUtf8();
          worksheet_write_comment(ws, r, static_cast<lxw_col_t>(c), comment.constData());
        }
      }
    }
  }
  // Writes the package and frees wb even on failure, so wb and its worksheets must not be used
  // after this.
  const lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR) return Failure(QString::fromUtf8(lxw_strerror(err)));
  QFile f(QString::fromUtf8(path));
  if (!f.open(QIODevice::ReadOnly)) return Failure(f.errorString());
  return Success(f.readAll());
}

}  // namespace pos
