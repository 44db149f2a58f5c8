#pragma once
// Printers the app can reach, their connection states and the errors of the
// connectors. Devices are plain values; two are the same printer only when they
// are of the same kind and their addresses match (names never count).

#include <QString>
#include <functional>
#include <optional>

#include "data/app_exception.h"
#include "data/result.h"

namespace pos {

enum class PrinterConnectionType { usb, bluetooth, ble, network };
QString connectionTypeName(PrinterConnectionType type);
std::optional<PrinterConnectionType> parseConnectionType(const QString& name);

enum class PrinterConnectionState { disconnected, connecting, connected, printing, scanning, disconnecting, error };
// "PrinterConnectionState.connected"
QString toText(PrinterConnectionState state);

constexpr int kDefaultPrinterPort = 9100;

struct PrinterDevice {
  PrinterConnectionType connectionType = PrinterConnectionType::network;
  QString name;
  QString host;  // network
  int port = kDefaultPrinterPort;
  QString address;   // bluetooth
  QString deviceId;  // ble
  QString id;        // usb: the system's queue or device name

  static PrinterDevice network(QString name, QString host, int port = kDefaultPrinterPort);
  static PrinterDevice bluetooth(QString name, QString address);
  static PrinterDevice ble(QString name, QString deviceId);
  static PrinterDevice usb(QString name, QString id);

  bool isNetwork() const { return connectionType == PrinterConnectionType::network; }
  // host:port (port always written), else the address, device id or id.
  QString deviceKey() const;
  bool isSameDevice(const PrinterDevice& other) const;
  QString className() const;
  QString toString() const;
  bool operator==(const PrinterDevice&) const = default;
};

// Errors of the printer manager and its connectors. The class name is the kind
// ("PrinterConnectionException", ...); the message is shown to the user inside
// "printerConnectFailed".
class PrinterException : public AppException {
 public:
  PrinterException(const QString& kindClass, const QString& message, QString cause = {})
      : AppException(kindClass, QStringLiteral("failed"), message), cause_(std::move(cause)) {}
  const QString& message() const { return detail(); }
  const QString& cause() const { return cause_; }

 private:
  QString cause_;
};

inline PrinterException printerConnectionError(const QString& m, const QString& cause = {}) {
  return PrinterException(QStringLiteral("PrinterConnectionException"), m, cause);
}
inline PrinterException printerStateError(const QString& m) {
  return PrinterException(QStringLiteral("PrinterStateException"), m);
}
inline PrinterException printerWriteError(const QString& m, const QString& cause = {}) {
  return PrinterException(QStringLiteral("PrinterWriteException"), m, cause);
}
inline PrinterException printerPermissionError(const QString& m) {
  return PrinterException(QStringLiteral("PrinterPermissionException"), m);
}
inline PrinterException printerDiscoveryError(const QString& m, const QString& cause = {}) {
  return PrinterException(QStringLiteral("PrinterDiscoveryException"), m, cause);
}
bool isPrinterError(const Error& e);

// Completion of an asynchronous step; always called exactly once, on the UI thread.
using Done = std::function<void(Result<Unit>)>;
inline Result<Unit> failed(const AppException& e) { return Result<Unit>::failure(Error::fromException(e)); }

}  // namespace pos
