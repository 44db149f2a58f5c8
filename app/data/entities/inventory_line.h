#pragma once
// One product counted on one device within an inventory count.

#include <QString>
#include <optional>

#include "data/entities/actor_stamp.h"
#include "data/result.h"
#include "data/row_map.h"

namespace pos {

struct InventoryLine;

struct InventoryLineModel {
  qint64 id = 0;
  QString createdById;
  qint64 countId = 0;
  qint64 productId = 0;
  std::optional<QString> productName;
  qint64 expected = 0;
  qint64 counted = 0;
  // The owner asked for this product to be counted again.
  bool recount = false;
  std::optional<ActorStamp> actor;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  // id, countId, productId lenient and required; createdById text required;
  // a blank productName reads as none.
  static Result<InventoryLineModel> fromMap(const RowMap& map);
  // Missing times take one reading of the synced clock.
  static InventoryLineModel fromEntity(const InventoryLine& line);
  RowMap toMap() const;
  RowMap toMapWithUploaded(bool uploaded = false) const;

  bool operator==(const InventoryLineModel&) const = default;
};

struct InventoryLine {
  qint64 id = 0;
  QString createdById;
  qint64 countId = 0;
  qint64 productId = 0;
  std::optional<QString> productName;
  qint64 expected = 0;
  qint64 counted = 0;
  bool recount = false;
  std::optional<ActorStamp> actor;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  static InventoryLine fromModel(const InventoryLineModel& model);

  bool operator==(const InventoryLine&) const = default;
};

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::InventoryLineModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::InventoryLine, Q_RELOCATABLE_TYPE);
