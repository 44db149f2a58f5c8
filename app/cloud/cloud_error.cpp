/*
 * Turns status names from the cloud into CloudCode values and back into errors that carry both.
 * One table, kCloudCodes, serves every direction: it gives a name its code and a code its name and
 * the text key shown to a person. Errors and exceptions made from a wire name keep that name,
 * while tests compare the code it reads as.
 */
#include "cloud/cloud_error.h"

namespace pos {

namespace {
// The sentences a person reads; the codes a person cannot cause share one.
constexpr ErrorKindText kCloudCodeTexts[] = {
    {"permission-denied", "cloudError_denied"},
    {"unavailable", "cloudError_unreachable"},
    {"not-found", "cloudError_notFound"},
    {"aborted", "cloudError_busy"},
    {"deadline-exceeded", "cloudError_unreachable"},
    {"invalid-argument", "cloudError_other"},
    {"already-exists", "cloudError_other"},
    {"failed-precondition", "cloudError_other"},
    {"unauthenticated", "cloudError_denied"},
    {"resource-exhausted", "cloudError_busy"},
    {"internal", "cloudError_other"},
    {"unknown", "cloudError_other"},
    {"object-not-found", "cloudError_notFound"},
    {"cancelled", "cloudError_other"},
    {"unrecognized", "cloudError_other"},
};
// The rows above stand in the order of CloudCode, because cloudCodeFromName casts the number found
// here straight to the enum: "aborted" is row 3 and CloudCode::aborted is 3. A new code needs its
// row at the same place.
constexpr ErrorKindTable kCloudCodes{"CloudException", kCloudCodeTexts};

// An error of a wire code: the enum's kind, the wire's own name kept.
Error wireError(const QString& wireCode, const QString& message) {
  Error e = Error::of(cloudCodeFromName(wireCode), message);
  // Set after Error::of, which knows only the enum: a name outside the table is unrecognized by
  // code but still readable in the error.
  e.kind = wireCode;
  return e;
}
}  // namespace

const ErrorKindTable& errorKindTable(CloudCode) { return kCloudCodes; }

CloudCode cloudCodeFromName(const QString& name) {
  const int code = kCloudCodes.codeOf(name);
  return code < 0 ? CloudCode::unrecognized : static_cast<CloudCode>(code);
}

CloudException::CloudException(const QString& wireCode, const QString& message)
    : AppException(kClassName, wireCode, message, &kCloudCodes, static_cast<int>(cloudCodeFromName(wireCode))) {}

std::optional<CloudCode> cloudErrorCode(const Error& error) { return error.kindOf<CloudCode>(); }

bool isCloudError(const Error& error, CloudCode code) { return error.is(code); }

bool isCloudError(const Error& error, const QString& wireCode) { return error.is(cloudCodeFromName(wireCode)); }

Error cloudError(CloudCode code, const QString& message) { return Error::of(code, message); }

Error cloudError(const QString& wireCode, const QString& message) { return wireError(wireCode, message); }

// An error that is not the cloud's gives false, and so does an unrecognized code, so neither is
// taken for worth a retry.
bool isPassingCloudError(const Error& error) {
  const auto code = cloudErrorCode(error);
  if (!code) return false;
  switch (*code) {
    case CloudCode::unavailable:
    case CloudCode::deadlineExceeded:
    case CloudCode::unknown:
    case CloudCode::internal:
    case CloudCode::resourceExhausted:
    case CloudCode::aborted: return true;
    default: return false;
  }
}

// Since unavailable counts as passing, isPassingCloudError is true for this error too.
Error noCloudInstalledError() {
  return cloudError(CloudCode::unavailable, QStringLiteral("No cloud database is installed."));
}

}  // namespace pos
