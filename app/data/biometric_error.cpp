/*
 * Gives BiometricError its constant text table, which AppException's constructor finds by
 * overload.
 */
#include "data/biometric_error.h"

namespace pos {

namespace {
// Rows keep the enum's order: unavailable 0, cancelled 1.
constexpr ErrorKindText kBiometricErrorTexts[] = {
    {"unavailable", "biometricUnavailable"},
    {"cancelled", "biometricCancelled"},
};
constexpr ErrorKindTable kBiometricErrors{"BiometricException", kBiometricErrorTexts};
}  // namespace

const ErrorKindTable& errorKindTable(BiometricError) { return kBiometricErrors; }

}  // namespace pos
