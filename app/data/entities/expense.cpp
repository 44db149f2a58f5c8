/*
 * Moves cash movements between stored row, model and entity. The kind is text in both structs and
 * is narrowed to its three values only when a row is read; fromEntity and toMap pass on whatever
 * text they hold. The actor is read from and written to the same flat row as the other fields.
 */
#include "data/entities/expense.h"

#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

Result<ExpenseModel> ExpenseModel::fromMap(const RowMap& map) {
  return guarded([&] {
    FieldReader r(map, QStringLiteral("Expense"));
    ExpenseModel m;
    m.id = r.requiredInt(QStringLiteral("id"));
    m.createdById = r.requiredText(QStringLiteral("createdById"));
    m.amount = r.intOr(QStringLiteral("amount"), 0);
    const QVariant kind = r.raw(QStringLiteral("kind"));
    // A value that is not text becomes an empty string, which matches neither name and so reads as
    // "withdraw". "Deposit" with a capital ends the same way.
    const QString k = kind.typeId() == QMetaType::QString ? kind.toString() : QString();
    m.kind = (k == QLatin1String("deposit") || k == QLatin1String("ownerDraw")) ? k : QStringLiteral("withdraw");
    m.category = r.optionalText(QStringLiteral("category"));
    m.notes = r.optionalText(QStringLiteral("notes"));
    m.createdAt = r.optionalText(QStringLiteral("createdAt"));
    m.updatedAt = r.optionalText(QStringLiteral("updatedAt"));
    m.actor = ActorStamp::fromMap(map);
    return m;
  });
}

ExpenseModel ExpenseModel::fromEntity(const Expense& e) {
  // Filled by position, so the order must follow the declaration of ExpenseModel. category and
  // notes share a type, as do the two times, and swapping them would still compile.
  ExpenseModel m{e.id ? *e.id : generateRowId(),
                 e.createdById,
                 e.amount,
                 e.kind,
                 e.category,
                 e.notes,
                 e.createdAt,
                 e.updatedAt,
                 e.actor};
  // Fills the model's copies only; the entity passed in keeps its empty times.
  fillMissingTimes(m.createdAt, m.updatedAt);
  return m;
}

RowMap ExpenseModel::toMap() const {
  RowMap out{
      {QStringLiteral("id"), intValue(id)},
      {QStringLiteral("createdById"), createdById},
      {QStringLiteral("amount"), intValue(amount)},
      {QStringLiteral("kind"), kind},
      {QStringLiteral("category"), noneOr(category)},
      {QStringLiteral("notes"), noneOr(notes)},
      {QStringLiteral("createdAt"), noneOr(createdAt)},
      {QStringLiteral("updatedAt"), noneOr(updatedAt)},
  };
  writeActor(out, actor);
  return out;
}

Expense Expense::fromModel(const ExpenseModel& m) {
  // The entity's id is set from here on, so a later fromEntity keeps it instead of generating
  // another.
  return Expense{m.id, m.createdById, m.amount, m.kind, m.category, m.notes, m.createdAt, m.updatedAt, m.actor};
}

}  // namespace pos
