/*
 * Turns the session state into the records of who is acting, kept on the database connection, and
 * prunes old device-log entries. LogContextUpdater::update rebuilds the device context, from which
 * currentActorStamp later makes its stamps, then sets or clears the host context. Pruning comes
 * last; update and prune share lastPruned_, the store whose prune is done or pending.
 */
#include "users/log_contexts.h"

#include <QHostInfo>
#include <QTimer>

#include "data/db/app_database.h"
#include "data/db/device_log.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "users/session_store.h"

namespace pos {

namespace {
// A blank text or a lone "-" counts as no name, so the caller goes on to its next source. Trimming
// comes first, so " - " is refused too.
std::optional<QString> usable(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString t = text->trimmed();
  if (t.isEmpty() || t == QLatin1String("-")) return std::nullopt;
  return t;
}
}  // namespace

std::optional<DeviceLogContext> deviceLogContext(const AppDatabase& db) { return db.logContexts().device; }
void setDeviceLogContext(AppDatabase& db, std::optional<DeviceLogContext> context) {
  db.logContexts().device = std::move(context);
}

ActorStamp actorStampOf(const DeviceLogContext& c) {
  return ActorStamp{c.userId, c.userName, c.deviceId, c.deviceName};
}

std::optional<ActorStamp> currentActorStamp(const AppDatabase& db) {
  const auto& context = db.logContexts().device;
  if (!context) return std::nullopt;
  return actorStampOf(*context);
}

QString truncateLogName(const QString& text) { return text.trimmed().left(60); }

QString localDeviceName() {
  static const QString name = [] {
    const QString host = QHostInfo::localHostName().trimmed();
    return host.isEmpty() ? QStringLiteral("windows") : host;
  }();
  return name;
}

std::optional<QString> sessionActorName(const SessionState& state) {
  if (state.localUser) {
    if (auto n = usable(state.localUser->displayLabel())) return n;
  }
  if (state.user) {
    if (auto n = usable(state.user->name)) return n;
    const QString email = state.user->email.value_or(QString()).trimmed();
    const int at = email.indexOf(QLatin1Char('@'));
    // 0 means nothing stands before the "@" and -1 that there is none, so both give no name;
    // "ann@shop" gives "ann".
    if (at > 0) return email.left(at);
  }
  return std::nullopt;
}

LogContextUpdater::LogContextUpdater(AppDatabase& db, std::shared_ptr<SessionStore> sessionStore)
    : db_(db), store_(std::move(sessionStore)) {}

void LogContextUpdater::update(const SessionState& state) {
  const auto storeId = store_->storeId();
  const QString deviceName = localDeviceName();
  DeviceLogContext context;
  if (state.localUser)
    context.userId = state.localUser->id;
  else if (state.user)
    context.userId = state.user->id;
  context.userName = sessionActorName(state);
  context.deviceId = store_->deviceId();
  context.deviceName = deviceName;
  setDeviceLogContext(db_, context);

  // The host context needs both standalone mode and a store id. Otherwise context and label are
  // cleared together, so neither outlasts the store it was set for.
  if (state.mode != AppMode::standalone || !storeId) {
    setHostLogContext(db_, std::nullopt);
    setHostLogUserLabel(db_, std::nullopt);
    return;
  }
  const auto host = hostLogContext(db_);
  // A context already set for this store is kept; a change of user reaches the host log through
  // the label, which is set on every call.
  if (!host || host->storeId != *storeId)
    setHostLogContext(db_, HostLogContext{*storeId, context.deviceId, deviceName});
  setHostLogUserLabel(db_, state.localUser ? std::optional<QString>(state.localUser->displayLabel()) : std::nullopt);

  if (lastPruned_ != storeId) {
    // Marked before the call because a failing prune resets the mark. Marking afterwards would
    // undo that reset and stop the next update from trying again.
    lastPruned_ = storeId;
    prune(*storeId);
  }
}

void LogContextUpdater::prune(const QString& storeId) {
  try {
    pruneDeviceLog(db_, storeId, deviceNow());
  } catch (const DatabaseException& e) {
    // A long write holds the file (an index built at start, an import): the
    // old entries wait for its end, tried again quietly while this store
    // stays the session's.
    if (e.kind() == DatabaseError::busy) {
      QTimer::singleShot(kPruneRetryMs, &retries_, [this, storeId] {
        // Once update has marked another store, this chain of retries ends.
        if (lastPruned_ == storeId) prune(storeId);
      });
      return;
    }
    writeLog(LogLevel::warning, QStringLiteral("device log prune failed: ") + Error::fromCurrentException().toString());
    lastPruned_.reset();
  } catch (...) {
    writeLog(LogLevel::warning, QStringLiteral("device log prune failed: ") + Error::fromCurrentException().toString());
    lastPruned_.reset();
  }
}

}  // namespace pos
