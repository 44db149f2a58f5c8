#pragma once
// One debit or credit on a customer's account, entered by hand or caused by a
// sale or return.

#include <QList>
#include <QString>
#include <optional>

#include "data/entities/actor_stamp.h"
#include "data/result.h"
#include "data/row_map.h"

namespace pos {

struct AccountMovement;

struct AccountMovementModel {
  qint64 id = 0;
  qint64 customerId = 0;
  qint64 amount = 0;
  QString type;
  std::optional<qint64> transactionId;
  std::optional<QString> paymentMethod;
  QString createdById;
  std::optional<QString> notes;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  std::optional<ActorStamp> actor;

  // id, customerId (integers), type and createdById (texts) required; a
  // missing amount reads 0.
  static Result<AccountMovementModel> fromMap(const RowMap& map);
  // Missing times take one reading of the synced clock; the id is never generated.
  static AccountMovementModel fromEntity(const AccountMovement& movement);
  // The actor keys only when there is an actor.
  RowMap toMap() const;

  bool operator==(const AccountMovementModel&) const = default;
};

struct AccountMovement {
  qint64 id = 0;
  qint64 customerId = 0;
  qint64 amount = 0;
  QString type;
  std::optional<qint64> transactionId;
  std::optional<QString> paymentMethod;
  QString createdById;
  std::optional<QString> notes;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  std::optional<ActorStamp> actor;

  static AccountMovement fromModel(const AccountMovementModel& model);

  bool operator==(const AccountMovement&) const = default;
};

inline Result<AccountMovementModel> accountMovementFromMap(const RowMap& map) {
  return AccountMovementModel::fromMap(map);
}

// Newest first by the createdAt text (a missing text counts as empty, so
// last); equal texts put the larger id first.
bool accountMovementNewerFirst(const AccountMovement& a, const AccountMovement& b);
void sortAccountMovementsNewestFirst(QList<AccountMovement>& movements);
// The movements of one customer.
QList<AccountMovement> movementsOfCustomer(const QList<AccountMovement>& movements, qint64 customerId);

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::AccountMovementModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::AccountMovement, Q_RELOCATABLE_TYPE);
