#include "cloud/cloud_call.h"

namespace pos {

namespace {
thread_local std::shared_ptr<CloudStop> runningUnder;
}  // namespace

void CloudStop::stop() {
  std::vector<std::shared_ptr<Wake>> waiting;
  std::vector<std::weak_ptr<CloudStop>> children;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    waiting = waiting_;
    children.swap(children_);
  }
  for (const auto& w : waiting) w->ring();
  for (const auto& c : children)
    if (const auto child = c.lock()) child->stop();
}

void CloudStop::adopt(const std::shared_ptr<CloudStop>& child) {
  {
    std::lock_guard lock(mutex_);
    if (!stopped_) {
      std::erase_if(children_, [](const std::weak_ptr<CloudStop>& c) { return c.expired(); });
      children_.push_back(child);
      return;
    }
  }
  child->stop();
}

bool CloudStop::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void CloudStop::Wake::ring() {
  {
    std::lock_guard lock(mutex);
    rung = true;
  }
  cv.notify_all();
}

bool CloudStop::Wake::await(const CloudStop& stop, const std::function<bool()>& done) {
  std::unique_lock lock(mutex);
  // Rung by the future's end or by the stop; either is checked again here, so
  // a ring that came before the wait is not lost.
  for (;;) {
    if (done()) return true;
    if (stop.stopped()) return false;
    cv.wait(lock, [this] { return rung; });
    rung = false;
  }
}

std::shared_ptr<CloudStop> currentCloudStop() { return runningUnder; }

CloudStopScope::CloudStopScope(std::shared_ptr<CloudStop> stop) : before_(runningUnder) {
  if (!stop || stop == before_) return;
  if (!before_) {
    runningUnder = std::move(stop);
    return;
  }
  // Under both: the pool's stop and the owner's.
  auto both = std::make_shared<CloudStop>();
  before_->adopt(both);
  stop->adopt(both);
  runningUnder = std::move(both);
}

CloudStopScope::~CloudStopScope() { runningUnder = std::move(before_); }

QThreadPool& cloudCallPool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(kCloudWorkers);
    // Idle workers stay a while: a sale's send comes soon after the last one.
    p->setExpiryTimeout(60000);
    return p;
  }();
  return *pool;
}

namespace {
std::mutex& workStopMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<CloudStop>& workStop() {
  static std::shared_ptr<CloudStop> stop = std::make_shared<CloudStop>();
  return stop;
}
}  // namespace

std::shared_ptr<CloudStop> cloudWorkStop() {
  std::lock_guard lock(workStopMutex());
  return workStop();
}

void stopCloudWork() {
  const std::shared_ptr<CloudStop> stop = cloudWorkStop();
  stop->stop();
  // Work queued meanwhile runs under the same stop, so it ends at once too.
  cloudCallPool().waitForDone();
  std::lock_guard lock(workStopMutex());
  if (workStop() == stop) workStop() = std::make_shared<CloudStop>();
}

CloudProgress progressOnUiThread(QObject* context, CloudProgress progress) {
  if (!progress) return {};
  QPointer<QObject> guard(context);
  return [guard, progress](qint64 done, qint64 total) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, progress, done, total] {
          if (guard) progress(done, total);
        },
        Qt::QueuedConnection);
  };
}

}  // namespace pos
