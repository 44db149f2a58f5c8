#pragma once
// What the sales history reads of the cash drawer: the store account's cash
// movements as history rows. The cash wiring puts one into the app scope;
// the history reads none while it is absent. Header only, so the history
// needs no link to this subsystem.

#include <QList>
#include <functional>

#include "data/entities/expense.h"
#include "data/result.h"
#include "sales/screens/activity_list_notifier.h"
#include "shell/scope/app_scope.h"

namespace pos {

struct CashActivityLink {
  std::function<Result<QList<Expense>>(const QString& ownerId)> load;
};

inline ActivityCashMovement activityCashMovementOf(const Expense& e) {
  ActivityCashMovement m;
  m.id = e.id.value_or(0);
  m.kind = e.kind;
  m.notes = e.notes;
  m.category = e.category;
  m.amount = e.amount;
  m.createdAt = e.createdAt.value_or(QString());
  if (e.actor) {
    m.userName = e.actor->userName.value_or(QString());
    m.deviceName = e.actor->deviceName.value_or(QString());
  }
  return m;
}

// The movements of the scope's link; none when the cash subsystem is not wired.
inline Result<QList<ActivityCashMovement>> readActivityCashMovements(AppScope& scope, const QString& ownerId) {
  if (!scope.exists<CashActivityLink>()) return Success(QList<ActivityCashMovement>());
  const auto link = scope.provide<CashActivityLink>({});
  if (!link || !link->load) return Success(QList<ActivityCashMovement>());
  const auto rows = link->load(ownerId);
  if (rows.isFailure()) return Failure(rows.error());
  QList<ActivityCashMovement> out;
  out.reserve(rows.data().size());
  for (const Expense& e : rows.data()) out.append(activityCashMovementOf(e));
  return Success(out);
}

}  // namespace pos
