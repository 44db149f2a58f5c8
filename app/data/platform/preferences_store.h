#pragma once
// The app's key-value preferences: an in-memory copy answered at once, and a
// JSON file that every write replaces atomically (temporary file, then rename,
// after the bytes reach the disk).
// A file that cannot be parsed is moved aside and reported, never silently
// replaced. Values are JSON values; 64-bit integers survive exactly.

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "data/result.h"

namespace pos {

class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;

  virtual std::optional<QJsonValue> value(const QString& key) const = 0;
  virtual QStringList keys() const = 0;
  // Updates the copy, then the backing file. A failure leaves the copy as it was.
  virtual Result<Unit> setValue(const QString& key, const QJsonValue& value) = 0;
  virtual Result<Unit> remove(const QString& key) = 0;
  // Removes many keys in one write.
  virtual Result<Unit> removeAll(const QStringList& keys) = 0;
  // For a value the program can do without after a crash (a device's last
  // contact, the open carts), set on the UI thread many times a day: the copy now, the file
  // written off the caller's thread, so a busy disk's flush (hundreds of
  // milliseconds) never holds the caller. A failure of that write is logged;
  // the copy keeps the value and the next write of the file takes it along.
  virtual void setValueLater(const QString& key, const QJsonValue& value) { (void)setValue(key, value); }
  virtual void removeLater(const QString& key) { (void)remove(key); }

  bool contains(const QString& key) const { return value(key).has_value(); }
  // Typed reads: none when absent or of another JSON type.
  std::optional<QString> getString(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;
  Result<Unit> setString(const QString& key, const QString& v) { return setValue(key, QJsonValue(v)); }
  Result<Unit> setInt(const QString& key, qint64 v) { return setValue(key, QJsonValue(v)); }
  Result<Unit> setBool(const QString& key, bool v) { return setValue(key, QJsonValue(v)); }
  Result<Unit> setDouble(const QString& key, double v) { return setValue(key, QJsonValue(v)); }
  Result<Unit> setStringList(const QString& key, const QStringList& v);
};

class InMemoryPreferences : public PreferencesStore {
 public:
  std::optional<QJsonValue> value(const QString& key) const override;
  QStringList keys() const override { return values_.keys(); }
  Result<Unit> setValue(const QString& key, const QJsonValue& value) override;
  Result<Unit> remove(const QString& key) override;
  Result<Unit> removeAll(const QStringList& keys) override;
  // Makes the next writes fail (for tests of failure paths).
  void setFailWrites(bool fail) { failWrites_ = fail; }

 protected:
  QMap<QString, QJsonValue> values_;
  bool failWrites_ = false;
};

class FilePreferences : public InMemoryPreferences {
 public:
  // Writes what setValueLater left waiting before it goes.
  ~FilePreferences() override;
  // Loads the file. A missing file is an empty store. An unparsable one is
  // renamed to "<name>.corrupt-<time>" and the load reports it as a Failure,
  // after which the store is usable and empty.
  static Result<std::shared_ptr<FilePreferences>> load(const QString& filePath);
  Result<Unit> setValue(const QString& key, const QJsonValue& value) override;
  Result<Unit> remove(const QString& key) override;
  Result<Unit> removeAll(const QStringList& keys) override;
  // On a thread of the store's own, one write at a time, the newest copy
  // only. A write of setValue's that comes meanwhile is never undone by an
  // older copy written after it.
  void setValueLater(const QString& key, const QJsonValue& value) override;
  void removeLater(const QString& key) override;
  const QString& filePath() const { return path_; }
  // Set when the load found a damaged file and moved it aside.
  const QString& movedAsidePath() const { return movedAside_; }

 private:
  struct LaterWrites;
  explicit FilePreferences(QString path);
  // Writes the copy numbered `version` (each change of the copy gets the next
  // number) unless a newer one is in the file already.
  Result<Unit> writeFile(const QMap<QString, QJsonValue>& values, quint64 version) const;
  Result<Unit> writeNewCopy(const QMap<QString, QJsonValue>& next);
  // Hands the copy as it is now to the store's thread.
  void writeLater();
  QString path_;
  QString movedAside_;
  quint64 version_ = 0;
  std::unique_ptr<LaterWrites> later_;
};

// The default file: "shared_preferences.json" in the application-data folder.
QString defaultPreferencesPath();

}  // namespace pos
