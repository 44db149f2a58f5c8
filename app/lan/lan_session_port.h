#pragma once
// The session's view of the LAN: this device's links and the host. The
// records and the host join when the application's holders are built; until
// then the port answers as a device without LAN (no link, no host).

#include <QPointer>
#include <memory>

#include "lan/lan_host.h"
#include "lan/lan_records.h"
#include "users/session_ports.h"

namespace pos {

class LanSessionPortImpl : public LanSessionPort {
 public:
  void attach(std::shared_ptr<LanClient> records, LanHost* host);

  bool isStoreDeleted(const QString& storeId) override;
  bool hasPairedHost(const QString& storeId) override;
  // Into the store's upload queue; a failed write is logged and the event lost.
  void queueLogEvent(const QString& storeId, const QString& action, const QString& name) override;
  bool isHostRunning() override;
  void stopHost() override;
  // Throws when the records cannot be written.
  void forgetStoreDevices(const QString& storeId) override;

 private:
  std::shared_ptr<LanClient> records_;
  QPointer<LanHost> host_;
};

}  // namespace pos
