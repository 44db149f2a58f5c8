#pragma once
// One connector per kind of link. Network printers hold a TCP socket; USB,
// Bluetooth and BLE printers go through the receipt-printer plug-in. Each keeps
// its connection state and refuses operations made in the wrong state.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <optional>

#include "printing/printer_device.h"
#include "printing/printer_plugin_client.h"

namespace pos {

class NetworkEnvironment;

// Waits without blocking the loop; tests record the waits instead.
using DelayFn = std::function<void(int ms, std::function<void()>)>;
DelayFn realDelay();
// Monotonic microseconds.
using MonotonicFn = std::function<qint64()>;
MonotonicFn realMonotonic();

using DeviceListSink = std::function<void(const QList<PrinterDevice>&)>;

class PrinterConnector {
 public:
  virtual ~PrinterConnector() = default;
  PrinterConnectionState state() const { return state_; }
  virtual void connect(const PrinterDevice& device, Done done) = 0;
  virtual void writeBytes(const QByteArray& bytes, Done done) = 0;
  virtual void disconnect(Done done) = 0;
  // Reports lists of found devices; onEnd once when the search is over.
  virtual void scan(DeviceListSink onReport, Done onEnd) = 0;

 protected:
  void setState(PrinterConnectionState s) { state_ = s; }
  // Sets error then disconnected, as every failure path does.
  void fail() {
    state_ = PrinterConnectionState::error;
    state_ = PrinterConnectionState::disconnected;
  }
  bool guard(const char* operation, PrinterConnectionState expected, const Done& done);
  PrinterConnectionState state_ = PrinterConnectionState::disconnected;
};

class NetworkPrinterConnector : public PrinterConnector {
 public:
  explicit NetworkPrinterConnector(std::shared_ptr<NetworkEnvironment> env = {});
  ~NetworkPrinterConnector() override;
  void connect(const PrinterDevice& device, Done done) override;
  void writeBytes(const QByteArray& bytes, Done done) override;
  void disconnect(Done done) override;
  void scan(DeviceListSink onReport, Done onEnd) override;
  int connectTimeoutMs = 10000;

 private:
  std::shared_ptr<NetworkEnvironment> env_;
  QPointer<QTcpSocket> socket_;
};

class PluginConnector : public PrinterConnector {
 public:
  PluginConnector(PrinterPluginClient& client, DelayFn delay) : client_(client), delay_(std::move(delay)) {}

 protected:
  void requestPermissions(std::function<void(bool)> done);
  PrinterPluginClient& client_;
  DelayFn delay_;
  int linkWatch_ = 0;
};

class BlePrinterConnector : public PluginConnector {
 public:
  BlePrinterConnector(PrinterPluginClient& client, DelayFn delay = realDelay())
      : PluginConnector(client, std::move(delay)) {}
  ~BlePrinterConnector() override;
  void connect(const PrinterDevice& device, Done done) override;
  void writeBytes(const QByteArray& bytes, Done done) override;
  void disconnect(Done done) override;
  void scan(DeviceListSink onReport, Done onEnd) override;
  static constexpr int kSlice = 128;
  static constexpr int kBytesPerSecond = 6144;
  static constexpr int kSettleMs = 500;

 private:
  void writeSlice(QByteArray rest, Done done);
  bool writeWithoutResponse_ = false;
  bool settlePending_ = false;
};

class BluetoothPrinterConnector : public PluginConnector {
 public:
  BluetoothPrinterConnector(PrinterPluginClient& client, DelayFn delay = realDelay(), MonotonicFn now = realMonotonic())
      : PluginConnector(client, std::move(delay)), now_(std::move(now)) {}
  ~BluetoothPrinterConnector() override;
  void connect(const PrinterDevice& device, Done done) override;
  void writeBytes(const QByteArray& bytes, Done done) override;
  void disconnect(Done done) override;
  void scan(DeviceListSink onReport, Done onEnd) override;
  std::optional<qint64> drainUntil() const { return drainUntil_; }
  // Folds one write of n bytes that ran from start to end into the estimate.
  void noteWrite(qint64 n, qint64 startMicros, qint64 endMicros);

 private:
  MonotonicFn now_;
  std::optional<qint64> drainUntil_;
};

class UsbPrinterConnector : public PluginConnector {
 public:
  explicit UsbPrinterConnector(PrinterPluginClient& client) : PluginConnector(client, realDelay()) {}
  void connect(const PrinterDevice& device, Done done) override;
  void writeBytes(const QByteArray& bytes, Done done) override;
  void disconnect(Done done) override;
  void scan(DeviceListSink onReport, Done onEnd) override;
};

}  // namespace pos
