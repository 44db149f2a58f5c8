#pragma once
// Cloud work off the UI thread (the cloud pool of data/platform/threads.h).
// The work (blocking calls to the document store, auth or file storage) runs
// on the cloud worker pool; its answer is handed to `done` on the UI thread
// through the event loop, and only while the context (an object of the UI
// thread) lives. The work touches no widget and no connection of another
// thread (the UI thread's, the read worker's; an assertion says so): what the
// answer changes locally is done in `done`. The one piece of work that must
// write as it goes, the cloud pull's merge (sync/cloud/cloud_pull_worker.h),
// opens a writer of its own inside the work and closes it there. The future
// ends when the work has (not `done`).
//
//   runCloudCall(this, [store] { return store->get(ref); },
//                [this](const Result<DocumentSnapshot>& r) { show(r); });

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "data/result.h"

namespace pos {

// A stop for cloud work nobody waits for any more (its owner goes at exit).
// A blocking request made by work running under the stop (CloudStopScope, on
// the worker) ends as soon as the stop is set, unanswered, instead of at its
// deadline, and the requests after it do not go out; the work then ends
// quickly with a failure. A write already sent may still be applied by the
// cloud: it is reported as of unknown outcome, as a dropped connection is.
class CloudStop {
 public:
  void stop();
  bool stopped() const;
  // The child is stopped with this one (at once when this one already is).
  void adopt(const std::shared_ptr<CloudStop>& child);
  // Waits until the future has finished (true) or the stop is set (false).
  template <typename T>
  bool waitFor(QFuture<T> future) {
    auto wake = std::make_shared<Wake>();
    (void)future.then(QtFuture::Launch::Sync, [wake](const QFuture<T>&) { wake->ring(); });
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(wake);
    }
    const bool finished = wake->await(*this, [&future] { return future.isFinished(); });
    std::lock_guard lock(mutex_);
    std::erase(waiting_, wake);
    return finished;
  }

 private:
  struct Wake {
    std::mutex mutex;
    std::condition_variable cv;
    bool rung = false;
    void ring();
    bool await(const CloudStop& stop, const std::function<bool()>& done);
  };
  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::vector<std::shared_ptr<Wake>> waiting_;
  std::vector<std::weak_ptr<CloudStop>> children_;
};

// The stop of the work running on this thread, if any. A scope opened inside
// another runs under both: either one ends its waits.
std::shared_ptr<CloudStop> currentCloudStop();
class CloudStopScope {
 public:
  explicit CloudStopScope(std::shared_ptr<CloudStop> stop);
  ~CloudStopScope();
  CloudStopScope(const CloudStopScope&) = delete;
  CloudStopScope& operator=(const CloudStopScope&) = delete;

 private:
  std::shared_ptr<CloudStop> before_;
};

// At most kCloudWorkers calls wait on the network at once.
inline constexpr int kCloudWorkers = 4;
QThreadPool& cloudCallPool();

// The stop every piece of work on the cloud pool runs under.
std::shared_ptr<CloudStop> cloudWorkStop();
// Stops every piece of work on the cloud pool and waits for it to end, which
// is quick since no call waits for the cloud any more; later work runs under
// a new stop. Called before the clients, queues and stores the work uses go
// (a scope's close, a change of clients), so no work outlives them. UI thread.
void stopCloudWork();

// Runs the work on the cloud pool under cloudWorkStop(); every use of the
// pool goes through here.
template <typename Work>
auto runOnCloudPool(Work&& work) {
  return QtConcurrent::run(&cloudCallPool(), [stop = cloudWorkStop(), work = std::forward<Work>(work)]() mutable {
    CloudStopScope scope(stop);
    return work();
  });
}

template <typename Work, typename Done>
QFuture<void> runCloudCall(QObject* context, Work&& work, Done&& done) {
  QPointer<QObject> guard(context);
  return runOnCloudPool([guard, work = std::forward<Work>(work), done = std::forward<Done>(done)]() mutable {
                             using R = std::invoke_result_t<std::decay_t<Work>&>;
                             // The answer goes through the application object (UI thread), where the
                             // context is checked: it may have gone while the work ran.
                             if constexpr (std::is_void_v<R>) {
                               work();
                               QMetaObject::invokeMethod(
                                   QCoreApplication::instance(),
                                   [guard, done]() mutable {
                                     if (guard) done();
                                   },
                                   Qt::QueuedConnection);
                             } else {
                               auto result = std::make_shared<R>(work());
                               QMetaObject::invokeMethod(
                                   QCoreApplication::instance(),
                                   [guard, done, result]() mutable {
                                     if (guard) done(*result);
                                   },
                                   Qt::QueuedConnection);
                             }
                           });
}

// The same work as a future, for flows of several steps: continue on the UI
// thread with thenWhileAlive (data/platform/app_context.h). The work gives a
// Result; what it throws comes back as that Result's failure, so a chain
// always ends with an answer.
template <typename Work>
auto cloudFuture(Work&& work) {
  using R = std::invoke_result_t<std::decay_t<Work>&>;
  return runOnCloudPool([work = std::forward<Work>(work)]() mutable -> R {
    try {
      return work();
    } catch (...) {
      return R::failure(Error::fromCurrentException());
    }
  });
}

// A progress report made on a worker, shown on the UI thread while the
// context lives (reports keep their order).
using CloudProgress = std::function<void(qint64 done, qint64 total)>;
CloudProgress progressOnUiThread(QObject* context, CloudProgress progress);

}  // namespace pos
