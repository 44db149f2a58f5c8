#pragma once
// The receipt-printer plug-in of the Linux host: answers the app on the
// "com.quenlor.pelvar" channels. USB printers are CUPS queues (sent raw through
// lp) or the kernel's USB printer device files. Bluetooth and BLE answer "no
// devices": this host has no Bluetooth transport for printers.

namespace pos {
class ChannelRegistry;
}

namespace pos::host {

void registerReceiptPrinterPlugin(ChannelRegistry& registry);

}  // namespace pos::host
