#pragma once
// Writes a row map into its table. Column names come from our own row models,
// never from outside input; every value is bound.

#include <QString>

#include "data/row_map.h"

namespace pos {

class AppDatabase;

enum class OnConflict { Fail, Abort, Replace };

// "name" with inner quotes doubled: a table or column name as SQL reads it.
// Names come from our schema or PRAGMA table_info, never from outside input.
QString quotedIdentifier(const QString& name);

// INSERT [OR ABORT | OR REPLACE] INTO "table" (the map's keys) VALUES (?, ...).
void insertRowMap(AppDatabase& db, const QString& table, const RowMap& row,
                  OnConflict onConflict = OnConflict::Replace);
// UPDATE [OR REPLACE] "table" SET every key but keyColumn WHERE keyColumn = key;
// the number of rows changed.
qint64 updateRowMap(AppDatabase& db, const QString& table, const RowMap& row, const QString& keyColumn,
                    const QVariant& key, bool orReplace = false);

}  // namespace pos
