#include "catalog/spreadsheet/spreadsheet_workbook.h"

#include <QDate>
#include <QTime>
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
  QDate date;
  if (base1904)
    date = QDate(1904, 1, 1).addDays(days);
  else if (days >= 61)
    date = QDate(1899, 12, 30).addDays(days);  // the sheet's 29 February 1900 never existed
  else
    date = QDate(1899, 12, 31).addDays(days == 60 ? 59 : days);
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
      if (std::isfinite(real) && real == std::floor(real) && std::fabs(real) < 9e15)
        return QString::number(static_cast<qint64>(real));
      return QString::number(real, 'g', 17 - 2).replace(QLatin1Char('e'), QLatin1Char('E'));
  }
  return {};
}

SpreadsheetCell SpreadsheetSheet::cell(int row, int column) const { return cells_.value(qMakePair(row, column)); }

void SpreadsheetSheet::setCell(int row, int column, const SpreadsheetCell& c) {
  const QString comment = cells_.value(qMakePair(row, column)).comment;
  SpreadsheetCell v = c;
  if (v.comment.isEmpty()) v.comment = comment;
  cells_.insert(qMakePair(row, column), v);
}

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
  auto key = qMakePair(row, column);
  SpreadsheetCell c = cells_.value(key);
  c.comment = comment;
  cells_.insert(key, c);
}

int SpreadsheetSheet::rowCount() const {
  int n = 0;
  for (auto it = cells_.cbegin(); it != cells_.cend(); ++it) n = std::max(n, it.key().first + 1);
  return n;
}

int SpreadsheetSheet::columnCount() const {
  int n = 0;
  for (auto it = cells_.cbegin(); it != cells_.cend(); ++it) n = std::max(n, it.key().second + 1);
  return n;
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
