/*
 * Stores secrets by name, in memory or as base64 strings in one JSON file. The file store keeps no
 * copy of the values: read loads the whole file, while write and remove load it, change the map
 * and save all of it. The result of load steers them: a map means go on, none means the file must
 * be left alone. No lock spans load and save, so changes to one file must not overlap.
 */
#include "data/platform/secrets_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>

#include "data/platform/log.h"

namespace pos {

std::optional<QByteArray> InMemorySecrets::read(const QString& key) const {
  auto it = values_.constFind(key);
  if (it == values_.constEnd()) return std::nullopt;
  return *it;
}
Result<Unit> InMemorySecrets::write(const QString& key, const QByteArray& secret) {
  values_.insert(key, secret);
  return Success();
}
Result<Unit> InMemorySecrets::remove(const QString& key) {
  values_.remove(key);
  return Success();
}

FileSecrets::FileSecrets(QString filePath) : path_(std::move(filePath)) {}

std::optional<QMap<QString, QByteArray>> FileSecrets::load() const {
  QMap<QString, QByteArray> out;
  QFile f(path_);
  if (!f.exists()) return out;
  // None, not an empty map: write would otherwise save its one key over all the others.
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.readAll();
  f.close();
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
  bool damaged = err.error != QJsonParseError::NoError || !doc.isObject();
  const QJsonObject obj = doc.object();
  for (auto it = obj.begin(); !damaged && it != obj.end(); ++it) {
    // One value that is not a string condemns the whole file; skipping it would lose it at the
    // next save.
    if (!it.value().isString())
      damaged = true;
    else
      out.insert(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
  }
  if (!damaged) return out;
  // Never overwrite what may still hold permits or keys: keep it aside for
  // recovery and start from an empty store.
  const QString aside =
      path_ + QStringLiteral(".corrupt-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
  if (!QFile::rename(path_, aside)) {
    logError(QStringLiteral("Secrets file is damaged and could not be moved aside: %1").arg(path_));
    return std::nullopt;
  }
  movedAside_ = aside;
  logError(QStringLiteral("Secrets file was damaged and has been moved to %1").arg(aside));
  return QMap<QString, QByteArray>{};
}

Result<Unit> FileSecrets::save(const QMap<QString, QByteArray>& values) const {
  QJsonObject obj;
  // Base64 because JSON strings hold text, not raw bytes: the bytes 00 FF are stored as "AP8=".
  for (auto it = values.cbegin(); it != values.cend(); ++it)
    obj.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
  QDir().mkpath(QFileInfo(path_).absolutePath());
  QSaveFile f(path_);
  if (!f.open(QIODevice::WriteOnly)) return Failure(QStringLiteral("secretsWriteFailed"));
  // Restrict before any byte of a secret is written.
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  f.write(QJsonDocument(obj).toJson(QJsonDocument::Compact));
  if (!f.commit()) return Failure(QStringLiteral("secretsWriteFailed"));
  // Repeated on the final path once the temporary file has taken its name.
  QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return Success();
}

std::optional<QByteArray> FileSecrets::read(const QString& key) const {
  const auto values = load();
  // An unreadable file looks the same to the caller as an absent key; only write and remove report
  // it.
  if (!values) return std::nullopt;
  auto it = values->constFind(key);
  if (it == values->constEnd()) return std::nullopt;
  return *it;
}

Result<Unit> FileSecrets::write(const QString& key, const QByteArray& secret) {
  auto values = load();
  if (!values) return Failure(QStringLiteral("secretsReadFailed"));
  values->insert(key, secret);
  return save(*values);
}

Result<Unit> FileSecrets::remove(const QString& key) {
  auto values = load();
  if (!values) return Failure(QStringLiteral("secretsReadFailed"));
  // QMap::remove returns how many entries went: 0 means nothing changed and no write is needed.
  if (!values->remove(key)) return Success();
  return save(*values);
}

QString defaultSecretsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/secrets.json");
}

}  // namespace pos
