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

// Why printing or reaching a printer failed, set where it fails (the
// connectors, the manager, the service). Each kind has the sentence a person
// reads; the detail (address, the plug-in's or the socket's own text) is for
// the log.
enum class PrinterError {
  notSelected,
  unreachable,
  sendFailed,
  connectFailed,
  timedOut,
  notConnected,
  writeFailed,
  permissionDenied,
  searchFailed,
  noAdapter,
  invalidAddress,
  invalidPort,
};
const ErrorKindTable& errorKindTable(PrinterError);

// The codes the printer plug-in answers with (class "PrinterPluginException"
// on the channel); other plug-in failures are plain texts. Never shown as
// they stand: a connector turns them into a PrinterError.
enum class PrinterPluginError { failed, timedOut, noAdapter };
const ErrorKindTable& errorKindTable(PrinterPluginError);
// A plug-in's failure read into its code where it arrives; texts kept.
Error printerPluginError(const Error& answered);

class PrinterException : public AppException {
 public:
  PrinterException(PrinterError kind, const QString& message, QString cause = {})
      : AppException(kind, message), kind_(kind), cause_(std::move(cause)) {}
  PrinterError kind() const { return kind_; }
  const QString& message() const { return detail(); }
  const QString& cause() const { return cause_; }

 private:
  PrinterError kind_;
  QString cause_;
};

inline PrinterException printerConnectionError(const QString& m, const QString& cause = {}) {
  return PrinterException(PrinterError::connectFailed, m, cause);
}
inline PrinterException printerTimeoutError(const QString& m, const QString& cause = {}) {
  return PrinterException(PrinterError::timedOut, m, cause);
}
inline PrinterException printerStateError(const QString& m) { return PrinterException(PrinterError::notConnected, m); }
inline PrinterException printerWriteError(const QString& m, const QString& cause = {}) {
  return PrinterException(PrinterError::writeFailed, m, cause);
}
inline PrinterException printerPermissionError(const QString& m) {
  return PrinterException(PrinterError::permissionDenied, m);
}
inline PrinterException printerDiscoveryError(const QString& m, const QString& cause = {}) {
  return PrinterException(PrinterError::searchFailed, m, cause);
}

// Completion of an asynchronous step; always called exactly once, on the UI thread.
using Done = std::function<void(Result<Unit>)>;
inline Result<Unit> failed(const AppException& e) { return Result<Unit>::failure(Error::fromException(e)); }

}  // namespace pos
