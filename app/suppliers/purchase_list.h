#pragma once
// The purchases list's figures: the search filter over the loaded rows and
// the four totals (net, operations, today's net, returns), computed over all
// loaded rows whatever the search.

#include <QDate>
#include <QList>
#include <QString>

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

}  // namespace pos
