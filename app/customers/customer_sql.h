#pragma once
// Statement builders for the two customer data sources. Column names come
// from the row models' own maps, never from outside input; values are bound.

#include <QString>
#include <QVariantList>

#include "data/row_map.h"

namespace pos {

class AppDatabase;

namespace customer_sql {

// INSERT [OR REPLACE] INTO "table" (keys of map) VALUES (?, ...).
void insertRow(AppDatabase& db, const QString& table, const RowMap& map, bool replace);
// UPDATE OR REPLACE "table" SET every key but keyColumn WHERE keyColumn = ?;
// the number of rows changed.
qint64 updateRow(AppDatabase& db, const QString& table, const RowMap& map, const QString& keyColumn);
// Backslash, percent and underscore escaped with a backslash, wrapped in %...%.
QString likePattern(const QString& trimmedText);

}  // namespace customer_sql
}  // namespace pos
