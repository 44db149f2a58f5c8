/*
 * Asks the platform for local authentication through a plug-in channel and answers with futures.
 * Both methods check for the channel first, then wait for the invoke result before they return, so
 * a caller on the UI thread is held up for that time. A missing channel, like a failed call, ends
 * as false and not as an error.
 */
#include "users/local_auth_service.h"

#include "data/platform/channel_registry.h"
#include "data/platform/log.h"
#include "users/async_support.h"

namespace pos {

QFuture<bool> ChannelLocalAuthService::isAvailable() {
  auto& channels = ChannelRegistry::instance();
  // A missing plug-in is an expected state, so it gives no log entry, unlike a failed call.
  if (!channels.hasChannel(kChannel)) return readyFuture(false);
  auto r = channels.invoke(kChannel, QStringLiteral("isAvailable"));
  if (r.isFailure()) {
    writeLog(LogLevel::warning, QStringLiteral("local authentication: ") + r.error().toString());
    return readyFuture(false);
  }
  return readyFuture(r.data().toBool());
}

QFuture<bool> ChannelLocalAuthService::authenticate(const QString& reason) {
  auto& channels = ChannelRegistry::instance();
  if (!channels.hasChannel(kChannel)) return readyFuture(false);
  auto r = channels.invoke(kChannel, QStringLiteral("authenticate"),
                           {{QStringLiteral("reason"), reason},
                            {QStringLiteral("biometricOnly"), false},
                            {QStringLiteral("stickyAuth"), true},
                            {QStringLiteral("useErrorDialogs"), true}});
  if (r.isFailure()) {
    writeLog(LogLevel::warning,
             QStringLiteral("local authentication failed: ") + r.error().kind + QLatin1Char(' ') + r.error().message);
    return readyFuture(false);
  }
  return readyFuture(r.data().toBool());
}

}  // namespace pos
