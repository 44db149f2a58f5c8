#pragma once
// Errors of the cloud platform. Each carries a code (the kind) and a message;
// a Failure made from one prints as "CloudException(code)" and callers test the
// code with isCloudError.

#include <QString>

#include "data/app_exception.h"
#include "data/result.h"

namespace pos {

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
  explicit CloudException(const QString& code, const QString& message = {}) : AppException(kClassName, code, message) {}
  const QString& code() const { return kindName(); }
};

// The code of a cloud error, empty for any other error.
QString cloudErrorCode(const Error& error);
bool isCloudError(const Error& error, const QString& code);
Error cloudError(const QString& code, const QString& message = {});
// A failure that may pass by itself (unreachable, time-out, lost answer,
// server fault, too many requests, contention): worth trying again later.
bool isPassingCloudError(const Error& error);
// The "unavailable" error of a program built without a cloud database.
Error noCloudInstalledError();

}  // namespace pos
