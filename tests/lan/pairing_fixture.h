#pragma once
// A real store PC (pairing window, device codes, invoice counter, owner
// permits, device log, snapshots) and a device installation that pairs with
// it over TLS on 127.0.0.1. The owner answers through `decide`.

#include <QThread>

#include "data/db/read_worker.h"
#include "documents/invoice_number_local_data_source.h"
#include "documents/invoice_number_service.h"
#include "lan/device_codes.h"
#include "lan/host_services.h"
#include "lan/lan_link_service.h"
#include "lan/pairing_window.h"
#include "sync/lan/store_snapshot.h"
#include "lan_fixture.h"
#include "users/local_user_repository.h"
#include "users/session_store.h"

namespace pos::test {

// A store account other than the host's, whose rows a snapshot must leave alone.
inline const QString kOtherStore = QStringLiteral("store-9");

inline void addProduct(AppDatabase& db, qint64 id, const QString& store, const QString& name) {
  db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, price, stock) VALUES (?, ?, ?, 100, 5)"),
         {id, store, name});
}

// Random bytes that tests can follow: a counter, never the same twice.
class CountingRandom : public RandomSource {
 public:
  void fill(unsigned char* out, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(next_++ * 37 + 11);
  }

 private:
  unsigned next_ = 0;
};

class PairingFixture : public HostFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The real services on the host; `adjust` may change the pairing deps.
  void startRealHost(std::function<void(PairingWindowDeps&)> adjust = {});
  // Answers every new request of the window with the decision.
  void autoDecide(bool approved, bool replaceSameName = false);
  LanLinkService& linkService();
  Result<Unit> linkNew(const QString& code, const QString& secret = {});
  HostLink storedLink() const { return *deviceSide.records->pairedHostOf(kStore); }
  qint64 count(AppDatabase& db, const QString& table, const QString& where = QStringLiteral("1"));

  std::shared_ptr<PairingWindow> window;
  std::shared_ptr<DeviceCodeService> codes;
  std::shared_ptr<InvoiceNumberService> invoices;
  std::shared_ptr<LocalUserRepository> hostUsers;
  std::shared_ptr<OwnerPermitHostService> permitService;
  std::shared_ptr<ReadWorker> reads;
  QStringList enteredStores;
  QStringList deviceCodes;
  QString deviceId = QStringLiteral("phone-1");
  // What the link service calls after a snapshot's rows were written elsewhere.
  std::function<void()> productsWrittenElsewhere;

  Installation deviceSide;
  std::unique_ptr<LanClientApi> api;
  std::unique_ptr<LanLinkService> link;
  QMetaObject::Connection decider;
};

}  // namespace pos::test
