#pragma once
// The one delete by id that every local data source shares; it writes the
// host's device-log entry in the same transaction as the delete.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "data/row_map.h"

namespace pos {

class AppDatabase;

// Tables whose deletes the host records in its device log.
QStringList syncedEntityTables();

// The details of a "delete" device-log entry for a row of the table.
QVariantMap activityRowSummary(AppDatabase& db, const QString& table, const RowMap& row);

// Deletes the row with this id (nothing happens, and nothing is logged, when
// it does not exist). Throws DatabaseException; an unknown table is refused.
void deleteRowById(AppDatabase& db, const QString& table, qint64 id);

}  // namespace pos
