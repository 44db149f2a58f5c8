#pragma once
// Change capture: triggers on the captured tables append one SyncChange row per
// changed row (with the differences of the counter columns), unless the
// SyncControl switch says changes of another device are being applied.

#include <QString>
#include <QStringList>
#include <optional>

#include "data/db/app_database.h"

namespace pos {

struct SyncTableSpec {
  QString table;
  QString keyColumn;
  QStringList counterColumns;  // the first gives delta1, the second delta2
  bool operator==(const SyncTableSpec&) const = default;
};

// The seventeen captured tables, in capture order (table_relations.h).
QList<SyncTableSpec> syncTableSpecs();
std::optional<SyncTableSpec> findSyncTableSpec(const QString& table);

// The three CREATE TRIGGER statements (insert, update, delete) of a table.
QStringList syncTriggerStatements(const SyncTableSpec& spec);

// SyncChange, SyncControl with its seed row, SyncDevice, then the triggers of
// every captured table that exists.
void createSyncTables(AppDatabase& db);
// The triggers of one table; nothing for a table that is not captured.
void createSyncTriggersForTable(AppDatabase& db, const QString& table);
void createSyncTriggers(AppDatabase& db, const SyncTableSpec& spec);

// Runs work() in one transaction with capture switched off, so changes that
// came from another device are not logged again. A failure rolls everything
// back, the switch included.
template <typename Fn>
auto runInDatabaseTransaction(AppDatabase& db, Fn&& work) -> decltype(work()) {
  return db.transaction([&]() -> decltype(work()) {
    db.run(QStringLiteral("UPDATE \"SyncControl\" SET \"applying\" = 1 WHERE \"id\" = 1"));
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      db.run(QStringLiteral("UPDATE \"SyncControl\" SET \"applying\" = 0 WHERE \"id\" = 1"));
    } else {
      auto result = work();
      db.run(QStringLiteral("UPDATE \"SyncControl\" SET \"applying\" = 0 WHERE \"id\" = 1"));
      return result;
    }
  });
}

}  // namespace pos
