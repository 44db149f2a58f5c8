/*
 * Reads and writes inventory counts as rows and converts between model and entity. Blank texts in
 * a row become none or a default. scopeIds is a list in memory and JSON text in the row, so
 * parseScopeIds reads back what toMap writes. countedProducts travels only from row to entity:
 * fromMap and fromModel carry it, fromEntity resets it and toMap leaves it out.
 */
#include "data/entities/inventory_count.h"

#include <QJsonArray>

#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

// The text "[4,9]" gives 4 and 9, while an object such as {"a":1} gives an empty list. A caller
// therefore cannot tell an unreadable scope from an empty one.
QList<qint64> parseScopeIds(const QVariant& value) {
  QList<qint64> out;
  if (value.typeId() == QMetaType::QString) {
    const auto decoded = decodeJsonValue(value.toString());
    if (!decoded || !decoded->isArray()) return out;
    for (const QJsonValue& item : decoded->toArray())
      if (const auto n = lenientInt(item.toVariant())) out.append(*n);
    return out;
  }
  // The type must match exactly: a variant holding a QStringList does not enter this branch and
  // gives the empty list.
  if (value.typeId() == QMetaType::QVariantList) {
    for (const QVariant& item : value.toList())
      if (const auto n = lenientInt(item)) out.append(*n);
  }
  return out;
}

namespace {
// Leaves out id, whose type differs between the structs, and countedProducts, which only one
// direction keeps. Any other field added to both structs belongs here, or conversions lose it
// without an error.
template <typename From, typename To>
void copyCount(const From& f, To& t) {
  t.createdById = f.createdById;
  t.number = f.number;
  t.scope = f.scope;
  t.scopeIds = f.scopeIds;
  t.opening = f.opening;
  t.status = f.status;
  t.notes = f.notes;
  t.actor = f.actor;
  t.approvedByName = f.approvedByName;
  t.approvedAt = f.approvedAt;
  t.createdAt = f.createdAt;
  t.updatedAt = f.updatedAt;
}
}  // namespace

Result<InventoryCountModel> InventoryCountModel::fromMap(const RowMap& map) {
  return guarded([&] {
    FieldReader r(map, QStringLiteral("InventoryCount"));
    InventoryCountModel m;
    m.id = r.requiredLenientInt(QStringLiteral("id"));
    m.createdById = r.requiredText(QStringLiteral("createdById"));
    m.number = nonBlankText(r.raw(QStringLiteral("number")));
    // A missing or blank scope reads as "all", but other text is kept as it is, without a check
    // against known scopes. status below follows the same rule with "open".
    m.scope = nonBlankText(r.raw(QStringLiteral("scope"))).value_or(QStringLiteral("all"));
    m.scopeIds = parseScopeIds(r.raw(QStringLiteral("scopeIds")));
    m.opening = r.strictFlag(QStringLiteral("opening"));
    m.status = nonBlankText(r.raw(QStringLiteral("status"))).value_or(QStringLiteral("open"));
    m.notes = nonBlankText(r.raw(QStringLiteral("notes")));
    m.actor = ActorStamp::fromMap(map);
    m.approvedByName = nonBlankText(r.raw(QStringLiteral("approvedByName")));
    m.approvedAt = nonBlankText(r.raw(QStringLiteral("approvedAt")));
    m.createdAt = textForm(r.raw(QStringLiteral("createdAt")));
    m.updatedAt = textForm(r.raw(QStringLiteral("updatedAt")));
    m.countedProducts = r.lenientIntOr(QStringLiteral("countedProducts"), 0);
    return m;
  });
}

InventoryCountModel InventoryCountModel::fromEntity(const InventoryCount& e) {
  InventoryCountModel m;
  copyCount(e, m);
  m.id = e.id ? *e.id : generateRowId();
  // Has to come after copyCount, which assigns both times from the entity.
  fillMissingTimes(m.createdAt, m.updatedAt);
  // copyCount does not carry this figure, so an entity showing 12 counted products gives a model
  // with 0.
  m.countedProducts = 0;
  return m;
}

RowMap InventoryCountModel::toMap() const {
  RowMap out{
      {QStringLiteral("id"), intValue(id)},
      {QStringLiteral("createdById"), createdById},
      {QStringLiteral("number"), noneOr(number)},
      {QStringLiteral("scope"), scope},
      {QStringLiteral("scopeIds"), jsonIntArray(scopeIds)},
      {QStringLiteral("opening"), flagValue(opening)},
      {QStringLiteral("status"), status},
      {QStringLiteral("notes"), noneOr(notes)},
  };
  writeActor(out, actor);
  out.insert(QStringLiteral("approvedByName"), noneOr(approvedByName));
  out.insert(QStringLiteral("approvedAt"), noneOr(approvedAt));
  out.insert(QStringLiteral("createdAt"), noneOr(createdAt));
  out.insert(QStringLiteral("updatedAt"), noneOr(updatedAt));
  return out;
}

// Adds one column that is not a member of the model. toMap alone never contains it, and fromMap
// does not read it back.
RowMap InventoryCountModel::toMapWithUploaded(bool uploaded) const {
  RowMap out = toMap();
  out.insert(QStringLiteral("uploaded"), flagValue(uploaded));
  return out;
}

InventoryCount InventoryCount::fromModel(const InventoryCountModel& m) {
  InventoryCount e;
  copyCount(m, e);
  e.id = m.id;
  // Copied by hand because copyCount skips it; without this line the figure a list query returned
  // would be lost on the way to the entity.
  e.countedProducts = m.countedProducts;
  return e;
}

}  // namespace pos
