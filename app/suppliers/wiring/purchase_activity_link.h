#pragma once
// What the sales history reads of the purchases: the store account's
// purchases, returns to suppliers and supplier payments as history rows,
// searched like the purchases list. The suppliers wiring puts one into the
// app scope; the history reads none while it is absent. Header only, so the
// history needs no link to this subsystem.

#include <QList>
#include <functional>
#include <optional>

#include "data/entities/purchase.h"
#include "data/result.h"
#include "sales/screens/activity_list_notifier.h"
#include "shell/scope/app_scope.h"

namespace pos {

struct PurchaseActivityLink {
  // Every Purchase row of the account, payments included.
  std::function<Result<QList<Purchase>>(const QString& ownerId)> load;
};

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

// The rows of the account that match the search (all when it is empty);
// deleted payments (amount 0) are left out.
inline Result<QList<ActivityPurchaseRow>> readActivityPurchases(AppScope& scope, const QString& ownerId,
                                                                const std::optional<QString>& search) {
  if (!scope.exists<PurchaseActivityLink>()) return Success(QList<ActivityPurchaseRow>());
  const auto link = scope.provide<PurchaseActivityLink>({});
  if (!link || !link->load) return Success(QList<ActivityPurchaseRow>());
  const auto rows = link->load(ownerId);
  if (rows.isFailure()) return Failure(rows.error());
  QList<ActivityPurchaseRow> out;
  for (const Purchase& p : rows.data()) {
    if (p.kind == QLatin1String("payment") && p.totalAmount == 0) continue;
    if (!purchaseMatchesText(p, search.value_or(QString()))) continue;
    out.append(activityPurchaseRowOf(p));
  }
  return Success(out);
}

}  // namespace pos
