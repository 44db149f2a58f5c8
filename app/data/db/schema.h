#pragma once
// The store database at schema version 46: the table statements shared by the
// create path and the upgrade steps.

#include <QString>
#include <QStringList>

namespace pos {

class AppDatabase;

// "CREATE TABLE IF NOT EXISTS" statement of a table as this release builds it
// (tables with actor columns are given without them). Empty for an unknown name.
QString createTableSql(const QString& table);
QString transactionSourceIndexSql();
QString stockMovementProductIndexSql();
// The 19 business tables in the order createSchema builds them.
QStringList businessTables();
// Tables that carry userId, userName, deviceId, deviceName.
QStringList actorColumnTables();

// Builds the whole schema in a file marked 0; runs inside the caller's transaction.
void createSchema(AppDatabase& db);
// Adds the missing actor columns to every existing table of actorColumnTables().
void addActorColumns(AppDatabase& db);
void createInventoryCountTables(AppDatabase& db);
void createCashCountTable(AppDatabase& db);

}  // namespace pos
