/*
 * Links each refusal to its name and its message key through one constant table, and converts
 * between kind and name in both directions. The kind's number is the position in the table, so the
 * order of the rows carries meaning.
 */
#include "users/local_user_error.h"

namespace pos {
namespace {
// The text is made from the identifier itself: usernameTaken gives "usernameTaken" and
// "localUserError_usernameTaken".
#define VYK_USER_KIND(name) \
  { #name, "localUserError_" #name }
// The rows must follow the order of the enum; usernameTaken is 1 in both.
constexpr ErrorKindText kLocalUserErrorTexts[] = {
    VYK_USER_KIND(usernameRequired),    VYK_USER_KIND(usernameTaken),      VYK_USER_KIND(passwordTooShort),
    VYK_USER_KIND(weakOwnerPassword),   VYK_USER_KIND(invalidCredentials), VYK_USER_KIND(userDisabled),
    VYK_USER_KIND(userNotFound),        VYK_USER_KIND(lastOwner),          VYK_USER_KIND(recoveryUnavailable),
    VYK_USER_KIND(invalidRecoveryCode), VYK_USER_KIND(managedOnComputer),  VYK_USER_KIND(storeNameTaken),
};
#undef VYK_USER_KIND
constexpr ErrorKindTable kLocalUserErrors{"LocalUserException", kLocalUserErrorTexts};
}  // namespace

// The argument only selects the overload by its type; its value is not used.
const ErrorKindTable& errorKindTable(LocalUserError) { return kLocalUserErrors; }

QString localUserErrorName(LocalUserError kind) { return kLocalUserErrors.nameOf(static_cast<int>(kind)); }

std::optional<LocalUserError> localUserErrorFromName(const QString& name) {
  const int code = kLocalUserErrors.codeOf(name);
  // A negative code means an unknown name and must not be cast to a kind.
  if (code < 0) return std::nullopt;
  return static_cast<LocalUserError>(code);
}

QString localUserErrorMessageKey(LocalUserError kind) { return kLocalUserErrors.keyOf(static_cast<int>(kind)); }

}  // namespace pos
