/*
 * Converts categories between stored row maps, the model and the entity. Reading is lenient about
 * how integers are stored, and an entity without an id receives one when it becomes a model.
 */
#include "data/entities/category.h"

#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

namespace {
// An integer as is, else the value's text parsed as a decimal integer.
qint64 intOrDecimalText(const FieldReader& r, const QString& key) {
  const QVariant v = r.raw(key);
  if (isStrictInt(v)) return v.toLongLong();
  bool ok = false;
  // The whole text must be an integer: "12" gives 12, "12.5" fails. An empty text fails as well,
  // which is how a value without a text form gets to the error below.
  const qint64 n = textForm(v).value_or(QString()).toLongLong(&ok, 10);
  // The error tells a value that is none from one that is there but unreadable.
  if (!ok) r.fail(isNone(v) ? RecordError::missingField : RecordError::wrongType, key);
  return n;
}
}  // namespace

Result<CategoryModel> CategoryModel::fromMap(const RowMap& map) {
  return guarded([&] {
    FieldReader r(map, QStringLiteral("Category"));
    CategoryModel m;
    m.id = intOrDecimalText(r, QStringLiteral("id"));
    m.createdById = textForm(r.raw(QStringLiteral("createdById"))).value_or(QString());
    // A missing name or createdById reads as an empty text and does not fail the record, unlike a
    // missing id.
    m.name = textForm(r.raw(QStringLiteral("name"))).value_or(QString());
    m.color = r.has(QStringLiteral("color")) ? intOrDecimalText(r, QStringLiteral("color")) : kDefaultCategoryColor;
    m.createdAt = textForm(r.raw(QStringLiteral("createdAt")));
    m.updatedAt = textForm(r.raw(QStringLiteral("updatedAt")));
    return m;
  });
}

CategoryModel CategoryModel::fromEntity(const Category& c) {
  // An id already set is kept, so a category made by fromModel goes back under the same id.
  CategoryModel m{c.id ? *c.id : generateRowId(), c.createdById, c.name, c.color, c.createdAt, c.updatedAt};
  fillMissingTimes(m.createdAt, m.updatedAt);
  return m;
}

RowMap CategoryModel::toMap() const {
  return RowMap{
      {QStringLiteral("id"), intValue(id)},
      {QStringLiteral("createdById"), createdById},
      {QStringLiteral("name"), name},
      {QStringLiteral("color"), intValue(color)},
      {QStringLiteral("createdAt"), noneOr(createdAt)},
      {QStringLiteral("updatedAt"), noneOr(updatedAt)},
  };
}

Category Category::fromModel(const CategoryModel& m) {
  return Category{m.id, m.createdById, m.name, m.color, m.createdAt, m.updatedAt};
}

}  // namespace pos
