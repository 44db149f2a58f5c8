/*
 * Reads typed values out of a JSON object and refuses a wrong type through bad(), which throws, so
 * the readers go on after it as if the check had passed. readTop() turns a preference's text into
 * the object the other readers then take by key. A missing key and a JSON null both count as
 * absent: requiredInt() and objectArray() refuse them, the optional readers give none or the
 * fallback.
 */
#include "sales/stored_json.h"

#include <QJsonDocument>
#include <QVariant>

#include "data/app_exception.h"
#include "data/platform/preferences_store.h"

namespace pos {

void StoredJson::bad(const QString& key) const {
  throw MessageException(what_ + QStringLiteral(": bad value of ") + key);
}

bool StoredJson::absent(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  return v.isUndefined() || v.isNull();
}

qint64 StoredJson::intValue(const QJsonValue& v, const QString& key) const {
  // isDouble() holds for any JSON number, so the variant's type tells whole ones apart: 10 gives
  // LongLong, while 1e30 stays a double and is refused, not rounded.
  const QVariant value = v.toVariant();
  if (!v.isDouble() || value.typeId() != QMetaType::LongLong) bad(key);
  return value.toLongLong();
}

qint64 StoredJson::requiredInt(const QJsonObject& o, const QString& key) const {
  if (absent(o, key)) bad(key);
  return intValue(o.value(key), key);
}

std::optional<qint64> StoredJson::optionalInt(const QJsonObject& o, const QString& key) const {
  if (absent(o, key)) return std::nullopt;
  return intValue(o.value(key), key);
}

std::optional<QString> StoredJson::optionalText(const QJsonObject& o, const QString& key) const {
  if (absent(o, key)) return std::nullopt;
  const QJsonValue v = o.value(key);
  if (!v.isString()) bad(key);
  return v.toString();
}

QString StoredJson::textOr(const QJsonObject& o, const QString& key, const QString& fallback) const {
  if (absent(o, key)) return fallback;
  if (!o.value(key).isString()) bad(key);
  return o.value(key).toString();
}

QJsonArray StoredJson::objectArray(const QJsonObject& o, const QString& key) const {
  const QJsonValue v = o.value(key);
  if (!v.isArray()) bad(key);
  const QJsonArray a = v.toArray();
  // One item of another type refuses the whole array; an empty array passes.
  for (const QJsonValue& item : a)
    if (!item.isObject()) bad(key);
  return a;
}

std::optional<QJsonObject> StoredJson::readTop(const PreferencesStore& prefs, const QString& prefKey) const {
  const std::optional<QString> text = prefs.getString(prefKey);
  if (!text || text->isEmpty()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
  // Valid JSON may still be no object: [1] parses without error and is refused here.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) bad(QStringLiteral("the top level"));
  return doc.object();
}

}  // namespace pos
