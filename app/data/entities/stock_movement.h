#pragma once
// One change of a product's stock with its cause. The actor is kept as four
// plain texts here, not as an ActorStamp.

#include <QString>
#include <optional>

#include "data/result.h"
#include "data/row_map.h"

namespace pos {

struct StockMovement;

struct StockMovementModel {
  qint64 id = 0;
  QString createdById;
  qint64 productId = 0;
  std::optional<QString> productName;
  QString type = QStringLiteral("manual");
  // Signed: stock after less stock before.
  qint64 quantity = 0;
  std::optional<qint64> stockBefore;
  std::optional<qint64> stockAfter;
  std::optional<QString> refType;
  std::optional<qint64> refId;
  std::optional<QString> refNumber;
  std::optional<QString> reason;
  std::optional<QString> userId;
  std::optional<QString> userName;
  std::optional<QString> deviceId;
  std::optional<QString> deviceName;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  // id, productId lenient and required; createdById text required; the other
  // integers lenient (missing stays none, quantity 0); a text field holding
  // something other than text fails; a missing type reads "manual".
  static Result<StockMovementModel> fromMap(const RowMap& map);
  // A missing id gets generateRowId, a missing createdAt syncedNow;
  // updatedAt is the resulting createdAt.
  static StockMovementModel fromEntity(const StockMovement& movement);
  // All eighteen keys, always written.
  RowMap toMap() const;
  RowMap toMapWithUploaded(bool uploaded = false) const;

  bool operator==(const StockMovementModel&) const = default;
};

struct StockMovement {
  std::optional<qint64> id;
  QString createdById;
  qint64 productId = 0;
  std::optional<QString> productName;
  QString type = QStringLiteral("manual");
  qint64 quantity = 0;
  std::optional<qint64> stockBefore;
  std::optional<qint64> stockAfter;
  std::optional<QString> refType;
  std::optional<qint64> refId;
  std::optional<QString> refNumber;
  std::optional<QString> reason;
  std::optional<QString> userId;
  std::optional<QString> userName;
  std::optional<QString> deviceId;
  std::optional<QString> deviceName;
  std::optional<QString> createdAt;

  static StockMovement fromModel(const StockMovementModel& model);

  bool operator==(const StockMovement&) const = default;
};

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::StockMovementModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::StockMovement, Q_RELOCATABLE_TYPE);
