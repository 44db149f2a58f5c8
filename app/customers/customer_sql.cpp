/*
 * Binds the shared row-map writers to a replace policy and builds patterns for literal LIKE
 * searches.
 */
#include "customers/customer_sql.h"

#include <QStringList>

#include "data/db/app_database.h"
#include "data/db/row_sql.h"

namespace pos::customer_sql {
void insertRow(AppDatabase& db, const QString& table, const RowMap& map, bool replace) {
  insertRowMap(db, table, map, replace ? OnConflict::Replace : OnConflict::Fail);
}

qint64 updateRow(AppDatabase& db, const QString& table, const RowMap& map, const QString& keyColumn) {
  return updateRowMap(db, table, map, keyColumn, map.value(keyColumn), true);
}

// The backslash is doubled first; done last, it would double those added for the other two. "5%"
// becomes "%5\%%".
QString likePattern(const QString& trimmedText) {
  QString escaped = trimmedText;
  escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
  escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
  return QLatin1Char('%') + escaped + QLatin1Char('%');
}

}  // namespace pos::customer_sql
