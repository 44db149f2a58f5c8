/*
 * Answers the Bluetooth calls of the receipt-printer channel by turning Qt's signals into one
 * reply per call. call() checks the adapter and routes to a search, a connect or a write; a
 * connect or write keeps its reply in a Once, which the finishing signal, a timer or a close
 * settles, whichever comes first. A connect fills socket_ for RFCOMM, or controller_,
 * writeService_ and writeCharacteristic_ for GATT, and the writes need these. Both write paths
 * share writeNextPiece, which sends one piece and runs again once that piece is done. Found
 * devices and lost links go out as registry events instead of replies.
 */
#include "plugins/printer/bluetooth_printer_links.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QDateTime>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QTimer>

#include "plugins/printer/printer_chunks.h"

namespace pos::host {

const QString kNoBluetoothAdapter = QStringLiteral("No Bluetooth adapter was found on this computer");

// Used for time-outs and the missing adapter; the other failures of these links are built from
// plain text.
Error pluginFailure(const char* code, const QString& text) {
  return Error{QStringLiteral("PrinterPluginException"), QString::fromLatin1(code), text};
}

namespace {

// Lost links go out on the first channel, found devices on the scan channel of their kind.
const QString kConnectionChannel = QStringLiteral("com.quenlor.pelvar/connection_state");
const QString kBtScanChannel = QStringLiteral("com.quenlor.pelvar/bt_scan");
const QString kBleScanChannel = QStringLiteral("com.quenlor.pelvar/ble_scan");
constexpr int kDefaultConnectMs = 10000;
constexpr int kDefaultScanMs = 5000;
// A write that has not drained by then counts as failed: the printer stopped reading.
constexpr int kWriteLimitMs = 30000;

// A missing, non-numeric or negative argument ends up at 0 or below and takes the fallback: for a
// scan 0 gives 5000, while 2500 stays 2500.
int positiveOr(const QVariant& v, int fallback) {
  const int n = v.toInt();
  return n > 0 ? n : fallback;
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Services every BLE device has; a printer's data characteristic is never in them.
bool isStandardService(const QBluetoothUuid& uuid) {
  // A UUID outside the Bluetooth base range has no 16-bit form; ok is then false and the service
  // stays a candidate.
  bool ok = false;
  const quint16 shortId = uuid.toUInt16(&ok);
  return ok && (shortId == 0x1800 || shortId == 0x1801 || shortId == 0x180A || shortId == 0x180F);
}

// Either kind of write qualifies; which one is used is settled per write in bleWrite.
bool isWritable(const QLowEnergyCharacteristic& c) {
  return c.properties() & (QLowEnergyCharacteristic::Write | QLowEnergyCharacteristic::WriteNoResponse);
}

}  // namespace

// A reply answered exactly once, by the work or by its time limit.
struct BluetoothPrinterLinks::Once {
  // Empty once answered, which is what answered() tests.
  Reply reply;
  QPointer<QTimer> timer;
  bool answered() const { return !reply; }
  // The first caller wins: a later signal, time-out or close finds no reply and does nothing.
  void answer(Result<QVariant> r) {
    if (!reply) return;
    // The reply is moved out and cleared before it runs, so code inside it that comes back here
    // cannot answer twice. A moved-from function object need not be empty, hence the explicit
    // nullptr.
    Reply f = std::move(reply);
    reply = nullptr;
    if (timer) timer->deleteLater();
    f(std::move(r));
  }
};

// A write handed to the link piece by piece.
struct BluetoothPrinterLinks::PieceWrite {
  // Pieces still to be sent, in order; writeNextPiece takes them from the front, and an empty list
  // means success.
  QList<QByteArray> pieces;
  // Pause in milliseconds between the end of one piece and the next step.
  int delayMs = 0;
  bool withoutResponse = false;
  Once done;
};

// The registry is held by reference and must outlive this object.
BluetoothPrinterLinks::BluetoothPrinterLinks(ChannelRegistry& registry, AdapterProbe hasAdapter, QObject* parent)
    : QObject(parent), registry_(registry), hasAdapter_(std::move(hasAdapter)) {}

BluetoothPrinterLinks::~BluetoothPrinterLinks() {
  // Closing here must not report a lost link to an app that is going away.
  if (socket_) {
    // Signals are cut first because abort() can emit disconnected, whose handler would send the
    // event.
    socket_->disconnect(this);
    socket_->abort();
  }
  // The controller is a child and is deleted after this body has run, so its last signals must not
  // reach the handlers here.
  if (controller_) controller_->disconnect(this);
}

bool BluetoothPrinterLinks::systemHasAdapter() { return !QBluetoothLocalDevice::allDevices().isEmpty(); }

// The two prefixes catch the connect, write and disconnect calls; names that begin otherwise are
// listed. With an adapter present, a name accepted here but unknown to call() ends in its
// notImplemented failure.
bool BluetoothPrinterLinks::handles(const QString& method) {
  return method == QLatin1String("requestPermissions") || method.startsWith(QLatin1String("bt")) ||
         method.startsWith(QLatin1String("ble")) || method == QLatin1String("getBondedDevices") ||
         method == QLatin1String("getBondedBleDevices") || method == QLatin1String("startBtDiscovery") ||
         method == QLatin1String("startBleScan");
}

void BluetoothPrinterLinks::call(const QString& method, const QVariantMap& args, Reply reply) {
  // Closing needs no adapter: the app closes what it believes open.
  if (method == QLatin1String("btDisconnect")) {
    // A connect or write still in progress gets its failure before this call gets its success.
    closeClassic();
    return reply(Success(QVariant(true)));
  }
  if (method == QLatin1String("bleDisconnect")) {
    closeLowEnergy();
    return reply(Success(QVariant(true)));
  }
  // The probe is asked on each call rather than once, and an empty probe counts as no adapter.
  if (!hasAdapter_ || !hasAdapter_()) return reply(Failure(pluginFailure("noAdapter", kNoBluetoothAdapter)));
  // Linux asks no runtime permission for Bluetooth.
  if (method == QLatin1String("requestPermissions")) return reply(Success(QVariant(true)));
  // Qt lists no paired devices; BlueZ reports the known ones again during a search.
  if (method == QLatin1String("getBondedDevices") || method == QLatin1String("getBondedBleDevices"))
    return reply(Success(QVariant(QVariantList{})));
  // The flag picks the deadline to set and so the channel that gets results; the search itself
  // covers both kinds.
  if (method == QLatin1String("startBtDiscovery")) return startDiscovery(false, args, std::move(reply));
  if (method == QLatin1String("startBleScan")) return startDiscovery(true, args, std::move(reply));
  if (method == QLatin1String("btConnect")) return btConnect(args, std::move(reply));
  if (method == QLatin1String("btWrite")) return btWrite(args, std::move(reply));
  if (method == QLatin1String("bleConnect")) return bleConnect(args, std::move(reply));
  if (method == QLatin1String("bleWrite")) return bleWrite(args, std::move(reply));
  if (method == QLatin1String("bleSupportsWriteWithoutResponse")) {
    // False until a connect has chosen a characteristic.
    const bool without =
        controller_ && writeService_ && (writeCharacteristic_.properties() & QLowEnergyCharacteristic::WriteNoResponse);
    return reply(Success(QVariant(without)));
  }
  reply(Failure(QStringLiteral("notImplemented: ") + method));
}

// ---- discovery ----

// One search serves both kinds: two searches at once on one adapter refuse each other.
void BluetoothPrinterLinks::startDiscovery(bool lowEnergy, const QVariantMap& args, Reply reply) {
  // Each kind keeps its own deadline, so one scan can join another. If a BLE scan runs until 5000
  // and a classic one of 5000 ms joins at 3000, the check at 5000 stops nothing because the later
  // deadline is 8000.
  const qint64 until = nowMs() + positiveOr(args.value(QStringLiteral("timeoutMs")), kDefaultScanMs);
  (lowEnergy ? bleScanUntil_ : btScanUntil_) = until;
  if (agent_ && agent_->isActive()) {
    // reportDevice looks at the deadline just set, so the running agent serves this caller as
    // well.
    QTimer::singleShot(static_cast<int>(until - nowMs()), this, [this] { stopDiscoveryWhenDone(); });
    return reply(Success(QVariant(true)));
  }
  // An agent that ended by itself can still be here; it is replaced, not restarted.
  if (agent_) agent_->deleteLater();
  agent_ = new QBluetoothDeviceDiscoveryAgent(this);
  agent_->setLowEnergyDiscoveryTimeout(positiveOr(args.value(QStringLiteral("timeoutMs")), kDefaultScanMs));
  connect(agent_, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
          [this](const QBluetoothDeviceInfo& info) { reportDevice(info); });
  // Updates are reported like first sightings, so the app can receive the same address more than
  // once.
  connect(agent_, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
          [this](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) { reportDevice(info); });
  // Both methods are requested whatever the caller wants, since a scan of the other kind may join
  // later without a restart.
  agent_->start(QBluetoothDeviceDiscoveryAgent::ClassicMethod | QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
  // A refused start shows in error() right after start(); the deadline then goes back to 0, which
  // means no scan of this kind is open.
  if (agent_->error() != QBluetoothDeviceDiscoveryAgent::NoError) {
    const QString why = agent_->errorString();
    agent_->deleteLater();
    agent_ = nullptr;
    (lowEnergy ? bleScanUntil_ : btScanUntil_) = 0;
    return reply(Failure(why.isEmpty() ? QStringLiteral("Bluetooth search did not start") : why));
  }
  QTimer::singleShot(static_cast<int>(until - nowMs()), this, [this] { stopDiscoveryWhenDone(); });
  reply(Success(QVariant(true)));
}

// A dual-mode device passes both tests and is reported on each channel whose scan is open.
void BluetoothPrinterLinks::reportDevice(const QBluetoothDeviceInfo& info) {
  const qint64 now = nowMs();
  const auto config = info.coreConfigurations();
  const QString name = info.name();
  if (now < btScanUntil_ && (config & QBluetoothDeviceInfo::BaseRateCoreConfiguration)) {
    QVariantMap d{{QStringLiteral("address"), info.address().toString()}};
    // The name key is left out, not sent empty, when the device gives none.
    if (!name.isEmpty()) d.insert(QStringLiteral("name"), name);
    registry_.emitEvent(kBtScanChannel, {{QStringLiteral("devices"), QVariantList{d}}});
  }
  if (config & QBluetoothDeviceInfo::LowEnergyCoreConfiguration) {
    // On Linux a BLE device is named by its address, which is what connect takes back.
    const QString id = info.address().isNull() ? info.deviceUuid().toString() : info.address().toString();
    // Remembered even while no BLE scan is open, so bleConnect can use what a classic scan came
    // across.
    seenLowEnergy_.insert(id, info);
    if (now < bleScanUntil_) {
      QVariantMap d{{QStringLiteral("deviceId"), id}};
      if (!name.isEmpty()) d.insert(QStringLiteral("name"), name);
      registry_.emitEvent(kBleScanChannel, {{QStringLiteral("devices"), QVariantList{d}}});
    }
  }
}

void BluetoothPrinterLinks::stopDiscoveryWhenDone() {
  // Runs once per scan call; a check that comes before the later of the two deadlines leaves the
  // search to the other scan.
  if (!agent_ || nowMs() < std::max(btScanUntil_, bleScanUntil_)) return;
  agent_->stop();
  agent_->deleteLater();
  agent_ = nullptr;
}

// ---- classic printers over RFCOMM ----

void BluetoothPrinterLinks::btConnect(const QVariantMap& args, Reply reply) {
  const QBluetoothAddress address(args.value(QStringLiteral("address")).toString());
  // Text that does not parse gives a null address. It is refused before closeClassic, so a bad
  // argument leaves the present link alone.
  if (address.isNull()) return reply(Failure(QStringLiteral("not a Bluetooth address")));
  // An unfinished connect or write on the old link fails here with its own reply.
  closeClassic();
  // Shared with the handlers below, so it stays valid after btConnecting_ is reset.
  auto once = std::make_shared<Once>();
  once->reply = std::move(reply);
  btConnecting_ = once;
  auto* socket = new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol, this);
  socket_ = socket;
  connect(socket, &QBluetoothSocket::connected, this, [once] { once->answer(Success(QVariant(true))); });
  // Before the connect is answered an error ends the attempt; afterwards it fails only the running
  // write and leaves the socket to the disconnected handler.
  connect(socket, &QBluetoothSocket::errorOccurred, this, [this, socket, once](QBluetoothSocket::SocketError) {
    const QString why = socket->errorString();
    if (!once->answered()) {
      once->answer(Failure(why));
      // The reply may have begun another connect, so only a socket that is still current is
      // closed.
      if (socket_ == socket) closeClassic();
    } else if (btWriting_) {
      btWriting_->done.answer(Failure(why));
      btWriting_.reset();
    }
  });
  connect(socket, &QBluetoothSocket::disconnected, this, [this, socket, once] {
    // A socket that was replaced or closed on purpose is no longer socket_, and its late signal is
    // ignored.
    if (socket_ != socket) return;
    if (!once->answered()) {
      once->answer(Failure(QStringLiteral("the printer closed the link")));
      return;
    }
    // The running write fails first and the socket is cleared next, so whoever reacts to the event
    // finds no trace of the old link.
    if (btWriting_) {
      btWriting_->done.answer(Failure(QStringLiteral("the printer closed the link")));
      btWriting_.reset();
    }
    socket_ = nullptr;
    socket->deleteLater();
    emitLinkLost("bt");
  });
  connect(socket, &QBluetoothSocket::bytesWritten, this, [this, socket] {
    // One piece can raise this signal several times; only an empty send buffer lets the next piece
    // go.
    if (socket_ == socket && socket->bytesToWrite() == 0) btDrained();
  });
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  once->timer = timer;
  connect(timer, &QTimer::timeout, this, [this, socket, once] {
    once->answer(Failure(pluginFailure("timedOut", QStringLiteral("connection timed out"))));
    if (socket_ == socket) closeClassic();
  });
  // Timer and handlers are in place before the connect starts, so an error raised inside it still
  // finds the reply.
  timer->start(positiveOr(args.value(QStringLiteral("timeoutMs")), kDefaultConnectMs));
  // Receipt printers speak the serial-port profile.
  socket->connectToService(address, QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::SerialPort));
}

// Starts the loop writeNextPiece, bytesWritten, btDrained, writeNextPiece. Without a chunkSize,
// 1200 bytes go as 512, 512 and 176.
void BluetoothPrinterLinks::btWrite(const QVariantMap& args, Reply reply) {
  if (!socket_ || socket_->state() != QBluetoothSocket::SocketState::ConnectedState)
    return reply(Failure(QStringLiteral("not connected")));
  // btWriting_ holds a single job, and the drain signal does not tell whose bytes went out.
  if (btWriting_) return reply(Failure(QStringLiteral("a write is already running")));
  auto w = std::make_shared<PieceWrite>();
  w->pieces = splitIntoChunks(args.value(QStringLiteral("data")).toByteArray(),
                              args.value(QStringLiteral("chunkSize")).toInt(), kRfcommChunkBytes);
  w->delayMs = std::max(0, args.value(QStringLiteral("chunkDelayMs")).toInt());
  w->done.reply = std::move(reply);
  btWriting_ = w;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  w->done.timer = timer;
  connect(timer, &QTimer::timeout, this, [this, w] {
    w->done.answer(Failure(pluginFailure("timedOut", QStringLiteral("write timed out"))));
    if (btWriting_ == w) btWriting_.reset();
  });
  // One limit for all pieces and pauses together, not one per piece.
  timer->start(kWriteLimitMs);
  // Empty data leaves no pieces, so this first round already answers success.
  writeNextPiece(false);
}

void BluetoothPrinterLinks::btDrained() {
  // Bytes can still drain after the write has failed or timed out; there is then nothing to
  // continue.
  if (!btWriting_) return;
  auto w = btWriting_;
  // The job is compared again after the pause, because a close, an error or the time limit may
  // have ended it. Even a delay of 0 goes through the event loop, so the next write does not nest
  // inside the socket's signal.
  QTimer::singleShot(w->delayMs, this, [this, w] {
    if (btWriting_ == w) writeNextPiece(false);
  });
}

// Works in any state. Replies still open fail first; those already given stay as they are, since
// Once ignores a second answer.
void BluetoothPrinterLinks::closeClassic() {
  if (btConnecting_) btConnecting_->answer(Failure(QStringLiteral("connection closed")));
  btConnecting_.reset();
  if (btWriting_) btWriting_->done.answer(Failure(QStringLiteral("connection closed")));
  btWriting_.reset();
  if (!socket_) return;
  QBluetoothSocket* s = socket_;
  // Cleared and disconnected before abort(), so closing on purpose reports no lost link.
  socket_ = nullptr;
  s->disconnect(this);
  s->abort();
  s->deleteLater();
}

// ---- BLE printers over GATT ----

void BluetoothPrinterLinks::bleConnect(const QVariantMap& args, Reply reply) {
  const QString id = args.value(QStringLiteral("deviceId")).toString();
  // A device seen in a search brings its full record. Otherwise the id must be an address, from
  // which a minimal low-energy record is built, so a printer the app remembers needs no search
  // first.
  QBluetoothDeviceInfo info = seenLowEnergy_.value(id);
  if (!info.isValid()) {
    const QBluetoothAddress address(id);
    if (address.isNull()) return reply(Failure(QStringLiteral("unknown BLE device %1").arg(id)));
    info = QBluetoothDeviceInfo(address, QString(), 0);
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
  }
  closeLowEnergy();
  auto once = std::make_shared<Once>();
  once->reply = std::move(reply);
  bleConnecting_ = once;
  QLowEnergyController* c = QLowEnergyController::createCentral(info, this);
  controller_ = c;
  // This only means the radio link is up; the reply waits until a writable characteristic is
  // found.
  connect(c, &QLowEnergyController::connected, this, [c] { c->discoverServices(); });
  connect(c, &QLowEnergyController::discoveryFinished, this, [this, c] {
    if (controller_ == c) bleServicesFound();
  });
  connect(c, &QLowEnergyController::errorOccurred, this, [this, c, once](QLowEnergyController::Error) {
    // closeLowEnergy clears controller_, so signals of an earlier controller end here.
    if (controller_ != c) return;
    const QString why = c->errorString();
    if (!once->answered()) {
      once->answer(Failure(why));
      closeLowEnergy();
    } else if (bleWriting_) {
      bleWriting_->done.answer(Failure(why));
      bleWriting_.reset();
    }
  });
  connect(c, &QLowEnergyController::disconnected, this, [this, c, once] {
    if (controller_ != c) return;
    // A drop before the answer is a failed connect, not a lost link, so no event goes out.
    if (!once->answered()) {
      once->answer(Failure(QStringLiteral("the printer closed the link")));
      closeLowEnergy();
      return;
    }
    closeLowEnergy();
    emitLinkLost("ble");
  });
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  once->timer = timer;
  connect(timer, &QTimer::timeout, this, [this, c, once] {
    once->answer(Failure(pluginFailure("timedOut", QStringLiteral("connection timed out"))));
    if (controller_ == c) closeLowEnergy();
  });
  // The limit spans the whole chain, from the radio link to the details of the last service.
  timer->start(positiveOr(args.value(QStringLiteral("timeoutMs")), kDefaultConnectMs));
  c->connectToDevice();
}

// Creates an object per candidate service and counts it in servicesPending_; bleServiceReady
// counts down as their details arrive.
void BluetoothPrinterLinks::bleServicesFound() {
  for (const QBluetoothUuid& uuid : controller_->services()) {
    if (isStandardService(uuid)) continue;
    QLowEnergyService* s = controller_->createServiceObject(uuid, this);
    if (!s) continue;
    services_ << s;
    ++servicesPending_;
    connect(s, &QLowEnergyService::stateChanged, this, [this, s](QLowEnergyService::ServiceState st) {
      if (st == QLowEnergyService::RemoteServiceDiscovered && services_.contains(s)) bleServiceReady();
    });
    connect(s, &QLowEnergyService::errorOccurred, this, [this, s](QLowEnergyService::ServiceError) {
      if (!services_.contains(s)) return;
      // During a write, an error on the chosen service belongs to the piece in flight. Otherwise a
      // service that could not give its details is counted as done, so it does not keep the
      // connect waiting.
      if (bleWriting_ && s == writeService_)
        blePieceDone(QStringLiteral("GATT write refused"));
      else if (s->state() != QLowEnergyService::RemoteServiceDiscovered)
        bleServiceReady();
    });
    connect(s, &QLowEnergyService::characteristicWritten, this,
            [this, s](const QLowEnergyCharacteristic&, const QByteArray&) {
              // Only writes with response are confirmed here; the others continue straight from
              // writeNextPiece.
              if (s == writeService_ && bleWriting_ && !bleWriting_->withoutResponse) blePieceDone({});
            });
  }
  if (servicesPending_ == 0) {
    // With no candidates, a count of 1 lets bleServiceReady reach 0 and give its usual failure.
    servicesPending_ = 1;
    bleServiceReady();
    return;
  }
  // Asked only after the loop, when the count is complete; an early answer could otherwise bring
  // it to 0 and decide too soon.
  for (QLowEnergyService* s : std::as_const(services_)) s->discoverDetails();
}

// Called once per service whose details arrived (or failed); the last one decides.
void BluetoothPrinterLinks::bleServiceReady() {
  // With three services pending, the first two calls leave 2 and 1 and return; the third reaches 0
  // and chooses. A connect that is already answered is left alone.
  if (--servicesPending_ > 0 || !bleConnecting_ || bleConnecting_->answered()) return;
  for (QLowEnergyService* s : std::as_const(services_)) {
    if (s->state() != QLowEnergyService::RemoteServiceDiscovered) continue;
    for (const QLowEnergyCharacteristic& c : s->characteristics()) {
      if (!isWritable(c)) continue;
      // The first writable characteristic wins. It is stored before the answer, so the app can
      // write from inside the reply.
      writeService_ = s;
      writeCharacteristic_ = c;
      bleConnecting_->answer(Success(QVariant(true)));
      return;
    }
  }
  bleConnecting_->answer(Failure(QStringLiteral("the device offers no characteristic to print to")));
  closeLowEnergy();
}

void BluetoothPrinterLinks::bleWrite(const QVariantMap& args, Reply reply) {
  // bleConnecting_ stays set after a successful connect, so the test is whether it was answered,
  // not whether it exists.
  if (!controller_ || !writeService_ || (bleConnecting_ && !bleConnecting_->answered()))
    return reply(Failure(QStringLiteral("not connected")));
  if (bleWriting_) return reply(Failure(QStringLiteral("a write is already running")));
  auto w = std::make_shared<PieceWrite>();
  // Without a chunkSize, 300 bytes go as 128, 128 and 44.
  w->pieces = splitIntoChunks(args.value(QStringLiteral("data")).toByteArray(),
                              args.value(QStringLiteral("chunkSize")).toInt(), kBleChunkBytes);
  w->delayMs = std::max(0, args.value(QStringLiteral("chunkDelayMs")).toInt());
  // The app's wish counts only if the characteristic offers this kind of write.
  w->withoutResponse = args.value(QStringLiteral("withoutResponse")).toBool() &&
                       (writeCharacteristic_.properties() & QLowEnergyCharacteristic::WriteNoResponse);
  w->done.reply = std::move(reply);
  bleWriting_ = w;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  w->done.timer = timer;
  connect(timer, &QTimer::timeout, this, [this, w] {
    w->done.answer(Failure(pluginFailure("timedOut", QStringLiteral("write timed out"))));
    if (bleWriting_ == w) bleWriting_.reset();
  });
  timer->start(kWriteLimitMs);
  writeNextPiece(true);
}

// An empty text means the piece is done; any other text ends the whole write and leaves the
// remaining pieces unsent.
void BluetoothPrinterLinks::blePieceDone(const QString& failure) {
  auto w = bleWriting_;
  if (!w) return;
  if (!failure.isEmpty()) {
    w->done.answer(Failure(failure));
    bleWriting_.reset();
    return;
  }
  QTimer::singleShot(w->delayMs, this, [this, w] {
    if (bleWriting_ == w) writeNextPiece(true);
  });
}

void BluetoothPrinterLinks::closeLowEnergy() {
  if (bleConnecting_) bleConnecting_->answer(Failure(QStringLiteral("connection closed")));
  bleConnecting_.reset();
  if (bleWriting_) bleWriting_->done.answer(Failure(QStringLiteral("connection closed")));
  bleWriting_.reset();
  // Cut off so that a late state change cannot count down servicesPending_ for the next connect.
  for (QLowEnergyService* s : std::as_const(services_)) {
    s->disconnect(this);
    s->deleteLater();
  }
  services_.clear();
  servicesPending_ = 0;
  // A plain pointer to one of the services just released, so it must go together with them.
  writeService_ = nullptr;
  writeCharacteristic_ = {};
  if (!controller_) return;
  QLowEnergyController* c = controller_;
  controller_ = nullptr;
  // Signals go first, because disconnectFromDevice() leads to disconnected, which would report a
  // lost link.
  c->disconnect(this);
  c->disconnectFromDevice();
  c->deleteLater();
}

// ---- both ----

void BluetoothPrinterLinks::writeNextPiece(bool lowEnergy) {
  // The local copy keeps the job alive while its reply runs and the member is reset.
  auto w = lowEnergy ? bleWriting_ : btWriting_;
  if (!w) return;
  // Reached one round after the last piece, so by then RFCOMM data has drained and a BLE write
  // with response is confirmed.
  if (w->pieces.isEmpty()) {
    w->done.answer(Success(QVariant(true)));
    (lowEnergy ? bleWriting_ : btWriting_).reset();
    return;
  }
  const QByteArray piece = w->pieces.takeFirst();
  if (lowEnergy) {
    // A running BLE job implies a chosen service: bleWrite checks for one, and closeLowEnergy
    // clears both.
    writeService_->writeCharacteristic(
        writeCharacteristic_, piece,
        w->withoutResponse ? QLowEnergyService::WriteWithoutResponse : QLowEnergyService::WriteWithResponse);
    // A write without response has no answer to wait for; the app paces the pieces.
    if (w->withoutResponse) blePieceDone({});
    return;
  }
  // The socket buffers what it is given, so a short count or -1 is an error, not a cue to send the
  // rest.
  if (socket_->write(piece) != piece.size()) {
    w->done.answer(Failure(QStringLiteral("write failed: %1").arg(socket_->errorString())));
    btWriting_.reset();
  }
}

// The kind is enough to identify the link, as there is at most one of each.
void BluetoothPrinterLinks::emitLinkLost(const char* type) {
  registry_.emitEvent(kConnectionChannel, {{QStringLiteral("type"), QString::fromLatin1(type)},
                                           {QStringLiteral("state"), QStringLiteral("disconnected")}});
}

}  // namespace pos::host
