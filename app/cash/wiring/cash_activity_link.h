#pragma once
// The cash drawer's movements as rows of the sales history; the cash wiring
// puts a CashActivityLink over them into the app scope. Header only.

#include <QList>

#include "data/entities/expense.h"
#include "data/result.h"
#include "sales/screens/activity_links.h"

namespace pos {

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

inline Result<QList<ActivityCashMovement>> activityCashMovementsOf(const Result<QList<Expense>>& rows) {
  if (rows.isFailure()) return Failure(rows.error());
  QList<ActivityCashMovement> out;
  out.reserve(rows.data().size());
  for (const Expense& e : rows.data()) out.append(activityCashMovementOf(e));
  return Success(out);
}

}  // namespace pos
