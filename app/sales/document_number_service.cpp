/*
 * Builds the prefixes of receipt and return numbers for this device and previews the next number
 * under a prefix. The device code comes through the callbacks of a DeviceCodeSource, which
 * fromSession ties to the preferences and the session. In cloud mode without a stored code, asking
 * for a receipt prefix starts a background claim of a letter; the answer is stored through
 * saveCode for later prefixes, while the current one uses the code derived from the device id.
 */
#include "sales/document_number_service.h"

#include <QCoreApplication>

#include "cloud/cloud_call.h"
#include "cloud/cloud_document_store.h"
#include "cloud/cloud_layout.h"
#include "data/platform/preferences_store.h"
#include "data/row_keys.h"
#include "sales/number_texts.h"
#include "sales/transaction_repository.h"
#include "users/session_store.h"

namespace pos {

DeviceCodeSource DeviceCodeSource::fromSession(std::shared_ptr<PreferencesStore> preferences,
                                               std::shared_ptr<SessionStore> sessionStore,
                                               std::function<std::shared_ptr<CloudDocumentStore>()> cloudStore,
                                               std::function<void(const QString&)> saveCode) {
  DeviceCodeSource s;
  if (!saveCode) {
    // The default stores the code trimmed and in capitals and skips a blank one, so a blank never
    // replaces a stored code.
    saveCode = [preferences](const QString& code) {
      if (preferences && !code.trimmed().isEmpty())
        (void)preferences->setString(kReceiptDeviceCodeKey, code.trimmed().toUpper());
    };
  }
  // One claim at a time, on a cloud worker: numbering never waits for the cloud
  // (the receipt takes the device's fallback code until the letter is stored).
  auto running = std::make_shared<bool>(false);
  // The running flag is held by a shared pointer because copies of this function must see the same
  // claim; a plain captured bool would be separate in each copy. The captured stores stay alive
  // until a pending claim has answered.
  s.ensureCloudDeviceCode = [preferences, sessionStore, cloudStore, saveCode, running](AppMode mode) {
    if (mode != AppMode::cloud || *running || !sessionStore) return;
    const auto stored = preferences ? preferences->getString(kReceiptDeviceCodeKey) : std::nullopt;
    const auto storeId = sessionStore->storeId();
    if ((stored && !stored->trimmed().isEmpty()) || !storeId || sessionStore->mode() != AppMode::cloud) return;
    const std::shared_ptr<CloudDocumentStore> cloud = cloudStore ? cloudStore() : nullptr;
    if (!cloud) return;
    *running = true;
    // Read here and copied into the worker's function, so that the worker does not touch the
    // session.
    const QString deviceId = sessionStore->deviceId();
    const QString store = *storeId;
    // The letter is claimed in one cloud transaction, so two devices never share one.
    runCloudCall(
        QCoreApplication::instance(), [cloud, store, deviceId] { return fetchDeviceCode(*cloud, store, deviceId); },
        [preferences, sessionStore, saveCode, running, store](const Result<std::optional<QString>>& letter) {
          *running = false;
          if (letter.isFailure() || !letter.data()) return;
          // Signed out or into another store meanwhile: the letter is not this store's.
          if (sessionStore->storeId() != store || sessionStore->mode() != AppMode::cloud) return;
          // The preference is read again because a code may have been stored while the claim ran;
          // that code is kept.
          const auto now = preferences ? preferences->getString(kReceiptDeviceCodeKey) : std::nullopt;
          if (now && !now->trimmed().isEmpty()) return;
          saveCode(*letter.data());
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
  // Outside linked and cloud mode the device id stays empty, and the code is then the stored one
  // or none.
  const QString deviceId = linkedOrCloud && codes_.deviceId ? codes_.deviceId() : QString();
  return receiptDeviceCode(stored, mode, deviceId);
}

// The code is taken before a claim can start, so a letter found by that claim shows only in a
// later call.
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

// With 41 as the highest counter under "AB-0326-" this gives "AB-0326-0042". Nothing is reserved:
// two calls without a save in between give the same text.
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
