#pragma once
// What the application obtains from the cloud clients beside the document
// database: the signed-in cloud user as the application's User entity, and
// the account photo upload into "stores/<uid>/user_photos". UI thread only.

#include <functional>
#include <optional>

#include "cloud/cloud_auth.h"
#include "cloud/cloud_file_storage.h"
#include "data/entities/user.h"
#include "data/result.h"

namespace pos {

class NetworkMonitor;

inline const QString kNotSignedIn = QStringLiteral("notSignedIn");

class UserImageRemoteDataSource {
 public:
  using UidFn = std::function<std::optional<QString>()>;
  UserImageRemoteDataSource(CloudFileStorage& storage, UidFn currentUid);
  // Only while a cloud user with a non-empty id is signed in.
  std::optional<QString> userPhotosFolder() const;
  // Uploads a JPEG as "UserImage_<ms>.jpg"; the download address.
  Result<QString> uploadUserPhoto(const QString& localFile, qint64 epochMillis);

 private:
  CloudFileStorage& storage_;
  UidFn currentUid_;
};

class UserImageRepositoryImpl {
 public:
  UserImageRepositoryImpl(std::function<bool()> isConnected, UserImageRemoteDataSource& source);
  // Fails with "notSignedIn" without a cloud user, "unavailable" offline.
  Result<QString> uploadProfileImage(const QString& localFile);

 private:
  std::function<bool()> isConnected_;
  UserImageRemoteDataSource& source_;
};

// The current cloud user, reloaded from the service, as the store account
// (none when nobody is signed in); a failure carries the service's error.
Result<std::optional<User>> getCurrentCloudUser(CloudAuth& auth);
User userFromCloudUser(const CloudUser& user);

}  // namespace pos
