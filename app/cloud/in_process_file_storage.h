#pragma once
// In-process file storage for tests and development: files kept in memory,
// download addresses of the form "inprocess-storage://<path>?token=<hex>".

#include <QHash>
#include <QString>
#include <optional>

#include "cloud/cloud_file_storage.h"

namespace pos {

class InProcessFileStorage : public CloudFileStorage {
 public:
  struct StoredFile {
    QByteArray bytes;
    QString contentType;
    QString token;
  };

  Result<QString> putFile(const QString& path, const QString& localFile, const QString& contentType) override;
  Result<CloudStorageListing> listAll(const QString& folder) override;
  Result<Unit> deleteFile(const QString& path) override;

  void setReachable(bool reachable) { reachable_ = reachable; }
  // The next call fails with this CloudException code.
  void failNext(const QString& code) { nextFailure_ = code; }
  std::optional<StoredFile> file(const QString& path) const;
  // The stored bytes behind a download address given out earlier.
  std::optional<QByteArray> download(const QString& url) const;

 private:
  std::optional<Error> precheck(const QString& path);
  QHash<QString, StoredFile> files_;
  bool reachable_ = true;
  QString nextFailure_;
};

}  // namespace pos
