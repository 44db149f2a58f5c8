/*
 * Draws a fresh recovery code, groups it with dashes for reading, and reduces typed input to bare
 * capitals and digits, so that normalizing a formatted code gives back the generated one.
 */
#include "users/recovery_code.h"

#include "data/platform/clock.h"

namespace pos {

QString generateRecoveryCode() {
  // The terminating null is left out, leaving 31 drawable characters.
  constexpr int n = sizeof(kRecoveryAlphabet) - 1;
  QString code;
  code.reserve(kRecoveryCodeLength);
  for (int i = 0; i < kRecoveryCodeLength; ++i) code += QLatin1Char(kRecoveryAlphabet[appRandom().uniform(n)]);
  return code;
}

QString formatRecoveryCode(const QString& code) {
  QString out;
  for (int i = 0; i < code.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += QLatin1Char('-');
    out += code.at(i);
  }
  return out;
}

QString normalizeRecoveryCode(const QString& typed) {
  QString out;
  for (QChar c : typed.toUpper()) {
    const char16_t u = c.unicode();
    if ((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')) out += c;
  }
  return out;
}

}  // namespace pos
