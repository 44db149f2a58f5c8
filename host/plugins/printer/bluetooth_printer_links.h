#pragma once
// Bluetooth printers for the receipt-printer plug-in: discovery of classic and
// low-energy devices, an RFCOMM link to a classic printer and a GATT link to a
// BLE one. Every call answers through its reply once the radio work ends, so
// nothing waits on the UI thread. Without an adapter every call fails with
// kNoBluetoothAdapter instead of finding nothing.
// One object per plug-in, on the UI thread; it holds at most one link of each kind.

#include <QBluetoothDeviceInfo>
#include <QHash>
#include <QLowEnergyCharacteristic>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "data/platform/channel_registry.h"

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothSocket;
class QLowEnergyController;
class QLowEnergyService;
class QTimer;

namespace pos::host {

extern const QString kNoBluetoothAdapter;

// A failure with one of the plug-in's codes ("timedOut", "noAdapter"): the
// app tells them apart by the code, the text is for its log.
Error pluginFailure(const char* code, const QString& text);

class BluetoothPrinterLinks : public QObject {
 public:
  using Reply = ChannelRegistry::Reply;
  using AdapterProbe = std::function<bool()>;

  // Events go out on the registry's printer event channels.
  BluetoothPrinterLinks(ChannelRegistry& registry, AdapterProbe hasAdapter, QObject* parent = nullptr);
  ~BluetoothPrinterLinks() override;

  // The methods answered here: the permission question and every Bluetooth one.
  static bool handles(const QString& method);
  void call(const QString& method, const QVariantMap& args, Reply reply);

  // True when the system lists at least one local Bluetooth adapter.
  static bool systemHasAdapter();

 private:
  struct Once;
  struct PieceWrite;

  void startDiscovery(bool lowEnergy, const QVariantMap& args, Reply reply);
  void reportDevice(const QBluetoothDeviceInfo& info);
  void stopDiscoveryWhenDone();

  void btConnect(const QVariantMap& args, Reply reply);
  void btWrite(const QVariantMap& args, Reply reply);
  void btDrained();
  void closeClassic();

  void bleConnect(const QVariantMap& args, Reply reply);
  void bleServicesFound();
  void bleServiceReady();
  void bleWrite(const QVariantMap& args, Reply reply);
  void blePieceDone(const QString& failure);
  void closeLowEnergy();

  void writeNextPiece(bool lowEnergy);
  void emitLinkLost(const char* type);

  ChannelRegistry& registry_;
  AdapterProbe hasAdapter_;

  QPointer<QBluetoothDeviceDiscoveryAgent> agent_;
  qint64 btScanUntil_ = 0;
  qint64 bleScanUntil_ = 0;
  QHash<QString, QBluetoothDeviceInfo> seenLowEnergy_;

  QPointer<QBluetoothSocket> socket_;
  std::shared_ptr<Once> btConnecting_;
  std::shared_ptr<PieceWrite> btWriting_;

  QPointer<QLowEnergyController> controller_;
  QList<QLowEnergyService*> services_;
  int servicesPending_ = 0;
  QLowEnergyService* writeService_ = nullptr;
  QLowEnergyCharacteristic writeCharacteristic_;
  std::shared_ptr<Once> bleConnecting_;
  std::shared_ptr<PieceWrite> bleWriting_;
};

}  // namespace pos::host
