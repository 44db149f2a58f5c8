#pragma once
// A cloud call that waits in the offline queue: which repository and method
// to replay, with the call's argument as JSON text.

#include <QString>

#include "data/result.h"
#include "data/row_map.h"

namespace pos {

struct QueuedAction;

struct QueuedActionModel {
  qint64 id = 0;
  QString repository;
  QString method;
  QString param;
  bool isCritical = false;
  QString createdAt;

  // `id` must be an integer and the texts texts; isCritical is the integer 1 only.
  static Result<QueuedActionModel> fromMap(const RowMap& map);
  static QueuedActionModel fromEntity(const QueuedAction& action);
  RowMap toMap() const;

  bool operator==(const QueuedActionModel&) const = default;
};

struct QueuedAction {
  qint64 id = 0;
  QString repository;
  QString method;
  QString param;
  bool isCritical = false;
  QString createdAt;

  static QueuedAction fromModel(const QueuedActionModel& model);

  bool operator==(const QueuedAction&) const = default;
};

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::QueuedActionModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::QueuedAction, Q_RELOCATABLE_TYPE);
