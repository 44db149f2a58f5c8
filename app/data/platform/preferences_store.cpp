/*
 * Keeps JSON preferences in a map and, for the file store, mirrors the whole map to disk. Reads
 * come from the map alone. setValue and the removals write the file on the caller's thread and
 * change the map only after success; the Later calls change the map first and hand a numbered copy
 * to a background thread. The number decides which copy may replace the file, whichever thread
 * gets there first. The map and the counter have no lock of their own, so calls on one store must
 * come from one thread at a time.
 */
#include "data/platform/preferences_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "data/platform/log.h"

namespace pos {

std::optional<QString> PreferencesStore::getString(const QString& key) const {
  auto v = value(key);
  if (!v || !v->isString()) return std::nullopt;
  return v->toString();
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
  auto v = value(key);
  if (!v || !v->isDouble()) return std::nullopt;
  // Integers report isDouble too, so they are told apart through the variant: 9007199254740993
  // would lose its last digit as a double. A number held as a double passes only when whole: 3.0
  // gives 3, 3.5 gives none.
  const QVariant var = v->toVariant();
  if (var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int) return var.toLongLong();
  const double d = v->toDouble();
  if (d != static_cast<double>(static_cast<qint64>(d))) return std::nullopt;
  return static_cast<qint64>(d);
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
  auto v = value(key);
  if (!v || !v->isBool()) return std::nullopt;
  return v->toBool();
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const {
  auto v = value(key);
  if (!v || !v->isDouble()) return std::nullopt;
  return v->toDouble();
}

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const {
  auto v = value(key);
  if (!v || !v->isArray()) return std::nullopt;
  QStringList out;
  for (const auto& item : v->toArray()) {
    // One item of another type voids the whole list, so a caller never gets a shortened one.
    if (!item.isString()) return std::nullopt;
    out << item.toString();
  }
  return out;
}

Result<Unit> PreferencesStore::setStringList(const QString& key, const QStringList& v) {
  return setValue(key, QJsonArray::fromStringList(v));
}

std::optional<QJsonValue> InMemoryPreferences::value(const QString& key) const {
  auto it = values_.constFind(key);
  if (it == values_.constEnd()) return std::nullopt;
  return *it;
}

Result<Unit> InMemoryPreferences::setValue(const QString& key, const QJsonValue& value) {
  if (failWrites_) return Failure(QStringLiteral("preferencesWriteFailed"));
  values_.insert(key, value);
  return Success();
}

Result<Unit> InMemoryPreferences::remove(const QString& key) {
  if (failWrites_) return Failure(QStringLiteral("preferencesWriteFailed"));
  values_.remove(key);
  return Success();
}

Result<Unit> InMemoryPreferences::removeAll(const QStringList& keys) {
  if (failWrites_) return Failure(QStringLiteral("preferencesWriteFailed"));
  for (const auto& k : keys) values_.remove(k);
  return Success();
}

Result<std::shared_ptr<FilePreferences>> FilePreferences::load(const QString& filePath) {
  std::shared_ptr<FilePreferences> store(new FilePreferences(filePath));
  QFile f(filePath);
  if (!f.exists()) return Success(store);
  if (!f.open(QIODevice::ReadOnly)) {
    return Failure(QStringLiteral("Cannot read preferences file: %1").arg(f.errorString()));
  }
  const QByteArray bytes = f.readAll();
  f.close();
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) {
    const QString aside = filePath + QStringLiteral(".corrupt-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // rename refuses an existing target, so an earlier copy set aside is kept and the damaged file
    // stays where it is. Once it has moved, the next load finds no file and starts empty.
    if (!QFile::rename(filePath, aside)) {
      return Failure(QStringLiteral("Preferences file is damaged and could not be moved aside: %1").arg(filePath));
    }
    store->movedAside_ = aside;
    return Failure(QStringLiteral("Preferences file was damaged and has been moved to %1").arg(aside));
  }
  const QJsonObject obj = doc.object();
  for (auto it = obj.begin(); it != obj.end(); ++it) store->values_.insert(it.key(), it.value());
  return Success(store);
}

// The copies waiting for the store's own thread, and the number of the copy
// in the file: every write of the file (either thread) holds `file`.
struct FilePreferences::LaterWrites {
  std::mutex file;
  quint64 written = 0;  // under file
  // The store's thread lets go of this one before it takes file, so a slow write does not block
  // setValueLater.
  std::mutex queue;
  std::condition_variable wake;
  std::optional<std::pair<quint64, QMap<QString, QJsonValue>>> waiting;  // under queue
  bool stopping = false;                                                // under queue
  std::thread thread;
};

FilePreferences::FilePreferences(QString path) : path_(std::move(path)), later_(std::make_unique<LaterWrites>()) {}

FilePreferences::~FilePreferences() {
  {
    // Set under the mutex, or the thread could check the flag, miss the change and sleep through
    // the notify.
    std::lock_guard lock(later_->queue);
    later_->stopping = true;
  }
  later_->wake.notify_one();
  // Only a store that used a Later call has a thread. The join must end before the members go,
  // since the thread works through this.
  if (later_->thread.joinable()) later_->thread.join();
}

Result<Unit> FilePreferences::writeFile(const QMap<QString, QJsonValue>& values, quint64 version) const {
  std::lock_guard lock(later_->file);
  // If the thread has taken copy 5 and setValue writes 6 first, 5 stops here and counts as
  // success.
  if (version <= later_->written) return Success();  // a newer copy is there
  QJsonObject obj;
  for (auto it = values.cbegin(); it != values.cend(); ++it) obj.insert(it.key(), it.value());
  QDir().mkpath(QFileInfo(path_).absolutePath());
  QSaveFile f(path_);
  if (!f.open(QIODevice::WriteOnly)) return Failure(QStringLiteral("preferencesWriteFailed"));
  // QSaveFile remembers a failed write: commit then returns false and the old file stays.
  f.write(QJsonDocument(obj).toJson(QJsonDocument::Indented));
  if (!f.commit()) return Failure(QStringLiteral("preferencesWriteFailed"));
  // Raised only after the commit, so a failed copy 6 does not keep a waiting 5 out.
  later_->written = version;
  return Success();
}

Result<Unit> FilePreferences::writeNewCopy(const QMap<QString, QJsonValue>& next) {
  // Newer than any copy waiting: that one is in it, and is no longer written.
  auto r = writeFile(next, ++version_);
  if (r.isSuccess()) values_ = next;
  return r;
}

void FilePreferences::setValueLater(const QString& key, const QJsonValue& value) {
  // The caller gets no sign of this, and the copy stays unchanged too.
  if (failWrites_) return;
  values_.insert(key, value);
  writeLater();
}

void FilePreferences::removeLater(const QString& key) {
  if (failWrites_) return;
  values_.remove(key);
  writeLater();
}

void FilePreferences::writeLater() {
  {
    std::lock_guard lock(later_->queue);
    // Replaces a copy still waiting: three changes during one slow write cost one more write, of
    // the third.
    later_->waiting.emplace(++version_, values_);
    // Started by the first Later call; the new thread waits for queue until this block ends.
    if (!later_->thread.joinable())
      later_->thread = std::thread([this] {
        std::unique_lock lock(later_->queue);
        for (;;) {
          later_->wake.wait(lock, [this] { return later_->stopping || later_->waiting.has_value(); });
          // Looks at waiting, not stopping: when both are set, the last copy is written first and
          // the next round returns.
          if (!later_->waiting) return;  // stopping, nothing left to write
          auto [version, values] = std::move(*later_->waiting);
          later_->waiting.reset();
          lock.unlock();
          const auto written = writeFile(values, version);
          if (written.isFailure())
            writeLog(LogLevel::warning, QStringLiteral("Preferences not written: ") + written.error().toString());
          values = {};  // freed here, not under the lock
          lock.lock();
        }
      });
  }
  later_->wake.notify_one();
}

Result<Unit> FilePreferences::setValue(const QString& key, const QJsonValue& value) {
  if (failWrites_) return Failure(QStringLiteral("preferencesWriteFailed"));
  auto next = values_;
  next.insert(key, value);
  return writeNewCopy(next);
}

Result<Unit> FilePreferences::remove(const QString& key) { return removeAll({key}); }

Result<Unit> FilePreferences::removeAll(const QStringList& keys) {
  if (failWrites_) return Failure(QStringLiteral("preferencesWriteFailed"));
  auto next = values_;
  // Absent keys are no error; the file is written once either way.
  for (const auto& k : keys) next.remove(k);
  return writeNewCopy(next);
}

QString defaultPreferencesPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/shared_preferences.json");
}

}  // namespace pos
