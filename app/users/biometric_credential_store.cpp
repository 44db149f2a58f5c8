/*
 * Keeps one owner record per store as a small JSON text in the preferences, keyed by the prefix
 * plus the store id. Saving does not check the two values, while reading is strict: a text that
 * does not parse, is not an object or lacks a usable field counts as no record.
 */
#include "users/biometric_credential_store.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace pos {

std::optional<BiometricRecord> BiometricCredentialStore::read(const QString& storeId) const {
  const auto text = prefs_->getString(kKeyPrefix + storeId);
  if (!text) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
  if (!doc.isObject()) return std::nullopt;
  const QJsonValue userId = doc.object().value(QStringLiteral("userId"));
  const QJsonValue stamp = doc.object().value(QStringLiteral("stamp"));
  if (!userId.isString() || !stamp.isString() || userId.toString().isEmpty() || stamp.toString().isEmpty())
    return std::nullopt;
  return BiometricRecord{userId.toString(), stamp.toString()};
}

// Each value is wrapped as {"v":...} so that Qt does the quoting; mid(5) cuts {"v": and chopped(1)
// the closing brace, so ab"c becomes "ab\"c". Both go into one arg call, so a %2 inside the user
// id is not taken for a placeholder.
Result<Unit> BiometricCredentialStore::save(const QString& storeId, const QString& stamp, const QString& userId) {
  // Written by hand so that "userId" comes before "stamp".
  const QString json =
      QStringLiteral("{\"userId\":%1,\"stamp\":%2}")
          .arg(
              QString::fromUtf8(
                  QJsonDocument(QJsonObject{{QStringLiteral("v"), userId}}).toJson(QJsonDocument::Compact))
                  .mid(5)
                  .chopped(1),
              QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("v"), stamp}}).toJson(QJsonDocument::Compact))
                  .mid(5)
                  .chopped(1));
  return prefs_->setString(kKeyPrefix + storeId, json);
}

Result<Unit> BiometricCredentialStore::remove(const QString& storeId) { return prefs_->remove(kKeyPrefix + storeId); }

}  // namespace pos
