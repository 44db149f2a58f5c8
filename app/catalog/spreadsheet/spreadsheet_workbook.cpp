/*
 * Keeps a workbook in memory as sparse rows and turns cell values and date serials into text. Cell
 * writes go through one private lookup that checks the position, grows the rows and keeps each row
 * sorted by column; reads rely on that order for a binary search and get a shared empty cell where
 * nothing was set. Pointers and references to cells and sheets point into growing containers, so
 * they must not be kept across a later write or an added sheet.
 */
#include "catalog/spreadsheet/spreadsheet_workbook.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pos {

QString corruptedSpreadsheetMessage() { return QStringLiteral("Corrupted Excel file."); }

namespace {
constexpr ErrorKindText kSpreadsheetErrorTexts[] = {{"corrupted", "excelFileCorrupted"},
                                                    {"unsupported", "invalidFile"}};
constexpr ErrorKindTable kSpreadsheetErrors{"SpreadsheetException", kSpreadsheetErrorTexts};
}  // namespace

const ErrorKindTable& errorKindTable(SpreadsheetError) { return kSpreadsheetErrors; }

Error corruptedSpreadsheetError() { return Error::of(SpreadsheetError::corrupted, corruptedSpreadsheetMessage()); }

QString spreadsheetDateText(double serial, bool base1904) {
  if (!std::isfinite(serial) || serial < 1 || serial > 2958465) return {};
  const qint64 days = static_cast<qint64>(std::floor(serial));
  // Two starting days bridge the day that the 1900 system counts without a calendar date: 61 gives
  // 1899-12-30 + 61 = 1900-03-01, while 59 gives 1899-12-31 + 59 = 1900-02-28 and 60 is folded
  // onto that same day.
  QDate date;
  if (base1904)
    date = QDate(1904, 1, 1).addDays(days);
  else if (days >= 61)
    date = QDate(1899, 12, 30).addDays(days);  // the sheet's 29 February 1900 never existed
  else
    date = QDate(1899, 12, 31).addDays(days == 60 ? 59 : days);
  // The fraction is the time of day: 0.5 gives 43,200,000 ms, shown as T12:00:00. A fraction so
  // close to a full day that it rounds to 86,400,000 yields the date alone, as that is no valid
  // time of day.
  const qint64 ms = std::llround((serial - static_cast<double>(days)) * 86400000.0);
  if (ms <= 0 || ms >= 86400000) return date.toString(Qt::ISODate);
  return date.toString(Qt::ISODate) + QLatin1Char('T') +
         QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)).toString(QStringLiteral("HH:mm:ss"));
}

QString SpreadsheetCell::toText() const {
  switch (kind) {
    case Kind::empty: return {};
    case Kind::text: return text;
    case Kind::integer: return QString::number(integer);
    case Kind::real:
      // A whole number keeps all its digits here: 1234567890123456 would leave the 15-digit form
      // below as 1.23456789012346E+15. The bound also keeps the cast to qint64 in range.
      if (std::isfinite(real) && real == std::floor(real) && std::fabs(real) < 9e15)
        return QString::number(static_cast<qint64>(real));
      return QString::number(real, 'g', 17 - 2).replace(QLatin1Char('e'), QLatin1Char('E'));
  }
  return {};
}

namespace {
const SpreadsheetCell& emptyCell() {
  static const SpreadsheetCell empty;
  return empty;
}

const std::vector<SpreadsheetSheet::Entry>& noEntries() {
  static const std::vector<SpreadsheetSheet::Entry> none;
  return none;
}

bool columnBefore(const SpreadsheetSheet::Entry& e, int column) { return e.column < column; }
}  // namespace

const std::vector<SpreadsheetSheet::Entry>& SpreadsheetSheet::entries(int row) const {
  return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)] : noEntries();
}

const SpreadsheetCell& SpreadsheetSheet::cell(int row, int column) const {
  const std::vector<Entry>& cells = entries(row);
  const auto it = std::lower_bound(cells.begin(), cells.end(), column, columnBefore);
  return it != cells.end() && it->column == column ? it->cell : emptyCell();
}

SpreadsheetCell* SpreadsheetSheet::slot(int row, int column) {
  // A place before A1 is never read; one past the format's last row or
  // column means a damaged file, not a sheet to size.
  if (row < 0 || column < 0) return nullptr;
  if (row >= kMaxRows || column >= kMaxColumns) throw SpreadsheetDamaged(corruptedSpreadsheetMessage().toStdString());
  if (row >= rowCount()) rows_.resize(static_cast<size_t>(row) + 1);
  columnCount_ = std::max(columnCount_, column + 1);
  std::vector<Entry>& cells = rows_[static_cast<size_t>(row)];
  // Files list a row's cells left to right: almost always an append.
  if (cells.empty() || cells.back().column < column) return &cells.emplace_back(Entry{column, {}}).cell;
  auto it = std::lower_bound(cells.begin(), cells.end(), column, columnBefore);
  if (it == cells.end() || it->column != column) it = cells.insert(it, Entry{column, {}});
  return &it->cell;
}

void SpreadsheetSheet::setCell(int row, int column, const SpreadsheetCell& c) {
  SpreadsheetCell* stored = slot(row, column);
  if (!stored) return;
  // The note is set aside before the assignment replaces the whole cell, so a value that arrives
  // after its note does not wipe it. A note carried by the new cell wins.
  QString comment = std::move(stored->comment);
  *stored = c;
  if (stored->comment.isEmpty()) stored->comment = std::move(comment);
}

// Looks only at the ranges added so far, so they must be known before the values. The first match
// wins, and several values in one range overwrite each other in its top-left cell.
void SpreadsheetSheet::setCellHonouringMerges(int row, int column, const SpreadsheetCell& c) {
  for (const auto& r : merges_) {
    if (r.contains(row, column)) {
      setCell(r.firstRow, r.firstColumn, c);
      return;
    }
  }
  setCell(row, column, c);
}

void SpreadsheetSheet::setComment(int row, int column, const QString& comment) {
  // A note on an unset place makes an empty cell there, which counts in rowCount() and
  // columnCount().
  if (SpreadsheetCell* stored = slot(row, column)) stored->comment = comment;
}

QList<SpreadsheetCell> SpreadsheetSheet::row(int r) const {
  QList<SpreadsheetCell> out;
  const int cols = columnCount();
  out.reserve(cols);
  for (int c = 0; c < cols; ++c) out.append(cell(r, c));
  return out;
}

SpreadsheetWorkbook::SpreadsheetWorkbook() { sheets_.append(SpreadsheetSheet(QStringLiteral("Sheet1"))); }

SpreadsheetSheet* SpreadsheetWorkbook::sheet(const QString& name) {
  for (auto& s : sheets_)
    if (s.name() == name) return &s;
  return nullptr;
}

SpreadsheetSheet& SpreadsheetWorkbook::sheetOrCreate(const QString& name) {
  if (auto* s = sheet(name)) return *s;
  sheets_.append(SpreadsheetSheet(name));
  return sheets_.last();
}

void SpreadsheetWorkbook::removeSheet(const QString& name) {
  for (int i = 0; i < sheets_.size(); ++i)
    if (sheets_[i].name() == name) {
      sheets_.removeAt(i);
      return;
    }
}

const SpreadsheetSheet& SpreadsheetWorkbook::firstSheet() const {
  if (sheets_.isEmpty()) throw SpreadsheetDamaged(corruptedSpreadsheetMessage().toStdString());
  return sheets_.first();
}

}  // namespace pos
