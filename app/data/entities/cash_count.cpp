/*
 * Converts drawer counts between stored row maps, the model and the entity. The model carries an
 * updatedAt that the entity lacks, so going through an entity sets that time anew from createdAt.
 */
#include "data/entities/cash_count.h"

#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

Result<CashCountModel> CashCountModel::fromMap(const RowMap& map) {
  return guarded([&] {
    FieldReader r(map, QStringLiteral("CashCount"));
    CashCountModel m;
    m.id = r.requiredLenientInt(QStringLiteral("id"));
    m.createdById = r.requiredText(QStringLiteral("createdById"));
    const QVariant kind = r.raw(QStringLiteral("kind"));
    // The stored type decides, not the content: a number or a missing value becomes "manual",
    // while an empty text is kept as it is.
    m.kind = kind.typeId() == QMetaType::QString ? kind.toString() : QStringLiteral("manual");
    m.counted = r.lenientIntOr(QStringLiteral("counted"), 0);
    m.expected = r.lenientIntOr(QStringLiteral("expected"), 0);
    m.isAuto = r.strictFlag(QStringLiteral("auto"));
    m.notes = nonBlankText(r.raw(QStringLiteral("notes")));
    m.actor = ActorStamp::fromMap(map);
    m.createdAt = textForm(r.raw(QStringLiteral("createdAt")));
    m.updatedAt = textForm(r.raw(QStringLiteral("updatedAt")));
    return m;
  });
}

CashCountModel CashCountModel::fromEntity(const CashCount& e) {
  CashCountModel m;
  m.id = e.id;
  m.createdById = e.createdById;
  m.kind = e.kind;
  m.counted = e.counted;
  m.expected = e.expected;
  m.isAuto = e.isAuto;
  // Wrapped in a QVariant so that the same blank rule applies as in fromMap, and a blank note
  // becomes none here too.
  m.notes = nonBlankText(e.notes ? QVariant(*e.notes) : QVariant());
  m.actor = e.actor;
  m.createdAt = e.createdAt ? e.createdAt : std::optional<QString>(syncedNowText());
  // Must follow the line above, so that a createdAt just taken from the clock is shared and both
  // times are equal.
  m.updatedAt = m.createdAt;
  return m;
}

RowMap CashCountModel::toMap() const {
  RowMap out{
      {QStringLiteral("id"), intValue(id)},
      {QStringLiteral("createdById"), createdById},
      {QStringLiteral("kind"), kind},
      {QStringLiteral("counted"), intValue(counted)},
      {QStringLiteral("expected"), intValue(expected)},
      {QStringLiteral("auto"), flagValue(isAuto)},
      {QStringLiteral("notes"), noneOr(notes)},
  };
  // The times are inserted after this call instead of in the list above, which keeps the actor
  // keys ahead of them.
  writeActor(out, actor);
  out.insert(QStringLiteral("createdAt"), noneOr(createdAt));
  out.insert(QStringLiteral("updatedAt"), noneOr(updatedAt));
  return out;
}

RowMap CashCountModel::toMapWithUploaded(bool uploaded) const {
  RowMap out = toMap();
  // Exists only in the map: the model has no such member and fromMap does not read it.
  out.insert(QStringLiteral("uploaded"), flagValue(uploaded));
  return out;
}

CashCount CashCount::fromModel(const CashCountModel& m) {
  return CashCount{m.id, m.createdById, m.kind, m.counted, m.expected, m.isAuto, m.notes, m.actor, m.createdAt};
}

}  // namespace pos
