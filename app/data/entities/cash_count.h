#pragma once
// One counting of the cash drawer, with the amount expected at that moment.
// The map key of `isAuto` is "auto".

#include <QString>
#include <optional>

#include "data/entities/actor_stamp.h"
#include "data/result.h"
#include "data/row_map.h"

namespace pos {

struct CashCount;

struct CashCountModel {
  qint64 id = 0;
  QString createdById;
  QString kind = QStringLiteral("manual");
  qint64 counted = 0;
  qint64 expected = 0;
  // No amount was entered and the count took the expected amount.
  bool isAuto = false;
  // Never blank: a blank text is held as none.
  std::optional<QString> notes;
  std::optional<ActorStamp> actor;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  // Integers are lenient (numbers truncated, decimal text parsed, anything
  // else missing): a missing or unreadable id fails, counted/expected read 0.
  // createdById must be text; kind is the stored text or "manual".
  static Result<CashCountModel> fromMap(const RowMap& map);
  // A missing createdAt becomes syncedNow; updatedAt is the resulting createdAt.
  static CashCountModel fromEntity(const CashCount& count);
  // auto as 1/0; actor keys (before the times) only with an actor.
  RowMap toMap() const;
  // toMap plus the `uploaded` flag.
  RowMap toMapWithUploaded(bool uploaded = false) const;

  bool operator==(const CashCountModel&) const = default;
};

struct CashCount {
  qint64 id = 0;
  QString createdById;
  QString kind = QStringLiteral("manual");
  qint64 counted = 0;
  qint64 expected = 0;
  bool isAuto = false;
  std::optional<QString> notes;
  std::optional<ActorStamp> actor;
  std::optional<QString> createdAt;

  static CashCount fromModel(const CashCountModel& model);

  bool operator==(const CashCount&) const = default;
};

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::CashCountModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::CashCount, Q_RELOCATABLE_TYPE);
