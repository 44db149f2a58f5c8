/*
 * Turns an Error into a sentence for the user and sends its technical text to the log.
 * failureSentence translates the key from failureSentenceKeyOr, which logs first and then takes
 * the error's own key or the caller's fallback.
 */
#include "shell/i18n/failure_text.h"

#include "data/platform/log.h"
#include "shell/i18n/translate.h"

namespace pos {

std::optional<QString> failureSentenceKey(const Error& error) {
  // translate returns an unknown key unchanged, which is how a key without any text is recognised
  // below.
  const std::optional<QString> key = error.textKey();
  // A kind whose key is missing from the tables gets the caller's fallback.
  if (!key || translate(*key) == *key) return std::nullopt;
  return key;
}

QString failureSentenceKeyOr(const Error& error, const char* fallbackKey, const QString& where) {
  QString detail = error.toString();
  if (error.isTyped() && !error.message.isEmpty()) detail += QLatin1Char(' ') + error.message;
  writeLog(LogLevel::warning, where + QStringLiteral(": ") + detail);
  return failureSentenceKey(error).value_or(QString::fromLatin1(fallbackKey));
}

QString failureSentence(const Error& error, const char* fallbackKey, const QString& where) {
  return translate(failureSentenceKeyOr(error, fallbackKey, where));
}

}  // namespace pos
