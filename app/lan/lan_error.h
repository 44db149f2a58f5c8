#pragma once
// The one failure type of LAN client calls. Screens show the translation of
// "lanError_" followed by the kind's name.

#include <QString>
#include <optional>

#include "data/app_exception.h"
#include "data/result.h"

namespace pos {

enum class LanError {
  unauthorized,
  badResponse,
  untrustedHost,
  schemaMismatch,
  differentStore,
  notHosting,
  unreachable,
  busy,
  storeDeleted,
  tooManyAttempts,
  rejected,
  pairingClosed,
  invalidCode,
  invalidPassword,
  updateComputer,
  updateThisDevice,
};

// Sentences "lanError_" + the kind's name.
const ErrorKindTable& errorKindTable(LanError);
QString lanErrorName(LanError kind);
std::optional<LanError> lanErrorFromName(const QString& name);

// Why this computer could not start sharing; sentences "lanHostError_" + name.
enum class LanHostError { noFreePort, identityUnreadable };
const ErrorKindTable& errorKindTable(LanHostError);

class LanException : public AppException {
 public:
  explicit LanException(LanError kind, QString detail = {});
  LanError kind() const { return kind_; }
  // "LanException(kind)" or "LanException(kind: detail)".
  QString text() const;

 private:
  LanError kind_;
};

// The error a Failure carries for a LAN failure (class "LanException").
Error lanError(LanError kind, const QString& detail = {});
// The kind of a failure that holds a LAN error; none for any other error.
std::optional<LanError> lanErrorOf(const Error& error);

}  // namespace pos
