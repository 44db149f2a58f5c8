/*
 * Turns a row map into one INSERT or UPDATE and hands it to AppDatabase::run. Column names go into
 * the SQL text while the values travel beside it in a list, so both have to be built in the same
 * order.
 */
#include "data/db/row_sql.h"

#include <QStringList>
#include <QVariantList>

#include "data/db/app_database.h"

namespace pos {

QString quotedIdentifier(const QString& name) {
  QString inner = name;
  inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + inner + QLatin1Char('"');
}

namespace {
QString rowSqlQuoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }
}  // namespace

void insertRowMap(AppDatabase& db, const QString& table, const RowMap& row, OnConflict onConflict) {
  QStringList columns;
  QStringList marks;
  QVariantList args;
  args.reserve(row.size());
  for (const auto& [name, value] : row) {
    columns << rowSqlQuoted(name);
    marks << QStringLiteral("?");
    args << value;
  }
  // REPLACE deletes the conflicting row first, so columns absent from the map fall back to their
  // defaults instead of keeping their old values.
  const QString verb = onConflict == OnConflict::Replace ? QStringLiteral("INSERT OR REPLACE INTO ")
                       : onConflict == OnConflict::Abort ? QStringLiteral("INSERT OR ABORT INTO ")
                                                         : QStringLiteral("INSERT INTO ");
  db.run(verb + rowSqlQuoted(table) + QStringLiteral(" (") + columns.join(u',') + QStringLiteral(") VALUES (") +
             marks.join(u',') + QLatin1Char(')'),
         args);
}

qint64 updateRowMap(AppDatabase& db, const QString& table, const RowMap& row, const QString& keyColumn,
                    const QVariant& key, bool orReplace) {
  QStringList sets;
  QVariantList args;
  for (const auto& [name, value] : row) {
    // The key only selects the row: a map with id, name and price yields two assignments. At least
    // one must remain for the SQL to be valid.
    if (name == keyColumn) continue;
    sets << rowSqlQuoted(name) + QStringLiteral(" = ?");
    args << value;
  }
  // Appended last because the WHERE mark follows every SET mark.
  args << key;
  return db.run((orReplace ? QStringLiteral("UPDATE OR REPLACE ") : QStringLiteral("UPDATE ")) + rowSqlQuoted(table) +
                    QStringLiteral(" SET ") + sets.join(u',') + QStringLiteral(" WHERE ") + rowSqlQuoted(keyColumn) +
                    QStringLiteral(" = ?"),
                args);
}

}  // namespace pos
