/*
 * Turns the bytes of the published document into a manifest, and the manifest into a verdict on
 * the installed version. parseUpdateDocument() checks the encoding and the JSON and hands the
 * "windows" member to parseUpdateManifest(), which gives up at the first required field that does
 * not fit, so callers get a complete manifest or none. Version texts are read leniently instead,
 * and evaluate() compares their numbers.
 */
#include "store/update_manifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrlQuery>
#include <tuple>

namespace pos {

// Compares number by number, not as text: 1.9.9 is older than 1.10.0, and equal versions are not
// older than each other.
bool AppVersion::isOlderThan(const AppVersion& other) const {
  return std::tie(major, minor, patch) < std::tie(other.major, other.minor, other.patch);
}

QString AppVersion::text() const { return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch); }

// Cuts off "+" and "-" suffixes and reads up to three pieces; missing or unreadable ones count as
// 0. "1.4.2+7" gives 1.4.2 and "2.1-beta" gives 2.1.0, so a pre-release compares equal to its
// release.
AppVersion parseAppVersion(const QString& text) {
  QString core = text.trimmed();
  core = core.section(QLatin1Char('+'), 0, 0);
  core = core.section(QLatin1Char('-'), 0, 0);
  const QStringList pieces = core.split(QLatin1Char('.'));
  int numbers[3] = {0, 0, 0};
  for (int i = 0; i < 3 && i < pieces.size(); ++i) {
    bool ok = false;
    const int n = pieces[i].trimmed().toInt(&ok, 10);
    numbers[i] = ok ? n : 0;
  }
  return AppVersion{numbers[0], numbers[1], numbers[2]};
}

std::optional<UpdateManifest> parseUpdateManifest(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  const QJsonValue latest = o.value(QStringLiteral("latest"));
  const QJsonValue url = o.value(QStringLiteral("url"));
  if (!latest.isString() || !url.isString()) return std::nullopt;
  if (!url.toString().startsWith(QStringLiteral("https://"))) return std::nullopt;
  UpdateManifest m;
  m.latest = parseAppVersion(latest.toString());
  m.url = url.toString();
  const QJsonValue min = o.value(QStringLiteral("min_supported"));
  if (min.isUndefined() || min.isNull())
    m.minSupported = AppVersion{};
  else if (min.isString())
    m.minSupported = parseAppVersion(min.toString());
  else
    return std::nullopt;
  const QJsonValue sha = o.value(QStringLiteral("sha256"));
  if (!sha.isString()) return std::nullopt;
  m.sha256 = sha.toString().toLower();
  static const QRegularExpression kHex64(QStringLiteral("^[0-9a-f]{64}$"));
  if (!kHex64.match(m.sha256).hasMatch()) return std::nullopt;
  // True means the field may stand: a missing key leaves the optional empty, but a null or a text
  // rejects the whole manifest.
  auto number = [&o](const char* key, std::optional<qint64>& into) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return true;
    if (!v.isDouble()) return false;
    into = static_cast<qint64>(v.toDouble());
    return true;
  };
  std::optional<qint64> schema;
  if (!number("size", m.size) || !number("schema", schema) || !number("sync", m.sync)) return std::nullopt;
  const QJsonValue notes = o.value(QStringLiteral("notes"));
  if (notes.isObject()) {
    const QJsonObject n = notes.toObject();
    for (auto it = n.begin(); it != n.end(); ++it) {
      const QJsonValue v = it.value();
      QString textValue;
      if (v.isObject())
        textValue = QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
      else if (v.isArray())
        textValue = QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
      else if (v.isDouble())
        textValue = QString::number(v.toDouble());
      else if (!v.isNull())
        textValue = v.toVariant().toString();
      // A null note is stored as an empty text, so releaseNotesFor() finds that language and does
      // not fall back to another.
      m.notes.insert(it.key(), textValue);
    }
  }
  return m;
}

std::optional<UpdateManifest> parseUpdateDocument(const QByteArray& body) {
  auto decode = QStringDecoder(QStringDecoder::Utf8);
  const QString text = decode(body);
  // Meaningful only after the line above, where making the QString runs the conversion.
  if (decode.hasError()) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return parseUpdateManifest(doc.object().value(QStringLiteral("windows")));
}

UpdateStatus UpdateStatus::evaluate(const AppVersion& current, const UpdateManifest& manifest) {
  UpdateStatus s;
  s.current = current;
  s.manifest = manifest;
  // With latest 2.0.0 and a minimum of 1.5.0, version 1.4.9 gets required and 1.6.0 gets
  // available. An installed 2.0.0 keeps the default level, even if the minimum were set higher
  // than the latest.
  if (current.isOlderThan(manifest.latest))
    s.level = current.isOlderThan(manifest.minSupported) ? UpdateLevel::required : UpdateLevel::available;
  return s;
}

QUrl manifestRequestUrl(const QUrl& manifestUrl, qint64 nowMs) {
  QUrl url = manifestUrl;
  QUrlQuery query;
  // The minute in the address keeps caches from answering with an old manifest: 1800000000000 and
  // 1800000059999 both give t=30000000, the next millisecond gives 30000001. setQuery() replaces a
  // query the address already had.
  query.addQueryItem(QStringLiteral("t"), QString::number(nowMs / 60000));
  url.setQuery(query);
  return url;
}

QString releaseNotesFor(const UpdateManifest& manifest, const QString& languageCode) {
  if (auto it = manifest.notes.constFind(languageCode); it != manifest.notes.cend()) return *it;
  if (auto it = manifest.notes.constFind(QStringLiteral("ar")); it != manifest.notes.cend()) return *it;
  return manifest.notes.isEmpty() ? QString() : manifest.notes.first();
}

}  // namespace pos
