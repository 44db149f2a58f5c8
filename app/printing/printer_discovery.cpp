/*
 * Looks for hosts that accept a TCP connection on the printer port and reports each through a
 * signal. The scanner turns this PC's private addresses into /24 prefixes and those into candidate
 * hosts, then lets a HostProber try them in two passes, each preceded by an ARP read on a worker
 * thread. The first pass covers all candidates, the second only hosts in the ARP cache that have
 * not answered yet, with more time. Control moves from step to step through finished signals, and
 * a cancel is noticed between steps. Candidates, results and the ended flag are not reset, so a
 * scanner serves one scan.
 */
#include "printing/printer_discovery.h"
#include "data/platform/threads.h"

#include <QFile>
#include <QFutureWatcher>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>

namespace pos {

namespace {

// Matched as substrings of the lower-cased adapter name, so entries must be lower case; "tun"
// covers "tun0" as well.
const char* const kSkippedAdapters[] = {"virtualbox", "vmware",   "hyper-v", "vethernet", "docker", "wsl", "loopback",
                                        "tailscale",  "zerotier", "hamachi", "vpn",       "tap-",   "tun"};

QString prefixOf(const QString& address) { return address.left(address.lastIndexOf(QLatin1Char('.'))); }

// Shared filter of both ARP formats.
void keepArpEntry(const QString& ip, QString mac, QStringList& out) {
  // Windows writes dashes and Linux colons; one lower-case form lets the checks below compare
  // against a single spelling, so "FF:FF:FF:FF:FF:FF" is caught too.
  mac = mac.toLower().replace(QLatin1Char(':'), QLatin1Char('-'));
  // Broadcast and IPv4 multicast hardware addresses belong to no single host.
  if (mac == QLatin1String("ff-ff-ff-ff-ff-ff") || mac.startsWith(QLatin1String("01-00-5e"))) return;
  if (mac == QLatin1String("00-00-00-00-00-00")) return;  // incomplete entry
  // .255 is the broadcast address of a /24, the network size the scanner assumes.
  if (!isPrivateIPv4(ip) || ip.endsWith(QLatin1String(".255"))) return;
  if (!out.contains(ip)) out << ip;
}

}  // namespace

bool isValidIPv4(const QString& text) {
  // At most three digits per part keeps toInt() far from overflow, but "999" still matches, hence
  // the range check after it.
  static const QRegularExpression re(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
  const auto m = re.match(text.trimmed());
  if (!m.hasMatch()) return false;
  for (int i = 1; i <= 4; ++i)
    if (m.captured(i).toInt() > 255) return false;
  return true;
}

// With no adapter name none of the skipped words can match, and the address alone decides.
bool isPrivateIPv4(const QString& address, const QString& adapterName) {
  if (!isValidIPv4(address)) return false;
  const QString adapter = adapterName.toLower();
  for (const char* w : kSkippedAdapters)
    if (adapter.contains(QLatin1String(w))) return false;
  const QStringList parts = address.trimmed().split(QLatin1Char('.'));
  const int a = parts.at(0).toInt();
  const int b = parts.at(1).toInt();
  if (a == 127 || (a == 169 && b == 254)) return false;
  if (a == 10) return true;
  if (a == 172 && b >= 16 && b <= 31) return true;
  return a == 192 && b == 168;
}

QStringList parseArpTable(const QString& text) {
  // The address must come first on the line, followed by six hex pairs, so headings and interface
  // lines are passed over.
  static const QRegularExpression re(QStringLiteral(
      "^\\s*(\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})\\s+([0-9a-fA-F]{2}(?:[-:][0-9a-fA-F]{2}){5})\\b"));
  QStringList out;
  static const QRegularExpression lineBreak(QStringLiteral("\\r?\\n"));
  for (const QString& line : text.split(lineBreak)) {
    const auto m = re.match(line);
    if (m.hasMatch()) keepArpEntry(m.captured(1), m.captured(2), out);
  }
  return out;
}

QStringList parseProcNetArp(const QString& text) {
  static const QRegularExpression mac(QStringLiteral("^[0-9a-fA-F]{2}(?::[0-9a-fA-F]{2}){5}$"));
  QStringList out;
  static const QRegularExpression lineBreak(QStringLiteral("\\r?\\n"));
  for (const QString& line : text.split(lineBreak)) {
    // simplified() collapses the column padding, so the address is column 0 and the hardware
    // address column 3. The heading line drops out because its first word is not an address.
    const QStringList cols = line.simplified().split(QLatin1Char(' '));
    if (cols.size() < 4 || !isValidIPv4(cols.at(0)) || !mac.match(cols.at(3)).hasMatch()) continue;
    keepArpEntry(cols.at(0), cols.at(3), out);
  }
  return out;
}

QStringList NetworkEnvironment::localIPv4s() const {
  QStringList out;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    if (!(iface.flags() & QNetworkInterface::IsUp) || (iface.flags() & QNetworkInterface::IsLoopBack)) continue;
    // Both names are joined because the telling word may appear in only one of them.
    const QString adapter = iface.humanReadableName() + QLatin1Char(' ') + iface.name();
    for (const QNetworkAddressEntry& e : iface.addressEntries()) {
      if (e.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
      const QString ip = e.ip().toString();
      if (isPrivateIPv4(ip, adapter) && !out.contains(ip)) out << ip;
    }
  }
  return out;
}

QStringList NetworkEnvironment::readArpTable() const {
#ifdef Q_OS_LINUX
  QFile f(QStringLiteral("/proc/net/arp"));
  // A table that opens but holds no usable entry gives an empty list; the arp program is tried
  // only when the file cannot be opened.
  if (f.open(QIODevice::ReadOnly)) return parseProcNetArp(QString::fromLocal8Bit(f.readAll()));
#endif
  QProcess arp;
  arp.start(QStringLiteral("arp"), {QStringLiteral("-a")});
  // Also false when the program could not be started. The short wait after kill() lets the process
  // end before QProcess is destroyed.
  if (!arp.waitForFinished(2000)) {
    arp.kill();
    arp.waitForFinished(200);
    return {};
  }
  return parseArpTable(QString::fromLocal8Bit(arp.readAllStandardOutput()));
}

HostProber::HostProber(QStringList hosts, int port, int timeoutMs, QObject* parent)
    : QObject(parent), hosts_(std::move(hosts)), port_(port), timeoutMs_(timeoutMs) {}

void HostProber::start() {
  const int workers = std::min<int>(kWorkers, static_cast<int>(hosts_.size()));
  if (workers == 0) {
    // Even an empty list finishes from the event loop, so the finished slot runs after start() has
    // returned.
    QTimer::singleShot(0, this, [this] {
      if (!done_) {
        done_ = true;
        emit finished();
      }
    });
    return;
  }
  // Set in full before the first worker starts: each worker takes one off when it retires, and the
  // one reaching zero emits finished().
  running_ = workers;
  for (int w = 0; w < workers; ++w) next(w);
}

// Only stops new hosts from being handed out. Probes under way still settle, so finished() may
// follow up to timeoutMs_ later.
void HostProber::cancel() { cancelled_ = true; }

void HostProber::next(int worker) {
  if (cancelled_ || cursor_ >= hosts_.size()) {
    if (--running_ == 0 && !done_) {
      done_ = true;
      emit finished();
    }
    return;
  }
  // The workers are chains of callbacks on one thread, not threads, so they share the cursor
  // without a lock.
  const QString host = hosts_.at(cursor_++);
  auto* socket = new QTcpSocket(this);
  auto* timer = new QTimer(socket);
  timer->setSingleShot(true);
  auto settle = [this, socket, host, worker](bool ok) {
    // Timeout, connection and error can each arrive for one socket; the first counts. The mark is
    // set before abort() so that a signal raised by it cannot start a second chain for this
    // worker.
    if (socket->property("settled").toBool()) return;
    socket->setProperty("settled", true);
    socket->abort();
    socket->deleteLater();
    if (ok && !cancelled_) emit found(host);
    // Continue on the next turn of the loop so that a cancel in a slot is seen.
    QTimer::singleShot(0, this, [this, worker] { next(worker); });
  };
  connect(timer, &QTimer::timeout, socket, [settle] { settle(false); });
  connect(socket, &QTcpSocket::connected, socket, [settle] { settle(true); });
  connect(socket, &QTcpSocket::errorOccurred, socket, [settle](QAbstractSocket::SocketError) { settle(false); });
  timer->start(timeoutMs_);
  socket->connectToHost(host, static_cast<quint16>(port_));
}

NetworkPrinterScanner::NetworkPrinterScanner(std::shared_ptr<NetworkEnvironment> env, QObject* parent)
    : QObject(parent), env_(env ? std::move(env) : std::make_shared<NetworkEnvironment>()) {}

void NetworkPrinterScanner::scan(int port, std::function<void(const QStringList&)> onSubnets) {
  port_ = port;
  const QStringList locals = env_->localIPv4s();
  QStringList prefixes;
  for (const QString& a : locals)
    if (!prefixes.contains(prefixOf(a))) prefixes << prefixOf(a);
  // Called before any probe, also with an empty list when no private network exists.
  if (onSubnets) onSubnets(prefixes);
  if (locals.isEmpty()) {
    QTimer::singleShot(0, this, [this] { end(); });
    return;
  }
  QSet<QString> seen;
  for (const QString& a : locals) {
    const QString prefix = prefixOf(a);
    for (int i = 1; i <= 254; ++i) {
      const QString host = prefix + QLatin1Char('.') + QString::number(i);
      if (host == a || seen.contains(host)) continue;
      seen.insert(host);
      candidates_ << host;
    }
  }
  for (const QString& a : locals) candidates_.removeAll(a);
  readArpThen([this](const QStringList& arp) { firstPass(arp); });
}

void NetworkPrinterScanner::readArpThen(std::function<void(const QStringList&)> next) {
  // The ARP read may start a program and wait for it: a worker does it.
  auto* watcher = new QFutureWatcher<QStringList>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, next = std::move(next)] {
    watcher->deleteLater();
    if (cancelled_) return end();
    next(watcher->result());
  });
  // The worker holds its own reference, so the environment outlives a scanner deleted during the
  // read.
  std::shared_ptr<NetworkEnvironment> env = env_;
  watcher->setFuture(runOnWorkPool([env] { return env->readArpTable(); }));
}

// Hosts in the ARP cache were recently in contact and are probed first. Checking them against the
// candidates drops this PC's own addresses and other networks.
void NetworkPrinterScanner::firstPass(const QStringList& arp) {
  QStringList order;
  for (const QString& h : arp)
    if (candidates_.contains(h) && !order.contains(h)) order << h;
  for (const QString& h : candidates_)
    if (!order.contains(h)) order << h;

  prober_ = new HostProber(order, port_, firstPassTimeoutMs, this);
  connect(prober_, &HostProber::found, this, [this](const QString& h) {
    if (cancelled_ || found_.contains(h)) return;
    found_ << h;
    emit found(h);
  });
  connect(prober_, &HostProber::finished, this, [this] { secondPass(); });
  prober_->start();
}

// Connection attempts make the system resolve addresses, so a fresh ARP read can list hosts that
// were too slow for the first pass.
void NetworkPrinterScanner::secondPass() {
  if (cancelled_) return end();
  readArpThen([this](const QStringList& arp) { probeAgain(arp); });
}

void NetworkPrinterScanner::probeAgain(const QStringList& arp) {
  QStringList again;
  for (const QString& h : arp)
    if (candidates_.contains(h) && !found_.contains(h) && !again.contains(h)) again << h;
  // The earlier prober stays a child of the scanner; the pointer only tells cancel() which one is
  // at work. An empty list simply finishes on the next turn.
  prober_ = new HostProber(again, port_, secondPassTimeoutMs, this);
  connect(prober_, &HostProber::found, this, [this](const QString& h) {
    if (cancelled_ || found_.contains(h)) return;
    found_ << h;
    emit found(h);
  });
  connect(prober_, &HostProber::finished, this, [this] { end(); });
  prober_->start();
}

// finished() is still emitted once the ARP read or the probes under way have ended.
void NetworkPrinterScanner::cancel() {
  cancelled_ = true;
  if (prober_) prober_->cancel();
}

void NetworkPrinterScanner::end() {
  if (ended_) return;
  ended_ = true;
  emit finished();
}

}  // namespace pos
