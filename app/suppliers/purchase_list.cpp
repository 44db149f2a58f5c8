#include "suppliers/purchase_list.h"

#include <QDateTime>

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

void PurchaseListIndex::reset(QList<Purchase> rows, const QDate& today) {
  reset(std::move(rows), PurchaseListTotals{});
  totals_ = purchaseListTotals(rows_, today);
}

void PurchaseListIndex::reset(QList<Purchase> rows, const PurchaseListTotals& totals) {
  rows_ = std::move(rows);
  heads_.clear();
  lines_.clear();
  heads_.reserve(rows_.size());
  lines_.reserve(rows_.size());
  for (const Purchase& p : rows_) {
    const QChar sep(u'\n');
    heads_ << (p.supplierName.value_or(QString()) + sep + p.purchaseNumber.value_or(QString()) + sep +
               p.supplierInvoice.value_or(QString()) + sep + p.notes.value_or(QString()))
                  .toLower();
    QString names;
    for (const PurchaseLine& l : p.lines) {
      names += l.name;
      names += sep;
    }
    lines_ << names.toLower();
  }
  totals_ = totals;
}

QList<int> PurchaseListIndex::match(const QString& query) const {
  const QString q = query.trimmed().toLower();
  QList<int> out;
  out.reserve(rows_.size());
  for (int i = 0; i < rows_.size(); ++i)
    if (q.isEmpty() || heads_.at(i).contains(q) || lines_.at(i).contains(q)) out << i;
  return out;
}

std::optional<Purchase> PurchaseListIndex::find(qint64 id, const QString& query) const {
  const QString q = query.trimmed().toLower();
  for (int i = 0; i < rows_.size(); ++i)
    if (rows_.at(i).id == id) {
      if (q.isEmpty() || heads_.at(i).contains(q) || lines_.at(i).contains(q)) return rows_.at(i);
      return std::nullopt;
    }
  return std::nullopt;
}

QList<Purchase> PurchaseListIndex::filter(const QString& query, int limit) const {
  const QList<int> hits = match(query);
  QList<Purchase> out;
  const int n = limit < 0 ? hits.size() : std::min<int>(limit, hits.size());
  out.reserve(n);
  for (int i = 0; i < n; ++i) out << rows_.at(hits.at(i));
  return out;
}

}  // namespace pos
