#pragma once
// The purchases, returns to suppliers and supplier payments as rows of the
// sales history, searched like the purchases list; the suppliers wiring puts
// a PurchaseActivityLink over them into the app scope. Header only.

#include <QList>
#include <optional>

#include "data/db/read_worker.h"
#include "data/entities/purchase.h"
#include "data/result.h"
#include "sales/screens/activity_links.h"
#include "suppliers/purchase_local_data_source.h"

namespace pos {

inline ActivityPurchaseRow activityPurchaseRowOf(const Purchase& p) {
  ActivityPurchaseRow row;
  row.id = p.id;
  row.kind = p.kind.isEmpty() ? QStringLiteral("purchase") : p.kind;
  row.supplierName = p.supplierName;
  row.number = p.purchaseNumber.value_or(QString()).trimmed();
  row.total = p.totalAmount;
  row.itemCount = p.lines.size();
  row.createdAt = p.createdAt.value_or(QString());
  return row;
}

// The rows that match the search (all when it is empty); deleted payments
// (amount 0) are left out.
inline Result<QList<ActivityPurchaseRow>> activityPurchaseRows(const Result<QList<Purchase>>& rows,
                                                               const std::optional<QString>& search) {
  if (rows.isFailure()) return Failure(rows.error());
  QList<ActivityPurchaseRow> out;
  for (const Purchase& p : rows.data()) {
    if (p.kind == QLatin1String("payment") && p.totalAmount == 0) continue;
    if (!purchaseMatchesText(p, search.value_or(QString()))) continue;
    out.append(activityPurchaseRowOf(p));
  }
  return Success(out);
}

// One page of the history's purchases from the stored rows (the rows of
// activityPurchaseRows, a page at a time); any connection, any thread. Stops
// early, with more to come, once `context` is cancelled.
inline ActivityPurchasePage activityPurchasePageOrThrow(AppDatabase& db, const QString& ownerId,
                                                        const std::optional<QString>& search,
                                                        const ActivityPurchasePageQuery& query,
                                                        ReadContext* context = nullptr) {
  ActivityPurchasePager pager(query);
  const QString text = search.value_or(QString());
  const bool ended = PurchaseLocalDataSource::forEachAccountRowOrThrow(db, ownerId, query.offset, [&](Purchase&& p) {
    if (context && context->isCancelled()) return false;
    const bool shown =
        !(p.kind == QLatin1String("payment") && p.totalAmount == 0) && purchaseMatchesText(p, text);
    return pager.add(p.createdAt.value_or(QString()),
                     shown ? std::optional<ActivityPurchaseRow>(activityPurchaseRowOf(p)) : std::nullopt);
  });
  return pager.finish(!ended);
}

}  // namespace pos
