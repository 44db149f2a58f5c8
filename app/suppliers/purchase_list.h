#pragma once
// The purchases list's figures: the search filter over the loaded rows and
// the four totals (net, operations, today's net, returns), computed over all
// loaded rows whatever the search.

#include <QDate>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "data/entities/purchase.h"

namespace pos {

struct PurchaseListTotals {
  qint64 netTotal = 0;
  qint64 operationCount = 0;
  qint64 todayNetTotal = 0;
  qint64 returnsTotal = 0;
  bool operator==(const PurchaseListTotals&) const = default;
};

PurchaseListTotals purchaseListTotals(const QList<Purchase>& rows, const QDate& today);
// The rows whose number, supplier invoice, supplier, notes or line names
// contain the trimmed query (any case); all rows for an empty query.
QList<Purchase> filterPurchases(const QList<Purchase>& rows, const QString& query);

// The loaded rows with their search texts lower-cased once, so a keystroke
// only scans prepared texts; and the totals, computed once per load.
class PurchaseListIndex {
 public:
  void reset(QList<Purchase> rows, const QDate& today);
  // Rows whose totals were summed elsewhere (the database's aggregate).
  void reset(QList<Purchase> rows, const PurchaseListTotals& totals);
  // For an index prepared off the UI thread before its totals were known.
  void setTotals(const PurchaseListTotals& totals) { totals_ = totals; }
  const QList<Purchase>& rows() const { return rows_; }
  const PurchaseListTotals& totals() const { return totals_; }
  // The positions of the rows filterPurchases keeps, in order.
  QList<int> match(const QString& query) const;
  // The same search a slice at a time, so that a keystroke over years of rows
  // never holds the window: looks from row `from` through about `budget`
  // characters of text (one row at least), appends the positions found to
  // `out`, and answers the row to go on from (rows().size() once done).
  // `query` is trimmed and lower-cased by the caller (searchQuery()).
  int matchSome(const QString& query, int from, qsizetype budget, QList<int>& out) const;
  static QString searchQuery(const QString& text) { return text.trimmed().toLower(); }
  // Those rows (at most limit of them when limit >= 0).
  QList<Purchase> filter(const QString& query, int limit = -1) const;
  // The row of that id when the query keeps it, without copying the others.
  std::optional<Purchase> find(qint64 id, const QString& query) const;

 private:
  QList<Purchase> rows_;
  // The rows' texts one after another, each lower-cased on its own when asked.
  void fillText(bool lowerEachText);
  bool rowContains(int row, const QString& lowered) const;
  // Every row's supplier, number, invoice, notes and line names, each ended
  // by a line break, lower-cased, one row after another in one text: a
  // keystroke is one pass over it. Row i is [starts_[i], starts_[i + 1]).
  QString text_;
  std::vector<qsizetype> starts_;
  PurchaseListTotals totals_;
};

}  // namespace pos
