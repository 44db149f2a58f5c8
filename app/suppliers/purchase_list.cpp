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

}  // namespace pos
