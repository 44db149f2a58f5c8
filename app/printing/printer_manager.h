#pragma once
// The one path to a receipt printer that stays connected between jobs. Connect,
// print and disconnect run strictly one after another in call order; a failed
// step never blocks the next. Searches run beside the queue.

#include <QList>
#include <deque>
#include <memory>
#include <optional>
#include <set>

#include "printing/printer_connectors.h"

namespace pos {

class PrinterManager {
 public:
  PrinterManager(PrinterPluginClient& client, std::shared_ptr<NetworkEnvironment> env = {}, DelayFn delay = realDelay(),
                 MonotonicFn now = realMonotonic());

  void connect(const PrinterDevice& device, Done done);
  void printBytes(const QByteArray& bytes, Done done);
  void disconnect(Done done);

  PrinterConnectionState state() const;
  bool isConnected() const { return state() == PrinterConnectionState::connected; }
  const std::optional<PrinterDevice>& activeDevice() const { return activeDevice_; }

  // Merged device lists of the asked types, in the order the types first reported;
  // onEnd once every search ended (at once for no types).
  void scan(const std::set<PrinterConnectionType>& types, DeviceListSink onList, std::function<void()> onEnd);

  PrinterConnector& connectorFor(PrinterConnectionType type);
  int connectTimeoutMs = 10000;

 private:
  using Op = std::function<void(Done)>;
  void enqueue(Op op, Done done);
  void runNext();
  void doDisconnect(Done done);

  NetworkPrinterConnector network_;
  BlePrinterConnector ble_;
  BluetoothPrinterConnector bluetooth_;
  UsbPrinterConnector usb_;
  PrinterConnector* active_ = nullptr;
  std::optional<PrinterDevice> activeDevice_;
  std::deque<std::pair<Op, Done>> queue_;
  bool busy_ = false;
  // The next operation starts from the event loop: a manager gone by then
  // must not be touched.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pos
