#pragma once
// The cloud platform's file storage as the application uses it: store images
// under "stores/<user id>/user_photos/". Calls block until the service answers;
// failures are CloudException codes ("unavailable", "object-not-found",
// "permission-denied", "invalid-argument"). UI thread only.

#include <QString>
#include <QStringList>

#include "data/result.h"

namespace pos {

struct CloudStorageListing {
  QStringList files;    // full paths
  QStringList folders;  // full paths of the sub-folders directly below
};

class CloudFileStorage {
 public:
  virtual ~CloudFileStorage() = default;

  // Uploads a local file, waits for the end of the upload and gives the
  // file's download address.
  virtual Result<QString> putFile(const QString& path, const QString& localFile, const QString& contentType) = 0;
  // Everything directly under a folder path.
  virtual Result<CloudStorageListing> listAll(const QString& folder) = 0;
  virtual Result<Unit> deleteFile(const QString& path) = 0;
};

// "stores/<uid>/user_photos"
QString userPhotosFolder(const QString& uid);
// "stores/<uid>/user_photos/UserImage_<ms>.jpg"
QString userPhotoPath(const QString& uid, qint64 epochMillis);
inline const QString kJpegContentType = QStringLiteral("image/jpeg");

}  // namespace pos
