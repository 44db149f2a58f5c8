/*
 * Puts the receipt-printer channel on the registry and serves its calls. The registered handler
 * passes each call to ReceiptPrinterPlugin::call, which sends the usb methods to UsbLink and the
 * Bluetooth ones to BluetoothPrinterLinks. UsbLink holds either an open device file or the name of
 * a CUPS queue, set by connect and needed by write. Device files are written directly on the
 * calling thread, while lpstat and lp run as child processes through runProcess and answer later.
 */
#include "plugins/printer/receipt_printer_plugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

#include "data/platform/channel_registry.h"
#include "plugins/printer/bluetooth_printer_links.h"

namespace pos::host {

namespace {

const char* const kMethodChannel = "com.quenlor.pelvar/methods";
const QString kDevicePrefix = QStringLiteral("/dev/usb/");

using Reply = ChannelRegistry::Reply;

struct ProcessOutcome {
  bool finished = false;  // ran and exited normally with code 0
  QString error;          // why not, when not
  QByteArray out;
};

// Runs a program without waiting on the UI thread; done is called once.
void runProcess(QObject* owner, const QString& program, const QStringList& args, const QByteArray& input, int limitMs,
                std::function<void(ProcessOutcome)> done) {
  auto* p = new QProcess(owner);
  // Shared by the copies of finish in the handlers below, so exit, failed start and time limit
  // together lead to one done call.
  auto answered = std::make_shared<bool>(false);
  auto finish = [p, answered, done](ProcessOutcome o) {
    if (*answered) return;
    *answered = true;
    // Disconnected before kill(), since killing makes the process emit signals of its own.
    p->disconnect();
    if (p->state() != QProcess::NotRunning) p->kill();
    p->deleteLater();
    done(std::move(o));
  };
  QObject::connect(p, &QProcess::finished, p, [p, finish](int code, QProcess::ExitStatus status) {
    ProcessOutcome o;
    o.out = p->readAllStandardOutput();
    o.finished = status == QProcess::NormalExit && code == 0;
    if (!o.finished) o.error = QString::fromLocal8Bit(p->readAllStandardError()).trimmed();
    // What the program wrote to stderr is preferred; a silent failure still gets a text such as
    // "exit code 1".
    if (!o.finished && o.error.isEmpty()) o.error = QStringLiteral("exit code %1").arg(code);
    finish(std::move(o));
  });
  QObject::connect(p, &QProcess::errorOccurred, p, [p, finish](QProcess::ProcessError e) {
    // A program that fails to start never emits finished. Other errors are left to that signal or
    // to the time limit.
    if (e == QProcess::FailedToStart) finish({false, p->errorString(), {}});
  });
  // With p as context the timer is dropped if the process object is deleted first.
  QTimer::singleShot(limitMs, p, [finish] { finish({false, QStringLiteral("timed out"), {}}); });
  p->start(program, args);
  // QProcess buffers this until the program runs, and the channel closes only after it is written,
  // so the program reads all of it and then meets end of input.
  if (!input.isEmpty()) p->write(input);
  p->closeWriteChannel();
}

// Queues CUPS knows, by name. Empty when CUPS's client tools are missing.
void cupsQueues(QObject* owner, std::function<void(QStringList)> done) {
  const QString lpstat = QStandardPaths::findExecutable(QStringLiteral("lpstat"));
  if (lpstat.isEmpty()) return done({});
  // A failed run, or one longer than 3000 ms, gives the same empty list as a missing lpstat;
  // callers see no error.
  runProcess(owner, lpstat, {QStringLiteral("-e")}, {}, 3000, [done](ProcessOutcome o) {
    QStringList out;
    if (o.finished)
      for (const QString& line : QString::fromLocal8Bit(o.out).split(QLatin1Char('\n'))) {
        const QString q = line.trimmed();
        if (!q.isEmpty()) out << q;
      }
    done(out);
  });
}

QStringList usbDeviceFiles() {
  QStringList out;
  const QDir dir(kDevicePrefix);
  // QDir counts character devices as System entries, and Writable leaves out those this user
  // cannot print to.
  for (const QString& f : dir.entryList({QStringLiteral("lp*")}, QDir::System | QDir::Files | QDir::Writable))
    out << dir.filePath(f);
  return out;
}

// At most one of device_ and queue_ is set, because connect closes the old connection before
// choosing either.
class UsbLink {
 public:
  explicit UsbLink(QObject* owner) : owner_(owner) {}

  void list(Reply reply) {
    // Queues come first, then device files; a printer known both ways can appear twice.
    cupsQueues(owner_, [reply](const QStringList& queues) {
      QVariantList list;
      for (const QString& q : queues)
        list << QVariantMap{{QStringLiteral("name"), q}, {QStringLiteral("model"), QStringLiteral("CUPS")}};
      for (const QString& f : usbDeviceFiles())
        list << QVariantMap{{QStringLiteral("name"), f}, {QStringLiteral("model"), QStringLiteral("USB")}};
      reply(Success(QVariant(list)));
    });
  }

  void connect(const QString& name, Reply reply) {
    // The old connection goes even if the new one then fails.
    close();
    // Only a name in the current listing is opened as a file; any other is looked up as a queue.
    if (usbDeviceFiles().contains(name)) {
      device_ = std::make_unique<QFile>(name);
      if (!device_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString e = device_->errorString();
        device_.reset();
        return reply(Failure(QStringLiteral("cannot open %1: %2").arg(name, e)));
      }
      return reply(Success(QVariant(true)));
    }
    // Only a queue CUPS lists is used, so the name can never become an option of lp.
    const int generation = ++generation_;
    cupsQueues(owner_, [this, name, generation, reply](const QStringList& queues) {
      // A close or another connect during the lookup raises generation_. The first connect takes 2
      // (its own close made it 1); a close then makes it 3, so queue_ is left alone and this reply
      // fails.
      if (generation != generation_) return reply(Failure(QStringLiteral("connection closed")));
      if (!queues.contains(name)) return reply(Failure(QStringLiteral("no printer named %1").arg(name)));
      queue_ = name;
      reply(Success(QVariant(true)));
    });
  }

  void write(const QByteArray& data, Reply reply) {
    if (device_) {
      // A short write counts as failed; bytes the device already took are not sent again.
      if (device_->write(data) != data.size() || !device_->flush())
        return reply(Failure(QStringLiteral("write failed: %1").arg(device_->errorString())));
      return reply(Success(QVariant(true)));
    }
    // Also the case while a connect is still waiting for the queue list.
    if (queue_.isEmpty()) return reply(Failure(QStringLiteral("not connected")));
    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty()) return reply(Failure(QStringLiteral("lp is not installed")));
    // The raw option asks CUPS to pass the bytes on unfiltered. Success means lp accepted the job,
    // not that it has been printed.
    runProcess(owner_, lp, {QStringLiteral("-d"), queue_, QStringLiteral("-o"), QStringLiteral("raw")}, data, 15000,
               [reply](ProcessOutcome o) {
                 if (!o.finished) return reply(Failure(QStringLiteral("lp failed: %1").arg(o.error)));
                 reply(Success(QVariant(true)));
               });
  }

  void close() {
    // Tells a connect that is still waiting for its list that it was cancelled.
    ++generation_;
    device_.reset();
    queue_.clear();
  }

 private:
  QObject* owner_;
  std::unique_ptr<QFile> device_;
  QString queue_;
  int generation_ = 0;
};

// Owns the links; the registry's handler reaches it through a guarded pointer.
class ReceiptPrinterPlugin : public QObject {
 public:
  // This object owns the processes, sockets and timers of both links, so they go when it goes.
  ReceiptPrinterPlugin(ChannelRegistry& registry, std::function<bool()> hasAdapter, QObject* parent)
      : QObject(parent), usb_(this), bluetooth_(registry, std::move(hasAdapter), this) {}

  void call(const QString& method, const QVariantMap& args, Reply reply) {
    if (method == QLatin1String("usbGetList")) return usb_.list(std::move(reply));
    if (method == QLatin1String("usbConnect"))
      return usb_.connect(args.value(QStringLiteral("name")).toString(), std::move(reply));
    if (method == QLatin1String("usbWrite"))
      return usb_.write(args.value(QStringLiteral("data")).toByteArray(), std::move(reply));
    if (method == QLatin1String("usbDisconnect")) {
      usb_.close();
      return reply(Success(QVariant(true)));
    }
    // Asked after the usb names; a method neither side knows gets the failure below.
    if (BluetoothPrinterLinks::handles(method)) return bluetooth_.call(method, args, std::move(reply));
    reply(Failure(QStringLiteral("notImplemented: ") + method));
  }

 private:
  UsbLink usb_;
  BluetoothPrinterLinks bluetooth_;
};

}  // namespace

// Without a probe the system's adapter list decides; without an owner the plug-in belongs to the
// application object.
void registerReceiptPrinterPlugin(ChannelRegistry& registry, ReceiptPrinterPluginOptions options) {
  std::function<bool()> probe = options.hasBluetoothAdapter;
  if (!probe) probe = [] { return BluetoothPrinterLinks::systemHasAdapter(); };
  QObject* owner = options.owner ? options.owner : QCoreApplication::instance();
  // The handler can outlive the plug-in, which is deleted with its owner; the pointer then turns
  // null and calls get a failure.
  QPointer<ReceiptPrinterPlugin> plugin = new ReceiptPrinterPlugin(registry, std::move(probe), owner);
  registry.registerAsyncChannel(QString::fromLatin1(kMethodChannel),
                                [plugin](const QString& method, const QVariantMap& args, Reply reply) {
                                  if (!plugin) return reply(Failure(QStringLiteral("the printer plug-in is closed")));
                                  plugin->call(method, args, std::move(reply));
                                });
}

}  // namespace pos::host
