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

  static ChannelRegistry& instance();

  void registerChannel(const QString& channel, Handler handler);
  void unregisterChannel(const QString& channel);
  bool hasChannel(const QString& channel) const;
  // Failure "channelMissing" when nobody answers on the channel.
  Result<QVariant> invoke(const QString& channel, const QString& method, const QVariantMap& args = {}) const;

  // Event streams: plug-ins emit, the app listens. Returns a listener id.
  int listen(const QString& channel, EventSink sink);
  void unlisten(int id);
  void emitEvent(const QString& channel, const QVariantMap& event);

 private:
  QHash<QString, Handler> handlers_;
  struct Listener {
    QString channel;
    EventSink sink;
  };
  QHash<int, Listener> listeners_;
  int nextId_ = 1;
};

}  // namespace pos
