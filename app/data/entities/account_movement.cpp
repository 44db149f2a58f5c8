/*
 * Converts account movements between stored row maps, the model and the entity, and orders and
 * filters lists of entities. A row is read into a model, which is then copied to an entity; saving
 * goes the other way, and missing times are filled in on the step from entity to model.
 */
#include "data/entities/account_movement.h"

#include <algorithm>

#include "data/entities/record_reader.h"

namespace pos {

Result<AccountMovementModel> AccountMovementModel::fromMap(const RowMap& map) {
  // The lambda returns a plain model, and guarded makes the Result of it.
  return guarded([&] {
    FieldReader r(map, QStringLiteral("AccountMovement"));
    AccountMovementModel m;
    m.id = r.requiredInt(QStringLiteral("id"));
    m.customerId = r.requiredInt(QStringLiteral("customerId"));
    m.amount = r.intOr(QStringLiteral("amount"), 0);
    m.type = r.requiredText(QStringLiteral("type"));
    m.transactionId = r.optionalInt(QStringLiteral("transactionId"));
    m.paymentMethod = r.optionalText(QStringLiteral("paymentMethod"));
    m.createdById = r.requiredText(QStringLiteral("createdById"));
    m.notes = r.optionalText(QStringLiteral("notes"));
    m.createdAt = r.optionalText(QStringLiteral("createdAt"));
    m.updatedAt = r.optionalText(QStringLiteral("updatedAt"));
    m.actor = ActorStamp::fromMap(map);
    return m;
  });
}

AccountMovementModel AccountMovementModel::fromEntity(const AccountMovement& e) {
  // The values are matched to members by position. Neighbours such as id, customerId and amount
  // share a type, so a changed member order would mix them up without a compile error.
  AccountMovementModel m{e.id,          e.customerId, e.amount,    e.type,      e.transactionId, e.paymentMethod,
                         e.createdById, e.notes,      e.createdAt, e.updatedAt, e.actor};
  fillMissingTimes(m.createdAt, m.updatedAt);
  return m;
}

RowMap AccountMovementModel::toMap() const {
  RowMap out{
      {QStringLiteral("id"), intValue(id)},
      {QStringLiteral("customerId"), intValue(customerId)},
      {QStringLiteral("amount"), intValue(amount)},
      {QStringLiteral("type"), type},
      {QStringLiteral("transactionId"), noneOr(transactionId)},
      {QStringLiteral("paymentMethod"), noneOr(paymentMethod)},
      {QStringLiteral("createdById"), createdById},
      {QStringLiteral("notes"), noneOr(notes)},
      {QStringLiteral("createdAt"), noneOr(createdAt)},
      {QStringLiteral("updatedAt"), noneOr(updatedAt)},
  };
  // Added after the fixed keys, so a movement without an actor yields a map that lacks the four
  // actor keys.
  writeActor(out, actor);
  return out;
}

AccountMovement AccountMovement::fromModel(const AccountMovementModel& m) {
  return AccountMovement{m.id,          m.customerId, m.amount,    m.type,      m.transactionId, m.paymentMethod,
                         m.createdById, m.notes,      m.createdAt, m.updatedAt, m.actor};
}

// Texts are compared character by character, which follows time only when both use the same
// format. With equal texts, id 9 comes before id 7. Two movements equal in both give false either
// way round, as std::stable_sort requires.
bool accountMovementNewerFirst(const AccountMovement& a, const AccountMovement& b) {
  const QString ta = a.createdAt.value_or(QString());
  const QString tb = b.createdAt.value_or(QString());
  if (ta != tb) return ta > tb;
  return a.id > b.id;
}

void sortAccountMovementsNewestFirst(QList<AccountMovement>& movements) {
  std::stable_sort(movements.begin(), movements.end(), accountMovementNewerFirst);
}

// Copies the matches in their given order, so a list sorted beforehand stays sorted.
QList<AccountMovement> movementsOfCustomer(const QList<AccountMovement>& movements, qint64 customerId) {
  QList<AccountMovement> out;
  for (const AccountMovement& m : movements)
    if (m.customerId == customerId) out.append(m);
  return out;
}

}  // namespace pos
