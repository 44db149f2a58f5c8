/*
 * Converts a stock movement between three shapes: the stored row, StockMovementModel and the
 * StockMovement entity. Rows come in through fromMap, which can fail, and go out through toMap;
 * fromEntity and fromModel cross between model and entity with one shared field copy. The entity
 * has an optional id and no updatedAt, so fromEntity must supply both.
 */
#include "data/entities/stock_movement.h"

#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

namespace {
// Serves both directions because the two structs name these sixteen fields alike. The id and
// updatedAt are left to the callers. A field added to both structs but not here would be lost
// without an error.
template <typename From, typename To>
void copyMovement(const From& f, To& t) {
  t.createdById = f.createdById;
  t.productId = f.productId;
  t.productName = f.productName;
  t.type = f.type;
  t.quantity = f.quantity;
  t.stockBefore = f.stockBefore;
  t.stockAfter = f.stockAfter;
  t.refType = f.refType;
  t.refId = f.refId;
  t.refNumber = f.refNumber;
  t.reason = f.reason;
  t.userId = f.userId;
  t.userName = f.userName;
  t.deviceId = f.deviceId;
  t.deviceName = f.deviceName;
  t.createdAt = f.createdAt;
}
}  // namespace

Result<StockMovementModel> StockMovementModel::fromMap(const RowMap& map) {
  // The field readers hand back plain values, so the lambda has no error checks of its own;
  // guarded turns the outcome into the Result.
  return guarded([&] {
    FieldReader r(map, QStringLiteral("StockMovement"));
    StockMovementModel m;
    m.id = r.requiredLenientInt(QStringLiteral("id"));
    m.createdById = r.requiredText(QStringLiteral("createdById"));
    m.productId = r.requiredLenientInt(QStringLiteral("productId"));
    m.productName = r.optionalText(QStringLiteral("productName"));
    m.type = r.textOr(QStringLiteral("type"), QStringLiteral("manual"));
    // A missing quantity is not worked out from the two stock values: stockBefore 10 and
    // stockAfter 7 without a quantity still read as 0, not -3.
    m.quantity = r.lenientIntOr(QStringLiteral("quantity"), 0);
    m.stockBefore = r.optionalLenientInt(QStringLiteral("stockBefore"));
    m.stockAfter = r.optionalLenientInt(QStringLiteral("stockAfter"));
    m.refType = r.optionalText(QStringLiteral("refType"));
    m.refId = r.optionalLenientInt(QStringLiteral("refId"));
    m.refNumber = r.optionalText(QStringLiteral("refNumber"));
    m.reason = r.optionalText(QStringLiteral("reason"));
    m.userId = r.optionalText(QStringLiteral("userId"));
    m.userName = r.optionalText(QStringLiteral("userName"));
    m.deviceId = r.optionalText(QStringLiteral("deviceId"));
    m.deviceName = r.optionalText(QStringLiteral("deviceName"));
    m.createdAt = r.optionalText(QStringLiteral("createdAt"));
    m.updatedAt = r.optionalText(QStringLiteral("updatedAt"));
    return m;
  });
}

StockMovementModel StockMovementModel::fromEntity(const StockMovement& e) {
  StockMovementModel m;
  copyMovement(e, m);
  // Runs on each conversion of an entity without an id, and the entity is not changed, so the id
  // to refer to later is the one in the returned model.
  m.id = e.id ? *e.id : generateRowId();
  // This default has to come before the next line: updatedAt copies createdAt, and would stay none
  // for a movement without a time.
  if (!m.createdAt) m.createdAt = syncedNowText();
  m.updatedAt = m.createdAt;
  return m;
}

RowMap StockMovementModel::toMap() const {
  return RowMap{
      {QStringLiteral("id"), intValue(id)},
      {QStringLiteral("createdById"), createdById},
      {QStringLiteral("productId"), intValue(productId)},
      {QStringLiteral("productName"), noneOr(productName)},
      {QStringLiteral("type"), type},
      {QStringLiteral("quantity"), intValue(quantity)},
      {QStringLiteral("stockBefore"), noneOr(stockBefore)},
      {QStringLiteral("stockAfter"), noneOr(stockAfter)},
      {QStringLiteral("refType"), noneOr(refType)},
      {QStringLiteral("refId"), noneOr(refId)},
      {QStringLiteral("refNumber"), noneOr(refNumber)},
      {QStringLiteral("reason"), noneOr(reason)},
      {QStringLiteral("userId"), noneOr(userId)},
      {QStringLiteral("userName"), noneOr(userName)},
      {QStringLiteral("deviceId"), noneOr(deviceId)},
      {QStringLiteral("deviceName"), noneOr(deviceName)},
      {QStringLiteral("createdAt"), noneOr(createdAt)},
      {QStringLiteral("updatedAt"), noneOr(updatedAt)},
  };
}

// The flag goes into the row only. The model has no field for it, and fromMap does not read it
// back.
RowMap StockMovementModel::toMapWithUploaded(bool uploaded) const {
  RowMap out = toMap();
  out.insert(QStringLiteral("uploaded"), flagValue(uploaded));
  return out;
}

// Drops updatedAt, so a model whose two times differ comes back from a later fromEntity with
// updatedAt equal to createdAt.
StockMovement StockMovement::fromModel(const StockMovementModel& m) {
  StockMovement e;
  copyMovement(m, e);
  e.id = m.id;
  return e;
}

}  // namespace pos
