#pragma once
// The store's recovery code: 12 characters from an alphabet without look-alike
// letters and digits, shown once as XXXX-XXXX-XXXX and kept only as a hash.

#include <QString>

namespace pos {

inline constexpr char kRecoveryAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
inline constexpr int kRecoveryCodeLength = 12;

// Each character drawn uniformly (rejection sampling) from the app's random source.
QString generateRecoveryCode();
// A "-" before every fourth character after the first.
QString formatRecoveryCode(const QString& code);
// Upper-cased, then everything that is not A-Z or 0-9 removed.
QString normalizeRecoveryCode(const QString& typed);

}  // namespace pos
