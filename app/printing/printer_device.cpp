/*
 * Describes printers and their errors as plain values and text. One PrinterDevice type covers all
 * four kinds of link: a factory sets connectionType and the matching address field, and the other
 * methods switch on that type to choose which field identifies the device. The rest converts
 * connection types and states to text and supplies the tables that tie error kinds to their names
 * and texts.
 */
#include "printing/printer_device.h"

namespace pos {

// These names are also what parseConnectionType accepts, so changing one makes previously stored
// or sent names unreadable. Values without a case of their own are named "network".
QString connectionTypeName(PrinterConnectionType type) {
  switch (type) {
    case PrinterConnectionType::usb: return QStringLiteral("usb");
    case PrinterConnectionType::bluetooth: return QStringLiteral("bluetooth");
    case PrinterConnectionType::ble: return QStringLiteral("ble");
    default: return QStringLiteral("network");
  }
}

// Compares against connectionTypeName instead of keeping a second list, so the two directions
// can't drift apart. The match is case-sensitive: "usb" is found, "USB" gives nullopt.
std::optional<PrinterConnectionType> parseConnectionType(const QString& name) {
  for (auto t : {PrinterConnectionType::usb, PrinterConnectionType::bluetooth, PrinterConnectionType::ble,
                 PrinterConnectionType::network})
    if (connectionTypeName(t) == name) return t;
  return std::nullopt;
}

// The enum value is the index, so the names must stay in the order of the enum, and a new state
// needs an entry here or the lookup reads past the array.
QString toText(PrinterConnectionState state) {
  static const char* names[] = {"disconnected", "connecting",    "connected", "printing",
                                "scanning",     "disconnecting", "error"};
  return QStringLiteral("PrinterConnectionState.") + QLatin1String(names[static_cast<int>(state)]);
}

// Host and port together identify a network printer. Fields of the other link types keep their
// defaults.
PrinterDevice PrinterDevice::network(QString name, QString host, int port) {
  PrinterDevice d;
  d.connectionType = PrinterConnectionType::network;
  d.name = std::move(name);
  d.host = std::move(host);
  d.port = port;
  return d;
}

PrinterDevice PrinterDevice::bluetooth(QString name, QString address) {
  PrinterDevice d;
  d.connectionType = PrinterConnectionType::bluetooth;
  d.name = std::move(name);
  d.address = std::move(address);
  return d;
}

PrinterDevice PrinterDevice::ble(QString name, QString deviceId) {
  PrinterDevice d;
  d.connectionType = PrinterConnectionType::ble;
  d.name = std::move(name);
  d.deviceId = std::move(deviceId);
  return d;
}

// The name is for display and id is what opens the printer; they can differ when the printer
// reported no name.
PrinterDevice PrinterDevice::usb(QString name, QString id) {
  PrinterDevice d;
  d.connectionType = PrinterConnectionType::usb;
  d.name = std::move(name);
  d.id = std::move(id);
  return d;
}

// The display name is left out, so a renamed device keeps its key. A network printer at host till,
// port 9100, gives "till:9100". The link type isn't part of the key, so keys are comparable only
// among devices of one type.
QString PrinterDevice::deviceKey() const {
  switch (connectionType) {
    case PrinterConnectionType::network: return host + QLatin1Char(':') + QString::number(port);
    case PrinterConnectionType::bluetooth: return address;
    case PrinterConnectionType::ble: return deviceId;
    default: return id;
  }
}

// The type is compared first, because devices on different links use different fields and could
// otherwise match by accident. Names are ignored, as in deviceKey.
bool PrinterDevice::isSameDevice(const PrinterDevice& o) const {
  if (connectionType != o.connectionType) return false;
  switch (connectionType) {
    case PrinterConnectionType::network: return host == o.host && port == o.port;
    case PrinterConnectionType::bluetooth: return address == o.address;
    case PrinterConnectionType::ble: return deviceId == o.deviceId;
    default: return id == o.id;
  }
}

QString PrinterDevice::className() const {
  switch (connectionType) {
    case PrinterConnectionType::network: return QStringLiteral("NetworkPrinterDevice");
    case PrinterConnectionType::bluetooth: return QStringLiteral("BluetoothPrinterDevice");
    case PrinterConnectionType::ble: return QStringLiteral("BlePrinterDevice");
    default: return QStringLiteral("UsbPrinterDevice");
  }
}

QString PrinterDevice::toString() const {
  switch (connectionType) {
    case PrinterConnectionType::network:
      return QStringLiteral("NetworkPrinterDevice(name: %1, host: %2, port: %3)").arg(name, host).arg(port);
    case PrinterConnectionType::bluetooth:
      // Passing both values in one arg call substitutes them in a single pass, so a "%2" inside
      // the name isn't replaced by the address.
      return QStringLiteral("BluetoothPrinterDevice(name: %1, address: %2)").arg(name, address);
    case PrinterConnectionType::ble:
      return QStringLiteral("BlePrinterDevice(name: %1, deviceId: %2)").arg(name, deviceId);
    default: return QStringLiteral("UsbPrinterDevice(name: %1, id: %2, platform: UsbPlatform.desktop)").arg(name, id);
  }
}

namespace {
// Pairs each error kind with its text. The texts follow no single pattern (invalidAddress goes
// with printerInvalidIp), so they have to be listed and can't be built from the kind.
constexpr ErrorKindText kPrinterErrorTexts[] = {
    {"notSelected", "printerNotSelected"},         {"unreachable", "printerError_unreachable"},
    {"sendFailed", "printerSendFailed"},           {"connectFailed", "printerError_connectFailed"},
    {"timedOut", "printerError_timedOut"},         {"notConnected", "printerError_notConnected"},
    {"writeFailed", "printerError_writeFailed"},   {"permissionDenied", "printerError_permissionDenied"},
    {"searchFailed", "printerError_searchFailed"}, {"noAdapter", "printerError_noAdapter"},
    {"invalidAddress", "printerInvalidIp"},        {"invalidPort", "printerInvalidPort"},
};
constexpr ErrorKindTable kPrinterErrors{"PrinterException", kPrinterErrorTexts};

constexpr ErrorKindText kPluginErrorTexts[] = {{"failed", ""}, {"timedOut", ""}, {"noAdapter", ""}};
constexpr ErrorKindTable kPluginErrors{"PrinterPluginException", kPluginErrorTexts};
}  // namespace

// The parameter's type alone selects the table through overloading; its value is ignored.
const ErrorKindTable& errorKindTable(PrinterError) { return kPrinterErrors; }
const ErrorKindTable& errorKindTable(PrinterPluginError) { return kPluginErrors; }

// An error that already has a table is returned unchanged, so converting twice does no harm.
// Otherwise it is rebuilt from its class name, kind and message, with the plug-in table as the
// only candidate.
Error printerPluginError(const Error& answered) {
  if (answered.table) return answered;
  return errorFromNames(answered.className, answered.kind, answered.message, {&kPluginErrors});
}

}  // namespace pos
