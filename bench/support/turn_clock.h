#pragma once
// The longest turn of the event loop while a benchmark waits for the program:
// a zero timer's gaps, and each step the benchmark makes itself (a key, a
// show). A finer clock than UiPauseMeter's 1 ms tick, for the till's steps.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace pos::bench {

class TurnClock {
 public:
  bool until(const std::function<bool()>& done, int ms = 30000) {
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(0);
    QElapsedTimer total;
    total.start();
    QElapsedTimer since;
    since.start();
    bool met = false;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      note(since.nsecsElapsed());
      since.restart();
      if (done()) {
        met = true;
        loop.quit();
      } else if (total.elapsed() > ms) {
        loop.quit();
      }
    });
    tick.start();
    loop.exec();
    return met;
  }
  template <typename Step>
  void step(Step&& work) {
    QElapsedTimer t;
    t.start();
    work();
    note(t.nsecsElapsed());
  }
  qint64 longestNs() const { return longest_; }
  // The longest turn since the last call, and the phase's start.
  qint64 takePhase() {
    const qint64 out = phase_;
    phase_ = 0;
    return out;
  }

 private:
  void note(qint64 ns) {
    longest_ = std::max(longest_, ns);
    phase_ = std::max(phase_, ns);
  }
  qint64 longest_ = 0;
  qint64 phase_ = 0;
};

}  // namespace pos::bench
