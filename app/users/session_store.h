#pragma once
// The session's memory across restarts, over the app's preferences: which
// store is open on this device, in which mode, who is signed in, this
// device's own id and the last user name per store. UI thread only.

#include <QString>
#include <memory>
#include <optional>

#include "data/platform/preferences_store.h"
#include "data/result.h"
#include "users/session_state.h"

namespace pos {

namespace session_key {
inline const QString kStoreId = QStringLiteral("session.storeId");
inline const QString kMode = QStringLiteral("session.mode");
inline const QString kLocalUserId = QStringLiteral("session.localUserId");
inline const QString kLocalUserBiometric = QStringLiteral("session.localUserBiometric");
inline const QString kDeviceId = QStringLiteral("session.deviceId");
inline const QString kLastUsernamePrefix = QStringLiteral("session.lastUsername.");
}  // namespace session_key

// prefix + "-" + 32 lowercase hex digits from 16 secure random bytes.
QString newRandomId(const QString& prefix);

class SessionStore {
 public:
  explicit SessionStore(std::shared_ptr<PreferencesStore> preferences);

  PreferencesStore& preferences() const { return *prefs_; }
  std::shared_ptr<PreferencesStore> preferencesPtr() const { return prefs_; }

  // Texts that are empty (or not texts) read as none.
  std::optional<QString> storeId() const;
  // The exact stored name; anything else is none.
  AppMode mode() const;
  std::optional<QString> localUserId() const;
  // False without a stored local user id.
  bool localUserBiometric() const;
  std::optional<QString> lastUsername(const QString& storeId) const;
  // Made once and kept; the write is not awaited (a failed write makes a new
  // id at the next start).
  QString deviceId();

  Result<Unit> saveStore(AppMode mode, const QString& storeId);
  // A none or empty id removes both local-user keys.
  Result<Unit> saveLocalUser(const std::optional<QString>& userId, bool biometric = false);
  Result<Unit> clearLocalUser() { return saveLocalUser(std::nullopt); }
  Result<Unit> saveLastUsername(const QString& storeId, const QString& username);
  // Removes mode, store id and local user; the device id and last user names stay.
  Result<Unit> clear();
  // A new "store-" id in mode standalone, nobody signed in.
  Result<QString> startNewStandaloneStore();
  // Removes every preference whose key holds the store id (a store leaving
  // this device).
  Result<Unit> removeStoreKeys(const QString& storeId);

 private:
  std::optional<QString> text(const QString& key) const;
  std::shared_ptr<PreferencesStore> prefs_;
};

}  // namespace pos
