#pragma once
// The one recovery code of a store, kept only as a salted hash.

#include <QString>
#include <optional>

#include "data/result.h"
#include "data/row_map.h"

namespace pos {

struct LocalStoreRecovery;

struct LocalStoreRecoveryModel {
  QString storeId;
  QString codeHash;
  QString salt;
  qint64 iterations = 0;
  std::optional<QString> createdAt;

  // storeId, codeHash, salt (text) and iterations (integer) are required.
  static Result<LocalStoreRecoveryModel> fromMap(const RowMap& map);
  // A missing createdAt becomes the synced clock's text.
  static LocalStoreRecoveryModel fromEntity(const LocalStoreRecovery& recovery);
  RowMap toMap() const;

  bool operator==(const LocalStoreRecoveryModel&) const = default;
};

struct LocalStoreRecovery {
  QString storeId;
  QString codeHash;
  QString salt;
  qint64 iterations = 0;
  std::optional<QString> createdAt;

  static LocalStoreRecovery fromModel(const LocalStoreRecoveryModel& model);

  bool operator==(const LocalStoreRecovery&) const = default;
};

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::LocalStoreRecoveryModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::LocalStoreRecovery, Q_RELOCATABLE_TYPE);
