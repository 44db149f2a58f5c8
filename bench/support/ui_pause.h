#pragma once
// The UI thread's longest pause while the program does something a shop
// triggers: the longest gap between turns of the event loop, seen by a 1 ms
// timer and by the waiting loop's own turns. Reported as `maxUiPauseMs`;
// `maxUiBusyMs` is the UI thread's own CPU time in its busiest gap: on a
// loaded machine a long pause with little CPU is the thread waiting (on the
// disk, on the scheduler), not working.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <ctime>
#include <algorithm>
#include <functional>

namespace pos::bench {

class UiPauseMeter {
 public:
  UiPauseMeter() {
    QObject::connect(&tick_, &QTimer::timeout, [this] { turn(); });
  }
  // From now on every gap counts (the caller's own synchronous work too).
  void start() {
    longestNs_ = 0;
    longestCpuNs_ = 0;
    busiestNs_ = 0;
    sinceTurn_.start();
    cpuAtTurn_ = threadCpuNs();
    tick_.start(1);
  }
  void turn() {
    if (!sinceTurn_.isValid()) return;
    const qint64 gap = sinceTurn_.nsecsElapsed();
    sinceTurn_.restart();
    const qint64 cpu = threadCpuNs();
    if (gap > longestNs_) {
      longestNs_ = gap;
      longestCpuNs_ = cpu - cpuAtTurn_;
    }
    busiestNs_ = std::max(busiestNs_, cpu - cpuAtTurn_);
    cpuAtTurn_ = cpu;
  }
  static qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
  }
  // Turns the event loop until `done` holds (or `timeoutMs` passed: false).
  bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 600000) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
      if (waited.elapsed() > timeoutMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      turn();
    }
    turn();
    return true;
  }
  void stop() {
    turn();
    tick_.stop();
    sinceTurn_.invalidate();
  }
  double longestMs() const { return double(longestNs_) / 1e6; }
  double busiestMs() const { return double(busiestNs_) / 1e6; }
  // The UI thread's own CPU time inside the longest gap.
  double longestCpuMs() const { return double(longestCpuNs_) / 1e6; }

 private:
  QTimer tick_;
  QElapsedTimer sinceTurn_;
  qint64 longestNs_ = 0;
  qint64 longestCpuNs_ = 0;
  qint64 busiestNs_ = 0;
  qint64 cpuAtTurn_ = 0;
};

// The worst pause over every iteration, on the benchmark's line.
inline void reportUiPause(benchmark::State& state, double worstMs) { state.counters["maxUiPauseMs"] = worstMs; }
inline void reportUiPause(benchmark::State& state, double worstMs, double busiestMs) {
  state.counters["maxUiPauseMs"] = worstMs;
  state.counters["maxUiBusyMs"] = busiestMs;
}

// The worst of every iteration's meter: the longest gap with the UI thread's
// own CPU inside it, and the busiest turn.
struct WorstPause {
  double ms = 0;
  double cpuMs = 0;
  double busiestMs = 0;
  void note(const UiPauseMeter& meter) {
    if (meter.longestMs() > ms) {
      ms = meter.longestMs();
      cpuMs = meter.longestCpuMs();
    }
    busiestMs = std::max(busiestMs, meter.busiestMs());
  }
};
inline void reportUiPause(benchmark::State& state, const WorstPause& worst) {
  reportUiPause(state, worst.ms, worst.busiestMs);
  state.counters["maxUiPauseCpuMs"] = worst.cpuMs;
}

}  // namespace pos::bench
