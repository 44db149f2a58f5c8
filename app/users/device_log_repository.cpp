/*
 * Turns a store, an optional device and a filter into one SQL condition, reads the matching log
 * entries and the store's devices, and holds the result for a screen. The controller changes its
 * state in one place, setState, which also emits the signal. A new filter or device is put into
 * the state first, because load takes its query from there. A request counter and the released
 * flag decide whether the answer of a load may still be stored.
 */
#include "users/device_log_repository.h"

#include <QStringList>

#include "data/db/app_database.h"
#include "data/entities/record_reader.h"
#include "shell/i18n/failure_text.h"
#include "users/log_contexts.h"
#include "users/session_store.h"

namespace pos {

namespace {
// Gives one mark per value, for example "?, ?, ?" for 3, and an empty text for 0.
QString placeholders(int n) {
  QStringList marks;
  for (int i = 0; i < n; ++i) marks << QStringLiteral("?");
  return marks.join(QStringLiteral(", "));
}
}  // namespace

// Conditions and arguments are appended in the same order, since the marks are bound by position.
// Store s1, device d1 and a filter with two actions give "storeId = ? AND deviceId = ? AND action
// IN (?, ?)" with s1, d1 and the two actions.
DeviceLogCondition deviceLogCondition(const QString& storeId, const std::optional<QString>& deviceId,
                                      DeviceLogFilter filter) {
  QStringList where{QStringLiteral("storeId = ?")};
  QVariantList args{storeId};
  if (deviceId) {
    where << QStringLiteral("deviceId = ?");
    args << *deviceId;
  }
  auto addActions = [&](const QString& op, const QStringList& actions) {
    where << QStringLiteral("action %1 (%2)").arg(op, placeholders(static_cast<int>(actions.size())));
    for (const QString& a : actions) args << a;
  };
  switch (filter) {
    case DeviceLogFilter::all: break;
    // Operations are whatever is neither a login nor a network action, so an action missing from
    // both lists shows up here.
    case DeviceLogFilter::operations: addActions(QStringLiteral("NOT IN"), loginActions() + networkActions()); break;
    case DeviceLogFilter::logins: addActions(QStringLiteral("IN"), loginActions()); break;
    case DeviceLogFilter::network: addActions(QStringLiteral("IN"), networkActions()); break;
  }
  return DeviceLogCondition{where.join(QStringLiteral(" AND ")), args};
}

QList<DeviceLog> DeviceLogRepository::list(const QString& storeId, const std::optional<QString>& deviceId,
                                           DeviceLogFilter filter) {
  // The condition holds only fixed words and question marks, so the second arg call finds no
  // placeholder in it.
  const DeviceLogCondition c = deviceLogCondition(storeId, deviceId, filter);
  QList<DeviceLog> out;
  for (const RowMap& row :
       db_.select(QStringLiteral("SELECT * FROM \"DeviceLog\" WHERE %1 ORDER BY createdAt DESC LIMIT %2")
                      .arg(c.where)
                      .arg(kDeviceLogListLimit),
                  c.args)) {
    auto entry = DeviceLog::fromMap(row);
    // One unreadable row fails the whole list instead of being left out.
    if (entry.isFailure()) throw MessageException(entry.error().toString());
    out << entry.data();
  }
  return out;
}

// A device can have entries under several names or none; MAX takes the name that sorts last and
// ignores nulls, which leaves one row per device id.
QList<DeviceLogDevice> DeviceLogRepository::listDevices(const QString& storeId) {
  QList<DeviceLogDevice> out;
  for (const RowMap& row :
       db_.select(QStringLiteral("SELECT deviceId, MAX(deviceName) AS deviceName FROM \"DeviceLog\" "
                                 "WHERE storeId = ? GROUP BY deviceId ORDER BY deviceName"),
                  {storeId})) {
    const QString id = textForm(row.value(QStringLiteral("deviceId"))).value_or(QString());
    const auto name = textForm(row.value(QStringLiteral("deviceName")));
    out << DeviceLogDevice{id, name.value_or(id)};
  }
  return out;
}

DeviceLogController::DeviceLogController(std::shared_ptr<DeviceLogRepository> repository,
                                         std::shared_ptr<SessionStore> sessionStore, QObject* parent)
    : QObject(parent), repository_(std::move(repository)), store_(std::move(sessionStore)) {}

void DeviceLogController::setState(const DeviceLogListState& s) {
  // An equal state is dropped, so listeners hear only of real changes.
  if (released_ || s == state_) return;
  state_ = s;
  emit changed(state_);
}

void DeviceLogController::load(bool showSpinner) {
  if (released_) return;
  const auto storeId = store_->storeId();
  // With no open store both lists are emptied, while the chosen filter and device stay.
  if (!storeId) {
    DeviceLogListState s = state_;
    s.loading = false;
    s.entries.clear();
    s.devices.clear();
    setState(s);
    return;
  }
  // Setting the state emits changed, and a listener may call load or release from there. If such a
  // call raises the counter from 1 to 2, the load holding 1 no longer stores its answer.
  const int request = ++requests_;
  if (showSpinner) {
    DeviceLogListState s = state_;
    s.error.reset();
    s.loading = true;
    setState(s);
  }
  try {
    auto devices = repository_->listDevices(*storeId);
    auto entries = repository_->list(*storeId, state_.deviceId, state_.filter);
    if (released_ || request != requests_) return;
    // The state is copied afresh after the queries, so changes made since the start are not
    // overwritten.
    DeviceLogListState s = state_;
    s.error.reset();
    s.loading = false;
    s.entries = std::move(entries);
    s.devices = std::move(devices);
    setState(s);
  } catch (...) {
    if (released_ || request != requests_) return;
    DeviceLogListState s = state_;
    s.error = failureSentence(Error::fromCurrentException(), "failedToLoadData", QStringLiteral("device log"));
    s.loading = false;
    setState(s);
  }
}

void DeviceLogController::setFilter(DeviceLogFilter filter) {
  if (filter == state_.filter) return;
  DeviceLogListState s = state_;
  s.filter = filter;
  setState(s);
  load(true);
}

void DeviceLogController::setDevice(const std::optional<QString>& deviceId) {
  if (deviceId == state_.deviceId) return;
  DeviceLogListState s = state_;
  s.deviceId = deviceId;
  setState(s);
  load(true);
}

}  // namespace pos
