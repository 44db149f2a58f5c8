/*
 * Connects to receipt printers over TCP or through the plug-in, sends them bytes, and searches for
 * devices. Work is asynchronous: a method moves state_ forward, starts a socket or plug-in
 * operation, and the answer sets the next state before calling done. Connecting needs the
 * disconnected state and writing needs connected, so a caller waits for one done before starting
 * the next step. BLE and classic Bluetooth also watch for lost links and may hold back a
 * disconnect until sent data has had time to print. Failures go through fail(), which leaves the
 * connector disconnected and ready for another connect.
 */
#include "printing/printer_connectors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cmath>

#include "printing/printer_discovery.h"

namespace pos {

namespace {

// ESC @ resets the printer to its defaults, so settings left by an earlier job don't carry over.
// The network, BLE and Bluetooth connectors send it during connect; USB doesn't.
const QByteArray kInit("\x1B\x40", 2);

// Falls back to the error's full text so that the cause shown to the user isn't blank when the
// message is empty.
QString errorText(const Error& e) { return e.message.isEmpty() ? e.toString() : e.message; }

// An event without a "devices" entry gives an empty list, so the loop over it simply does nothing.
QVariantList eventDevices(const QVariantMap& event) { return event.value(QStringLiteral("devices")).toList(); }

}  // namespace

// The application object is the timer's context, so fn runs on that object's thread and is dropped
// once the application object is gone.
DelayFn realDelay() {
  return [](int ms, std::function<void()> fn) { QTimer::singleShot(ms, QCoreApplication::instance(), std::move(fn)); };
}

// The static timer starts on the first call and is shared by all copies of the function, so
// readings can be compared with each other but mean nothing as wall-clock times. Nanoseconds are
// divided by 1000 to give microseconds.
MonotonicFn realMonotonic() {
  return [] {
    static QElapsedTimer t = [] {
      QElapsedTimer e;
      e.start();
      return e;
    }();
    return t.nsecsElapsed() / 1000;
  };
}

// On a mismatch this has already called done with the state error by the time it returns false, so
// the caller must return without calling done again. The state is left as it was.
bool PrinterConnector::guard(const char* operation, PrinterConnectionState expected, const Done& done) {
  if (state_ == expected) return true;
  done(failed(printerStateError(QStringLiteral("Cannot %1: expected %2 but was %3")
                                    .arg(QLatin1String(operation), toText(expected), toText(state_)))));
  return false;
}

// ---- network ----

NetworkPrinterConnector::NetworkPrinterConnector(std::shared_ptr<NetworkEnvironment> env) : env_(std::move(env)) {}

// deleteLater leaves the deletion to the event loop, so a connector destroyed from within one of
// the socket's own signals doesn't destroy the sender in the middle of emitting.
NetworkPrinterConnector::~NetworkPrinterConnector() {
  if (socket_) socket_->deleteLater();
}

// Timeout, socket error and success race each other; whichever comes first sets the shared settled
// flag, and the later ones return without touching state or calling done.
void NetworkPrinterConnector::connect(const PrinterDevice& device, Done done) {
  if (!guard("connect", PrinterConnectionState::disconnected, done)) return;
  setState(PrinterConnectionState::connecting);
  auto* socket = new QTcpSocket();
  socket_ = socket;
  // The timer is a child of the socket, so deleting the socket also removes a timer that is still
  // pending.
  auto* timer = new QTimer(socket);
  timer->setSingleShot(true);
  // Shared through a pointer because the lambdas hold copies of their captures; a plain bool would
  // give each its own flag.
  auto settled = std::make_shared<bool>(false);
  const QString where = device.host + QLatin1Char(':') + QString::number(device.port);
  auto failWith = [this, socket, settled, done](PrinterError kind, const QString& msg, const QString& cause) {
    if (*settled) return;
    *settled = true;
    // settled is already true here, so a signal raised by abort can't report a second failure. The
    // state is reset before done runs, which lets done start a new connect.
    socket->abort();
    socket->deleteLater();
    socket_ = nullptr;
    fail();
    done(failed(PrinterException(kind, msg, cause)));
  };
  QObject::connect(timer, &QTimer::timeout, socket, [failWith, where] {
    failWith(PrinterError::timedOut, QStringLiteral("Connection to %1 timed out").arg(where),
             QStringLiteral("timeout"));
  });
  // errorString is read as an argument, before failWith aborts the socket and could change it.
  QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [failWith, where, socket](QAbstractSocket::SocketError) {
    failWith(PrinterError::connectFailed, QStringLiteral("Cannot connect to %1").arg(where), socket->errorString());
  });
  QObject::connect(socket, &QTcpSocket::connected, socket, [this, socket, settled, timer, done] {
    if (*settled) return;
    *settled = true;
    timer->stop();
    // The error handler belongs to the connecting phase alone. After this, a broken link is
    // noticed by the checks in writeBytes.
    QObject::disconnect(socket, &QTcpSocket::errorOccurred, nullptr, nullptr);
    socket->write(kInit);
    socket->flush();
    setState(PrinterConnectionState::connected);
    done(Success());
  });
  // Handlers and timer are in place before connectToHost, so an early failure isn't missed and the
  // time limit also covers the host name lookup.
  timer->start(connectTimeoutMs);
  socket->connectToHost(device.host, static_cast<quint16>(device.port));
}

// Success means the socket accepted all the bytes, not that the printer has printed them. The
// whole operation finishes within this call, so done runs before it returns.
void NetworkPrinterConnector::writeBytes(const QByteArray& bytes, Done done) {
  if (!guard("writeBytes", PrinterConnectionState::connected, done)) return;
  setState(PrinterConnectionState::printing);
  // state_ may still say connected after the peer has closed the link, so the socket itself is
  // asked too. The null test must come first because the later tests dereference the pointer. A
  // partial write counts as a failure.
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState || socket_->write(bytes) != bytes.size()) {
    fail();
    done(failed(printerWriteError(QStringLiteral("Failed to write bytes to printer"),
                                  socket_ ? socket_->errorString() : QStringLiteral("socket closed"))));
    return;
  }
  socket_->flush();
  setState(PrinterConnectionState::connected);
  done(Success());
}

// Disconnecting twice is harmless: the second call reports success at once. Otherwise the states
// pass through disconnecting to disconnected within this one call.
void NetworkPrinterConnector::disconnect(Done done) {
  if (state_ == PrinterConnectionState::disconnected) {
    done(Success());
    return;
  }
  setState(PrinterConnectionState::disconnecting);
  if (socket_) {
    socket_->flush();
    socket_->disconnectFromHost();
    socket_->deleteLater();
    socket_ = nullptr;
  }
  setState(PrinterConnectionState::disconnected);
  done(Success());
}

// Searches the last-octet range around the first local IPv4 address; further local addresses
// aren't searched. With no usable address the search ends successfully and reports nothing.
void NetworkPrinterConnector::scan(DeviceListSink onReport, Done onEnd) {
  setState(PrinterConnectionState::scanning);
  const QStringList locals = (env_ ? env_ : std::make_shared<NetworkEnvironment>())->localIPv4s();
  if (locals.isEmpty() || locals.first().split(QLatin1Char('.')).size() != 4) {
    setState(PrinterConnectionState::disconnected);
    onEnd(Success());
    return;
  }
  // Cutting at the last dot keeps three octets: a.b.c.37 gives a.b.c, and the loop then builds
  // a.b.c.1 to a.b.c.254, leaving out 0 and 255, the network and broadcast addresses of such a
  // range.
  const QString prefix = locals.first().left(locals.first().lastIndexOf(QLatin1Char('.')));
  QStringList hosts;
  for (int i = 1; i <= 254; ++i) hosts << prefix + QLatin1Char('.') + QString::number(i);
  auto* prober = new HostProber(hosts, kDefaultPrinterPort, 500);
  auto foundHosts = std::make_shared<QList<PrinterDevice>>();
  auto ended = std::make_shared<bool>(false);
  // Reached either when the prober has finished or when the 5-second limit expires, so ended lets
  // the first one through. It is set before cancel, so a finished signal raised there would be
  // ignored. Hosts found by then are still reported when time runs out.
  auto finish = [this, prober, foundHosts, ended, onReport, onEnd] {
    if (*ended) return;
    *ended = true;
    prober->cancel();
    prober->deleteLater();
    setState(PrinterConnectionState::disconnected);
    if (!foundHosts->isEmpty()) onReport(*foundHosts);
    onEnd(Success());
  };
  // Probing yields no printer name, so the host serves as both name and address.
  QObject::connect(prober, &HostProber::found, prober,
                   [foundHosts](const QString& h) { foundHosts->append(PrinterDevice::network(h, h)); });
  QObject::connect(prober, &HostProber::finished, prober, finish);
  // The prober is the context object, so once it has been deleted this timer no longer fires.
  QTimer::singleShot(5000, prober, finish);
  prober->start();
}

// ---- plug-in connectors ----

void PluginConnector::requestPermissions(std::function<void(bool)> done) {
  // A failed call and a plain "no" both arrive as false, so callers report either one as denied
  // permission.
  client_.call(QStringLiteral("requestPermissions"), {},
               [done = std::move(done)](Result<QVariant> r) { done(r.isSuccess() && r.data().toBool()); });
}

// Bluetooth and BLE searches share their shape; only names differ.
static void bluetoothLikeScan(PrinterConnector* self, PrinterPluginClient& client, bool ble,
                              std::function<void(PrinterConnectionState)> setState, DeviceListSink onReport,
                              Done onEnd) {
  // BLE and classic entries keep their identifier under different keys in the plug-in's maps.
  const QString idKey = ble ? QStringLiteral("deviceId") : QStringLiteral("address");
  // A device without a name is shown by its identifier. The merge step below relies on this: name
  // equal to deviceId marks an entry whose real name isn't known yet.
  auto makeDevice = [ble, idKey](const QVariantMap& m) {
    const QString id = m.value(idKey).toString();
    const QString name = m.value(QStringLiteral("name")).toString();
    const QString shown = name.isEmpty() ? id : name;
    return ble ? PrinterDevice::ble(shown, id) : PrinterDevice::bluetooth(shown, id);
  };
  auto key = [](const PrinterDevice& d) { return d.deviceKey(); };
  setState(PrinterConnectionState::scanning);
  Q_UNUSED(self);
  // The steps are chained because each needs the previous answer: permission, bonded devices,
  // start of discovery, then listening until the time is up. Captures are copies, since this
  // function may have returned before the answers arrive; client is a reference and must outlive
  // the search.
  client.call(QStringLiteral("requestPermissions"), {}, [=, &client](Result<QVariant> perm) {
    if (!(perm.isSuccess() && perm.data().toBool())) {
      setState(PrinterConnectionState::disconnected);
      onEnd(failed(printerPermissionError(QStringLiteral("Bluetooth permissions were denied"))));
      return;
    }
    auto list = std::make_shared<QList<PrinterDevice>>();
    client.call(ble ? QStringLiteral("getBondedBleDevices") : QStringLiteral("getBondedDevices"), {},
                [=, &client](Result<QVariant> bonded) {
                  // Failing to list bonded devices isn't fatal; the list just starts out empty and
                  // discovery still goes ahead.
                  if (bonded.isSuccess())
                    for (const QVariant& v : bonded.data().toList()) list->append(makeDevice(v.toMap()));
                  // Bonded printers are reported at once, so the user needn't wait for discovery
                  // to pick a known one.
                  if (!list->isEmpty()) onReport(*list);
                  client.call(
                      ble ? QStringLiteral("startBleScan") : QStringLiteral("startBtDiscovery"),
                      {{QStringLiteral("timeoutMs"), 5000}}, [=, &client](Result<QVariant> started) {
                        // If discovery can't start, bonded printers already reported still make
                        // the search a success. With none, there is nothing to offer and the error
                        // is passed on.
                        if (started.isFailure()) {
                          setState(PrinterConnectionState::disconnected);
                          if (!list->isEmpty())
                            onEnd(Success());
                          else
                            onEnd(failed(printerDiscoveryError(ble ? QStringLiteral("Failed to start BLE scan")
                                                                   : QStringLiteral("Failed to start BT discovery"),
                                                               errorText(started.error()))));
                          return;
                        }
                        auto ended = std::make_shared<bool>(false);
                        auto sub = std::make_shared<int>(0);
                        *sub = client.listen(
                            ble ? PrinterPluginClient::kBleScanChannel : PrinterPluginClient::kBtScanChannel,
                            [=](const QVariantMap& event) {
                              // Drops an event that is delivered after the timer below has closed
                              // the search.
                              if (*ended) return;
                              for (const QVariant& v : eventDevices(event)) {
                                const PrinterDevice d = makeDevice(v.toMap());
                                // Devices are matched by key, so one that is advertised
                                // repeatedly, or is already in the bonded list, stays a single
                                // entry. For BLE, an entry first shown as its identifier is
                                // replaced when a named event arrives; once it has a name, later
                                // events leave it alone.
                                int at = -1;
                                for (int i = 0; i < list->size(); ++i)
                                  if (key(list->at(i)) == key(d)) at = i;
                                if (at < 0)
                                  list->append(d);
                                else if (ble && d.name != d.deviceId && list->at(at).name == d.deviceId)
                                  (*list)[at] = d;  // a name arrived for a device first seen bare
                              }
                            });
                        // Runs for the same 5000 ms as was asked of the plug-in. The final report
                        // holds the complete list, bonded devices included, so a receiver should
                        // replace its earlier list, not append to it.
                        QTimer::singleShot(5000, QCoreApplication::instance(), [=, &client] {
                          if (*ended) return;
                          *ended = true;
                          client.unlisten(*sub);
                          // The state is reset before the callbacks because connect is refused
                          // while scanning; onEnd may therefore connect straight away.
                          setState(PrinterConnectionState::disconnected);
                          if (!list->isEmpty()) onReport(*list);
                          onEnd(Success());
                        });
                      });
                });
  });
}

// The listener captures this connector, so it must be removed before the object goes away. Zero
// means no listener is registered.
BlePrinterConnector::~BlePrinterConnector() {
  if (linkWatch_) client_.unlisten(linkWatch_);
}

// Asks for permission, opens the link, finds out how to write, registers the link watch and
// finally sends ESC @. done reports success only after that first write has gone through.
void BlePrinterConnector::connect(const PrinterDevice& device, Done done) {
  if (!guard("connect", PrinterConnectionState::disconnected, done)) return;
  setState(PrinterConnectionState::connecting);
  requestPermissions([this, device, done](bool ok) {
    if (!ok) {
      fail();
      done(failed(printerPermissionError(QStringLiteral("Bluetooth permissions were denied"))));
      return;
    }
    client_.call(
        QStringLiteral("bleConnect"),
        {{QStringLiteral("deviceId"), device.deviceId}, {QStringLiteral("timeoutMs"), 10000}},
        [this, device, done](Result<QVariant> r) {
          if (r.isFailure()) {
            fail();
            done(failed(printerConnectionError(QStringLiteral("BLE connection to %1 failed").arg(device.name),
                                               errorText(r.error()))));
            return;
          }
          client_.call(QStringLiteral("bleSupportsWriteWithoutResponse"), {}, [this, device, done](Result<QVariant> w) {
            // If the question itself fails, the connector falls back to writes with response.
            writeWithoutResponse_ = w.isSuccess() && w.data().toBool();
            // After a lost link the old listener is still registered, because its callback only
            // calls fail(). Removing it here keeps listeners from piling up over reconnects.
            if (linkWatch_) client_.unlisten(linkWatch_);
            linkWatch_ = client_.listen(PrinterPluginClient::kConnectionChannel, [this](const QVariantMap& e) {
              // The channel also carries events for classic Bluetooth, so the type is checked
              // before an event is taken as the loss of this link.
              if (e.value(QStringLiteral("type")).toString() == QLatin1String("ble") &&
                  e.value(QStringLiteral("state")).toString() == QLatin1String("disconnected") &&
                  state_ != PrinterConnectionState::disconnected)
                fail();
            });
            // Must come before the init write, since writeBytes refuses to run in any state but
            // connected.
            setState(PrinterConnectionState::connected);
            writeBytes(kInit, [this, device, done](Result<Unit> init) {
              if (init.isSuccess()) {
                done(Success());
                return;
              }
              // The caller gets the reason the init failed; the outcome of the disconnect that
              // follows is ignored.
              const QString cause = errorText(init.error());
              disconnect([device, done, cause](Result<Unit>) {
                done(failed(
                    printerConnectionError(QStringLiteral("BLE init (ESC @) to %1 failed").arg(device.name), cause)));
              });
            });
          });
        });
  });
}

// The state stays printing until the last slice is answered, so a second write can't mix its bytes
// into this one.
void BlePrinterConnector::writeBytes(const QByteArray& bytes, Done done) {
  if (!guard("writeBytes", PrinterConnectionState::connected, done)) return;
  setState(PrinterConnectionState::printing);
  writeSlice(bytes, std::move(done));
}

// Sends one slice and calls itself for the remainder from the answer: 300 bytes go out as 128, 128
// and 44. The empty case here arises only for an empty write, which succeeds without calling the
// plug-in, because the last slice finishes in the callback.
void BlePrinterConnector::writeSlice(QByteArray rest, Done done) {
  if (rest.isEmpty()) {
    setState(PrinterConnectionState::connected);
    done(Success());
    return;
  }
  const QByteArray slice = rest.left(kSlice);
  rest.remove(0, slice.size());
  client_.call(QStringLiteral("bleWrite"),
               {{QStringLiteral("data"), slice},
                {QStringLiteral("withoutResponse"), writeWithoutResponse_},
                {QStringLiteral("chunkSize"), kSlice},
                {QStringLiteral("chunkDelayMs"), 0},
                {QStringLiteral("bytesPerSecond"), 0}},
               [this, slice, rest, done](Result<QVariant> r) {
                 if (r.isFailure()) {
                   settlePending_ = false;
                   fail();
                   done(failed(printerWriteError(QStringLiteral("BLE write failed"), errorText(r.error()))));
                   return;
                 }
                 if (rest.isEmpty()) {
                   // Writes without response aren't acknowledged, so the last bytes may still be
                   // on their way. The flag makes disconnect wait kSettleMs before it closes the
                   // link.
                   if (writeWithoutResponse_) settlePending_ = true;
                   setState(PrinterConnectionState::connected);
                   done(Success());
                   return;
                 }
                 // Pace the slices so the printer's small buffer never overflows.
                 const int wait = static_cast<int>((static_cast<qint64>(slice.size()) * 1000 + kBytesPerSecond - 1) /
                                                   kBytesPerSecond);
                 // The wait is rounded up: a full slice gives (128 * 1000 + 6143) / 6144 = 21 ms.
                 // No wait follows the last slice.
                 delay_(wait, [this, rest, done] { writeSlice(rest, done); });
               });
}

void BlePrinterConnector::disconnect(Done done) {
  if (state_ == PrinterConnectionState::disconnected) {
    done(Success());
    return;
  }
  // Shared by the immediate and the delayed path. The link watch is removed before bleDisconnect,
  // so the event caused by our own disconnect isn't taken for a lost link.
  auto go = [this, done] {
    settlePending_ = false;
    setState(PrinterConnectionState::disconnecting);
    if (linkWatch_) client_.unlisten(linkWatch_);
    linkWatch_ = 0;
    client_.call(QStringLiteral("bleDisconnect"), {}, [this, done](Result<QVariant> r) {
      // The connector counts as disconnected even if the plug-in reports an error, so a new
      // connect stays possible; the error still reaches done.
      setState(PrinterConnectionState::disconnected);
      done(r.isSuccess() ? Success() : Result<Unit>::failure(r.error()));
    });
  };
  if (state_ == PrinterConnectionState::connected && settlePending_)
    delay_(kSettleMs, go);
  else
    go();
}

void BlePrinterConnector::scan(DeviceListSink onReport, Done onEnd) {
  bluetoothLikeScan(
      this, client_, true, [this](PrinterConnectionState s) { setState(s); }, std::move(onReport), std::move(onEnd));
}

BluetoothPrinterConnector::~BluetoothPrinterConnector() {
  if (linkWatch_) client_.unlisten(linkWatch_);
}

// Unlike BLE, ESC @ is sent with a direct btWrite while the state is still connecting, so
// connected is set only after the printer link has accepted data. That write doesn't enter the
// drain estimate.
void BluetoothPrinterConnector::connect(const PrinterDevice& device, Done done) {
  if (!guard("connect", PrinterConnectionState::disconnected, done)) return;
  setState(PrinterConnectionState::connecting);
  // Keeps a timeout apart from other failures, so the caller can tell a printer that didn't answer
  // from one that refused. Both the connect and the init write report through it.
  auto failConnect = [this, device, done](const Error& e) {
    fail();
    const bool timedOut = e.is(PrinterPluginError::timedOut);
    const QString msg = timedOut ? QStringLiteral("Bluetooth connection to %1 timed out")
                                 : QStringLiteral("Bluetooth connection to %1 failed");
    done(failed(PrinterException(timedOut ? PrinterError::timedOut : PrinterError::connectFailed,
                                 msg.arg(device.address), errorText(e))));
  };
  requestPermissions([this, device, done, failConnect](bool ok) {
    if (!ok) {
      fail();
      done(failed(printerPermissionError(QStringLiteral("Bluetooth permissions were denied"))));
      return;
    }
    client_.call(QStringLiteral("btConnect"),
                 {{QStringLiteral("address"), device.address}, {QStringLiteral("timeoutMs"), 10000}},
                 [this, done, failConnect](Result<QVariant> r) {
                   if (r.isFailure()) return failConnect(r.error());
                   client_.call(
                       QStringLiteral("btWrite"),
                       {{QStringLiteral("data"), kInit},
                        {QStringLiteral("chunkSize"), 512},
                        {QStringLiteral("chunkDelayMs"), 0}},
                       [this, done, failConnect](Result<QVariant> w) {
                         if (w.isFailure()) return failConnect(w.error());
                         if (linkWatch_) client_.unlisten(linkWatch_);
                         linkWatch_ =
                             client_.listen(PrinterPluginClient::kConnectionChannel, [this](const QVariantMap& e) {
                               if (e.value(QStringLiteral("type")).toString() == QLatin1String("bt") &&
                                   e.value(QStringLiteral("state")).toString() == QLatin1String("disconnected") &&
                                   state_ != PrinterConnectionState::disconnected) {
                                 // The registry delivers from a copy of its listeners, so this is safe here.
                                 client_.unlisten(linkWatch_);
                                 // Zeroed so that a later connect, disconnect or the destructor
                                 // doesn't try to remove the same listener again.
                                 linkWatch_ = 0;
                                 fail();
                               }
                             });
                         setState(PrinterConnectionState::connected);
                         done(Success());
                       });
                 });
  });
}

// Estimates when the printer will have printed what it was sent, in microseconds on the now_
// clock. expected is the time for n bytes at 8192 bytes per second, rounded up: 4096 bytes give
// 500000. Zero or negative sizes leave the estimate alone.
void BluetoothPrinterConnector::noteWrite(qint64 n, qint64 start, qint64 end) {
  if (n <= 0) return;
  const qint64 expected = (n * 1000000 + 8191) / 8192;
  const qint64 took = end - start;
  if (took > expected) {
    // A write slower than expected was held up by the printer, so its measured speed is used for
    // what is still buffered, taken as at most 16384 bytes. For 32768 bytes in 8 seconds the rate
    // is 4096 per second, giving 4 seconds after end. took exceeds a positive number here, so the
    // division is never by zero.
    const double rate = static_cast<double>(n) * 1000000.0 / took;
    drainUntil_ = end + static_cast<qint64>(std::ceil(std::min<qint64>(n, 16384) * 1000000.0 / rate));
  } else {
    // A fast write only filled buffers, so its printing time is added after any work still queued.
    // Writes of 4096 bytes starting at 0 and 100000 give 500000 and then 1000000.
    const qint64 base = drainUntil_ && *drainUntil_ > start ? *drainUntil_ : start;
    drainUntil_ = base + expected;
  }
}

void BluetoothPrinterConnector::writeBytes(const QByteArray& bytes, Done done) {
  if (!guard("writeBytes", PrinterConnectionState::connected, done)) return;
  setState(PrinterConnectionState::printing);
  // Read before the call, so the measured time covers the whole btWrite up to its answer.
  const qint64 start = now_();
  client_.call(
      QStringLiteral("btWrite"),
      {{QStringLiteral("data"), bytes}, {QStringLiteral("chunkSize"), 512}, {QStringLiteral("chunkDelayMs"), 5}},
      [this, bytes, start, done](Result<QVariant> r) {
        if (r.isFailure()) {
          // After a failed write it is unknown what the printer holds, so the estimate is
          // discarded.
          drainUntil_.reset();
          fail();
          done(failed(printerWriteError(QStringLiteral("Bluetooth write failed"), errorText(r.error()))));
          return;
        }
        noteWrite(bytes.size(), start, now_());
        setState(PrinterConnectionState::connected);
        done(Success());
      });
}

void BluetoothPrinterConnector::disconnect(Done done) {
  if (state_ == PrinterConnectionState::disconnected) {
    done(Success());
    return;
  }
  auto go = [this, done] {
    drainUntil_.reset();
    setState(PrinterConnectionState::disconnecting);
    if (linkWatch_) client_.unlisten(linkWatch_);
    linkWatch_ = 0;
    client_.call(QStringLiteral("btDisconnect"), {}, [this, done](Result<QVariant> r) {
      // Cleared a second time because a write still in flight when closing began may have been
      // answered since, setting a new estimate.
      drainUntil_.reset();
      setState(PrinterConnectionState::disconnected);
      done(r.isSuccess() ? Success() : Result<Unit>::failure(r.error()));
    });
  };
  qint64 waitMicros = 0;
  // Negative when the estimate already lies in the past; then the link is closed without waiting.
  // In states other than connected there is no wait either.
  if (state_ == PrinterConnectionState::connected && drainUntil_) waitMicros = *drainUntil_ - now_();
  // The printer may still be printing what it buffered; closing now would cut it off.
  if (waitMicros > 0)
    delay_(static_cast<int>(std::min<qint64>(waitMicros, 10000000) / 1000), go);
  else
    go();
}

void BluetoothPrinterConnector::scan(DeviceListSink onReport, Done onEnd) {
  bluetoothLikeScan(
      this, client_, false, [this](PrinterConnectionState s) { setState(s); }, std::move(onReport), std::move(onEnd));
}

// Needs neither a permission request nor an ESC @ write, so connected follows directly from the
// plug-in's answer. The printer is opened by device.id, which scan fills with the unaltered name.
void UsbPrinterConnector::connect(const PrinterDevice& device, Done done) {
  if (!guard("connect", PrinterConnectionState::disconnected, done)) return;
  setState(PrinterConnectionState::connecting);
  client_.call(QStringLiteral("usbConnect"), {{QStringLiteral("name"), device.id}},
               [this, device, done](Result<QVariant> r) {
                 if (r.isFailure()) {
                   fail();
                   done(failed(printerConnectionError(QStringLiteral("Failed to open printer %1").arg(device.id),
                                                      errorText(r.error()))));
                   return;
                 }
                 setState(PrinterConnectionState::connected);
                 done(Success());
               });
}

// The data goes over in a single call with no slicing, pacing or drain estimate. Success means
// that the spooler call succeeded.
void UsbPrinterConnector::writeBytes(const QByteArray& bytes, Done done) {
  if (!guard("writeBytes", PrinterConnectionState::connected, done)) return;
  setState(PrinterConnectionState::printing);
  client_.call(QStringLiteral("usbWrite"), {{QStringLiteral("data"), bytes}}, [this, done](Result<QVariant> r) {
    if (r.isFailure()) {
      fail();
      done(failed(printerWriteError(QStringLiteral("USB spooler write failed"), errorText(r.error()))));
      return;
    }
    setState(PrinterConnectionState::connected);
    done(Success());
  });
}

void UsbPrinterConnector::disconnect(Done done) {
  if (state_ == PrinterConnectionState::disconnected) {
    done(Success());
    return;
  }
  setState(PrinterConnectionState::disconnecting);
  client_.call(QStringLiteral("usbDisconnect"), {}, [this, done](Result<QVariant> r) {
    setState(PrinterConnectionState::disconnected);
    done(r.isSuccess() ? Success() : Result<Unit>::failure(r.error()));
  });
}

// A single query with no listening phase, so there is at most one report. An empty result is a
// success without a report; only a failed query is an error.
void UsbPrinterConnector::scan(DeviceListSink onReport, Done onEnd) {
  setState(PrinterConnectionState::scanning);
  client_.call(QStringLiteral("usbGetList"), {}, [this, onReport, onEnd](Result<QVariant> r) {
    setState(PrinterConnectionState::disconnected);
    if (r.isFailure()) {
      onEnd(failed(printerDiscoveryError(QStringLiteral("Failed to list printers"), errorText(r.error()))));
      return;
    }
    // Printers that produce documents instead of paper are left out. Entries must be lower case,
    // because they are searched for in lower-cased text.
    static const char* const kSkipped[] = {"microsoft print to pdf", "microsoft xps document writer", "wps pdf",
                                           "wps office"};
    QList<PrinterDevice> list;
    for (const QVariant& v : r.data().toList()) {
      const QVariantMap m = v.toMap();
      const QString rawName = m.value(QStringLiteral("name")).toString();
      // The placeholder stands in for a missing or null name; an empty but non-null name is kept
      // as it is.
      const QString name =
          m.contains(QStringLiteral("name")) && !rawName.isNull() ? rawName : QStringLiteral("Unknown Printer");
      // Name and model are searched together, so a renamed printer can still be recognised by its
      // model.
      const QString probe = (name + QLatin1Char(' ') + m.value(QStringLiteral("model")).toString()).toLower();
      bool skip = false;
      for (const char* s : kSkipped)
        if (probe.contains(QLatin1String(s))) skip = true;
      // The id is the raw name and not the placeholder, since connect passes it back to the
      // plug-in to open the printer.
      if (!skip) list << PrinterDevice::usb(name, rawName);
    }
    if (!list.isEmpty()) onReport(list);
    onEnd(Success());
  });
}

}  // namespace pos
