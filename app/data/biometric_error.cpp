#include "data/biometric_error.h"

namespace pos {

namespace {
struct BiometricErrorText {
  BiometricError kind;
  const char* name;
  const char* key;
};
constexpr BiometricErrorText kBiometricErrorTexts[] = {
    {BiometricError::unavailable, "unavailable", "biometricUnavailable"},
    {BiometricError::cancelled, "cancelled", "biometricCancelled"},
};
}  // namespace

QString biometricErrorName(BiometricError kind) {
  for (const auto& t : kBiometricErrorTexts)
    if (t.kind == kind) return QString::fromLatin1(t.name);
  return {};
}

QString biometricErrorKey(BiometricError kind) {
  for (const auto& t : kBiometricErrorTexts)
    if (t.kind == kind) return QString::fromLatin1(t.key);
  return {};
}

std::optional<BiometricError> biometricErrorOf(const Error& error) {
  if (error.className != kBiometricExceptionClass) return std::nullopt;
  for (const auto& t : kBiometricErrorTexts)
    if (error.kind == QLatin1String(t.name)) return t.kind;
  return std::nullopt;
}

}  // namespace pos
