// The single instance with real processes: the probe program starts exactly
// as the host does (lock file, local socket, window shown at the first frame)
// in a private runtime folder.

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include "support/test_paths.h"

namespace {

// Each test gets its own temporary folder for the lock key, the sockets and the event file, so
// neither another test nor an application running on the machine can disturb the outcome. Tests
// learn what the probes did from the event file and the exit codes.
class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    runtime_ = dir_.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime_);
    // A runtime folder has to belong to its user alone (mode 0700); Qt warns about looser
    // permissions.
    QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    events_ = dir_.filePath(QStringLiteral("events.txt"));
  }
  // Probes are started with a quit time of up to a minute, so a test may end while some still run.
  // Waiting after the kill makes sure none is still writing when the folder is removed.
  void TearDown() override {
    for (auto& p : procs_) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }

  // Without a key, all probes of a test share the "data" path and so compete for one instance. The
  // returned pointer is owned by procs_ and stays valid as the vector grows, because only the
  // unique_ptr moves.
  QProcess* start(const QString& tag, int waitMs, int showDelayMs, int quitAfterMs, const QString& key = {}) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    // The instance's socket is made in the temporary folder: a probe killed
    // by the test leaves it in the test's own.
    env.insert(QStringLiteral("TMPDIR"), dir_.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(pos::test::builtProgram(QStringLiteral("host_probe")),
             {QStringLiteral("--key"), key.isEmpty() ? dir_.filePath(QStringLiteral("data")) : key,
              QStringLiteral("--tag"), tag, QStringLiteral("--events"), events_, QStringLiteral("--wait"),
              QString::number(waitMs), QStringLiteral("--show-delay"), QString::number(showDelayMs),
              QStringLiteral("--quit-after"), QString::number(quitAfterMs)});
    EXPECT_TRUE(p->waitForStarted(5000));
    procs_.push_back(std::move(p));
    return procs_.back().get();
  }

  // A file that does not exist yet reads as no events. Lines stand in the order they were
  // appended, across all probes, which the tests rely on to compare times.
  QStringList events() const {
    QFile f(events_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  // Waits for an event line; false after the time-out.
  bool waitFor(const QString& line, int ms = 15000) const {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      if (events().contains(line)) return true;
      QThread::msleep(20);
    }
    // One last look catches a line written during the final sleep.
    return events().contains(line);
  }

  // Returns -1 if the process is still running after the time-out and -2 if it crashed, so neither
  // can pass for the expected 0.
  static int exitCodeOf(QProcess* p, int ms = 20000) {
    if (!p->waitForFinished(ms)) return -1;
    return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -2;
  }

  // Members are destroyed in reverse order, so the processes go before the folder they use.
  QTemporaryDir dir_;
  QString runtime_;
  QString events_;
  std::vector<std::unique_ptr<QProcess>> procs_;
};

TEST_F(SingleInstance, ASecondStartBringsTheShownWindowForwardAndLeaves) {
  QProcess* first = start(QStringLiteral("A"), 15000, 0, 60000);
  ASSERT_TRUE(waitFor(QStringLiteral("A shown")));
  QProcess* second = start(QStringLiteral("B"), 15000, 0, 60000);
  EXPECT_EQ(exitCodeOf(second), 0);
  EXPECT_TRUE(waitFor(QStringLiteral("A activated")));
  const QStringList seen = events();
  EXPECT_TRUE(seen.contains(QStringLiteral("B exit-other")));
  EXPECT_FALSE(seen.contains(QStringLiteral("B shown")));
  EXPECT_EQ(first->state(), QProcess::Running);
}

// The show delay of 60 s keeps the first window hidden for the whole test. The clock starts before
// the second process does, so the elapsed time includes its launch and cannot fall below the 700
// ms wait if that wait really took place.
TEST_F(SingleInstance, WhileTheFirstIsStillHiddenTheSecondWaitsThenLeaves) {
  start(QStringLiteral("A"), 15000, 60000, 60000);
  ASSERT_TRUE(waitFor(QStringLiteral("A locked")));
  QElapsedTimer clock;
  clock.start();
  QProcess* second = start(QStringLiteral("B"), 700, 0, 60000);
  EXPECT_EQ(exitCodeOf(second), 0);
  EXPECT_GE(clock.elapsed(), 700);
  EXPECT_FALSE(events().contains(QStringLiteral("B locked")));
  EXPECT_FALSE(events().contains(QStringLiteral("A activated")));
}

// The second may wait 10 s, far longer than the 300 ms the first lives, so it must get the lock
// rather than time out.
TEST_F(SingleInstance, AFirstInstanceThatQuitsLetsTheWaitingOneStart) {
  // Hidden and leaving after 300 ms, as after it started an installer.
  QProcess* first = start(QStringLiteral("A"), 15000, 60000, 300);
  ASSERT_TRUE(waitFor(QStringLiteral("A locked")));
  QProcess* second = start(QStringLiteral("B"), 10000, 0, 500);
  EXPECT_EQ(exitCodeOf(first), 0);
  EXPECT_TRUE(waitFor(QStringLiteral("B shown")));
  EXPECT_EQ(exitCodeOf(second), 0);
}

// A killed process cannot clean up after itself. The test waits for its end before the second
// start, so the lock's owner is certainly dead by then.
TEST_F(SingleInstance, ALockLeftByAKilledInstanceCountsAsAbandoned) {
  QProcess* first = start(QStringLiteral("A"), 15000, 60000, 60000);
  ASSERT_TRUE(waitFor(QStringLiteral("A locked")));
  first->kill();
  first->waitForFinished(5000);
  QProcess* second = start(QStringLiteral("B"), 5000, 0, 300);
  EXPECT_TRUE(waitFor(QStringLiteral("B shown")));
  EXPECT_EQ(exitCodeOf(second), 0);
}

// The wait of 300 ms is shorter than the winner's life of 1000 ms, so the loser normally gives up
// while the winner still runs. Each round has its own key and tags, so nothing left by an earlier
// round counts.
TEST_F(SingleInstance, TwoSimultaneousStartsLeaveExactlyOneRunning) {
  for (int round = 0; round < 20; ++round) {
    const QString key = dir_.filePath(QStringLiteral("round%1").arg(round));
    const QString a = QStringLiteral("A%1").arg(round), b = QStringLiteral("B%1").arg(round);
    QProcess* pa = start(a, 300, 0, 1000, key);
    QProcess* pb = start(b, 300, 0, 1000, key);
    EXPECT_EQ(exitCodeOf(pa), 0);
    EXPECT_EQ(exitCodeOf(pb), 0);
    const QStringList seen = events();
    const qsizetype lockedA = seen.indexOf(a + QStringLiteral(" locked"));
    const qsizetype lockedB = seen.indexOf(b + QStringLiteral(" locked"));
    EXPECT_TRUE(lockedA >= 0 || lockedB >= 0) << "round " << round;
    // On a loaded machine the second may start only after the first has left;
    // then it rightly takes the lock. Never may both hold it at once.
    if (lockedA >= 0 && lockedB >= 0) {
      // If both took the lock, the earlier holder's "left" must stand before the later "locked".
      // With A locked at index 4, A left at 7 and B locked at 9, the round passes; without the 7,
      // or with it after the 9, both held the lock.
      const QString first = lockedA < lockedB ? a : b;
      const qsizetype left = seen.indexOf(first + QStringLiteral(" left"));
      EXPECT_TRUE(left >= 0 && left < std::max(lockedA, lockedB)) << "round " << round << " both held the lock";
    }
  }
}

// Different keys mean different locks, so both windows show although each probe would run for 60
// s.
TEST_F(SingleInstance, OtherDataFoldersRunApart) {
  start(QStringLiteral("A"), 15000, 0, 60000, dir_.filePath(QStringLiteral("one")));
  start(QStringLiteral("B"), 15000, 0, 60000, dir_.filePath(QStringLiteral("two")));
  EXPECT_TRUE(waitFor(QStringLiteral("A shown")));
  EXPECT_TRUE(waitFor(QStringLiteral("B shown")));
}

}  // namespace
