/*
 * Pure checks for the cloud account forms, with no stored state, so they can be called in any
 * order. Each form check returns the key of the first problem it meets, or nullopt when the input
 * passes; the order of the tests therefore decides which message wins. Once a request has failed,
 * cloudAuthErrorPlace picks where its error is shown.
 */
#include "sync/account/account_form_rules.h"

#include "cloud/cloud_auth.h"
#include "data/email_shape.h"

namespace pos {

std::optional<QString> cloudEmailError(const QString& email) {
  if (email.trimmed().isEmpty()) return QStringLiteral("enterEmail");
  if (!isEmailShaped(email)) return QStringLiteral("invalidEmail");
  return std::nullopt;
}

std::optional<QString> cloudPasswordError(const QString& password, bool signUp) {
  if (password.isEmpty()) return QStringLiteral("enterPassword");
  // Length counts only at sign-up, so signing in with a shorter existing password is not stopped
  // here. size() counts UTF-16 units: an emoji outside the basic plane adds two.
  if (signUp && password.size() < kCloudPasswordMinLength) return QStringLiteral("passwordMinLength");
  return std::nullopt;
}

std::optional<QString> cloudConfirmationError(const QString& password, const QString& confirmation) {
  // Tested before the comparison, so two empty fields don't pass as equal.
  if (confirmation.isEmpty()) return QStringLiteral("enterPasswordAgain");
  if (confirmation != password) return QStringLiteral("passwordsDoNotMatch");
  return std::nullopt;
}

std::optional<QString> linkEmailPasswordError(const QString& email, const QString& password,
                                              const QString& confirmation) {
  // Only the email is trimmed: a password of spaces counts as filled.
  if (email.trimmed().isEmpty() || password.isEmpty() || confirmation.isEmpty())
    return QStringLiteral("pleaseFillAllFields");
  if (password.size() < kCloudPasswordMinLength) return QStringLiteral("passwordMinLength");
  if (password != confirmation) return QStringLiteral("passwordsDoNotMatch");
  return std::nullopt;
}

std::optional<QString> changeEmailError(const QString& newEmail, const QString& currentEmail) {
  const QString e = newEmail.trimmed();
  if (e.isEmpty()) return QStringLiteral("pleaseFillAllFields");
  if (e == currentEmail) return QStringLiteral("enterDifferentEmail");
  return std::nullopt;
}

// Both failures share one key, and the email needs no more than an "@".
std::optional<QString> moveToCloudInputError(const QString& email, const QString& password) {
  if (!email.trimmed().contains(QLatin1Char('@')) || password.size() < kCloudPasswordMinLength)
    return QStringLiteral("moveToCloudFillFields");
  return std::nullopt;
}

// An empty account email matches nothing, so a blank field can't confirm a deletion.
bool deletionEmailMatches(const QString& accountEmail, const QString& typed) {
  const QString a = accountEmail.trimmed().toLower();
  return !a.isEmpty() && a == typed.trimmed().toLower();
}

}  // namespace pos

namespace pos {

CloudAuthErrorPlace cloudAuthErrorPlace(const Error& error) {
  const auto code = error.kindOf<CloudAuthCode>();
  if (!code) return CloudAuthErrorPlace::messageBar;
  switch (*code) {
    case CloudAuthCode::userNotFound:
    case CloudAuthCode::invalidEmail:
    case CloudAuthCode::emailAlreadyInUse:
    case CloudAuthCode::userDisabled: return CloudAuthErrorPlace::email;
    case CloudAuthCode::wrongPassword:
    case CloudAuthCode::invalidCredential:
    case CloudAuthCode::invalidLoginCredentials:
    case CloudAuthCode::weakPassword: return CloudAuthErrorPlace::password;
    // Codes not listed above, including ones added later, land in the message bar.
    default: return CloudAuthErrorPlace::messageBar;
  }
}

}  // namespace pos
