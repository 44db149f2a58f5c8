#pragma once
// The indexes the statistics and the expected cash read through: every
// statement filters on the store account and a time range (or groups a
// store's rows), so each table gets an index that starts with the account and
// the time, and the line sums and supplier balances get covering ones so they
// never touch the wide rows. Added when the program starts, after the schema is
// current; IF NOT EXISTS keeps it idempotent, and they are not part of any
// schema version, so older files simply gain them. Results are the same with
// or without them; only the speed differs.

#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>

#include "data/db/later_indexes.h"

namespace pos {

class AppDatabase;

QList<LaterIndex> reportIndexes();
QStringList reportIndexStatements();
// Creates what is missing, here and now; outside any transaction (a rollback
// would drop an index unseen), so inside one it does nothing and answers
// false. A failure is logged and the reads stay correct, only slower.
bool ensureReportIndexes(AppDatabase& db);
// At the program's start, on the UI thread's connection: the missing ones of
// small tables made here, those of large tables (a store of an older copy,
// or one filled since) built later off the UI thread (buildIndexesLater,
// owned by `owner`). `done` as there.
void startReportIndexes(AppDatabase& db, QObject* owner, std::function<void(bool allThere)> done = {},
                        int inPlaceRows = kIndexInPlaceRows);

}  // namespace pos
