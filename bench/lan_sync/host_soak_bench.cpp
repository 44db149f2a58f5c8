// A day at the shop PC compressed into minutes: twelve linked devices sell
// and sync against the whole program as host (its screens' holders made and
// the history on screen) over loopback, while the PC exports the store file
// three times and imports a 10,000-row product sheet twice. Each device runs
// as a device's sync does: a round every few seconds pushes its unsent
// sales and pulls what the host has; 3 % of the push answers are dropped,
// so the device sends the same changes again with its next ones.
//
// Per minute: push answer p50 / p99 (and the number of pushes), pull p99,
// the TLS handshakes the devices made, the host's CPU (share of one core; of
// its UI thread alone beside it), RSS (and the part of it that is files)
// and WAL size, the flush of the same disk at the same time (disk50, disk99
// and diskmax: what a push's answer, which waits for its log on the disk,
// cannot beat), the slowest push answer, the host's longest
// UI-thread pause, and what its memory is: SQLite's (page caches), the heap
// in use and what the allocator holds; under it, where the push answers'
// time went in the host's push writer (its queue, the transaction, the wait
// for a flush to begin and the flush, how many batches a flush answered and
// how often flushes ran side by side). At the end every acknowledged sale is looked up
// in the store file: once, with all its lines, and every product's stock is
// what the sales left. The raw side is the same host with the screens'
// holders never made (VYK_SOAK_RAW=1).
//
//   lan_soak_bench                          ten minutes
//   VYK_SOAK_MINUTES=2 lan_soak_bench       a quick run
// Other settings: VYK_SOAK_DEVICES (12), VYK_SOAK_ROUND_MS (3000, a
// device's sync interval), VYK_SOAK_SALE_MS (1500, between two sales of a
// device), VYK_SOAK_CHORES=0 (no imports or exports), VYK_SOAK_SHOW_SLOW=1
// (each push slower than 250 ms or answered busy, with its time in the run), VYK_SOAK_KEEP (keep the host's folder), VYK_SOAK_HOST_WRAP (a
// tool to run the host under, e.g. "heaptrack -o /tmp/soak"),
// VYK_SOAK_PLATFORM (the host's Qt platform: xcb shows it on DISPLAY),
// VYK_SOAK_ALLOCATOR (the host's allocator set otherwise, e.g. "mmap=1024",
// "arenas=2" or "libc": soak_host.cpp).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "lan/lan_client_api.h"
#include "lan_sync/soak_host.h"
#include "support/bench_main.h"

namespace pos::bench {
namespace {

int setting(const char* name, int fallback) {
  bool ok = false;
  const int v = qEnvironmentVariableIntValue(name, &ok);
  return ok && v > 0 ? v : fallback;
}

QString nowText() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

struct HostInfo {
  quint16 port = 0;
  QString fingerprint;
  QString storeId;
  QString databasePath;
};

struct SoldLine {
  qint64 productId = 0;
  qint64 quantity = 0;
};

// What the devices sent and what the host acknowledged.
struct Ledger {
  std::map<qint64, QList<SoldLine>> sales;  // every sale made, by id
  std::set<qint64> acknowledged;
  int nullPictureLines = 0;
};

// One minute's figures.
struct Minute {
  QList<qint64> pushMs;
  QList<qint64> pullMs;
  int failures = 0;
  int busy = 0;
  int handshakes = 0;  // TLS handshakes the devices made
};

// Since the devices started.
QElapsedTimer& runClock() {
  static QElapsedTimer clock;
  return clock;
}

qint64 percentile(QList<qint64> values, double p) {
  if (values.isEmpty()) return 0;
  std::sort(values.begin(), values.end());
  const qsizetype i = std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size())));
  return values.at(i);
}

// A linked device: its change log (sequence numbers and the rows as they are
// now), the sales it has not seen acknowledged, a sync round on a timer.
class SoakDevice : public QObject {
 public:
  SoakDevice(int index, const HostInfo& host, Ledger& ledger, std::function<Minute&()> minute, QObject* parent)
      : QObject(parent),
        index_(index),
        host_(host),
        ledger_(ledger),
        minute_(std::move(minute)),
        api_(new LanClientApi(QStringLiteral("soak"), LanClientApi::kBaseTimeoutMs, this)),
        nextId_(qint64(index + 1) * 1000000000000LL) {
    random_.seed(quint32(index * 7919 + 17));
    connect(&saleTimer_, &QTimer::timeout, this, [this] { sell(); });
    connect(&roundTimer_, &QTimer::timeout, this, [this] { round(); });
  }

  void start(int roundMs, int saleMs) {
    roundMs_ = roundMs;
    saleTimer_.start(saleMs + int(random_.bounded(saleMs / 4 + 1)));
    roundTimer_.setSingleShot(true);
    roundTimer_.start(int(random_.bounded(roundMs)));
  }
  // No more sales; rounds go on until every sale is acknowledged.
  void stopSelling() { saleTimer_.stop(); }
  bool settled() const { return !busy_ && changes_.isEmpty(); }

 private:
  struct Change {
    qint64 seq;
    QString table;
    QString key;
    qint64 delta1 = 0;
    qint64 delta2 = 0;
  };

  void log(const QString& table, qint64 key, const QJsonObject& row, qint64 d1 = 0, qint64 d2 = 0) {
    const QString k = QString::number(key);
    changes_ << Change{++seq_, table, k, d1, d2};
    rows_.insert(table + QLatin1Char('|') + k, row);
  }

  void sell() {
    const QString at = nowText();
    const qint64 sale = nextId_++;
    const int lineCount = 1 + int(random_.bounded(3));
    const bool credit = random_.bounded(10) == 0;
    const qint64 customer = 1 + qint64(random_.bounded(kSoakCustomers));
    QList<SoldLine> lines;
    qint64 total = 0;
    QJsonArray lineRows;
    for (int i = 0; i < lineCount; ++i) {
      const qint64 product = 1 + qint64(random_.bounded(kSoakProducts));
      const qint64 quantity = 1 + qint64(random_.bounded(4));
      const qint64 price = 100 + product % 900;
      total += price * quantity;
      lines << SoldLine{product, quantity};
      // A line copied from a cloud document or an older release may carry no
      // picture reference at all.
      const bool noPicture = random_.bounded(5) == 0;
      if (noPicture) ++ledger_.nullPictureLines;
      const qint64 lineId = nextId_++;
      lineRows << QJsonObject{{QStringLiteral("id"), lineId},
                              {QStringLiteral("transactionId"), sale},
                              {QStringLiteral("productId"), product},
                              {QStringLiteral("quantity"), quantity},
                              {QStringLiteral("stock"), kSoakStartStock},
                              {QStringLiteral("name"), QStringLiteral("Product %1").arg(product)},
                              {QStringLiteral("imageUrl"), noPicture ? QJsonValue() : QJsonValue(QString())},
                              {QStringLiteral("price"), price},
                              {QStringLiteral("purchasePrice"), 60 + product % 500},
                              {QStringLiteral("saleUnit"), QStringLiteral("unit")},
                              {QStringLiteral("packSize"), 1},
                              {QStringLiteral("createdAt"), at},
                              {QStringLiteral("updatedAt"), at}};
    }
    log(QStringLiteral("Transaction"), sale,
        QJsonObject{{QStringLiteral("id"), sale},
                    {QStringLiteral("receiptNumber"), QStringLiteral("D%1-%2").arg(index_).arg(sale % 1000000)},
                    {QStringLiteral("paymentMethod"), credit ? QStringLiteral("credit") : QStringLiteral("cash")},
                    {QStringLiteral("customerName"), credit ? QJsonValue(QStringLiteral("Customer %1").arg(customer))
                                                            : QJsonValue()},
                    {QStringLiteral("createdById"), host_.storeId},
                    {QStringLiteral("receivedAmount"), credit ? 0 : total},
                    {QStringLiteral("returnAmount"), 0},
                    {QStringLiteral("totalAmount"), total},
                    {QStringLiteral("customerId"), credit ? QJsonValue(customer) : QJsonValue()},
                    {QStringLiteral("totalOrderedProduct"), lineCount},
                    {QStringLiteral("saleType"), QStringLiteral("retail")},
                    {QStringLiteral("kind"), QStringLiteral("sale")},
                    {QStringLiteral("userName"), QStringLiteral("Seller")},
                    {QStringLiteral("deviceId"), soakDeviceId(index_)},
                    {QStringLiteral("deviceName"), QStringLiteral("Till %1").arg(index_ + 1)},
                    {QStringLiteral("createdAt"), at},
                    {QStringLiteral("updatedAt"), at}});
    for (int i = 0; i < lineCount; ++i) {
      const QJsonObject line = lineRows.at(i).toObject();
      const qint64 product = lines.at(i).productId;
      const qint64 quantity = lines.at(i).quantity;
      log(QStringLiteral("OrderedProduct"), line.value(QStringLiteral("id")).toInteger(), line);
      log(QStringLiteral("Product"), product,
          QJsonObject{{QStringLiteral("id"), product},
                      {QStringLiteral("createdById"), host_.storeId},
                      {QStringLiteral("name"), QStringLiteral("Product %1").arg(product)},
                      {QStringLiteral("barcode"), QStringLiteral("61%1").arg(product, 10, 10, QLatin1Char('0'))},
                      {QStringLiteral("imageUrl"), QString()},
                      {QStringLiteral("stock"), kSoakStartStock},
                      {QStringLiteral("sold"), 0},
                      {QStringLiteral("price"), 100 + product % 900},
                      {QStringLiteral("purchasePrice"), 60 + product % 500}},
          -quantity, quantity);
      const qint64 movement = nextId_++;
      log(QStringLiteral("StockMovement"), movement,
          QJsonObject{{QStringLiteral("id"), movement},
                      {QStringLiteral("createdById"), host_.storeId},
                      {QStringLiteral("productId"), product},
                      {QStringLiteral("productName"), QStringLiteral("Product %1").arg(product)},
                      {QStringLiteral("type"), QStringLiteral("sale")},
                      {QStringLiteral("quantity"), -quantity},
                      {QStringLiteral("refType"), QStringLiteral("sale")},
                      {QStringLiteral("refId"), sale},
                      {QStringLiteral("deviceId"), soakDeviceId(index_)},
                      {QStringLiteral("createdAt"), at},
                      {QStringLiteral("updatedAt"), at}});
    }
    if (credit) {
      log(QStringLiteral("CustomerAccount"), customer,
          QJsonObject{{QStringLiteral("customerId"), customer},
                      {QStringLiteral("currentBalance"), 0},
                      {QStringLiteral("updatedAt"), at}},
          total);
      const qint64 movement = nextId_++;
      log(QStringLiteral("AccountMovement"), movement,
          QJsonObject{{QStringLiteral("id"), movement},
                      {QStringLiteral("customerId"), customer},
                      {QStringLiteral("amount"), total},
                      {QStringLiteral("type"), QStringLiteral("debt")},
                      {QStringLiteral("transactionId"), sale},
                      {QStringLiteral("createdById"), host_.storeId},
                      {QStringLiteral("createdAt"), at},
                      {QStringLiteral("updatedAt"), at}});
    }
    ledger_.sales[sale] = lines;
    saleSeq_[sale] = seq_;
  }

  // The host's certificate is seen once per handshake, not on a kept connection.
  void countHandshakes(LanRequest& request) {
    request.fingerprintObserver = [this](const QString&) { ++minute_().handshakes; };
  }

  void nextRound() {
    roundTimer_.start(roundMs_ / 2 + int(random_.bounded(roundMs_)));
  }

  void round() {
    if (busy_) return nextRound();
    if (changes_.isEmpty()) return pull();
    busy_ = true;
    QJsonArray changes;
    QJsonObject rows;
    for (const Change& c : changes_) {
      changes << QJsonObject{{QStringLiteral("seq"), c.seq},
                             {QStringLiteral("tableName"), c.table},
                             {QStringLiteral("rowKey"), c.key},
                             {QStringLiteral("op"), QStringLiteral("upsert")},
                             {QStringLiteral("delta1"), c.delta1},
                             {QStringLiteral("delta2"), c.delta2},
                             {QStringLiteral("createdAt"), nowText()}};
      const QString text = c.table + QLatin1Char('|') + c.key;
      rows.insert(text, rows_.value(text));
    }
    LanRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/api/sync/push");
    request.token = soakToken(index_);
    request.json = QJsonObject{{QStringLiteral("changes"), changes},
                               {QStringLiteral("rows"), rows},
                               {QStringLiteral("clock"), nowText()}};
    request.longTimeout = true;
    countHandshakes(request);
    const qint64 sentUpTo = seq_;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const qsizetype changeCount = changes_.size();
    api_->sendRaw(QStringLiteral("127.0.0.1"), host_.port, host_.fingerprint, request)
        .then(this, [this, clock, sentUpTo, changeCount](Result<LanRawReply> reply) {
          const qint64 ms = clock->elapsed();
          Minute& m = minute_();
          static const bool showSlow = qEnvironmentVariableIntValue("VYK_SOAK_SHOW_SLOW") == 1;
          const bool busy = reply.isSuccess() && reply.data().status == 409;
          if (showSlow && (busy || ms > 250))
            std::printf("  push at %.1f s (wall %.1f): %lld ms%s, device %d, %lld changes\n",
                        double(runClock().elapsed()) / 1000.0,
                        double(QDateTime::currentMSecsSinceEpoch() % 1000000) / 1000.0, qlonglong(ms),
                        busy ? " busy" : "", index_, qlonglong(changeCount));
          if (reply.isFailure() || reply.data().status != 200) {
            if (busy)
              ++m.busy;
            else
              ++m.failures;
            busy_ = false;
            return nextRound();
          }
          m.pushMs << ms;
          // A dropped answer: the host applied the push, the device never
          // heard, and sends the same changes again next round.
          if (random_.bounded(100) < 3) {
            busy_ = false;
            return nextRound();
          }
          const qint64 pushed =
              QJsonDocument::fromJson(reply.data().body).object().value(QStringLiteral("pushedSeq")).toInteger();
          acknowledge(std::min(pushed, sentUpTo));
          pull();
        });
  }

  void acknowledge(qint64 pushed) {
    changes_.erase(std::remove_if(changes_.begin(), changes_.end(), [&](const Change& c) { return c.seq <= pushed; }),
                   changes_.end());
    QSet<QString> kept;
    for (const Change& c : changes_) kept.insert(c.table + QLatin1Char('|') + c.key);
    for (auto it = rows_.begin(); it != rows_.end();) it = kept.contains(it.key()) ? std::next(it) : rows_.erase(it);
    for (auto it = saleSeq_.begin(); it != saleSeq_.end();) {
      if (it->second <= pushed) {
        ledger_.acknowledged.insert(it->first);
        it = saleSeq_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void pull() {
    busy_ = true;
    LanRequest request;
    request.path = QStringLiteral("/api/sync/pull");
    request.token = soakToken(index_);
    request.query = {{QStringLiteral("since"), QString::number(cursor_)}, {QStringLiteral("limit"), QStringLiteral("500")}};
    request.longTimeout = true;
    countHandshakes(request);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    api_->sendRaw(QStringLiteral("127.0.0.1"), host_.port, host_.fingerprint, request)
        .then(this, [this, clock](Result<LanRawReply> reply) {
          const qint64 ms = clock->elapsed();
          busy_ = false;
          Minute& m = minute_();
          if (reply.isFailure() || reply.data().status != 200) {
            ++m.failures;
            return nextRound();
          }
          m.pullMs << ms;
          const QJsonObject page = QJsonDocument::fromJson(reply.data().body).object();
          cursor_ = std::max(cursor_, page.value(QStringLiteral("seq")).toInteger());
          // A device catching up reads on at once, as the sync does.
          if (page.value(QStringLiteral("hasMore")).toBool()) return pull();
          nextRound();
        });
  }

  int index_;
  const HostInfo& host_;
  Ledger& ledger_;
  std::function<Minute&()> minute_;
  LanClientApi* api_;
  QRandomGenerator random_;
  QTimer saleTimer_;
  QTimer roundTimer_;
  int roundMs_ = 3000;
  qint64 nextId_;
  qint64 seq_ = 0;
  qint64 cursor_ = 0;
  bool busy_ = false;
  QList<Change> changes_;
  QHash<QString, QJsonObject> rows_;
  std::map<qint64, qint64> saleSeq_;  // sale -> seq of its last change
};

// The host's CPU time in milliseconds (of its UI thread alone when uiThread)
// and its resident set in kB.
qint64 cpuMsOf(qint64 pid, bool uiThread = false) {
  QFile f(uiThread ? QStringLiteral("/proc/%1/task/%1/stat").arg(pid) : QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = f.readAll();
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
  return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

qint64 rssKbOf(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return 0;
}

// The host's resident set that is files (its libraries, fonts, the store's
// shared index) rather than memory it allocated, in kB.
qint64 fileRssKbOf(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  qint64 kb = 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("RssFile:") || line.startsWith("RssShmem:"))
      kb += line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
  return kb;
}

struct Verdict {
  qint64 worstPushP99 = 0;
  double walMb = 0;
  double rssGrowthLastMb = 0;
  double rssGrowthMiddleMb = 0;
  int checked = 0;
  int missing = 0;
  int wrongLines = 0;
  int wrongStock = 0;
  int lineWarnings = 0;
  double maxUiPauseMs = 0;  // the host's, over every minute
  bool ok = false;
};

// Reads the store file after the host has gone.
void checkStore(const QString& path, const Ledger& ledger, Verdict& v) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::printf("cannot open %s\n", path.toUtf8().constData());
    v.missing = int(ledger.acknowledged.size());
    return;
  }
  std::map<qint64, int> lines;
  std::map<qint64, qint64> stock;
  std::set<qint64> sales;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT id FROM \"Transaction\"", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) sales.insert(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "SELECT transactionId, COUNT(*) FROM \"OrderedProduct\" GROUP BY transactionId", -1, &st,
                     nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) lines[sqlite3_column_int64(st, 0)] = sqlite3_column_int(st, 1);
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "SELECT id, stock FROM \"Product\" WHERE id <= ?", -1, &st, nullptr);
  sqlite3_bind_int64(st, 1, kSoakProducts);
  while (sqlite3_step(st) == SQLITE_ROW) stock[sqlite3_column_int64(st, 0)] = sqlite3_column_int64(st, 1);
  sqlite3_finalize(st);
  sqlite3_close(db);

  std::map<qint64, qint64> expected;
  for (const auto& [id, sold] : ledger.sales) {
    if (!ledger.acknowledged.count(id)) continue;
    ++v.checked;
    if (!sales.count(id)) ++v.missing;
    if (lines[id] != sold.size()) ++v.wrongLines;
    for (const SoldLine& l : sold) expected[l.productId] += l.quantity;
  }
  for (int p = 1; p <= kSoakProducts; ++p)
    if (stock[p] != kSoakStartStock - expected[p]) ++v.wrongStock;
}

class SoakRun {
 public:
  explicit SoakRun(bool raw) : raw_(raw) {}

  Verdict run() {
    Verdict v;
    const int minutes = setting("VYK_SOAK_MINUTES", 10);
    const int devices = setting("VYK_SOAK_DEVICES", 12);
    const int roundMs = setting("VYK_SOAK_ROUND_MS", 3000);
    const int saleMs = setting("VYK_SOAK_SALE_MS", 1500);
    if (!startHost(devices)) return v;
    std::printf("soak: %d devices, %d min, round %d ms, a sale every %d ms per device%s\n", devices, minutes, roundMs,
                saleMs, raw_ ? ", raw host (no screen holders)" : "");
    std::printf("%4s %6s %8s %8s %8s %6s %7s %6s %8s %6s %8s %8s %8s %7s %7s %7s %7s %8s %7s %7s %7s %7s\n", "min", "pushes", "p50 ms",
                "p99 ms", "pull99", "busy", "failed", "tls", "cpu %", "ui %", "rss MB", "files MB", "wal MB", "pause",
                "sqlite", "heap", "held", "objects", "disk50", "disk99", "diskmax", "max ms");
    for (int i = 0; i < devices; ++i)
      devices_.push_back(new SoakDevice(i, info_, ledger_, [this]() -> Minute& { return current_; }, &owner_));
    for (SoakDevice* d : devices_) d->start(roundMs, saleMs);

    QElapsedTimer clock;
    clock.start();
    runClock().start();
    qint64 lastCpu = cpuMsOf(host_.processId());
    qint64 lastUiCpu = cpuMsOf(host_.processId(), true);
    QList<double> rss;
    // Exports at a fifth, half and four fifths of the run; imports at three
    // tenths and seven tenths.
    const qint64 runMs = qint64(minutes) * 60000;
    QList<std::pair<qint64, QByteArray>> chores = {{runMs / 5, "export"},      {runMs * 3 / 10, "import"},
                                                   {runMs / 2, "export"},      {runMs * 7 / 10, "import"},
                                                   {runMs * 4 / 5, "export"}};
    // VYK_SOAK_CHORES=0: the devices alone, to tell what pushes and pulls
    // cost in memory from what the PC's own imports and exports leave.
    if (qEnvironmentVariableIsSet("VYK_SOAK_CHORES") && qEnvironmentVariableIntValue("VYK_SOAK_CHORES") == 0)
      chores.clear();
    for (int minute = 1; minute <= minutes; ++minute) {
      while (clock.elapsed() < qint64(minute) * 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        while (!chores.isEmpty() && clock.elapsed() >= chores.first().first) command(chores.takeFirst().second);
        if (host_.state() != QProcess::Running) {
          std::printf("host ended early: %s\n", stderrTail().constData());
          return v;
        }
      }
      const qint64 cpu = cpuMsOf(host_.processId());
      const qint64 uiCpu = cpuMsOf(host_.processId(), true);
      const double rssMb = double(rssKbOf(host_.processId())) / 1024.0;
      const double fileMb = double(fileRssKbOf(host_.processId())) / 1024.0;
      rss << rssMb;
      const double walMb = double(QFileInfo(info_.databasePath + QStringLiteral("-wal")).size()) / 1048576.0;
      const QList<QByteArray> stats = ask("stats");
      if (qEnvironmentVariableIsSet("VYK_SOAK_MALLOC")) command("malloc");
      const Minute m = std::exchange(current_, Minute{});
      const qint64 p99 = percentile(m.pushMs, 0.99);
      v.worstPushP99 = std::max(v.worstPushP99, p99);
      if (stats.size() > 1) v.maxUiPauseMs = std::max(v.maxUiPauseMs, stats.at(1).toDouble());
      auto stat = [&](int i) { return stats.size() > i ? stats.at(i).constData() : "?"; };
      std::printf("%4d %6lld %8lld %8lld %8lld %6d %7d %6d %8.1f %6.1f %8.1f %8.1f %8.1f %7s %7s %7s %7s %8s %7s %7s %7s %7lld\n",
                  minute, qlonglong(m.pushMs.size()), qlonglong(percentile(m.pushMs, 0.5)), qlonglong(p99),
                  qlonglong(percentile(m.pullMs, 0.99)), m.busy, m.failures, m.handshakes,
                  double(cpu - lastCpu) / 600.0, double(uiCpu - lastUiCpu) / 600.0, rssMb, fileMb, walMb, stat(1),
                  stat(5), stat(6), stat(7), stat(8), stat(9), stat(10), stat(11),
                  qlonglong(percentile(m.pushMs, 1.0)));
      // Where the answers' time went (soak_host.cpp).
      const QList<QByteArray> stages = ask("stages", "STAGES");
      if (stages.size() >= 13)
        std::printf("     stages p50/p99 ms: queue %s/%s, transaction %s/%s, to flush %s/%s, flush %s/%s max %s; "
                    "%s flushes, %s batches a flush, %s%% begun beside another\n",
                    stages.at(1).constData(), stages.at(2).constData(), stages.at(3).constData(),
                    stages.at(4).constData(), stages.at(5).constData(), stages.at(6).constData(),
                    stages.at(7).constData(), stages.at(8).constData(), stages.at(9).constData(),
                    stages.at(10).constData(), stages.at(11).constData(), stages.at(12).constData());
      std::fflush(stdout);
      lastCpu = cpu;
      lastUiCpu = uiCpu;
      v.walMb = walMb;
    }
    for (SoakDevice* d : devices_) d->stopSelling();
    QDeadlineTimer settle(120000);
    while (!settle.hasExpired() &&
           !std::all_of(devices_.begin(), devices_.end(), [](SoakDevice* d) { return d->settled(); }))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QList<QByteArray> stats = ask("stats");
    if (stats.size() > 4) v.lineWarnings = stats.at(4).toInt();
    if (stats.size() > 1) v.maxUiPauseMs = std::max(v.maxUiPauseMs, stats.at(1).toDouble());
    if (stats.size() > 2)
      std::printf("host warnings logged: %s (sale lines that did not read back: %s)\n", stats.at(2).constData(),
                  stats.size() > 4 ? stats.at(4).constData() : "?");
    host_.write("quit\n");
    host_.waitForFinished(60000);
    for (SoakDevice* d : devices_) delete d;
    devices_.clear();

    const qsizetype third = rss.size() / 3;
    if (third > 0) {
      v.rssGrowthMiddleMb = rss.at(2 * third - 1) - rss.at(third - 1);
      v.rssGrowthLastMb = rss.last() - rss.at(2 * third - 1);
    }
    checkStore(info_.databasePath, ledger_, v);
    if (qEnvironmentVariableIsSet("VYK_SOAK_KEEP")) {
      home_.setAutoRemove(false);
      std::printf("host's folder kept: %s\n", home_.path().toUtf8().constData());
    }
    std::printf("sales made %zu, acknowledged %zu, lines without picture %d\n", ledger_.sales.size(),
                ledger_.acknowledged.size(), ledger_.nullPictureLines);
    std::printf("checked %d: missing %d, wrong line count %d; products with wrong stock %d\n", v.checked, v.missing,
                v.wrongLines, v.wrongStock);
    std::printf("worst minute push p99 %lld ms; WAL at the end %.1f MB; RSS growth middle third %.1f MB, last third "
                "%.1f MB\n",
                qlonglong(v.worstPushP99), v.walMb, v.rssGrowthMiddleMb, v.rssGrowthLastMb);
    const bool rssOk = v.rssGrowthLastMb <= 8.0 || v.rssGrowthLastMb <= 0.1 * v.rssGrowthMiddleMb;
    v.ok = v.worstPushP99 <= 250 && v.walMb <= 64 && rssOk && v.missing == 0 && v.wrongLines == 0 &&
           v.wrongStock == 0 && v.checked == int(ledger_.sales.size()) && v.lineWarnings == 0;
    std::printf("%s\n", v.ok ? "soak: PASS" : "soak: FAIL");
    return v;
  }

 private:
  bool startHost(int devices) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("APPDATA"), home_.filePath(QStringLiteral("appdata")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    // VYK_SOAK_PLATFORM=xcb shows the host's window on the display (a
    // person watching the PC through the run); offscreen otherwise.
    const QString platform = qEnvironmentVariable("VYK_SOAK_PLATFORM", QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (raw_) env.insert(QStringLiteral("VYK_SOAK_RAW"), QStringLiteral("1"));
    host_.setProcessEnvironment(env);
    host_.setProcessChannelMode(QProcess::SeparateChannels);
    host_.setStandardErrorFile(home_.filePath(QStringLiteral("host-stderr.txt")));
    // VYK_SOAK_HOST_WRAP runs the host under a tool ("heaptrack -o /tmp/h").
    QStringList command = QString::fromLocal8Bit(qgetenv("VYK_SOAK_HOST_WRAP")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    command << QCoreApplication::applicationFilePath() << QStringLiteral("--soak-host") << QString::number(devices);
    host_.setProgram(command.takeFirst());
    host_.setArguments(command);
    host_.start();
    if (!host_.waitForStarted(20000)) return false;
    const QList<QByteArray> ready = waitLine("READY", 180000);
    if (ready.size() < 7) {
      std::printf("host did not start: %s\n", stderrTail().constData());
      return false;
    }
    info_.port = quint16(ready.at(1).toUInt());
    info_.fingerprint = QString::fromUtf8(ready.at(2));
    info_.storeId = QString::fromUtf8(ready.at(3));
    // The path is the rest of the line: it may hold spaces.
    info_.databasePath = QString::fromUtf8(ready.mid(6).join(' '));
    return true;
  }

  void command(const QByteArray& what) { host_.write(what + '\n'); }

  QByteArray stderrTail() {
    QFile f(home_.filePath(QStringLiteral("host-stderr.txt")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().right(4000);
  }

  QList<QByteArray> ask(const QByteArray& what, const QByteArray& answer = "STATS") {
    command(what);
    return waitLine(answer, 30000);
  }

  // The next line of the host that starts with word; the others are shown.
  QList<QByteArray> waitLine(const QByteArray& word, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      while (host_.canReadLine()) {
        const QByteArray line = host_.readLine().trimmed();
        if (line.startsWith(word)) return line.split(' ');
        std::printf("  host: %s\n", line.constData());
        if (line.startsWith("FAILED")) return {};
      }
      if (host_.state() != QProcess::Running) return {};
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      host_.waitForReadyRead(20);
    }
    return {};
  }

  bool raw_;
  QTemporaryDir home_;
  QProcess host_;
  HostInfo info_;
  Ledger ledger_;
  Minute current_;
  QObject owner_;
  std::vector<SoakDevice*> devices_;
};

void BM_HostSoak(benchmark::State& state) {
  const bool raw = qEnvironmentVariableIntValue("VYK_SOAK_RAW") == 1;
  for (auto _ : state) {
    SoakRun run(raw);
    const Verdict v = run.run();
    state.counters["worstPushP99Ms"] = double(v.worstPushP99);
    state.counters["walMb"] = v.walMb;
    state.counters["maxUiPauseMs"] = v.maxUiPauseMs;
    state.counters["rssGrowthLastThirdMb"] = v.rssGrowthLastMb;
    state.counters["rssGrowthMiddleThirdMb"] = v.rssGrowthMiddleMb;
    state.counters["salesChecked"] = v.checked;
    state.counters["salesWrong"] = v.missing + v.wrongLines;
    state.counters["productsWrongStock"] = v.wrongStock;
    if (!v.ok) state.SkipWithError("the soak's limits were not met");
  }
}
BENCHMARK(BM_HostSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace pos::bench

int main(int argc, char** argv) {
  if (argc >= 3 && qstrcmp(argv[1], "--soak-host") == 0) return pos::bench::runSoakHost(argc, argv, atoi(argv[2]));
  return pos::bench::runBenchmarks(argc, argv);
}
