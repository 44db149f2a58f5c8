#pragma once
// A long write a screen waits for: the work runs on a long-write worker
// (runLongWrite, data/platform/threads.h) inside one LongWrite
// (data/db/app_database.h) on a connection of its own, so the window keeps
// painting while the rows are written. It is committed whole, or cancelled or
// failed and rolled back whole; while it runs every other writer of the file
// is refused with busy.
//
// The work reports through LongWriteSteps::report(done, total), which answers
// false once the runner is cancelled: the work then throws (its own kind of
// "cancelled"). Progress and the answer come on the thread that made the
// runner, from its event loop; progress is thinned to the latest count.
//
// Make it with new and no parent: it deletes itself after its answer, so
// whoever started it may go away meanwhile (cancel() first). Destroying a
// running runner cancels it and returns at once: the work rolls back on its
// worker, which holds the file until then (another long write meanwhile is
// refused busy), and no answer comes.

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "data/db/app_database.h"
#include "data/platform/threads.h"
#include "data/result.h"

namespace pos {

// What the work sees of its runner, on the worker.
class LongWriteSteps {
 public:
  virtual ~LongWriteSteps() = default;
  // The work's progress in its own units; false once cancelled.
  virtual bool report(qint64 done, qint64 total) = 0;
  virtual bool cancelled() const = 0;
};

template <typename T>
class LongWriteRunner : public QObject {
 public:
  // Runs inside the begun LongWrite, on its connection; commit follows.
  using Work = std::function<T(AppDatabase& db, LongWriteSteps& steps)>;
  using Done = std::function<void(Result<T>)>;
  using Progress = std::function<void(qint64 done, qint64 total)>;

  // What follows the commit before the answer. copyLog: the log is copied
  // into the file on the worker. answer: the answer goes at once; the commit
  // has waited for its own flush, and the file's checkpointer copies the log
  // off every writer's thread (data/db/app_database.cpp).
  enum class AfterCommit { copyLog, answer };

  LongWriteRunner(QString filePath, Work work, Done done, Progress progress = {}, QObject* parent = nullptr)
      : LongWriteRunner(std::move(filePath), std::move(work), std::move(done), std::move(progress), AfterCommit::copyLog,
                        parent) {}
  LongWriteRunner(QString filePath, Work work, Done done, Progress progress, AfterCommit after,
                  QObject* parent = nullptr)
      : QObject(parent), shared_(std::make_shared<Shared>(this)), done_(std::move(done)), progress_(std::move(progress)) {
    (void)runLongWrite([shared = shared_, path = std::move(filePath), w = std::move(work), after]() mutable {
      run(*shared, path, w, after);
    });
  }
  // Cancels without waiting: the work stops at its next step and rolls back
  // on its worker, which owns what it needs; no answer comes.
  ~LongWriteRunner() override { shared_->leave(); }

  // The answer then is the work's "cancelled" failure, unless it had committed.
  void cancel() { shared_->stop = true; }
  bool isRunning() const { return running_; }

 private:
  // What the worker and the runner share: the worker holds it to its end,
  // and reaches the runner only while the runner is there.
  struct Shared : LongWriteSteps {
    explicit Shared(LongWriteRunner* runner) : owner(runner) {}
    bool report(qint64 done, qint64 total) override {
      doneCount = done;
      totalCount = total;
      // One delivery in flight at a time: the owner sees the latest count.
      if (!progressPosted.exchange(true)) post([](LongWriteRunner& r) { r.deliverProgress(); });
      return !stop.load();
    }
    bool cancelled() const override { return stop.load(); }
    // Queued to the runner's thread; dropped once the runner is gone (Qt
    // discards the events of a deleted receiver).
    template <typename Fn>
    void post(Fn fn) {
      std::lock_guard lock(mutex);
      if (!owner) return;
      LongWriteRunner* to = owner;
      QMetaObject::invokeMethod(to, [to, fn = std::move(fn)]() mutable { fn(*to); }, Qt::QueuedConnection);
    }
    void leave() {
      std::lock_guard lock(mutex);
      stop = true;
      owner = nullptr;
    }

    std::atomic_bool stop{false};
    std::atomic<qint64> doneCount{0};
    std::atomic<qint64> totalCount{0};
    std::atomic_bool progressPosted{false};
    std::mutex mutex;  // held only while posting, never for a step
    LongWriteRunner* owner;
  };

  static void run(Shared& shared, const QString& path, Work& work, AfterCommit after) {
    Result<T> result = guarded([&] {
      LongWrite write(path);
      write.begin();
      T outcome = work(write.db(), shared);
      write.commit();
      if (after == AfterCommit::answer) return outcome;
      // The big WAL goes into the file here, not in the till's next commit.
      try {
        write.db().exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
      } catch (...) {
      }
      return outcome;
    });
    shared.post([result = std::move(result)](LongWriteRunner& r) mutable {
      r.running_ = false;
      r.deliverProgress();
      auto done = std::move(r.done_);
      r.deleteLater();
      if (done) done(std::move(result));
    });
  }

  void deliverProgress() {
    shared_->progressPosted = false;
    if (progress_ && shared_->totalCount > 0) progress_(shared_->doneCount, shared_->totalCount);
  }

  std::shared_ptr<Shared> shared_;
  Done done_;
  Progress progress_;
  bool running_ = true;
};

}  // namespace pos
