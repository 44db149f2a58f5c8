#pragma once
// Who writes through one store connection: the acting user and device for the
// actor columns of the rows written (sales, movements, purchases, counts,
// expenses), and the host PC's context and signed-in user's label for its
// device-log entries. Each application scope's session sets the contexts of
// its own connection, so two scopes on two stores never stamp each other's
// rows. UI thread only, like the connection.

#include <QString>
#include <optional>

namespace pos {

// Store id, device id and device name of this PC; set only while a standalone
// store is open with a store id.
struct HostLogContext {
  QString storeId;
  QString deviceId;
  QString deviceName;
  bool operator==(const HostLogContext&) const = default;
};

struct DeviceLogContext {
  std::optional<QString> userId;
  std::optional<QString> userName;
  QString deviceId;
  QString deviceName;
  bool operator==(const DeviceLogContext&) const = default;
};

struct LogContexts {
  // None until the session's first change.
  std::optional<DeviceLogContext> device;
  std::optional<HostLogContext> host;
  // The signed-in local user's label; none when nobody is signed in or it is empty.
  std::optional<QString> hostUserLabel;
};

}  // namespace pos
