// The whole program started over a store of an older copy after a year of a
// busy shop (year_of_trade.h): a store that lacks the lookup indexes of the
// sales and of the products. From the start to the sign-in page, then the
// owner's sign-in to the home page, until every index is there: `maxUiTurnMs`,
// the UI thread's longest turn (the start's own turn included);
// `startTurnMs`, the turn that starts the program and shows its first page;
// `indexesReadyMs`, from the start until the indexes are all there.
//
// The program starts once per process: a first run of this program (with
// --make-store) makes the store, signs the owner up, writes the year and
// drops the indexes, in the same data folder.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "shell/year_of_trade.h"
#include "support/bench_main.h"
#include "support/turn_clock.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app_entry.h"
#include "data/db/app_database.h"
#include "data/platform/log.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/startup/startup_gate.h"
#include "users/session_controller.h"
#include "users/wiring/users_wiring.h"

namespace pos {
namespace {

// The indexes an older copy's store lacks.
const QStringList kOlderIndexes = {"idx_ordered_product_transaction", "idx_transaction_owner_receipt",
                                   "idx_transaction_owner_created",   "idx_transaction_owner_receipt_counter",
                                   "idx_product_owner_barcode",       "idx_product_owner_barcode2",
                                   "idx_product_owner_created",       "idx_product_owner_name_nocase"};

const QString kOwnerName = QStringLiteral("owner");
const QString kOwnerPassword = QStringLiteral("Bench-pass-1");

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "older store start bench: %s\n", what);
  std::exit(1);
}

using bench::waitUntil;

class Program {
 public:
  Program() {
    setLogSink([](LogLevel level, const QString& message) {
      if (level != LogLevel::info) std::fprintf(stderr, "program log: %s\n", message.toUtf8().constData());
    });
    window_.resize(1280, 720);
    window_.show();
  }
  void start() {
    auto composition = std::make_shared<AppComposition>();
    StartupPlan plan = composeApplication(*composition, &window_);
    gate_ = startApplication(&window_, composition, std::move(plan), 0);
  }
  AppScope* scope() { return gate_ ? gate_->scope() : nullptr; }
  QString location() { return scope() ? scope()->router().currentLocation() : QString(); }
  int missingIndexes() {
    int missing = 0;
    for (const QString& name : kOlderIndexes)
      if (!scope()->database().selectOne(
              QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"), {name}))
        ++missing;
    return missing;
  }

 private:
  QMainWindow window_;
  StartupGate* gate_ = nullptr;
};

// The first run: the store made as a shop's first start makes it, the year
// written, the indexes dropped.
int makeStore() {
  Program program;
  program.start();
  if (!waitUntil([&] { return program.location() == QLatin1String("/start"); }, 60000)) fail("no start page");
  SessionController& session = sessionController(*program.scope());
  if (session.startStandaloneStore().isFailure()) fail("no standalone store");
  if (!waitUntil([&] { return program.location() == QLatin1String("/local/setup"); }, 20000)) fail("no setup page");
  auto made = session.createStore(QStringLiteral("Bench Shop"), QStringLiteral("Owner"), kOwnerName, kOwnerPassword);
  if (!waitUntil([&] { return made.isFinished(); }, 60000) || made.result().isFailure()) fail("store not made");
  session.clearPendingRecoveryCode();
  if (!waitUntil([&] { return program.location() == QLatin1String("/home"); }, 20000)) fail("no home page");
  // The start's own index builds end before the year is written.
  if (!waitUntil([&] { return program.missingIndexes() == 0; }, 60000)) fail("indexes not made");
  AppDatabase& db = program.scope()->database();
  bench::fillYearOfTrade(db.db());
  for (const QString& name : kOlderIndexes) db.exec(QStringLiteral("DROP INDEX IF EXISTS \"%1\"").arg(name));
  if (db.checkpoint().isFailure()) fail("no checkpoint");
  std::printf("%s\n", db.filePath().toUtf8().constData());
  std::fflush(nullptr);
  std::_Exit(0);  // the store is written; the program's teardown is not measured
}

void BM_StartOverAnOlderYearStore(benchmark::State& state) {
  QProcess maker;
  maker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  maker.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--make-store")});
  if (!maker.waitForFinished(600000) || maker.exitCode() != 0) fail("the store was not made");
  // Closed as the program closes it when it quits: the log moved into the
  // file, none left to read again at the next open.
  const QByteArray path = maker.readAllStandardOutput().trimmed();
  sqlite3* closing = nullptr;
  if (sqlite3_open_v2(path.constData(), &closing, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_exec(closing, "PRAGMA user_version", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_close(closing) != SQLITE_OK)
    fail("the store does not open");
  // Never destroyed: the program's objects outlive the benchmark's loop.
  static Program& program = *new Program;
  for (auto _ : state) {
    bench::TurnClock clock;
    QElapsedTimer sinceStart;
    sinceStart.start();
    clock.step([&] { program.start(); });
    const double startTurnMs = double(clock.longestNs()) / 1e6;
    // The owner's session is kept: the home page, else the sign-in first.
    const auto shown = [&] {
      const QString at = program.location();
      return at == QLatin1String("/home") || at == QLatin1String("/local/sign-in");
    };
    if (!clock.until(shown, 60000)) state.SkipWithError("no first page");
    if (program.location() == QLatin1String("/local/sign-in")) {
      (void)sessionController(*program.scope()).signInWithPassword(kOwnerName, kOwnerPassword);
      if (!clock.until([&] { return program.location() == QLatin1String("/home"); }, 60000))
        state.SkipWithError("not signed in");
    }
    if (!clock.until([&] { return program.missingIndexes() == 0; }, 120000)) state.SkipWithError("indexes not built");
    const qint64 readyMs = sinceStart.elapsed();
    // The pages drawn and the lists in after the builds.
    QElapsedTimer quiet;
    quiet.start();
    clock.until(
        [&] {
          if (clock.lastTurnNs() >= 2000000) quiet.restart();
          return quiet.elapsed() >= 400;
        },
        30000);
    state.counters["maxUiTurnMs"] = double(clock.longestNs()) / 1e6;
    state.counters["startTurnMs"] = startTurnMs;
    state.counters["indexesReadyMs"] = double(readyMs);
  }
}
BENCHMARK(BM_StartOverAnOlderYearStore)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) {
  // The store's data folder, shared with the run that makes the store.
  const bool making = argc > 1 && std::strcmp(argv[1], "--make-store") == 0;
  std::unique_ptr<QTemporaryDir> home;
  if (!making) {
    home = std::make_unique<QTemporaryDir>();
    if (!home->isValid()) return 1;
    qputenv("HOME", home->path().toUtf8());
    qputenv("APPDATA", (home->path() + "/appdata").toUtf8());
    qputenv("XDG_DATA_HOME", (home->path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home->path() + "/config").toUtf8());
  }
  // No update check over the internet.
  QStandardPaths::setTestModeEnabled(true);
  if (making) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return pos::makeStore();
  }
  return pos::bench::runBenchmarks<QApplication>(argc, argv);
}
