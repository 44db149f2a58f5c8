// The read worker: snapshot reads beside the writing connection, one answer
// per caller, read-only connection, and the file's WAL mode and sidecars.

#include "db_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "data/db/data_folder.h"
#include "data/db/read_worker.h"
#include "data/platform/log.h"
#include "data/result.h"
#include "support/screen_support.h"
#include "support/test_paths.h"

namespace pos {
namespace {

using test::DbFile;

// A sale as the till writes it: the header and its lines in one transaction.
void saveSale(AppDatabase& db, qint64 id, qint64 price) {
  db.transaction([&] {
    db.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, totalAmount) VALUES (?, 's', ?)"),
           {id, price * 3});
    for (int line = 0; line < 3; ++line)
      db.run(QStringLiteral("INSERT INTO \"OrderedProduct\" (id, transactionId, quantity, price) VALUES (?, ?, 1, ?)"),
             {id * 10 + line, id, price});
  });
}

struct Totals {
  qint64 sales = 0, headerSum = 0, lineSum = 0;
  bool operator==(const Totals&) const = default;
};

Totals totals(AppDatabase& db) {
  const auto row = db.selectOne(QStringLiteral(
      "SELECT (SELECT count(*) FROM \"Transaction\") AS n, (SELECT coalesce(sum(totalAmount), 0) FROM "
      "\"Transaction\") AS h, (SELECT coalesce(sum(price * quantity), 0) FROM \"OrderedProduct\") AS l"));
  return {row->value(QStringLiteral("n")).toLongLong(), row->value(QStringLiteral("h")).toLongLong(),
          row->value(QStringLiteral("l")).toLongLong()};
}

using test::waitUntil;

TEST(ReadWorker, LongReadSeesOneSnapshotWhileTheUiThreadSaves) {
  DbFile file;
  auto db = file.open();
  for (int i = 1; i <= 20; ++i) saveSale(*db, i, 100);
  ReadWorker worker(db->filePath());

  struct Seen {
    Totals first;
    bool consistent = true;
    int reads = 0;
  };
  std::optional<Result<Seen>> answer;
  QObject receiver;
  std::atomic<bool> snapshotTaken{false};
  worker.run(
      &receiver, QStringLiteral("report"),
      [&snapshotTaken](ReadContext& c) {
        Seen seen;
        seen.first = totals(c.db());
        snapshotTaken = true;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2000) {
          const Totals now = totals(c.db());
          seen.consistent = seen.consistent && now == seen.first && now.headerSum == now.lineSum;
          ++seen.reads;
          QThread::msleep(5);
        }
        return seen;
      },
      [&](Result<Seen> r) { answer = std::move(r); });

  // 50 sales, one per timer tick, while the read runs.
  int saved = 0;
  QString saveError;
  QTimer ticker;
  ticker.setInterval(20);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    try {
      saveSale(*db, 1000 + saved, 7);
      ++saved;
    } catch (...) {
      saveError = Error::fromCurrentException().toString();
    }
    if (saved == 50 || !saveError.isEmpty()) ticker.stop();
  });
  ASSERT_TRUE(waitUntil([&] { return snapshotTaken.load(); }));
  ticker.start();

  ASSERT_TRUE(waitUntil([&] { return answer.has_value() && !ticker.isActive(); }));
  EXPECT_TRUE(saveError.isEmpty()) << saveError.toStdString();
  EXPECT_EQ(saved, 50);
  ASSERT_TRUE(answer->isSuccess()) << answer->error().toString().toStdString();
  EXPECT_EQ(answer->data().first, (Totals{20, 6000, 6000}));
  EXPECT_TRUE(answer->data().consistent);
  EXPECT_GT(answer->data().reads, 10);
  EXPECT_EQ(totals(*db), (Totals{70, 6000 + 50 * 21, 6000 + 50 * 21}));
  EXPECT_EQ(worker.pendingJobs(), 0);
}

TEST(ReadWorker, NewerJobOfTheSameCallerDropsTheOlderAnswer) {
  DbFile file;
  auto db = file.open();
  ReadWorker worker(db->filePath());
  QObject a, b;
  QStringList answers;
  std::atomic_bool olderSawCancel{false};
  std::atomic_bool olderStarted{false};

  auto slow = [&](const QString& name) {
    return [&, name](ReadContext& c) {
      olderStarted = true;
      QElapsedTimer clock;
      clock.start();
      while (!c.isCancelled() && clock.elapsed() < 5000) QThread::msleep(2);
      if (c.isCancelled()) olderSawCancel = true;
      return name;
    };
  };
  auto quick = [](const QString& name) { return [name](ReadContext&) { return name; }; };
  auto record = [&](Result<QString> r) { answers << (r.isSuccess() ? r.data() : r.error().toString()); };

  worker.run(&a, QStringLiteral("list"), slow(QStringLiteral("a1 running")), record);
  ASSERT_TRUE(waitUntil([&] { return olderStarted.load(); }));
  worker.run(&a, QStringLiteral("list"), quick(QStringLiteral("a2 waiting")), record);
  worker.run(&a, QStringLiteral("list"), quick(QStringLiteral("a3 newest")), record);
  worker.run(&a, QStringLiteral("other"), quick(QStringLiteral("a other key")), record);
  worker.run(&b, QStringLiteral("list"), quick(QStringLiteral("b same key")), record);
  {
    QObject gone;
    worker.run(&gone, QStringLiteral("list"), quick(QStringLiteral("receiver gone")), record);
  }
  worker.run(&b, QStringLiteral("cancelled"), quick(QStringLiteral("b cancelled")), record);
  worker.cancel(&b, QStringLiteral("cancelled"));

  ASSERT_TRUE(waitUntil([&] { return worker.pendingJobs() == 0; }));
  EXPECT_TRUE(olderSawCancel.load());
  EXPECT_EQ(answers,
            (QStringList{QStringLiteral("a3 newest"), QStringLiteral("a other key"), QStringLiteral("b same key")}));
}

// An answer that is not delivered is let go on the worker: a count's ten
// thousand lines freed on the UI thread took one of its turns.
TEST(ReadWorker, ADroppedAnswerIsFreedOnTheWorker) {
  DbFile file;
  auto db = file.open();
  ReadWorker worker(db->filePath());
  // Records the thread the last copy of an answer is freed on.
  struct Freed {
    std::shared_ptr<std::thread::id> on;
    explicit Freed(std::shared_ptr<std::thread::id> where) : on(std::move(where)) {}
    ~Freed() { *on = std::this_thread::get_id(); }
  };
  struct Answer {
    std::shared_ptr<Freed> freed;
  };
  const auto answerFreedOn = [](const std::shared_ptr<std::thread::id>& where) {
    return [where](ReadContext&) { return Answer{std::make_shared<Freed>(where)}; };
  };
  const std::thread::id ui = std::this_thread::get_id();
  QObject keeps, later;
  auto delivered = std::make_shared<std::thread::id>();
  auto gone = std::make_shared<std::thread::id>();
  auto superseded = std::make_shared<std::thread::id>();
  std::optional<Answer> kept;
  {
    QObject receiver;
    worker.run(&receiver, QStringLiteral("count"), answerFreedOn(gone), [](Result<Answer>) {});
  }
  // Superseded while it runs: its answer is made, and dropped.
  std::atomic_bool started{false}, release{false};
  worker.run(
      &later, QStringLiteral("count"),
      [&started, &release, make = answerFreedOn(superseded)](ReadContext& c) {
        started = true;
        while (!release.load()) QThread::msleep(1);
        return make(c);
      },
      [](Result<Answer>) {});
  ASSERT_TRUE(waitUntil([&] { return started.load(); }));
  worker.run(&later, QStringLiteral("count"), [](ReadContext&) { return Answer{}; }, [](Result<Answer>) {});
  release = true;
  worker.run(&keeps, QStringLiteral("count"), answerFreedOn(delivered),
             [&kept](Result<Answer> r) { kept = r.data(); });
  ASSERT_TRUE(waitUntil([&] { return worker.pendingJobs() == 0 && kept.has_value(); }));
  // The worker frees released answers as its loop goes round: another job
  // makes sure it has.
  bool fenced = false;
  worker.run(&keeps, QStringLiteral("fence"), [](ReadContext&) { return 0; }, [&fenced](Result<int>) { fenced = true; });
  ASSERT_TRUE(waitUntil([&] { return fenced; }));
  ASSERT_TRUE(waitUntil([&] { return *gone != std::thread::id() && *superseded != std::thread::id(); }));
  EXPECT_NE(*gone, ui);
  EXPECT_NE(*superseded, ui);
  kept.reset();  // the delivered answer is the receiver's, freed where it lets go
  EXPECT_EQ(*delivered, ui);
}

TEST(ReadWorker, JobsReadOnlyAndErrorsComeBackAsFailures) {
  DbFile file;
  auto db = file.open();
  saveSale(*db, 1, 5);
  ReadWorker worker(db->filePath());
  QObject receiver;

  struct Case {
    const char* name;
    std::function<qint64(ReadContext&)> work;
    QString expected;  // value as text, or the error's toString
  };
  const QList<Case> cases = {
      {"reads the writer's committed rows", [](ReadContext& c) { return totals(c.db()).sales; }, QStringLiteral("1")},
      {"a write is refused", [](ReadContext& c) { return c.db().run(QStringLiteral("DELETE FROM \"Transaction\"")); },
       QStringLiteral("DatabaseException(error)")},
      {"a write transaction is refused",
       [](ReadContext& c) {
         c.db().transaction([&] { c.db().run(QStringLiteral("DELETE FROM \"Transaction\"")); });
         return qint64(0);
       },
       QStringLiteral("DatabaseException(error)")},
      {"a thrown error", [](ReadContext&) -> qint64 { throw MessageException(QStringLiteral("broken")); },
       QStringLiteral("broken")},
  };
  for (const Case& c : cases) {
    std::optional<Result<qint64>> answer;
    worker.run(&receiver, QString::fromLatin1(c.name), c.work, [&](Result<qint64> r) { answer = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << c.name;
    const QString got = answer->isSuccess() ? QString::number(answer->data()) : answer->error().toString();
    EXPECT_EQ(got, c.expected) << c.name;
  }
  EXPECT_EQ(totals(*db).sales, 1);
}

TEST(ReadWorker, ProgressArrivesBeforeTheAnswerAndAMissingFileFails) {
  DbFile file;
  auto db = file.open();
  ReadWorker worker(db->filePath());
  QObject receiver;
  QList<qint64> steps;
  bool answered = false;
  bool progressAfterAnswer = false;
  worker.run(
      &receiver, QStringLiteral("count"),
      [](ReadContext& c) {
        for (qint64 i = 1; i <= 4; ++i) {
          c.progress(i, 4);
          QThread::msleep(60);
        }
        return 4;
      },
      [&](Result<int> r) { answered = r.isSuccess(); },
      [&](qint64 done, qint64 total) {
        if (answered) progressAfterAnswer = true;
        if (total == 4) steps << done;
      });
  ASSERT_TRUE(waitUntil([&] { return answered; }));
  EXPECT_FALSE(progressAfterAnswer);
  ASSERT_FALSE(steps.isEmpty());
  EXPECT_EQ(steps.last(), 4);

  ReadWorker nowhere(file.folder() + QStringLiteral("/missing.db"));
  std::optional<Result<int>> failed;
  nowhere.run(
      nullptr, QStringLiteral("x"), [](ReadContext& c) { return int(totals(c.db()).sales); },
      [&](Result<int> r) { failed = std::move(r); });
  ASSERT_TRUE(waitUntil([&] { return failed.has_value(); }));
  EXPECT_TRUE(failed->isFailure());
  EXPECT_FALSE(QFileInfo::exists(file.folder() + QStringLiteral("/missing.db")));
}

QString journalMode(const QString& path) {
  AppDatabase raw;
  if (raw.openWithoutSchema(path).isFailure()) return {};
  return raw.selectOne(QStringLiteral("PRAGMA journal_mode"))->value(QStringLiteral("journal_mode")).toString();
}

TEST(StoreFileJournal, AcceptedFilesTurnToWalAndANewerOneIsLeftAlone) {
  struct Case {
    const char* name;
    int version;  // 0: no file yet
    bool opens;
    bool backToDelete = false;  // a current file once in WAL, switched back by another program
  };
  for (const Case& c :
       {Case{"fresh", 0, true}, Case{"older", 30, true}, Case{"current", kSchemaVersion, true},
        Case{"current, back in delete mode", kSchemaVersion, true, true}, Case{"newer", kSchemaVersion + 1, false}}) {
    DbFile file;
    if (c.backToDelete) {
      {
        AppDatabase first;
        ASSERT_TRUE(first.openAt(file.path()).isSuccess());
      }
      ASSERT_EQ(journalMode(file.path()), QStringLiteral("wal"));
      file.script(QStringLiteral("PRAGMA journal_mode = DELETE;"));
      ASSERT_EQ(journalMode(file.path()), QStringLiteral("delete"));
    } else if (c.version == kSchemaVersion + 1)
      file.script(QStringLiteral("CREATE TABLE \"Later\" (x); PRAGMA user_version = %1;").arg(c.version));
    else if (c.version > 0)
      file.makeVersion(c.version);
    const QByteArray before = test::fileBytes(file.path());
    {
      AppDatabase db;
      EXPECT_EQ(db.openAt(file.path()).isSuccess(), c.opens) << c.name;
    }
    if (c.opens) {
      EXPECT_EQ(journalMode(file.path()), QStringLiteral("wal")) << c.name;
    } else {
      EXPECT_EQ(test::fileBytes(file.path()), before) << c.name;
      EXPECT_FALSE(QFileInfo::exists(file.path() + QStringLiteral("-wal"))) << c.name;
      EXPECT_EQ(journalMode(file.path()), QStringLiteral("delete")) << c.name;
    }
  }
}

TEST(StoreFileJournal, TheStoreConnectionReadsWithItsLargePageCacheFromTheFirstStatement) {
  DbFile file;
  {
    AppDatabase first;
    ASSERT_TRUE(first.openAt(file.path()).isSuccess());
  }
  for (bool readOnly : {false, true}) {
    AppDatabase db;
    ASSERT_TRUE((readOnly ? db.openReadOnly(file.path()) : db.openAt(file.path())).isSuccess());
    EXPECT_EQ(db.selectOne(QStringLiteral("PRAGMA cache_size"))->value(QStringLiteral("cache_size")).toLongLong(),
              -65536)
        << readOnly;
  }
}

TEST(StoreFileJournal, SidecarsAreListedAndDeletedWithTheFile) {
  DbFile file;
  auto db = file.open();
  saveSale(*db, 1, 5);
  // An open WAL connection keeps both sidecars.
  const QStringList open = databaseFiles(file.path());
  EXPECT_EQ(open,
            (QStringList{file.path() + QStringLiteral("-wal"), file.path() + QStringLiteral("-shm"), file.path()}));
  EXPECT_TRUE(db->checkpoint().isSuccess());
  EXPECT_EQ(QFileInfo(file.path() + QStringLiteral("-wal")).size(), 0);
  db->close();

  QFile stale(file.path() + QStringLiteral("-journal"));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  QFile wal(file.path() + QStringLiteral("-wal"));
  ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
  wal.write("stale");
  wal.close();
  EXPECT_TRUE(removeDatabaseFiles(file.path()));
  EXPECT_TRUE(databaseFiles(file.path()).isEmpty());
  EXPECT_TRUE(removeDatabaseFiles(file.path())) << "nothing left to delete is not a failure";
}

// Pushes on one connection and an import holding the file on another keep the
// WAL growing, so the checkpointer copies and restarts it all the while; every
// read the worker starts meanwhile still answers.
TEST(ReadWorker, ReadsAnswerWhileWritersAndTheCheckpointerRun) {
  DbFile file;
  auto db = file.open();
  const QString path = db->filePath();
  std::atomic<bool> stop{false};
  std::atomic<int> commits{0};
  const QString filler(3000, QLatin1Char('x'));
  // Another connection's small commits, as pushes are applied.
  std::thread pushes([&] {
    AppDatabase writer;
    if (writer.openWriter(path).isFailure()) return;
    qint64 id = 1'000'000;
    while (!stop) {
      try {
        writer.transaction([&] {
          for (int i = 0; i < 40; ++i)
            writer.run(QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, description) VALUES (?, 'p', ?)"),
                       {++id, filler});
        });
        ++commits;
      } catch (...) {
      }
    }
  });
  // A long import: the file is held between batches, as a sheet is read.
  std::thread import([&] {
    qint64 id = 5'000'000;
    while (!stop) {
      try {
        LongWrite write(path);
        write.begin();
        for (int batch = 0; batch < 5 && !stop; ++batch) {
          write.db().transaction([&] {
            for (int i = 0; i < 200; ++i)
              write.db().run(
                  QStringLiteral("INSERT INTO \"Transaction\" (id, createdById, description) VALUES (?, 'i', ?)"),
                  {++id, filler});
          });
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        write.commit();
      } catch (...) {
      }
    }
  });

  ReadWorker worker(path);
  QObject receiver;
  int answered = 0;
  QStringList failures;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 4000) {
    std::optional<Result<qint64>> answer;
    worker.run(
        &receiver, QStringLiteral("count"),
        [](ReadContext& c) {
          return c.db().selectOne(QStringLiteral("SELECT count(*) AS n FROM \"Transaction\""))->value(
              QStringLiteral("n")).toLongLong();
        },
        [&](Result<qint64> r) { answer = std::move(r); });
    if (!waitUntil([&] { return answer.has_value(); })) break;
    ++answered;
    if (answer->isFailure()) failures << answer->error().toString() + QLatin1Char(' ') + answer->error().message;
  }
  stop = true;
  pushes.join();
  import.join();
  EXPECT_GT(commits.load(), 10);
  EXPECT_GT(answered, 20);
  EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << answered << ": "
                                  << failures.mid(0, 5).join(QStringLiteral(" | ")).toStdString();
}

// A job superseded while its statement runs is stopped by an interrupt: that
// is no failure to log, while a real failure's log names SQLite's own error.
TEST(ReadWorker, ASupersededReadIsNotLoggedAndAFailureNamesTheSqliteError) {
  DbFile file;
  auto db = file.open();
  saveSale(*db, 1, 5);
  ReadWorker worker(db->filePath());
  QObject receiver;
  QStringList logged;
  setLogSink([&logged](LogLevel, const QString& text) { logged << text; });

  // A repository's call: it logs its own failure, as the history's search does.
  const auto logging = [](ReadContext& c, const QString& sql) -> qint64 {
    const Result<QList<RowMap>> rows = c.db().query(sql);
    if (rows.isFailure()) {
      logDatabaseFailure(QStringLiteral("search"), rows.error());
      throw ErrorException(rows.error());
    }
    return qint64(rows.data().size());
  };
  std::atomic<bool> started{false};
  auto stoppedKind = std::make_shared<std::optional<Error>>();
  worker.run(
      &receiver, QStringLiteral("history"),
      [&started, stoppedKind, logging](ReadContext& c) {
        started = true;
        try {
          return logging(c, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                           "SELECT count(*) FROM n"));
        } catch (...) {
          *stoppedKind = Error::fromCurrentException();
          throw;
        }
      },
      [](Result<qint64>) { ADD_FAILURE() << "a superseded answer arrived"; });
  ASSERT_TRUE(waitUntil([&] { return started.load(); }));
  QThread::msleep(20);  // the endless statement is running
  std::optional<Result<qint64>> newer;
  worker.run(
      &receiver, QStringLiteral("history"),
      [logging](ReadContext& c) { return logging(c, QStringLiteral("SELECT * FROM \"Transaction\"")); },
      [&](Result<qint64> r) { newer = std::move(r); });
  ASSERT_TRUE(waitUntil([&] { return newer.has_value(); }));
  ASSERT_TRUE(newer->isSuccess());
  EXPECT_EQ(newer->data(), 1);
  ASSERT_TRUE(stoppedKind->has_value());
  EXPECT_TRUE((*stoppedKind)->is(DatabaseError::interrupted)) << (*stoppedKind)->toString().toStdString();
  EXPECT_TRUE(logged.isEmpty()) << logged.join(QStringLiteral(" | ")).toStdString();

  std::optional<Result<qint64>> broken;
  worker.run(
      &receiver, QStringLiteral("broken"),
      [logging](ReadContext& c) { return logging(c, QStringLiteral("SELECT * FROM \"NoSuchTable\"")); },
      [&](Result<qint64> r) { broken = std::move(r); });
  ASSERT_TRUE(waitUntil([&] { return broken.has_value(); }));
  setLogSink({});
  ASSERT_EQ(logged.size(), 1);
  EXPECT_TRUE(logged.first().startsWith(QStringLiteral("search: DatabaseException(error) no such table")))
      << logged.first().toStdString();
  EXPECT_TRUE(logged.first().contains(QStringLiteral("(SQLite 1)"))) << logged.first().toStdString();
}

TEST(ReadWorker, KilledDuringAReadLeavesAnIntactFile) {
  DbFile file;
  {
    auto db = file.open();
    for (int i = 1; i <= 50; ++i) saveSale(*db, i, 3);
  }
  for (int round = 0; round < 3; ++round) {
    QProcess child;
    child.start(test::builtProgram(QStringLiteral("data_read_crash_child")), {file.path()});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForReadyRead(20000)) << "the child did not start";
    QTest::qWait(100 + 150 * round);  // the kill lands at another point of the reads and writes each round
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();

    AppDatabase db;
    ASSERT_TRUE(db.openAt(file.path()).isSuccess());
    EXPECT_EQ(db.selectOne(QStringLiteral("PRAGMA integrity_check"))->value(QStringLiteral("integrity_check")),
              QStringLiteral("ok"));
    const Totals t = totals(db);
    EXPECT_EQ(t.headerSum, t.lineSum) << "a sale is stored whole or not at all";
    EXPECT_GE(t.sales, 50);
  }
}

}  // namespace
}  // namespace pos
