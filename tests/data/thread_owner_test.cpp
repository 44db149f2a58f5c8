// A connection belongs to the thread that opened it: another thread entering
// a statement (or, on a connection without SQLite's mutex, its raw handle) is
// stopped by an assertion, while a connection opened on a worker (a long
// write's) is that worker's to use.

#include "db_test_support.h"

#include <gtest/gtest.h>

#include <QString>
#include <sqlite3.h>
#include <thread>

#include "data/db/app_database.h"
#include "data/platform/threads.h"

namespace pos {
namespace {

using test::DbFile;

TEST(ThreadOwner, TheThreadThatClaimsAnObjectOwnsIt) {
  ThreadOwner owner;
  EXPECT_TRUE(owner.isCurrent());
  bool elsewhere = true;
  std::thread([&] { elsewhere = owner.isCurrent(); }).join();
  EXPECT_FALSE(elsewhere);
  bool claimed = false;
  std::thread([&] {
    owner.claim();
    claimed = owner.isCurrent();
  }).join();
  EXPECT_TRUE(claimed);
  EXPECT_FALSE(owner.isCurrent());
}

// The till's connection keeps SQLite's mutex (an update's backup reads
// through it from the work pool); the read worker's and the workers' writers
// go without it, so nothing but their opener may reach even the raw handle.
TEST(ThreadOwnerDeathTest, AStatementFromAnotherThreadThanTheOpenerStops) {
#ifdef QT_NO_DEBUG
  GTEST_SKIP() << "assertions are off in this build";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DbFile file;
  AppDatabase till;
  ASSERT_TRUE(till.openAt(file.path()).isSuccess());
  struct Case {
    const char* name;
    Result<Unit> (AppDatabase::*open)(const QString&);
    bool keepsMutex;
  };
  const Case cases[] = {
      {"openAt", &AppDatabase::openAt, true},
      {"openWithoutSchema", &AppDatabase::openWithoutSchema, true},
      {"openReadOnly", &AppDatabase::openReadOnly, false},
      {"openWriter", &AppDatabase::openWriter, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppDatabase db;
    ASSERT_TRUE((db.*c.open)(file.path()).isSuccess());
    EXPECT_EQ(sqlite3_db_mutex(db.db()) != nullptr, c.keepsMutex);
    EXPECT_DEATH(std::thread([&] { (void)db.select(QStringLiteral("SELECT 1")); }).join(),
                 "entered off its owning thread");
    if (!c.keepsMutex) {
      EXPECT_DEATH(std::thread([&] { (void)sqlite3_changes64(db.db()); }).join(), "entered off its owning thread");
    }
  }
#endif
}

TEST(ThreadOwner, AConnectionOpenedOnAWorkerIsUsedThere) {
  DbFile file;
  {
    AppDatabase main;
    ASSERT_TRUE(main.openAt(file.path()).isSuccess());
  }
  qint64 seen = 0;
  std::thread([&] {
    LongWrite write(file.path());
    write.begin();
    write.db().exec(QStringLiteral("CREATE TABLE \"Scratch\" (x INTEGER)"));
    write.db().run(QStringLiteral("INSERT INTO \"Scratch\" (x) VALUES (?)"), {qint64(7)});
    const auto row = write.db().selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM \"Scratch\""));
    seen = row ? row->value(QStringLiteral("n")).toLongLong() : -1;
    write.commit();
  }).join();
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace pos
