#pragma once
// The receipt-printer plug-in of the Linux host: answers the app on the
// "com.quenlor.pelvar" channels. USB printers are CUPS queues (sent raw through
// lp) or the kernel's USB printer device files; Bluetooth printers go through
// Qt Bluetooth (RFCOMM for classic printers, GATT for BLE ones). Every call
// answers when its work ends, without blocking the UI thread.

#include <QObject>
#include <functional>

namespace pos {
class ChannelRegistry;
}

namespace pos::host {

struct ReceiptPrinterPluginOptions {
  // Asked at every Bluetooth call (an adapter may be plugged in later); the
  // system's list of adapters when empty.
  std::function<bool()> hasBluetoothAdapter;
  // Owns the plug-in's objects; the application object when null.
  QObject* owner = nullptr;
};

void registerReceiptPrinterPlugin(ChannelRegistry& registry, ReceiptPrinterPluginOptions options = {});

}  // namespace pos::host
