// The till's thread while a cloud-mode till makes 20 sales against the
// loopback stand-in with 300 ms of latency on every request and one request
// held 10 s, and pulls the products and sales every second: the longest
// pause between the ticks of a 5 ms timer (`maxUiPauseMs`), with the sends
// and pulls off the UI thread (the program's way) and made in place (the way
// before) for comparison, beside the same tick on a loop that does nothing
// (the machine's own pauses, the raw side; on a loaded machine those reach
// 100 ms, and `chrt -f 5` keeps other programs off the till's turn). Also a
// write through the adapter on a kept connection beside the stand-in's own
// handling of it and raw round trips.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "cloud/cloud_layout.h"
#include "cloud/cloud_sender.h"
#include "cloud/in_process_cloud_store.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/rest/rest_document_store.h"
#include "cloud/rest/rest_http.h"
#include "sync/cloud/cloud_pull_worker.h"
#include "sync/cloud/cloud_pulls.h"
#include "cloud_rest/stand_in/cloud_stand_in.h"
#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "sales/transaction_repository.h"
#include "support/bench_main.h"

namespace pos {
namespace {

const QString kStore = QStringLiteral("store-1");
constexpr int kSales = 20;

struct Till {
  explicit Till(bool offUiThread) {
    syncedClock->setCloudModeActive(true);
    (void)db.openAt(dir.filePath(QStringLiteral("till.db")));
    db.run(QStringLiteral("INSERT INTO \"User\" (id, name) VALUES (?, ?)"), {kStore, QStringLiteral("Shop")});
    gate.isConnected = [] { return true; };
    gate.queue = &queue;
    gate.clock = syncedClock;
    local = std::make_shared<TransactionLocalDataSource>(db);
    repo = std::make_shared<TransactionRepositoryImpl>(gate, local);
    if (offUiThread) sender = std::make_unique<CloudSender>(queue);
    product = generateRowId();
    db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, price, createdAt, updatedAt) "
                          "VALUES (?, ?, 'Milk', 1000, 100, '2026-12-01T10:00:00.000', '2026-12-01T10:00:00.000')"),
           {product, kStore});
    standIn.server().putDocument(documentRef(cloud_collection::kProduct, product),
                                 {{"id", product}, {"createdById", kStore}, {"name", "Milk"}, {"stock", 1000}});
  }
  ~Till() { syncedClock->setCloudModeActive(false); }

  static CloudOptions options(const CloudOptions& o) {
    CloudOptions out = o;
    out.requestTimeoutMs = 20000;
    return out;
  }

  Result<Transaction> sell() {
    Transaction t;
    t.id = generateRowId();
    t.paymentMethod = QStringLiteral("cash");
    t.createdById = kStore;
    OrderedProduct l;
    l.productId = product;
    l.quantity = 1;
    l.price = l.retailPrice = 100;
    l.name = QStringLiteral("Milk");
    t.orderedProducts = {l};
    t.totalAmount = t.receivedAmount = 100;
    t.totalOrderedProduct = 1;
    return CreateTransaction(repo).store(t, QStringLiteral("0101-"));
  }
  qint64 queued() {
    return db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM QueuedAction"))
        ->value(QStringLiteral("n"))
        .toLongLong();
  }

  test::CloudStandIn standIn;
  QTemporaryDir dir;
  AppDatabase db;
  std::shared_ptr<SyncedClock> syncedClock = std::make_shared<SyncedClock>();
  RestDocumentStore store{options(standIn.options()), nullptr};
  QueuedActionLocalDataSource table{db};
  QueuedActionRepositoryImpl queue{table, store, [] { return true; }, syncedClock};
  CloudGate gate;
  std::shared_ptr<TransactionLocalDataSource> local;
  std::shared_ptr<TransactionRepositoryImpl> repo;
  std::unique_ptr<CloudSender> sender;
  qint64 product = 0;
};

qint64 threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The longest pause between the ticks of a 5 ms timer on this thread, and
// the thread's own CPU time between ticks: a long pause with little of it is
// the machine running other work (or the thread waiting), one with much is ours.
struct TickWatch {
  TickWatch() {
    clock.start();
    lastCpu = threadCpuUs();
    QObject::connect(&tick, &QTimer::timeout, [this] {
      const qint64 now = clock.elapsed();
      const qint64 cpu = threadCpuUs();
      if (now - last > maxGap) {
        maxGap = now - last;
        cpuInMaxGap = cpu - lastCpu;
      }
      if (now - last > 16) ++gapsOver16;
      maxBusy = std::max(maxBusy, cpu - lastCpu);
      last = now;
      lastCpu = cpu;
    });
    tick.start(5);
  }
  void stop() { tick.stop(); }

  QElapsedTimer clock;
  QTimer tick;
  qint64 last = 0;
  qint64 maxGap = 0;
  qint64 lastCpu = 0;
  qint64 cpuInMaxGap = 0;
  qint64 maxBusy = 0;
  qint64 gapsOver16 = 0;
};

// One sale every 100 ms; the run ends when every sale is in the cloud.
void runSales(benchmark::State& state, bool offUiThread) {
  double worst = 0;
  double worstSale = 0;
  double worstCpu = 0;
  double worstBusy = 0;
  double total = 0;
  qint64 over16 = 0;
  for (auto _ : state) {
    Till till(offUiThread);
    // The coordinator's pulls, as the program runs them when the mirror is not
    // live; made before the clock starts, as the program makes them at start-up.
    CloudPullWorker worker(till.db.filePath(), till.store, till.syncedClock);
    CloudPulls inPlace(till.db, till.table, till.gate, till.store);
    PullSet which;
    which.products = which.sales = true;
    till.standIn.delayNext(10000, 1, QStringLiteral(":batchGet"));  // the one long stall
    till.standIn.delayNext(300, 1000000);                           // latency of every other request
    TickWatch watch;
    int made = 0;
    qint64 longestSale = 0;
    QTimer sales;
    QObject::connect(&sales, &QTimer::timeout, [&] {
      if (made >= kSales) return;
      QElapsedTimer sale;
      sale.start();
      if (till.sell().isSuccess()) ++made;
      longestSale = std::max(longestSale, sale.elapsed());
    });
    sales.start(100);
    bool pulling = false;
    QObject context;
    QTimer pulls;
    QObject::connect(&pulls, &QTimer::timeout, [&] {
      if (!offUiThread) {
        (void)inPlace.pullProducts(kStore);
        (void)inPlace.pullTransactions(kStore);
        return;
      }
      if (pulling) return;
      pulling = true;
      worker.run(&context, kStore, which, true, [&](const PullResults&) { pulling = false; });
    });
    pulls.start(1000);
    // Sales are made until all are done; then the replay catches what the stall left.
    // The loop sleeps between events as the program's does (the 5 ms tick
    // wakes it): a loop that spun would be a busy thread the machine's
    // scheduler preempts for a whole slice, a pause that is not the till's.
    while (made < kSales || (till.sender && !till.sender->idle()))
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    sales.stop();
    pulls.stop();
    watch.stop();
    QTimer wake;  // the tick has stopped: something to wake the loop
    wake.start(5);
    while (pulling) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 wall = watch.clock.elapsed();
    (void)replayQueue(till.queue);
    if (till.queued() != 0) state.SkipWithError("sales left queued");
    if (till.standIn.server().documents(cloud_collection::kTransaction).size() != kSales)
      state.SkipWithError("a sale is missing in the cloud");
    if (double(watch.maxGap) > worst) worstCpu = double(watch.cpuInMaxGap) / 1000.0;
    worstBusy = std::max(worstBusy, double(watch.maxBusy) / 1000.0);
    worst = std::max(worst, double(watch.maxGap));
    over16 += watch.gapsOver16;
    worstSale = std::max(worstSale, double(longestSale));
    total += double(wall);
  }
  state.counters["maxUiPauseMs"] = worst;
  // The longest single sale on the till's thread (saved locally, handed to the sender).
  state.counters["maxSaleMs"] = worstSale;
  // The till thread's CPU time within that longest pause, and the most it
  // used between two ticks anywhere in the run.
  state.counters["maxUiPauseCpuMs"] = worstCpu;
  state.counters["maxUiBusyMs"] = worstBusy;
  state.counters["wallMs"] = total / double(state.iterations());
  state.counters["pausesOver16Ms"] = double(over16);
}

void BM_TwentySalesSlowCloud_OffUiThread(benchmark::State& state) { runSales(state, true); }
BENCHMARK(BM_TwentySalesSlowCloud_OffUiThread)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TwentySalesSlowCloud_InPlace(benchmark::State& state) { runSales(state, false); }
BENCHMARK(BM_TwentySalesSlowCloud_InPlace)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The raw side: the same tick on an event loop that does nothing else, for
// as long as a run of sales takes. Its longest pause is the machine's own
// (other programs holding the cores), the floor under the till's figure.
void BM_IdleLoopTicks(benchmark::State& state) {
  double worst = 0;
  qint64 over16 = 0;
  for (auto _ : state) {
    TickWatch watch;
    QTimer end;
    bool done = false;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, [&] { done = true; });
    end.start(28000);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    watch.stop();
    worst = std::max(worst, double(watch.maxGap));
    over16 += watch.gapsOver16;
  }
  state.counters["maxUiPauseMs"] = worst;
  state.counters["pausesOver16Ms"] = double(over16);
}
BENCHMARK(BM_IdleLoopTicks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One document write through the adapter on a kept connection, beside the
// stand-in's engine doing the same write with no HTTP at all, and beside raw
// round trips over a kept socket of the kind the adapter uses with the
// stand-in (plain TCP on loopback, no Nagle delay). The goal: the adapter's
// write within 2 x (engine write + the raw round trip of the connection check).
// The calls are made on the benchmark's thread as a worker would make them.

// A blocking socket kept open to the stand-in: one request, its whole answer.
class RawConnection {
 public:
  explicit RawConnection(const QUrl& base) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<quint16>(base.port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    host_ = "Host: 127.0.0.1:" + QByteArray::number(base.port()) + "\r\n";
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  QByteArray requestBytes(const QByteArray& method, const QByteArray& target, const QByteArray& body) const {
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\n" + host_;
    if (!body.isEmpty())
      out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
  }

  // The answer's status; 0 when the connection failed.
  int exchange(const QByteArray& request) {
    if (fd_ < 0 || ::send(fd_, request.constData(), size_t(request.size()), 0) != request.size()) return 0;
    buffer_.clear();
    char chunk[16384];
    qsizetype headEnd = -1;
    qsizetype length = 0;
    while (true) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return 0;
      buffer_.append(chunk, n);
      if (headEnd < 0) {
        headEnd = buffer_.indexOf("\r\n\r\n");
        if (headEnd < 0) continue;
        const qsizetype at = buffer_.indexOf("Content-Length: ");
        if (at >= 0 && at < headEnd) length = buffer_.mid(at + 16, buffer_.indexOf('\r', at) - at - 16).toLongLong();
      }
      if (buffer_.size() >= headEnd + 4 + length) return buffer_.mid(9, 3).toInt();
    }
  }

 private:
  int fd_ = -1;
  QByteArray host_;
  QByteArray buffer_;
};

void BM_RestWriteWarmConnection(benchmark::State& state) {
  rest::UiThreadCallsAllowed worker;
  test::CloudStandIn standIn;
  RestDocumentStore store(standIn.options(), nullptr);
  (void)store.set(documentRef(cloud_collection::kExpense, 1), {{"n", 0}});
  qint64 i = 0;
  for (auto _ : state) {
    if (store.set(documentRef(cloud_collection::kExpense, 1 + (++i % 100)), {{"n", i}}).isFailure())
      state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_RestWriteWarmConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StandInEngineWrite(benchmark::State& state) {
  auto server = std::make_shared<InProcessCloudServer>();
  InProcessCloudStore store(server);
  qint64 i = 0;
  for (auto _ : state) {
    if (store.set(documentRef(cloud_collection::kExpense, 1 + (++i % 100)), {{"n", i}}).isFailure())
      state.SkipWithError("write failed");
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_StandInEngineWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The stand-in's connection check, answered at once: one round trip.
void BM_RawRoundTripKeptConnection(benchmark::State& state) {
  test::CloudStandIn standIn;
  RawConnection raw{QUrl(standIn.baseUrl())};
  const QByteArray request = raw.requestBytes("GET", "/check", {});
  if (raw.exchange(request) != 200) state.SkipWithError("no connection");
  for (auto _ : state) {
    if (raw.exchange(request) != 200) state.SkipWithError("check failed");
  }
}
BENCHMARK(BM_RawRoundTripKeptConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same check through the adapter's HTTP layer (the network thread and
// its kept connection, no JSON): what the hand-off between threads costs.
void BM_AdapterRoundTripKeptConnection(benchmark::State& state) {
  rest::UiThreadCallsAllowed worker;
  test::CloudStandIn standIn;
  rest::HttpRequest check;
  check.url = QUrl(standIn.baseUrl() + QStringLiteral("/check"));
  if (!rest::sendHttp(check, 5000).ok()) state.SkipWithError("no connection");
  for (auto _ : state) {
    if (rest::sendHttp(check, 5000).response.status != 200) state.SkipWithError("check failed");
  }
}
BENCHMARK(BM_AdapterRoundTripKeptConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The very request the adapter sends for a write, sent raw: the stand-in's
// whole handling of it (HTTP, JSON, engine) plus the round trip.
void BM_RawWriteKeptConnection(benchmark::State& state) {
  test::CloudStandIn standIn;
  {
    rest::UiThreadCallsAllowed worker;
    RestDocumentStore store(standIn.options(), nullptr);
    (void)store.set(documentRef(cloud_collection::kExpense, 1), {{"n", 7}});
  }
  const QString line = standIn.requests().constLast();
  const QByteArray target = line.section(QLatin1Char(' '), 1).toUtf8();
  RawConnection raw{QUrl(standIn.baseUrl())};
  const QByteArray request = raw.requestBytes("POST", target, standIn.bodies().constLast());
  for (auto _ : state) {
    if (raw.exchange(request) != 200) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_RawWriteKeptConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
