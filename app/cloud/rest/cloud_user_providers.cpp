/*
 * Joins the cloud sign-in and file storage to the application's own user and photo operations. An
 * upload passes from the repository, which checks sign-in and connection, to the data source,
 * which builds the path from the current uid and hands the file to storage. The uid is asked for
 * at each call and not kept, so a change of user takes effect at once.
 */
#include "cloud/rest/cloud_user_providers.h"

#include "cloud/cloud_error.h"
#include "data/platform/clock.h"

namespace pos {
namespace {
// An empty text from the cloud becomes "no value" in the user model.
std::optional<QString> textOrNone(const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); }
}  // namespace

UserImageRemoteDataSource::UserImageRemoteDataSource(CloudFileStorage& storage, UidFn currentUid)
    : storage_(storage), currentUid_(std::move(currentUid)) {}

std::optional<QString> UserImageRemoteDataSource::userPhotosFolder() const {
  const auto uid = currentUid_ ? currentUid_() : std::nullopt;
  if (!uid || uid->isEmpty()) return std::nullopt;
  return pos::userPhotosFolder(*uid);
}

Result<QString> UserImageRemoteDataSource::uploadUserPhoto(const QString& localFile, qint64 epochMillis) {
  const auto uid = currentUid_ ? currentUid_() : std::nullopt;
  if (!uid || uid->isEmpty()) return Failure(kNotSignedIn);
  return storage_.putFile(userPhotoPath(*uid, epochMillis), localFile, kJpegContentType);
}

UserImageRepositoryImpl::UserImageRepositoryImpl(std::function<bool()> isConnected, UserImageRemoteDataSource& source)
    : isConnected_(std::move(isConnected)), source_(source) {}

Result<QString> UserImageRepositoryImpl::uploadProfileImage(const QString& localFile) {
  // Sign-in is tested first, so a signed-out user who is also offline gets "notSignedIn".
  if (!source_.userPhotosFolder()) return Failure(kNotSignedIn);
  // Without a connection callback the device counts as connected.
  if (isConnected_ && !isConnected_())
    return Failure(cloudError(cloud_code::kUnavailable, QStringLiteral("No internet connection.")));
  return source_.uploadUserPhoto(localFile, appClock().nowMillis());
}

User userFromCloudUser(const CloudUser& u) {
  UserModel m;
  m.id = u.uid;
  m.email = textOrNone(u.email);
  m.phone = textOrNone(u.phoneNumber);
  m.name = textOrNone(u.displayName);
  m.imageUrl = textOrNone(u.photoUrl);
  return User::fromModel(m);
}

Result<std::optional<User>> getCurrentCloudUser(CloudAuth& auth) {
  if (!auth.currentUser()) return Success(std::optional<User>());
  const auto reloaded = auth.reload();
  if (reloaded.isFailure()) return Failure(reloaded.error());
  // Read again after the reload, so the User is built from the refreshed record; a user gone by
  // then counts as nobody signed in.
  const auto now = auth.currentUser();
  if (!now) return Success(std::optional<User>());
  return Success(std::optional<User>(userFromCloudUser(*now)));
}

}  // namespace pos
