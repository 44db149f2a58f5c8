#include "users/local_user_error.h"

#include <array>

namespace pos {
namespace {
struct Named {
  LocalUserError kind;
  const char* name;
};
constexpr std::array<Named, 12> kNames{{
    {LocalUserError::usernameRequired, "usernameRequired"},
    {LocalUserError::usernameTaken, "usernameTaken"},
    {LocalUserError::passwordTooShort, "passwordTooShort"},
    {LocalUserError::weakOwnerPassword, "weakOwnerPassword"},
    {LocalUserError::invalidCredentials, "invalidCredentials"},
    {LocalUserError::userDisabled, "userDisabled"},
    {LocalUserError::userNotFound, "userNotFound"},
    {LocalUserError::lastOwner, "lastOwner"},
    {LocalUserError::recoveryUnavailable, "recoveryUnavailable"},
    {LocalUserError::invalidRecoveryCode, "invalidRecoveryCode"},
    {LocalUserError::managedOnComputer, "managedOnComputer"},
    {LocalUserError::storeNameTaken, "storeNameTaken"},
}};
}  // namespace

QString localUserErrorName(LocalUserError kind) {
  for (const auto& n : kNames)
    if (n.kind == kind) return QString::fromLatin1(n.name);
  return {};
}

std::optional<LocalUserError> localUserErrorFromName(const QString& name) {
  for (const auto& n : kNames)
    if (name == QLatin1String(n.name)) return n.kind;
  return std::nullopt;
}

QString localUserErrorMessageKey(LocalUserError kind) {
  return QStringLiteral("localUserError_") + localUserErrorName(kind);
}

}  // namespace pos
