/*
 * Runs the system's ping, turns its output into latency samples and answers from them whether the
 * device is online. Output chunks go through readLines to onPingLine, which parses a line, stores
 * a sample and compares the new answer with lastConnected_. setReachability shares lastConnected_,
 * and once it was called its status takes the place of the samples. Listeners are told about
 * changes, plus the current answer when they register.
 */
#include "shell/network/network_monitor.h"

#include <QDesktopServices>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUrl>
#include <cmath>

#include "data/platform/log.h"

namespace pos {
namespace {

PingResult reply(double ms) {
  PingResult r;
  r.kind = PingResult::Kind::reply;
  // At least 1, so a reply of 0.04 ms, which rounds to 0, is stored as 1.
  r.timeMs = std::max(1, int(std::lround(ms)));
  return r;
}

// Looks for a failure word anywhere in the line, in any case. Headers, statistics and blank lines
// hold none, stay at Kind::none and add no sample.
PingResult failureOrNone(const QString& line) {
  static const QRegularExpression failure(
      QStringLiteral("expired|exceeded|no answer|no reply|timed out|could not|failure|unreachable|"
                     "unknown|not known|timeout"),
      QRegularExpression::CaseInsensitiveOption);
  PingResult r;
  if (failure.match(line).hasMatch()) {
    r.kind = PingResult::Kind::failure;
    r.line = line;
  }
  return r;
}

PingResult windowsReply(const QString& line) {
  // "time<1ms" is accepted too and counts as 1 ms.
  static const QRegularExpression re(
      QStringLiteral("Reply from (?<ip>[\\d\\.]+): bytes=(?<bytes>\\d+) time[=<](?<time>\\d+)ms TTL=(?<ttl>\\d+)"));
  const auto m = re.match(line);
  if (!m.hasMatch()) return {};
  return reply(m.captured(QStringLiteral("time")).toDouble());
}

PingResult linuxReply(const QString& line) {
  static const QRegularExpression re(QStringLiteral("\\d+ bytes from [^:]+: .*time[=<](?<time>\\d+(?:\\.\\d+)?) ?ms"));
  const auto m = re.match(line);
  if (!m.hasMatch()) return {};
  return reply(m.captured(QStringLiteral("time")).toDouble());
}

}  // namespace

PingResult parseWindowsPingLine(const QString& line) {
  PingResult r = windowsReply(line);
  return r.kind == PingResult::Kind::reply ? r : failureOrNone(line);
}

PingResult parseLinuxPingLine(const QString& line) {
  // The reply pattern goes first, so a host name that contains a failure word does not turn an
  // answer into a failure.
  PingResult r = linuxReply(line);
  return r.kind == PingResult::Kind::reply ? r : failureOrNone(line);
}

PingResult parsePingLine(const QString& line) {
#ifdef Q_OS_WIN
  return parseWindowsPingLine(line);
#else
  return parseLinuxPingLine(line);
#endif
}

NetworkMonitor::NetworkMonitor(std::shared_ptr<const SyncedClock> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {}

NetworkMonitor::~NetworkMonitor() {
  if (process_) {
    // Disconnected before the kill, or the finished handler would run on an object that is being
    // destroyed.
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(1000);
  }
}

QStringList NetworkMonitor::pingArguments() {
#ifdef Q_OS_WIN
  return {QStringLiteral("-4")};
#else
  // -O prints "no answer yet" for an unanswered request, which counts as a bad sample.
  return {QStringLiteral("-4"), QStringLiteral("-c"), QStringLiteral("4"), QStringLiteral("-O")};
#endif
}

void NetworkMonitor::start(const QString& host) {
  // Stored even while a ping runs, but the running process keeps its old host; the new one is used
  // by the next start that launches a ping.
  host_ = host;
  if (process_ || running_) return;
  running_ = true;
  process_ = new QProcess(this);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The patterns match English text, so the program must not print in the system's language.
  // LC_ALL overrides LANG and the other locale variables.
  env.insert(QStringLiteral("LANG"), QStringLiteral("en_US"));
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  process_->setProcessEnvironment(env);
  connect(process_, &QProcess::readyReadStandardOutput, this,
          [this] { readLines(pendingOut_, process_->readAllStandardOutput()); });
  connect(process_, &QProcess::readyReadStandardError, this,
          [this] { readLines(pendingErr_, process_->readAllStandardError()); });
  auto finish = [this] {
    // The last line may have come without a line break and would otherwise be lost.
    if (!pendingOut_.isEmpty()) onPingLine(QString::fromLocal8Bit(std::exchange(pendingOut_, {})));
    if (!pendingErr_.isEmpty()) onPingLine(QString::fromLocal8Bit(std::exchange(pendingErr_, {})));
    process_->deleteLater();
    // Cleared before the signal, so a pingFinished handler can call start again. The process
    // itself is deleted later because this runs inside one of its signals.
    process_ = nullptr;
    running_ = false;
    emit pingFinished();
  };
  connect(process_, &QProcess::finished, this, [this, finish](int exitCode) {
    writeLog(LogLevel::warning, QStringLiteral("Ping process stopped. exitCode: %1").arg(exitCode));
    finish();
  });
  connect(process_, &QProcess::errorOccurred, this, [this, finish](QProcess::ProcessError error) {
    // A failed start brings no finished signal. A crash does, and finishing twice would use a
    // process_ that is already null.
    if (error != QProcess::FailedToStart) return;
    // No ping program (or no right to run it): the device stays offline.
    writeLog(LogLevel::warning, QStringLiteral("Error starting ping process: %1").arg(process_->errorString()));
    finish();
  });
  process_->start(program_, pingArguments() << host_);
}

// A chunk can end in mid-line: "Reply fr" stays in pending until the rest arrives. Decoding whole
// lines also keeps a multi-byte character together when it is split between chunks.
void NetworkMonitor::readLines(QByteArray& pending, const QByteArray& chunk) {
  pending += chunk;
  qsizetype nl;
  while ((nl = pending.indexOf('\n')) >= 0) {
    QString line = QString::fromLocal8Bit(pending.left(nl));
    pending.remove(0, nl + 1);
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    onPingLine(line);
  }
}

void NetworkMonitor::onPingLine(const QString& line) {
  const PingResult result = parsePingLine(line);
  // Trimmed before the append, so the history holds at most 101 samples.
  if (samples_.size() > kHistorySize) samples_.removeFirst();
  if (result.kind == PingResult::Kind::reply)
    samples_.append(result.timeMs);
  else if (result.kind == PingResult::Kind::failure)
    samples_.append(-1);
  const bool online = isConnected();
  if (online != lastConnected_) {
    lastConnected_ = online;
    writeLog(LogLevel::warning, QStringLiteral("isConnected: %1").arg(online ? "true" : "false"));
    announce(online);
  }
}

// Cloud mode is tested first, then the reported status, then the samples. After 20, 450, 30 the
// answer is false, and it stays false until 450 has left the last three.
bool NetworkMonitor::isConnected() const {
  if (!cloudModeActive()) return false;
  if (reachability_) return *reachability_;
  if (samples_.isEmpty()) return false;
  // A failed request is stored as -1 and so is never good; exactly 400 ms still is.
  auto good = [](int s) { return s >= 0 && s <= kLatencyThresholdMs; };
  if (samples_.size() >= kSampleWindow) {
    for (qsizetype i = samples_.size() - kSampleWindow; i < samples_.size(); ++i) {
      if (!good(samples_.at(i))) return false;
    }
    return true;
  }
  return good(samples_.last());
}

void NetworkMonitor::setReachability(bool status) {
  reachability_ = status;
  if (status != lastConnected_) {
    lastConnected_ = status;
    writeLog(LogLevel::warning, QStringLiteral("InternetConnection status: %1").arg(status ? "true" : "false"));
    announce(status);
  }
}

void NetworkMonitor::addConnectionListener(const void* key, Listener listener) {
  for (const Entry& e : listeners_) {
    // A key already present keeps its old listener, and the new one is neither stored nor called.
    if (e.key == key) return;
  }
  listeners_.append({key, listener});
  listener(isConnected());
}

void NetworkMonitor::removeConnectionListener(const void* key) {
  listeners_.removeIf([key](const Entry& e) { return e.key == key; });
}

void NetworkMonitor::announce(bool online) {
  // Listeners may add or remove entries while they are called, so the loop runs over a copy. One
  // removed during the loop still gets this call.
  const auto copy = listeners_;
  for (const Entry& e : copy) e.listener(online);
  emit connectionChanged(online);
}

bool canSendQueuedActions(const CloudSyncStatus& status, const NetworkMonitor& monitor, bool hasUser) {
  return status.started && monitor.isConnected() && !status.sendingQueue && hasUser;
}

// Does not look at sendingQueue, so a sync may run while the queue is being sent.
bool canRunCloudSync(const CloudSyncStatus& status, const NetworkMonitor& monitor, bool hasUser) {
  return status.started && monitor.cloudModeActive() && monitor.isConnected() && hasUser;
}

void openNetworkSettings() {
#ifdef Q_OS_WIN
  QDesktopServices::openUrl(QUrl(QStringLiteral("ms-settings:network-status")));
#endif
}

}  // namespace pos
