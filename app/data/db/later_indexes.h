#pragma once
// Indexes that make reads faster but not right: a store made by an older copy,
// or filled since it was made, may lack them, and building one over a year of
// rows holds the write lock for a second or more. A small table gets its
// index in place in milliseconds; a large one gets it on a long-write worker
// (data/db/long_write_runner.h), so the UI thread never waits for it. Reads
// before it is there answer the same, only slower.
//
// Never inside a transaction: a rollback would drop the index unseen.
// UI thread (the connection's owner) for every call; the builds answer there.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace pos {

class AppDatabase;

struct LaterIndex {
  QString name;       // as sqlite_master names it
  QString table;      // whose rows it indexes
  QString statement;  // CREATE INDEX IF NOT EXISTS …
};

// The tables of at most this many rows are indexed in place.
inline constexpr int kIndexInPlaceRows = 5000;

// CREATE INDEX IF NOT EXISTS "name" ON "table" columns; columns in parentheses.
LaterIndex laterIndex(const char* name, const char* table, const char* columns);
QStringList indexStatementsOf(const QList<LaterIndex>& indexes);
// The names of the file's indexes (one read of the schema).
QStringList indexNames(AppDatabase& db);
// Those of `indexes` the file lacks.
QList<LaterIndex> missingIndexes(AppDatabase& db, const QList<LaterIndex>& indexes);

// Makes here the missing indexes whose table holds at most `inPlaceRows`
// rows and answers those left to buildIndexesLater (empty: all there).
// Inside a transaction, or on a read-only connection, it makes nothing and
// answers every missing one. A failure is logged; the index is then among
// those left.
QList<LaterIndex> makeSmallIndexes(AppDatabase& db, const QList<LaterIndex>& indexes,
                                   int inPlaceRows = kIndexInPlaceRows);

// Builds the missing ones of `indexes` on a long-write worker, one LongWrite
// each, from the next event-loop turn on: the UI thread does not wait, but
// every other writer of the file is refused busy while one is built (CREATE
// INDEX holds the write lock for its whole length). Retried a second later
// while another long write holds the file. Stops, keeping nothing of the index it was on, when `owner` goes.
// `done` comes on this thread with whether all are there (at once when they
// already are, or when the file has no path). `onWorker` runs on the worker
// inside each write, before its build (tests).
void buildIndexesLater(AppDatabase& db, QObject* owner, QList<LaterIndex> indexes,
                       std::function<void(bool allThere)> done = {}, std::function<void()> onWorker = {});

// makeSmallIndexes, then buildIndexesLater for what is left; `done` as there.
void ensureIndexesNowOrLater(AppDatabase& db, QObject* owner, const QList<LaterIndex>& indexes,
                             std::function<void(bool allThere)> done = {}, int inPlaceRows = kIndexInPlaceRows);

}  // namespace pos
