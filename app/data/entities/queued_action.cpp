/*
 * Converts a queued cloud call between its stored row, the model and the entity. Reading takes the
 * fields one by one through a single reader, so the first missing or mistyped one ends it.
 */
#include "data/entities/queued_action.h"

#include "data/entities/record_reader.h"

namespace pos {

Result<QueuedActionModel> QueuedActionModel::fromMap(const RowMap& map) {
  return guarded([&] {
    FieldReader r(map, QStringLiteral("QueuedAction"));
    QueuedActionModel m;
    m.id = r.requiredInt(QStringLiteral("id"));
    m.repository = r.requiredText(QStringLiteral("repository"));
    m.method = r.requiredText(QStringLiteral("method"));
    m.param = r.requiredText(QStringLiteral("param"));
    const QVariant critical = r.raw(QStringLiteral("isCritical"));
    // The type test comes first because toLongLong() would also turn the text "1" or the boolean
    // true into 1. A missing or other value reads as false and does not fail the row.
    m.isCritical = isStrictInt(critical) && critical.toLongLong() == 1;
    m.createdAt = r.requiredText(QStringLiteral("createdAt"));
    return m;
  });
}

QueuedActionModel QueuedActionModel::fromEntity(const QueuedAction& a) {
  // The values go in by position: the three texts in the middle could be swapped and still
  // compile.
  return QueuedActionModel{a.id, a.repository, a.method, a.param, a.isCritical, a.createdAt};
}

RowMap QueuedActionModel::toMap() const {
  return RowMap{
      {QStringLiteral("id"), intValue(id)},
      {QStringLiteral("repository"), repository},
      {QStringLiteral("method"), method},
      {QStringLiteral("param"), param},
      {QStringLiteral("isCritical"), flagValue(isCritical)},
      {QStringLiteral("createdAt"), createdAt},
  };
}

QueuedAction QueuedAction::fromModel(const QueuedActionModel& m) {
  return QueuedAction{m.id, m.repository, m.method, m.param, m.isCritical, m.createdAt};
}

}  // namespace pos
