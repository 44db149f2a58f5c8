/*
 * Runs callbacks after a delay or periodically, either on Qt timers or on a clock moved by hand.
 * Both schedulers number their timers from 1 and keep them in a map by handle, from which cancel()
 * and a fired one-shot remove them.
 */
#include "sync/cloud/sync_scheduler.h"

#include <QElapsedTimer>
#include <QTimer>
#include <limits>

namespace pos {

namespace {
QElapsedTimer& monotonic() {
  static QElapsedTimer t = [] {
    QElapsedTimer e;
    e.start();
    return e;
  }();
  return t;
}
}  // namespace

QtSyncScheduler::QtSyncScheduler(QObject* parent) : QObject(parent) {}

QtSyncScheduler::~QtSyncScheduler() {
  for (QObject* t : std::as_const(timers_)) delete t;
}

SyncScheduler::Handle QtSyncScheduler::add(qint64 ms, bool repeat, std::function<void()> fn) {
  const Handle h = next_++;
  auto* timer = new QTimer(this);
  timer->setSingleShot(!repeat);
  // QTimer takes an int, so a negative delay becomes 0 and one too large is capped.
  timer->setInterval(static_cast<int>(qBound<qint64>(0, ms, qint64(std::numeric_limits<int>::max()))));
  QObject::connect(timer, &QTimer::timeout, this, [this, h, repeat, fn = std::move(fn)] {
    if (!repeat) {
      // Taken out before fn runs, so a cancel() of this handle inside fn finds nothing. The timer
      // is still emitting here, hence deleteLater and not delete.
      if (QObject* t = timers_.take(h)) t->deleteLater();
    }
    fn();
  });
  timers_.insert(h, timer);
  timer->start();
  return h;
}

SyncScheduler::Handle QtSyncScheduler::after(qint64 ms, std::function<void()> fn) {
  return add(ms, false, std::move(fn));
}
SyncScheduler::Handle QtSyncScheduler::every(qint64 ms, std::function<void()> fn) {
  return add(ms, true, std::move(fn));
}

void QtSyncScheduler::cancel(Handle handle) {
  if (QObject* t = timers_.take(handle)) {
    static_cast<QTimer*>(t)->stop();
    t->deleteLater();
  }
}

qint64 QtSyncScheduler::nowMs() const { return monotonic().elapsed(); }

SyncScheduler::Handle ManualSyncScheduler::add(qint64 ms, qint64 period, std::function<void()> fn) {
  const Handle h = next_++;
  delays_.append(ms);
  timers_[h] = Timer{now_ + ms, period, std::move(fn)};
  return h;
}

SyncScheduler::Handle ManualSyncScheduler::after(qint64 ms, std::function<void()> fn) {
  return add(ms, 0, std::move(fn));
}
SyncScheduler::Handle ManualSyncScheduler::every(qint64 ms, std::function<void()> fn) {
  // A period of 0 would mean one-shot, so every(0) repeats each millisecond.
  return add(ms, qMax<qint64>(1, ms), std::move(fn));
}
void ManualSyncScheduler::cancel(Handle handle) { timers_.erase(handle); }

void ManualSyncScheduler::advance(qint64 ms) {
  const qint64 end = now_ + ms;
  for (;;) {
    Handle best = 0;
    qint64 due = 0;
    for (const auto& [h, t] : timers_) {
      // On equal due times the strict comparison keeps the lower handle, the timer added first.
      if (t.due <= end && (best == 0 || t.due < due)) {
        best = h;
        due = t.due;
      }
    }
    if (best == 0) break;
    now_ = qMax(now_, due);
    auto it = timers_.find(best);
    // Copied because the entry may be erased, below or by fn itself.
    std::function<void()> fn = it->second.fn;
    if (it->second.period > 0) {
      // Counted from the due time: a 30000 timer under advance(90000) fires at 30000, 60000 and
      // 90000.
      it->second.due += it->second.period;
    } else {
      timers_.erase(it);
    }
    fn();
  }
  now_ = end;
}

}  // namespace pos
