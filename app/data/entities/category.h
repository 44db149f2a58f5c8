#pragma once
// A product category. Unlike most records, its reader also accepts the id and
// the colour written as decimal text.

#include <QString>
#include <optional>

#include "data/result.h"
#include "data/row_map.h"

namespace pos {

// Opaque blue grey, 0xFF607D8B as ARGB.
inline constexpr qint64 kDefaultCategoryColor = 4284513675;

struct Category;

struct CategoryModel {
  qint64 id = 0;
  QString createdById;
  QString name;
  qint64 color = kDefaultCategoryColor;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  // id: an integer or its decimal text (anything else fails); createdById and
  // name: the value's text form; color: integer or decimal text, default
  // 0xFF607D8B; times: the value's text form or none.
  static Result<CategoryModel> fromMap(const RowMap& map);
  // A missing id gets generateRowId, missing times syncedNow.
  static CategoryModel fromEntity(const Category& category);
  RowMap toMap() const;

  bool operator==(const CategoryModel&) const = default;
};

// Copy-with: copy the struct and assign the fields to change.
struct Category {
  std::optional<qint64> id;
  QString createdById;
  QString name;
  qint64 color = kDefaultCategoryColor;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;

  static Category fromModel(const CategoryModel& model);

  bool operator==(const Category&) const = default;
};

}  // namespace pos

// Every member is a Qt text or list, an optional of one, a number or an
// enum: the lists of them grow by moving their bytes.
Q_DECLARE_TYPEINFO(pos::CategoryModel, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pos::Category, Q_RELOCATABLE_TYPE);
