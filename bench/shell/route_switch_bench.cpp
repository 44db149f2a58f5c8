// Moving between the main sections of the whole program (its composition,
// screens and holders, offscreen in a window of 1280×720) over a store after
// a year of a busy shop (year_of_trade.h): a tap on a section of the side
// menu while another section's page is shown and filled. Per switch:
// `maxUiPauseMs`, the longest turn of the UI thread's loop from the tap until
// the new page has drawn and its lists came in; `tapTurnMs`, the tap's own
// turn (the page built and shown); `maxUiBusyMs`, the UI thread's CPU time in
// its busiest turn. A frame is 16 ms.
//
// Each benchmark line is one switch "from>to"; every page was opened once
// before (the process's first page of a kind pays what Qt sets up once).
// VYK_TURN_TRACE_MS=N prints the turns of N ms or more (support/turn_clock.h);
// VYK_ROUTE_GRABS=<folder> saves the window after each switch as <to>.png;
// VYK_ROUTE_GRABS_ALL=<folder> every section in three languages and two
// sizes first (Program::grabAll).
// Each switch prints to stderr its longest turn of each kind (tap, answer,
// paint, delete, ...) with the class of the object its longest event went to;
// a traced turn is named the same way. VYK_PAINT_TRACE_MS=N breaks each turn
// of N ms or more into the widgets it painted and the other events it ran
// (support/paint_trace.h).

#include <benchmark/benchmark.h>

#include "shell/year_of_trade.h"
#include "support/bench_main.h"
#include "support/paint_trace.h"
#include "support/turn_clock.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app_entry.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "shell/i18n/language_notifier.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/screens/home_shell.h"
#include "shell/startup/startup_gate.h"
#include "users/session_controller.h"
#include "users/wiring/users_wiring.h"

namespace pos {
namespace {

const QStringList kSections = {"/home",         "/purchases",  "/customers", "/inventory",   "/products",
                               "/transactions", "/statistics", "/suppliers", "/cash-drawer", "/account"};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "route switch bench: %s\n", what);
  std::exit(1);
}

using bench::waitUntil;

// What the UI thread's turns spent their time on: the events it dispatched
// from the loop (not those sent inside them), by kind. A turn is named by the
// kind it spent most on and the class of that kind's longest event.
class TurnKinds {
 public:
  static TurnKinds& get() {
    static TurnKinds kinds;
    return kinds;
  }
  static const char* kindOf(QEvent::Type type) {
    switch (type) {
      case QEvent::DeferredDelete: return "delete";
      case QEvent::UpdateRequest:
      case QEvent::UpdateLater:
      case QEvent::Paint: return "paint";
      case QEvent::MetaCall: return "answer";  // queued calls: the read worker's answers, zero timers
      case QEvent::Timer: return "timer";
      case QEvent::LayoutRequest: return "layout";
      case QEvent::Polish:
      case QEvent::PolishRequest: return "polish";
      default: return "other";
    }
  }
  void dispatched(const char* kind, const char* receiverClass, qint64 ns) {
    Spent& spent = turn_[kind];
    spent.ns += ns;
    if (ns > spent.longestNs) {
      spent.longestNs = ns;
      spent.receiver = receiverClass;
    }
  }
  // The turn that ends: its name; the next begins.
  std::string endTurn(qint64 wallNs, bool step) {
    std::string kind = step ? "tap" : "idle", receiver;
    qint64 most = 0;
    if (!step) {
      for (const auto& [name, spent] : turn_) {
        if (spent.ns > most) {
          most = spent.ns;
          kind = name;
          receiver = spent.receiver;
        }
      }
    }
    turn_.clear();
    Longest& longest = switch_[kind];
    if (wallNs > longest.ns) longest = {wallNs, receiver};
    return receiver.empty() ? kind : kind + " " + receiver;
  }
  struct Longest {
    qint64 ns = 0;
    std::string receiver;
  };
  using Longests = std::map<std::string, Longest>;
  // The switch's longest turn of each kind, and a new switch begins.
  Longests takeSwitch() { return std::exchange(switch_, {}); }
  static void keepLonger(Longests& into, const Longests& from) {
    for (const auto& [kind, longest] : from)
      if (longest.ns > into[kind].ns) into[kind] = longest;
  }
  static std::string describe(const Longests& longests) {
    std::string out;
    for (const auto& [kind, longest] : longests) {
      if (longest.ns < 1000000) continue;
      char line[160];
      std::snprintf(line, sizeof line, "%s%s %.1f ms%s%s%s", out.empty() ? "" : ", ", kind.c_str(),
                    double(longest.ns) / 1e6, longest.receiver.empty() ? "" : " (", longest.receiver.c_str(),
                    longest.receiver.empty() ? "" : ")");
      out += line;
    }
    return out;
  }

 private:
  struct Spent {
    qint64 ns = 0;
    qint64 longestNs = 0;
    std::string receiver;
  };
  std::map<std::string, Spent> turn_;
  Longests switch_;
};

// The program signed in as a new standalone store's owner, the year written
// into its store, every section opened once.
class Program {
 public:
  static Program& get() {
    if (!instance_) instance_.reset(new Program);
    return *instance_;
  }
  // Before the application object goes: its windows and the store's
  // connections are closed while Qt is still there.
  static void drop() { instance_.reset(); }
  AppScope& scope() { return *gate_->scope(); }
  AppRouter& router() { return scope().router(); }
  QString location() { return gate_->scope() ? router().currentLocation() : QString(); }
  void grab(const QString& name) {
    const QString folder = qEnvironmentVariable("VYK_ROUTE_GRABS");
    if (!folder.isEmpty()) window_.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
  }
  HomeShell* shell() { return router().widget()->findChild<HomeShell*>(); }
  // VYK_ROUTE_GRABS_ALL=<folder>: every section in Arabic, French and English
  // at 1280×720 and 800×600, saved as <language>_<width>_<section>.png, to
  // compare a change of painting before and after; then the language and size
  // the benchmark runs in come back.
  void grabAll(const QString& folder) {
    bench::TurnClock clock;
    for (const char* code : {"ar", "fr", "en"}) {
      if (scope().language().setLanguageCode(QString::fromLatin1(code)).isFailure()) fail("no language");
      for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
        window_.resize(size);
        settle(clock);
        for (const QString& section : kSections) {
          tap(section);
          settle(clock);
          window_.grab().save(QStringLiteral("%1/%2_%3_%4.png")
                                  .arg(folder, QString::fromLatin1(code))
                                  .arg(size.width())
                                  .arg(section.mid(1)));
        }
      }
    }
    window_.resize(1280, 720);
    settle(clock);
  }

  // The section's tile tapped, as a person does.
  void tap(const QString& section) {
    QAbstractButton* tile = shell() ? shell()->sideMenu()->tileFor(section) : nullptr;
    if (!tile) fail("no tile");
    tile->click();
  }
  // Until the loop turned for quietMs without a turn of 2 ms or more (the
  // page drew and its lists came in), 30 s at most.
  static void settle(bench::TurnClock& clock, int quietMs = 400) {
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer total;
    total.start();
    clock.until(
        [&] {
          if (clock.lastTurnNs() >= 2000000) quiet.restart();
          return quiet.elapsed() >= quietMs || total.elapsed() > 30000;
        },
        60000);
  }

 private:
  Program() {
    setLogSink([](LogLevel level, const QString& message) {
      if (level != LogLevel::info) std::fprintf(stderr, "program log: %s\n", message.toUtf8().constData());
    });
    window_.resize(1280, 720);
    window_.show();
    bench::PaintTrace::get().setWindow(&window_);
    auto composition = std::make_shared<AppComposition>();
    StartupPlan plan = composeApplication(*composition, &window_);
    gate_ = startApplication(&window_, composition, std::move(plan), 0);
    if (!waitUntil([&] { return location() == QLatin1String("/start"); }, 60000)) fail("no start page");
    SessionController& session = sessionController(scope());
    if (session.startStandaloneStore().isFailure()) fail("no standalone store");
    if (!waitUntil([&] { return location() == QLatin1String("/local/setup"); }, 20000)) fail("no setup page");
    auto made = session.createStore(QStringLiteral("Bench Shop"), QStringLiteral("Owner"), QStringLiteral("owner"),
                                    QStringLiteral("Bench-pass-1"));
    if (!waitUntil([&] { return made.isFinished(); }, 60000) || made.result().isFailure()) fail("store not made");
    session.clearPendingRecoveryCode();
    if (!waitUntil([&] { return location() == QLatin1String("/home"); }, 20000)) fail("no home page");
    QElapsedTimer filling;
    filling.start();
    bench::fillYearOfTrade(scope().database().db());
    std::fprintf(stderr, "route switch bench: a year written in %lld ms\n", qlonglong(filling.elapsed()));
    scope().refreshDataProviders();
    bench::TurnClock clock;
    for (const QString& section : kSections) {
      tap(section);
      settle(clock);
      if (location() != section) fail("a section did not open");
    }
    if (const QString folder = qEnvironmentVariable("VYK_ROUTE_GRABS_ALL"); !folder.isEmpty()) grabAll(folder);
  }

  QMainWindow window_;
  StartupGate* gate_ = nullptr;
  static inline std::unique_ptr<Program> instance_;
};
class KindsApplication : public QApplication {
 public:
  using QApplication::QApplication;
  ~KindsApplication() override { Program::drop(); }
  bool notify(QObject* receiver, QEvent* event) override {
    // Other threads' loops come here too: the UI thread's turns only.
    if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    bench::PaintTrace& trace = bench::PaintTrace::get();
    if (depth_ > 0)
      return trace.around(receiver, event, [&] { return QApplication::notify(receiver, event); });
    const QEvent::Type type = event->type();
    const char* receiverClass = receiver ? receiver->metaObject()->className() : "";
    QElapsedTimer spent;
    spent.start();
    ++depth_;
    const bool done = trace.around(receiver, event, [&] { return QApplication::notify(receiver, event); });
    --depth_;
    // The receiver may be gone (a deferred delete): only what was read before.
    TurnKinds::get().dispatched(TurnKinds::kindOf(type), receiverClass, spent.nsecsElapsed());
    return done;
  }

 private:
  int depth_ = 0;
};

void switchRoute(benchmark::State& state, const QString& from, const QString& to) {
  Program& program = Program::get();
  bench::TurnClock clock;
  TurnKinds& kinds = TurnKinds::get();
  const std::string switchName = from.mid(1).toStdString() + ">" + to.mid(1).toStdString();
  const std::string backName = "(back to " + from.mid(1).toStdString() + ")";
  const std::string* label = &backName;
  clock.setTurnNamer([&kinds, &label](qint64 ns, bool step) {
    std::string name = kinds.endTurn(ns, step);
    bench::PaintTrace::get().endTurn(ns, (*label + " " + name).c_str());
    return name;
  });
  qint64 worst = 0, worstTap = 0, busiest = 0;
  TurnKinds::Longests longestKinds;
  for (auto _ : state) {
    state.PauseTiming();
    label = &backName;
    program.tap(from);
    Program::settle(clock);
    clock.takePhase();
    clock.takePhaseBusy();
    kinds.takeSwitch();
    state.ResumeTiming();
    label = &switchName;
    clock.step([&] { program.tap(to); });
    worstTap = std::max(worstTap, clock.takePhase());
    Program::settle(clock);
    if (program.location() != to) state.SkipWithError("the section did not open");
    worst = std::max({worst, worstTap, clock.takePhase()});
    busiest = std::max(busiest, clock.takePhaseBusy());
    TurnKinds::keepLonger(longestKinds, kinds.takeSwitch());
  }
  std::fprintf(stderr, "route switch bench: %s>%s longest turns: %s\n", qPrintable(from.mid(1)), qPrintable(to.mid(1)),
               TurnKinds::describe(longestKinds).c_str());
  program.grab(to.mid(1));
  state.counters["maxUiPauseMs"] = double(worst) / 1e6;
  state.counters["tapTurnMs"] = double(worstTap) / 1e6;
  state.counters["maxUiBusyMs"] = double(busiest) / 1e6;
}

void registerSwitches() {
  for (qsizetype i = 0; i < kSections.size(); ++i) {
    const QString from = kSections.at(i);
    const QString to = kSections.at((i + 1) % kSections.size());
    const std::string name = "BM_RouteSwitch/" + from.mid(1).toStdString() + ">" + to.mid(1).toStdString();
    benchmark::RegisterBenchmark(name.c_str(), [from, to](benchmark::State& state) { switchRoute(state, from, to); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  }
}

}  // namespace
}  // namespace pos

int main(int argc, char** argv) {
  // A data folder of its own: the program makes its store there.
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("HOME", home.path().toUtf8());
  qputenv("APPDATA", (home.path() + "/appdata").toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  // No update check over the internet.
  QStandardPaths::setTestModeEnabled(true);
  pos::registerSwitches();
  return pos::bench::runBenchmarks<pos::KindsApplication>(argc, argv);
}
