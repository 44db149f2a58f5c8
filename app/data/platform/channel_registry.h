#pragma once
// Named message channels between the application and native plug-ins. The host
// registers a handler per channel; the app calls by channel and method name with
// QVariantMap arguments and gets a QVariant result. A test double or a platform
// layer can take a channel's place without the app noticing.

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>

#include "data/result.h"

namespace pos {

class ChannelRegistry {
 public:
  using Handler = std::function<Result<QVariant>(const QString& method, const QVariantMap& args)>;
  using EventSink = std::function<void(const QVariantMap& event)>;
  using Reply = std::function<void(Result<QVariant>)>;
  // A handler whose work waits on a device: it answers later, exactly once, through reply.
  using AsyncHandler = std::function<void(const QString& method, const QVariantMap& args, Reply reply)>;

  // The host's registry (its plug-ins serve the whole process); tests swap channels on it.
  static ChannelRegistry& instance();

  void registerChannel(const QString& channel, Handler handler);
  void registerAsyncChannel(const QString& channel, AsyncHandler handler);
  void unregisterChannel(const QString& channel);
  bool hasChannel(const QString& channel) const;
  // Failure "channelMissing" when nobody answers on the channel.
  // An asynchronous channel cannot answer here: Failure "channelAsync".
  Result<QVariant> invoke(const QString& channel, const QString& method, const QVariantMap& args = {}) const;
  // Answers through reply: at once for a plain handler, when the work ends for an asynchronous one.
  void invokeAsync(const QString& channel, const QString& method, const QVariantMap& args, Reply reply) const;

  // Event streams: plug-ins emit, the app listens. Returns a listener id.
  int listen(const QString& channel, EventSink sink);
  void unlisten(int id);
  void emitEvent(const QString& channel, const QVariantMap& event);

 private:
  QHash<QString, Handler> handlers_;
  QHash<QString, AsyncHandler> asyncHandlers_;
  struct Listener {
    QString channel;
    EventSink sink;
  };
  QHash<int, Listener> listeners_;
  int nextId_ = 1;
};

}  // namespace pos
