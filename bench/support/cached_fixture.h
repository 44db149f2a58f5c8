#pragma once
// A benchmark's store is built once and kept in the temp folder: the next
// run opens it again, unless it is missing or was left half built (the last
// step of every build creates the table bench_fixture_done).

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QString>
#include <cstdlib>
#include <map>
#include <memory>

#include "data/db/app_database.h"

namespace pos::bench {

inline const QString kFixtureDoneTable = QStringLiteral("bench_fixture_done");

// The first steps of a build: one transaction with change capture off, and
// the store account "owner-1", with its shop's name when given.
inline void beginFixture(AppDatabase& store, const QString& storeName = {}) {
  store.exec(QStringLiteral("BEGIN"));
  store.exec(QStringLiteral("UPDATE \"SyncControl\" SET applying = 1"));
  if (storeName.isEmpty())
    store.exec(QStringLiteral("INSERT INTO \"User\" (id) VALUES ('owner-1')"));
  else
    store.run(QStringLiteral("INSERT INTO \"User\" (id, storeName) VALUES ('owner-1', ?)"), {storeName});
}

// The last steps of a build that began its transaction with change capture
// off: capture on again, the store marked whole, committed, its statistics
// gathered.
inline void finishFixture(AppDatabase& store) {
  store.exec(QStringLiteral("UPDATE \"SyncControl\" SET applying = 0"));
  store.exec(QStringLiteral("CREATE TABLE ") + kFixtureDoneTable + QStringLiteral(" (n INTEGER)"));
  store.exec(QStringLiteral("COMMIT"));
  store.exec(QStringLiteral("ANALYZE"));
}

// The temp folder is the machine's: benchmarks of several checkouts run at
// once open the same file. Each process holds a fixture alone from its first
// open to its exit (the next one waits), so that no other run builds it again
// under it or sells from its store between a step and its check (a stock that
// went down by two, not one, failed the till's round).
inline void holdFixture(const QString& path) {
  static std::map<QString, std::unique_ptr<QLockFile>> held;
  if (held.count(path)) return;
  auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
  lock->setStaleLockTime(0);  // a lock outlives its process only when that process died
  if (!lock->lock()) std::abort();
  held.emplace(path, std::move(lock));
}

template <typename Build>
void openCachedFixture(AppDatabase& db, const QString& fileName, Build&& build) {
  const QString path = QDir::temp().filePath(fileName);
  holdFixture(path);
  if (QFile::exists(path) && db.openAt(path).isSuccess()) {
    if (db.selectOne(QStringLiteral("SELECT name FROM sqlite_master WHERE name = ?"), {kFixtureDoneTable}).has_value())
      return;
    db.close();
  }
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
  if (db.openAt(path).isFailure()) std::abort();
  build(db);
}

}  // namespace pos::bench
