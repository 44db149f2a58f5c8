#pragma once
// Finding raw network printers: the ARP cache first, then every address of each
// private /24 network of this PC, probed on the printer port by 16 workers.
// Nothing waits on the UI thread: the ARP read runs on a worker and the probes
// are asynchronous sockets.

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

namespace pos {

bool isValidIPv4(const QString& text);
bool isPrivateIPv4(const QString& address, const QString& adapterName = {});
// Output of "arp -a" (Windows and BSD style): private addresses with a real
// hardware address, each once, in order.
QStringList parseArpTable(const QString& text);
// Linux's /proc/net/arp, with the same filters.
QStringList parseProcNetArp(const QString& text);

// What the scanner needs of the machine; tests replace it.
class NetworkEnvironment {
 public:
  virtual ~NetworkEnvironment() = default;
  // Private IPv4 addresses of this PC, each once, in the order met.
  virtual QStringList localIPv4s() const;
  // Addresses in the ARP cache (empty on any failure). May wait for a
  // program: the scanner calls it on a worker thread.
  virtual QStringList readArpTable() const;
};

// Probes hosts on a port with 16 workers; emits each host that accepts.
class HostProber : public QObject {
  Q_OBJECT
 public:
  HostProber(QStringList hosts, int port, int timeoutMs, QObject* parent = nullptr);
  void start();
  void cancel();
  static constexpr int kWorkers = 16;

 signals:
  void found(const QString& host);
  void finished();

 private:
  void next(int worker);
  QStringList hosts_;
  int port_;
  int timeoutMs_;
  int cursor_ = 0;
  int running_ = 0;
  bool cancelled_ = false;
  bool done_ = false;
};

class NetworkPrinterScanner : public QObject {
  Q_OBJECT
 public:
  explicit NetworkPrinterScanner(std::shared_ptr<NetworkEnvironment> env, QObject* parent = nullptr);
  // onSubnets receives the prefixes ("192.168.1") about to be scanned.
  void scan(int port = 9100, std::function<void(const QStringList&)> onSubnets = {});
  void cancel();
  int firstPassTimeoutMs = 1250;
  int secondPassTimeoutMs = 3000;

 signals:
  void found(const QString& host);
  void finished();

 private:
  void readArpThen(std::function<void(const QStringList&)> next);
  void firstPass(const QStringList& arp);
  void secondPass();
  void probeAgain(const QStringList& arp);
  void end();
  std::shared_ptr<NetworkEnvironment> env_;
  QStringList candidates_;
  QStringList found_;
  int port_ = 9100;
  HostProber* prober_ = nullptr;
  bool cancelled_ = false;
  bool ended_ = false;
};

}  // namespace pos
