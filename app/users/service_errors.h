#pragma once
// Error values of this subsystem that screens turn into messages: a service
// error carries its own translation key; the biometric errors name why
// fingerprint sign-in did not happen (data/biometric_error.h).

#include <QString>

#include "data/app_exception.h"
#include "data/biometric_error.h"
#include "data/result.h"

namespace pos {

// A refusal whose kind is the translation key of its message.
inline Error serviceError(const QString& key) { return Error{QStringLiteral("TextKeyException"), key, {}}; }
inline bool isServiceError(const Error& e, const QString& key) { return e.is(QStringLiteral("TextKeyException"), key); }

inline Error biometricUnavailable() { return biometricError(BiometricError::unavailable); }
inline Error biometricCancelled() { return biometricError(BiometricError::cancelled); }

// A cloud-only operation asked outside its mode; shown through its code.
inline Error cloudTransferError(const QString& code) {
  return Error{QStringLiteral("CloudTransferException"), code, {}};
}

}  // namespace pos
