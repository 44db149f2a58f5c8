#include "lan/sync/lan_push_writer.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

#include <QFile>
#include <QPromise>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "data/db/app_database.h"
#include "lan/sync/sync_change_log.h"

namespace pos {

namespace {

#ifndef Q_OS_WIN
// The connection's commits do not wait for the disk while they hold the
// file's write lock (the till's connection would wait for that lock just as
// long); the log is flushed after, before any device is answered.
constexpr bool kFlushAfterCommit = true;

void flushLog(const QString& filePath) {
  const QByteArray wal = QFile::encodeName(filePath + QStringLiteral("-wal"));
  const int fd = ::open(wal.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw DatabaseException(DatabaseError::error, QStringLiteral("The store file's log cannot be flushed"));
  const int rc = ::fdatasync(fd);
  ::close(fd);
  if (rc != 0) throw DatabaseException(DatabaseError::error, QStringLiteral("The store file's log was not flushed"));
}
#else
// The commits wait for the disk themselves.
constexpr bool kFlushAfterCommit = false;
void flushLog(const QString&) {}
#endif

using SteadyClock = std::chrono::steady_clock;

qint64 microsecondsFrom(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

// Noted only once someone asked for them (the program never does), and a
// bounded number between two asks.
std::atomic<bool> timingsAsked{false};
constexpr size_t kMostTimings = 100000;
std::mutex timingsMutex;
LanPushWriter::Timings& timings() {
  static LanPushWriter::Timings t;
  return t;
}

// A long write held the file: nothing of the batch was stored.
bool isBusy(const std::exception_ptr& failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const DatabaseException& e) {
    return e.kind() == DatabaseError::busy;
  } catch (...) {
  }
  return false;
}

// A failure of the host's own (the file, the disk, a lock), after which the
// group's transaction cannot be trusted; anything else is the batch's own.
bool isHostFault(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const DatabaseException& e) {
    return e.kind() == DatabaseError::busy || e.kind() == DatabaseError::error || e.kind() == DatabaseError::corrupt;
  } catch (...) {
  }
  return false;
}

}  // namespace

struct LanPushWriter::Job {
  PushSender sender;
  PushRequest request;
  LogContexts contexts;
  QPromise<PushApplyResult> promise;
  std::optional<PushApplyResult> result;
  std::exception_ptr failure;
  SteadyClock::time_point handedAt, takenAt, committedAt;
};

struct LanPushWriter::Connection {
  std::unique_ptr<AppDatabase> db;
  std::unique_ptr<SyncChangeLog> log;  // on db; goes first
};

LanPushWriter::LanPushWriter(QString filePath, std::shared_ptr<const LanRowMerge> merge,
                             std::shared_ptr<const Clock> clock, FlushLog flush, int longWriteWaitMs)
    : filePath_(std::move(filePath)),
      merge_(std::move(merge)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      longWriteWait_(std::max(0, longWriteWaitMs)),
      flush_(flush ? std::move(flush) : kFlushAfterCommit ? FlushLog(&flushLog) : FlushLog()) {
  if (flush_)
    for (int i = 0; i < kFlushers; ++i) flushers_.emplace_back([this] { flushLoop(); });
  thread_ = std::thread([this] { loop(); });
}

LanPushWriter::~LanPushWriter() {
  std::deque<std::unique_ptr<Job>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  wake_.notify_all();
  thread_.join();
  // What the writer committed is flushed and answered before the end.
  {
    std::lock_guard lock(flushMutex_);
    writerDone_ = true;
  }
  flushWake_.notify_all();
  for (std::thread& flusher : flushers_) flusher.join();
  // Never applied: the devices were not acknowledged and send them again.
  for (auto& job : dropped) {
    job->promise.future().cancel();
    job->promise.finish();
  }
}

LanPushWriter::Timings LanPushWriter::takeTimings() {
  timingsAsked = true;
  std::lock_guard lock(timingsMutex);
  return std::exchange(timings(), Timings{});
}

int LanPushWriter::queued() const {
  std::lock_guard lock(mutex_);
  return int(jobs_.size());
}

QFuture<PushApplyResult> LanPushWriter::apply(PushSender sender, PushRequest request, LogContexts contexts) {
  auto job = std::make_unique<Job>();
  job->sender = std::move(sender);
  job->request = std::move(request);
  job->contexts = std::move(contexts);
  job->handedAt = SteadyClock::now();
  job->promise.start();
  QFuture<PushApplyResult> future = job->promise.future();
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return future;
}

// Writes the jobs in one transaction; each job gets its result or its
// failure, none answered yet (nor flushed). False when the whole group
// failed (nothing of it stored) for a reason of the host's own other than busy.
bool LanPushWriter::writeGroup(Connection& c, const std::vector<Job*>& group) {
  std::vector<std::optional<PushApplyResult>> results(group.size());
  std::vector<std::exception_ptr> failures(group.size());
  try {
    if (!c.db) {
      auto opened = std::make_unique<AppDatabase>();
      const Result<Unit> r = opened->openWriter(filePath_);
      if (r.isFailure()) throw DatabaseException(DatabaseError::error, r.error().toString());
      if (flush_) opened->exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
      c.db = std::move(opened);
      c.log = std::make_unique<SyncChangeLog>(*c.db, clock_, merge_);
    }
    // Each batch is a savepoint of its own, so a batch that fails leaves the
    // others as they were.
    c.db->transaction([&] {
      for (size_t i = 0; i < group.size(); ++i) {
        c.db->logContexts() = group[i]->contexts;
        try {
          results[i] = c.log->applyPushed(group[i]->sender, group[i]->request);
        } catch (...) {
          failures[i] = std::current_exception();
          if (isHostFault(failures[i])) throw;
        }
      }
    });
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    bool busy = false;
    try {
      throw;
    } catch (const DatabaseException& e) {
      busy = e.kind() == DatabaseError::busy;
    } catch (...) {
    }
    // Only a busy file leaves the connection as good as it was; after
    // anything else the next group starts on a new one.
    if (!busy) {
      c.log.reset();
      c.db.reset();
    }
    if (!busy && group.size() > 1) return false;
    for (Job* job : group) job->failure = failure;
    return true;
  }
  for (size_t i = 0; i < group.size(); ++i) {
    group[i]->result = results[i];
    group[i]->failure = failures[i];
  }
  return true;
}

void LanPushWriter::answer(const std::vector<std::unique_ptr<Job>>& group) {
  for (const auto& job : group) {
    if (job->failure)
      job->promise.setException(job->failure);
    else
      job->promise.addResult(*job->result);
    job->promise.finish();
  }
}

void LanPushWriter::waitOutLongWrite(std::unique_lock<std::mutex>& lock,
                                     std::chrono::steady_clock::time_point until) {
  // A look every few milliseconds: the batches go in soon after the long
  // write's commit, and a stop is seen at once (apply() and the destructor wake us).
  while (!stopping_ && LongWrite::holds(filePath_) && std::chrono::steady_clock::now() < until)
    wake_.wait_for(lock, std::chrono::milliseconds(2));
}

void LanPushWriter::loop() {
  // Made, used and closed on this thread: the connection belongs to it.
  Connection connection;
  for (;;) {
    std::vector<std::unique_ptr<Job>> taken;
    std::chrono::steady_clock::time_point until;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) break;
      // The batches that come during the wait join the group.
      until = std::chrono::steady_clock::now() + longWriteWait_;
      waitOutLongWrite(lock, until);
      if (stopping_) break;
      while (!jobs_.empty() && taken.size() < size_t(kGroupLimit)) {
        taken.push_back(std::move(jobs_.front()));
        jobs_.pop_front();
      }
    }
    std::vector<Job*> group;
    const SteadyClock::time_point takenAt = SteadyClock::now();
    for (auto& job : taken) {
      job->takenAt = takenAt;
      group.push_back(job.get());
    }
    for (;;) {
      // A group that failed as a whole is written again batch by batch, so one
      // batch that trips the file cannot hold back the other devices.
      if (!writeGroup(connection, group))
        for (Job* job : group) writeGroup(connection, {job});
      // Busy stored nothing: a long write that began meanwhile is waited out
      // as well, within the same time.
      if (!std::all_of(group.begin(), group.end(), [](const Job* job) { return isBusy(job->failure); }) ||
          std::chrono::steady_clock::now() >= until)
        break;
      {
        std::unique_lock lock(mutex_);
        waitOutLongWrite(lock, until);
        if (stopping_) break;
      }
      for (Job* job : group) job->failure = nullptr;
    }
    const SteadyClock::time_point committedAt = SteadyClock::now();
    for (auto& job : taken) {
      job->request = PushRequest{};  // written: its rows are not needed again
      job->committedAt = committedAt;
    }
    if (!flush_) {
      answer(taken);
      continue;
    }
    // What failed stored nothing and is answered now; what was stored waits
    // for a flush that begins after this commit.
    std::vector<std::unique_ptr<Job>> failed;
    {
      std::lock_guard lock(flushMutex_);
      for (auto& job : taken) (job->failure ? failed : committed_).push_back(std::move(job));
    }
    flushWake_.notify_one();
    answer(failed);
  }
}

// Each flushing thread takes what was committed when it starts its flush;
// an idle one starts at once while another's flush still runs.
void LanPushWriter::flushLoop() {
  for (;;) {
    std::vector<std::unique_ptr<Job>> taken;
    int running = 0;
    {
      std::unique_lock lock(flushMutex_);
      flushWake_.wait(lock, [this] { return writerDone_ || !committed_.empty(); });
      if (committed_.empty()) break;  // the writer is done and all is answered
      taken.swap(committed_);
      running = flushesRunning_++;
    }
    const SteadyClock::time_point begun = SteadyClock::now();
    try {
      flush_(filePath_);
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      for (auto& job : taken) job->failure = failure;
    }
    const SteadyClock::time_point ended = SteadyClock::now();
    {
      std::lock_guard lock(flushMutex_);
      --flushesRunning_;
    }
    if (timingsAsked.load(std::memory_order_relaxed)) {
      std::lock_guard lock(timingsMutex);
      Timings& t = timings();
      if (t.flushBatches.size() < kMostTimings) {
        for (const auto& job : taken) {
          t.queuedUs.push_back(microsecondsFrom(job->handedAt, job->takenAt));
          t.writtenUs.push_back(microsecondsFrom(job->takenAt, job->committedAt));
          t.awaitingFlushUs.push_back(microsecondsFrom(job->committedAt, begun));
          t.flushUs.push_back(microsecondsFrom(begun, ended));
        }
        t.flushBatches.push_back(int(taken.size()));
        t.flushesRunning.push_back(running);
      }
    }
    // Answered only now: what their commits stored is on the disk.
    answer(taken);
  }
}

}  // namespace pos
