/*
 * Keeps the session's few facts as separate preference keys and reads them back on demand, with no
 * copy in memory. Reads go through text() where an empty value must count as missing, while writes
 * return the store's Result so that callers can stop at the first failure. Operations that touch
 * several keys write them one after another, so their order decides what remains when a later
 * write fails.
 */
#include "users/session_store.h"

#include <QStringList>

#include "data/platform/clock.h"

namespace pos {

QString newRandomId(const QString& prefix) {
  return prefix + QLatin1Char('-') + QString::fromLatin1(appRandom().bytes(16).toHex());
}

SessionStore::SessionStore(std::shared_ptr<PreferencesStore> preferences) : prefs_(std::move(preferences)) {}

std::optional<QString> SessionStore::text(const QString& key) const {
  auto v = prefs_->getString(key);
  if (!v || v->isEmpty()) return std::nullopt;
  return v;
}

std::optional<QString> SessionStore::storeId() const { return text(session_key::kStoreId); }

AppMode SessionStore::mode() const {
  return appModeFromName(prefs_->getString(session_key::kMode).value_or(QString()));
}

std::optional<QString> SessionStore::localUserId() const { return text(session_key::kLocalUserId); }

bool SessionStore::localUserBiometric() const {
  // The flag counts only beside a user id, so one left behind by an earlier user reads as false.
  if (!localUserId()) return false;
  return prefs_->getBool(session_key::kLocalUserBiometric).value_or(false);
}

std::optional<QString> SessionStore::lastUsername(const QString& storeId) const {
  return text(session_key::kLastUsernamePrefix + storeId);
}

QString SessionStore::deviceId() {
  if (auto id = text(session_key::kDeviceId)) return *id;
  const QString id = newRandomId(QStringLiteral("device"));
  (void)prefs_->setString(session_key::kDeviceId, id);
  return id;
}

Result<Unit> SessionStore::saveStore(AppMode mode, const QString& storeId) {
  auto r = prefs_->setString(session_key::kMode, appModeName(mode));
  // Stops here so that a store id is not saved under a mode that was never stored.
  if (r.isFailure()) return r;
  return prefs_->setString(session_key::kStoreId, storeId);
}

Result<Unit> SessionStore::saveLocalUser(const std::optional<QString>& userId, bool biometric) {
  if (!userId || userId->isEmpty())
    return prefs_->removeAll({session_key::kLocalUserId, session_key::kLocalUserBiometric});
  auto r = prefs_->setString(session_key::kLocalUserId, *userId);
  if (r.isFailure()) return r;
  // Written on each sign-in, even when false, so the previous user's flag cannot carry over.
  return prefs_->setBool(session_key::kLocalUserBiometric, biometric);
}

Result<Unit> SessionStore::saveLastUsername(const QString& storeId, const QString& username) {
  return prefs_->setString(session_key::kLastUsernamePrefix + storeId, username);
}

Result<Unit> SessionStore::clear() {
  return prefs_->removeAll(
      {session_key::kMode, session_key::kStoreId, session_key::kLocalUserId, session_key::kLocalUserBiometric});
}

Result<QString> SessionStore::startNewStandaloneStore() {
  const QString id = newRandomId(QStringLiteral("store"));
  auto r = prefs_->setString(session_key::kStoreId, id);
  if (r.isSuccess()) r = prefs_->setString(session_key::kMode, appModeName(AppMode::standalone));
  // Only the id is removed; localUserBiometric() is false without it, and the next saveLocalUser()
  // overwrites the flag.
  if (r.isSuccess()) r = prefs_->remove(session_key::kLocalUserId);
  if (r.isFailure()) return Failure(r.error());
  return Success(id);
}

Result<Unit> SessionStore::removeStoreKeys(const QString& storeId) {
  // Every string contains the empty string, so without this check an empty id would remove all
  // preferences, the device id included.
  if (storeId.isEmpty()) return Success();
  QStringList doomed;
  // Matches the key, not the value: for store-1a the key session.lastUsername.store-1a goes, but
  // session.storeId stays even if it holds store-1a; clear() removes that one.
  for (const QString& key : prefs_->keys())
    if (key.contains(storeId)) doomed << key;
  if (doomed.isEmpty()) return Success();
  return prefs_->removeAll(doomed);
}

}  // namespace pos
