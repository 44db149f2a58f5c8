/*
 * Translates the sign-in service's code names into CloudAuthCode values and builds errors and
 * exceptions from them. Both lookups and error texts rest on one table, and a name it lacks
 * becomes other.
 */
#include "cloud/cloud_auth.h"

namespace pos {

namespace {
// Rows must stay in the order of the CloudAuthCode enum, since a row's position is cast to the
// enum: "weak-password" is row 9 counting from 0, as is weakPassword.
constexpr ErrorKindText kCloudAuthTexts[] = {
    {"wrong-password", "cloudAuthError_wrongPassword"},
    {"invalid-credential", "cloudAuthError_wrongPassword"},
    {"invalid-login-credentials", "cloudAuthError_wrongPassword"},
    {"network-request-failed", "cloudAuthError_network"},
    {"too-many-requests", "cloudAuthError_tooMany"},
    {"user-not-found", "cloudAuthError_userNotFound"},
    {"no-current-user", "cloudAuthError_signInAgain"},
    {"email-already-in-use", "cloudAuthError_emailInUse"},
    {"invalid-email", "cloudAuthError_invalidEmail"},
    {"weak-password", "cloudAuthError_weakPassword"},
    {"requires-recent-login", "cloudAuthError_signInAgain"},
    {"invalid-verification-code", "cloudAuthError_wrongCode"},
    {"provider-already-linked", "cloudAuthError_other"},
    {"user-disabled", "cloudAuthError_userDisabled"},
    {"user-token-expired", "cloudAuthError_signInAgain"},
    {"internal-error", "cloudAuthError_other"},
    {"verification-failed", "cloudAuthError_other"},
    {"user-mismatch", "cloudAuthError_other"},
    {"invalid-phone-number", "cloudAuthError_other"},
    {"other", "cloudAuthError_other"},
};
constexpr ErrorKindTable kCloudAuthCodes{"CloudAuthException", kCloudAuthTexts};
}  // namespace

const ErrorKindTable& errorKindTable(CloudAuthCode) { return kCloudAuthCodes; }

CloudAuthCode cloudAuthCodeFromName(const QString& wireCode) {
  const int code = kCloudAuthCodes.codeOf(wireCode);
  return code < 0 ? CloudAuthCode::other : static_cast<CloudAuthCode>(code);
}

Error cloudAuthError(const QString& wireCode, const QString& message) {
  Error e = Error::of(cloudAuthCodeFromName(wireCode), message);
  // Keeps the name as received, so an unknown "some-code" reads as other but can still be told
  // apart in the log.
  e.kind = wireCode;
  return e;
}

// Names are compared through their codes, so a name outside the table matches an error whose code
// is other.
bool isCloudAuthError(const Error& e, const QString& wireCode) { return e.is(cloudAuthCodeFromName(wireCode)); }

CloudAuthException::CloudAuthException(const QString& wireCode, const QString& message)
    : AppException(kClassName, wireCode, message, &kCloudAuthCodes, static_cast<int>(cloudAuthCodeFromName(wireCode))) {
}

}  // namespace pos
