#pragma once
// Long reads off the UI thread: one read-only connection to the store file,
// owned by one worker thread. Jobs run there one at a time, each inside one
// read transaction, so a job sees one consistent snapshot of the store while
// the UI thread keeps writing through AppDatabase (the file is in WAL mode).
//
// Threads (data/platform/threads.h, the read worker): run() and cancel() on
// the owner (the UI thread), where `done` and `progress` arrive too. The
// job's `work` gets the worker's own connection through ReadContext::db()
// and takes what it needs by value; the connection refuses writes.
//
// One answer per caller: a job is posted for a receiver and a key (for
// example a holder and "statistics"). A newer job of the same receiver and key
// supersedes the older one: the older one is skipped if it has not started,
// told to stop (ReadContext::isCancelled(), and its running statement is
// interrupted) if it has, and its answer and progress are never delivered.
// Answers are also dropped when the receiver has been destroyed.
//
// In the application each scope has one ReadWorker on its store file, made
// after the file is open: scope.readWorker().

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "data/result.h"

namespace pos {

class AppDatabase;

// What a running job sees of the worker.
class ReadContext {
 public:
  virtual ~ReadContext() = default;
  // The read-only connection, inside this job's read transaction.
  virtual AppDatabase& db() = 0;
  // True once the job is superseded, cancelled, or the worker is closing: the
  // job should return soon (its answer is dropped anyway).
  virtual bool isCancelled() const = 0;
  // Reports progress (done of total, in the job's own units). Calls are
  // thinned out; the last one before the answer always arrives first.
  virtual void progress(qint64 done, qint64 total) = 0;
};

class ReadWorker : public QObject {
  Q_OBJECT
 public:
  // Reads the store file at filePath; the connection is opened by the worker
  // on its first job (an open failure is that job's Failure; the next job
  // tries again).
  explicit ReadWorker(const QString& filePath, QObject* parent = nullptr);
  // Tells the running job to stop, drops every waiting job and answer, and
  // waits for the worker thread to end.
  ~ReadWorker() override;

  // The worker of the writing connection's file.
  static std::shared_ptr<ReadWorker> makeFor(const AppDatabase& writer);

  QString filePath() const { return filePath_; }

  // Posts work for receiver (null: the worker itself) under key. work's value (or the error it threw)
  // reaches done as a Result on the owner thread, unless superseded or the
  // receiver is gone. progress receives (done, total) as reported.
  template <typename Work, typename Done>
  void run(QObject* receiver, const QString& key, Work&& work, Done&& done,
           std::function<void(qint64 done, qint64 total)> progress = {});

  // Drops the job of receiver and key, waiting or running, and its answer.
  void cancel(QObject* receiver, const QString& key);

  // Jobs posted and not yet answered or dropped (tests, status).
  int pendingJobs() const { return pending_; }

 signals:
  // Emitted on the owner thread after a job's answer was handled or dropped.
  void jobFinished();

 private:
  struct Job {
    std::function<void(ReadContext&)> work;  // runs on the worker; keeps its answer
    std::function<void()> deliver;           // runs on the owner
    std::function<void(qint64, qint64)> progress;
    QPointer<QObject> receiver;
    QString slot;  // receiver and key
    std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
  };
  void post(QObject* receiver, const QString& key, std::shared_ptr<Job> job);
  void finished(const std::shared_ptr<Job>& job);

  class Thread;
  QString filePath_;
  QHash<QString, std::weak_ptr<Job>> latest_;
  std::unique_ptr<Thread> thread_;
  int pending_ = 0;
};

template <typename Work, typename Done>
void ReadWorker::run(QObject* receiver, const QString& key, Work&& work, Done&& done,
                     std::function<void(qint64, qint64)> progress) {
  using T = std::decay_t<decltype(work(std::declval<ReadContext&>()))>;
  auto job = std::make_shared<Job>();
  auto answer = std::make_shared<std::optional<Result<T>>>();
  job->work = [answer, w = std::forward<Work>(work)](ReadContext& context) mutable {
    try {
      answer->emplace(Result<T>::success(w(context)));
    } catch (...) {
      answer->emplace(Result<T>::failure(Error::fromCurrentException()));
    }
  };
  job->deliver = [answer, d = std::forward<Done>(done)]() mutable {
    if (*answer) d(std::move(**answer));
  };
  job->progress = std::move(progress);
  post(receiver, key, std::move(job));
}

}  // namespace pos
