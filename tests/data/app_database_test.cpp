#include "db_test_support.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "data/db/app_database.h"
#include "data/db/wal_flush_count.h"
#include "data/db/long_write_runner.h"
#include "data/db/schema.h"

using namespace pos;
using pos::test::DbFile;

namespace {
QStringList names(AppDatabase& db, const char* type) {
  QStringList out;
  for (const RowMap& r : db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE "
                                                  "'sqlite_%' ORDER BY name"),
                                   {QString::fromLatin1(type)}))
    out << r.value(QStringLiteral("name")).toString();
  return out;
}
qint64 version(AppDatabase& db) {
  return db.selectOne(QStringLiteral("PRAGMA user_version"))->value(QStringLiteral("user_version")).toLongLong();
}
}  // namespace

TEST(AppDatabaseOpen, FreshFileHasTheWholeSchema) {
  DbFile file;
  auto db = file.open();
  EXPECT_EQ(version(*db), 46);
  EXPECT_EQ(names(*db, "table").size(), 22);
  EXPECT_EQ(names(*db, "index"),
            QStringList({"idx_cash_count_created", "idx_inventory_line_count", "idx_stock_movement_product",
                         "idx_sync_change_row", "idx_transaction_source"}));
  EXPECT_EQ(names(*db, "trigger").size(), 51);
  const auto control = db->select(QStringLiteral("SELECT id, applying FROM \"SyncControl\""));
  ASSERT_EQ(control.size(), 1);
  EXPECT_EQ(control[0], RowMap({{"id", 1LL}, {"applying", 0LL}}));
  EXPECT_EQ(db->selectOne(QStringLiteral("PRAGMA recursive_triggers"))->value("recursive_triggers"), QVariant(1LL));
  // Reopening an up-to-date file changes nothing.
  db->close();
  const QByteArray before = test::fileBytes(file.path());
  file.open();
  EXPECT_EQ(test::fileBytes(file.path()), before);
}

TEST(AppDatabaseOpen, DefaultsAndConstraintsOfFreshTables) {
  DbFile file;
  auto db = file.open();
  db->run(QStringLiteral("INSERT INTO \"Category\" (id, name) VALUES (1, 'a')"));
  db->run(QStringLiteral("INSERT INTO \"Product\" (id, name) VALUES (1, 'p')"));
  db->run(QStringLiteral("INSERT INTO \"OrderedProduct\" (id) VALUES (1)"));
  EXPECT_EQ(db->selectOne(QStringLiteral("SELECT color FROM \"Category\""))->value("color"), QVariant(4284513675LL));
  EXPECT_EQ(*db->selectOne(QStringLiteral("SELECT barcode, barcode2, wholesaleQuantity FROM \"Product\"")),
            RowMap({{"barcode", ""}, {"barcode2", ""}, {"wholesaleQuantity", 1LL}}));
  EXPECT_EQ(*db->selectOne(QStringLiteral("SELECT saleUnit, packSize FROM \"OrderedProduct\"")),
            RowMap({{"saleUnit", "unit"}, {"packSize", 1LL}}));

  const QString user = QStringLiteral(
      "INSERT INTO \"LocalUser\" (id, storeId, username, passwordHash, salt, iterations) VALUES (?, ?, ?, 'h', 's', "
      "1)");
  db->run(user, {"u1", "s1", "Amine"});
  try {
    db->run(user, {"u2", "s1", "AMINE"});
    FAIL() << "a user name differing only in case was accepted";
  } catch (const DatabaseException& e) {
    EXPECT_EQ(e.kind(), DatabaseError::unique);
    EXPECT_EQ(e.toString(), QStringLiteral("DatabaseException(unique)"));
  }
  db->run(user, {"u3", "s2", "AMINE"});
  // Declared keys are not enforced, and nothing cascades.
  db->run(QStringLiteral("INSERT INTO \"CustomerAccount\" (customerId, currentBalance) VALUES (99, 5)"));
  db->run(QStringLiteral("INSERT INTO \"QueuedAction\" (id) VALUES (7)"));
  db->run(QStringLiteral("INSERT INTO \"QueuedAction\" (id) VALUES (7)"));
  EXPECT_EQ(db->select(QStringLiteral("SELECT * FROM \"QueuedAction\"")).size(), 2);
}

TEST(AppDatabaseOpen, NewerFileIsRefusedAndLeftUntouched) {
  DbFile file;
  file.script(QStringLiteral("CREATE TABLE \"Later\" (x); PRAGMA user_version = 47;"));
  const QByteArray before = test::fileBytes(file.path());
  AppDatabase db;
  const auto r = db.openAt(file.path());
  ASSERT_FALSE(r.isSuccess());
  EXPECT_EQ(r.error().toString(), QStringLiteral("DatabaseException(newerSchema)"));
  EXPECT_TRUE(r.error().message.contains(QStringLiteral("47")));
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(test::fileBytes(file.path()), before);
}

TEST(AppDatabaseOpen, FailingStepLeavesFileAsItWas) {
  DbFile file;
  // A stray table named like step 43's index makes that step fail, after
  // steps 2 to 42 have already changed the file.
  file.script(QString::fromUtf8(test::kVersion1Script) +
              QStringLiteral("CREATE TABLE \"idx_cash_count_created\" (\"id\" INTEGER PRIMARY KEY);"
                             "INSERT INTO \"Product\" (id, name, stock, price) VALUES (1, 'p', 3, 50);"));
  const QByteArray before = test::fileBytes(file.path());
  AppDatabase db;
  const auto r = db.openAt(file.path());
  ASSERT_FALSE(r.isSuccess());
  EXPECT_EQ(r.error().className, QStringLiteral("DatabaseException"));
  EXPECT_TRUE(r.error().message.contains(QStringLiteral("idx_cash_count_created"))) << r.error().message.toStdString();
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(test::fileBytes(file.path()), before);
  AppDatabase raw;
  ASSERT_TRUE(raw.openWithoutSchema(file.path()).isSuccess());
  EXPECT_EQ(version(raw), 1);
  EXPECT_EQ(names(raw, "table"), QStringList({"OrderedProduct", "Product", "QueuedAction", "Transaction", "User",
                                              "idx_cash_count_created"}));
}

TEST(AppDatabaseOpen, UnreadableFileFailsCleanly) {
  DbFile file;
  QFile f(file.path());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(4096, 'x'));
  f.close();
  AppDatabase db;
  const auto r = db.openAt(file.path());
  ASSERT_FALSE(r.isSuccess());
  EXPECT_EQ(r.error().toString(), QStringLiteral("DatabaseException(corrupt)"));
  EXPECT_FALSE(db.isOpen());
  EXPECT_THROW(db.db(), std::logic_error);
}

TEST(AppDatabaseValues, BindAndReadBackEveryKind) {
  DbFile file;
  auto db = file.open();
  db->exec(QStringLiteral("CREATE TABLE v (x)"));
  struct Case {
    QVariant in;
    QVariant out;
  };
  const qint64 big = (qint64(1) << 60) + 7;
  const QList<Case> cases = {
      {QVariant(), QVariant()},
      {QVariant(QMetaType::fromType<QString>()), QVariant()},
      {true, 1LL},
      {false, 0LL},
      {42, 42LL},
      {big, big},
      {2.5, 2.5},
      {QStringLiteral("نص عربي"), QStringLiteral("نص عربي")},
      {QString(""), QString("")},
      {QByteArray("\0\1\2", 3), QByteArray("\0\1\2", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.typeName() ? c.in.typeName() : "invalid");
    db->run(QStringLiteral("DELETE FROM v"));
    EXPECT_EQ(db->run(QStringLiteral("INSERT INTO v (x) VALUES (?)"), {c.in}), 1);
    const QVariant got = db->selectOne(QStringLiteral("SELECT x FROM v"))->value("x");
    EXPECT_EQ(got.typeId(), c.out.typeId());
    EXPECT_EQ(got, c.out);
  }
  EXPECT_THROW(db->run(QStringLiteral("INSERT INTO v (x) VALUES (?)"), {}), DatabaseException);
  EXPECT_THROW(db->run(QStringLiteral("INSERT INTO v (x) VALUES (1); DELETE FROM v")), DatabaseException);
  const auto failed = db->query(QStringLiteral("SELECT nope FROM v"));
  ASSERT_FALSE(failed.isSuccess());
  EXPECT_EQ(failed.error().className, QStringLiteral("DatabaseException"));
}

// A row's columns keep the statement's order; a name given twice keeps its
// last value in the place of its first. forEachRow gives each row off the
// statement, which stays usable however a call ended.
TEST(AppDatabaseValues, RowsReadAsMapsAndOffTheStatement) {
  DbFile file;
  auto db = file.open();
  db->exec(QStringLiteral("CREATE TABLE r (a, b)"));
  db->run(QStringLiteral("INSERT INTO r (a, b) VALUES (1, 'one'), (2, NULL), (3, 'three')"));

  const QList<RowMap> plain = db->select(QStringLiteral("SELECT a, b FROM r ORDER BY a"));
  ASSERT_EQ(plain.size(), 3);
  EXPECT_EQ(plain[0].keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(plain[0].value(QStringLiteral("b")), QVariant(QStringLiteral("one")));
  EXPECT_FALSE(plain[1].value(QStringLiteral("b")).isValid());
  const QList<RowMap> twice = db->select(QStringLiteral("SELECT a, b, a * 10 AS a FROM r ORDER BY r.a LIMIT 1"));
  ASSERT_EQ(twice.size(), 1);
  EXPECT_EQ(twice[0].keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(twice[0].value(QStringLiteral("a")), QVariant(10LL));

  const QString sql = QStringLiteral("SELECT a, b FROM r WHERE a >= ? ORDER BY a");
  auto read = [&](qint64 from) {
    QList<std::pair<qint64, QByteArray>> rows;
    db->forEachRow(sql, {from}, [&](sqlite3_stmt* st) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      rows.append({sqlite3_column_int64(st, 0), text ? QByteArray(text) : QByteArray("null")});
    });
    return rows;
  };
  using Rows = QList<std::pair<qint64, QByteArray>>;
  EXPECT_EQ(read(2), (Rows{{2, "null"}, {3, "three"}}));
  // Stopped by the caller half way: the next call starts from its own first row.
  EXPECT_THROW(db->forEachRow(sql, {1}, [](sqlite3_stmt*) { throw std::runtime_error("stop"); }), std::runtime_error);
  EXPECT_EQ(read(1), (Rows{{1, "one"}, {2, "null"}, {3, "three"}}));
  EXPECT_THROW(db->forEachRow(sql, {}, [](sqlite3_stmt*) {}), DatabaseException);
  EXPECT_THROW(db->forEachRow(QStringLiteral("SELECT json_extract(b, '$') FROM r WHERE a = 1"), {}, [](sqlite3_stmt*) {}),
               DatabaseException);
}

TEST(AppDatabaseTransactions, NestedCallsRollBackOnlyTheirOwnWork) {
  DbFile file;
  auto db = file.open();
  db->exec(QStringLiteral("CREATE TABLE t (x)"));
  auto count = [&] { return db->selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong(); };

  const int result = db->transaction([&] {
    db->run(QStringLiteral("INSERT INTO t VALUES (1)"));
    EXPECT_THROW(db->transaction([&] {
      db->run(QStringLiteral("INSERT INTO t VALUES (2)"));
      throw std::runtime_error("inner fails");
    }),
                 std::runtime_error);
    db->transaction([&] { db->run(QStringLiteral("INSERT INTO t VALUES (3)")); });
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(count(), 2);
  EXPECT_FALSE(db->inTransaction());

  EXPECT_THROW(db->transaction([&] {
    db->run(QStringLiteral("INSERT INTO t VALUES (4)"));
    db->transaction([&] { db->run(QStringLiteral("INSERT INTO t VALUES (5)")); });
    db->run(QStringLiteral("INSERT INTO missing VALUES (6)"));
  }),
               DatabaseException);
  EXPECT_EQ(count(), 2);
  EXPECT_FALSE(db->inTransaction());
}

// A long write on a connection of its own: its rows are its own until the
// commit, every other writer of the process is refused at once, and the file
// is free again however it ends.
TEST(AppDatabaseLongWrite, OtherWritersAreRefusedAtOnceAndNeverJoinIt) {
  enum class End { commit, rollback, destroyed };
  for (End end : {End::commit, End::rollback, End::destroyed}) {
    SCOPED_TRACE(int(end));
    DbFile file;
    auto db = file.open();
    db->exec(QStringLiteral("CREATE TABLE t (x)"));
    auto count = [&] { return db->selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong(); };
    {
      LongWrite write(db->filePath());
      write.begin();
      write.db().transaction([&] { write.db().run(QStringLiteral("INSERT INTO t VALUES (1)")); });

      QElapsedTimer refused;
      refused.start();
      try {
        db->transaction([&] { db->run(QStringLiteral("INSERT INTO t VALUES (2)")); });
        ADD_FAILURE() << "a second writer joined the long write";
      } catch (const DatabaseException& e) {
        EXPECT_EQ(e.kind(), DatabaseError::busy);
      }
      EXPECT_THROW(db->run(QStringLiteral("INSERT INTO t VALUES (3)")), DatabaseException);
      // A writer that waited would wait out the busy time, 5 s, on each of
      // the two writes; a loaded machine took nearly 3 s to refuse both.
      EXPECT_LT(refused.elapsed(), kBusyWaitMs) << "refused without waiting for the long write";
      EXPECT_FALSE(db->inTransaction());
      EXPECT_EQ(count(), 0) << "reads go on and see the last commit";

      LongWrite second(db->filePath());
      EXPECT_THROW(second.begin(), DatabaseException) << "one long write at a time";

      if (end == End::commit) write.commit();
      if (end == End::rollback) write.rollback();
    }
    EXPECT_EQ(count(), end == End::commit ? 1 : 0);
    db->run(QStringLiteral("INSERT INTO t VALUES (4)"));
    EXPECT_EQ(count(), end == End::commit ? 2 : 1);
  }
}

namespace {

qint64 walBytes(const QString& store) { return QFileInfo(store + QStringLiteral("-wal")).size(); }

// Runs step until done() holds, at most limitMs; true when it did.
// pauseMs 0: commits back to back, faster than any flush of the disk.
bool keepWritingUntil(const std::function<void()>& step, const std::function<bool()>& done, int pauseMs = 2,
                      int limitMs = 20000) {
  QDeadlineTimer deadline(limitMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    step();
    // A till between two pushes: the event loop turns.
    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  return true;
}

// An import's transaction: 24 MB in one commit, past the log's size limit.
void commitPastTheLogsLimit(AppDatabase& writer) {
  writer.transaction([&] {
    for (int i = 0; i < 6000; ++i) writer.run(QStringLiteral("INSERT INTO t VALUES (randomblob(4000))"));
  });
}

// Small commits, each pauseMs apart, until the log is cut back to its limit.
bool writeUntilTheLogIsCutBack(AppDatabase& writer, const QString& path, int pauseMs = 2) {
  return keepWritingUntil([&] { writer.run(QStringLiteral("INSERT INTO t VALUES (randomblob(100))")); },
                          [&] { return walBytes(path) <= kWalSizeLimit; }, pauseMs);
}

// The times the log started again from its beginning: its header counts
// them (big-endian, at byte 12), written with the first frame after.
quint32 logStarts(const QString& store) {
  QFile log(store + QStringLiteral("-wal"));
  if (!log.open(QIODevice::ReadOnly)) return 0;
  const QByteArray header = log.read(16);
  return header.size() == 16 ? qFromBigEndian<quint32>(header.constData() + 12) : 0;
}

// Commits back to back until the log has started again twice (the first
// time could still come before they raced the copy), then at a till's pace
// until the log file is cut back. While they come back to back the log only
// ever reaches its limit between two starts again on an idle disk: on a busy
// one it stays far past it until they pause, so the flood waits for what it
// checks, the starts, and never for a size the disk decides.
bool floodUntilTheLogStartsAgainThenCutBack(AppDatabase& writer, const QString& path) {
  const quint32 before = logStarts(path);
  const bool started = keepWritingUntil([&] { writer.run(QStringLiteral("INSERT INTO t VALUES (randomblob(100))")); },
                                        [&] { return logStarts(path) - before >= 2; }, 0, 60000);
  EXPECT_TRUE(started) << "the log did not start again while commits came back to back: " << walBytes(path)
                       << " bytes of log";
  return started && writeUntilTheLogIsCutBack(writer, path);
}

// Runs work on a thread of its own, with a writing connection of that
// thread's on the store file that commits without waiting for the disk: a
// worker's writer (a peer's pushes, the sale writer), where floods of commits
// come from. The UI thread's writes come far apart.
void onAWorkersWriter(const QString& path, const std::function<void(AppDatabase&)>& work) {
  std::thread worker([&] {
    AppDatabase writer;
    ASSERT_TRUE(writer.openWriter(path).isSuccess());
    writer.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    work(writer);
  });
  worker.join();
}

}  // namespace

// Whichever connection of the program writes (the store's own, a long
// write's, one opened as the file is), a log grown past the size limit by a
// big transaction is moved into the file and cut back while the writes go on.
TEST(AppDatabaseWal, TheLogIsCutBackWhicheverConnectionWrites) {
  enum class Writer { store, longWrite, asIs };
  for (Writer kind : {Writer::store, Writer::longWrite, Writer::asIs}) {
    SCOPED_TRACE(int(kind));
    DbFile file;
    auto store = file.open();
    store->exec(QStringLiteral("CREATE TABLE t (x BLOB)"));
    AppDatabase other;
    if (kind == Writer::longWrite) {
      ASSERT_TRUE(other.openWriter(file.path()).isSuccess());
    }
    if (kind == Writer::asIs) {
      ASSERT_TRUE(other.openWithoutSchema(file.path()).isSuccess());
    }
    AppDatabase& writer = kind == Writer::store ? *store : other;
    commitPastTheLogsLimit(writer);
    ASSERT_GT(walBytes(file.path()), kWalSizeLimit);
    EXPECT_TRUE(writeUntilTheLogIsCutBack(writer, file.path()))
        << walBytes(file.path()) << " bytes of log";
    EXPECT_GE(store->selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong(), 6000);
  }
}

// Commits that come back to back without a pause, so that one always lands
// between the checkpointer's copy and its start of the log again, still let
// the log start again, and it is cut back once they pause.
TEST(AppDatabaseWal, CommitsBackToBackStillLetTheLogStartAgain) {
  DbFile file;
  auto store = file.open();
  store->exec(QStringLiteral("CREATE TABLE t (x BLOB)"));
  commitPastTheLogsLimit(*store);
  ASSERT_GT(walBytes(file.path()), kWalSizeLimit);
  onAWorkersWriter(file.path(), [&](AppDatabase& writer) {
    EXPECT_TRUE(floodUntilTheLogStartsAgainThenCutBack(writer, file.path()))
        << walBytes(file.path()) << " bytes of log";
  });
}

// A log file that grows as it fills makes each commit's flush wait for the
// file system's journal: once a checkpoint has run, the log file is grown to
// its working size with zeros and keeps it. Zeros are no frame: a store file
// copied with its log as a power cut leaves them (no index beside them) reads
// back every committed row and nothing else.
TEST(AppDatabaseWal, TheLogFileIsGrownToItsSizeAndACrashedCopyReadsBackEveryCommit) {
  DbFile file;
  auto store = file.open();
  store->exec(QStringLiteral("CREATE TABLE t (x BLOB)"));
  // Past the thousand pages that ask for a checkpoint, well short of the limit.
  store->transaction([&] {
    for (int i = 0; i < 1200; ++i) store->run(QStringLiteral("INSERT INTO t VALUES (randomblob(4000))"));
  });
  ASSERT_LT(walBytes(file.path()), kWalSizeLimit / 2);
  EXPECT_TRUE(keepWritingUntil([&] { store->run(QStringLiteral("INSERT INTO t VALUES (randomblob(100))")); },
                               [&] { return walBytes(file.path()) == kWalSizeLimit; }, 5))
      << walBytes(file.path()) << " bytes of log";
  for (int i = 0; i < 50; ++i) store->run(QStringLiteral("INSERT INTO t VALUES (randomblob(100))"));
  EXPECT_EQ(walBytes(file.path()), kWalSizeLimit);
  const qint64 rows = store->selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong();

  // A reader's snapshot keeps the log from starting again while it is copied.
  AppDatabase reader;
  ASSERT_TRUE(reader.openReadOnly(file.path()).isSuccess());
  reader.exec(QStringLiteral("BEGIN"));
  ASSERT_EQ(reader.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong(), rows);
  QTemporaryDir crashed;
  const QString copy = crashed.filePath(QStringLiteral("copy.db"));
  ASSERT_TRUE(QFile::copy(file.path() + QStringLiteral("-wal"), copy + QStringLiteral("-wal")));
  ASSERT_TRUE(QFile::copy(file.path(), copy));
  reader.exec(QStringLiteral("COMMIT"));

  AppDatabase after;
  ASSERT_TRUE(after.openWithoutSchema(copy).isSuccess());
  EXPECT_EQ(after.selectOne(QStringLiteral("PRAGMA integrity_check"))->value("integrity_check").toString(),
            QStringLiteral("ok"));
  EXPECT_EQ(after.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong(), rows);
}

// A reader holds an old snapshot of a table t while the store's connection
// commits five thousand pages in a hundred commits, past the log's limit.
void growTheLogBehindAReader(AppDatabase& store, AppDatabase& reader, const QString& path) {
  store.exec(QStringLiteral("CREATE TABLE t (x BLOB)"));
  store.run(QStringLiteral("INSERT INTO t VALUES (1)"));
  ASSERT_TRUE(reader.openReadOnly(path).isSuccess());
  reader.exec(QStringLiteral("BEGIN"));
  ASSERT_EQ(reader.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong(), 1);
  for (int i = 0; i < 100; ++i)
    store.transaction([&] {
      for (int j = 0; j < 50; ++j) store.run(QStringLiteral("INSERT INTO t VALUES (randomblob(4000))"));
    });
}

// A reader on an old snapshot holds the log back, never a writer: every
// commit goes through at once while the log grows, and once the reader is
// done the log starts again and is cut back.
TEST(AppDatabaseWal, AReaderHoldsTheLogBackNeverAWriter) {
  DbFile file;
  auto store = file.open();
  AppDatabase reader;
  ASSERT_NO_FATAL_FAILURE(growTheLogBehindAReader(*store, reader, file.path()));
  EXPECT_GT(walBytes(file.path()), kWalSizeLimit) << "the reader's snapshot is still in the log";
  EXPECT_EQ(reader.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong(), 1);
  reader.exec(QStringLiteral("COMMIT"));
  EXPECT_TRUE(keepWritingUntil([&] { store->run(QStringLiteral("INSERT INTO t VALUES (randomblob(100))")); },
                               [&] { return walBytes(file.path()) <= kWalSizeLimit; }))
      << walBytes(file.path()) << " bytes of log";
}

namespace {

// While it lives, the files SQLite opens go through it (it is the default
// file layer): every call goes on to the real layer, and a test sees those it
// needs on the calling thread, before they reach the file (the index's locks
// also after).
class FileLayer {
 public:
  FileLayer() : real_(sqlite3_vfs_find(nullptr)) {
    vfs_ = *real_;
    vfs_.zName = "testFileLayer";
    vfs_.szOsFile = int(sizeof(LayerFile)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &FileLayer::open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  virtual ~FileLayer() {
    sqlite3_vfs_register(real_, 1);
    sqlite3_vfs_unregister(&vfs_);
  }
  FileLayer(const FileLayer&) = delete;
  FileLayer& operator=(const FileLayer&) = delete;

 protected:
  enum class Kind { store, log, other };
  enum class Call { write, truncate, sync, fileSize, other };
  virtual void beforeCall(Kind, Call) {}
  // The index's locks (the "-shm" file): offset 0 is the log's write lock,
  // 1 the checkpoint's, 3 on the readers'.
  virtual void beforeShmLock(int /*offset*/, int /*flags*/) {}
  virtual void afterShmLock(int /*offset*/, int /*flags*/, int /*rc*/) {}

 private:
  struct LayerFile {
    sqlite3_file base;
    FileLayer* layer;
    Kind kind;
    sqlite3_file* real;
  };
  static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<LayerFile*>(f)->real; }
  static sqlite3_file* seen(sqlite3_file* f, Call call) {
    auto* l = reinterpret_cast<LayerFile*>(f);
    l->layer->beforeCall(l->kind, call);
    return l->real;
  }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* layer = static_cast<FileLayer*>(vfs->pAppData);
    auto* f = reinterpret_cast<LayerFile*>(file);
    f->layer = layer;
    f->kind = (flags & SQLITE_OPEN_MAIN_DB) ? Kind::store : (flags & SQLITE_OPEN_WAL) ? Kind::log : Kind::other;
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->real->pMethods = nullptr;
    const int rc = layer->real_->xOpen(layer->real_, name, f->real, flags, outFlags);
    file->pMethods = f->real->pMethods ? &kMethods : nullptr;
    return rc;
  }
  static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
  static int read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
    return seen(f, Call::other)->pMethods->xRead(real(f), p, n, at);
  }
  static int write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    return seen(f, Call::write)->pMethods->xWrite(real(f), p, n, at);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) {
    return seen(f, Call::truncate)->pMethods->xTruncate(real(f), size);
  }
  static int sync(sqlite3_file* f, int flags) { return seen(f, Call::sync)->pMethods->xSync(real(f), flags); }
  static int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    return seen(f, Call::fileSize)->pMethods->xFileSize(real(f), size);
  }
  static int lock(sqlite3_file* f, int level) { return seen(f, Call::other)->pMethods->xLock(real(f), level); }
  static int unlock(sqlite3_file* f, int level) { return seen(f, Call::other)->pMethods->xUnlock(real(f), level); }
  static int checkReserved(sqlite3_file* f, int* out) {
    return seen(f, Call::other)->pMethods->xCheckReservedLock(real(f), out);
  }
  static int fileControl(sqlite3_file* f, int op, void* arg) {
    return seen(f, Call::other)->pMethods->xFileControl(real(f), op, arg);
  }
  static int sectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
  static int device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
  static int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return seen(f, Call::other)->pMethods->xShmMap(real(f), region, size, extend, out);
  }
  static int shmLock(sqlite3_file* f, int offset, int n, int flags) {
    auto* layer = reinterpret_cast<LayerFile*>(f)->layer;
    layer->beforeShmLock(offset, flags);
    const int rc = real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    layer->afterShmLock(offset, flags, rc);
    return rc;
  }
  static void shmBarrier(sqlite3_file* f) { seen(f, Call::other)->pMethods->xShmBarrier(real(f)); }
  static int shmUnmap(sqlite3_file* f, int deleting) { return real(f)->pMethods->xShmUnmap(real(f), deleting); }
  static int fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
    return seen(f, Call::other)->pMethods->xFetch(real(f), at, n, out);
  }
  static int unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return real(f)->pMethods->xUnfetch(real(f), at, p); }
  static constexpr sqlite3_io_methods kMethods = {3,          &close,      &read,         &write,       &truncate,
                                                  &sync,      &fileSize,   &lock,         &unlock,      &checkReserved,
                                                  &fileControl, &sectorSize, &device,     &shmMap,      &shmLock,
                                                  &shmBarrier, &shmUnmap,   &fetch,        &unfetch};

  sqlite3_vfs* real_;
  sqlite3_vfs vfs_{};
};

// Notes which threads did the log's work: wrote the store file itself (in
// WAL mode only a checkpoint's copy does), cut the log file, or flushed a
// file to the disk while holding the file's write lock (every other writer
// waits for that flush).
class FileWorkSpy : public FileLayer {
 public:
  enum class Work { fileWrite, logCut, flushHoldingWriteLock };

  // Work is noted from now on.
  void startNoting() {
    std::lock_guard lock(mutex_);
    noting_ = true;
    done_.clear();
  }
  bool didOn(std::thread::id thread, Work work) const {
    std::lock_guard lock(mutex_);
    return done_.contains({thread, work});
  }
  bool didElsewhere(std::thread::id thread, Work work) const {
    std::lock_guard lock(mutex_);
    return std::any_of(done_.begin(), done_.end(), [&](const auto& d) { return d.first != thread && d.second == work; });
  }

 private:
  void note(Work work) {
    std::lock_guard lock(mutex_);
    if (noting_) done_.insert({std::this_thread::get_id(), work});
  }
  bool holdsWriteLock() const {
    std::lock_guard lock(mutex_);
    return writeLockHolders_.contains(std::this_thread::get_id());
  }
  void beforeCall(Kind kind, Call call) override {
    if (call == Call::write && kind == Kind::store) note(Work::fileWrite);
    if (call == Call::truncate && kind == Kind::log) note(Work::logCut);
    if (call == Call::sync && holdsWriteLock()) note(Work::flushHoldingWriteLock);
  }
  void afterShmLock(int offset, int flags, int rc) override {
    if (offset != 0 || !(flags & SQLITE_SHM_EXCLUSIVE) || rc != SQLITE_OK) return;
    std::lock_guard lock(mutex_);
    if (flags & SQLITE_SHM_LOCK)
      writeLockHolders_.insert(std::this_thread::get_id());
    else
      writeLockHolders_.erase(std::this_thread::get_id());
  }

  mutable std::mutex mutex_;
  bool noting_ = false;
  std::set<std::pair<std::thread::id, Work>> done_;
  std::set<std::thread::id> writeLockHolders_;
};

}  // namespace

// Once a long read (an export) let go of a log it held to hundreds of
// megabytes, the next commits of the till's connection return without moving
// the log into the file or cutting the log file: the checkpointer's thread
// does both, and the log ends cut back. At a till's pace (a sale far apart
// compared with a flush of the disk) it starts the log again without
// flushing anything while it holds the write lock: the commits made during
// its copy are copied without the lock, so a sale never waits for a flush.
TEST(AppDatabaseWal, AfterALongReadTheTillsCommitsLeaveTheLogsWorkToTheCheckpointer) {
  FileWorkSpy spy;
  DbFile file;
  auto store = file.open();
  AppDatabase reader;
  ASSERT_NO_FATAL_FAILURE(growTheLogBehindAReader(*store, reader, file.path()));
  ASSERT_GT(walBytes(file.path()), kWalSizeLimit);
  spy.startNoting();
  reader.exec(QStringLiteral("COMMIT"));
  EXPECT_TRUE(keepWritingUntil([&] { store->run(QStringLiteral("INSERT INTO t VALUES (randomblob(100))")); },
                               [&] { return walBytes(file.path()) <= kWalSizeLimit; }, 100))
      << walBytes(file.path()) << " bytes of log";
  const std::thread::id till = std::this_thread::get_id();
  EXPECT_FALSE(spy.didOn(till, FileWorkSpy::Work::fileWrite)) << "the till's commit moved the log into the file";
  EXPECT_FALSE(spy.didOn(till, FileWorkSpy::Work::logCut)) << "the till's commit cut the log file";
  EXPECT_TRUE(spy.didElsewhere(till, FileWorkSpy::Work::fileWrite));
  EXPECT_TRUE(spy.didElsewhere(till, FileWorkSpy::Work::logCut));
  EXPECT_FALSE(spy.didElsewhere(till, FileWorkSpy::Work::flushHoldingWriteLock))
      << "the checkpointer flushed a file while every writer waited";
  EXPECT_GE(store->selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong(), 5001);
}

// Commits back to back, so that one always lands between the checkpointer's
// copy and its start of the log again: the log still starts again and is
// cut back once they pause, and the checkpointer never flushes a file, nor cuts the log,
// while it holds the write lock every writer waits for (a RESTART does the
// first, and a sale saved meanwhile waited for two flushes of the disk).
TEST(AppDatabaseWal, CommitsBackToBackNeverWaitForTheCheckpointersFlush) {
  FileWorkSpy spy;
  DbFile file;
  auto store = file.open();
  store->exec(QStringLiteral("CREATE TABLE t (x BLOB)"));
  commitPastTheLogsLimit(*store);
  ASSERT_GT(walBytes(file.path()), kWalSizeLimit);
  spy.startNoting();
  std::thread::id flooder;
  onAWorkersWriter(file.path(), [&](AppDatabase& writer) {
    flooder = std::this_thread::get_id();
    EXPECT_TRUE(floodUntilTheLogStartsAgainThenCutBack(writer, file.path()))
        << walBytes(file.path()) << " bytes of log";
  });
  // The writer's own flush of a log it started again is its own wait.
  EXPECT_FALSE(spy.didElsewhere(flooder, FileWorkSpy::Work::flushHoldingWriteLock))
      << "the checkpointer flushed a file while every writer waited";
  EXPECT_TRUE(spy.didElsewhere(flooder, FileWorkSpy::Work::logCut));
  EXPECT_FALSE(spy.didOn(flooder, FileWorkSpy::Work::logCut)) << "the writer's commit cut the log file";
}

namespace {

// While armed, the copy that opens each round of the checkpointer meets a
// commit of the writer's (the thread that armed the layer) halfway: the commit
// has moved the log on, but its transaction still holds the snapshot it
// began with, and the copy stops there, short of the log's end, as it does
// for a long read. With commits back to back on a busy disk that is what
// nearly every round meets, for as long as they last. The commit is either
// still under way when the copy ends (and began before the round did), or it
// began after the copy and ended before it. Copies later in the same round
// (while the writers are held) meet nothing, or, heldCopiesToo, wait for a
// commit of the writer's to come halfway too: a write held at the writers'
// gate that went on once the round's budget was spent. The writer does not
// write again before the round is over, unless such a copy waits for it.
class CommitInEveryCopy : public FileLayer {
 public:
  enum class Commit { underWay, beganAndEnded };
  using Clock = std::chrono::steady_clock;
  struct HeldCopy {
    Clock::time_point began, writeBegan, ended;
  };

  // The calling thread is the writer from now on.
  void arm(Commit commit, bool heldCopiesToo = false) {
    std::lock_guard lock(mutex_);
    writer_ = std::this_thread::get_id();
    armed_ = true;
    changed_.notify_all();
    commit_ = commit;
    heldCopiesToo_ = heldCopiesToo;
    inRound_ = false;
  }
  void disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    changed_.notify_all();
  }
  // Nothing waited past its deadline (the checkpointer never came).
  bool stuck() const {
    std::lock_guard lock(mutex_);
    return stuck_;
  }
  // The copies made while the writers were held (heldCopiesToo).
  std::vector<HeldCopy> heldCopies() const {
    std::lock_guard lock(mutex_);
    return heldCopies_;
  }
  // Waits until a copy made while the writers are held waits for the
  // writer's commit, in the round after one whose held copy took at least
  // `took`: that copy's place in heldCopies(). None when none comes. From
  // another thread than the writer's, armed or about to be.
  std::optional<size_t> waitForAHeldCopyAfterOneThatTook(Clock::duration took) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [this] { return armed_ || stuck_; });
    waitFor(lock, [&] {
      const size_t n = heldCopies_.size();
      return heldCopyWaiting_ && n >= 2 && heldCopies_[n - 2].ended - heldCopies_[n - 2].began >= took;
    });
    if (!armed_ || !heldCopyWaiting_) return std::nullopt;
    return heldCopies_.size() - 1;
  }
  // When the write held for that copy went on; not set when none did.
  Clock::time_point heldWriteWentOn(size_t copy) {
    std::unique_lock lock(mutex_);
    waitFor(lock, [&] { return heldCopies_.at(copy).writeBegan != Clock::time_point{}; });
    return heldCopies_.at(copy).writeBegan;
  }
  // The writer, before and after each write while armed. True when a copy
  // made while the writers are held waits for this write.
  bool beforeWrite() {
    std::unique_lock lock(mutex_);
    writeEnded_ = false;
    writePending_ = true;
    if (commit_ == Commit::beganAndEnded) waitFor(lock, [this] { return copyWaiting_; });
    return heldCopyWaiting_;
  }
  void afterWrite() {
    std::unique_lock lock(mutex_);
    writeEnded_ = true;
    changed_.notify_all();
    waitFor(lock, [this] { return roundEnds_ > roundOfCommit_ || heldCopyWaiting_; });
  }

 private:
  static constexpr int kTake = SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE;
  static constexpr int kLetGo = SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE;
  static constexpr int kWriteLock = 0;
  static constexpr int kCheckpointLock = 1;

  // Until done() or disarmed; a deadline keeps a checkpointer that never
  // comes from hanging the suite.
  template <typename Done>
  void waitFor(std::unique_lock<std::mutex>& lock, Done done) {
    if (!armed_) return;
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !armed_ || done(); })) {
      stuck_ = true;
      armed_ = false;
      changed_.notify_all();
    }
  }
  // The checkpointer's first call after a copy: it has looked at the copy.
  void checkpointerCalls() {
    if (!copyEnded_) return;
    copyEnded_ = false;
    released_ = true;
    changed_.notify_all();
  }

  // The writer's first call after beforeWrite: its write has begun.
  void writerCalls() {
    if (!writePending_) return;
    writePending_ = false;
    writeBegun_ = true;
    if (heldCopyWaiting_) heldCopies_.back().writeBegan = Clock::now();
    changed_.notify_all();
  }

  void beforeCall(Kind kind, Call call) override {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    if (self == writer_) writerCalls();
    if (self != checkpointer_) return;
    checkpointerCalls();
    // The round's work on the log file: the cut, after its copies.
    if (armed_ && inRound_ && kind == Kind::log && call == Call::fileSize) {
      inRound_ = false;
      ++roundEnds_;
      changed_.notify_all();
      // The next round begins once the writer's next write has.
      if (commit_ == Commit::underWay) waitFor(lock, [this] { return writeBegun_; });
    }
  }
  void beforeShmLock(int offset, int flags) override {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    if (self == writer_) {
      writerCalls();
      return;
    }
    if (offset != kCheckpointLock || flags != kTake) {
      if (self == checkpointer_) checkpointerCalls();
      return;
    }
    checkpointer_ = self;
    checkpointerCalls();
    if (!armed_) return;
    metCommit_ = metHeldCopy_ = false;
    if (!inRound_) {
      copyWaiting_ = true;
      changed_.notify_all();
      waitFor(lock, [this] { return windowOpen_; });
      copyWaiting_ = false;
      metCommit_ = armed_;
      roundOfCommit_ = roundEnds_;
      writeBegun_ = false;
    } else if (heldCopiesToo_) {
      heldCopies_.push_back({Clock::now(), {}, {}});
      heldCopyWaiting_ = true;
      changed_.notify_all();
      waitFor(lock, [this] { return windowOpen_; });
      heldCopyWaiting_ = false;
      metCommit_ = metHeldCopy_ = armed_;
      roundOfCommit_ = roundEnds_;
      writeBegun_ = false;
    }
    inRound_ = true;
  }
  void afterShmLock(int offset, int flags, int) override {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    if (!armed_ || flags != kLetGo) return;
    if (self == writer_ && offset == kWriteLock) {
      // The commit's frames are in the log; its snapshot is still held.
      windowOpen_ = true;
      released_ = false;
      changed_.notify_all();
      waitFor(lock, [this] { return released_; });
      windowOpen_ = false;
    } else if (self == checkpointer_ && offset == kCheckpointLock && metCommit_) {
      metCommit_ = false;
      if (metHeldCopy_) heldCopies_.back().ended = Clock::now();
      metHeldCopy_ = false;
      if (commit_ == Commit::underWay) {
        copyEnded_ = true;
      } else {
        released_ = true;
        changed_.notify_all();
        waitFor(lock, [this] { return writeEnded_; });
      }
    }
  }

  std::thread::id writer_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool stuck_ = false;
  Commit commit_ = Commit::underWay;
  bool heldCopiesToo_ = false;
  bool heldCopyWaiting_ = false;  // a copy made while the writers are held waits for a commit
  bool metHeldCopy_ = false;
  std::vector<HeldCopy> heldCopies_;
  std::thread::id checkpointer_;
  bool copyWaiting_ = false;  // a round's first copy waits for a commit
  bool windowOpen_ = false;   // the writer's commit is halfway
  bool metCommit_ = false;    // the copy under way met it
  bool copyEnded_ = false;    // and has ended: the checkpointer's next call lets the commit go on
  bool released_ = false;
  bool writeEnded_ = false;
  bool writePending_ = false;  // beforeWrite, and no call of the writer since
  bool writeBegun_ = false;
  bool inRound_ = false;  // a copy was made since the last round ended
  quint64 roundEnds_ = 0;
  quint64 roundOfCommit_ = 0;
};

}  // namespace

// Commits back to back on a busy disk: the copy of nearly every round meets
// a commit halfway and stops at the snapshot it holds, as it would for a long
// read. Taken for a long read, such a copy started the count of lost rounds
// over each time: the writers were never held, and the log grew for as long
// as the commits came.
// Whether the commit is still under way when the copy ends or began during
// it, the rounds are lost races: the writers are held and the log starts
// again while the commits still come, then it is cut back.
TEST(AppDatabaseWal, ACopyStoppedShortByACommitsSnapshotStillGetsTheWritersHeld) {
  using Commit = CommitInEveryCopy::Commit;
  for (Commit commit : {Commit::underWay, Commit::beganAndEnded}) {
    SCOPED_TRACE(int(commit));
    CommitInEveryCopy layer;
    DbFile file;
    auto store = file.open();
    store->exec(QStringLiteral("CREATE TABLE t (x BLOB)"));
    int commits = 0;
    onAWorkersWriter(file.path(), [&](AppDatabase& writer) {
      SCOPED_TRACE(int(commit));
      // An import past the log's limit while a long read holds the log, which
      // then lets go as the commits begin.
      AppDatabase reader;
      ASSERT_TRUE(reader.openReadOnly(file.path()).isSuccess());
      reader.exec(QStringLiteral("BEGIN"));
      ASSERT_EQ(reader.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong(), 0);
      commitPastTheLogsLimit(writer);
      ASSERT_GT(walBytes(file.path()), kWalSizeLimit);
      const quint32 before = logStarts(file.path());
      layer.arm(commit);
      reader.exec(QStringLiteral("COMMIT"));
      // Three lost rounds hold the writers; a round for each commit.
      constexpr int kMostCommits = 40;
      while (logStarts(file.path()) == before && commits < kMostCommits && !layer.stuck()) {
        layer.beforeWrite();
        writer.run(QStringLiteral("INSERT INTO t VALUES (randomblob(100))"));
        layer.afterWrite();
        ++commits;
      }
      layer.disarm();
      EXPECT_FALSE(layer.stuck()) << "the checkpointer stopped coming round";
      EXPECT_NE(logStarts(file.path()), before)
          << "the log did not start again in " << commits << " commits: " << walBytes(file.path()) << " bytes of log";
    });
    EXPECT_TRUE(writeUntilTheLogIsCutBack(*store, file.path())) << walBytes(file.path()) << " bytes of log";
    EXPECT_GE(store->selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong(), 6000 + commits);
  }
}

namespace {

// The log past four times its limit behind a long read, which lets go as a
// worker's commits begin to come back to back: every round is lost.
void floodPastTheBound(CommitInEveryCopy& layer, AppDatabase& writer, const QString& path) {
  AppDatabase reader;
  ASSERT_TRUE(reader.openReadOnly(path).isSuccess());
  reader.exec(QStringLiteral("BEGIN"));
  ASSERT_EQ(reader.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong(), 0);
  for (int i = 0; i < 3; ++i) commitPastTheLogsLimit(writer);
  ASSERT_GT(walBytes(path), 4 * kWalSizeLimit);
  layer.arm(CommitInEveryCopy::Commit::underWay, true);
  reader.exec(QStringLiteral("COMMIT"));
}

}  // namespace

// Past four times the log's limit, a round lost while the writers were held
// gets a budget that holds them for as long as its copy took. Doubled from a
// few milliseconds instead, on a disk slower than the budget it took round
// after round, the log growing by the writes of each.
TEST(AppDatabaseWal, ARoundLostPastTheBoundHoldsTheWritersAsLongAsItsCopyTook) {
  CommitInEveryCopy layer;
  DbFile file;
  auto store = file.open();
  store->exec(QStringLiteral("CREATE TABLE t (x BLOB)"));
  int commits = 0;
  onAWorkersWriter(file.path(), [&](AppDatabase& writer) {
    ASSERT_NO_FATAL_FAILURE(floodPastTheBound(layer, writer, file.path()));
    const auto heldCopiesEnded = [&] {
      const auto held = layer.heldCopies();
      return std::count_if(held.begin(), held.end(), [](const auto& c) { return c.ended != decltype(c.ended){}; });
    };
    constexpr int kMostCommits = 40;
    while (heldCopiesEnded() < 2 && commits < kMostCommits && !layer.stuck()) {
      // The write the first held copy meets takes long: the copy with it.
      if (layer.beforeWrite() && layer.heldCopies().size() == 1) {
        writer.transaction([&] {
          for (int i = 0; i < 1200; ++i) writer.run(QStringLiteral("INSERT INTO t VALUES (randomblob(4000))"));
        });
      } else {
        writer.run(QStringLiteral("INSERT INTO t VALUES (randomblob(100))"));
      }
      layer.afterWrite();
      ++commits;
    }
    layer.disarm();
  });
  EXPECT_FALSE(layer.stuck()) << "the checkpointer stopped coming round";
  const std::vector<CommitInEveryCopy::HeldCopy> held = layer.heldCopies();
  ASSERT_GE(held.size(), 2u) << "the writers were not held twice in " << commits << " commits";
  ASSERT_NE(held[1].writeBegan, CommitInEveryCopy::Clock::time_point{}) << "no write waited for the second";
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const milliseconds took = duration_cast<milliseconds>(held[0].ended - held[0].began);
  const milliseconds heldFor = duration_cast<milliseconds>(held[1].writeBegan - held[1].began);
  // The budget stops at a second.
  EXPECT_GE(heldFor, std::min(took, milliseconds(900)))
      << "the round after one lost in " << took.count() << " ms held the writers " << heldFor.count() << " ms";
  EXPECT_TRUE(writeUntilTheLogIsCutBack(*store, file.path())) << walBytes(file.path()) << " bytes of log";
}

// Rounds lost one after the other past four times the log's limit (a peer's
// pushes back to back after a big import, or the indexes of an older store
// built at start) grow the budget the writers are held for towards a second.
// A write of the UI thread's connection (the cash count at sign-in, a sale
// written in place) was held with them, and the till froze that long; it
// goes on at once, while the worker's write still waits.
TEST(AppDatabaseWal, TheUiThreadsWriteIsNeverHeldWithAWorkersFlood) {
  using Clock = CommitInEveryCopy::Clock;
  using std::chrono::milliseconds;
  CommitInEveryCopy layer;
  DbFile file;
  auto store = file.open();
  store->exec(QStringLiteral("CREATE TABLE t (x BLOB)"));
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    AppDatabase writer;
    ASSERT_TRUE(writer.openWriter(file.path()).isSuccess());
    writer.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    ASSERT_NO_FATAL_FAILURE(floodPastTheBound(layer, writer, file.path()));
    while (!stop.load() && !layer.stuck()) {
      layer.beforeWrite();
      writer.run(QStringLiteral("INSERT INTO t VALUES (randomblob(100))"));
      layer.afterWrite();
    }
  });
  // The budget at least doubles each round: after a round held for a fifth
  // of a second, the writers are held for longer than that.
  const std::optional<size_t> held = layer.waitForAHeldCopyAfterOneThatTook(milliseconds(200));
  const Clock::time_point began = Clock::now();
  if (held) store->run(QStringLiteral("INSERT INTO t VALUES (randomblob(100))"));
  const Clock::time_point committed = Clock::now();
  const Clock::time_point workerWentOn = held ? layer.heldWriteWentOn(*held) : Clock::time_point{};
  stop = true;
  layer.disarm();
  worker.join();
  EXPECT_FALSE(layer.stuck()) << "the checkpointer stopped coming round";
  ASSERT_TRUE(held.has_value()) << "the writers were never held for long";
  ASSERT_NE(workerWentOn, Clock::time_point{});
  EXPECT_TRUE(committed < workerWentOn) << "the UI thread's write waited "
                                        << std::chrono::duration_cast<milliseconds>(committed - began).count()
                                        << " ms at the writers' gate";
}

// However a write ends (committed, rolled back by its own failure, a
// statement outside a transaction that fails, a begin refused while a long
// write holds the file), the checkpointer sees it end: it cuts the log only
// between writes, so a write of an idle connection it still counted as under
// way would keep the log at its size for good.
TEST(AppDatabaseWal, EveryWayAWriteEndsLetsTheLogBeCutBack) {
  enum class End { commit, failedTransaction, failedStatement, refusedBegin };
  for (End end : {End::commit, End::failedTransaction, End::failedStatement, End::refusedBegin}) {
    SCOPED_TRACE(int(end));
    DbFile file;
    auto store = file.open();
    store->exec(QStringLiteral("CREATE TABLE t (x BLOB, k INTEGER UNIQUE)"));
    store->transaction([&] {
      for (int i = 0; i < 6000; ++i) store->run(QStringLiteral("INSERT INTO t (x) VALUES (randomblob(4000))"));
    });
    ASSERT_GT(walBytes(file.path()), kWalSizeLimit);
    store->run(QStringLiteral("INSERT INTO t (k) VALUES (1)"));
    // A peer's writer: it writes once, then stays idle.
    AppDatabase peer;
    ASSERT_TRUE(peer.openWriter(file.path()).isSuccess());
    switch (end) {
      case End::commit:
        peer.transaction([&] { peer.run(QStringLiteral("INSERT INTO t (k) VALUES (2)")); });
        break;
      case End::failedTransaction:
        EXPECT_THROW(peer.transaction([&] { peer.run(QStringLiteral("INSERT INTO t (k) VALUES (1)")); }),
                     DatabaseException);
        break;
      case End::failedStatement:
        EXPECT_THROW(peer.run(QStringLiteral("INSERT INTO t (k) VALUES (1)")), DatabaseException);
        break;
      case End::refusedBegin: {
        LongWrite write(file.path());
        write.begin();
        EXPECT_THROW(peer.transaction([&] { peer.run(QStringLiteral("INSERT INTO t (k) VALUES (3)")); }),
                     DatabaseException);
        write.commit();
        break;
      }
    }
    // The till's sales, a pause between two.
    EXPECT_TRUE(keepWritingUntil([&] { store->run(QStringLiteral("INSERT INTO t (x) VALUES (randomblob(100))")); },
                                 [&] { return walBytes(file.path()) <= kWalSizeLimit; }, 20))
        << walBytes(file.path()) << " bytes of log";
    EXPECT_EQ(store->selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t WHERE k IS NOT NULL"))->value("n").toLongLong(),
              end == End::commit ? 2 : 1);
  }
}

// The store's own connection leaves the flush of a commit to the
// checkpointer's thread; a long write's connection, and the store's own while
// a peer's rows are written, wait for it themselves.
TEST(AppDatabaseWal, OnlyTheStoresOwnCommitsLeaveTheFlushToTheHelper) {
  DbFile file;
  auto store = file.open();
  const auto synchronous = [](AppDatabase& db) {
    return db.selectOne(QStringLiteral("PRAGMA synchronous"))->value(QStringLiteral("synchronous")).toInt();
  };
  constexpr int kNormal = 1;
  constexpr int kFull = 2;
#ifndef Q_OS_WIN
  EXPECT_EQ(synchronous(*store), kNormal);
#endif
  {
    const AppDatabase::DurableCommits durable(*store);
    EXPECT_EQ(synchronous(*store), kFull);
    store->exec(QStringLiteral("CREATE TABLE t (x)"));
    store->run(QStringLiteral("INSERT INTO t VALUES (1)"));
  }
#ifndef Q_OS_WIN
  EXPECT_EQ(synchronous(*store), kNormal);
#endif
  AppDatabase writer;
  ASSERT_TRUE(writer.openWriter(file.path()).isSuccess());
  EXPECT_EQ(synchronous(writer), kFull);
  // Commits of the store's own connection still reach the file and its readers.
  for (int i = 0; i < 50; ++i) store->run(QStringLiteral("INSERT INTO t VALUES (?)"), {i});
  EXPECT_EQ(writer.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong(), 51);
}

// A commit that waited for its own flush (a long write, a peer's pushes) asks
// the checkpointer for none: every frame before it is on the disk already.
// Before, once the store's own connection was open, every commit of every
// connection cost a second flush of the log.
TEST(AppDatabaseWal, OnlyCommitsThatDidNotFlushAskForAFlush) {
  DbFile file;
  auto store = file.open();
  store->exec(QStringLiteral("CREATE TABLE t (x)"));
  AppDatabase writer;
  ASSERT_TRUE(writer.openWriter(file.path()).isSuccess());
  const quint64 before = walFlushesAsked();
  for (int i = 0; i < 20; ++i) writer.run(QStringLiteral("INSERT INTO t VALUES (?)"), {i});
  writer.transaction([&] { writer.run(QStringLiteral("INSERT INTO t VALUES (20)")); });
  EXPECT_EQ(walFlushesAsked(), before) << "a flushed commit asked for another flush";
  for (int i = 0; i < 5; ++i) store->run(QStringLiteral("INSERT INTO t VALUES (?)"), {i});
#ifndef Q_OS_WIN
  EXPECT_EQ(walFlushesAsked(), before + 5) << "the store's own commits must still be flushed after them";
#endif
  EXPECT_EQ(writer.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong(), 26);
}

#ifdef Q_OS_LINUX
namespace {

// The share of the log file's pages in [from, to) that are in memory.
double logShareInMemory(const QString& store, qint64 from, qint64 to) {
  const int fd = ::open(QFile::encodeName(store + QStringLiteral("-wal")).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  ::fstat(fd, &info);
  const qint64 page = ::sysconf(_SC_PAGESIZE);
  to = std::min<qint64>(to, info.st_size);
  double share = -1;
  void* map = info.st_size > 0 ? ::mmap(nullptr, info.st_size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (map != MAP_FAILED && to > from) {
    std::vector<unsigned char> resident((info.st_size + page - 1) / page);
    if (::mincore(map, info.st_size, resident.data()) == 0) {
      const qint64 first = from / page, last = (to - 1) / page;
      qint64 in = 0;
      for (qint64 i = first; i <= last; ++i) in += resident[i] & 1;
      share = double(in) / double(last - first + 1);
    }
  }
  if (map != MAP_FAILED) ::munmap(map, info.st_size);
  ::close(fd);
  return share;
}

// Writes the log file's pages out and drops them from memory, as a busy
// machine does with pages nobody read for a while.
void dropLogFromMemory(const QString& store) {
  const int fd = ::open(QFile::encodeName(store + QStringLiteral("-wal")).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Where the log's frames in use end: the last valid frame is at byte 16 of
// the log's index (the "-shm" file, this machine's byte order).
qint64 logEndInUse(const QString& store, qint64 pageSize) {
  QFile shm(store + QStringLiteral("-shm"));
  if (!shm.open(QIODevice::ReadOnly)) return -1;
  const QByteArray header = shm.read(20);
  if (header.size() < 20) return -1;
  quint32 frames = 0;
  std::memcpy(&frames, header.constData() + 16, 4);
  return 32 + qint64(frames) * (pageSize + 24);
}

}  // namespace

// Once the log has started again, a commit writes its frames over the log
// file's earlier blocks; a frame is not a whole block, so where those pages
// had left memory the kernel read each block from the disk inside the
// commit's write (a sale waited tens of milliseconds on a busy disk). Once
// the commits move on into the log, whichever connection made them, the part
// of the log the next commits write into is read back into memory off the
// committing thread.
TEST(AppDatabaseWal, TheLogAheadOfTheCommitsIsReadIntoMemory) {
  enum class Writer { store, peer };
  for (Writer kind : {Writer::store, Writer::peer}) {
    SCOPED_TRACE(int(kind));
    DbFile file;
    auto store = file.open();
    store->exec(QStringLiteral("CREATE TABLE t (x BLOB)"));
    commitPastTheLogsLimit(*store);
    ASSERT_TRUE(writeUntilTheLogIsCutBack(*store, file.path()));
    AppDatabase peer;
    if (kind == Writer::peer) {
      ASSERT_TRUE(peer.openWriter(file.path()).isSuccess());
    }
    AppDatabase& writer = kind == Writer::store ? *store : peer;
    const qint64 pageSize = store->selectOne(QStringLiteral("PRAGMA page_size"))->value("page_size").toLongLong();
    constexpr qint64 kAhead = qint64(2) << 20;
    writer.run(QStringLiteral("INSERT INTO t VALUES (randomblob(100))"));
    dropLogFromMemory(file.path());
    // A commit of a megabyte: the log moves on past what was read ahead before.
    const qint64 before = logEndInUse(file.path(), pageSize);
    ASSERT_GT(before, 0);
    ASSERT_LT(before + 3 * kAhead, walBytes(file.path())) << "the log did not start again";
    ASSERT_LT(logShareInMemory(file.path(), before + kAhead, before + 2 * kAhead), 0.5)
        << "the pages did not leave memory";

    writer.run(QStringLiteral("INSERT INTO t VALUES (randomblob(1000000))"));
    const qint64 end = logEndInUse(file.path(), pageSize);
    ASSERT_GT(end, before + kAhead / 4);
    // Past the frames the next commit writes, up to two megabytes on.
    const qint64 from = end + 4 * (pageSize + 24);
    QDeadlineTimer deadline(10000);
    while (logShareInMemory(file.path(), from, end + kAhead) < 0.95 && !deadline.hasExpired())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(logShareInMemory(file.path(), from, end + kAhead), 0.95);
  }
}
#endif

// A count approval or a store import closed with its screen while a step of
// its write runs: the runner goes at once, without waiting for the step (the
// UI thread never waits on a long write); the worker then stops at its next
// step check, rolls back on its own thread and lets the file go, and no
// answer comes.
TEST(LongWriteRunner, DestroyedWhileAStepRunsItReturnsAtOnceAndTheWriteRollsBackOnItsWorker) {
  DbFile file;
  auto db = file.open();
  db->exec(QStringLiteral("CREATE TABLE t (x)"));
  struct Step {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
  };
  auto step = std::make_shared<Step>();
  auto workerHolds = std::make_shared<int>(0);
  const std::weak_ptr<int> workerEnded = workerHolds;
  bool answered = false;
  auto* runner = new LongWriteRunner<int>(
      file.path(),
      [step, workerHolds](AppDatabase& write, LongWriteSteps& steps) {
        write.run(QStringLiteral("INSERT INTO t VALUES (1)"));
        step->inside = true;
        while (!step->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!steps.report(1, 2)) throw std::runtime_error("cancelled");
        write.run(QStringLiteral("INSERT INTO t VALUES (2)"));
        return 2;
      },
      [&answered](Result<int>) { answered = true; });
  workerHolds.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return step->inside.load(); }, 10000));
  // Lets the step go if the runner waits for it, so that the check below
  // fails rather than hangs.
  std::atomic<bool> deleted{false};
  std::thread unblock([&] {
    QDeadlineTimer deadline(10000);
    while (!deleted && !deadline.hasExpired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    step->release = true;
  });
  delete runner;
  const bool returnedBeforeTheStepEnded = !step->release;
  deleted = true;
  unblock.join();
  EXPECT_TRUE(returnedBeforeTheStepEnded) << "the runner waited for its worker's step";
  ASSERT_TRUE(QTest::qWaitFor([&] { return workerEnded.expired(); }, 20000)) << "the worker never ended";
  QCoreApplication::processEvents();
  EXPECT_FALSE(answered);
  EXPECT_EQ(db->selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->value("n").toLongLong(), 0);
  // The file is free again for a long write.
  LongWrite next(file.path());
  EXPECT_NO_THROW(next.begin());
}
