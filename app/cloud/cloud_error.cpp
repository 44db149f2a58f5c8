#include "cloud/cloud_error.h"

namespace pos {

QString cloudErrorCode(const Error& error) {
  return error.className == CloudException::kClassName ? error.kind : QString();
}

bool isCloudError(const Error& error, const QString& code) {
  return error.className == CloudException::kClassName && error.kind == code;
}

Error cloudError(const QString& code, const QString& message) {
  return Error{CloudException::kClassName, code, message};
}

bool isPassingCloudError(const Error& error) {
  for (const QString& code : {cloud_code::kUnavailable, cloud_code::kDeadlineExceeded, cloud_code::kUnknown,
                              cloud_code::kInternal, cloud_code::kResourceExhausted, cloud_code::kAborted})
    if (isCloudError(error, code)) return true;
  return false;
}

Error noCloudInstalledError() {
  return cloudError(cloud_code::kUnavailable, QStringLiteral("No cloud database is installed."));
}

}  // namespace pos
