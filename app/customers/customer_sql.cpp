#include "customers/customer_sql.h"

#include <QStringList>

#include "data/db/app_database.h"

namespace pos::customer_sql {
namespace {
QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }
}  // namespace

void insertRow(AppDatabase& db, const QString& table, const RowMap& map, bool replace) {
  QStringList columns;
  QStringList marks;
  QVariantList args;
  for (const auto& [key, value] : map) {
    columns << quoted(key);
    marks << QStringLiteral("?");
    args << value;
  }
  const QString sql = (replace ? QStringLiteral("INSERT OR REPLACE INTO ") : QStringLiteral("INSERT INTO ")) +
                      quoted(table) + QStringLiteral(" (") + columns.join(QStringLiteral(", ")) +
                      QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
  db.run(sql, args);
}

qint64 updateRow(AppDatabase& db, const QString& table, const RowMap& map, const QString& keyColumn) {
  QStringList sets;
  QVariantList args;
  for (const auto& [key, value] : map) {
    if (key == keyColumn) continue;
    sets << quoted(key) + QStringLiteral(" = ?");
    args << value;
  }
  args << map.value(keyColumn);
  return db.run(QStringLiteral("UPDATE OR REPLACE ") + quoted(table) + QStringLiteral(" SET ") +
                    sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + quoted(keyColumn) +
                    QStringLiteral(" = ?"),
                args);
}

QString likePattern(const QString& trimmedText) {
  QString escaped = trimmedText;
  escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
  escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
  return QLatin1Char('%') + escaped + QLatin1Char('%');
}

}  // namespace pos::customer_sql
