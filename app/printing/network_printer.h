#pragma once
// Raw TCP to network receipt printers (port 9100 unless another is stored). Every
// job opens, writes and closes its own connection; nothing here blocks the loop.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace pos {

struct NetworkPrinterError {
  QString host;
  int port = 9100;
  bool unreachable = false;  // true: the connection never opened
  QString cause;
  // The host alone on port 9100, else host:port.
  QString address() const;
  QString toString() const;
};

struct NetworkTimeouts {
  int connectMs = 3000;
  int closeMs = 10000;
};

// Connects, writes, flushes and closes. done gets none on success.
void sendToNetworkPrinter(const QString& host, const QByteArray& bytes, int port,
                          std::function<void(std::optional<NetworkPrinterError>)> done, NetworkTimeouts t = {});
// True when a TCP connection opens within the limit; it is closed at once.
void isPrinterReachable(const QString& host, int port, int timeoutMs, std::function<void(bool)> done);

}  // namespace pos
