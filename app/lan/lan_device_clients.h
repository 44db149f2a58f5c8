#pragma once
// What other subsystems ask of this device's host link: owner permits for
// the session, invoice numbers for documents. The records join when the
// application's holders are built; until then the device acts as unlinked.
// UI thread only.

#include <QPointer>
#include <memory>

#include "documents/invoice_number_service.h"
#include "lan/lan_client_api.h"
#include "lan/lan_records.h"
#include "users/owner_permit.h"

namespace pos {

// How the owner permit reads a LAN failure of its request.
PermitRefusal permitRefusalOf(const Error& error);

class LanOwnerPermitClient : public OwnerPermitClient {
 public:
  void attach(std::shared_ptr<LanClient> records, LanClientApi* api);
  bool hasHostLink(const QString& storeId) override;
  QFuture<PermitReply> postOwnerPermit(const QString& storeId, const QString& ownerId,
                                       const QString& password) override;

 private:
  std::shared_ptr<LanClient> records_;
  QPointer<LanClientApi> api_;
};

// Invoice numbers from the computer, answered later on the UI thread: no
// thread ever waits for the computer.
class LanInvoiceHostClient : public InvoiceHostClient {
 public:
  explicit LanInvoiceHostClient(QString appVersion = {}, int timeoutMs = LanClientApi::kBaseTimeoutMs)
      : appVersion_(std::move(appVersion)), timeoutMs_(timeoutMs) {}
  void attach(std::shared_ptr<LanClient> records) { records_ = std::move(records); }
  // key: the link's pinned fingerprint (empty for a link made before pinning).
  std::optional<PairedHostRef> pairedHostOf(const QString& storeId) override;
  // UI thread only.
  QFuture<Result<QString>> requestInvoiceNumber(const PairedHostRef& host, const QDateTime& at) override;

 private:
  std::unique_ptr<LanClientApi> api_;
  std::shared_ptr<LanClient> records_;
  QString appVersion_;
  int timeoutMs_;
};

}  // namespace pos
