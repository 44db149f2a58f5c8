#pragma once
// The host's receipt device codes: one capital letter per paired device,
// remembered by device id in "lan.host.deviceCodes", never the host's own
// code. A device keeps its letter across pairings; one that replaces a
// same-name device inherits that device's letter. UI thread only.

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "data/platform/preferences_store.h"

namespace pos {

class DeviceCodeService {
 public:
  static inline const QString kCodesKey = QStringLiteral("lan.host.deviceCodes");

  // ownCode: the host's "receipt_device_code" (empty when absent);
  // setOwnCode: stores it (the printer service's setter).
  DeviceCodeService(std::shared_ptr<PreferencesStore> preferences, std::function<QString()> ownCode,
                    std::function<void(const QString&)> setOwnCode);

  // Unreadable records read as empty.
  QMap<QString, QString> loadCodes() const;
  // The device's code, given now when it had none; none when no letter is
  // free. Throws when the map cannot be written.
  std::optional<QString> assign(const QString& deviceId, const QStringList& replacedDeviceIds = {});
  // A paired device holds this code.
  bool isCodeTaken(const QString& code) const;

 private:
  std::shared_ptr<PreferencesStore> preferences_;
  std::function<QString()> ownCode_;
  std::function<void(const QString&)> setOwnCode_;
};

}  // namespace pos
