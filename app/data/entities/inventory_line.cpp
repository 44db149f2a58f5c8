/*
 * Converts counted lines between stored row, model and entity. Both structs declare the same
 * eleven fields in the same order and are converted by position. Unlike an inventory count, a line
 * has a plain number as its id in the entity too, so none is generated here and the caller must
 * set it before fromEntity.
 */
#include "data/entities/inventory_line.h"

#include "data/entities/record_reader.h"

namespace pos {

Result<InventoryLineModel> InventoryLineModel::fromMap(const RowMap& map) {
  return guarded([&] {
    FieldReader r(map, QStringLiteral("InventoryLine"));
    InventoryLineModel m;
    m.id = r.requiredLenientInt(QStringLiteral("id"));
    m.createdById = r.requiredText(QStringLiteral("createdById"));
    m.countId = r.requiredLenientInt(QStringLiteral("countId"));
    m.productId = r.requiredLenientInt(QStringLiteral("productId"));
    m.productName = nonBlankText(r.raw(QStringLiteral("productName")));
    // A missing quantity reads as 0 instead of failing as the ids above do, so an absent counted
    // value looks the same as a product counted at zero.
    m.expected = r.lenientIntOr(QStringLiteral("expected"), 0);
    m.counted = r.lenientIntOr(QStringLiteral("counted"), 0);
    m.recount = r.strictFlag(QStringLiteral("recount"));
    m.actor = ActorStamp::fromMap(map);
    m.createdAt = textForm(r.raw(QStringLiteral("createdAt")));
    m.updatedAt = textForm(r.raw(QStringLiteral("updatedAt")));
    return m;
  });
}

InventoryLineModel InventoryLineModel::fromEntity(const InventoryLine& e) {
  // The order must match the struct's declaration. countId and productId stand side by side with
  // one type, as do expected and counted, so a swapped pair would compile and store wrong figures.
  InventoryLineModel m{e.id,      e.createdById, e.countId, e.productId, e.productName, e.expected,
                       e.counted, e.recount,     e.actor,   e.createdAt, e.updatedAt};
  // Runs on the finished copy, so the entity itself stays without times.
  fillMissingTimes(m.createdAt, m.updatedAt);
  return m;
}

RowMap InventoryLineModel::toMap() const {
  RowMap out{
      {QStringLiteral("id"), intValue(id)},
      {QStringLiteral("createdById"), createdById},
      {QStringLiteral("countId"), intValue(countId)},
      {QStringLiteral("productId"), intValue(productId)},
      {QStringLiteral("productName"), noneOr(productName)},
      {QStringLiteral("expected"), intValue(expected)},
      {QStringLiteral("counted"), intValue(counted)},
      {QStringLiteral("recount"), flagValue(recount)},
  };
  writeActor(out, actor);
  out.insert(QStringLiteral("createdAt"), noneOr(createdAt));
  out.insert(QStringLiteral("updatedAt"), noneOr(updatedAt));
  return out;
}

// A call without an argument marks the row as not uploaded. The flag exists only in this row,
// since the model has no field for it.
RowMap InventoryLineModel::toMapWithUploaded(bool uploaded) const {
  RowMap out = toMap();
  out.insert(QStringLiteral("uploaded"), flagValue(uploaded));
  return out;
}

InventoryLine InventoryLine::fromModel(const InventoryLineModel& m) {
  return InventoryLine{m.id,      m.createdById, m.countId, m.productId, m.productName, m.expected,
                       m.counted, m.recount,     m.actor,   m.createdAt, m.updatedAt};
}

}  // namespace pos
