#pragma once
// Where a slow turn of the UI thread spends its time, event by event: every
// event the UI thread dispatches, nested ones too, timed exclusive of the
// events sent inside it (a parent's paint does not hold its children's, a
// window's UpdateRequest holds only what the repaint manager does between
// the paints: regions, clipping, the backing store's flush).
//
// VYK_PAINT_TRACE_MS=N prints, for every turn of N ms or more, the time of
// its paint events, the top widgets painted (class#objectName, an unnamed
// one under its nearest named ancestor) with their exclusive time and count,
// the same summed by class, and the time spent in each other kind of event
// (polish, style change, layout, resize, the UpdateRequest itself). Unset,
// it costs nothing but one branch per event.
//
// Call around() from QApplication::notify for every event on the UI thread
// and endTurn() at the end of each turn.

#include <QElapsedTimer>
#include <QEvent>
#include <QMetaEnum>
#include <QObject>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pos::bench {

class PaintTrace {
 public:
  static PaintTrace& get() {
    static PaintTrace trace;
    return trace;
  }
  bool enabled() const { return traceNs_ > 0; }

  template <typename Dispatch>
  bool around(QObject* receiver, QEvent* event, Dispatch&& dispatch) {
    if (!enabled()) return dispatch();
    Frame frame;
    const QEvent::Type type = event->type();
    frame.paint = type == QEvent::Paint && receiver && receiver->isWidgetType();
    frame.key = frame.paint ? widgetName(static_cast<QWidget*>(receiver)) : eventName(type, receiver);
    frame.cls = frame.paint ? receiver->metaObject()->className() : nullptr;
    const bool top = stack_.empty();
    // Read before it runs: a deleted receiver is gone after.
    const std::string topName = top ? eventName(type, nullptr) + " to " + widgetName(receiver) : std::string();
    stack_.push_back(&frame);
    QElapsedTimer timer;
    timer.start();
    const bool done = dispatch();
    const qint64 ns = timer.nsecsElapsed();
    stack_.pop_back();
    if (!top) stack_.back()->childNs += ns;
    const qint64 own = std::max<qint64>(0, ns - frame.childNs);
    Spent& spent = (frame.paint ? paints_ : others_)[frame.key];
    spent.ns += own;
    ++spent.count;
    if (frame.paint) {
      Spent& byClass = classes_[frame.cls];
      byClass.ns += own;
      ++byClass.count;
    }
    if (top) {
      eventsNs_ += ns;
      if (ns >= 500000) turnEvents_.emplace_back(topName, ns);
    }
    return done;
  }

  // The turn that ends (its wall time): printed when slow; the next begins.
  // With VYK_PAINT_TRACE_AGAIN=1 and a window given, a slow turn that
  // painted is followed by a repaint of the whole window, traced the same
  // way: what the second paint no longer costs was the first paint's own.
  void endTurn(qint64 wallNs, const char* label = "") {
    if (!enabled()) return;
    const bool slow = wallNs >= traceNs_ && !(paints_.empty() && others_.empty());
    const bool painted = !paints_.empty();
    if (slow) print(wallNs, label);
    clear();
    if (slow && painted && again_ && window_) {
      QElapsedTimer timer;
      timer.start();
      for (int i = 0; i < again_; ++i) window_->repaint();
      print(timer.nsecsElapsed(), (std::string(label) + " (painted again)").c_str());
      clear();
    }
  }
  void setWindow(QWidget* window) { window_ = window; }

 private:
  struct Frame {
    bool paint = false;
    std::string key;
    const char* cls = nullptr;
    qint64 childNs = 0;
  };
  struct Spent {
    qint64 ns = 0;
    int count = 0;
  };
  using Table = std::map<std::string, Spent>;

  PaintTrace() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VYK_PAINT_TRACE_MS", &ok);
    traceNs_ = ok && ms > 0 ? qint64(ms) * 1000000 : 0;
    again_ = std::max(0, qEnvironmentVariableIntValue("VYK_PAINT_TRACE_AGAIN"));
  }
  void clear() {
    paints_.clear();
    classes_.clear();
    others_.clear();
    turnEvents_.clear();
    eventsNs_ = 0;
  }

  static std::string named(const QObject* o) {
    std::string out = o->metaObject()->className();
    if (!o->objectName().isEmpty()) out += "#" + o->objectName().toStdString();
    return out;
  }
  static bool ownName(const QObject* o) {
    return !o->objectName().isEmpty() && !o->objectName().startsWith(QLatin1String("qt_"));
  }
  // Qt's own parts (a scroll area's viewport) are named after their owner.
  static std::string widgetName(const QObject* w) {
    if (!w) return "nothing";
    std::string out = named(w);
    if (ownName(w)) return out;
    for (const QObject* up = w->parent(); up; up = up->parent()) {
      if (ownName(up)) return out + " in " + named(up);
    }
    return out;
  }
  static std::string eventName(QEvent::Type type, const QObject* receiver) {
    static const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
    const char* name = types.valueToKey(type);
    std::string out = name ? name : std::to_string(int(type));
    // The window's own repaint pass is worth naming apart from a widget's.
    if (type == QEvent::UpdateRequest && receiver) out += " " + named(receiver);
    return out;
  }
  static qint64 total(const Table& table) {
    qint64 sum = 0;
    for (const auto& [key, spent] : table) sum += spent.ns;
    return sum;
  }
  static std::vector<std::pair<std::string, Spent>> top(const Table& table, size_t n) {
    std::vector<std::pair<std::string, Spent>> out(table.begin(), table.end());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second.ns > b.second.ns; });
    if (out.size() > n) out.resize(n);
    return out;
  }
  static void printTop(const char* title, const Table& table, size_t n) {
    std::fprintf(stderr, "  %s:", title);
    for (const auto& [key, spent] : top(table, n))
      std::fprintf(stderr, "\n    %7.2f ms %4d× %s", double(spent.ns) / 1e6, spent.count, key.c_str());
    std::fprintf(stderr, "\n");
  }
  void print(qint64 wallNs, const char* label) {
    int paintCount = 0;
    for (const auto& [key, spent] : paints_) paintCount += spent.count;
    Table byClass;
    for (const auto& [cls, spent] : classes_) byClass[cls] = spent;
    std::fprintf(stderr,
                 "paint trace %s: turn %.2f ms, paint events %.2f ms (%d widgets, %d events), other events %.2f ms, "
                 "outside events %.2f ms\n",
                 label, double(wallNs) / 1e6, double(total(paints_)) / 1e6, int(paints_.size()), paintCount,
                 double(total(others_)) / 1e6, double(std::max<qint64>(0, wallNs - eventsNs_)) / 1e6);
    printTop("widgets painted", paints_, 15);
    printTop("by class", byClass, 10);
    printTop("other events (exclusive)", others_, 8);
    std::fprintf(stderr, "  the turn's events of 0.5 ms or more, in order (with what they sent):");
    for (const auto& [name, ns] : turnEvents_) std::fprintf(stderr, "\n    %7.2f ms %s", double(ns) / 1e6, name.c_str());
    std::fprintf(stderr, "\n");
  }

  qint64 traceNs_ = 0;
  int again_ = 0;
  QWidget* window_ = nullptr;
  std::vector<Frame*> stack_;
  Table paints_;
  std::map<const char*, Spent> classes_;
  Table others_;
  std::vector<std::pair<std::string, qint64>> turnEvents_;
  qint64 eventsNs_ = 0;
};

}  // namespace pos::bench
