#pragma once
// Where a step's wall time went, on the calling thread: its own CPU, the time
// it was ready but the machine ran something else (the scheduler's queue),
// and how often it went to sleep on its own (a lock, the disk). What is left
// of the wall time once CPU and queue are taken out is either such a sleep or,
// on a virtual machine, the host running another guest (steal): a step that
// never slept lost it to the machine, not to the program.
//
// MachineSteal is the share of every core's time the host took from this
// guest meanwhile (the "steal" column of /proc/stat).

#include <QByteArray>
#include <QFile>
#include <QList>
#include <algorithm>
#include <ctime>

#include <sys/resource.h>

namespace pos::bench {

struct ThreadTimes {
  qint64 cpuNs = 0;
  qint64 queuedNs = 0;
  long sleeps = 0;     // voluntary context switches
  long preempted = 0;  // involuntary ones

  static ThreadTimes now() {
    ThreadTimes t;
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (stat.open(QIODevice::ReadOnly)) {
      const QList<QByteArray> fields = stat.readAll().trimmed().split(' ');
      t.cpuNs = fields.value(0).toLongLong();
      t.queuedNs = fields.value(1).toLongLong();
    }
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) == 0) {
      t.sleeps = usage.ru_nvcsw;
      t.preempted = usage.ru_nivcsw;
    }
    return t;
  }
  ThreadTimes operator-(const ThreadTimes& before) const {
    return {cpuNs - before.cpuNs, queuedNs - before.queuedNs, sleeps - before.sleeps, preempted - before.preempted};
  }
};

// The slowest of a run of steps with where its time went.
struct SlowestStep {
  double wallMs = 0;
  ThreadTimes spent;
  void note(double ms, const ThreadTimes& times) {
    if (ms <= wallMs) return;
    wallMs = ms;
    spent = times;
  }
  double cpuMs() const { return spent.cpuNs / 1e6; }
  double queuedMs() const { return spent.queuedNs / 1e6; }
  // Neither CPU nor the queue: asleep (when it slept) or stolen by the host.
  double restMs() const { return std::max(0.0, wallMs - cpuMs() - queuedMs()); }
};

class MachineSteal {
 public:
  void start() { at_ = read(); }
  // Percent of all cores' time since start() that the host took.
  double percent() const {
    const Jiffies now = read();
    const double total = double(now.total - at_.total);
    return total > 0 ? 100.0 * double(now.steal - at_.steal) / total : 0.0;
  }

 private:
  struct Jiffies {
    qint64 total = 0;
    qint64 steal = 0;
  };
  static Jiffies read() {
    Jiffies j;
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return j;
    const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
    // cpu user nice system idle iowait irq softirq steal ...
    for (int i = 1; i < fields.size() && i <= 8; ++i) j.total += fields.at(i).toLongLong();
    j.steal = fields.value(8).toLongLong();
    return j;
  }
  Jiffies at_;
};

}  // namespace pos::bench
