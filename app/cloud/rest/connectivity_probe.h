#pragma once
// Whether a cloud device is online. The connection checker sends a HEAD
// request to each of its endpoints at once and answers connected as soon as
// one gives status 200 within 3 s, disconnected when none does; while
// watched it checks again every 10 s and reports changes only. The probe
// starts the ping of the network monitor, subscribes once to the checker and
// publishes one immediate reading through NetworkMonitor::setReachability.
// Nothing runs outside cloud mode. UI thread only.

#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

namespace pos {

class NetworkMonitor;

class ConnectionChecker : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTimeoutMs = 3000;
  static constexpr int kIntervalMs = 10000;

  explicit ConnectionChecker(QStringList endpoints, QObject* parent = nullptr);
  // The current status, answered once.
  void check(std::function<void(bool connected)> done);
  // Starts the checks every interval; statusChanged reports changes only.
  void watch(int intervalMs = kIntervalMs);
  bool isWatching() const { return timer_.isActive(); }

 signals:
  void statusChanged(bool connected);

 private:
  QStringList endpoints_;
  QNetworkAccessManager network_;
  QTimer timer_;
  std::optional<bool> last_;
};

// Answers whether a network is reachable at all; this one always says yes.
class InternetReachability {
 public:
  virtual ~InternetReachability() = default;
  virtual bool check() { return true; }
};

class ConnectivityProbe : public QObject {
  Q_OBJECT
 public:
  ConnectivityProbe(NetworkMonitor& monitor, ConnectionChecker& checker, QString pingTarget,
                    std::function<bool()> cloudMode, QObject* parent = nullptr);

  void setReachabilityCheck(InternetReachability* reachability) { reachability_ = reachability; }
  // done (optional) runs with the reading once it is published; not at all outside cloud mode.
  void probeConnectivity(std::function<void(bool online)> done = {});
  std::optional<bool> online() const { return online_; }

 signals:
  // A change reported by the checker after the first reading.
  void connectivityChanged(bool online);

 private:
  NetworkMonitor& monitor_;
  ConnectionChecker& checker_;
  QString pingTarget_;
  std::function<bool()> cloudMode_;
  InternetReachability defaultReachability_;
  InternetReachability* reachability_ = &defaultReachability_;
  bool subscribed_ = false;
  std::optional<bool> online_;
};

}  // namespace pos
