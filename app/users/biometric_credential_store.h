#pragma once
// The remembered biometric owner of a store on this device: preference
// "auth.biometric." + store id = {"userId", "stamp"}. Not a secret by itself:
// the stamp only matches while the owner's password hash is unchanged.

#include <QString>
#include <memory>
#include <optional>

#include "data/platform/preferences_store.h"
#include "data/result.h"

namespace pos {

struct BiometricRecord {
  QString userId;
  QString stamp;
  bool operator==(const BiometricRecord&) const = default;
};

class BiometricCredentialStore {
 public:
  static inline const QString kKeyPrefix = QStringLiteral("auth.biometric.");
  explicit BiometricCredentialStore(std::shared_ptr<PreferencesStore> preferences) : prefs_(std::move(preferences)) {}

  // None unless an object whose "userId" and "stamp" are non-empty texts.
  std::optional<BiometricRecord> read(const QString& storeId) const;
  Result<Unit> save(const QString& storeId, const QString& stamp, const QString& userId);
  Result<Unit> remove(const QString& storeId);

 private:
  std::shared_ptr<PreferencesStore> prefs_;
};

}  // namespace pos
