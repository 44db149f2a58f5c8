#pragma once
// Errors of the cloud platform. Each carries a code (the kind) and a message;
// a Failure made from one prints as "CloudException(code)" and callers test the
// code with isCloudError. Codes from the wire are read into the enum here.

#include <QString>
#include <optional>

#include "data/app_exception.h"
#include "data/result.h"

namespace pos {

// The cloud's status codes; names as the platform writes them
// ("permission-denied"). A code this program does not know reads as unknown.
enum class CloudCode {
  permissionDenied,
  unavailable,
  notFound,
  aborted,
  deadlineExceeded,
  invalidArgument,
  alreadyExists,
  failedPrecondition,
  unauthenticated,
  resourceExhausted,
  internal,
  unknown,
  objectNotFound,  // the file storage's "object-not-found"
  cancelled,
  unrecognized,  // a name this program does not know (its text kept for the log)
};
const ErrorKindTable& errorKindTable(CloudCode);
// The code of a name from the wire; unrecognized for a name not in the table.
CloudCode cloudCodeFromName(const QString& name);

// The codes' names as the wire and the stand-ins write them.
namespace cloud_code {
inline const QString kPermissionDenied = QStringLiteral("permission-denied");
inline const QString kUnavailable = QStringLiteral("unavailable");
inline const QString kNotFound = QStringLiteral("not-found");
inline const QString kAborted = QStringLiteral("aborted");
inline const QString kDeadlineExceeded = QStringLiteral("deadline-exceeded");
inline const QString kInvalidArgument = QStringLiteral("invalid-argument");
inline const QString kAlreadyExists = QStringLiteral("already-exists");
inline const QString kFailedPrecondition = QStringLiteral("failed-precondition");
inline const QString kUnauthenticated = QStringLiteral("unauthenticated");
inline const QString kResourceExhausted = QStringLiteral("resource-exhausted");
inline const QString kInternal = QStringLiteral("internal");
inline const QString kUnknown = QStringLiteral("unknown");
}  // namespace cloud_code

class CloudException : public AppException {
 public:
  static inline const QString kClassName = QStringLiteral("CloudException");
  explicit CloudException(CloudCode code, const QString& message = {}) : AppException(code, message) {}
  // A code as the wire names it; a name not in the table keeps its text for
  // the log and reads as unrecognized.
  explicit CloudException(const QString& wireCode, const QString& message = {});
};

// The code of a cloud error; none for any other error.
std::optional<CloudCode> cloudErrorCode(const Error& error);
bool isCloudError(const Error& error, CloudCode code);
// The same for a code given by its wire name (cloud_code::k...): the name is
// read into its kind, the error's kind compared.
bool isCloudError(const Error& error, const QString& wireCode);
Error cloudError(CloudCode code, const QString& message = {});
// The same for a code as the wire names it (see CloudException).
Error cloudError(const QString& wireCode, const QString& message = {});
// A failure that may pass by itself (unreachable, time-out, lost answer,
// server fault, too many requests, contention): worth trying again later.
bool isPassingCloudError(const Error& error);
// The "unavailable" error of a program built without a cloud database.
Error noCloudInstalledError();

}  // namespace pos
