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
// running runner cancels it and waits for the rollback.

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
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
class LongWriteRunner : public QObject, public LongWriteSteps {
 public:
  // Runs inside the begun LongWrite, on its connection; commit follows.
  using Work = std::function<T(AppDatabase& db, LongWriteSteps& steps)>;
  using Done = std::function<void(Result<T>)>;
  using Progress = std::function<void(qint64 done, qint64 total)>;

  LongWriteRunner(QString filePath, Work work, Done done, Progress progress = {}, QObject* parent = nullptr)
      : QObject(parent), done_(std::move(done)), progress_(std::move(progress)) {
    work_ = runLongWrite(
        [this, path = std::move(filePath), w = std::move(work)]() mutable { run(path, w); });
  }
  ~LongWriteRunner() override {
    cancelled_ = true;
    work_.waitForFinished();
  }

  // The answer then is the work's "cancelled" failure, unless it had committed.
  void cancel() { cancelled_ = true; }
  bool isRunning() const { return running_; }

 private:
  bool report(qint64 done, qint64 total) override {
    done_count_ = done;
    total_count_ = total;
    // One delivery in flight at a time: the owner sees the latest count.
    if (!progressPosted_.exchange(true))
      QMetaObject::invokeMethod(this, [this] { deliverProgress(); }, Qt::QueuedConnection);
    return !cancelled_.load();
  }
  bool cancelled() const override { return cancelled_.load(); }

  void run(const QString& path, Work& work) {
    Result<T> result = guarded([&] {
      LongWrite write(path);
      write.begin();
      T outcome = work(write.db(), *this);
      write.commit();
      // The big WAL goes into the file here, not in the till's next commit.
      try {
        write.db().exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
      } catch (...) {
      }
      return outcome;
    });
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result)]() mutable {
          running_ = false;
          deliverProgress();
          auto done = std::move(done_);
          deleteLater();
          if (done) done(std::move(result));
        },
        Qt::QueuedConnection);
  }

  void deliverProgress() {
    progressPosted_ = false;
    if (progress_ && total_count_ > 0) progress_(done_count_, total_count_);
  }

  Done done_;
  Progress progress_;
  std::atomic_bool cancelled_{false};
  std::atomic<qint64> done_count_{0};
  std::atomic<qint64> total_count_{0};
  std::atomic_bool progressPosted_{false};
  bool running_ = true;
  QFuture<void> work_;
};

}  // namespace pos
