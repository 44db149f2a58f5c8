#pragma once
// Receipt and return numbers: device code + month-year code + the highest
// counter stored under that prefix + 1. The prefixes are made here; the
// counter itself is read inside the write transaction that stores the sale
// (TransactionRepositoryImpl), so two saves can never take one number.

#include <QDate>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "users/session_state.h"

namespace pos {

class CloudDocumentStore;
class PreferencesStore;
class SessionStore;
class TransactionRepositoryImpl;

// Where this device's receipt code comes from.
struct DeviceCodeSource {
  std::function<std::optional<QString>()> storedCode;  // preference "receipt_device_code"
  std::function<AppMode()> mode;
  std::function<QString()> deviceId;
  // Cloud mode without a stored code: asks the cloud for this device's letter
  // on a cloud worker (not awaited; a letter found serves the next numbers).
  // May be empty.
  std::function<void(AppMode)> ensureCloudDeviceCode;

  // The preference, the session's mode and device id. In cloud mode the
  // letter comes from the store's "deviceCodes" map in cloudStore's database
  // (claimed in one cloud transaction when this device has none; no claim
  // while it gives none) and is stored with saveCode (default: the receipt
  // device code preference, as the printer settings store it).
  static DeviceCodeSource fromSession(std::shared_ptr<PreferencesStore> preferences,
                                      std::shared_ptr<SessionStore> sessionStore,
                                      std::function<std::shared_ptr<CloudDocumentStore>()> cloudStore,
                                      std::function<void(const QString&)> saveCode = {});
};

class DocumentNumberService {
 public:
  DocumentNumberService(std::shared_ptr<TransactionRepositoryImpl> repo, DeviceCodeSource codes);

  QString deviceCode() const;
  // On the store's clock (syncedNow) unless a date is given. The receipt
  // prefix also starts the cloud letter assignment when no code is stored.
  QString receiptPrefix(std::optional<QDate> date = std::nullopt) const;
  QString saleReturnPrefix(std::optional<QDate> date = std::nullopt) const;

  // What the next number would be now (for display); none when the read fails.
  std::optional<QString> nextReceiptNumber(const QString& ownerId) const;
  std::optional<QString> nextSaleReturnNumber(const QString& ownerId) const;

 private:
  std::optional<QString> next(const QString& ownerId, const QString& prefix) const;

  std::shared_ptr<TransactionRepositoryImpl> repo_;
  DeviceCodeSource codes_;
};

}  // namespace pos
