#include "sales/document_number_service.h"

#include <QTimer>

#include "cloud/cloud_layout.h"
#include "cloud/cloud_services.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"
#include "sales/number_texts.h"
#include "sales/transaction_repository.h"
#include "users/session_store.h"

namespace pos {

DeviceCodeSource DeviceCodeSource::fromSession(std::shared_ptr<PreferencesStore> preferences,
                                               std::shared_ptr<SessionStore> sessionStore,
                                               std::function<void(const QString&)> saveCode) {
  DeviceCodeSource s;
  if (!saveCode) {
    saveCode = [preferences](const QString& code) {
      if (preferences && !code.trimmed().isEmpty())
        (void)preferences->setString(kReceiptDeviceCodeKey, code.trimmed().toUpper());
    };
  }
  // One claim at a time; it runs after the current event, so numbering never waits for the cloud.
  auto running = std::make_shared<bool>(false);
  s.ensureCloudDeviceCode = [preferences, sessionStore, saveCode, running](AppMode mode) {
    if (mode != AppMode::cloud || *running || !sessionStore) return;
    *running = true;
    QTimer::singleShot(0, [preferences, sessionStore, saveCode, running] {
      *running = false;
      const auto stored = preferences ? preferences->getString(kReceiptDeviceCodeKey) : std::nullopt;
      const auto storeId = sessionStore->storeId();
      if ((stored && !stored->trimmed().isEmpty()) || !storeId || sessionStore->mode() != AppMode::cloud) return;
      const std::shared_ptr<CloudDocumentStore> cloud = cloudServices().store;
      if (!cloud) return;
      const auto letter = fetchDeviceCode(*cloud, *storeId, sessionStore->deviceId());
      if (letter.isSuccess() && letter.data()) saveCode(*letter.data());
    });
  };
  s.storedCode = [preferences]() -> std::optional<QString> {
    if (!preferences) return std::nullopt;
    return preferences->getString(kReceiptDeviceCodeKey);
  };
  s.mode = [sessionStore] { return sessionStore ? sessionStore->mode() : AppMode::none; };
  s.deviceId = [sessionStore] { return sessionStore ? sessionStore->deviceId() : QString(); };
  return s;
}

DocumentNumberService::DocumentNumberService(std::shared_ptr<TransactionRepositoryImpl> repo, DeviceCodeSource codes)
    : repo_(std::move(repo)), codes_(std::move(codes)) {}

QString DocumentNumberService::deviceCode() const {
  const std::optional<QString> stored = codes_.storedCode ? codes_.storedCode() : std::nullopt;
  const AppMode mode = codes_.mode ? codes_.mode() : AppMode::none;
  const bool linkedOrCloud = mode == AppMode::linked || mode == AppMode::cloud;
  const QString deviceId = linkedOrCloud && codes_.deviceId ? codes_.deviceId() : QString();
  return receiptDeviceCode(stored, mode, deviceId);
}

QString DocumentNumberService::receiptPrefix(std::optional<QDate> date) const {
  const QString code = deviceCode();
  const std::optional<QString> stored = codes_.storedCode ? codes_.storedCode() : std::nullopt;
  if ((!stored || stored->isEmpty()) && codes_.ensureCloudDeviceCode) {
    const AppMode mode = codes_.mode ? codes_.mode() : AppMode::none;
    if (mode == AppMode::cloud) codes_.ensureCloudDeviceCode(mode);
  }
  return numberPrefix(date.value_or(syncedNow().date()), code);
}

QString DocumentNumberService::saleReturnPrefix(std::optional<QDate> date) const {
  return saleReturnNumberPrefix(date.value_or(syncedNow().date()), deviceCode());
}

std::optional<QString> DocumentNumberService::next(const QString& ownerId, const QString& prefix) const {
  const auto last = repo_->maxReceiptSequence(ownerId, prefix);
  if (last.isFailure()) return std::nullopt;
  return prefix + paddedSequence(last.data() + 1);
}

std::optional<QString> DocumentNumberService::nextReceiptNumber(const QString& ownerId) const {
  return next(ownerId, receiptPrefix());
}

std::optional<QString> DocumentNumberService::nextSaleReturnNumber(const QString& ownerId) const {
  return next(ownerId, saleReturnPrefix());
}

}  // namespace pos
