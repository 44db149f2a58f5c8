#include "lan/sync/lan_push_writer.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

#include <QFile>
#include <QPromise>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "data/db/app_database.h"
#include "lan/sync/sync_change_log.h"

namespace pos {

struct LanPushWriter::Job {
  PushSender sender;
  PushRequest request;
  LogContexts contexts;
  QPromise<PushApplyResult> promise;
};

LanPushWriter::LanPushWriter(QString filePath, std::shared_ptr<const LanRowMerge> merge,
                             std::shared_ptr<const Clock> clock)
    : filePath_(std::move(filePath)),
      merge_(std::move(merge)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      thread_([this] { loop(); }) {}

LanPushWriter::~LanPushWriter() {
  std::deque<std::unique_ptr<Job>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  wake_.notify_all();
  thread_.join();
  // Never applied: the devices were not acknowledged and send them again.
  for (auto& job : dropped) {
    job->promise.future().cancel();
    job->promise.finish();
  }
}

QFuture<PushApplyResult> LanPushWriter::apply(PushSender sender, PushRequest request, LogContexts contexts) {
  auto job = std::make_unique<Job>();
  job->sender = std::move(sender);
  job->request = std::move(request);
  job->contexts = std::move(contexts);
  job->promise.start();
  QFuture<PushApplyResult> future = job->promise.future();
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return future;
}

namespace {

#ifndef Q_OS_WIN
// The connection's commits do not wait for the disk while they hold the
// file's write lock (the till's connection would wait for that lock just as
// long); the log is flushed right after, before any device is answered.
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
constexpr bool kFlushAfterCommit = false;
void flushLog(const QString&) {}
#endif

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

void LanPushWriter::loop() {
  // Made, used and closed on this thread: the connection belongs to it.
  std::unique_ptr<AppDatabase> db;
  std::unique_ptr<SyncChangeLog> log;
  for (;;) {
    std::vector<std::unique_ptr<Job>> group;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) break;
      while (!jobs_.empty() && group.size() < size_t(kGroupLimit)) {
        group.push_back(std::move(jobs_.front()));
        jobs_.pop_front();
      }
    }
    std::vector<std::optional<PushApplyResult>> results(group.size());
    std::vector<std::exception_ptr> failures(group.size());
    std::exception_ptr groupFailure;
    try {
      if (!db) {
        auto opened = std::make_unique<AppDatabase>();
        const Result<Unit> r = opened->openWriter(filePath_);
        if (r.isFailure()) throw DatabaseException(DatabaseError::error, r.error().toString());
        if (kFlushAfterCommit) opened->exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        db = std::move(opened);
        log = std::make_unique<SyncChangeLog>(*db, clock_, merge_);
      }
      // The batches that waited together share one commit and its flush;
      // each is a savepoint of its own, so a batch that fails leaves the
      // others as they were.
      db->transaction([&] {
        for (size_t i = 0; i < group.size(); ++i) {
          db->logContexts() = group[i]->contexts;
          try {
            results[i] = log->applyPushed(group[i]->sender, group[i]->request);
          } catch (...) {
            failures[i] = std::current_exception();
            if (isHostFault(failures[i])) throw;
          }
        }
      });
      if (kFlushAfterCommit) flushLog(db->filePath());
    } catch (...) {
      groupFailure = std::current_exception();
      // Only a busy file leaves the connection as good as it was; after
      // anything else the next group starts on a new one.
      bool busy = false;
      try {
        throw;
      } catch (const DatabaseException& e) {
        busy = e.kind() == DatabaseError::busy;
      } catch (...) {
      }
      if (!busy) {
        log.reset();
        db.reset();
      }
    }
    // Answered only now: what the commit stored is on the disk.
    for (size_t i = 0; i < group.size(); ++i) {
      QPromise<PushApplyResult>& promise = group[i]->promise;
      if (groupFailure)
        promise.setException(groupFailure);
      else if (failures[i])
        promise.setException(failures[i]);
      else
        promise.addResult(*results[i]);
      promise.finish();
    }
  }
  log.reset();
  db.reset();
}

}  // namespace pos
