#pragma once
// Upgrade steps that bring a file of an older release (versions 1 to 45) to
// the tables and columns of the current schema. The caller runs them inside
// one exclusive transaction and sets the version mark afterwards.

#include <QList>
#include <QString>

namespace pos {

class AppDatabase;

// A column to add: its name and the declaration that follows it in ADD COLUMN.
struct ColumnSpec {
  QString name;
  QString declaration;
};

bool tableExists(AppDatabase& db, const QString& table);
// Adds each column the table lacks (names compared case-sensitively), in order.
void addMissingColumns(AppDatabase& db, const QString& table, const QList<ColumnSpec>& columns);
// Adds one column without checking first.
void addColumn(AppDatabase& db, const QString& table, const ColumnSpec& column);
// Price levels and per-piece wholesale prices (the first step 29).
void applyPriceLevelColumns(AppDatabase& db);
// Runs every step whose number is above oldVersion (and not above
// targetVersion, which tests use to build files of older versions), in order.
void upgradeSchema(AppDatabase& db, int oldVersion, int targetVersion = 46);

}  // namespace pos
