#pragma once
// The cached balance of one customer: debits less credits, positive when the
// customer owes the store. Recomputed from the movements after each change.

#include <QString>
#include <optional>

#include "data/result.h"
#include "data/row_map.h"

namespace pos {

struct CustomerAccount;

struct CustomerAccountModel {
  qint64 customerId = 0;
  qint64 currentBalance = 0;
  std::optional<QString> updatedAt;

  // customerId required; a missing balance reads 0.
  static Result<CustomerAccountModel> fromMap(const RowMap& map);
  // A missing updatedAt becomes syncedNow.
  static CustomerAccountModel fromEntity(const CustomerAccount& account);
  RowMap toMap() const;

  bool operator==(const CustomerAccountModel&) const = default;
};

struct CustomerAccount {
  qint64 customerId = 0;
  qint64 currentBalance = 0;
  std::optional<QString> updatedAt;

  static CustomerAccount fromModel(const CustomerAccountModel& model);

  bool operator==(const CustomerAccount&) const = default;
};

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::CustomerAccountModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::CustomerAccount, Q_RELOCATABLE_TYPE);
