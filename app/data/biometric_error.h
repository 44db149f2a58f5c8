#pragma once
// Why a fingerprint sign-in did not happen. The session raises it, the shared
// feedback shows it; both sit above this folder, so the kind lives here.

#include <QString>
#include <optional>

#include "data/app_exception.h"
#include "data/result.h"

namespace pos {

enum class BiometricError { unavailable, cancelled };

inline const QString kBiometricExceptionClass = QStringLiteral("BiometricException");

// The kind's name as errors carry it: "unavailable", "cancelled".
QString biometricErrorName(BiometricError kind);
// The translation key of its message: "biometricUnavailable", "biometricCancelled".
QString biometricErrorKey(BiometricError kind);
// The kind of an error of class "BiometricException"; none for any other error.
std::optional<BiometricError> biometricErrorOf(const Error& error);

class BiometricException : public AppException {
 public:
  explicit BiometricException(BiometricError kind)
      : AppException(kBiometricExceptionClass, biometricErrorName(kind)), kind_(kind) {}
  BiometricError kind() const { return kind_; }

 private:
  BiometricError kind_;
};

inline Error biometricError(BiometricError kind) { return Error::fromException(BiometricException(kind)); }

}  // namespace pos
