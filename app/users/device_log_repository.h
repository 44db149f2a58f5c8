#pragma once
// Loading the device log of the open store: four filters, an optional device,
// newest first, at most 300 entries; and the state holder of the device log
// screen, which drops the answers of loads that a newer one overtook.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>

#include "data/db/device_log.h"

namespace pos {

class AppDatabase;
class SessionStore;

enum class DeviceLogFilter { all, operations, logins, network };

inline constexpr int kDeviceLogListLimit = 300;

struct DeviceLogDevice {
  QString deviceId;
  QString deviceName;  // the device id when no entry has a name
  bool operator==(const DeviceLogDevice&) const = default;
};

// The WHERE clause (conditions joined by " AND ") and its arguments.
struct DeviceLogCondition {
  QString where;
  QVariantList args;
};
DeviceLogCondition deviceLogCondition(const QString& storeId, const std::optional<QString>& deviceId,
                                      DeviceLogFilter filter);

class DeviceLogRepository {
 public:
  explicit DeviceLogRepository(AppDatabase& db) : db_(db) {}
  // Throws on database errors.
  QList<DeviceLog> list(const QString& storeId, const std::optional<QString>& deviceId, DeviceLogFilter filter);
  QList<DeviceLogDevice> listDevices(const QString& storeId);

 private:
  AppDatabase& db_;
};

struct DeviceLogListState {
  QList<DeviceLog> entries;
  QList<DeviceLogDevice> devices;
  std::optional<QString> deviceId;
  DeviceLogFilter filter = DeviceLogFilter::all;
  bool loading = true;
  std::optional<QString> error;
  bool operator==(const DeviceLogListState&) const = default;
};

class DeviceLogController : public QObject {
  Q_OBJECT
 public:
  DeviceLogController(std::shared_ptr<DeviceLogRepository> repository, std::shared_ptr<SessionStore> sessionStore,
                      QObject* parent = nullptr);
  const DeviceLogListState& state() const { return state_; }

  // Never throws; a failure keeps the last list and sets the error.
  void load(bool showSpinner = true);
  // A different choice is stored and loaded with the spinner.
  void setFilter(DeviceLogFilter filter);
  void setDevice(const std::optional<QString>& deviceId);
  // After this nothing changes any more (the screen's scope let it go).
  void release() { released_ = true; }

 signals:
  void changed(const pos::DeviceLogListState& state);

 private:
  void setState(const DeviceLogListState& s);
  std::shared_ptr<DeviceLogRepository> repository_;
  std::shared_ptr<SessionStore> store_;
  DeviceLogListState state_;
  int requests_ = 0;
  bool released_ = false;
};

}  // namespace pos
