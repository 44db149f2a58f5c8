#pragma once
// The longest turn of the event loop while a benchmark waits for the program:
// a zero timer's gaps, and each step the benchmark makes itself (a key, a
// show). A finer clock than UiPauseMeter's 1 ms tick, for the till's steps.
// Beside each turn's length, the UI thread's own CPU time in it: a long turn
// with little CPU is the machine's scheduling, not the program's work.
//
// VYK_TURN_TRACE_MS=N prints every turn of N ms or more to stderr with its
// start and end on the monotonic clock, so that a profile recorded with that
// clock (perf record -k CLOCK_MONOTONIC) can be cut to the slow turns.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace pos::bench {

class TurnClock {
 public:
  TurnClock() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VYK_TURN_TRACE_MS", &ok);
    traceNs_ = ok && ms > 0 ? qint64(ms) * 1000000 : 0;
  }
  bool until(const std::function<bool()>& done, int ms = 30000) {
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(0);
    QElapsedTimer total;
    total.start();
    Mark since = Mark::now();
    bool met = false;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      const Mark now = Mark::now();
      note(since, now);
      since = now;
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
  // For a loop the benchmark does not run itself (the whole program's, with
  // a timer of the benchmark's calling this): the time since the last call
  // is one turn.
  void tick() {
    const Mark now = Mark::now();
    if (last_.wall > 0) note(last_, now);
    last_ = now;
  }
  // The last turn tick() noted: its wall and CPU time.
  qint64 lastTurnNs() const { return lastWall_; }
  qint64 lastTurnCpuNs() const { return lastCpu_; }
  template <typename Step>
  void step(Step&& work) {
    if (namer_) namer_(0, false);  // what ran before is no part of the step
    const Mark start = Mark::now();
    work();
    note(start, Mark::now(), true);
  }
  qint64 longestNs() const { return longest_; }
  // The UI thread's CPU time in its busiest turn.
  qint64 busiestNs() const { return busiest_; }
  // The longest turn since the last call, and the phase's start.
  qint64 takePhase() {
    const qint64 out = phase_;
    phase_ = 0;
    return out;
  }
  // The busiest turn's CPU time since the last call.
  qint64 takePhaseBusy() {
    const qint64 out = phaseBusy_;
    phaseBusy_ = 0;
    return out;
  }
  // Names the turns printed by the trace.
  void setTraceLabel(const char* label) { label_ = label; }
  // Called at the end of every turn with its length (and whether it was a
  // step of the benchmark's); what it answers is printed beside a traced turn.
  using TurnNamer = std::function<std::string(qint64 wallNs, bool step)>;
  void setTurnNamer(TurnNamer namer) { namer_ = std::move(namer); }

 private:
  struct Mark {
    qint64 wall = 0;
    qint64 cpu = 0;
    static Mark now() {
      timespec w{}, c{};
      clock_gettime(CLOCK_MONOTONIC, &w);
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c);
      return {qint64(w.tv_sec) * 1000000000 + w.tv_nsec, qint64(c.tv_sec) * 1000000000 + c.tv_nsec};
    }
  };
  void note(const Mark& from, const Mark& to, bool step = false) {
    const qint64 ns = to.wall - from.wall;
    const std::string name = namer_ ? namer_(ns, step) : std::string();
    const qint64 cpu = to.cpu - from.cpu;
    lastWall_ = ns;
    lastCpu_ = cpu;
    longest_ = std::max(longest_, ns);
    phase_ = std::max(phase_, ns);
    busiest_ = std::max(busiest_, cpu);
    phaseBusy_ = std::max(phaseBusy_, cpu);
    if (traceNs_ > 0 && ns >= traceNs_)
      std::fprintf(stderr, "turn %s %.6f %.6f wall %.2f ms cpu %.2f ms%s%s\n", label_, double(from.wall) / 1e9,
                   double(to.wall) / 1e9, double(ns) / 1e6, double(cpu) / 1e6, name.empty() ? "" : " ", name.c_str());
  }
  qint64 longest_ = 0;
  qint64 phase_ = 0;
  qint64 busiest_ = 0;
  qint64 phaseBusy_ = 0;
  qint64 traceNs_ = 0;
  qint64 lastWall_ = 0;
  qint64 lastCpu_ = 0;
  Mark last_;
  const char* label_ = "";
  TurnNamer namer_;
};

}  // namespace pos::bench
