#include "lan/sync/lan_push_writer.h"

#include <QPromise>
#include <exception>
#include <utility>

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

void LanPushWriter::loop() {
  // Made, used and closed on this thread: the connection belongs to it.
  std::unique_ptr<AppDatabase> db;
  std::unique_ptr<SyncChangeLog> log;
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      if (!db) {
        auto opened = std::make_unique<AppDatabase>();
        const Result<Unit> r = opened->openWriter(filePath_);
        if (r.isFailure()) throw DatabaseException(DatabaseError::error, r.error().toString());
        db = std::move(opened);
        log = std::make_unique<SyncChangeLog>(*db, clock_, merge_);
      }
      db->logContexts() = job->contexts;
      job->promise.addResult(log->applyPushed(job->sender, job->request));
    } catch (const DatabaseException& e) {
      job->promise.setException(std::current_exception());
      // Only a busy file leaves the connection as good as it was; after
      // anything else the next batch starts on a new one.
      if (e.kind() != DatabaseError::busy) {
        log.reset();
        db.reset();
      }
    } catch (...) {
      job->promise.setException(std::current_exception());
    }
    job->promise.finish();
  }
  log.reset();
  db.reset();
}

}  // namespace pos
