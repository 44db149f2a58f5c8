#pragma once
// The raw side of a UI pause: a thread of its own that only turns an idle
// event loop with a 1 ms timer, beside the benchmark's work and for as long
// as the object lives. Its longest gap is what the machine's scheduler alone
// costs a thread that does nothing, at the same time as the measured pause.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <thread>

namespace pos::bench {

class IdleLoopSide {
 public:
  IdleLoopSide() : thread_([this] { run(); }) {
    while (!running_) std::this_thread::yield();
  }
  ~IdleLoopSide() { stop(); }
  IdleLoopSide(const IdleLoopSide&) = delete;
  IdleLoopSide& operator=(const IdleLoopSide&) = delete;

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double longestMs() const { return double(longestNs_.load()) / 1e6; }
  qint64 gapsOver16Ms() const { return over16_.load(); }

 private:
  void run() {
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QElapsedTimer since;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 gap = since.nsecsElapsed();
      since.restart();
      if (gap > longestNs_.load()) longestNs_ = gap;
      if (gap > 16000000) ++over16_;
      if (stop_) loop.quit();
    });
    since.start();
    tick.start();
    running_ = true;
    loop.exec();
  }

  std::atomic_bool running_{false};
  std::atomic_bool stop_{false};
  std::atomic<qint64> longestNs_{0};
  std::atomic<qint64> over16_{0};
  std::thread thread_;
};

}  // namespace pos::bench
