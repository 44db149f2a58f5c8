/*
 * Writes DeviceLog rows, turns them back into entries for display and deletes old ones. Both ways
 * of logging end in insertDeviceLogAt, which makes the id and the JSON text: insertDeviceLog gets
 * the device and store as arguments, while logDeviceAction reads them from a HostLogContext and
 * adds the signed-in user's label. That label is kept in the connection's logContexts() and shows
 * in entries logged after it is set.
 */
#include "data/db/device_log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include "data/db/app_database.h"
#include "data/entities/record_reader.h"
#include "data/row_keys.h"

namespace pos {

std::optional<HostLogContext> hostLogContext(const AppDatabase& db) { return db.logContexts().host; }
void setHostLogContext(AppDatabase& db, std::optional<HostLogContext> context) {
  db.logContexts().host = std::move(context);
}
std::optional<QString> hostLogUserLabel(const AppDatabase& db) { return db.logContexts().hostUserLabel; }
void setHostLogUserLabel(AppDatabase& db, std::optional<QString> label) {
  // Stored as none, so logDeviceAction writes no empty "user".
  if (label && label->isEmpty()) label.reset();
  db.logContexts().hostUserLabel = std::move(label);
}

namespace {
// createdAt is stored exactly as given. pruneDeviceLog compares that column with a timestampText
// value, so a text form that sorts differently would break the pruning.
qint64 insertDeviceLogAt(AppDatabase& db, const QString& action, const QVariantMap& details, const QString& deviceId,
                         const std::optional<QString>& deviceName, const QString& rowKey, const QString& storeId,
                         const QString& tableName, const QString& createdAt) {
  const qint64 id = generateRowId();
  const QString json =
      QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(details)).toJson(QJsonDocument::Compact));
  db.run(QStringLiteral("INSERT INTO \"DeviceLog\" (\"id\", \"storeId\", \"deviceId\", \"deviceName\", \"action\", "
                        "\"tableName\", \"rowKey\", \"details\", \"createdAt\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
         {id, storeId, deviceId, deviceName ? QVariant(*deviceName) : QVariant(), action, tableName, rowKey, json,
          createdAt});
  return id;
}
}  // namespace

qint64 insertDeviceLog(AppDatabase& db, const QString& action, const QVariantMap& details, const QString& deviceId,
                       const std::optional<QString>& deviceName, const QString& rowKey, const QString& storeId,
                       const QString& tableName, const std::optional<QDateTime>& at) {
  return insertDeviceLogAt(db, action, details, deviceId, deviceName, rowKey, storeId, tableName,
                           at ? timestampText(*at) : deviceNowText());
}

qint64 logDeviceAction(AppDatabase& db, const HostLogContext& context, const QString& action, const QString& tableName,
                       const QString& rowKey, const QVariantMap& details, const std::optional<QString>& createdAt) {
  QVariantMap copy = details;
  // Replaces a "user" the caller put in details: with {"user": "A"} and label "B", B is stored;
  // without a label, A stays.
  if (const auto label = hostLogUserLabel(db)) copy.insert(QStringLiteral("user"), *label);
  return insertDeviceLogAt(db, action, copy, context.deviceId, context.deviceName, rowKey, context.storeId, tableName,
                           createdAt ? *createdAt : deviceNowText());
}

Result<DeviceLog> DeviceLog::fromMap(const RowMap& row) {
  // The id is only checked, not kept in the entry; the other columns fall back to defaults instead
  // of failing.
  if (!isStrictInt(row.value(QStringLiteral("id")))) {
    return Failure(Error::fromException(RecordException(RecordError::wrongType, QStringLiteral("DeviceLog.id"))));
  }
  DeviceLog log;
  const QVariant detailsValue = row.value(QStringLiteral("details"));
  const QString detailsText = isNone(detailsValue) ? QStringLiteral("{}") : detailsValue.toString();
  const QJsonDocument doc = QJsonDocument::fromJson(detailsText.toUtf8());
  // Broken JSON gives a null document and text such as [1] an array, so both leave details empty.
  if (doc.isObject()) log.details = doc.object().toVariantMap();

  const QVariant name = row.value(QStringLiteral("deviceName"));
  log.device = isNone(name) ? textForm(row.value(QStringLiteral("deviceId"))).value_or(QString()) : name.toString();
  log.action = textForm(row.value(QStringLiteral("action"))).value_or(QString());
  log.tableName = textForm(row.value(QStringLiteral("tableName"))).value_or(QString());
  const auto created = parseTimestamp(textForm(row.value(QStringLiteral("createdAt"))).value_or(QString()));
  log.createdAt = created ? *created : QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
  return Success(std::move(log));
}

void pruneDeviceLog(AppDatabase& db, const QString& storeId, const QDateTime& now) {
  // A row exactly at the cutoff stays. With now at noon UTC on 1 March of a leap year, 29 + 31
  // days back gives noon on 1 January, and only earlier rows go.
  db.run(QStringLiteral("DELETE FROM \"DeviceLog\" WHERE storeId = ? AND createdAt < ?"),
         {storeId, timestampText(now.addDays(-60))});
}

}  // namespace pos
