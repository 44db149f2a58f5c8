#pragma once
// Why a fingerprint sign-in did not happen. The session raises it, the shared
// feedback shows it; both sit above this folder, so the kind lives here.

#include <QString>
#include <optional>

#include "data/app_exception.h"
#include "data/result.h"

namespace pos {

enum class BiometricError { unavailable, cancelled };
// Names "unavailable", "cancelled"; sentences "biometricUnavailable", "biometricCancelled".
const ErrorKindTable& errorKindTable(BiometricError);

class BiometricException : public AppException {
 public:
  explicit BiometricException(BiometricError kind) : AppException(kind), kind_(kind) {}
  BiometricError kind() const { return kind_; }

 private:
  BiometricError kind_;
};

inline Error biometricError(BiometricError kind) { return Error::of(kind); }

}  // namespace pos
