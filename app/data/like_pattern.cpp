/*
 * Builds LIKE patterns that match typed text literally; blank text gives "%%" or "%", which match
 * any text.
 */
#include "data/like_pattern.h"

namespace pos {

QString escapeLikeText(const QString& text) {
  QString e = text;
  // Backslash first: done last, it would double those added below, turning 50% into 50\\%.
  e.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  e.replace(QLatin1Char('%'), QStringLiteral("\\%"));
  e.replace(QLatin1Char('_'), QStringLiteral("\\_"));
  return e;
}

QString containsPattern(const QString& text) {
  return QLatin1Char('%') + escapeLikeText(text.trimmed()) + QLatin1Char('%');
}

QString prefixPattern(const QString& text) { return escapeLikeText(text.trimmed()) + QLatin1Char('%'); }

}  // namespace pos
