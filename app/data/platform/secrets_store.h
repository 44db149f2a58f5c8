#pragma once
// Secrets (permits, device tokens, private keys) never go to the preferences
// file. They live behind this interface; on Linux in a JSON file of our own
// that only the user may read (mode 0600).

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

#include "data/result.h"

namespace pos {

class SecretsStore {
 public:
  virtual ~SecretsStore() = default;
  virtual std::optional<QByteArray> read(const QString& key) const = 0;
  virtual Result<Unit> write(const QString& key, const QByteArray& secret) = 0;
  virtual Result<Unit> remove(const QString& key) = 0;
};

class InMemorySecrets : public SecretsStore {
 public:
  std::optional<QByteArray> read(const QString& key) const override;
  Result<Unit> write(const QString& key, const QByteArray& secret) override;
  Result<Unit> remove(const QString& key) override;

 private:
  QMap<QString, QByteArray> values_;
};

class FileSecrets : public SecretsStore {
 public:
  explicit FileSecrets(QString filePath);
  std::optional<QByteArray> read(const QString& key) const override;
  Result<Unit> write(const QString& key, const QByteArray& secret) override;
  Result<Unit> remove(const QString& key) override;
  // Where a damaged file was moved (empty when none was): it is kept for
  // recovery, never overwritten.
  QString movedAside() const { return movedAside_; }

 private:
  // None when the file cannot be read, or is damaged and cannot be moved aside:
  // writes then refuse rather than replace it.
  std::optional<QMap<QString, QByteArray>> load() const;
  Result<Unit> save(const QMap<QString, QByteArray>& values) const;
  QString path_;
  mutable QString movedAside_;
};

// "secrets.json" in the application-data folder.
QString defaultSecretsPath();

}  // namespace pos
