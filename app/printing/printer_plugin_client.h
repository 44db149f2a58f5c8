#pragma once
// The app's side of the receipt-printer plug-in: method calls and event streams
// over named channels. Calls answer on a later turn of the event loop, so callers
// never depend on whether the plug-in answered at once.

#include <QString>
#include <QVariant>
#include <functional>

#include "data/platform/channel_registry.h"
#include "data/result.h"

namespace pos {

class PrinterPluginClient {
 public:
  static const QString kMethodChannel;      // "com.quenlor.pelvar/methods"
  static const QString kConnectionChannel;  // events {type: "bt"|"ble", state}
  static const QString kBtScanChannel;      // events {devices: [{address, name}]}
  static const QString kBleScanChannel;     // events {devices: [{deviceId, name}]}

  explicit PrinterPluginClient(ChannelRegistry& registry = ChannelRegistry::instance()) : registry_(registry) {}
  virtual ~PrinterPluginClient() = default;

  void call(const QString& method, const QVariantMap& args, std::function<void(Result<QVariant>)> done);
  int listen(const QString& channel, ChannelRegistry::EventSink sink) {
    return registry_.listen(channel, std::move(sink));
  }
  void unlisten(int id) { registry_.unlisten(id); }

 private:
  ChannelRegistry& registry_;
};

}  // namespace pos
