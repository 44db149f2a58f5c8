#pragma once
// Timers of the cloud sync behind one small interface, so that tests run the
// 30 s step, the listener back-off and the 300 s catch-up without waiting.
// UI thread only.

#include <QHash>
#include <QObject>
#include <functional>
#include <map>

namespace pos {

class SyncScheduler {
 public:
  using Handle = int;
  virtual ~SyncScheduler() = default;
  // One-shot after `ms`; a handle above 0.
  virtual Handle after(qint64 ms, std::function<void()> fn) = 0;
  // Every `ms` until cancelled.
  virtual Handle every(qint64 ms, std::function<void()> fn) = 0;
  // Unknown or fired one-shot handles are ignored.
  virtual void cancel(Handle handle) = 0;
  // Milliseconds on this scheduler's clock (monotonic).
  virtual qint64 nowMs() const = 0;
};

// Qt timers on the event loop.
class QtSyncScheduler : public QObject, public SyncScheduler {
 public:
  explicit QtSyncScheduler(QObject* parent = nullptr);
  ~QtSyncScheduler() override;
  Handle after(qint64 ms, std::function<void()> fn) override;
  Handle every(qint64 ms, std::function<void()> fn) override;
  void cancel(Handle handle) override;
  qint64 nowMs() const override;

 private:
  Handle add(qint64 ms, bool repeat, std::function<void()> fn);
  QHash<Handle, QObject*> timers_;
  Handle next_ = 1;
};

// Time moves only when told: advance() fires every timer that falls due, in
// time order. The delays asked for are kept for inspection.
class ManualSyncScheduler : public SyncScheduler {
 public:
  Handle after(qint64 ms, std::function<void()> fn) override;
  Handle every(qint64 ms, std::function<void()> fn) override;
  void cancel(Handle handle) override;
  qint64 nowMs() const override { return now_; }

  void advance(qint64 ms);
  int pendingCount() const { return static_cast<int>(timers_.size()); }
  QList<qint64> requestedDelays() const { return delays_; }
  void clearRequestedDelays() { delays_.clear(); }

 private:
  struct Timer {
    qint64 due = 0;
    qint64 period = 0;  // 0: one-shot
    std::function<void()> fn;
  };
  Handle add(qint64 ms, qint64 period, std::function<void()> fn);
  std::map<Handle, Timer> timers_;
  QList<qint64> delays_;
  qint64 now_ = 0;
  Handle next_ = 1;
};

}  // namespace pos
