/*
 * Maps a typed error to a translation key by its class name and kind, and accepts the key only
 * when the tables turn it into something other than itself. failureSentence writes the error's
 * detail to the log first, then returns the sentence for that key or for the caller's fallback, so
 * the technical text is logged even when no key fits.
 */
#include "shell/feedback/failure_text.h"

#include "data/biometric_error.h"
#include "data/platform/log.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"

namespace pos {

std::optional<QString> failureSentenceKey(const Error& error) {
  if (!error.isTyped() || error.kind.isEmpty()) return std::nullopt;
  QString key;
  // A LanException of kind "timeout" gives "lanError_timeout"; a class that matches no branch
  // leaves the key empty and ends in nullopt.
  if (error.className == QLatin1String("LocalUserException"))
    key = QStringLiteral("localUserError_") + error.kind;
  else if (error.className == QLatin1String("TextKeyException"))
    key = error.kind;
  else if (error.className == kBiometricExceptionClass)
    key = biometricErrorKey(biometricErrorOf(error).value_or(BiometricError::cancelled));
  else if (error.className == QLatin1String("LanException"))
    key = QStringLiteral("lanError_") + error.kind;
  else if (error.className == QLatin1String("CloudTransferException"))
    key = QStringLiteral("cloudTransfer_") + error.kind;
  else if (error.className == QLatin1String("CloudAuthException"))
    key = cloudAuthErrorKey(error.kind);
  // A kind without a sentence in the tables gets the caller's fallback.
  if (key.isEmpty() || translate(key) == key) return std::nullopt;
  return key;
}

QString failureSentence(const Error& error, const char* fallbackKey, const QString& where) {
  QString detail = error.toString();
  if (error.isTyped() && !error.message.isEmpty()) detail += QLatin1Char(' ') + error.message;
  writeLog(LogLevel::warning, where + QStringLiteral(": ") + detail);
  return translate(failureSentenceKey(error).value_or(QString::fromLatin1(fallbackKey)));
}

}  // namespace pos
