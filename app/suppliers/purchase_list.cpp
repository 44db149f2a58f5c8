/*
 * Adds up the figures of the purchase list and searches its rows by text. The index joins the
 * searched texts of all rows into one lower-cased string, with starts_ marking where each row
 * begins, so a search is one pass over that string instead of a visit to each field. Rows, text
 * and starts belong together and are replaced together by reset; matches are row numbers into
 * rows_.
 */
#include "suppliers/purchase_list.h"

#include <QDateTime>
#include <QStringMatcher>
#include <algorithm>
#include <limits>

#include "suppliers/supplier_balance.h"

namespace pos {

PurchaseListTotals purchaseListTotals(const QList<Purchase>& rows, const QDate& today) {
  PurchaseListTotals t;
  for (const Purchase& p : rows) {
    const qint64 signedAmount = signedPurchaseAmount(p);
    t.netTotal += signedAmount;
    if (!isReturnRow(p)) ++t.operationCount;
    if (isReturnRow(p)) t.returnsTotal += p.totalAmount;
    if (p.createdAt) {
      // Tries the form with milliseconds first, then the plain one. The day is the local one:
      // 22:30 UTC counts for the next day at UTC+2. A row with an unreadable time still counts in
      // the other totals.
      QDateTime dt = QDateTime::fromString(*p.createdAt, Qt::ISODateWithMs);
      if (!dt.isValid()) dt = QDateTime::fromString(*p.createdAt, Qt::ISODate);
      if (dt.isValid() && dt.toLocalTime().date() == today) t.todayNetTotal += signedAmount;
    }
  }
  return t;
}

QList<Purchase> filterPurchases(const QList<Purchase>& rows, const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return rows;
  QList<Purchase> out;
  for (const Purchase& p : rows)
    if (purchaseMatchesText(p, q)) out << p;
  return out;
}

// The totals are taken from rows_ afterwards, since the argument has been moved away by then.
void PurchaseListIndex::reset(QList<Purchase> rows, const QDate& today) {
  reset(std::move(rows), PurchaseListTotals{});
  totals_ = purchaseListTotals(rows_, today);
}

namespace {

template <typename Visit>
void forEachSearchedText(const Purchase& p, Visit visit) {
  for (const auto* text : {&p.supplierName, &p.purchaseNumber, &p.supplierInvoice, &p.notes})
    if (*text) visit(**text);
  for (const PurchaseLine& l : p.lines) visit(l.name);
}

}  // namespace

// Two rows with texts "ab", "x1" and "cd" give "ab\nx1\ncd\n" and starts 0, 6, 9. The extra last
// start lets row + 1 be read for the last row too. The break after each text stops a match from
// running across two texts.
void PurchaseListIndex::fillText(bool lowerEachText) {
  qsizetype size = 0;
  for (const Purchase& p : rows_) forEachSearchedText(p, [&](const QString& t) { size += t.size() + 1; });
  text_.clear();
  text_.reserve(size);
  starts_.clear();
  starts_.reserve(size_t(rows_.size()) + 1);
  for (const Purchase& p : rows_) {
    starts_.push_back(text_.size());
    forEachSearchedText(p, [&](const QString& t) {
      text_ += lowerEachText ? t.toLower() : t;
      text_ += QChar(u'\n');
    });
  }
  starts_.push_back(text_.size());
}

void PurchaseListIndex::reset(QList<Purchase> rows, const PurchaseListTotals& totals) {
  rows_ = std::move(rows);
  // Lower-cased whole at once; a letter that lower-cases to two (the dotted
  // capital I) would move the rows' starts, so then text by text.
  fillText(false);
  text_ = std::move(text_).toLower();
  if (text_.size() != starts_.back()) fillText(true);
  totals_ = totals;
}

// A query without a line break found in a row's text lies inside one of its
// texts, as filterPurchases finds it; one with a break is checked the slow
// way, text by text.
bool PurchaseListIndex::rowContains(int row, const QString& lowered) const {
  if (lowered.contains(u'\n')) return purchaseMatchesText(rows_.at(row), lowered);
  const qsizetype start = starts_[size_t(row)];
  return QStringView(text_).mid(start, starts_[size_t(row) + 1] - start).contains(lowered);
}

QList<int> PurchaseListIndex::match(const QString& query) const {
  const QString q = searchQuery(query);
  QList<int> out;
  if (q.isEmpty()) out.reserve(rows_.size());
  matchSome(q, 0, std::numeric_limits<qsizetype>::max(), out);
  return out;
}

// Expects q already lower-cased and returns the row to go on from, or the row count when done. At
// least one row is covered even with a budget of 0. With starts 0, 10, 20, 30 and a budget of 15
// from row 0, rows 0 and 1 are searched and 2 is returned.
int PurchaseListIndex::matchSome(const QString& q, int from, qsizetype budget, QList<int>& out) const {
  const int rows = int(rows_.size());
  if (from >= rows) return rows;
  from = std::max(from, 0);
  if (q.isEmpty()) {
    for (int i = from; i < rows; ++i) out << i;
    return rows;
  }
  // The slice ends at the first row that starts at or past the budget.
  const qsizetype first = starts_[size_t(from)];
  // Compared by subtraction, because match passes the largest possible budget and first + budget
  // could overflow.
  const qsizetype limit = budget >= text_.size() - first ? text_.size() : first + budget;
  const auto stop = std::lower_bound(starts_.begin() + from + 1, starts_.end(), limit);
  const int end = limit >= text_.size() ? rows : std::min(rows, int(stop - starts_.begin()));
  if (q.contains(u'\n')) {
    for (int i = from; i < end; ++i)
      if (rowContains(i, q)) out << i;
    return end;
  }
  // One pass: each hit names its row, and the search goes on from the next row.
  const QStringMatcher matcher(q, Qt::CaseSensitive);
  const QStringView slice = QStringView(text_).first(starts_[size_t(end)]);
  qsizetype at = first;
  size_t row = size_t(from);
  while (row < size_t(end)) {
    // With starts 0, 6, 12 a hit at 8 moves row from 0 to 1, records 1 and goes on at 12, so a row
    // with several hits is listed once.
    at = matcher.indexIn(slice, at);
    if (at < 0) break;
    while (starts_[row + 1] <= at) ++row;
    out << int(row);
    at = starts_[++row];
  }
  return end;
}

// Looks at the first row with this id only; if the query does not match it, the answer is none.
std::optional<Purchase> PurchaseListIndex::find(qint64 id, const QString& query) const {
  const QString q = query.trimmed().toLower();
  for (int i = 0; i < rows_.size(); ++i)
    if (rows_.at(i).id == id) {
      if (q.isEmpty() || rowContains(i, q)) return rows_.at(i);
      return std::nullopt;
    }
  return std::nullopt;
}

// A negative limit means no limit. The rows are all searched before the limit cuts the result.
QList<Purchase> PurchaseListIndex::filter(const QString& query, int limit) const {
  const QList<int> hits = match(query);
  QList<Purchase> out;
  const int n = limit < 0 ? hits.size() : std::min<int>(limit, hits.size());
  out.reserve(n);
  for (int i = 0; i < n; ++i) out << rows_.at(hits.at(i));
  return out;
}

}  // namespace pos
