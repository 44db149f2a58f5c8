#pragma once
// The device log: the audit trail of the PC that hosts linked devices. Rows of
// table DeviceLog are written here; the callers decide when to log.

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "data/db/log_context.h"
#include "data/result.h"
#include "data/row_map.h"

namespace pos {

class AppDatabase;

// The host context of the connection and the signed-in local user's label
// (an empty label is none). Written by the session logic of its scope.
std::optional<HostLogContext> hostLogContext(const AppDatabase& db);
void setHostLogContext(AppDatabase& db, std::optional<HostLogContext> context);
std::optional<QString> hostLogUserLabel(const AppDatabase& db);
void setHostLogUserLabel(AppDatabase& db, std::optional<QString> label);

// Inserts one DeviceLog row (inside the caller's transaction, if any) and
// returns its id. `at` defaults to the plain device time, never the synced one.
qint64 insertDeviceLog(AppDatabase& db, const QString& action, const QVariantMap& details, const QString& deviceId,
                       const std::optional<QString>& deviceName, const QString& rowKey, const QString& storeId,
                       const QString& tableName, const std::optional<QDateTime>& at = std::nullopt);

// Deletes the store's entries older than 60 days before `now`; throws.
void pruneDeviceLog(AppDatabase& db, const QString& storeId, const QDateTime& now);

// An entry for this device; the connection's signed-in user's label goes into "user".
// createdAt: the entry's time as stored (one reading for the many entries of
// one write); the device time now by default.
qint64 logDeviceAction(AppDatabase& db, const HostLogContext& context, const QString& action, const QString& tableName,
                       const QString& rowKey, const QVariantMap& details,
                       const std::optional<QString>& createdAt = std::nullopt);

// What the device-log screen lists.
struct DeviceLog {
  QString device;  // deviceName, else deviceId as text
  QString action;
  QString tableName;
  QVariantMap details;  // empty when missing or not a JSON object
  QDateTime createdAt;  // the Unix epoch when missing or unparsable

  // Fails only when the row's id is not an integer.
  static Result<DeviceLog> fromMap(const RowMap& row);
  bool operator==(const DeviceLog&) const = default;
};

}  // namespace pos
