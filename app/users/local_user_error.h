#pragma once
// The refusals of the local-user logic. A failure carries a LocalUserException
// whose kind names the message shown: "localUserError_" + the kind's name.

#include <QString>
#include <optional>

#include "data/app_exception.h"
#include "data/result.h"

namespace pos {

enum class LocalUserError {
  usernameRequired,
  usernameTaken,
  passwordTooShort,
  weakOwnerPassword,
  invalidCredentials,
  userDisabled,
  userNotFound,
  lastOwner,
  recoveryUnavailable,
  invalidRecoveryCode,
  managedOnComputer,
  storeNameTaken,
};

const ErrorKindTable& errorKindTable(LocalUserError);
QString localUserErrorName(LocalUserError kind);
std::optional<LocalUserError> localUserErrorFromName(const QString& name);
// "localUserError_" + the kind's name.
QString localUserErrorMessageKey(LocalUserError kind);

class LocalUserException : public AppException {
 public:
  static inline const QString kClassName = QStringLiteral("LocalUserException");
  explicit LocalUserException(LocalUserError kind) : AppException(kind), kind_(kind) {}
  LocalUserError kind() const { return kind_; }

 private:
  LocalUserError kind_;
};

inline Error localUserError(LocalUserError kind) { return Error::of(kind); }
inline bool isLocalUserError(const Error& e, LocalUserError kind) { return e.is(kind); }

}  // namespace pos
