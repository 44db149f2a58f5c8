#pragma once
// The online test that repositories and the offline queue ask before any cloud
// call. Always offline while a standalone or linked store is open (its
// scope's clock out of cloud mode); otherwise the reachability status once
// the cloud sync reported one, and before that the answers of a system ping:
// with three or more samples the last three must each be at most 400 ms, with
// one or two the last one. A missing or failing ping program simply leaves the device
// offline. UI thread only.

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

#include "data/synced_clock.h"

namespace pos {

struct PingResult {
  enum class Kind { none, reply, failure };
  Kind kind = Kind::none;
  int timeMs = 0;  // reply: the round trip in whole milliseconds, at least 1
  QString line;    // failure: the line's text
};

// Windows format: "Reply from 8.8.8.8: bytes=32 time=14ms TTL=117" ("time<1ms").
PingResult parseWindowsPingLine(const QString& line);
// Linux (iputils) format: "64 bytes from 8.8.8.8: icmp_seq=1 ttl=117 time=12.3 ms".
PingResult parseLinuxPingLine(const QString& line);
// The reply format of this platform, then the failure words of both.
PingResult parsePingLine(const QString& line);

class NetworkMonitor : public QObject {
  Q_OBJECT
 public:
  using Listener = std::function<void(bool online)>;

  // clock: the scope's cloud-mode flag (never null).
  explicit NetworkMonitor(std::shared_ptr<const SyncedClock> clock, QObject* parent = nullptr);
  ~NetworkMonitor() override;

  // Sets the host and starts one ping run unless one is running.
  void start(const QString& host);
  // Arguments placed before the host: IPv4 only, a fixed number of requests,
  // and (Linux) a line for every unanswered request.
  static QStringList pingArguments();
  void setPingProgram(const QString& program) { program_ = program; }  // tests

  void onPingLine(const QString& line);
  bool isConnected() const;
  void setReachability(bool status);
  std::optional<bool> reachability() const { return reachability_; }

  // One listener per key; it is called at once with the current answer.
  void addConnectionListener(const void* key, Listener listener);
  void removeConnectionListener(const void* key);

  const QVector<int>& samples() const { return samples_; }
  bool isRunning() const { return running_; }
  bool cloudModeActive() const { return clock_->cloudModeActive(); }

  static constexpr int kLatencyThresholdMs = 400;
  static constexpr int kSampleWindow = 3;
  static constexpr int kHistorySize = 100;

 signals:
  void connectionChanged(bool online);
  void pingFinished();

 private:
  void announce(bool online);
  void readLines(QByteArray& pending, const QByteArray& chunk);

  std::shared_ptr<const SyncedClock> clock_;
  QString host_;
  QString program_ = QStringLiteral("ping");
  QProcess* process_ = nullptr;
  bool running_ = false;
  QVector<int> samples_;
  struct Entry {
    const void* key;
    Listener listener;
  };
  QVector<Entry> listeners_;
  bool lastConnected_ = false;
  std::optional<bool> reachability_;
  QByteArray pendingOut_;
  QByteArray pendingErr_;
};

// State of the cloud sync that the two gates read (owned by cloud mode).
struct CloudSyncStatus {
  bool started = false;
  bool online = true;
  bool sendingQueue = false;
};

bool canSendQueuedActions(const CloudSyncStatus& status, const NetworkMonitor& monitor, bool hasUser);
bool canRunCloudSync(const CloudSyncStatus& status, const NetworkMonitor& monitor, bool hasUser);

// Opens the system's network settings page where there is one; never fails.
void openNetworkSettings();

}  // namespace pos
