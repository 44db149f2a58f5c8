#pragma once
// Strict reading of what the till keeps in the preferences as JSON (open
// carts, open wholesale invoices): integers must be JSON integers, texts
// texts; anything else throws MessageException("<what>: bad value of <key>").

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace pos {

class PreferencesStore;

class StoredJson {
 public:
  explicit StoredJson(QString what) : what_(std::move(what)) {}

  [[noreturn]] void bad(const QString& key) const;
  static bool absent(const QJsonObject& o, const QString& key);
  // JSON integers only: 10.5 and "10" are refused.
  qint64 intValue(const QJsonValue& v, const QString& key) const;
  qint64 requiredInt(const QJsonObject& o, const QString& key) const;
  std::optional<qint64> optionalInt(const QJsonObject& o, const QString& key) const;
  std::optional<QString> optionalText(const QJsonObject& o, const QString& key) const;
  QString textOr(const QJsonObject& o, const QString& key, const QString& fallback) const;
  // The objects of the array under key.
  QJsonArray objectArray(const QJsonObject& o, const QString& key) const;
  // The stored object, none when the key is absent or empty; throws when the
  // text is no JSON object.
  std::optional<QJsonObject> readTop(const PreferencesStore& prefs, const QString& prefKey) const;

 private:
  QString what_;
};

inline QJsonValue jsonOf(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
inline QJsonValue jsonOf(const std::optional<qint64>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

}  // namespace pos
