// A connection belongs to the thread that opened it: another thread entering
// a statement is stopped by an assertion, while a connection opened on a
// worker (a long write's) is that worker's to use.

#include "db_test_support.h"

#include <gtest/gtest.h>

#include <QString>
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

TEST(ThreadOwnerDeathTest, AStatementFromAnotherThreadThanTheOpenerStops) {
#ifdef QT_NO_DEBUG
  GTEST_SKIP() << "assertions are off in this build";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DbFile file;
  AppDatabase db;
  ASSERT_TRUE(db.openAt(file.path()).isSuccess());
  EXPECT_DEATH(std::thread([&] { (void)db.select(QStringLiteral("SELECT 1")); }).join(),
               "entered off its owning thread");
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
