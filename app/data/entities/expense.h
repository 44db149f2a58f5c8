#pragma once
// A cash movement that is not a sale, a purchase or a customer payment:
// "withdraw" (a store expense), "ownerDraw" or "deposit".

#include <QString>
#include <optional>

#include "data/entities/actor_stamp.h"
#include "data/result.h"
#include "data/row_map.h"

namespace pos {

struct Expense;

struct ExpenseModel {
  qint64 id = 0;
  QString createdById;
  qint64 amount = 0;
  QString kind = QStringLiteral("withdraw");
  std::optional<QString> category;
  std::optional<QString> notes;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  std::optional<ActorStamp> actor;

  // id (integer) and createdById (text) required; a missing amount reads 0;
  // kind is "deposit" or "ownerDraw" when stored exactly so, else "withdraw".
  static Result<ExpenseModel> fromMap(const RowMap& map);
  // A missing id gets generateRowId, missing times syncedNow.
  static ExpenseModel fromEntity(const Expense& expense);
  // Actor keys only when there is an actor.
  RowMap toMap() const;

  bool operator==(const ExpenseModel&) const = default;
};

struct Expense {
  std::optional<qint64> id;
  QString createdById;
  qint64 amount = 0;
  QString kind = QStringLiteral("withdraw");
  std::optional<QString> category;
  std::optional<QString> notes;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  std::optional<ActorStamp> actor;

  static Expense fromModel(const ExpenseModel& model);

  bool operator==(const Expense&) const = default;
};

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::ExpenseModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::Expense, Q_RELOCATABLE_TYPE);
