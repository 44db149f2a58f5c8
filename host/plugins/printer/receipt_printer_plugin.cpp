#include "plugins/printer/receipt_printer_plugin.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

#include "data/platform/channel_registry.h"

namespace pos::host {

namespace {

const char* const kMethodChannel = "com.quenlor.pelvar/methods";
const QString kDevicePrefix = QStringLiteral("/dev/usb/");

// Queues CUPS knows, by name. Empty when CUPS's client tools are missing.
QStringList cupsQueues() {
  const QString lpstat = QStandardPaths::findExecutable(QStringLiteral("lpstat"));
  if (lpstat.isEmpty()) return {};
  QProcess p;
  p.start(lpstat, {QStringLiteral("-e")});
  if (!p.waitForFinished(3000)) {
    p.kill();
    p.waitForFinished(500);
    return {};
  }
  QStringList out;
  for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    const QString q = line.trimmed();
    if (!q.isEmpty()) out << q;
  }
  return out;
}

QStringList usbDeviceFiles() {
  QStringList out;
  const QDir dir(kDevicePrefix);
  for (const QString& f : dir.entryList({QStringLiteral("lp*")}, QDir::System | QDir::Files | QDir::Writable))
    out << dir.filePath(f);
  return out;
}

class UsbLink {
 public:
  Result<QVariant> connect(const QString& name) {
    close();
    if (usbDeviceFiles().contains(name)) {
      device_ = std::make_unique<QFile>(name);
      if (!device_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString e = device_->errorString();
        device_.reset();
        return Failure(QStringLiteral("cannot open %1: %2").arg(name, e));
      }
      return Success(QVariant(true));
    }
    // Only a queue CUPS lists is used, so the name can never become an option of lp.
    if (cupsQueues().contains(name)) {
      queue_ = name;
      return Success(QVariant(true));
    }
    return Failure(QStringLiteral("no printer named %1").arg(name));
  }

  Result<QVariant> write(const QByteArray& data) {
    if (device_) {
      if (device_->write(data) != data.size() || !device_->flush())
        return Failure(QStringLiteral("write failed: %1").arg(device_->errorString()));
      return Success(QVariant(true));
    }
    if (!queue_.isEmpty()) {
      const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
      if (lp.isEmpty()) return Failure(QStringLiteral("lp is not installed"));
      QProcess p;
      p.start(lp, {QStringLiteral("-d"), queue_, QStringLiteral("-o"), QStringLiteral("raw")});
      if (!p.waitForStarted(3000)) return Failure(QStringLiteral("lp did not start"));
      p.write(data);
      p.closeWriteChannel();
      if (!p.waitForFinished(15000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return Failure(QStringLiteral("lp failed: %1").arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
      return Success(QVariant(true));
    }
    return Failure(QStringLiteral("not connected"));
  }

  void close() {
    device_.reset();
    queue_.clear();
  }

 private:
  std::unique_ptr<QFile> device_;
  QString queue_;
};

Result<QVariant> noBluetooth() { return Failure(QStringLiteral("Bluetooth printers are not available on this machine")); }

}  // namespace

void registerReceiptPrinterPlugin(ChannelRegistry& registry) {
  auto usb = std::make_shared<UsbLink>();
  registry.registerChannel(QString::fromLatin1(kMethodChannel),
                           [usb](const QString& method, const QVariantMap& args) -> Result<QVariant> {
                             if (method == QLatin1String("requestPermissions")) return Success(QVariant(true));
                             if (method == QLatin1String("usbGetList")) {
                               QVariantList list;
                               for (const QString& q : cupsQueues())
                                 list << QVariantMap{{QStringLiteral("name"), q}, {QStringLiteral("model"), QStringLiteral("CUPS")}};
                               for (const QString& f : usbDeviceFiles())
                                 list << QVariantMap{{QStringLiteral("name"), f}, {QStringLiteral("model"), QStringLiteral("USB")}};
                               return Success(QVariant(list));
                             }
                             if (method == QLatin1String("usbConnect"))
                               return usb->connect(args.value(QStringLiteral("name")).toString());
                             if (method == QLatin1String("usbWrite"))
                               return usb->write(args.value(QStringLiteral("data")).toByteArray());
                             if (method == QLatin1String("usbDisconnect")) {
                               usb->close();
                               return Success(QVariant(true));
                             }
                             // No Bluetooth transport here: searches find nothing, links fail.
                             if (method == QLatin1String("getBondedDevices") ||
                                 method == QLatin1String("getBondedBleDevices"))
                               return Success(QVariant(QVariantList{}));
                             if (method == QLatin1String("startBtDiscovery") || method == QLatin1String("startBleScan"))
                               return Success(QVariant(true));
                             if (method == QLatin1String("bleSupportsWriteWithoutResponse")) return Success(QVariant(false));
                             if (method == QLatin1String("btDisconnect") || method == QLatin1String("bleDisconnect"))
                               return Success(QVariant(true));
                             if (method.startsWith(QLatin1String("bt")) || method.startsWith(QLatin1String("ble")))
                               return noBluetooth();
                             return Failure(QStringLiteral("notImplemented: ") + method);
                           });
}

}  // namespace pos::host
