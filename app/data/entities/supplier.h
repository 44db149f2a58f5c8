#pragma once
// A supplier. Purchases name their supplier by `name`, not by id.

#include <QString>
#include <optional>

#include "data/result.h"
#include "data/row_map.h"

namespace pos {

struct Supplier;

struct SupplierModel {
  qint64 id = 0;
  QString createdById;
  QString name;
  std::optional<QString> phone;
  std::optional<QString> address;
  std::optional<QString> nif;
  std::optional<QString> nis;
  std::optional<QString> rc;
  std::optional<QString> ai;
  std::optional<QString> notes;
  std::optional<QString> email;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  // id (integer), createdById and name (texts) required; the rest text or none.
  static Result<SupplierModel> fromMap(const RowMap& map);
  // A missing id gets generateRowId, missing times syncedNow.
  static SupplierModel fromEntity(const Supplier& supplier);
  RowMap toMap() const;

  bool operator==(const SupplierModel&) const = default;
};

struct Supplier {
  std::optional<qint64> id;
  QString createdById;
  QString name;
  std::optional<QString> phone;
  std::optional<QString> address;
  std::optional<QString> nif;
  std::optional<QString> nis;
  std::optional<QString> rc;
  std::optional<QString> ai;
  std::optional<QString> notes;
  std::optional<QString> email;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  static Supplier fromModel(const SupplierModel& model);

  bool operator==(const Supplier&) const = default;
};

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::SupplierModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::Supplier, Q_RELOCATABLE_TYPE);
