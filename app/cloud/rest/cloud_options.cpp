/*
 * Builds the cloud settings from a JSON file, writes them back as JSON and checks their addresses.
 * Loading starts from a record of defaults, and small readers overwrite a field only when the file
 * holds a usable value. A field of the wrong type is therefore passed over silently, while a file
 * that cannot be read or parsed is a failure. Loading does not validate; that is a separate step
 * for the caller.
 */
#include "cloud/rest/cloud_options.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include "cloud/rest/rest_http.h"
#include "data/platform/preferences_store.h"

namespace pos {
namespace {

void readText(const QJsonObject& json, const char* key, QString& into) {
  const QJsonValue v = json.value(QLatin1String(key));
  // An empty string in the file is still a string and replaces the default.
  if (v.isString()) into = v.toString();
}

void readInt(const QJsonObject& json, const char* key, int& into) {
  const QJsonValue v = json.value(QLatin1String(key));
  // toInt() gives 0 for a fraction or a number outside int, so 2.5, 0 and -1 all leave the default
  // in place.
  if (v.isDouble() && v.toInt() > 0) into = v.toInt();
}

void readWhole(const QJsonObject& json, const char* key, qint64& into) {
  const QJsonValue v = json.value(QLatin1String(key));
  // A whole number read as one (QJsonValue keeps integers exact), never
  // through a double; anything else leaves the default.
  if (!v.isDouble()) return;
  const qint64 whole = v.toInteger(0);
  // A fraction such as 1.5 makes toInteger give its fallback 0, which the first test rejects.
  if (whole >= 1 && QJsonValue(whole) == v) into = whole;
}

}  // namespace

CloudOptions CloudOptions::fromJson(const QJsonObject& json) {
  CloudOptions o;
  readText(json, "apiKey", o.apiKey);
  readText(json, "appId", o.appId);
  readText(json, "messagingSenderId", o.messagingSenderId);
  readText(json, "projectId", o.projectId);
  readText(json, "authDomain", o.authDomain);
  readText(json, "storageBucket", o.storageBucket);
  readText(json, "measurementId", o.measurementId);
  readText(json, "documentsUrl", o.documentsUrl);
  readText(json, "identityUrl", o.identityUrl);
  readText(json, "tokenUrl", o.tokenUrl);
  readText(json, "storageUrl", o.storageUrl);
  readText(json, "pingTarget", o.pingTarget);
  if (json.value(QLatin1String("checkerEndpoints")).isArray()) {
    // The file's list replaces the default endpoints instead of adding to them. An empty array
    // leaves none, and ConnectionChecker then answers disconnected.
    o.checkerEndpoints.clear();
    for (const QJsonValue& v : json.value(QLatin1String("checkerEndpoints")).toArray())
      if (v.isString()) o.checkerEndpoints << v.toString();
  }
  readInt(json, "pollIntervalMs", o.pollIntervalMs);
  readInt(json, "requestTimeoutMs", o.requestTimeoutMs);
  readWhole(json, "maxAnswerBytes", o.maxAnswerBytes);
  return o;
}

// The keys must stay the same as those fromJson reads, or a saved setting would fall back to its
// default when loaded.
QJsonObject CloudOptions::toJson() const {
  return {{QStringLiteral("apiKey"), apiKey},
          {QStringLiteral("appId"), appId},
          {QStringLiteral("messagingSenderId"), messagingSenderId},
          {QStringLiteral("projectId"), projectId},
          {QStringLiteral("authDomain"), authDomain},
          {QStringLiteral("storageBucket"), storageBucket},
          {QStringLiteral("measurementId"), measurementId},
          {QStringLiteral("documentsUrl"), documentsUrl},
          {QStringLiteral("identityUrl"), identityUrl},
          {QStringLiteral("tokenUrl"), tokenUrl},
          {QStringLiteral("storageUrl"), storageUrl},
          {QStringLiteral("checkerEndpoints"), QJsonArray::fromStringList(checkerEndpoints)},
          {QStringLiteral("pingTarget"), pingTarget},
          {QStringLiteral("pollIntervalMs"), pollIntervalMs},
          {QStringLiteral("requestTimeoutMs"), requestTimeoutMs},
          {QStringLiteral("maxAnswerBytes"), maxAnswerBytes}};
}

// Stops at the first fault and names the address concerned.
Result<Unit> CloudOptions::validate() const {
  if (apiKey.trimmed().isEmpty()) return Failure(QStringLiteral("The cloud API key is not set"));
  QStringList urls = {documentsUrl, identityUrl, tokenUrl, storageUrl};
  // The checker endpoints obey the same rule as the service addresses. The ping target is a bare
  // host, not a URL, and is not tested.
  urls << checkerEndpoints;
  for (const QString& text : urls) {
    const QUrl url(text);
    // An address typed without its scheme, such as "dns.google", parses as a relative path with no
    // host and is refused here.
    if (!url.isValid() || url.host().isEmpty()) return Failure(QStringLiteral("Not a valid cloud address: ") + text);
    if (url.scheme() == QLatin1String("https")) continue;
    // Plain HTTP would carry tokens in the clear; only a stand-in on this machine may use it.
    if (url.scheme() == QLatin1String("http") && rest::isLoopbackUrl(url)) continue;
    return Failure(QStringLiteral("A cloud address must use https: ") + text);
  }
  return Success();
}

QString defaultCloudOptionsPath() {
  return QFileInfo(defaultPreferencesPath()).absolutePath() + QStringLiteral("/cloud_options.json");
}

Result<CloudOptions> loadCloudOptions(const QString& path) {
  QFile file(path);
  if (!file.exists()) return Success(CloudOptions());
  // A file that exists but cannot be opened is a failure, so its settings are not silently swapped
  // for defaults.
  if (!file.open(QIODevice::ReadOnly)) return Failure(QStringLiteral("The cloud options cannot be read: ") + path);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  // Valid JSON is not enough: an array at the top level is refused too.
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    return Failure(QStringLiteral("The cloud options are not a JSON object: ") + path);
  return Success(CloudOptions::fromJson(doc.object()));
}

}  // namespace pos
