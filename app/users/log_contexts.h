#pragma once
// Who is acting on this device. The device context feeds the actor columns
// (userId, userName, deviceId, deviceName) of the sales, movements, purchases,
// counts and expenses other subsystems write; the host context (the store PC
// in standalone mode) feeds its device-log entries. Both belong to the
// scope's store connection (data/db/log_context.h) and are replaced on every
// session change by its LogContextUpdater. UI thread only.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "data/db/device_log.h"

#include "data/db/log_context.h"
#include "data/entities/actor_stamp.h"
#include "users/session_state.h"

namespace pos {

class AppDatabase;
class SessionStore;

// The connection's device context; none until its session's first change.
std::optional<DeviceLogContext> deviceLogContext(const AppDatabase& db);
void setDeviceLogContext(AppDatabase& db, std::optional<DeviceLogContext> context);
// The stamp for a row written now through db; none while its context is empty.
std::optional<ActorStamp> currentActorStamp(const AppDatabase& db);
ActorStamp actorStampOf(const DeviceLogContext& context);

// Trimmed, then cut to its first 60 characters.
QString truncateLogName(const QString& text);
// The computer's host name, read once per process; "windows" when unreadable.
QString localDeviceName();
// The signed-in user's label, else the store profile's name (neither "-"),
// else the part of the profile's e-mail before "@"; none otherwise.
std::optional<QString> sessionActorName(const SessionState& state);

inline const QStringList& loginActions() {
  static const QStringList a{QStringLiteral("login"), QStringLiteral("loginFailed"), QStringLiteral("logout")};
  return a;
}
inline const QStringList& networkActions() {
  static const QStringList a{QStringLiteral("hostDown"), QStringLiteral("hostRestarted"),
                             QStringLiteral("hostRestartFailed")};
  return a;
}

class LogContextUpdater {
 public:
  LogContextUpdater(AppDatabase& db, std::shared_ptr<SessionStore> sessionStore);
  // Sets both contexts for the state; for a standalone store prunes its old
  // entries once per process (a failure is retried at the next change; a
  // busy file every kPruneRetryMs, without a word, until it is free).
  void update(const SessionState& state);

  static constexpr int kPruneRetryMs = 1000;

 private:
  void prune(const QString& storeId);

  AppDatabase& db_;
  std::shared_ptr<SessionStore> store_;
  std::optional<QString> lastPruned_;
  QObject retries_;  // the busy prune's retries end with the updater
};

}  // namespace pos
