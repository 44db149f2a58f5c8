#pragma once
// The in-memory workbook that the product import reads, whatever the file
// format (.xlsx or .xls): named sheets of text and number cells with comments.

#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

#include "data/result.h"

namespace pos {

// The message of a spreadsheet that cannot be read because it is damaged or
// cut short, whatever its format ("excelFileCorrupted" is its translation).
QString corruptedSpreadsheetMessage();

// Why a file gives no workbook: damaged or cut short, or not a format read here.
enum class SpreadsheetError { corrupted, unsupported };
const ErrorKindTable& errorKindTable(SpreadsheetError);
// The failure of a damaged file; its message is corruptedSpreadsheetMessage().
Error corruptedSpreadsheetError();
// Thrown inside the readers where the bytes run out or do not fit.
class SpreadsheetDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A date serial of the sheet as ISO text ("2026-03-15", with "T12:00:00" when
// it has a time of day); the 1900 system counts its 29 February 1900 that
// never was. Empty when the serial is no date a sheet can show (below 1,
// after 9999-12-31, not finite).
QString spreadsheetDateText(double serial, bool base1904);

struct SpreadsheetCell {
  enum class Kind { empty, text, integer, real };
  Kind kind = Kind::empty;
  QString text;
  qint64 integer = 0;
  double real = 0;
  QString comment;

  static SpreadsheetCell ofText(QString t) { return {Kind::text, std::move(t), 0, 0, {}}; }
  static SpreadsheetCell ofInteger(qint64 v) { return {Kind::integer, {}, v, 0, {}}; }
  static SpreadsheetCell ofReal(double v) { return {Kind::real, {}, 0, v, {}}; }
  bool isEmpty() const { return kind == Kind::empty; }
  // The value as the import reads it: integers without a fraction, reals in
  // the shortest exact form.
  QString toText() const;
  bool operator==(const SpreadsheetCell&) const = default;
};

struct CellRange {
  int firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
  bool contains(int row, int column) const {
    return row >= firstRow && row <= lastRow && column >= firstColumn && column <= lastColumn;
  }
};

class SpreadsheetSheet {
 public:
  // The largest sheet a workbook file can hold.
  static constexpr int kMaxRows = 1048576;
  static constexpr int kMaxColumns = 16384;

  explicit SpreadsheetSheet(QString name = {}) : name_(std::move(name)) {}
  const QString& name() const { return name_; }
  void setName(const QString& n) { name_ = n; }

  // An empty cell where none was set.
  const SpreadsheetCell& cell(int row, int column) const;
  void setCell(int row, int column, const SpreadsheetCell& cell);
  // A value inside a merged range goes to the range's top-left cell.
  void setCellHonouringMerges(int row, int column, const SpreadsheetCell& cell);
  void setComment(int row, int column, const QString& comment);
  void addMergedRange(const CellRange& r) { merges_.append(r); }

  int rowCount() const { return static_cast<int>(rows_.size()); }  // last used row + 1
  int columnCount() const { return columnCount_; }                 // last used column + 1
  // The cells of one row, empty cells included, up to columnCount().
  QList<SpreadsheetCell> row(int row) const;

  struct Entry {
    int column = 0;
    SpreadsheetCell cell;
  };
  // The cells set in a row, by column (a sheet of 10,000 rows reads each
  // row once instead of looking every cell up).
  const std::vector<Entry>& entries(int row) const;

 private:
  SpreadsheetCell* slot(int row, int column);

  QString name_;
  // Rows by number, each holding only its set cells in column order: a note
  // in the last column of every row costs one cell, not a full row.
  std::vector<std::vector<Entry>> rows_;
  int columnCount_ = 0;
  QList<CellRange> merges_;
};

class SpreadsheetWorkbook {
 public:
  // A new workbook holds one empty sheet "Sheet1".
  SpreadsheetWorkbook();
  QList<SpreadsheetSheet>& sheets() { return sheets_; }
  const QList<SpreadsheetSheet>& sheets() const { return sheets_; }
  SpreadsheetSheet* sheet(const QString& name);
  SpreadsheetSheet& sheetOrCreate(const QString& name);
  void removeSheet(const QString& name);
  // The first sheet; "Corrupted Excel file." when the workbook has none.
  const SpreadsheetSheet& firstSheet() const;
  // Date serials count from 1904-01-01 instead of the 1900 system.
  bool dates1904() const { return dates1904_; }
  void setDates1904(bool on) { dates1904_ = on; }

 private:
  QList<SpreadsheetSheet> sheets_;
  bool dates1904_ = false;
};

}  // namespace pos
