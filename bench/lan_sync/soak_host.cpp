#include "lan_sync/soak_host.h"

#include <execinfo.h>
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "app_entry.h"
#include "cash/wiring/statistics_wiring.h"
#include "catalog/screens/catalog_scope.h"
#include "catalog/screens/product_file_management_screen.h"
#include "catalog/spreadsheet/product_import_job.h"
#include "catalog/spreadsheet/product_sheet.h"
#include "catalog/spreadsheet/xlsx_writer.h"
#include "customers/screens/customer_scope.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/platform/log.h"
#include "data/platform/memory_tuning.h"
#include "lan/lan_crypto.h"
#include "lan/lan_host.h"
#include "lan/screens/lan_host_screen.h"
#include "lan/sync/lan_push_writer.h"
#include "sales/screens/till_env.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_composition.h"
#include "shell/scope/app_scope.h"
#include "shell/startup/startup_gate.h"
#include "sync/store_data/store_data_service.h"
#include "sync/store_data/store_export_file.h"
#include "suppliers/wiring/suppliers_wiring.h"
#include "support/turn_clock.h"
#include "support/wait_until.h"
#include "users/session_controller.h"
#include "users/wiring/users_wiring.h"

namespace pos::bench {

QString soakToken(int device) { return QStringLiteral("soak-token-%1").arg(device); }
QString soakDeviceId(int device) { return QStringLiteral("soak-device-%1").arg(device); }

namespace {

constexpr int kImportRows = 10000;

// The wall clock's seconds, as the soak's own lines show them.
QByteArray wallText() { return QByteArray::number(double(QDateTime::currentMSecsSinceEpoch() % 1000000) / 1000.0, 'f', 1); }

void say(const QByteArray& line) {
  std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

[[noreturn]] void fail(const QString& why) {
  say("FAILED " + why.toUtf8());
  std::fflush(stderr);
  std::_Exit(2);
}


// Every message the program logs; those about a sale line that does not read
// back counted apart.
std::atomic<int> warnings{0};
std::atomic<int> lineWarnings{0};

void countingSink(LogLevel level, const QString& message) {
  if (level == LogLevel::info) return;
  const int n = ++warnings;
  if (message.contains(QStringLiteral("without its line"))) ++lineWarnings;
  if (n <= 50 || n % 1000 == 0) std::fprintf(stderr, "host log %d: %s\n", n, message.toUtf8().constData());
}

// VYK_SOAK_STALLS=1: the UI thread's stack, on standard error, each time it
// has not turned for 250 ms (to find what holds it); VYK_SOAK_STALLS=<ms>
// from 2 on: after that many milliseconds instead.
std::atomic<qint64> heartbeatMs{0};
pthread_t uiThread;
void printStack(int) {
  void* frames[64];
  const int n = backtrace(frames, 64);
  char line[96];
  const int length = std::snprintf(line, sizeof line, "---- UI thread held, at wall %.1f:\n",
                                   double(QDateTime::currentMSecsSinceEpoch() % 1000000) / 1000.0);
  (void)!write(STDERR_FILENO, line, size_t(length));
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
}
void watchStalls(int afterMs) {
  uiThread = pthread_self();
  signal(SIGUSR2, printStack);
  std::thread([afterMs] {
    QElapsedTimer clock;
    clock.start();
    qint64 reported = -1;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const qint64 beat = heartbeatMs.load();
      if (beat > 0 && QDateTime::currentMSecsSinceEpoch() - beat > afterMs && reported != beat) {
        reported = beat;
        pthread_kill(uiThread, SIGUSR2);
      }
    }
  }).detach();
}

// The longest time the UI thread did not turn, between two asks.
// VYK_TURN_TRACE_MS=N: each turn of N ms or more on standard error, with the
// UI thread's CPU time in it, on the monotonic clock (to cut a profile to it).
class PauseWatch : public QObject {
 public:
  explicit PauseWatch(QObject* parent) : QObject(parent) {
    turns_.setTraceLabel("host");
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
      heartbeatMs = QDateTime::currentMSecsSinceEpoch();
      turns_.tick();
      const qint64 gap = clock_.restart();
      if (gap > longest_) longest_ = gap;
      // VYK_SOAK_SHOW_SLOW=1: each pause a push answer would notice, at the
      // wall clock's second, with the UI thread's CPU time in it (little CPU:
      // the thread waited, or the machine kept it off its core).
      static const bool show = qEnvironmentVariableIntValue("VYK_SOAK_SHOW_SLOW") == 1;
      if (show && gap > 100)
        say("PAUSE " + QByteArray::number(gap) + " ms (cpu " + QByteArray::number(turns_.lastTurnCpuNs() / 1000000) +
            " ms) ending at wall " + wallText());
    });
    clock_.start();
    timer_.start(kTickMs);
  }
  qint64 takeLongestMs() { return std::max<qint64>(0, std::exchange(longest_, 0) - kTickMs); }
  // Forget what came before: the run's own work starts now.
  void restart() {
    clock_.restart();
    longest_ = 0;
  }

 private:
  static constexpr int kTickMs = 5;
  QTimer timer_;
  QElapsedTimer clock_;
  TurnClock turns_;
  qint64 longest_ = 0;
};

// The raw side of a push's flush: on a thread of its own, every 100 ms the
// flush of 64 KB written over a 16 MB file of its own beside the store file
// (as a log that keeps its blocks is written), on the same disk at the same
// time. A push is answered only once its log is on the disk, so its answer
// cannot beat what this disk's flush takes.
class DiskFlushWatch {
 public:
  explicit DiskFlushWatch(const QString& folder) : path_(QFile::encodeName(folder + QStringLiteral("/soak-flush.bin"))) {
    thread_ = std::thread([this] { loop(); });
  }
  ~DiskFlushWatch() {
    stopping_ = true;
    thread_.join();
  }
  // The flushes' times since the last call, in microseconds.
  std::vector<qint64> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(times_, {});
  }

 private:
  void loop() {
    constexpr qint64 kFileBytes = qint64(16) << 20;
    constexpr qint64 kWriteBytes = qint64(64) << 10;
    const int fd = ::open(path_.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const QByteArray zeros(int(kWriteBytes), '\0');
    for (qint64 at = 0; at < kFileBytes; at += kWriteBytes) (void)!::pwrite(fd, zeros.constData(), size_t(kWriteBytes), at);
    ::fdatasync(fd);
    QByteArray bytes(int(kWriteBytes), 'x');
    qint64 at = 0;
    while (!stopping_) {
      bytes[0] = char(bytes[0] + 1);
      (void)!::pwrite(fd, bytes.constData(), size_t(kWriteBytes), at);
      at = (at + kWriteBytes) % kFileBytes;
      QElapsedTimer clock;
      clock.start();
      ::fdatasync(fd);
      const qint64 us = clock.nsecsElapsed() / 1000;
      {
        std::lock_guard lock(mutex_);
        times_.push_back(us);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
    ::unlink(path_.constData());
  }

  QByteArray path_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<qint64> times_;
  std::thread thread_;
};

// The value at share p of the sorted values, in milliseconds.
QByteArray percentileMsText(std::vector<qint64> us, double p) {
  if (us.empty()) return "0";
  std::sort(us.begin(), us.end());
  const size_t i = std::min(us.size() - 1, size_t(p * double(us.size())));
  return QByteArray::number(double(us[i]) / 1000.0, 'f', 1);
}

void seedStore(AppDatabase& db, const QString& storeId) {
  const QString at = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  db.transaction([&] {
    for (int i = 1; i <= kSoakProducts; ++i)
      db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, barcode, imageUrl, stock, sold, price, "
                            "purchasePrice, createdAt, updatedAt) VALUES (?, ?, ?, ?, '', ?, 0, ?, ?, ?, ?)"),
             {i, storeId, QStringLiteral("Product %1").arg(i), QStringLiteral("61%1").arg(i, 10, 10, QLatin1Char('0')),
              kSoakStartStock, 100 + i % 900, 60 + i % 500, at, at});
    for (int i = 1; i <= kSoakCustomers; ++i) {
      db.run(QStringLiteral("INSERT INTO \"Customer\" (id, createdById, name, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?)"),
             {i, storeId, QStringLiteral("Customer %1").arg(i), at, at});
      db.run(QStringLiteral("INSERT INTO \"CustomerAccount\" (customerId, currentBalance, updatedAt) VALUES (?, 0, ?)"),
             {i, at});
    }
  });
}

class SoakHost : public QObject {
 public:
  SoakHost(AppScope& scope, QString storeId, QString storeName)
      : scope_(scope),
        storeId_(std::move(storeId)),
        storeName_(std::move(storeName)),
        pauses_(this),
        disk_(QFileInfo(scope.database().filePath()).absolutePath()) {
    for (int round = 0; round < 2; ++round) {
      QList<Product> products;
      for (int i = 0; i < kImportRows; ++i) {
        Product p;
        p.createdById = storeId_;
        p.name = QStringLiteral("Imported %1").arg(i);
        p.barcode = QStringLiteral("77%1").arg(i, 10, 10, QLatin1Char('0'));
        p.stock = 50;
        p.price = 200 + (i + round) % 100;
        p.purchasePrice = 120;
        p.retailUnit = QStringLiteral("piece");
        products << p;
      }
      const auto bytes = encodeXlsxWorkbook(productsToWorkbook(products));
      if (bytes.isFailure()) fail(QStringLiteral("sheet not made"));
      sheets_ << bytes.data();
    }
    // Making the sheets is the test's own work, not the program's.
    pauses_.restart();
    (void)LanPushWriter::takeTimings();  // the writer notes them from now on
    input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, [this] { readCommands(); });
  }

 private:
  void readCommands() {
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) return QCoreApplication::quit();
    pending_ += QByteArray(buffer, int(n));
    int end;
    while ((end = pending_.indexOf('\n')) >= 0) {
      const QByteArray command = pending_.left(end).trimmed();
      pending_.remove(0, end + 1);
      if (command == "stats") {
        // What the memory is: SQLite's own (page caches, statements), the
        // heap in use, and what the allocator holds beyond it.
        const struct mallinfo2 heap = mallinfo2();
        const qint64 inUse = qint64(heap.uordblks + heap.hblkhd);
        const qint64 held = qint64(heap.arena + heap.hblkhd);
        const std::vector<qint64> flushes = disk_.take();
        say("STATS " + QByteArray::number(pauses_.takeLongestMs()) + ' ' + QByteArray::number(warnings.load()) + ' ' +
            QByteArray::number(scope_.dataRevision()) + ' ' + QByteArray::number(lineWarnings.load()) + ' ' +
            QByteArray::number(sqlite3_memory_used() >> 20) + ' ' + QByteArray::number(inUse >> 20) + ' ' +
            QByteArray::number(held >> 20) + ' ' + QByteArray::number(liveObjects()) + ' ' +
            percentileMsText(flushes, 0.5) + ' ' + percentileMsText(flushes, 0.99) + ' ' +
            percentileMsText(flushes, 1.0));
      }
      else if (command == "stages")
        say("STAGES " + stagesText());
      else if (command == "malloc")
        malloc_info(0, stderr);
      else if (command == "export")
        exportStore();
      else if (command == "import")
        importProducts();
      else if (command == "quit")
        QCoreApplication::quit();
    }
  }

  // Where the pushes' answers spent their time since the last ask, p50 and
  // p99 in ms: the writer's queue, the transaction, committed before a flush
  // began, the flush (and its max); then the flushes, the batches a flush
  // answered on average, and the share of flushes begun while another ran.
  static QByteArray stagesText() {
    const LanPushWriter::Timings t = LanPushWriter::takeTimings();
    QByteArray text;
    for (const std::vector<qint64>* stage : {&t.queuedUs, &t.writtenUs, &t.awaitingFlushUs, &t.flushUs})
      text += percentileMsText(*stage, 0.5) + ' ' + percentileMsText(*stage, 0.99) + ' ';
    text += percentileMsText(t.flushUs, 1.0) + ' ' + QByteArray::number(qsizetype(t.flushBatches.size())) + ' ';
    qint64 batches = 0;
    qint64 overlapped = 0;
    for (size_t i = 0; i < t.flushBatches.size(); ++i) {
      batches += t.flushBatches[i];
      if (t.flushesRunning[i] > 0) ++overlapped;
    }
    const double flushes = double(std::max<size_t>(1, t.flushBatches.size()));
    text += QByteArray::number(double(batches) / flushes, 'f', 2) + ' ' +
            QByteArray::number(100.0 * double(overlapped) / flushes, 'f', 0);
    return text;
  }

  // The objects under the application and its window (the LAN server's
  // connections among them): a count that only grows is a leak.
  qsizetype liveObjects() const {
    qsizetype n = qApp->findChildren<QObject*>().size();
    for (QWidget* top : QApplication::topLevelWidgets()) n += 1 + top->findChildren<QObject*>().size();
    return n;
  }

  // The store file written as the export dialog writes it: on the read worker.
  void exportStore() {
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    const QString path = QFileInfo(scope_.database().filePath()).absolutePath() + QStringLiteral("/soak-export.") +
                         kStoreFileExtension;
    scope_.readWorker()->run(
        this, QStringLiteral("soakExport"),
        [storeId = storeId_, name = storeName_, path](ReadContext& context) {
          const QByteArray bytes =
              StoreDataService::exportStoreFile(context.db(), everyStoreDataPart(), storeId, name);
          QFile out(path);
          if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            throw std::runtime_error("export file not written");
          return qint64(bytes.size());
        },
        [started](Result<qint64> written) {
          // As the export dialog does once its file is written.
          returnFreedMemoryLater();
          say("DONE export " + QByteArray::number(started->elapsed()) + ' ' +
              (written.isSuccess() ? QByteArray::number(written.data()) : written.error().toString().toUtf8()));
        });
  }

  // A sheet of new products (their prices changed on the next import) through
  // the program's import: read on a worker, checked on the UI thread in
  // slices, written on a worker. The sheets are made before the run, as the
  // shop's file is there before it is picked.
  void importProducts() {
    if (import_ && import_->isRunning()) return say("DONE import 0 busy");
    const QByteArray bytes = sheets_.value(imports_++ % 2);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    import_ = std::make_unique<ProductImportJob>(productFileEnv(scope_).importer);
    import_->plan(bytes, storeId_, [this, started](Result<ProductImportPlan> plan) {
      if (plan.isFailure()) return say("DONE import 0 " + plan.error().toString().toUtf8());
      say("PLANNED import " + QByteArray::number(started->elapsed()) + " at wall " + wallText());
      import_->apply(plan.data(), true, [started](ImportSummary summary, bool) {
        say("DONE import " + QByteArray::number(started->elapsed()) + " at wall " + wallText() +
            " added=" + QByteArray::number(summary.added) +
            " updated=" + QByteArray::number(summary.updated) + " failed=" + QByteArray::number(summary.failed) +
            (summary.failure.isEmpty() ? QByteArray() : " " + summary.failure.toUtf8()));
      });
    });
  }

  AppScope& scope_;
  QString storeId_;
  QString storeName_;
  PauseWatch pauses_;
  DiskFlushWatch disk_;
  QSocketNotifier* input_ = nullptr;
  QByteArray pending_;
  std::unique_ptr<ProductImportJob> import_;
  QList<QByteArray> sheets_;
  int imports_ = 0;
};

// VYK_SOAK_ALLOCATOR: the allocator set otherwise than the program does, to
// tell which of its settings the host's memory follows. "libc" leaves the C
// library's own rules; otherwise the program's settings, then each of
// "mmap=<KB>" (blocks from that size get a mapping of their own; a value
// fixes it, so the library's sliding rule no longer moves it) and
// "arenas=<n>", comma-separated.
void setAllocatorAsAsked() {
  const QByteArray asked = qgetenv("VYK_SOAK_ALLOCATOR");
  if (asked == "libc") return;
  keepFreedMemoryForReuse();
  for (const QByteArray& setting : asked.split(',')) {
    const QList<QByteArray> parts = setting.trimmed().split('=');
    if (parts.size() != 2) continue;
    const int value = parts.at(1).toInt();
    if (parts.at(0) == "mmap" && value > 0) mallopt(M_MMAP_THRESHOLD, value * 1024);
    else if (parts.at(0) == "arenas" && value > 0) mallopt(M_ARENA_MAX, value);
  }
}

}  // namespace

int runSoakHost(int argc, char** argv, int devices) {
  setAllocatorAsAsked();
  // The stats report SQLite's own memory: its counting is kept on (the
  // program turns it off at its first connection, which then cannot).
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 1);
  sqlite3_initialize();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // No update check over the internet: the soak stays on loopback.
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  setLogSink(countingSink);
  QMainWindow window;
  window.resize(1280, 800);
  window.show();
  auto composition = std::make_shared<AppComposition>();
  StartupPlan plan = composeApplication(*composition, &window, {.lanHost = [](LanHostConfig& config) {
                                                                  config.bindAddress = QHostAddress::LocalHost;
                                                                  config.firstPort = 0;
                                                                  config.lastPort = 0;
                                                                  config.discoveryPort = 0;
                                                                }});
  StartupGate* gate = startApplication(&window, composition, std::move(plan), 0);
  auto location = [gate] { return gate->scope() ? gate->scope()->router().currentLocation() : QString(); };
  if (!waitUntil([&] { return location() == QLatin1String("/start"); }, 60000)) fail("no start page");
  AppScope& scope = *gate->scope();
  SessionController& session = sessionController(scope);
  if (session.startStandaloneStore().isFailure()) fail("no standalone store");
  if (!waitUntil([&] { return location() == QLatin1String("/local/setup"); }, 20000)) fail("no setup page");
  auto made = session.createStore(QStringLiteral("Soak Shop"), QStringLiteral("Owner"), QStringLiteral("owner"),
                                  QStringLiteral("Soak-pass-1"));
  if (!waitUntil([&] { return made.isFinished(); }, 60000) || made.result().isFailure()) fail("store not made");
  session.clearPendingRecoveryCode();
  if (!waitUntil([&] { return location() == QLatin1String("/home"); }, 20000)) fail("no home page");
  const QString storeId = currentUserId(scope).value_or(QString());
  if (storeId.isEmpty()) fail("no store id");

  seedStore(scope.database(), storeId);
  // Every list holder a shop's screens make, then the history on screen;
  // the raw side makes none of them.
  if (qEnvironmentVariableIntValue("VYK_SOAK_RAW") != 1) {
    (void)catalogServices(scope);
    (void)customerServices(scope);
    (void)tillServices(scope);
    (void)suppliersServices(scope);
    (void)statisticsNotifier(scope);
    // As the home's tabs go: each page replaces the last.
    for (const char* route : {"/products", "/customers", "/statistics", "/transactions"}) {
      scope.router().go(QString::fromLatin1(route));
      if (!waitUntil([&] { return location() == QLatin1String(route); }, 20000)) fail(route);
    }
    scope.refreshDataProviders();
  }

  auto access = scope.find<LanHostAccess>();
  if (!access || !access->host) fail("no LAN host");
  QList<PairedDevice> paired;
  for (int i = 0; i < devices; ++i) {
    PairedDevice d;
    d.deviceId = soakDeviceId(i);
    d.name = QStringLiteral("Till %1").arg(i + 1);
    d.tokenHash = tokenHashOf(soakToken(i));
    d.pairedAt = QDateTime::currentDateTime();
    d.storeId = storeId;
    paired << d;
  }
  if (access->records->savePairedDevices(paired).isFailure()) fail("devices not saved");
  auto started = access->host->start(storeId, QStringLiteral("Soak Shop"));
  if (!waitUntil([&] { return started.isFinished(); }, 60000) || started.result().isFailure()) fail("not hosting");
  const auto port = access->host->boundPort();
  if (!port) fail("no port");

  SoakHost host(scope, storeId, QStringLiteral("Soak Shop"));
  if (const int stalls = qEnvironmentVariableIntValue("VYK_SOAK_STALLS"); stalls > 0)
    watchStalls(stalls == 1 ? 250 : stalls);
  say("READY " + QByteArray::number(*port) + ' ' + access->host->fingerprint().toUtf8() + ' ' + storeId.toUtf8() +
      ' ' + QByteArray::number(kSoakProducts) + ' ' + QByteArray::number(kSoakCustomers) + ' ' +
      scope.database().filePath().toUtf8());
  const int code = app.exec();
  access->host->stop();
  return code;
}

}  // namespace pos::bench
