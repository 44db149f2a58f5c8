#include "cloud/cloud_call.h"

namespace pos {

namespace {
thread_local std::shared_ptr<CloudStop> runningUnder;
}  // namespace

void CloudStop::stop() {
  std::vector<std::shared_ptr<Wake>> waiting;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    waiting = waiting_;
  }
  for (const auto& w : waiting) w->ring();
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

CloudStopScope::CloudStopScope(std::shared_ptr<CloudStop> stop)
    : before_(std::exchange(runningUnder, std::move(stop))) {}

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
