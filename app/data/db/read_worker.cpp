#include "data/db/read_worker.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <condition_variable>
#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "data/db/app_database.h"
#include "data/platform/log.h"

namespace pos {
namespace {
constexpr qint64 kProgressEveryMs = 50;
// A job's read meeting a busy file (a writer or the checkpointer resetting
// the log's index for a moment) tries again for this long before it fails.
constexpr qint64 kBusyRetryMs = 3000;
}  // namespace

// The worker thread and its queue. Only this class touches the read connection.
class ReadWorker::Thread {
 public:
  using Entry = std::shared_ptr<Job>;

  Thread(ReadWorker* owner, QString filePath) : owner_(owner), filePath_(std::move(filePath)) {
    thread_ = std::thread([this] { loop(); });
  }

  ~Thread() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      for (const Entry& e : queue_) e->cancelled->store(true);
      queue_.clear();
      interruptRunningLocked();
    }
    wake_.notify_all();
    thread_.join();
  }

  void push(Entry job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

  // Lets go of a dropped job's work, and the answer it keeps, here: an
  // answer of ten thousand rows freed on the owner takes a turn of it.
  void release(std::function<void(ReadContext&)> work) {
    {
      std::lock_guard lock(mutex_);
      if (closing_) return;  // freed on the owner, as the thread ends
      releasing_.push_back(std::move(work));
    }
    wake_.notify_one();
  }
  // Marks job cancelled; interrupts its statement when it is the one running.
  void cancel(const Entry& job) {
    std::lock_guard lock(mutex_);
    job->cancelled->store(true);
    if (running_ == job) interruptRunningLocked();
  }

 private:
  class Context : public ReadContext {
   public:
    Context(Thread& t, const Entry& job) : thread_(t), job_(job) {}
    AppDatabase& db() override {
      if (thread_.beginFailure_) std::rethrow_exception(thread_.beginFailure_);
      if (!thread_.db_.isOpen()) throw DatabaseException(DatabaseError::error, thread_.openError_);
      return thread_.db_;
    }
    bool isCancelled() const override { return job_->cancelled->load(); }
    void progress(qint64 done, qint64 total) override {
      if (!job_->progress || isCancelled()) return;
      if (clock_.isValid() && clock_.elapsed() < kProgressEveryMs && done < total) return;
      clock_.start();
      Entry job = job_;
      QMetaObject::invokeMethod(
          thread_.owner_,
          [job, done, total] {
            if (!job->cancelled->load() && job->receiver) job->progress(done, total);
          },
          Qt::QueuedConnection);
    }

   private:
    Thread& thread_;
    Entry job_;
    QElapsedTimer clock_;
  };

  // The one call other threads make on the connection, through the handle
  // published under the lock: never the connection itself, which is this
  // thread's alone, nor a handle being opened or closed.
  void interruptRunningLocked() {
    if (running_ && interruptible_) sqlite3_interrupt(interruptible_);
  }

  bool ensureOpen() {
    if (db_.isOpen()) return true;
    const Result<Unit> opened = db_.openReadOnly(filePath_);
    if (opened.isFailure()) {
      openError_ = opened.error().message.isEmpty() ? opened.error().toString() : opened.error().message;
      return false;
    }
    openError_.clear();
    std::lock_guard lock(mutex_);
    interruptible_ = db_.db();
    return true;
  }

  void closeConnection() {
    {
      std::lock_guard lock(mutex_);
      interruptible_ = nullptr;
    }
    db_.close();
  }

  bool isClosing() {
    std::lock_guard lock(mutex_);
    return closing_;
  }

  // Begins the job's read transaction; the first read after BEGIN fixes the
  // snapshot. A busy file is tried again within kBusyRetryMs; any other
  // failure, or a busy one past the bound, is the job's own (its kind kept).
  bool beginRead(const Context& context) {
    beginFailure_ = nullptr;
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 1;; ++attempt) {
      if (!ensureOpen()) return false;
      bool busy = false;
      try {
        db_.exec(QStringLiteral("BEGIN"));
        db_.select(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
        return true;
      } catch (const DatabaseException& e) {
        beginFailure_ = std::current_exception();
        busy = e.kind() == DatabaseError::busy;
      } catch (...) {
        beginFailure_ = std::current_exception();
      }
      if (!sqlite3_get_autocommit(db_.db())) sqlite3_exec(db_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
      if (!busy) {
        closeConnection();
        return false;
      }
      if (context.isCancelled() || isClosing() || clock.elapsed() >= kBusyRetryMs) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(2 * attempt, 50)));
    }
  }

  // One job inside one read transaction.
  void runJob(const Entry& job) {
    Context context(*this, job);
    const bool reading = beginRead(context);
    job->work(context);
    if (reading && db_.isOpen() && !sqlite3_get_autocommit(db_.db()))
      sqlite3_exec(db_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    beginFailure_ = nullptr;
  }

  void loop() {
    for (;;) {
      Entry job;
      std::vector<std::function<void(ReadContext&)>> released;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return closing_ || !queue_.empty() || !releasing_.empty(); });
        if (closing_) break;
        released.swap(releasing_);
        if (queue_.empty()) continue;  // freed outside the lock, as the loop goes round
        job = std::move(queue_.front());
        queue_.pop_front();
        if (job->cancelled->load()) {
          deliver(job);
          continue;
        }
        running_ = job;
      }
      released.clear();
      runJob(job);
      {
        std::lock_guard lock(mutex_);
        running_.reset();
      }
      deliver(job);
    }
    closeConnection();
  }

  void deliver(const Entry& job) {
    ReadWorker* owner = owner_;
    QMetaObject::invokeMethod(
        owner, [owner, job] { owner->finished(job); }, Qt::QueuedConnection);
  }

  ReadWorker* owner_;
  QString filePath_;
  AppDatabase db_;  // the worker thread's only
  sqlite3* interruptible_ = nullptr;  // db_'s handle while open; under mutex_
  QString openError_;
  std::exception_ptr beginFailure_;  // why the running job has no snapshot
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Entry> queue_;
  std::vector<std::function<void(ReadContext&)>> releasing_;
  Entry running_;
  bool closing_ = false;
  std::thread thread_;
};

namespace {
QString slotOf(const QObject* receiver, const QString& key) {
  return QString::number(reinterpret_cast<quintptr>(receiver), 16) + QLatin1Char('/') + key;
}
}  // namespace

ReadWorker::ReadWorker(const QString& filePath, QObject* parent)
    : QObject(parent), filePath_(filePath), thread_(std::make_unique<Thread>(this, filePath)) {}

ReadWorker::~ReadWorker() { thread_.reset(); }

std::shared_ptr<ReadWorker> ReadWorker::makeFor(const AppDatabase& writer) {
  return std::make_shared<ReadWorker>(writer.filePath());
}

void ReadWorker::post(QObject* receiver, const QString& key, std::shared_ptr<Job> job) {
  if (!receiver) receiver = this;
  job->receiver = receiver;
  // A receiver's older job under the same key is superseded.
  const QString slot = slotOf(receiver, key);
  if (auto older = latest_.value(slot).lock()) thread_->cancel(older);
  latest_.insert(slot, job);
  job->slot = slot;
  ++pending_;
  thread_->push(std::move(job));
}

void ReadWorker::cancel(QObject* receiver, const QString& key) {
  const QString slot = slotOf(receiver ? receiver : this, key);
  if (auto job = latest_.value(slot).lock()) thread_->cancel(job);
}

void ReadWorker::finished(const std::shared_ptr<Job>& job) {
  --pending_;
  if (latest_.value(job->slot).lock() == job) latest_.remove(job->slot);
  if (!job->cancelled->load() && job->receiver) {
    try {
      job->deliver();
    } catch (...) {
      logError(QStringLiteral("A read job's answer failed: ") + Error::fromCurrentException().toString());
    }
  } else {
    // Dropped (superseded, its receiver gone): the answer is freed on the
    // worker. `deliver` goes here first, so that `work` holds it last.
    job->deliver = nullptr;
    job->progress = nullptr;
    thread_->release(std::exchange(job->work, nullptr));
  }
  emit jobFinished();
}

}  // namespace pos
