/*
 * Routes calls by channel name to a plain or an asynchronous handler, and passes events to
 * listeners. Registering a channel in one handler table clears it from the other, so a channel has
 * one handler at most and the latest registration wins. That lets invokeAsync look in the
 * asynchronous table first and leave everything else to invoke.
 */
#include "data/platform/channel_registry.h"

namespace pos {

ChannelRegistry& ChannelRegistry::instance() {
  // One per process: the host attaches the machine's native plug-ins here once, before any window.
  static ChannelRegistry r;
  return r;
}

void ChannelRegistry::registerChannel(const QString& channel, Handler handler) {
  asyncHandlers_.remove(channel);
  handlers_.insert(channel, std::move(handler));
}

void ChannelRegistry::registerAsyncChannel(const QString& channel, AsyncHandler handler) {
  handlers_.remove(channel);
  asyncHandlers_.insert(channel, std::move(handler));
}

void ChannelRegistry::unregisterChannel(const QString& channel) {
  handlers_.remove(channel);
  asyncHandlers_.remove(channel);
}

bool ChannelRegistry::hasChannel(const QString& channel) const {
  return handlers_.contains(channel) || asyncHandlers_.contains(channel);
}

Result<QVariant> ChannelRegistry::invoke(const QString& channel, const QString& method, const QVariantMap& args) const {
  auto it = handlers_.constFind(channel);
  if (it == handlers_.constEnd())
    return Failure(asyncHandlers_.contains(channel) ? QStringLiteral("channelAsync")
                                                    : QStringLiteral("channelMissing"));
  try {
    return (*it)(method, args);
  } catch (...) {
    // A throwing handler becomes a failure Result, so callers have one error path.
    return Result<QVariant>::failure(Error::fromCurrentException());
  }
}

void ChannelRegistry::invokeAsync(const QString& channel, const QString& method, const QVariantMap& args,
                                  Reply reply) const {
  auto it = asyncHandlers_.constFind(channel);
  if (it == asyncHandlers_.constEnd()) {
    // Also covers a channel with no handler at all: reply then gets "channelMissing" from invoke.
    reply(invoke(channel, method, args));
    return;
  }
  // Copied: the handler may unregister its channel before it answers.
  const AsyncHandler handler = *it;
  try {
    handler(method, args, reply);
  } catch (...) {
    reply(Result<QVariant>::failure(Error::fromCurrentException()));
  }
}

int ChannelRegistry::listen(const QString& channel, EventSink sink) {
  // Ids count up from 1 and are not handed out again after unlisten, so a stale id cannot remove a
  // newer listener.
  const int id = nextId_++;
  listeners_.insert(id, Listener{channel, std::move(sink)});
  return id;
}

void ChannelRegistry::unlisten(int id) { listeners_.remove(id); }

void ChannelRegistry::emitEvent(const QString& channel, const QVariantMap& event) {
  // A sink removed during the loop still gets this event; one added during it waits for the next.
  const auto copy = listeners_;  // a sink may unlisten while we iterate
  for (const auto& l : copy)
    if (l.channel == channel) l.sink(event);
}

}  // namespace pos
