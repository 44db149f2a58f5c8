#pragma once
// One counting of the shop's stock, with its scope, state and approval.

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

#include "data/entities/actor_stamp.h"
#include "data/result.h"
#include "data/row_map.h"

namespace pos {

// A stored scope id list: JSON text or a list; each element taken by the
// lenient integer rule, elements that give none skipped, order kept. Anything
// else (none, invalid JSON, not a list) is the empty list.
QList<qint64> parseScopeIds(const QVariant& value);

struct InventoryCount;

struct InventoryCountModel {
  qint64 id = 0;
  QString createdById;
  std::optional<QString> number;
  QString scope = QStringLiteral("all");
  QList<qint64> scopeIds;
  bool opening = false;
  QString status = QStringLiteral("open");
  std::optional<QString> notes;
  std::optional<ActorStamp> actor;
  std::optional<QString> approvedByName;
  std::optional<QString> approvedAt;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  // Not a column: list queries return it as an extra value; never written.
  qint64 countedProducts = 0;

  // id lenient and required, createdById text required; blank texts read as
  // none (scope "all", status "open").
  static Result<InventoryCountModel> fromMap(const RowMap& map);
  // A missing id gets generateRowId; missing times take one clock reading;
  // countedProducts becomes 0.
  static InventoryCountModel fromEntity(const InventoryCount& count);
  // scopeIds as compact JSON text, opening 1/0, actor keys only with an actor.
  RowMap toMap() const;
  RowMap toMapWithUploaded(bool uploaded = false) const;

  bool operator==(const InventoryCountModel&) const = default;
};

struct InventoryCount {
  std::optional<qint64> id;
  QString createdById;
  std::optional<QString> number;
  QString scope = QStringLiteral("all");
  QList<qint64> scopeIds;
  bool opening = false;
  QString status = QStringLiteral("open");
  std::optional<QString> notes;
  std::optional<ActorStamp> actor;
  std::optional<QString> approvedByName;
  std::optional<QString> approvedAt;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  qint64 countedProducts = 0;

  static InventoryCount fromModel(const InventoryCountModel& model);

  bool operator==(const InventoryCount&) const = default;
};

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::InventoryCountModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::InventoryCount, Q_RELOCATABLE_TYPE);
