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

Error noCloudInstalledError() {
  return cloudError(cloud_code::kUnavailable, QStringLiteral("No cloud database is installed."));
}

}  // namespace pos
