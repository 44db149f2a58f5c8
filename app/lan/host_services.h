#pragma once
// The services the LAN host answers with on a store PC: owner permits checked
// against the PC's own users, device codes and the store's one invoice
// counter, and the sign-in events devices upload into the device log.
// UI thread only; password hashing runs on the thread pool.

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <functional>
#include <memory>
#include <optional>

#include "data/platform/clock.h"
#include "lan/device_codes.h"
#include "lan/lan_records.h"
#include "lan/lan_services.h"

namespace pos {

class AppDatabase;
class InvoiceNumberService;
class LocalUserRepository;

// Who may hold an owner permit: an active owner of the hosted store.
class OwnerVerifier {
 public:
  struct Owner {
    QString displayName;
    QString username;
  };
  struct Verified {
    QString displayName;
    QString stamp;
  };
  explicit OwnerVerifier(std::shared_ptr<LocalUserRepository> users) : users_(std::move(users)) {}

  std::optional<Owner> findActiveOwner(const QString& storeId, const QString& userId);
  // None for anyone but an active owner of the store with this password.
  QFuture<std::optional<Verified>> verifyOwner(const QString& password, const QString& userId, const QString& storeId);
  // The owner's credential stamp now; none when no longer an active owner.
  std::optional<QString> currentStamp(const QString& userId, const QString& storeId);

 private:
  std::shared_ptr<LocalUserRepository> users_;
};

// Writes one "LocalUser" entry of the host (owner permits) and refreshes the
// data holders; failures are swallowed (the entry is lost).
void writeHostUserEvent(AppDatabase& db, const QString& action, const QString& storeId, const QString& deviceId,
                        const QString& deviceName, const QString& rowKey, const std::optional<QString>& name,
                        const std::function<void()>& refresh = {});

class OwnerPermitHostService : public LanOwnerPermitService {
 public:
  OwnerPermitHostService(std::shared_ptr<OwnerVerifier> verifier, std::shared_ptr<LanClient> records, AppDatabase& db,
                         std::shared_ptr<RandomSource> random, std::function<void()> refresh = {},
                         std::function<void()> notify = {});
  QFuture<std::optional<QString>> issuePermit(const LanCaller& caller, const QString& userId,
                                              const QString& password) override;
  bool verifyPermit(const LanCaller& caller, const QString& permit) override;

 private:
  std::shared_ptr<OwnerVerifier> verifier_;
  std::shared_ptr<LanClient> records_;
  AppDatabase& db_;
  std::shared_ptr<RandomSource> random_;
  std::function<void()> refresh_;
  std::function<void()> notify_;
};

// Device codes and invoice numbers. The invoice number comes from the PC's
// own standalone counter, which is on disk before it answers.
class NumberHostService : public LanNumberService {
 public:
  NumberHostService(std::shared_ptr<DeviceCodeService> codes, std::shared_ptr<InvoiceNumberService> invoices)
      : codes_(std::move(codes)), invoices_(std::move(invoices)) {}
  std::optional<QString> deviceCode(const LanCaller& caller) override;
  // Throws (the host answers 500) when no number could be kept.
  QString nextInvoiceNumber(const QString& storeId, const QDateTime& at) override;

 private:
  std::shared_ptr<DeviceCodeService> codes_;
  std::shared_ptr<InvoiceNumberService> invoices_;
};

// Sign-in events uploaded by a device: at most the first 100, login actions
// with a name only, no later than now and no older than 60 days; all in one
// transaction. The number stored.
int recordUploadedEvents(AppDatabase& db, const QJsonArray& events, const QString& storeId, const QString& deviceId,
                         const std::optional<QString>& deviceName, const QDateTime& now);

class LogHostRecorder : public LanLogRecorder {
 public:
  LogHostRecorder(AppDatabase& db, std::shared_ptr<const Clock> clock) : db_(db), clock_(std::move(clock)) {}
  int recordUploadedEvents(const QJsonArray& events, const LanCaller& caller) override;

 private:
  AppDatabase& db_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace pos
